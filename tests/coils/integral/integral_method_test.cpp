/*
 * Checks the numerical integration of bar, arc and loop conductor fields against closed forms,
 * against the curl of the vector potential and at singular or very distant points. The global
 * integral_method selects the calculation behind the same A_Field and B_Field calls, so tests
 * switch it on for their own duration and leave it at 0. Lower-level routines for the filament
 * arc, the loop and the elliptic integrals are also called directly. The last test compares serial
 * with threaded evaluation under both settings.
 */
#include "coils/integral/integral_method.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "../coil_test_util.h"
#include "coils/coil_kernels.h"
#include "coils/elliptic_integral.h"

using namespace coil_test;

namespace {

constexpr double DEG = M_PI / 180.0;

// The destructor sets 0 and does not restore the earlier value, so scopes must not be nested.
struct method_scope {  // integral method on for one test
  method_scope() { integral_method = 1; }
  ~method_scope() { integral_method = 0; }
};

// The axis (0.03, -0.01, 0.22) is not perpendicular to either width vector, so the bar has a
// skewed section.
gce_element bar() {
  gce_element g{};
  g.current = 200.0;
  double s[3] = {0.0, 0.01, -0.1}, e[3] = {0.03, 0.0, 0.12}, w1[3] = {0.02, 0.0, 0.0},
         w2[3] = {0.0, 0.015, 0.0};
  for (int i = 0; i < 3; ++i) {
    g.start_point[i] = s[i];
    g.end_point[i] = e[i];
    g.width1[i] = w1[i];
    g.width2[i] = w2[i];
  }
  // Called once the end points, widths and current are all in place.
  g.SetGCE();
  return g;
}

arc_element arc(double phi1, double phi2) {
  arc_element a{};
  a.current = 300.0;
  a.centre[2] = 0.02;
  a.radius = 0.1;
  a.radial_width = 0.04;
  a.axial_width = 0.05;
  a.alpha = 20 * DEG;
  a.beta = 35 * DEG;
  a.phi1 = phi1;
  a.phi2 = phi2;
  return a;
}

// Evaluates A and B of an element with the closed-form and the integral method.
template <class T>
void both_methods(const T &el, double *p, double *A0, double *B0, double *A1, double *B1) {
  el.A_Field(p, A0);
  el.B_Field(p, B0);
  // Opened only after the closed-form pair, and in force until return. The caller must enter with
  // integral_method at 0, or both pairs would come from the same method.
  method_scope on;
  el.A_Field(p, A1);
  el.B_Field(p, B1);
}

// The point (0.02, 0.01, 0) lies inside the bar: at z = 0 its axis passes (0.0136, 0.0055), and
// the offsets stay below the half-widths 0.02 and 0.015.
const double POINTS[][3] = {{0.12, 0.03, 0.05}, {0.0, 0.0, 0.3},   {-0.05, 0.2, -0.1},
                            {0.5, -0.4, 0.2},   {0.02, 0.01, 0.0}, {3.0, 2.0, 1.0}};

// Tolerances: the shrink of the section (1e-6 m per bar half-dimension, 1e-5 m
// per arc width), the quadrature tolerance 1e-5 and the different filament
// distances.
TEST(IntegralMethod, AgreesWithClosedForms) {
  gce_element g = bar();
  arc_element a = arc(-30 * DEG, 200 * DEG);
  loop_element l{300.0, 0.1, 0.02, 0.04, 0.05};
  for (const auto &pt : POINTS) {
    double p[3] = {pt[0], pt[1], pt[2]}, A0[3], B0[3], A1[3], B1[3];
    both_methods(g, p, A0, B0, A1, B1);
    EXPECT_LT(rel_diff(A0, A1), 2e-4) << "GCE " << p[0];
    EXPECT_LT(rel_diff(B0, B1), 2e-4) << "GCE " << p[0];
    both_methods(a, p, A0, B0, A1, B1);
    EXPECT_LT(rel_diff(A0, A1), 1e-3) << "ARC " << p[0];
    EXPECT_LT(rel_diff(B0, B1), 1e-3) << "ARC " << p[0];
    both_methods(l, p, A0, B0, A1, B1);
    EXPECT_LT(rel_diff(A0, A1), 1e-3) << "LOOP " << p[0];
    EXPECT_LT(rel_diff(B0, B1), 1e-3) << "LOOP " << p[0];
  }
}

TEST(IntegralMethod, CurlOfAIsB) {
  method_scope on;
  gce_element g = bar();
  arc_element a = arc(-30 * DEG, 200 * DEG);
  for (const auto &pt : POINTS) {
    double p[3] = {pt[0], pt[1], pt[2]}, B[3], c[3];
    g.B_Field(p, B);
    // A and B are evaluated separately, so this ties their signs and scales together without using
    // the closed forms.
    curl([&](double *x, double *v) { g.A_Field(x, v); }, p, 1e-5, c);
    EXPECT_LT(rel_diff(B, c), 1e-5);
    a.B_Field(p, B);
    curl([&](double *x, double *v) { a.A_Field(x, v); }, p, 1e-5, c);
    EXPECT_LT(rel_diff(B, c), 1e-4);
  }
}

TEST(IntegralMethod, PointsOnTheBarSurfaceAreFinite) {
  method_scope on;
  gce_element g{};
  g.current = 10.0;
  double s[3] = {0, 0, -0.5}, e[3] = {0, 0, 0.5}, w1[3] = {0.01, 0, 0}, w2[3] = {0, 0.02, 0};
  for (int i = 0; i < 3; ++i) {
    g.start_point[i] = s[i];
    g.end_point[i] = e[i];
    g.width1[i] = w1[i];
    g.width2[i] = w2[i];
  }
  g.SetGCE();
  // In order: a side face, a long edge, a corner, the centre of an end face and the centre of the
  // bar itself. The widths are half-dimensions, so x = 0.01 is already on the face.
  double surface[][3] = {{0.01, 0.0, 0.1}, {0.01, 0.02, 0.1}, {0.01, 0.02, 0.5}, {0.0, 0.0, 0.5}, {0, 0, 0}};
  for (auto &pt : surface) {
    double A[3], B[3];
    g.A_Field(pt, A);
    g.B_Field(pt, B);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(A[i]) && std::isfinite(B[i]));
  }
}

