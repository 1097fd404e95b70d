// The element routines of the nonlinear laws: the Newton tangent is the
// derivative of the element residual, a linear law gives the reluctivity
// curl-curl matrix, and the fixed-point and stored-H forms keep their
// defining identities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dofs/element_scatter.h"
#include "assembly/fixed_point_element_data.h"
#include "assembly/non_linear_element.h"
#include "materials/linear_property.h"
#include "mesh/meshed_model.h"
#include "non_linear_fixture.h"
#include "quantities/B_in_a_v_element.h"

using qvnl::IronMaterial;
using qvnl::NonLinearSettings;
using qvnl::SingleElement;

namespace {

// Edge values that put |B| between about 0.3 and 1.8 T in a 0.1 m element.
std::vector<double> random_values(int n, unsigned seed, double amplitude = 0.006) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-amplitude, amplitude);
  std::vector<double> x(n);
  for (double &v : x) v = u(rng);
  return x;
}

// Unpacks a packed lower triangle into a full symmetric n x n matrix.
std::vector<double> unpack(const double *h, int n) {
  std::vector<double> full((size_t)n * n);
  long at = 0;
  for (int i = 0; i < n; i++)
    for (int k = 0; k <= i; k++, at++) full[(size_t)i * n + k] = full[(size_t)k * n + i] = h[at];
  return full;
}

struct TangentCase {
  const char *name;
  _V_ELEMENT_TYPE *const *type;
  int gauss_mode;
  unsigned long long bits;
  bool symmetric = true;  // the exact tangent is symmetric (Gauss mode or constant curl)
  double amplitude = 0.006;  // of the random edge values, Wb
};

void PrintTo(const TangentCase &c, std::ostream *os) { *os << c.name; }

class TangentTest : public ::testing::TestWithParam<TangentCase> {};

