#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "boundary/cyclic.h"
#include "core/allocate.h"
#include "core/clock.h"
#include "core/complex.h"
#include "core/polynomial.h"
#include "core/vector.h"
#include "motion/motion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(Vectors, ProductsLengthsAndArea) {
  double a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, c[3];
  vector_product(a, b, c);
  EXPECT_DOUBLE_EQ(c[0], -3);
  EXPECT_DOUBLE_EQ(c[1], 6);
  EXPECT_DOUBLE_EQ(c[2], -3);
  EXPECT_DOUBLE_EQ(scalar_product(c, a), 0);  // a x b is normal to a and b
  EXPECT_DOUBLE_EQ(scalar_product(c, b), 0);
  vector_product(a, b, a);  // output may alias an input
  EXPECT_DOUBLE_EQ(a[1], 6);
  double p[3] = {1, 1, 1}, q[3] = {4, 5, 1}, d[3];
  points_vector(p, q, d);
  EXPECT_DOUBLE_EQ(d[0], 3);
  EXPECT_DOUBLE_EQ(point_distance(p, q), 5);
  normalize_vector(d);
  EXPECT_DOUBLE_EQ(vector_length(d), 1);
  double o[3] = {0, 0, 0}, x[3] = {3, 0, 0}, y[3] = {0, 4, 0};
  EXPECT_DOUBLE_EQ(points_area(o, x, y), 6);
  clear_vector(p);
  EXPECT_EQ(vector_length(p), 0);
  double arr[5] = {1, 2, 3, 4, 5};
  zero_clear(arr, 4);
  EXPECT_EQ(arr[3], 0);
  EXPECT_EQ(arr[4], 5);
}

TEST(Vectors, AxisComponentsAndAngles) {
  double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  EXPECT_DOUBLE_EQ(vector_product2D(a, b, 0), -3);
  EXPECT_DOUBLE_EQ(vector_product2D(a, b, 1), 6);
  EXPECT_DOUBLE_EQ(vector_product2D(a, b, 2), -3);
  EXPECT_EQ(vector_product2D(a, b, 7), vector_product2D(a, b, 2));
  double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
  EXPECT_DOUBLE_EQ(local_angle(ex, ey, 2), kPi / 2);
  EXPECT_DOUBLE_EQ(local_angle(ey, ex, 2), -kPi / 2);
}

TEST(Vectors, RotationsFollowTheRightHandRule) {
  struct Case {
    int axis;
    double v[3];
    double expected[3];
  } cases[] = {
      {2, {1, 0, 0}, {0, 1, 0}},  {1, {1, 0, 0}, {0, 0, -1}}, {0, {0, 1, 0}, {0, 0, 1}},
      {9, {0, 1, 0}, {-1, 0, 0}}, {1, {0, 0, 1}, {1, 0, 0}},
  };
  for (auto &c : cases) {
    rotation(c.v, kPi / 2, c.axis);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.v[k], c.expected[k], 1e-15) << "axis " << c.axis << " k " << k;
  }
  double v[3] = {0.3, -1.2, 2.0};
  double length = vector_length(v);
  rotation(v, 0.7, 1);
  EXPECT_NEAR(vector_length(v), length, 1e-15);
}

TEST(Complex, FieldIdentities) {
  COMPLEX a = {3, 4}, b = {1, -2};
  COMPLEX p = complex_mult(a, b);
  EXPECT_DOUBLE_EQ(p.re, 11);
  EXPECT_DOUBLE_EQ(p.im, -2);
  COMPLEX q = complex_div(p, b);  // (a b) / b = a
  EXPECT_DOUBLE_EQ(q.re, 3);
  EXPECT_DOUBLE_EQ(q.im, 4);
  COMPLEX inv;
  COMPLEX_inv(a, &inv);
  COMPLEX one = complex_mult(a, inv);
  EXPECT_DOUBLE_EQ(one.re, 1);
  EXPECT_NEAR(one.im, 0, 1e-16);
  EXPECT_DOUBLE_EQ(inv.re, 3.0 / 25);
  EXPECT_DOUBLE_EQ(inv.im, -4.0 / 25);
  COMPLEX_scale(&a, -2);
  COMPLEX copy = {0, 0};
  COMPLEX_copy(&a, &copy);
  EXPECT_EQ(copy.re, -6);
  EXPECT_EQ(copy.im, -8);
  COMPLEX zero = {0, 0};
  COMPLEX_inv(zero, &inv);
  EXPECT_FALSE(std::isfinite(inv.re));
}

