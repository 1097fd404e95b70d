// The nonlinear surface impedance: the approximations' ratios X/R, the
// blend's limits, and the A-H relation: at the table's amplitudes the surface
// field |Y| |A| is the curve's H, for a linear as for a rotating tangential
// vector potential; the first segment takes the first point after the origin.
// Two materials on one curve keep their own tables. A surface at another
// frequency reads the table as the table of its own frequency would give.
#include "boundary/nonlinear_impedance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "materials/b_h_curve.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "test_constants.h"

namespace {

using qvtest::kMu0;
constexpr double kOmega = 2 * M_PI * 50.0;

class NonlinearImpedanceTest : public ::testing::Test {
 protected:
  std::vector<double> H{0.0, 100.0, 300.0, 1000.0, 5000.0, 30000.0};
  std::vector<double> B{0.0, 0.8, 1.2, 1.45, 1.7, 1.95};
  std::vector<double> energy = std::vector<double>(6, 0.0);
  B_H_CURVE curve{};
  NonlinearImpedanceProperty p{};
  _SMAT_PROPERTY material{};
  _SMAT_PROPERTY *saved = smat_properties;
  int saved_count = no_smat_properties, saved_flag = impedance_boundary_condition;

  void SetUp() override {
    curve.id = 1;
    curve.n = (int)H.size();
    curve.H = H.data();
    curve.B = B.data();
    curve.energy = energy.data();
    p.sigma = 5e6;
    p.mu = 1.0 * kMu0;
    p.agarwal = 1.0;
    p.k = 1.0;
    p.hk = 1000.0;
    p.imp_type = 1;
    p.b_h_curve = &curve;
    material.id = 4;
    material.type = SMAT_NONLINEAR_IMPEDANCE;
    material.prop.nonlinear_impedance = &p;
    smat_properties = &material;
    no_smat_properties = 1;
    impedance_boundary_condition = 1;
  }
  void TearDown() override {
    free_A_H_relations();
    smat_properties = saved;
    no_smat_properties = saved_count;
    impedance_boundary_condition = saved_flag;
  }
  COMPLEX admittance(const double *re, const double *im) {
    COMPLEX Y{0.0, 0.0};
    get_nonlinear_surface_admittance(kOmega, &material, re, im, &Y);
    return Y;
  }
};

TEST_F(NonlinearImpedanceTest, ApproximationRatiosAndBlendLimits) {
  const double ratios[] = {0.0, 0.5, 4.0 / (3.0 * M_PI)};
  for (int type : {1, 2}) {
    p.imp_type = type;
    for (int i = 1; i < curve.n; i++) {
      double R, X;
      nonlinear_surface_impedance(kOmega, &p, H[i], B[i], &R, &X);
      EXPECT_GT(R, 0.0);
      EXPECT_NEAR(X / R, ratios[type], 1e-12);
    }
  }
  // Blend 3 with K = 0: the linear impedance (1 + j) / (sigma delta).
  p.imp_type = 3;
  p.k = 0.0;
  double R, X;
  nonlinear_surface_impedance(kOmega, &p, H[3], B[3], &R, &X);
  const double delta = std::sqrt(2.0 / (kOmega * p.mu * p.sigma));
  EXPECT_NEAR(R, 1.0 / (p.sigma * delta), 1e-12 * R);
  EXPECT_NEAR(X, R, 1e-12 * R);
  // Far above HK / K the saturated approximation dominates.
  p.k = 1e9;
  double R1, X1;
  nonlinear_surface_impedance(kOmega, &p, H[3], B[3], &R, &X);
  p.imp_type = 1;
  nonlinear_surface_impedance(kOmega, &p, H[3], B[3], &R1, &X1);
  EXPECT_NEAR(R, R1, 1e-5 * R1);
  EXPECT_NEAR(X, X1, 1e-5 * X1);
  p.imp_type = 5;
  nonlinear_surface_impedance(kOmega, &p, H[3], B[3], &R, &X);
  EXPECT_EQ(R, 0.0);
  EXPECT_EQ(X, 0.0);
}

TEST_F(NonlinearImpedanceTest, SurfaceFieldAtTableAmplitudesIsTheCurvesH) {
  for (int type = 1; type <= 4; type++) {
    p.imp_type = type;
    set_impedance_properties(kOmega);
    const double *A = A_H_relation_of(&p);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A[0], 0.0);
    for (int i = 1; i < curve.n; i++) EXPECT_GT(A[i], A[i - 1]) << "type " << type;
    for (int i = 2; i < curve.n; i++) {
      // A linear potential along x, and one rotating in the x-y plane with the
      // same largest length: both see the surface field H[i].
      const double re1[3] = {A[i], 0, 0}, im1[3] = {0, 0, 0};
      const double re2[3] = {A[i], 0, 0}, im2[3] = {0, 0.6 * A[i], 0};
      for (const auto &pair : {std::make_pair(re1, im1), std::make_pair(re2, im2)}) {
        const COMPLEX Y = admittance(pair.first, pair.second);
        EXPECT_NEAR(std::hypot(Y.re, Y.im) * A[i], H[i], 1e-9 * H[i]) << "type " << type << " point " << i;
        double R, X;
        nonlinear_surface_impedance(kOmega, &p, H[i], B[i], &R, &X);
        EXPECT_NEAR(Y.re, kOmega * X / (R * R + X * X), 1e-9 * std::fabs(Y.re));
        EXPECT_NEAR(Y.im, kOmega * R / (R * R + X * X), 1e-9 * Y.im);
      }
    }
    // No potential, or one in the first segment: the first point after the origin.
    const double zero[3] = {0, 0, 0}, low[3] = {0.3 * A[1], 0, 0};
    double R, X;
    nonlinear_surface_impedance(kOmega, &p, H[1], B[1], &R, &X);
    for (const double *a : {zero, low}) {
      const COMPLEX Y = admittance(a, zero);
      EXPECT_NEAR(Y.im, kOmega * R / (R * R + X * X), 1e-12 * Y.im);
    }
    // Beyond the table: the last segment extended (H and B linear in A).
    const int n = curve.n;
    const double t = 1.5, beyond[3] = {0, 0, A[n - 2] + t * (A[n - 1] - A[n - 2])};
    nonlinear_surface_impedance(kOmega, &p, H[n - 2] + t * (H[n - 1] - H[n - 2]), B[n - 2] + t * (B[n - 1] - B[n - 2]),
                                &R, &X);
    const COMPLEX Y = admittance(beyond, zero);
    EXPECT_NEAR(Y.im, kOmega * R / (R * R + X * X), 1e-9 * Y.im);
  }
}