TEST(IntegralMethod, WritesNoNote) {
  method_scope on;
  // The notes are written once per process: an earlier test's may be set.
  for (std::atomic<int> *n : {&note_GCE_converted, &note_GCE2_converted, &note_ARC_converted, &note_LOOP_converted})
    n->store(0);
  gce_element g = bar();
  arc_element a = arc(0.0, 90 * DEG);
  loop_element l{300.0, 0.1, 0.02, 0.04, 0.05};
  double far[3] = {200.0, 100.0, 50.0}, v[3];
  g.B_Field(far, v);
  a.B_Field(far, v);
  l.B_Field(far, v);
  EXPECT_EQ(note_GCE_converted.load(), 0);
  EXPECT_EQ(note_ARC_converted.load(), 0);
  EXPECT_EQ(note_LOOP_converted.load(), 0);
}

TEST(IntegralMethod, ArcFilamentOnItsOwnFilamentIsZero) {
  farc_element f{50.0, {0.0, 0.0, 0.0}, 0.2, 0.0, 0.0, 0.0, 90 * DEG};
  // The angle 0.5 rad lies within the arc's 0 to 90 degrees, so the point is on the conductor,
  // where the exact filament field is unbounded; the code returns zero instead.
  double on[3] = {0.2 * std::cos(0.5), 0.2 * std::sin(0.5), 0.0}, A[3], B[3];
  f.A_Field(on, A);
  f.B_Field(on, B);
  EXPECT_EQ(norm(A), 0.0);
  EXPECT_EQ(norm(B), 0.0);
  // Elsewhere it agrees with the thin closed-form arc.
  arc_element thin{};
  thin.current = 50.0;
  thin.radius = 0.2;
  thin.radial_width = thin.axial_width = 1e-5;
  thin.phi2 = 90 * DEG;
  double p[3] = {0.1, 0.25, 0.05}, At[3], Bt[3];
  f.A_Field(p, A);
  f.B_Field(p, B);
  thin.A_Field(p, At);
  thin.B_Field(p, Bt);
  EXPECT_LT(rel_diff(A, At), 1e-6);
  EXPECT_LT(rel_diff(B, Bt), 1e-6);
}

TEST(IntegralMethod, LoopFarOnTheAxis) {
  // Beyond 10000 widths (100 m), so the far-field form applies.
  double r = 0.0, z = 200.0, R = 0.1, cz = 0.0, rw = 0.01, aw = 0.01, I = 10.0, psi, Br, Bz;
  int m1 = 1, m2 = 2;
  // Every argument goes by address, and the call changes rw and aw.
  fldloo_(&r, &z, &R, &cz, &rw, &aw, &I, &psi, &Br, &Bz, &m1, &m2);
  // The widths come back shrunk.
  EXPECT_DOUBLE_EQ(rw, 0.01 - 1e-6);
  // Uses the widths after the call. S cancels in the expected Bz, but the SP_ constants matter: a
  // relative bound of 1e-15 leaves room for only a few rounding errors.
  double S = rw * aw, kappa = SP_MU0_4PI * I / S, D = std::hypot(R, z);
  EXPECT_NEAR(Bz, SP_TWO_PI * kappa * S * R * R / (D * D * D), 1e-15 * Bz);
  EXPECT_EQ(Br, 0.0);
}

