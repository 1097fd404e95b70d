// The AC element routines of the nonlinear laws: on the first segment of a
// curve the law is linear and the element is the linear curl-curl element
// (tangent times edge values equals the element vector, real and imaginary
// part); a saturated amplitude gives the effective reluctivity of the first
// harmonic, in phase with B, and a tangent along B equal to the derivative
// of the first harmonic's amplitude by |B|, both against a fine quadrature
// of the curve over one period.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "assembly/ac_non_linear_element.h"
#include "assembly/non_linear_element.h"
#include "materials/linear_property.h"
#include "non_linear_fixture.h"

using qvnl::IronMaterial;
using qvnl::NonLinearSettings;
using qvnl::SingleElement;

namespace {

using cplx = std::complex<double>;

// Edge values beta x (x real and fixed, beta complex): B = beta B_x, one
// direction over the period. The returned vector interleaves (re, im).
std::vector<double> polarised_values(const SingleElement &one, cplx beta) {
  std::mt19937 rng(5u + (unsigned)one.n);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(2 * one.n);
  for (int i = 0; i < one.n; i++) {
    const double x = u(rng);
    v[2 * i] = (beta * x).real();
    v[2 * i + 1] = (beta * x).imag();
  }
  return v;
}

// Fine quadrature over one period of the scalar law at amplitude b: the
// effective reluctivity |H1| / b = (1 / (pi b)) int h(b cos t) cos t dt and
// its amplitude derivative d|H1|/db = (1 / pi) int dh/db(b cos t) cos^2 t dt.
void period_integrals(const B_H_CURVE *curve, double b, double *nu_eff, double *amplitude_slope) {
  const int M = 400000;
  double s1 = 0.0, s2 = 0.0;
  for (int j = 0; j < M; j++) {
    const double t = 2.0 * M_PI * (j + 0.5) / M;
    double h, g;
    H_and_dHdB_scalar(curve, b * std::cos(t), &h, &g);
    s1 += h * std::cos(t);
    s2 += g * std::cos(t) * std::cos(t);
  }
  *nu_eff = 2.0 * s1 / M / b;
  *amplitude_slope = 2.0 * s2 / M;
}

struct Pass {
  std::vector<double> h, r;
};

Pass pass(SingleElement &one, std::vector<double> &values) {
  Pass p{std::vector<double>(NON_LINEAR_PACKED_VALUES), std::vector<double>(2 * NON_LINEAR_RESIDUAL_VALUES)};
  solution = values.data();
  int count = 0;
  non_linear_AC_element_h_matrix(0.0, &one.element, p.h.data(), p.r.data(), &count);
  EXPECT_EQ(count, one.n * (one.n + 1) / 2);
  std::vector<double> load(2 * NON_LINEAR_RESIDUAL_VALUES);
  non_linear_complex_element_load(0.0, &one.element, load.data());
  for (int i = 0; i < 2 * one.n; i++) EXPECT_NEAR(load[i], p.r[i], 1e-12 * (1.0 + std::fabs(p.r[i])));
  return p;
}

// (h a)_i for the signed values of one part (0 real, 1 imaginary).
double tangent_times(const SingleElement &one, const std::vector<double> &h, const std::vector<double> &v, int i,
                     int part) {
  double s = 0.0;
  for (int k = 0; k < one.n; k++) {
    const long at = i >= k ? (long)i * (i + 1) / 2 + k : (long)k * (k + 1) / 2 + i;
    s += h[at] * v[2 * k + part] * one.sign(k);
  }
  return s;
}

struct ElementCase {
  const char *name;
  _V_ELEMENT_TYPE *const *type;
  int gauss_mode;
};
void PrintTo(const ElementCase &c, std::ostream *os) { *os << c.name; }

class ACLinearRangeTest : public ::testing::TestWithParam<ElementCase> {
 protected:
  void SetUp() override { set_AC_phase_samples(36, 0.3, 2.0 * M_PI / 36); }
  void TearDown() override { clear_AC_phase_samples(); }
};

// Below 0.5 T the curve is H = 200 B: the element vector is the linear
// element's h a in both parts, and a zero field keeps that tangent (not 0).
TEST_P(ACLinearRangeTest, FirstSegmentIsTheLinearElement) {
  const ElementCase &c = GetParam();
  IronMaterial iron;
  SingleElement one(*c.type, &iron.material, 0xA5C3ull << 48);
  NonLinearSettings settings(0, c.gauss_mode);
  std::vector<double> v = polarised_values(one, std::polar(1e-4, 0.7));
  Pass p = pass(one, v);
  double scale = 0.0;
  for (int i = 0; i < 2 * one.n; i++) scale = std::max(scale, std::fabs(p.r[i]));
  ASSERT_GT(scale, 0.0);
  for (int i = 0; i < one.n; i++)
    for (int part = 0; part < 2; part++)
      EXPECT_NEAR(p.r[2 * i + part], tangent_times(one, p.h, v, i, part), 1e-10 * scale) << "edge " << i;
  std::vector<double> zero(2 * one.n, 0.0);
  Pass z = pass(one, zero);
  for (int i = 0; i < 2 * one.n; i++) EXPECT_EQ(z.r[i], 0.0);
  for (int k = 0; k < one.n * (one.n + 1) / 2; k++) EXPECT_NEAR(z.h[k], p.h[k], 1e-12 * std::fabs(p.h[0]));
}

INSTANTIATE_TEST_SUITE_P(Types, ACLinearRangeTest,
                         ::testing::Values(ElementCase{"tetra_gauss", &TETRA_N4E6, 1},
                                           ElementCase{"tetra_centre", &TETRA_N4E6, 0},
                                           ElementCase{"hexa_gauss", &HEXA_N8E12, 1},
                                           ElementCase{"hexa_centre", &HEXA_N8E12, 0}));

// A tetrahedron carries one B. At amplitude b the element vector is the
// linear element's (nu = 200) times nu_eff(b) / 200, in the phase of B, and
// the tangent's form along B is V |B|^2 d|H1|/d|B|.
TEST(ACNonLinearElementTest, SaturatedAmplitudeGivesFirstHarmonicAndMeanSlope) {
  set_AC_phase_samples(36000, 0.0, 2.0 * M_PI / 36000);  // dH/dB jumps: its harmonics converge as 1/N
  IronMaterial iron;
  SingleElement one(TETRA_N4E6, &iron.material, 0x5A00ull << 48);
  NonLinearSettings settings(0, 1);
  const double phase = 40.0 * M_PI / 180.0;
  std::vector<double> unit = polarised_values(one, 1.0);
  std::vector<double> small = polarised_values(one, 1e-4);
  const Pass linear = pass(one, small);  // first segment: 200 times the curl-curl element
  auto form = [&](const std::vector<double> &h) {
    double s = 0.0;
    for (int i = 0; i < one.n; i++) s += unit[2 * i] * one.sign(i) * tangent_times(one, h, unit, i, 0);
    return s;
  };
  const double aha = form(linear.h);  // 200 V |B_unit|^2
  double e[3][3];
  for (int k = 1; k < 4; k++) {
    e[k - 1][0] = one.node[k].x - one.node[0].x;
    e[k - 1][1] = one.node[k].y - one.node[0].y;
    e[k - 1][2] = one.node[k].z - one.node[0].z;
  }
  const double V = std::fabs(e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                             e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                             e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0])) / 6.0;
  const double b_unit = std::sqrt(aha / (200.0 * V));
  ASSERT_LT(1e-4 * b_unit, 0.5);
  for (double b : {0.8, 1.5, 1.85}) {
    std::vector<double> v = polarised_values(one, std::polar(b / b_unit, phase));
    const Pass p = pass(one, v);
    double nu_eff = 0.0, slope = 0.0;
    period_integrals(&iron.iron.curve, b, &nu_eff, &slope);
    double scale = 0.0;
    std::vector<double> expected(2 * one.n);
    for (int i = 0; i < one.n; i++)
      for (int part = 0; part < 2; part++) {
        expected[2 * i + part] = nu_eff / 200.0 * tangent_times(one, linear.h, v, i, part);
        scale = std::max(scale, std::fabs(expected[2 * i + part]));
      }
    for (int i = 0; i < 2 * one.n; i++) EXPECT_NEAR(p.r[i], expected[i], 2e-4 * scale) << "b " << b << " entry " << i;
    EXPECT_NEAR(form(p.h) / aha, slope / 200.0, 2e-4 * slope / 200.0) << "b " << b;
    EXPECT_LT(nu_eff, slope);  // saturation: the tangent is stiffer than the secant
  }
  clear_AC_phase_samples();
}

