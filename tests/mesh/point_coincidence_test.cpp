// Coincidence of points, nodes and edges directly and through the periodic
// image of the first condition; plane-geometry predicates.
#include "mesh/point_coincidence.h"

#include <gtest/gtest.h>

#include <cmath>

#include "boundary/cyclic.h"
#include "motion/motion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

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

}  // namespace