TEST(IntegralMethod, FilamentArcOverTheWholeCircleIsTheRing) {
  arinc_ work{};
  work.first = 1;
  work.last = 5;
  double R = 0.3, r = 0.2, zeta = 0.1;
  set_ring_geometry(&work.geometry, r, zeta, R, 1.0);
  double t1 = -M_PI, t2 = M_PI;
  arcfil_(&t1, &t2, &work);
  double Aphi, Br, Bz;
  ring_exact(R, 1.0, r, zeta, &Aphi, &Br, &Bz);
  // The sums lack the factor mu0 / (4 pi) = 1e-7, which ring_exact includes.
  EXPECT_NEAR(1e-7 * work.sums.A_phi, Aphi, 1e-6 * Aphi);
  EXPECT_NEAR(1e-7 * work.sums.B_r, Br, 1e-6 * std::fabs(Br));
  EXPECT_NEAR(1e-7 * work.sums.B_z, Bz, 1e-6 * std::fabs(Bz));
  // By symmetry a full ring has no B_phi, so the bound is taken from B_z.
  EXPECT_NEAR(work.sums.B_phi, 0.0, 1e-6 * std::fabs(work.sums.B_z));
}

TEST(IntegralMethod, IncompleteIntegralsWithPeriods) {
  for (double m : {0.3, 0.95}) {
    for (double psi2 : {0.4, 2.0, 4.5, -3.9}) {
      // Slots 0 to 3 hold m, 1 - m and the two amplitudes; elint_ puts F and E in slots 4 and 5.
      // The upper limits 4.5 and -3.9 lie beyond pi in either direction, and the last makes both
      // integrals negative.
      double e[6] = {m, 1.0 - m, -0.2, psi2, 0.0, 0.0};
      elint_(e);
      double F, E;
      EllepticIntegral2(m, 1.0 - m, &F, &E, -0.2, psi2);
      // Periods are counted with single-precision pi (relative 3e-8 each).
      EXPECT_NEAR(e[4], F, 1e-7 * std::fabs(F)) << m << " " << psi2;
      EXPECT_NEAR(e[5], E, 1e-7 * std::fabs(E)) << m << " " << psi2;
    }
  }
  // On the filament (k' = 0) every amplitude gives a finite value.
  double e[6] = {1.0, 0.0, -M_PI / 2, M_PI / 2, 0.0, 0.0};
  // With m = 1 the exact F diverges at amplitudes of plus and minus pi / 2, so only finiteness is
  // asked for.
  elint_(e);
  EXPECT_TRUE(std::isfinite(e[4]) && std::isfinite(e[5]));
}

TEST(IntegralMethod, ReentrantOnThreads) {
  for (int method : {0, 1}) {
    integral_method = method;
    gce_element g = bar();
    arc_element a = arc(-30 * DEG, 200 * DEG);
    loop_element l{300.0, 0.1, 0.02, 0.04, 0.05};
    const int n = 64;
    // Nine values a point: three components of B each for the bar, the arc and the loop.
    std::vector<double> serial(9 * n), parallel(9 * n);
    auto eval = [&](int i, double *out) {
      double p[3] = {0.01 * i - 0.3, 0.13 - 0.002 * i, 0.05 * std::sin(i)};
      g.B_Field(p, out);
      a.B_Field(p, out + 3);
      l.B_Field(p, out + 6);
    };
    for (int i = 0; i < n; ++i) eval(i, &serial[9 * i]);
    // Keeps the runtime from adjusting the team to fewer than the four threads requested.
    omp_set_dynamic(0);
#pragma omp parallel for num_threads(4) schedule(dynamic, 1)
    // Each iteration writes only its own nine slots, so the test adds no data race of its own.
    for (int i = 0; i < n; ++i) eval(i, &parallel[9 * i]);
    // Exact equality is meant: a point's result must not depend on which thread computes it or
    // what that thread computed before.
    for (int i = 0; i < 9 * n; ++i) EXPECT_EQ(serial[i], parallel[i]) << method << " " << i;
  }
  // The loop leaves the flag at 1, and both_methods relies on finding it at 0.
  integral_method = 0;
}

}  // namespace
