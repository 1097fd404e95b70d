/*
 * Checks the field of a current-carrying arc of rectangular section against independent answers: a
 * direct Biot-Savart integration over the conductor, the centre formula of a thin arc, a closed
 * loop, a filament arc, and properties such as symmetry and curl. Points are mostly given in the
 * arc's own cylindrical frame and turned into element axes by arc_point, so the same comparison
 * works for tilted arcs. LINE_APP_LIMIT is a global, so a test that changes it puts the old value
 * back before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <string>

#include "coil_test_util.h"
#include "coils/coil_kernels.h"
#include "test_constants.h"

using namespace coil_test;

namespace {

using qvtest::kDeg;

// The centre is away from the origin so that a kernel that forgets to subtract it fails. Angles
// are in radians, and the default arc is not tilted.
arc_element make_arc(double R, double wr, double wz, double phi1, double phi2, double alpha = 0.0,
                     double beta = 0.0, double I = 100.0) {
  arc_element a{};
  a.current = I;
  a.centre[0] = 0.01;
  a.centre[1] = -0.02;
  a.centre[2] = 0.03;
  a.radius = R;
  a.radial_width = wr;
  a.axial_width = wz;
  a.alpha = alpha;
  a.beta = beta;
  a.phi1 = phi1;
  a.phi2 = phi2;
  return a;
}

// A vector of the arc frame in element axes.
void arc_to_element(const arc_element &a, const double *v, double *out) {
  // The vector is turned by beta about x and then by alpha about z; the order matters when both
  // are set. With alpha = 0 and beta = 90 degrees the arc's axis (0, 0, 1) becomes (0, -1, 0).
  double ca = std::cos(a.alpha), sa = std::sin(a.alpha), cb = std::cos(a.beta), sb = std::sin(a.beta);
  double t = cb * v[1] - sb * v[2];
  out[0] = ca * v[0] - sa * t;
  out[1] = sa * v[0] + ca * t;
  out[2] = sb * v[1] + cb * v[2];
}

// Describes the conductor to biot_savart as a volume in r, z and phi. The callbacks and the node
// lists must keep that order of coordinates. The point should lie outside the conductor, where the
// integrand stays finite.
void arc_quadrature(const arc_element &a, const double *point, double *A, double *B, int pieces = 48) {
  volume_source src;
  src.position = [&](double r, double z, double phi, double *y) {
    double v[3] = {r * std::cos(phi), r * std::sin(phi), z}, e[3];
    arc_to_element(a, v, e);
    for (int i = 0; i < 3; ++i) y[i] = a.centre[i] + e[i];
  };
  src.jacobian = [](double r, double, double) { return r; };
  src.direction = [&](double, double, double phi, double *d) {
    double v[3] = {-std::sin(phi), std::cos(phi), 0.0};
    arc_to_element(a, v, d);
  };
  // The current density is uniform: 100 A over 0.02 m x 0.03 m is about 1.67e5 A/m2. A zero width
  // would divide by zero, so filament arcs use filament_quadrature.
  src.J = a.current / (a.radial_width * a.axial_width);
  std::vector<double> r, wr, z, wz, p, wp;
  composite(a.radius - 0.5 * a.radial_width, a.radius + 0.5 * a.radial_width, 4, 10, r, wr);
  composite(-0.5 * a.axial_width, 0.5 * a.axial_width, 4, 10, z, wz);
  composite(a.phi1, a.phi2, pieces, 10, p, wp);
  biot_savart(src, r, wr, z, wz, p, wp, point, A, B);
}

// A point given in the arc frame by cylindrical coordinates, in element axes.
void arc_point(const arc_element &a, double r, double phi, double z, double *p) {
  double v[3] = {r * std::cos(phi), r * std::sin(phi), z}, e[3];
  arc_to_element(a, v, e);
  for (int i = 0; i < 3; ++i) p[i] = a.centre[i] + e[i];
}

TEST(ArcElement, CentreOfAThinArc) {
  // B = mu0 I dphi / (4 pi R) along the arc's axis, up to (w / R)^2.
  for (double span : {30.0, 90.0, 200.0, 360.0}) {
    arc_element a = make_arc(0.2, 2e-5, 2e-5, 10 * kDeg, (10 + span) * kDeg, 25 * kDeg, 40 * kDeg);
    double B[3], axis[3], z[3] = {0, 0, 1};
    a.B_Field(a.centre, B);
    arc_to_element(a, z, axis);
    // For a span of 90 degrees this is 1e-7 x 100 x 1.5708 / 0.2 = 7.85e-5 T. The ratio of width
    // to radius is 1e-4, whose square matches the 1e-8 allowed below.
    double expect = kMu0 * a.current * span * kDeg / (4 * M_PI * a.radius);
    double expected[3] = {expect * axis[0], expect * axis[1], expect * axis[2]};
    EXPECT_LT(rel_diff(B, expected), 1e-8) << span;
  }
}

TEST(ArcElement, PartialArcsAgainstQuadrature) {
  struct Case {
    double phi1, phi2, alpha, beta;  // degrees
    double r, phi, z;                // point in the arc frame (m, degrees, m)
  } cases[] = {
      {10, 130, 0, 0, 0.125, 60, 0.01},     // beside the conductor
      {10, 130, 0, 0, 0.09, 10, 0.02},      // near the start end
      {10, 130, 0, 0, 0.05, -40, -0.03},    // inside the arc, beyond its span
      {-50, 80, 30, 50, 0.115, 0, 0.0},     // crossing the meridian, in the plane
      {-50, 80, 30, 50, 0.1, 70, 0.025},    // just above the conductor
      {0, 270, 0, 0, 0.12, 260, 0.005},     // a long arc seen at relative angle near 2 pi
      {0, 270, 20, 0, 0.2, 300, 0.1},       // beyond its span
      {20, 200, 0, 70, 0.3, 90, -0.2},      // farther away
  };
  for (const Case &c : cases) {
    // The section covers radii 0.09 to 0.11 m and heights within 0.015 m of the plane, so every
    // listed point lies outside it.
    arc_element a = make_arc(0.1, 0.02, 0.03, c.phi1 * kDeg, c.phi2 * kDeg, c.alpha * kDeg, c.beta * kDeg);
    double p[3], A[3], B[3], Aq[3], Bq[3];
    arc_point(a, c.r, c.phi * kDeg, c.z, p);
    a.A_Field(p, A);
    a.B_Field(p, B);
    arc_quadrature(a, p, Aq, Bq);
    EXPECT_LT(rel_diff(A, Aq), 2e-6) << c.phi1 << ".." << c.phi2 << " at " << c.r << "," << c.phi;
    EXPECT_LT(rel_diff(B, Bq), 2e-6) << c.phi1 << ".." << c.phi2 << " at " << c.r << "," << c.phi;
  }
}

TEST(ArcElement, LongArcNearThePointAtTwoPiIsNotAFilament) {
  // An arc of 270 degrees seen from relative angle 235 degrees reaches the
  // point's meridian at 2 pi, 1 cm outside its section; the filament distance
  // is 4 half widths.
  double saved = LINE_APP_LIMIT;
  LINE_APP_LIMIT = 4.0;
  arc_element a = make_arc(0.1, 0.02, 0.03, 0.0, 270 * kDeg);
  double p[3], A[3], B[3], Aq[3], Bq[3];
  arc_point(a, 0.12, 235 * kDeg, 0.005, p);
  a.A_Field(p, A);
  a.B_Field(p, B);
  arc_quadrature(a, p, Aq, Bq);
  EXPECT_LT(rel_diff(A, Aq), 1e-3);
  EXPECT_LT(rel_diff(B, Bq), 1e-3);
  LINE_APP_LIMIT = saved;
}

TEST(ArcElement, PointOnTheAxis) {
  arc_element a = make_arc(0.1, 0.02, 0.03, 10 * kDeg, 130 * kDeg, 15 * kDeg, 25 * kDeg);
  // The heights lie in the centre plane, between it and the top of the section at 0.015 m, and
  // well below the arc. At radius zero the angle passed to arc_point has no effect.
  for (double z : {0.0, 0.012, -0.2}) {
    double p[3], A[3], B[3], Aq[3], Bq[3];
    arc_point(a, 0.0, 0.0, z, p);
    a.A_Field(p, A);
    a.B_Field(p, B);
    arc_quadrature(a, p, Aq, Bq);
    EXPECT_LT(rel_diff(A, Aq), 1e-9) << z;
    EXPECT_LT(rel_diff(B, Bq), 1e-9) << z;
    // A has no component along the arc's axis.
    double axis[3], ez[3] = {0, 0, 1};
    arc_to_element(a, ez, axis);
    // Every current direction in the arc is at right angles to its axis, so no contribution to A
    // has an axial part.
    EXPECT_NEAR(A[0] * axis[0] + A[1] * axis[1] + A[2] * axis[2], 0.0, 1e-15);
  }
}

TEST(ArcElement, PointInThePlaneHasAxialFieldOnly) {
  arc_element a = make_arc(0.1, 0.02, 0.03, -30 * kDeg, 250 * kDeg);
  for (double r : {0.05, 0.13, 0.5}) {
    double p[3], B[3];
    arc_point(a, r, 77 * kDeg, 0.0, p);
    a.B_Field(p, B);
    // The section is symmetric about the plane, so radial contributions from above and below
    // cancel. The arc is not tilted, which makes B[2] the axial part.
    EXPECT_LT(std::hypot(B[0], B[1]), 1e-12 * std::fabs(B[2])) << r;
  }
}

TEST(ArcElement, CrossingArcEqualsItsTwoPieces) {
  // The whole arc is cut at 30 degrees, so the point's meridian at 0 lies inside the first piece
  // and outside the second.
  arc_element whole = make_arc(0.1, 0.02, 0.03, -40 * kDeg, 100 * kDeg);
  arc_element first = make_arc(0.1, 0.02, 0.03, -40 * kDeg, 30 * kDeg);
  arc_element second = make_arc(0.1, 0.02, 0.03, 30 * kDeg, 100 * kDeg);
  double p[3];
  arc_point(whole, 0.112, 0.0, 0.004, p);  // the point's meridian at 0 inside the span
  double A[3], B[3], A1[3], B1[3], A2[3], B2[3];
  whole.A_Field(p, A);
  whole.B_Field(p, B);
  first.A_Field(p, A1);
  first.B_Field(p, B1);
  second.A_Field(p, A2);
  second.B_Field(p, B2);
  double As[3] = {A1[0] + A2[0], A1[1] + A2[1], A1[2] + A2[2]};
  double Bs[3] = {B1[0] + B2[0], B1[1] + B2[1], B1[2] + B2[2]};
  EXPECT_LT(rel_diff(A, As), 2e-6);
  EXPECT_LT(rel_diff(B, Bs), 2e-6);
}

// The angles act as integration limits: swapping them must change the sign, so a kernel may not
// sort them.
TEST(ArcElement, ReversedAnglesReverseTheCurrent) {
  arc_element fwd = make_arc(0.1, 0.02, 0.03, 20 * kDeg, 140 * kDeg);
  arc_element rev = make_arc(0.1, 0.02, 0.03, 140 * kDeg, 20 * kDeg);
  double p[3], A[3], B[3], Ar[3], Br[3];
  arc_point(fwd, 0.13, 50 * kDeg, 0.01, p);
  fwd.A_Field(p, A);
  fwd.B_Field(p, B);
  rev.A_Field(p, Ar);
  rev.B_Field(p, Br);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Ar[i], -A[i], 1e-15);
    EXPECT_NEAR(Br[i], -B[i], 1e-15);
  }
}

TEST(ArcElement, CurlOfAIsB) {
  arc_element a = make_arc(0.1, 0.02, 0.03, -30 * kDeg, 110 * kDeg, 10 * kDeg, 20 * kDeg);
  // Radius in m, angle in degrees, height in m.
  double points[][3] = {{0.13, 10, 0.01}, {0.2, 150, -0.05}, {0.07, 60, 0.03}};
  for (auto &c : points) {
    double p[3], B[3], cA[3];
    arc_point(a, c[0], c[1] * kDeg, c[2], p);
    a.B_Field(p, B);
    curl([&](double *x, double *A) { a.A_Field(x, A); }, p, 1e-5, cA);
    EXPECT_LT(rel_diff(B, cA), 2e-5);
  }
}

TEST(ArcElement, FarFullCircleAgreesWithLoopAndNotesOnce) {
  double saved = LINE_APP_LIMIT;
  LINE_APP_LIMIT = 20.0;  // filament beyond 20 half widths: 0.2 m
  arc_element a = make_arc(0.1, 0.02, 0.02, -M_PI, M_PI);
  // The loop is built about the origin, so the arc has to lose the offset that make_arc gives it.
  a.centre[0] = a.centre[1] = a.centre[2] = 0.0;
  loop_element l{a.current, 0.1, 0.0, 0.02, 0.02};
  // Both points are more than 0.2 m from the conductor's centre line, about 0.36 m and 0.5 m, so
  // the filament form applies.
  for (auto pt : {std::array<double, 3>{0.3, 0.2, 0.25}, std::array<double, 3>{0.0, 0.5, -0.3}}) {
    double p[3] = {pt[0], pt[1], pt[2]}, A[3], B[3], Al[3], Bl[3];
    a.A_Field(p, A);
    a.B_Field(p, B);
    l.A_Field(p, Al);
    l.B_Field(p, Bl);
    EXPECT_LT(rel_diff(A, Al), 1e-9);
    EXPECT_LT(rel_diff(B, Bl), 1e-9);
  }
  // Two points with A and B make four arc evaluations, yet the counter stands at 1.
  EXPECT_EQ(note_ARC_converted.load(), 1);
  LINE_APP_LIMIT = saved;
}

// B of a filament arc by quadrature along it.
void filament_quadrature(const arc_element &a, const double *point, double *B) {
  std::vector<double> t, w;
  composite(a.phi1, a.phi2, 64, 10, t, w);
  B[0] = B[1] = B[2] = 0.0;
  for (size_t i = 0; i < t.size(); ++i) {
    double c = std::cos(t[i]), s = std::sin(t[i]);
    double v[3] = {a.radius * c, a.radius * s, 0.0}, y[3], dv[3] = {-s, c, 0.0}, d[3];
    arc_to_element(a, v, y);
    arc_to_element(a, dv, d);
    double r[3];
    for (int k = 0; k < 3; ++k) r[k] = point[k] - a.centre[k] - y[k];
    // The factor 1e-7 is mu0 / (4 pi), and radius times weight is the length of the arc piece. The
    // sign of the cross product d x r below relies on r running from the source to the field
    // point.
    double R = norm(r), f = 1e-7 * a.current * a.radius * w[i] / (R * R * R);
    B[0] += f * (d[1] * r[2] - d[2] * r[1]);
    B[1] += f * (d[2] * r[0] - d[0] * r[2]);
    B[2] += f * (d[0] * r[1] - d[1] * r[0]);
  }
}

TEST(ArcElement, FilamentCircleOutsideTheSpan) {
  // A point on the circle of a filament arc but away from the arc has a
  // finite field.
  arc_element thin = make_arc(0.1, 0.0, 0.0, 10 * kDeg, 130 * kDeg, 20 * kDeg, 30 * kDeg);
  farc_element f{thin.current, {thin.centre[0], thin.centre[1], thin.centre[2]}, 0.1,
                 thin.alpha,   thin.beta,  thin.phi1,  thin.phi2};
  // The arc spans 10 to 130 degrees. The nearest point, at 160, is 30 degrees past the end, a
  // chord of 2 x 0.1 x sin 15 = 0.052 m away.
  for (double at : {200.0, -60.0, 160.0}) {
    double p[3], B[3], Bf[3], Bq[3];
    arc_point(thin, 0.1, at * kDeg, 0.0, p);
    thin.B_Field(p, B);
    f.B_Field(p, Bf);
    filament_quadrature(thin, p, Bq);
    EXPECT_LT(rel_diff(B, Bq), 1e-9) << at;
    EXPECT_LT(rel_diff(Bf, Bq), 2e-7) << at;
  }
}

TEST(ArcElement, ZeroWidthIsTheFilamentArc) {
  arc_element thin = make_arc(0.1, 0.0, 0.0, 10 * kDeg, 130 * kDeg, 20 * kDeg, 30 * kDeg);
  farc_element f{thin.current, {thin.centre[0], thin.centre[1], thin.centre[2]}, 0.1,
                 thin.alpha,   thin.beta,  thin.phi1,  thin.phi2};
  double p[3], A[3], B[3], Af[3], Bf[3];
  arc_point(thin, 0.13, 40 * kDeg, 0.02, p);
  thin.A_Field(p, A);
  thin.B_Field(p, B);
  f.A_Field(p, Af);
  f.B_Field(p, Bf);
  // The filament element works with single-precision pi (relative 3e-8).
  EXPECT_LT(rel_diff(A, Af), 2e-7);
  EXPECT_LT(rel_diff(B, Bf), 2e-7);
  // A thin conductor of the same arc is close to it.
  arc_element slim = make_arc(0.1, 1e-4, 1e-4, 10 * kDeg, 130 * kDeg, 20 * kDeg, 30 * kDeg);
  double As[3], Bs[3];
  slim.A_Field(p, As);
  slim.B_Field(p, Bs);
  EXPECT_LT(rel_diff(A, As), 1e-6);
  EXPECT_LT(rel_diff(B, Bs), 1e-6);
  // A point on the filament: finite values, for both element kinds.
  arc_point(thin, 0.1, 70 * kDeg, 0.0, p);
  thin.A_Field(p, A);
  thin.B_Field(p, B);
  f.B_Field(p, Bf);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(A[i]) && std::isfinite(B[i]) && std::isfinite(Bf[i]));
  // On the filament itself the filament element answers zero, while the arc of zero width is only
  // required to stay finite.
  EXPECT_EQ(norm(Bf), 0.0);
  EXPECT_EQ(arc_element::Name(), std::string("ARC"));
  EXPECT_EQ(farc_element::Name(), std::string("FARC"));
}

}  // namespace