TEST(Polynomial, ValueAndDerivative) {
  _POLYNOMINAL *p = create_polynominal(2);
  EXPECT_EQ(p->n, 2);
  EXPECT_EQ(polynominal_get_value(p, 5), 0);
  p->c[0] = 1;
  p->c[1] = 2;
  p->c[2] = 3;
  EXPECT_DOUBLE_EQ(polynominal_get_value(p, 2), 17);
  EXPECT_DOUBLE_EQ(polymominal_get_derivative(p, 2), 14);
  // The derivative agrees with a central difference (exact for a quadratic).
  double h = 0.5;
  EXPECT_DOUBLE_EQ(polymominal_get_derivative(p, -1.3),
                   (polynominal_get_value(p, -1.3 + h) - polynominal_get_value(p, -1.3 - h)) / (2 * h));
  FREE(&p->c, "POLYNOMINAL->c");
  FREE(&p, "POLYNOMINAL");
  _POLYNOMINAL *constant = create_polynominal(0);
  constant->c[0] = 7;
  EXPECT_EQ(polynominal_get_value(constant, 3), 7);
  EXPECT_EQ(polymominal_get_derivative(constant, 3), 0);
  FREE(&constant->c, "POLYNOMINAL->c");
  FREE(&constant, "POLYNOMINAL");
}

// One periodic condition and one motion, restored afterwards.
struct Periodic : testing::Test {
  _CYCLICS saved_cyclics = cyclics;
  double saved_tolerance = distance_for_judgement;
  _MOTION *saved_motions = motions;
  int saved_no_motions = no_motions;
  _CYCLIC condition{};
  _MOTION motion{};
  _TIME_EVOLUTION *some_function = reinterpret_cast<_TIME_EVOLUTION *>(&motion);  // only its presence counts

  void SetUp() override {
    distance_for_judgement = 1e-6;
    cyclics = {1, &condition};
    motions = &motion;
    no_motions = 1;
  }
  void TearDown() override {
    cyclics = saved_cyclics;
    distance_for_judgement = saved_tolerance;
    motions = saved_motions;
    no_motions = saved_no_motions;
  }
  void translation(double dx, double dy, double dz) {
    condition.kind = 1;
    condition.DX = dx;
    condition.DY = dy;
    condition.DZ = dz;
  }
  void rotation_by(double angle) {
    condition.kind = 2;
    condition.angle = angle;
  }
};

TEST_F(Periodic, DoublesWithinTolerance) {
  EXPECT_EQ(nearly_equal_double(1.0, 1.0 + 0.5e-6), 1);
  EXPECT_EQ(nearly_equal_double(1.0, 1.0 - 2e-6), 0);
}

TEST_F(Periodic, TranslationAlongTheMotionAxis) {
  translation(0.1, 0.2, 0.3);
  motion.x_time = some_function;
  MY_POINT p = {0.3, 0, 0}, q = {0.4, 0, 0};
  EXPECT_EQ(nearly_equal_MY_POINTS(&p, &q), 1);
  EXPECT_EQ(nearly_equal_MY_POINTS(&q, &p), 0);  // the image of the second point is taken
  // A motion along y picks the y component of the shift.
  motion.x_time = nullptr;
  motion.y_time = some_function;
  MY_POINT r = {0.3, 0.5, 0}, s = {0.3, 0.7, 0};
  EXPECT_EQ(nearly_equal_MY_POINTS(&r, &s), 1);
  EXPECT_EQ(nearly_equal_MY_POINTS(&p, &q), 0);
  // Without any motion time function the axis is x.
  motion.y_time = nullptr;
  EXPECT_EQ(nearly_equal_MY_POINTS(&p, &q), 1);
}

TEST_F(Periodic, RotationNeedsARotatingMotion) {
  rotation_by(kPi / 2);
  _NODE a{}, b{};
  a.x = 1;   // (1, 0, 0)
  b.y = 1;   // (0, 1, 0), a quarter turn further
  b.z = a.z = 0.2;
  EXPECT_EQ(nearly_equal_NODE(&a, &b), 0);
  motion.phi_time = some_function;
  EXPECT_EQ(nearly_equal_NODE(&a, &b), 1);
  EXPECT_EQ(nearly_equal_NODE(&b, &a), 0);
  EXPECT_EQ(nearly_equal_NODE(&a, &a), 1);
}

TEST_F(Periodic, OtherKindsCoincideOnlyDirectly) {
  condition.kind = 4;
  MY_POINT p = {0, 0, 0}, q = {0, 0, 0.5e-6}, r = {0, 0, 1};
  EXPECT_EQ(nearly_equal_MY_POINTS(&p, &q), 1);
  EXPECT_EQ(nearly_equal_MY_POINTS(&p, &r), 0);
}

struct Edges : Periodic {
  _NODE n[6]{};
  _EDGE edge(int s, int e) {
    _EDGE ed{};
    ed.start = &n[s];
    ed.end = &n[e];
    return ed;
  }
  void SetUp() override {
    Periodic::SetUp();
    translation(1, 0, 0);
    // n0-n1 along y at x = 0; n2-n3 the same edge shifted by one along x; n4 elsewhere.
    n[1].y = 1;
    n[2].x = 1;
    n[3].x = 1;
    n[3].y = 1;
    n[4].x = 5;
    n[5] = n[0];
  }
};

