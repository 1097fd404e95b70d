// Per-axis curves and laminated iron: the outputs on each axis, the
// reluctivities of turned axes, the energies and the tangents against
// differences of H.
#include <gtest/gtest.h>

#include <cmath>

#include "core/coordinate.h"
#include "materials/anisotropic_laws.h"
#include "materials/b_h_curve.h"
#include "materials/magnetic_property.h"
#include "materials_fixture.h"

namespace {

using AnisotropicLaws = qvtest::MaterialsTest;
using AnisotropicLawsDeath = qvtest::MaterialsTest;

double Hs[4] = {0.0, 100.0, 1000.0, 1.0e5}, Bs[4] = {0.0, 1.0, 1.6, 1.8}, Es[4];
B_H_CURVE iron{1, 4, Hs, Bs, Es};

// A Cartesian system turned by 30 degrees about z.
_COORDINATE turned() {
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  return _COORDINATE{5, 1, {0, 0, 0}, {c, s, 0}, {-s, c, 0}, {0, 0, 1}};
}

template <class Law>
void expect_tangent(Law law, const double *B, double tolerance) {
  double H[3], J[3][3];
  law(B, H, J);
  for (int j = 0; j < 3; j++) {
    const double d = 1e-6;
    double Bp[3] = {B[0], B[1], B[2]}, Bm[3] = {B[0], B[1], B[2]}, Hp[3], Hm[3], G[3][3];
    Bp[j] += d, Bm[j] -= d;
    law(Bp, Hp, G);
    law(Bm, Hm, G);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(J[i][j], (Hp[i] - Hm[i]) / (2 * d), tolerance * (1.0 + std::fabs(J[i][j])));
  }
}

TEST_F(AnisotropicLaws, AxesOfTheirOwn) {
  make_b_h_curve(&iron);
  const _COORDINATE c = turned();
  AnisotropicNonlinear a{&c, 1, 0, 0, &iron, nullptr, nullptr, 0.0, 2.0 * MU0, 4.0 * MU0};
  _MagneticProperty law{};
  law.data = &a;
  _MAT_PROPERTY m{};
  m.magnetic = &law;
  // Local components (1.3, -0.5, 0.2): the x axis on the curve, y and z linear.
  const double b[3] = {1.3, -0.5, 0.2};
  double B[3], H[3], h[3], w = 0.0, nu[3], J[3][3];
  global_vector(&c, b, B, nullptr);
  H_and_dHdB_anisotropic_nonlinear(&m, B, nullptr, 0, 0, 0, H, J);
  local_vector(&c, H, h, nullptr);
  EXPECT_NEAR(h[0], 100.0 + 900.0 * 0.3 / 0.6, 1e-9);
  EXPECT_NEAR(h[1], -0.5 / (2.0 * MU0), 1e-6);
  EXPECT_NEAR(h[2], 0.2 / (4.0 * MU0), 1e-6);
  H_and_energy_anisotropic_nonlinear(&m, B, nullptr, 0, 0, 0, H, &w, nullptr);
  double wx = 0.0, hx = 0.0;
  H_and_energy_scalar(&iron, 1.3, &hx, &wx);
  EXPECT_NEAR(w, wx + 0.25 / (4.0 * MU0) + 0.04 / (8.0 * MU0), 1e-6);
  expect_tangent([&](const double *x, double *y, double z[3][3]) { H_and_dHdB_anisotropic_nonlinear(&m, x, nullptr, 0, 0, 0, y, z); },
                 B, 1e-6);
  // The axis reluctivities turned as a tensor: the diagonal of R^T diag(nu) R.
  H_and_nu_anisotropic_nonlinear(&m, B, nullptr, 0, 0, 0, H, nu);
  const double nx = h[0] / 1.3, ny = 1.0 / (2.0 * MU0), cs = std::cos(M_PI / 6), sn = std::sin(M_PI / 6);
  EXPECT_NEAR(nu[0], cs * cs * nx + sn * sn * ny, 1e-6 * ny);
  EXPECT_NEAR(nu[1], sn * sn * nx + cs * cs * ny, 1e-6 * ny);
  EXPECT_NEAR(nu[2], 1.0 / (4.0 * MU0), 1e-6 * ny);
  // The variant at |B|: along an axis it is the first form.
  const double Bz[3] = {0.0, 0.0, 1.2};
  AnisotropicNonlinear g{&GLOBAL_COORD, 0, 0, 1, nullptr, nullptr, &iron, MU0, MU0, 0.0};
  law.data = &g;
  double H1[3], H2[3], J1[3][3], J2[3][3];
  H_and_dHdB_anisotropic_nonlinear(&m, Bz, nullptr, 0, 0, 0, H1, J1);
  H_and_dHdB_anisotropic_nonlinear2(&m, Bz, nullptr, 0, 0, 0, H2, J2);
  EXPECT_DOUBLE_EQ(H1[2], H2[2]);
  EXPECT_DOUBLE_EQ(J1[2][2], J2[2][2]);
  H_and_energy_anisotropic_nonlinear2(&m, Bz, nullptr, 0, 0, 0, H2, &w, nullptr);
  EXPECT_DOUBLE_EQ(H2[2], H1[2]);
}

TEST_F(AnisotropicLaws, LaminatedIronInSeriesAndSideBySide) {
  make_b_h_curve(&iron);
  Input("0 0 0 2\n0 3 0 0\n");
  _PackedLayers a{}, b{};
  read_layered_iron_anisotropy(&a, 0.95);
  read_layered_iron_anisotropy(&b, 0.9);
  EXPECT_DOUBLE_EQ(a.normal[2], 1.0);
  EXPECT_DOUBLE_EQ(b.normal[0], 1.0);
  a.curve = b.curve = &iron;
  _MagneticProperty law{};
  law.data = &a;
  _MAT_PROPERTY m{};
  m.magnetic = &law;
  const double p = 0.95, mu_i = 1.0 / 100.0;  // the curve's first segment: 100 A/m at 1 T
  double H[3], J[3][3], nu, K, nn, np;
  // No flux: the initial reluctivity, in parallel in the plane, in series across.
  const double zero[3] = {0.0, 0.0, 0.0};
  H_and_dHdB_layered_iron(&m, zero, nullptr, 0, 0, 0, H, J);
  const double parallel = 1.0 / (p * mu_i + (1.0 - p) * MU0), series = p / mu_i + (1.0 - p) / MU0;
  EXPECT_NEAR(J[0][0], parallel, 1e-9 * parallel);
  EXPECT_NEAR(J[2][2], series, 1e-9 * series);
  EXPECT_EQ(H[0], 0.0);
  // In the straight first segment the iron is linear: the same two formulas at any B.
  const double Bl[3] = {0.3, 0.2, 0.05};
  H_and_dHdB_layered_iron(&m, Bl, nullptr, 0, 0, 0, H, J);
  EXPECT_NEAR(H[0], parallel * 0.3, 1e-9 * parallel);
  EXPECT_NEAR(H[2], series * 0.05, 1e-9 * series);
  // Saturating iron: the tangent is the derivative of H; both routines agree.
  const double Bs3[3] = {1.2, 0.4, 0.01};
  expect_tangent([&](const double *x, double *y, double z[3][3]) { H_and_dHdB_layered_iron(&m, x, nullptr, 0, 0, 0, y, z); },
                 Bs3, 2e-3);
  nu_and_dnu_dB2_layered_iron(&a, std::hypot(1.2, 0.4), 0.01, &nu, &K, &nn, &np);
  double n3[3], Hn[3];
  H_and_nu_layered_iron(&m, Bs3, nullptr, 0, 0, 0, Hn, n3);
  EXPECT_DOUBLE_EQ(n3[0], np);
  EXPECT_DOUBLE_EQ(n3[2], nn);
  EXPECT_NEAR(Hn[0], np * 1.2, 1e-9 * np);
  // The energy: the iron's co-energy at its flux density plus that of the gaps.
  double w = 0.0, hi = 0.0, wi = 0.0;
  H_and_energy_layered_iron(&m, Bs3, nullptr, 0, 0, 0, H, &w, nullptr);
  const double A = np / nu, Bp = std::hypot(1.2, 0.4);
  h_and_energy(A * A * Bp * Bp + 1e-4, &iron, &hi, &wi);
  EXPECT_NEAR(w, p * wi + (1 - p) * (1e-4 + std::pow(MU0 * np * Bp, 2)) / (2 * MU0), 1e-9 * w);
}

TEST_F(AnisotropicLawsDeath, CardsThatCannotServe) {
  const char *cards[] = {"0 0 0 0\n", "-1 0 0 1\n"};
  for (const char *c : cards) {
    SCOPED_TRACE(c);
    EXPECT_EXIT(
        {
          Input(c);
          _PackedLayers l{};
          read_layered_iron_anisotropy(&l, 0.9);
        },
        ::testing::ExitedWithCode(1), "Error in card No\\.");
  }
  const char *axes[] = {"0 1 0 1 0 0 2\n", "0 1 1 1 -1 0 0\n", "-1 1 1 1 0 0 0\n"};
  for (const char *c : axes) {
    SCOPED_TRACE(c);
    EXPECT_EXIT(
        {
          Input(c);
          AnisotropicNonlinear a{};
          read_anisotropic_nonlinear(&a);
        },
        ::testing::ExitedWithCode(1), "Error in card No\\.");
  }
}

}  // namespace