// The fixed-point methods keep Newton's element vector (the same equations)
// and take another matrix: NON_LINEAR_METHOD -1 the vacuum's reluctivity, 1
// the period mean of the curve's secant reluctivity H / B, for a field of
// one direction at amplitude b well into saturation.
TEST(ACNonLinearElementTest, FixedPointMatricesAreTheVacuumAndTheMeanSecantReluctivity) {
  const int N = 720;
  set_AC_phase_samples(N, 0.0, 2.0 * M_PI / N);
  IronMaterial iron;
  SingleElement one(TETRA_N4E6, &iron.material, 0x5A11ull << 48);
  std::vector<double> unit = polarised_values(one, 1.0);
  std::vector<double> small = polarised_values(one, 1e-4);
  auto form = [&](const std::vector<double> &h) {
    double s = 0.0;
    for (int i = 0; i < one.n; i++) s += unit[2 * i] * one.sign(i) * tangent_times(one, h, unit, i, 0);
    return s;
  };
  double aha = 0.0;
  {
    NonLinearSettings newton(0, 1);
    aha = form(pass(one, small).h);  // 200 V |B_unit|^2 on the first segment
  }
  double e[3][3];
  for (int k = 1; k < 4; k++) {
    e[k - 1][0] = one.node[k].x - one.node[0].x;
    e[k - 1][1] = one.node[k].y - one.node[0].y;
    e[k - 1][2] = one.node[k].z - one.node[0].z;
  }
  const double V = std::fabs(e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                             e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                             e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0])) / 6.0;
  const double b_unit = std::sqrt(aha / (200.0 * V));
  const double b = 1.7;
  std::vector<double> v = polarised_values(one, std::polar(b / b_unit, 0.0));  // samples at the phases of B
  Pass newton_pass;
  {
    NonLinearSettings newton(0, 1);
    newton_pass = pass(one, v);
  }
  // The mean over the samples of |H(b cos t)| / |b cos t| (the first sample
  // phase is 0, so no sample sits at B = 0 exactly but those at 90 and 270
  // degrees, where the secant is the curve's slope at the origin).
  double mean_secant = 0.0;
  for (int j = 0; j < N; j++) {
    const double x = std::fabs(b * std::cos(2.0 * M_PI * j / N));
    double h, g;
    H_and_dHdB_scalar(&iron.iron.curve, x, &h, &g);
    mean_secant += (x > 1e-12 ? h / x : g) / N;
  }
  for (int vacuum = 0; vacuum < 2; vacuum++) {
    NonLinearSettings fixed(1, 1);
    fixed.controls.fixed_point_vacuum = vacuum;
    const Pass p = pass(one, v);
    for (int i = 0; i < 2 * one.n; i++)
      EXPECT_NEAR(p.r[i], newton_pass.r[i], 1e-12 * (1.0 + std::fabs(newton_pass.r[i]))) << "entry " << i;
    const double expected = vacuum ? INV_MU0 : mean_secant;
    EXPECT_NEAR(form(p.h) / aha * 200.0, expected, 1e-6 * expected) << "vacuum " << vacuum;
  }
  clear_AC_phase_samples();
}

}  // namespace