TEST_F(Edges, DirectionAndPeriodicImage) {
  _EDGE a = edge(0, 1);
  _EDGE same = edge(5, 1), reversed = edge(1, 5), image = edge(2, 3), image_reversed = edge(3, 2);
  EXPECT_EQ(nearly_equal_EDGE(&a, &same), 1);
  EXPECT_EQ(nearly_equal_EDGE(&a, &reversed), -1);
  EXPECT_EQ(nearly_equal_EDGE(&a, &image), -1);
  EXPECT_EQ(nearly_equal_EDGE(&a, &image_reversed), 1);
}

TEST_F(Edges, SharingOneEndIsNotCoinciding) {
  _EDGE a = edge(0, 1);
  _EDGE b = edge(0, 4), c = edge(4, 0), d = edge(1, 4), e = edge(4, 1);
  for (_EDGE *x : {&b, &c, &d, &e}) EXPECT_EQ(nearly_equal_EDGE(&a, x), 0);
}

TEST_F(Edges, ReversedEdgeFoundWhenTheRotationHasNoMotion) {
  rotation_by(kPi / 2);  // no rotating motion: periodic images never match
  _EDGE a = edge(0, 1);
  _EDGE reversed = edge(1, 5), image = edge(2, 3);
  EXPECT_EQ(nearly_equal_EDGE(&a, &reversed), -1);
  EXPECT_EQ(nearly_equal_EDGE(&a, &image), 0);
}

TEST(PlaneGeometry, SegmentCrossing) {
  MY_POINT p1 = {0, 0, 0}, p2 = {1, 0, 2}, p3 = {0.5, -1, 0}, p4 = {0.5, 1, 0}, out = {9, 9, 9};
  EXPECT_EQ(cross_lineVSline2D(&p1, &p2, &p3, &p4, &out, 0), 1);
  EXPECT_DOUBLE_EQ(out.x, 0.5);
  EXPECT_DOUBLE_EQ(out.y, 0);
  EXPECT_DOUBLE_EQ(out.z, 1);  // z follows the first segment
  MY_POINT a1 = {0, 0, 0}, a2 = {1, 0, 0}, b1 = {0, 1, 0}, b2 = {1, 1, 0};
  EXPECT_EQ(cross_lineVSline2D(&a1, &a2, &b1, &b2, &out, 0), 0);  // parallel
  MY_POINT c1 = {0, 0, 0}, c2 = {1, 0, 0}, d1 = {2, -1, 0}, d2 = {2, 1, 0};
  EXPECT_EQ(cross_lineVSline2D(&c1, &c2, &d1, &d2, &out, 0), 0);  // the lines cross beyond the segment
  // An end point within 7e-8 of the other segment's line is snapped onto it.
  MY_POINT e1 = {0.5 + 5e-8, -1, 0}, e2 = {0.5, 1, 0}, f1 = {0, 0, 0}, f2 = {0.5, 0, 0};
  EXPECT_EQ(cross_lineVSline2D(&e1, &e2, &f1, &f2, &out, 0), 1);
  EXPECT_EQ(e1.x, 0.5);
  EXPECT_DOUBLE_EQ(out.x, 0.5);
}

TEST(PlaneGeometry, OrientationSign) {
  MY_POINT o = {0, 0, 0}, x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1}, w = {1, 1, 0};
  EXPECT_EQ(determineGeometricPredicates(&o, &x, &y, &z), 1);
  EXPECT_EQ(determineGeometricPredicates(&o, &x, &z, &y), -1);
  EXPECT_EQ(determineGeometricPredicates(&o, &x, &y, &w), 0);  // coplanar
}

TEST(StopWatch, CountsAndAccumulatesWholeSeconds) {
  _StopWatch *watch = createStopWatch();
  EXPECT_GT(watch->created, 0);
  EXPECT_EQ(watch->count, 0);
  // Calendar seconds: a start and stop in quick succession add 0 (or 1 when a
  // second boundary falls between them) and count one measurement.
  startWatch(watch);
  stopWatch(watch);
  EXPECT_EQ(watch->count, 1);
  EXPECT_GE(getUserTime(watch), 0);
  EXPECT_LE(getUserTime(watch), 1);
  EXPECT_EQ(getUserTime(watch), std::floor(getUserTime(watch)));
  EXPECT_EQ(getSystemTime(watch), 0);
  watch->total = 2.5;
  char text[128] = "";
  FILE *stream = fmemopen(text, sizeof(text), "w");
  reportWatch(watch, stream, "ICCG");
  fclose(stream);
  EXPECT_STREQ(text, "**********  ICCG:1:     2.50000e+00 (sec)\n");
  FREE(&watch, "StopWatch");
}

}  // namespace
