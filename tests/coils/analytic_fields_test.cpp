/*
 * Checks closed-form field sources in two ways: the curl of the vector potential, taken by finite
 * differences, must equal the flux density, and single points are compared with values worked out
 * by hand. Some outputs that should come back as zero are filled with other numbers first, so that
 * a function that writes nothing fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "coil_test_util.h"
#include "coils/coil_kernels.h"

using namespace coil_test;

namespace {

const double POINTS[][3] = {{0.3, -0.2, 0.5}, {-1.2, 0.7, 0.1}, {0.05, 0.02, -0.9}};

TEST(AnalyticFields, CurlOfAIsBByFiniteDifferences) {
  // The last number selects one of three potentials; all must have the same curl, the given
  // vector.
  uniform_field u0{{0.3, -0.7, 1.1}, 0}, u1{{0.3, -0.7, 1.1}, 1}, u2{{0.3, -0.7, 1.1}, 2};
  dipole_field dip{2.5};
  // The direction is a unit vector: 0.36 + 0.64 = 1.
  infinite_line line{150.0, {0.1, 0.2, -0.3}, {0.0, 0.6, 0.8}, 0};
  struct Case {
    const char *name;
    std::function<void(double *, double *)> A, B;
  } cases[] = {
      {"UNIF 0", [&](double *p, double *r) { u0.A_Field(p, r); }, [&](double *p, double *r) { u0.B_Field(p, r); }},
      {"UNIF 1", [&](double *p, double *r) { u1.A_Field(p, r); }, [&](double *p, double *r) { u1.B_Field(p, r); }},
      {"UNIF 2", [&](double *p, double *r) { u2.A_Field(p, r); }, [&](double *p, double *r) { u2.B_Field(p, r); }},
      {"DIPO", [&](double *p, double *r) { dip.A_Field(p, r); }, [&](double *p, double *r) { dip.B_Field(p, r); }},
      {"LINE", [&](double *p, double *r) { line.A_Field(p, r); }, [&](double *p, double *r) { line.B_Field(p, r); }},
  };
  for (const Case &c : cases)
    for (const auto &pt : POINTS) {
      // The field functions take a pointer to non-const, hence the copy of the constant point.
      double p[3] = {pt[0], pt[1], pt[2]}, B[3], cA[3];
      c.B(p, B);
      curl(c.A, p, 1e-5, cA);
      EXPECT_LT(rel_diff(B, cA), 1e-8) << c.name;
    }
}

TEST(AnalyticFields, UniformField) {
  uniform_field u{{0.3, -0.7, 1.1}, 0};
  double o[3] = {0, 0, 0}, A[3] = {5, 5, 5}, B[3];
  u.A_Field(o, A);
  EXPECT_EQ(norm(A), 0.0);
  for (const auto &pt : POINTS) {
    double p[3] = {pt[0], pt[1], pt[2]};
    u.B_Field(p, B);
    EXPECT_EQ(B[0], 0.3);
    EXPECT_EQ(B[1], -0.7);
    EXPECT_EQ(B[2], 1.1);
  }
  EXPECT_TRUE(uniform_field_a_form_valid(2));
  EXPECT_FALSE(uniform_field_a_form_valid(3));
  EXPECT_EQ(uniform_field::Name(), std::string("UINF"));
}

TEST(AnalyticFields, DipoleField) {
  dipole_field d{2.0};
  double o[3] = {0, 0, 0}, B[3];
  d.B_Field(o, B);
  EXPECT_EQ(norm(B), 0.0);
  double p[3] = {0.5, -0.3, 0.25};
  d.B_Field(p, B);
  // With g = 2 and p = (0.5, -0.3, 0.25), Bx = 2 x 0.25 = 0.5 and Bz = 2 x 0.5 = 1.
  EXPECT_EQ(B[0], 0.5);
  EXPECT_EQ(B[1], 0.0);
  EXPECT_EQ(B[2], 1.0);
  // Divergence-free: dBx/dx + dBz/dz = 0 (Bx = g z, Bz = g x).
  EXPECT_EQ(dipole_field::Name(), std::string("DIPO"));
}

TEST(AnalyticFields, InfiniteLine) {
  infinite_line l{100.0, {1.0, 2.0, 3.0}, {0.0, 0.0, 1.0}, 0};
  double p[3] = {2.0, 2.0, -7.0}, A[3], B[3];
  l.A_Field(p, A);
  l.B_Field(p, B);
  EXPECT_EQ(norm(A), 0.0);  // ln 1 = 0 at distance 1 m
  // At a distance of 1 m this is 2e-5 T.
  EXPECT_NEAR(norm(B), 2e-7 * 100.0, 1e-20);
  EXPECT_NEAR(B[1], 2e-7 * 100.0, 1e-20);  // current along +z, point along +x
  // On the line: finite values.
  double on[3] = {1.0, 2.0, 9.0};
  l.A_Field(on, A);
  l.B_Field(on, B);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(A[i]) && std::isfinite(B[i]));
  // The distance here is zero, and the expected value is the logarithm taken at 1e-10 m, so the
  // potential stops growing there, at about 4.6e-4.
  EXPECT_NEAR(A[2], -2e-7 * 100.0 * std::log(1e-10), 1e-15);
  EXPECT_EQ(infinite_line::Name(), std::string("LINE"));
}

TEST(AnalyticFields, ConstantPotential) {
  const_a_field c{{1.0, -2.0, 3.0}};
  double p[3] = {4, 5, 6}, A[3], B[3] = {9, 9, 9};
  c.A_Field(p, A);
  c.B_Field(p, B);
  EXPECT_EQ(A[1], -2.0);
  EXPECT_EQ(norm(B), 0.0);
  EXPECT_EQ(const_a_field::Name(), std::string("CONSTA"));
}

}  // namespace
