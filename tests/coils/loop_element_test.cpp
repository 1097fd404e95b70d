/*
 * Checks the magnetic field and vector potential of a circular current loop against the on-axis
 * closed form, elliptic integral formulas, the far dipole and an arc spanning the full circle.
 * Several tests go through a helper that turns Cartesian components into cylindrical ones, while
 * the last two call the ring and elliptic integral routines directly through pointer arguments.
 * The settings integral_method and LINE_APP_LIMIT are globals, so a test that changes one has to
 * put it back before the next test runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "coil_test_util.h"
#include "coils/coil_kernels.h"
#include "coils/integral/integral_method.h"

using namespace coil_test;

namespace {

// A, B of a loop in element axes at (r cos phi, r sin phi, z).
void loop_fields(const loop_element &l, double r, double z, double *Aphi, double *Br, double *Bz) {
  // An angle of 0.7 makes both x and y nonzero, so an error in either Cartesian component shows up
  // in the projections below.
  double phi = 0.7, p[3] = {r * std::cos(phi), r * std::sin(phi), z}, A[3], B[3];
  l.A_Field(p, A);
  l.B_Field(p, B);
  *Aphi = -A[0] * std::sin(phi) + A[1] * std::cos(phi);
  *Br = B[0] * std::cos(phi) + B[1] * std::sin(phi);
  *Bz = B[2];
  // Currents that only circle the z axis give a potential without an axial part, so every call
  // also checks for an exact zero.
  EXPECT_EQ(A[2], 0.0);
}

TEST(LoopElement, OnTheAxis) {
  const double R = 0.3, I = 500.0, cz = 0.1;
  // A filament ring (a zero width) and a slim ring of rectangular section.
  loop_element rings[] = {{I, R, cz, 0.0, 0.01}, {I, R, cz, 1e-5, 1e-5}};
  for (const loop_element &l : rings)
    for (double z : {0.1, 0.25, -0.4, 3.0}) {
      double p[3] = {0.0, 0.0, z}, A[3], B[3];
      l.A_Field(p, A);
      l.B_Field(p, B);
      double zz = z - cz;
      // At z = 0.1 the point is the loop centre, zz is 0 and the formula reduces to mu0 I / (2 R),
      // about 1.047e-3 T.
      double expect = kMu0 * I * R * R / (2.0 * std::pow(R * R + zz * zz, 1.5));
      // The section of the slim ring changes the field by a term of order (1e-5 / 0.3)^2, near
      // 1e-9, so a much wider section would not meet this tolerance.
      EXPECT_NEAR(B[2], expect, 1e-9 * expect) << l.radial_width << " z=" << z;
      EXPECT_EQ(B[0], 0.0);
      EXPECT_EQ(B[1], 0.0);
      EXPECT_EQ(norm(A), 0.0);
    }
}

TEST(LoopElement, OffAxisAgainstEllipticFormulas) {
  const double R = 0.3, I = 500.0;
  struct Case {
    double r, z, tol;
  } cases[] = {{0.1, 0.05, 1e-9}, {0.29, 0.01, 1e-9}, {0.6, -0.2, 1e-9}, {2.0, 1.0, 1e-9},
               {0.31, 0.0, 1e-9}, {0.05, 0.4, 1e-9}};
  // The filament ring by the polynomial approximations of Hastings (about
  // 1e-7), and a slim ring of section 1e-5 (field differs by (w/d)^2).
  for (const Case &c : cases) {
    double Ae, Bre, Bze;
    ring_exact(R, I, c.r, c.z, &Ae, &Bre, &Bze);
    // Errors in Br and Bz are measured against the field magnitude, because Br vanishes in the
    // plane of the loop (the case z = 0) and a tolerance relative to Br would be zero there.
    double scale = std::hypot(Bre, Bze);
    loop_element filament{I, R, 0.0, 0.0, 0.0}, slim{I, R, 0.0, 1e-5, 1e-5};
    double A, Br, Bz;
    loop_fields(filament, c.r, c.z, &A, &Br, &Bz);
    EXPECT_NEAR(A, Ae, 1e-6 * std::fabs(Ae)) << c.r << "," << c.z;
    EXPECT_NEAR(Br, Bre, 1e-6 * scale) << c.r << "," << c.z;
    EXPECT_NEAR(Bz, Bze, 1e-6 * scale) << c.r << "," << c.z;
    loop_fields(slim, c.r, c.z, &A, &Br, &Bz);
    EXPECT_NEAR(A, Ae, 1e-6 * std::fabs(Ae)) << c.r << "," << c.z;
    EXPECT_NEAR(Br, Bre, 1e-6 * scale) << c.r << "," << c.z;
    EXPECT_NEAR(Bz, Bze, 1e-6 * scale) << c.r << "," << c.z;
  }
}

TEST(LoopElement, NearTheAxisAPhiAndBrVanishLinearly) {
  // First order in r: A_phi = r Bz0 / 2, Br = -(r / 2) dBz0/dz. The kernels of
  // rectangular section take r^2 <= 1e-10 z'^2 as the axis (A_phi = Br = 0).
  const double R = 0.3, I = 500.0, z = 0.2;
  double Bz0 = kMu0 * I * R * R / (2.0 * std::pow(R * R + z * z, 1.5));
  // Differentiating (R^2 + z^2)^-1.5 gives the factor -3 z / (R^2 + z^2), here -0.6 / 0.13 = -4.6
  // per metre.
  double dBz0 = -3.0 * z * Bz0 / (R * R + z * z);
  loop_element kinds[] = {{I, R, 0.0, 0.0, 0.0}, {I, R, 0.0, 0.02, 0.03}};
  for (int method : {0, 1})
    for (const loop_element &l : kinds)
      for (double r : {1e-9, 1e-6, 1e-4}) {
        integral_method = method;
        double A, Br, Bz;
        loop_fields(l, r, z, &A, &Br, &Bz);
        bool thick = l.radial_width > 0.0;
        // The limit is 1e-10 * 0.2^2 = 4e-12, so r = 1e-9 and r = 1e-6 (r^2 = 1e-12) count as the
        // axis, and only r = 1e-4 is integrated.
        if (thick && r * r <= 1e-10 * z * z) {
          EXPECT_EQ(A, 0.0);
          EXPECT_EQ(Br, 0.0);
          continue;
        }
        // The ring of rectangular section is integrated to 1e-6 of the scale
        // R Bz of its potential; the filament ring is exact to round-off.
        double tol = thick ? 1e-6 * R * Bz : 1e-6 * 0.5 * r * Bz;
        EXPECT_NEAR(A, 0.5 * r * Bz, tol) << method << " r=" << r;
        if (!thick) {
          EXPECT_NEAR(Br, -0.5 * r * dBz0, 1e-6 * std::fabs(0.5 * r * dBz0)) << r;
        } else {
          // This bounds only the size of Br: the expected value is 0.5 r |dBz0|, so the limit
          // leaves a factor of four.
          EXPECT_LT(std::fabs(Br), 2.0 * r * std::fabs(dBz0)) << method << " r=" << r;
        }
      }
  // The loops leave integral_method at 1, which would otherwise carry over into later tests.
  integral_method = 0;
}

TEST(LoopElement, DipoleFarForm) {
  const double R = 0.05, I = 20.0;
  loop_element kinds[] = {{I, R, 0.0, 0.01, 0.01}, {I, R, 0.0, 0.0, 0.0}};
  for (const loop_element &l : kinds) {
    // The distance is 2000 radii, so higher terms of the expansion, smaller by about (R / d)^2 =
    // 2.5e-7, stay below the 1e-5 tolerance.
    double d = 100.0, th = 0.6;
    double r = d * std::sin(th), z = d * std::cos(th);
    double A, Br, Bz;
    loop_fields(l, r, z, &A, &Br, &Bz);
    // Both loops are held to the moment of a filament of radius R, 20 * pi * 0.05^2 = 0.157 A m^2,
    // so the widths of the section must not alter the far field beyond the tolerance.
    double m = I * M_PI * R * R, f = 1e-7 * m / (d * d * d);
    double Bd_r = f * 3.0 * std::sin(th) * std::cos(th);
    double Bd_z = f * (3.0 * std::cos(th) * std::cos(th) - 1.0);
    double Ad = 1e-7 * m * std::sin(th) / (d * d);
    EXPECT_NEAR(A, Ad, 1e-5 * Ad);
    EXPECT_NEAR(Br, Bd_r, 1e-5 * f);
    EXPECT_NEAR(Bz, Bd_z, 1e-5 * f);
  }
}

TEST(LoopElement, ThickLoopEqualsFullCircleArc) {
  const double R = 0.2, I = 300.0;
  loop_element l{I, R, 0.05, 0.04, 0.06};
  arc_element a{};
  a.current = I;
  a.centre[2] = 0.05;
  a.radius = R;
  a.radial_width = 0.04;
  a.axial_width = 0.06;
  a.phi1 = -M_PI;
  a.phi2 = M_PI;
  // The first point has radius sqrt(0.21^2 + 0.03^2) = 0.212 and lies inside the conductor, so the
  // comparison and the curl check also cover the field within the section.
  double points[][3] = {{0.21, 0.03, 0.07}, {0.1, -0.05, 0.0}, {0.0, 0.26, 0.12}, {0.5, 0.4, -0.3}};
  for (auto &p : points) {
    double A[3], B[3], Aa[3], Ba[3];
    l.A_Field(p, A);
    l.B_Field(p, B);
    a.A_Field(p, Aa);
    a.B_Field(p, Ba);
    EXPECT_LT(rel_diff(A, Aa), 2e-6);
    EXPECT_LT(rel_diff(B, Ba), 2e-6);
    double c[3];
    curl([&](double *x, double *v) { l.A_Field(x, v); }, p, 1e-5, c);
    // The curl comes from finite differences of A, so its tolerance is ten times that of the
    // direct comparison.
    EXPECT_LT(rel_diff(B, c), 2e-5);
  }
}

TEST(LoopElement, FarHalfAsFilamentNotesOnce) {
  loop_element l{100.0, 0.2, 0.0, 0.02, 0.02};
  double p[3] = {0.15, 0.2, 0.02}, B[3], Bn[3];
  l.B_Field(p, B);  // the whole loop integrated
  double saved = LINE_APP_LIMIT;
  LINE_APP_LIMIT = 10.0;  // the half beyond a quarter turn is a filament
  l.B_Field(p, Bn);
  l.B_Field(p, Bn);
  LINE_APP_LIMIT = saved;
  // Two evaluations ran with the lowered limit, yet the count must be 1: the repeat adds nothing.
  EXPECT_EQ(note_LOOP_converted.load(), 1);
  EXPECT_LT(rel_diff(B, Bn), 1e-3);
}

TEST(LoopElement, OneZeroWidthIsTheFilamentRing) {
  loop_element a{100.0, 0.2, 0.0, 0.0, 0.05}, b{100.0, 0.2, 0.0, 0.03, 0.0}, c{100.0, 0.2, 0.0, 0.0, 0.0};
  double p[3] = {0.1, 0.15, 0.07};
  double Aa[3], Ab[3], Ac[3], Ba[3], Bb[3], Bc[3];
  a.A_Field(p, Aa);
  b.A_Field(p, Ab);
  c.A_Field(p, Ac);
  a.B_Field(p, Ba);
  b.B_Field(p, Bb);
  c.B_Field(p, Bc);
  // Equality is exact because one zero width is enough to select the filament, whatever the other
  // width is; a thin section integrated numerically would differ in the last digits.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Aa[i], Ac[i]);
    EXPECT_EQ(Ab[i], Ac[i]);
    EXPECT_EQ(Ba[i], Bc[i]);
    EXPECT_EQ(Bb[i], Bc[i]);
  }
  EXPECT_EQ(loop_element::Name(), std::string("LOOP"));
}

TEST(FilamentRing, OnTheRingAndOnTheAxis) {
  double r = 0.0, z = 0.3, a = 0.2, cz = 0.1, I = 10.0;
  testing::internal::CaptureStdout();
  // The axis is a regular point with zero flux, so it must not take the error path that prints a
  // line.
  EXPECT_EQ(psi_(&r, &z, &a, &cz, &I), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  double Br, Bz;
  bring0_(&r, &z, &a, &cz, &I, &Br, &Bz);
  EXPECT_EQ(Br, 0.0);
  // The 0.04 is (z - cz)^2 = 0.2^2, which gives a Bz of about 1.11e-5 T.
  EXPECT_NEAR(Bz, kMu0 * I * a * a / (2 * std::pow(a * a + 0.04, 1.5)), 1e-15);
  // On the ring itself: one diagnostic line per call, zero contribution.
  r = 0.2;
  // With r = a and z = cz the elliptic integral reaches the end of its range, where it diverges,
  // and the routine reports IER = 1.
  z = 0.1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(psi_(&r, &z, &a, &cz, &I), 0.0);
  bring0_(&r, &z, &a, &cz, &I, &Br, &Bz);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            " ***** ERROR IN CELID(PSI) IER=    1 R=  0.2000000E+00 Z=  0.1000000E+00 CR=  "
            "0.2000000E+00 CZ=  0.1000000E+00\n"
            " ***** ERROR IN CELID(BRING) IER=    1 R=  0.2000000E+00 Z=  0.1000000E+00 CR=  "
            "0.2000000E+00 CZ=  0.1000000E+00\n");
  EXPECT_EQ(Br, 0.0);
  // Bz still held the axis value from the earlier call, so this shows that bring0_ overwrites its
  // outputs even on an error.
  EXPECT_EQ(Bz, 0.0);
}

TEST(FilamentRing, HastingsPolynomials) {
  for (double m : {0.1, 0.5, 0.9, 0.999}) {
    double K, E, Ke, Ee;
    // Starting from -1 proves that success is written as 0 and not merely left in place.
    int ier = -1;
    celidd_(&m, &K, &E, &ier);
    EXPECT_EQ(ier, 0);
    ell_fe(M_PI_2, m, &Ke, &Ee);
    EXPECT_NEAR(K, Ke, 3e-8);
    EXPECT_NEAR(E, Ee, 3e-8);
  }
  // The end points 0 and 1 are both rejected; the preset -1 shows that K is left untouched on an
  // error.
  double m = 0.0, K = -1, E = -1;
  int ier = 0;
  celidd_(&m, &K, &E, &ier);
  EXPECT_EQ(ier, 1);
  EXPECT_EQ(K, -1);
  m = 1.0;
  celidd_(&m, &K, &E, &ier);
  EXPECT_EQ(ier, 1);
}

}  // namespace
