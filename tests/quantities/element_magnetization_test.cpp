// The element values of the magnetization result file in uniform fields:
// linear iron, air and a B-H curve, at the element centre and over the
// Gauss points.
#include <cmath>

#include "input/element_controls.h"
#include "input/output_controls.h"
#include "materials/b_h_curve.h"
#include "quantities/element_magnetization.h"
#include "core/table.h"
#include "materials/magnetization_rate.h"
#include "sources/field_sources.h"
#include "sources/magnet_regions.h"
#include "quantities_fixture.h"

using namespace qvq;

namespace {

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// |B| = 1 T along a direction that is no axis.
const double B0[3] = {2.0 / 3.0, -1.0 / 3.0, 2.0 / 3.0};

// Runs f(code, gauss) for each code at the centre and at the Gauss points.
template <class F> void for_codes_and_modes(std::initializer_list<int> codes, F f) {
  const int saved_points = use_mat_property_at_gauss_points, saved_code = post_file_out.MAGNETIZATION;
  for (int gauss : {0, 1})
    for (int code : codes) {
      SCOPED_TRACE(std::string(gauss ? "Gauss points" : "centre") + ", code " + std::to_string(code));
      use_mat_property_at_gauss_points = gauss;
      post_file_out.MAGNETIZATION = code;
      f(code, gauss);
    }
  use_mat_property_at_gauss_points = saved_points;
  post_file_out.MAGNETIZATION = saved_code;
}

// The element's values in the uniform field B0.
void values_in_B0(SingleElement &s, double out[4]) {
  double a[54];
  ASSERT_LT(fit_edge_values(s, uniform_B_potential(B0), a), 1e-10);
  element_magnetization_of_values(&s.e, a, out);
}

// A B-H curve of three straight segments: (0, 0), (100, 0.5), (600, 1.5), (20600, 2.5).
struct Curve {
  double H[4] = {0.0, 100.0, 600.0, 20600.0}, B[4] = {0.0, 0.5, 1.5, 2.5}, energy[4] = {};
  B_H_CURVE curve{1, 4, H, B, energy};
  IsotropicNonlinear data{1, &curve};
  _MagneticProperty law{};
  _MAT_PROPERTY m{};
  Curve() {
    make_b_h_curve(&curve);
    law.type = MAGNETIC_ISOTROPIC_NONLINEAR;
    law.data = &data;
    law.H_and_dHdB = H_and_dHdB_IsotropicNonlinear;
    law.H_and_energy = H_and_energy_IsotropicNonlinear;
    m.id = 2;
    m.magnetic = &law;
    m.flags = MAT_FLAG_MAGNETIC;
  }
};

}  // namespace

// Linear iron: M = B - mu0 H = (mu_r - 1) mu0 H with H = B / (mu_r mu0);
// energy, co-energy and B.H/2 are one value; dH/dB is not reported (zeros).
// The Gauss-point values are volume averages, equal to the point values.
TEST(ElementMagnetization, LinearIronInAUniformField) {
  const double mu_r = 800.0, mu = mu_r * MU0;
  Material iron(3, mu_r);
  for (_V_ELEMENT_TYPE *t : {HEXA_N8E12, HEXA_N20E36, PRISM_N6E9, TETRA_N10E18, PYRAMID_N5E8}) {
    SCOPED_TRACE(t->name);
    SingleElement s(t, skew(), &iron.m);
    s.e.volume = s.measure();
    for_codes_and_modes({1, -1, 3, 5}, [&](int code, int) {
      double v[4];
      values_in_B0(s, v);
      double expect[4] = {0.0, 0.0, 0.0, 0.0};
      const double H[3] = {B0[0] / mu, B0[1] / mu, B0[2] / mu};
      if (code == 1)
        for (int k = 0; k < 3; ++k) expect[k] = (mu_r - 1.0) * MU0 * H[k];
      if (code == -1)
        for (int k = 0; k < 3; ++k) expect[k] = H[k];
      if (code == 3) expect[0] = expect[1] = expect[2] = 0.5 * dot(B0, H);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(v[k], expect[k], 1e-9 * std::fabs(expect[k]) + 1e-15) << k;
    });
  }
}

// Air: no magnetization, H = B / mu0.
TEST(ElementMagnetization, AirHasNoMagnetization) {
  Material air(1, 1.0);
  SingleElement s(HEXA_N8E12, skew(), &air.m);
  s.e.volume = s.measure();
  for_codes_and_modes({1, -1}, [&](int code, int) {
    double v[4];
    values_in_B0(s, v);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], code == 1 ? 0.0 : B0[k] / MU0, code == 1 ? 1e-12 : 1e-9 / MU0);
    EXPECT_EQ(v[3], 0.0);
  });
}