TEST_F(NonlinearImpedanceTest, MaterialsOnOneCurveKeepTheirOwnTables) {
  // The same material alone, then followed by a second material on the same
  // curve with another conductivity: its admittance does not change.
  const double im[3] = {0, 0, 0};
  set_impedance_properties(kOmega);
  const double *A_alone = A_H_relation_of(&p);
  ASSERT_NE(A_alone, nullptr);
  const double a[3] = {0.5 * (A_alone[2] + A_alone[3]), 0, 0};
  const COMPLEX alone = admittance(a, im);
  free_A_H_relations();
  NonlinearImpedanceProperty q = p;
  q.sigma = 4.0 * p.sigma;
  _SMAT_PROPERTY both[2] = {material, material};
  both[1].id = 5;
  both[1].prop.nonlinear_impedance = &q;
  smat_properties = both;
  no_smat_properties = 2;
  set_impedance_properties(kOmega);
  COMPLEX Y{0.0, 0.0}, Yq{0.0, 0.0};
  get_nonlinear_surface_admittance(kOmega, &both[0], a, im, &Y);
  get_nonlinear_surface_admittance(kOmega, &both[1], a, im, &Yq);
  EXPECT_DOUBLE_EQ(Y.re, alone.re);
  EXPECT_DOUBLE_EQ(Y.im, alone.im);
  EXPECT_NE(Yq.im, Y.im);
  EXPECT_NE(A_H_relation_of(&q), A_H_relation_of(&p));
}

// A surface at another frequency than the table's (a sliding rotor's at its
// slip): read from the table of the supply frequency, its admittance is the
// one the table built at its own frequency gives, for every approximation.
TEST_F(NonlinearImpedanceTest, SurfaceAtAnotherFrequencyReadsTheTableScaled) {
  const double im[3] = {0, 0, 0};
  for (int type = 1; type <= 4; type++) {
    p.imp_type = type;
    for (double slip : {0.2, 3.0}) {
      set_impedance_properties(kOmega);
      std::vector<double> A(A_H_relation_of(&p), A_H_relation_of(&p) + curve.n);
      set_impedance_properties(slip * kOmega);
      for (int i = 1; i < curve.n; i++) {
        const double a[3] = {0.7 * A[i] + 0.3 * A[i - 1], 0, 0};
        COMPLEX own{0.0, 0.0}, scaled{0.0, 0.0};
        get_nonlinear_surface_admittance(slip * kOmega, &material, a, im, &own);
        set_impedance_properties(kOmega);
        get_nonlinear_surface_admittance(slip * kOmega, &material, a, im, &scaled);
        set_impedance_properties(slip * kOmega);
        EXPECT_NEAR(scaled.re, own.re, 1e-12 * std::hypot(own.re, own.im)) << "type " << type << " slip " << slip;
        EXPECT_NEAR(scaled.im, own.im, 1e-12 * std::hypot(own.re, own.im)) << "type " << type << " slip " << slip;
      }
    }
  }
}

// The control input builds the table of every nonlinear impedance material
// of an AC run; a material asked without one is an internal error.
TEST_F(NonlinearImpedanceTest, AdmittanceWithoutItsTableIsAnInternalError) {
  double re[3] = {1e-3, 0.0, 0.0}, im[3] = {0.0, 0.0, 0.0};
  COMPLEX Y{0.0, 0.0};
  EXPECT_EXIT(get_nonlinear_surface_admittance(kOmega, &material, re, im, &Y), ::testing::ExitedWithCode(1),
              "Internal error: the A-H relation of surface material 4 was not built");
}

}  // namespace