// d r_i / d x_k = h_ik s_k: the central difference of the residual routine
// against the full tangent, for the isotropic B-H law. The packed tangent
// equals it where the exact tangent is symmetric; in centre mode on elements
// whose curl varies the residual also changes through dH/dB at the centre,
// which only the full tangent carries.
TEST_P(TangentTest, TangentEqualsFiniteDifferenceOfResidual) {
  const TangentCase &c = GetParam();
  IronMaterial iron;
  SingleElement one(*c.type, &iron.material, c.bits);
  NonLinearSettings settings(0, c.gauss_mode);
  const int n = one.n;
  std::vector<double> x = random_values(n, 11u + (unsigned)n, c.amplitude);
  solution = x.data();
  double h[NON_LINEAR_PACKED_VALUES], full[NON_LINEAR_FULL_VALUES], r[NON_LINEAR_RESIDUAL_VALUES],
      ra[NON_LINEAR_RESIDUAL_VALUES];
  int count = 0, full_count = 0;
  non_linear_element_h_matrix(&one.element, h, r, &count, -1.0);
  asymmetric_non_linear_element_h_matrix(&one.element, full, ra, &full_count, -1.0);
  ASSERT_EQ(count, n * (n + 1) / 2);
  ASSERT_EQ(full_count, n * n);
  const std::vector<double> H = unpack(h, n);
  double scale = 0.0;
  for (double v : H) scale = std::max(scale, std::fabs(v));
  ASSERT_GT(scale, 0.0);
  // The residual of the load routine agrees with the matrix routine's (no
  // centre correction on elements of constant curl or in Gauss mode).
  double load[NON_LINEAR_RESIDUAL_VALUES];
  non_linear_element_load(&one.element, load);
  for (int i = 0; i < n; i++) EXPECT_NEAR(load[i], r[i], 1e-12 * (1.0 + std::fabs(r[i])));
  const double eps = 1e-9;
  for (int k = 0; k < n; k++) {
    double plus[NON_LINEAR_RESIDUAL_VALUES], minus[NON_LINEAR_RESIDUAL_VALUES];
    const double keep = x[k];
    x[k] = keep + eps;
    non_linear_element_load(&one.element, plus);
    x[k] = keep - eps;
    non_linear_element_load(&one.element, minus);
    x[k] = keep;
    for (int i = 0; i < n; i++) {
      const double fd = (plus[i] - minus[i]) / (2 * eps) * one.sign(k);
      EXPECT_NEAR(fd, full[(size_t)i * n + k], 1e-6 * scale) << c.name << " row " << i << " column " << k;
      if (c.symmetric) {
        EXPECT_NEAR(full[(size_t)i * n + k], H[(size_t)i * n + k], 1e-12 * scale);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ElementTypes, TangentTest,
    ::testing::Values(TangentCase{"tetra_gauss", &TETRA_N4E6, 1, 0xA5C3ull << 48},
                      TangentCase{"tetra_centre", &TETRA_N4E6, 0, 0x5A00ull << 48},
                      TangentCase{"hexa_gauss", &HEXA_N8E12, 1, 0xB6D5ull << 48},
                      TangentCase{"prism_gauss", &PRISM_N6E9, 1, 0x9F00ull << 48},
                      TangentCase{"hexa36_gauss", &HEXA_N20E36, 1, 0x5F0F3C96A5ull << 24},
                      TangentCase{"hexa_centre", &HEXA_N8E12, 0, 0xB6D5ull << 48, false, 0.02},
                      TangentCase{"prism_centre", &PRISM_N6E9, 0, 0x9F00ull << 48, false, 0.02},
                      TangentCase{"hexa36_centre", &HEXA_N20E36, 0, 0x5F0F3C96A5ull << 24, false, 0.02}),
    [](const auto &info) { return std::string(info.param.name); });

// A law with H = nu B and dH/dB = nu I: the tangent is nu times the
// curl-curl matrix, i.e. the linear element matrix of mu = 1/nu.
constexpr double LINEAR_NU = 2500.0;
void linear_tangent(const _MAT_PROPERTY *, const double *B, const _V_ELEMENT *, double, double, double, double *H,
                    double G[3][3]) {
  for (int a = 0; a < 3; a++) {
    H[a] = LINEAR_NU * B[a];
    for (int b = 0; b < 3; b++) G[a][b] = a == b ? LINEAR_NU : 0.0;
  }
}

TEST(NonLinearElement, LinearLawTangentIsReluctivityCurlCurlMatrix) {
  _MagneticProperty law{};
  law.type = MAGNETIC_ISOTROPIC_NONLINEAR;
  law.H_and_dHdB = linear_tangent;
  _MAT_PROPERTY material{};
  material.magnetic = &law;
  _LinearProperty mu{};
  mu.set_value(1.0 / LINEAR_NU);
  _MagneticProperty linear_law{};
  linear_law.type = MAGNETIC_LINEAR;
  linear_law.data = &mu;
  _MAT_PROPERTY linear_material{};
  linear_material.magnetic = &linear_law;
  for (_V_ELEMENT_TYPE *type : {HEXA_N8E12, TETRA_N4E6}) {
    SingleElement one(type, &material, ~0ull);
    SingleElement reference(type, &linear_material, ~0ull);
    NonLinearSettings settings(0, 1);
    std::vector<double> x = random_values(one.n, 3u);
    solution = x.data();
    double h[NON_LINEAR_PACKED_VALUES], k[NON_LINEAR_PACKED_VALUES], r[NON_LINEAR_RESIDUAL_VALUES];
    int count = 0, kcount = 0;
    non_linear_element_h_matrix(&one.element, h, r, &count, 0.0);
    isotropic_linear_element_h_matrix(&reference.element, k, &kcount);
    ASSERT_EQ(count, kcount);
    for (int i = 0; i < count; i++) EXPECT_NEAR(h[i], k[i], 1e-9 * std::fabs(k[0]));
  }
}

TEST(NonLinearElement, FlagZeroLeavesSymmetricResidualAndClearsAsymmetricOne) {
  IronMaterial iron;
  SingleElement one(HEXA_N8E12, &iron.material, ~0ull);
  NonLinearSettings settings(0, 1);
  std::vector<double> x = random_values(one.n, 5u);
  solution = x.data();
  double h[NON_LINEAR_FULL_VALUES], r[NON_LINEAR_RESIDUAL_VALUES];
  int count = 0;
  std::fill(r, r + one.n, 7.0);
  non_linear_element_h_matrix(&one.element, h, r, &count, 0.0);
  for (int i = 0; i < one.n; i++) EXPECT_EQ(r[i], 7.0);
  asymmetric_non_linear_element_h_matrix(&one.element, h, r, &count, 0.0);
  for (int i = 0; i < one.n; i++) EXPECT_EQ(r[i], 0.0);
}

// Centre mode on an element with varying curl: the matrix routines and the
// load routine all take the centre H corrected to first order at each Gauss
// point, so that they measure one residual; without the correction the load
// would differ. The fixed points take the same correction (the law's
// tangent, not their own reluctivity), so that they solve Newton's equation.
TEST(NonLinearElement, CentreModeResidualsAgreeBetweenMatrixAndLoadRoutines) {
  IronMaterial iron;
  SingleElement one(HEXA_N8E12, &iron.material, ~0ull);
  NonLinearSettings settings(0, 0);
  std::vector<double> x = random_values(one.n, 9u);
  solution = x.data();
  double h[NON_LINEAR_PACKED_VALUES], r[NON_LINEAR_RESIDUAL_VALUES], load[NON_LINEAR_RESIDUAL_VALUES];
  int count = 0;
  non_linear_element_h_matrix(&one.element, h, r, &count, -1.0);
  double full[NON_LINEAR_FULL_VALUES], ra[NON_LINEAR_RESIDUAL_VALUES];
  asymmetric_non_linear_element_h_matrix(&one.element, full, ra, &count, -1.0);
  non_linear_element_load(&one.element, load);
  double scale = 0.0;
  for (int i = 0; i < one.n; i++) scale = std::max(scale, std::fabs(load[i]));
  for (int i = 0; i < one.n; i++) {
    EXPECT_NEAR(r[i], load[i], 1e-12 * scale);
    EXPECT_NEAR(ra[i], load[i], 1e-12 * scale);
  }
  // The fixed points' load is Newton's, also on a curve whose secant
  // reluctivity lies far above its tangent (H near 1000 A/m from the origin
  // on) and with the vacuum's reluctivity; corrected by their own
  // reluctivity it differed.
  iron.iron.set({0.0, 1000.0, 2000.0}, {0.0, 1e-9, 100.0});
  non_linear_element_load(&one.element, load);
  scale = 0.0;
  for (int i = 0; i < one.n; i++) scale = std::max(scale, std::fabs(load[i]));
  for (int vacuum : {0, 1}) {
    double fixed_point[NON_LINEAR_RESIDUAL_VALUES];
    settings.controls.method = 1;
    settings.controls.fixed_point_vacuum = vacuum;
    non_linear_element_load(&one.element, fixed_point);
    for (int i = 0; i < one.n; i++) EXPECT_NEAR(fixed_point[i], load[i], 1e-12 * scale) << "vacuum " << vacuum;
  }
}

// Centre mode takes H at each Gauss point as the centre's corrected by the
// centre's tangent, whose slope is that of the curve's segment: where the
// centre's |B| crosses a point of the curve the residual jumps by the change
// of slope times the spread of B about the centre, however close the two
// sides (a Newton iteration whose root lies there cycles about it). With the
// centre tangents held the residual is continuous there: the difference of
// its two sides falls with their distance. Where they were taken, the held
// residual is the law's. Outside centre-mode Newton nothing is held.
TEST(NonLinearElement, HeldCentreTangentsMakeTheResidualContinuousAtACurvePoint) {
  IronMaterial iron;
  SingleElement one(HEXA_N8E12, &iron.material, 0xB6D5ull << 48);
  NonLinearSettings settings(0, 0);
  _V_ELEMENT *const saved_elements = v_elements;
  const int saved_count = no_v_elements;
  v_elements = &one.element;
  no_v_elements = 1;
  const int n = one.n;
  const std::vector<double> x0 = random_values(n, 23u, 0.02);
  std::vector<double> local(n), x(n);
  for (int i = 0; i < n; i++) local[i] = x0[i] * one.sign(i);
  double Bc[3];
  calculate_B_center(&one.element, local.data(), Bc);
  // Scaled by t the centre's |B| is t |B_c(x0)|: on the curve's point 1.0 T
  // (slopes 200 and 750 A/m/T on its two sides) at t_k.
  const double t_k = 1.0 / std::sqrt(Bc[0] * Bc[0] + Bc[1] * Bc[1] + Bc[2] * Bc[2]);
  solution = x.data();
  auto load_at = [&](double t, double *r) {
    for (int i = 0; i < n; i++) x[i] = t * x0[i];
    non_linear_element_load(&one.element, r);
  };
  // The largest difference of the residuals at t_k (1 - d) and t_k (1 + d).
  auto jump = [&](double d) {
    double below[NON_LINEAR_RESIDUAL_VALUES], above[NON_LINEAR_RESIDUAL_VALUES];
    load_at(t_k * (1.0 - d), below);
    load_at(t_k * (1.0 + d), above);
    double m = 0.0;
    for (int i = 0; i < n; i++) m = std::max(m, std::fabs(above[i] - below[i]));
    return m;
  };
  double scale = 0.0, r[NON_LINEAR_RESIDUAL_VALUES];
  load_at(t_k, r);
  for (int i = 0; i < n; i++) scale = std::max(scale, std::fabs(r[i]));
  // The law's tangent: a jump of about the same size 1e-7 and 1e-10 apart.
  const double law_wide = jump(1e-7), law_narrow = jump(1e-10);
  EXPECT_GT(law_narrow, 1e-4 * scale);
  EXPECT_NEAR(law_narrow, law_wide, 0.01 * law_wide);
  // Held at t_k (1 + 1e-3), on the upper segment.
  load_at(t_k * (1.0 + 1e-3), r);
  hold_centre_tangents();
  ASSERT_TRUE(centre_tangents_held());
  double held[NON_LINEAR_RESIDUAL_VALUES];
  non_linear_element_load(&one.element, held);
  for (int i = 0; i < n; i++) EXPECT_NEAR(held[i], r[i], 1e-13 * scale);
  const double held_wide = jump(1e-7), held_narrow = jump(1e-10);
  EXPECT_LT(held_narrow, 1e-8 * scale);
  EXPECT_LT(held_narrow, 0.01 * held_wide);
  release_centre_tangents();
  EXPECT_FALSE(centre_tangents_held());
  EXPECT_NEAR(jump(1e-10), law_narrow, 1e-12 * scale);
  // The fixed point and Gauss-point Newton hold nothing.
  settings.controls.method = 1;
  hold_centre_tangents();
  EXPECT_FALSE(centre_tangents_held());
  settings.controls.method = 0;
  use_mat_property_at_gauss_points = 1;
  hold_centre_tangents();
  EXPECT_FALSE(centre_tangents_held());
  v_elements = saved_elements;
  no_v_elements = saved_count;
}

// Fixed point: K_nu a + r = the element load (nu B + (H - nu B) = H), with
// the law's reluctivity and with the vacuum one, at the Gauss points and at
// the centre (whose H the load and the polarisation correct at each Gauss
// point by the law's tangent, so that the old level of a transient step is
// the iteration's equation, and Newton's); with the vacuum option the
// matrix is the 1/mu0 curl-curl matrix.
TEST(NonLinearElement, FixedPointMatrixAndPolarisationAddUpToTheLoad) {
  IronMaterial iron;
  _LinearProperty mu0{};
  mu0.set_value(MU0);
  _MagneticProperty vacuum_law{};
  vacuum_law.type = MAGNETIC_LINEAR;
  vacuum_law.data = &mu0;
  _MAT_PROPERTY vacuum{};
  vacuum.magnetic = &vacuum_law;
  for (int gauss_mode : {1, 0}) {
    for (int vacuum_option : {0, 1}) {
      SingleElement one(HEXA_N8E12, &iron.material, 0xA5Aull << 52);
      NonLinearSettings settings(1, gauss_mode);
      settings.controls.fixed_point_vacuum = vacuum_option;
      std::vector<double> x = random_values(one.n, 21u);
      solution = x.data();
      double h[NON_LINEAR_PACKED_VALUES], r[NON_LINEAR_RESIDUAL_VALUES], load[NON_LINEAR_RESIDUAL_VALUES];
      int count = 0;
      fixed_point_linear_element_h_matrix(&one.element, h, r, &count, -1.0);
      non_linear_element_load(&one.element, load);
      const std::vector<double> K = unpack(h, one.n);
      for (int i = 0; i < one.n; i++) {
        double Ka = 0.0;
        for (int k = 0; k < one.n; k++) Ka += K[(size_t)i * one.n + k] * x[k] * one.sign(k);
        EXPECT_NEAR(Ka + r[i], load[i], 1e-9 * (std::fabs(load[i]) + std::fabs(Ka)));
      }
      if (vacuum_option) {
        SingleElement reference(HEXA_N8E12, &vacuum, 0);
        double k[NON_LINEAR_PACKED_VALUES];
        int kcount = 0;
        isotropic_linear_element_h_matrix(&reference.element, k, &kcount);
        for (int i = 0; i < kcount; i++) EXPECT_NEAR(h[i], k[i], 1e-9 * std::fabs(k[0]));
      }
    }
  }
}

// Stored-H method: a point already on the curve stays put for any
// relaxation; residual passes leave the store unchanged; with relaxation 1 on
// a straight segment one update lands on the curve point of the new B.
TEST(NonLinearElement, StoredFieldStrengthUpdates) {
  IronMaterial iron;
  SingleElement one(TETRA_N4E6, &iron.material, ~0ull);
  allocate_fix_point_element_data(1, &one.element);
  ASSERT_EQ(fix_point_element_data_slots(), (*TETRA_N4E6->gauss)->no_points);
  NonLinearSettings settings(2, 1);
  const double H0[3] = {300.0, -100.0, 50.0};
  for (int a = 0; a < 3; a++) fixPointElementData[a] = H0[a];
  double G[3][3], B[3], H[3], Bs[3];
  for (double relaxation : {0.3, 1.0}) {
    settings.controls.RELAXATION = relaxation;
    B_and_dHdB(&iron.iron.curve, H0, Bs, G);
    for (int a = 0; a < 3; a++) B[a] = Bs[a];
    renewal_BH_of_fix_point(&one.element, 0, B, H, G);
    for (int a = 0; a < 3; a++) EXPECT_NEAR(H[a], H0[a], 1e-9 * 300.0);
  }
  double B1[3], H1[3], B2[3], H2[3];
  H_and_dHdB_in_fix_point(&one.element, 0, B1, H1, G);
  H_and_dHdB_in_fix_point(&one.element, 0, B2, H2, G);
  for (int a = 0; a < 3; a++) {
    EXPECT_EQ(H1[a], H2[a]);
    EXPECT_EQ(B1[a], B2[a]);
  }
  // From H = 0 (first segment, slope 200 A/m/T) to B = (0.3, 0, 0):
  // H = 200 x 0.3 exactly with relaxation 1.
  settings.controls.RELAXATION = 1.0;
  fixPointElementData[3] = fixPointElementData[4] = fixPointElementData[5] = 0.0;
  double Bt[3] = {0.3, 0.0, 0.0};
  renewal_BH_of_fix_point(&one.element, 1, Bt, H, G);
  EXPECT_NEAR(H[0], 60.0, 1e-9);
  EXPECT_NEAR(Bt[0], 0.3, 1e-12);
  free_fix_point_element_data();
  EXPECT_EQ(fixPointElementData, nullptr);
}

}  // namespace