// On the curve at |B| = 1 T (second segment): h = 100 + 500 (1 - 0.5) = 350
// A/m; co-energy = integral of B dH = 25 + 0.75 * 250 = 212.5 J/m3; energy =
// integral of H dB = 25 + 225 * 0.5 = 137.5 J/m3; dH/dB = nu I + (s - nu) u u^T
// with nu = 350 A/m/T and the slope s = 500 A/m/T. Over the Gauss points code 5
// is the sum of the point values.
TEST(ElementMagnetization, BHCurveIronAgainstTheCurvesIntegrals) {
  Curve iron;
  SingleElement s(HEXA_N8E12, skew(), &iron.m);
  s.e.volume = s.measure();
  const double h = 350.0, nu = h, slope = 500.0;
  for_codes_and_modes({1, -1, 3, 5}, [&](int code, int gauss) {
    double v[4];
    values_in_B0(s, v);
    double expect[3];
    for (int k = 0; k < 3; ++k) {
      switch (code) {
        case 1: expect[k] = B0[k] - MU0 * nu * B0[k]; break;
        case -1: expect[k] = nu * B0[k]; break;
        case 3: expect[k] = k == 0 ? 137.5 : k == 1 ? 212.5 : 0.5 * h; break;
        default: expect[k] = (nu + (slope - nu) * B0[k] * B0[k]) * (gauss ? (*s.e.type->gauss)->no_points : 1);
      }
      EXPECT_NEAR(v[k], expect[k], 1e-9 * std::fabs(expect[k])) << k;
    }
    EXPECT_EQ(v[3], 0.0);
  });
}

// Codes without values for these materials give four zeros: 2 (demagnetization
// of magnets) on a material that is no magnet, 4 (rates) on a linear law, 0.
TEST(ElementMagnetization, CodesWithoutValuesGiveZeros) {
  Material iron(3, 500.0);
  SingleElement s(TETRA_N4E6, skew(), &iron.m);
  s.e.volume = s.measure();
  for_codes_and_modes({0, 2, 4}, [&](int, int) {
    double v[4] = {1.0, 1.0, 1.0, 1.0};
    values_in_B0(s, v);
    for (double x : v) EXPECT_EQ(x, 0.0);
  });
}

// A linear magnet (recoil mu_r 1.05) magnetized by M = s 1.2 T along B0:
// M = B - mu H is what the law takes out of B; ratio (|M|^2 - M.B) / |M|^2,
// permeance -M.B / (mu0 H.M), knee-point value 0. With M against B the
// centre takes (M - B).M in place of M.B, the Gauss points do not.
TEST(ElementMagnetization, DemagnetizationValuesOfALinearMagnet) {
  const double mu_r = 1.05;
  Material magnet(4, mu_r);
  magnet.m.source_type = 2;
  magnet.m.flags = MAT_FLAG_MAGNETIC;
  _MAGNETIZED_REGION region{};
  region.dist_type = MAGNETIZATION_UNIFORM;
  _VOLUME_DOMAIN domain{};
  domain.material = &magnet.m;
  domain.part = &region;
  _VOLUME_DOMAINS set{1, &domain};
  _FIELD_SOURCE *source = allocate_field_source();
  source->type = SOURCE_MAGNET;
  source->amplitude = 1.0;
  source->field.magnetized_regions = &set;
  SingleElement s(HEXA_N8E12, skew(), &magnet.m);
  s.e.volume = s.measure();
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    for (int k = 0; k < 3; ++k) region.magnetization[k] = sign * 1.2 * B0[k];
    for_codes_and_modes({1, 2}, [&](int code, int gauss) {
      double v[4];
      values_in_B0(s, v);
      const double *M = region.magnetization, M2 = 1.44, d = dot(M, B0);
      const double H[3] = {(B0[0] - M[0]) / (mu_r * MU0), (B0[1] - M[1]) / (mu_r * MU0),
                           (B0[2] - M[2]) / (mu_r * MU0)};
      double expect[3];
      if (code == 1) {
        for (int k = 0; k < 3; ++k) expect[k] = B0[k] - MU0 * H[k];
      } else {
        const double MB[3] = {M[0] - B0[0], M[1] - B0[1], M[2] - B0[2]};
        const double dd = !gauss && d < 0.0 ? dot(MB, M) : d;
        expect[0] = (M2 - dd) / M2;
        expect[1] = -dd / (dot(H, M) * MU0);
        expect[2] = 0.0;
      }
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], expect[k], 1e-9 * std::fabs(expect[k]) + 1e-12) << k;
    });
  }
  clear_field_sources();
}

// Code 4 on the B-H curve at |B| = 1 T (h = 350 A/m): a rate table of the
// curve, rate 0 to 1 over 0 to 1000 A/m with X = 2, leaves rate (B - X mu0 H)
// with rate 0.35; a curve without a table gives zeros.
TEST(ElementMagnetization, MagnetizationLeftByTheRateTable) {
  Curve iron;
  SingleElement s(HEXA_N8E12, skew(), &iron.m);
  s.e.volume = s.measure();
  _XY_TABLE *t = create_xy_table(1, 2, 3);
  t->x[0] = 0.0, t->x[1] = 1000.0;
  t->y[0][0] = 0.0, t->y[0][1] = 1.0;
  t->y[1][0] = 2.0, t->y[1][1] = 2.0;
  MAGNETIZATION_RATE_TABLE table{5, 1, t, 1};
  for (int curve : {1, 2}) {
    table.B_H_CURVE_ID = curve;
    magnetization_rate_data = {1, &table};
    for_codes_and_modes({4}, [&](int, int) {
      double v[4];
      values_in_B0(s, v);
      const double rate = curve == 1 ? 0.35 : 0.0;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], rate * (B0[k] - 2.0 * MU0 * 350.0 * B0[k]), 1e-9);
      EXPECT_NEAR(v[3], rate, 1e-12);
    });
  }
  magnetization_rate_data = {0, nullptr};
  delete_xy_table(&t);
}
