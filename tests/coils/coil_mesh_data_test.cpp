#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "coil_input_support.h"
#include "coils/coil_assembly.h"
#include "core/coordinate.h"
#include "input/calculation.h"
#include "motion/motion.h"
#include "sources/time_evolutions.h"
#include <array>

namespace {

TEST(CoilMeshData, ArcSegmentCounts) {
  struct Case {
    double degrees;
    int n;
  };
  // 15-degree steps rounded up, doubled until at least 6.
  const Case cases[] = {{180, 12}, {30, 8}, {360, 24}, {20, 8}, {90, 6}, {100, 7}, {15, 8}, {1, 8}};
  for (const Case &c : cases) EXPECT_EQ(arc_mesh_segments(c.degrees * M_PI / 180), c.n) << c.degrees;
  EXPECT_EQ(arc_mesh_segments(0.0), 0);
  EXPECT_EQ(arc_mesh_segments(-1.0), 0);
  EXPECT_EQ(arc_mesh_segments(NAN), 0);
}

TEST(CoilMeshData, BarsAppendAtTheCounters) {
  GENERAL_CURRENT_ELEMENT g;
  g.Initialize(1.0, MY_POINT{0, 0, 0}, MY_POINT{1, 0, 0}, 0.2, 0.4);
  MY_POINT points[16];
  int rows[2][8];
  int np = 0, nr = 0;
  g.GetMeshData(points, rows, &np, &nr);
  g.GetMeshData(points, rows, &np, &nr);
  EXPECT_EQ(np, 16);
  EXPECT_EQ(nr, 2);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(rows[0][k], k);
    EXPECT_EQ(rows[1][k], 8 + k);
  }
  // S - W1 - W2, S + W1 - W2, S + W1 + W2, S - W1 + W2, then the same at E.
  EXPECT_DOUBLE_EQ(points[0].y, -0.1);
  EXPECT_DOUBLE_EQ(points[0].z, -0.2);
  EXPECT_DOUBLE_EQ(points[2].y, 0.1);
  EXPECT_DOUBLE_EQ(points[2].z, 0.2);
  EXPECT_DOUBLE_EQ(points[5].x, 1.0);
  EXPECT_DOUBLE_EQ(points[5].y, 0.1);
  EXPECT_DOUBLE_EQ(points[5].z, -0.2);
}

TEST(CoilMeshData, ArcSectionsLieOnTheConductorFaces) {
  ARC_ELEMENT a;
  a.Initialize(1.0, MY_POINT{1, 2, 3}, 0.5, 0.1, 0.2, 0.0, M_PI);
  a.alpha = 0.3;
  a.beta = 0.4;
  std::vector<MY_POINT> points(100);
  std::vector<std::array<int, 8>> rows(20);
  int np = 4, nr = 1;  // appended after what is there
  a.GetMeshData(points.data(), reinterpret_cast<int(*)[8]>(rows.data()), &np, &nr);
  EXPECT_EQ(np, 4 + 4 * 13);
  EXPECT_EQ(nr, 1 + 12);
  EXPECT_EQ(rows[1][0], 4);
  EXPECT_EQ(rows[12][7], 4 + 4 * 11 + 7);
  // Back in the arc plane (inverse of the arc frame), the section corners
  // sit at radii 0.45 / 0.55 and heights -0.1 / +0.1.
  const double ca = std::cos(0.3), sa = std::sin(0.3), cb = std::cos(0.4), sb = std::sin(0.4);
  for (int p = 4; p < np; ++p) {
    const double x = points[p].x - 1, y = points[p].y - 2, z = points[p].z - 3;
    const double A = ca * x + sa * y, T = -sa * x + ca * y;  // T = cb b - sb w
    const double b = cb * T + sb * z, w = -sb * T + cb * z;
    const int k = (p - 4) % 4;
    EXPECT_NEAR(std::hypot(A, b), (k < 2) ? 0.45 : 0.55, 1e-12);
    EXPECT_NEAR(w, (k == 0 || k == 3) ? -0.1 : 0.1, 1e-12);
    EXPECT_GE(b, -1e-12);  // the half circle 0..pi
  }
}

TEST(CoilMeshData, FilamentsWriteFromTheStart) {
  FARC_ELEMENT f;
  f.radius = 2.0;
  f.phi1 = 0.0;
  f.phi2 = M_PI / 2;
  MY_POINT points[20];
  int rows[10][8];
  int np = 99, nr = 99;
  f.GetMeshData(points, rows, &np, &nr);
  EXPECT_EQ(np, 7);
  EXPECT_EQ(nr, 6);
  EXPECT_NEAR(points[6].y, 2.0, 1e-15);
  EXPECT_EQ(rows[5][0], 5);
  EXPECT_EQ(rows[5][1], 6);
  FGENERAL_CURRENT_ELEMENT g;
  g.end_point[2] = 1.0;
  np = 5, nr = 3;
  g.GetMeshData(points, rows, &np, &nr);
  EXPECT_EQ(np, 5);  // the caller knows: 2 points, 1 line
  EXPECT_EQ(points[1].z, 1.0);
  EXPECT_EQ(rows[0][1], 1);
}

TEST(CoilMeshData, BrickAndCompositeCoils) {
  BRICK_ELEMENT brick;
  for (int k = 0; k < 4; ++k) brick.start_corners[k][0] = k, brick.end_corners[k][2] = 10 + k;
  MY_POINT points[400];
  int rows[100][8];
  int np = 0, nr = 0;
  brick.GetMeshData(points, rows, &np, &nr);
  EXPECT_EQ(np, 8);
  EXPECT_EQ(points[3].x, 3.0);
  EXPECT_EQ(points[7].z, 13.0);
  // A RECT with integration elements is drawn twice: 4 bars of 8 points and
  // 4 quarter arcs of 6 segments (28 points), twice.
  EM_RectangleCOIL rect;
  rect.current = 1, rect.dim_a = 0.2, rect.dim_b = 0.1, rect.corner_radius = 0.05, rect.width = 0.02,
  rect.height = 0.03, rect.integral = true;
  rect.Initialize();
  np = nr = 77;
  rect.GetMeshData(points, rows, &np, &nr);
  EXPECT_EQ(np, 2 * (4 * 8 + 4 * 28));
  EXPECT_EQ(nr, 2 * (4 + 4 * 6));
}

class SourcePoint : public coil_test::CoilInput {};

TEST_F(SourcePoint, ElementsInTheirOwnSystemsAndIntegrationElementsSkipped) {
  _COORDINATE frame{};
  frame.id = 4;
  frame.type = 1;
  frame.origin[0] = 0.5, frame.origin[1] = -0.2, frame.origin[2] = 0.1;
  frame.EX[1] = 1.0;  // local x = global y, local y = global z, local z = global x
  frame.EY[2] = 1.0;
  frame.EZ[0] = 1.0;
  coordinates = &frame;
  no_coordinates = 1;
  Input("COORDID 4\nLOOP 100 0.3 0.05 0 0\nLOOP- 100 0.3 0.05 0 0\n0 0 0 0\n"
        "COORDID 0\nUNIF 0 0 0.5 0\nGCE- 1\n0 0 0 1 0 0\n0 1 0 0 0 1\n0 0 0 0\nEND\n");
  _EXTERNAL_FIELD *f = Read(4);
  double p[3] = {0.6, 0.1, 0.3}, B[3], A[3];
  B_source_field_at_a_point(f, p, B);
  A_source_field_at_a_point(f, p, A);
  // The loop alone, in its local frame.
  loop_element loop{100, 0.3, 0.05, 0, 0};
  double q[3], Bl[3], Al[3];
  local_position(&frame, p, q);
  loop.B_Field(q, Bl);
  loop.A_Field(q, Al);
  const double Bg[3] = {Bl[0] * frame.EX[0] + Bl[1] * frame.EY[0] + Bl[2] * frame.EZ[0],
                        Bl[0] * frame.EX[1] + Bl[1] * frame.EY[1] + Bl[2] * frame.EZ[1],
                        Bl[0] * frame.EX[2] + Bl[1] * frame.EY[2] + Bl[2] * frame.EZ[2]};
  const double Ag[3] = {Al[0] * frame.EX[0] + Al[1] * frame.EY[0] + Al[2] * frame.EZ[0],
                        Al[0] * frame.EX[1] + Al[1] * frame.EY[1] + Al[2] * frame.EZ[1],
                        Al[0] * frame.EX[2] + Al[1] * frame.EY[2] + Al[2] * frame.EZ[2]};
  // Plus the uniform field (A = B x r / 2 in global axes); LOOP- and GCE- add nothing.
  EXPECT_NEAR(B[0], Bg[0], 1e-15);
  EXPECT_NEAR(B[1], Bg[1], 1e-15);
  EXPECT_NEAR(B[2], Bg[2] + 0.5, 1e-15);
  EXPECT_NEAR(A[0], Ag[0] + 0.5 * (-0.5 * p[1]), 1e-15);
  EXPECT_NEAR(A[1], Ag[1] + 0.5 * (0.5 * p[0]), 1e-15);
  EXPECT_NEAR(A[2], Ag[2], 1e-15);
  coordinates = nullptr;
  no_coordinates = 0;
}

TEST_F(SourcePoint, RectIsSummedWhateverItsIntegrationDivisions) {
  Input("INTEG 3 0 0 0\nRECT 10 1\n0 0 0 0.2 0.1 0.05 0.02 0.03\nEND\n");
  _EXTERNAL_FIELD *f = Read(1);
  EXPECT_EQ(f->field[0].ndiv, 3);
  double p[3] = {0.01, 0.02, 0.1}, B[3], Bd[3];
  B_source_field_at_a_point(f, p, B);
  f->field[0].type->B_Field(p, Bd, &f->field[0]);
  EXPECT_EQ(B[2], Bd[2]);
  EXPECT_GT(B[2], 0.0);  // counter-clockwise current, field up inside
}

// A moving coil's field: in a coil-motion run the mesh point moves with the
// global motion, is seen from the coil's own frame, and the field found
// there turns with the coil.
TEST_F(SourcePoint, MovingCoilSeesThePointFromItsOwnFrame) {
  Input("UNIF 0 0 1 0\nEND\n");
  _EXTERNAL_FIELD *f = Read(1);
  double p[3] = {0.2, -0.1, 0.3}, A0[3], A[3], B[3];
  A_source_field_at_a_point(f, p, A0);
  static _TIME_EVOLUTION present{};
  _MOTION shift{};
  shift.x_time = &present;
  set_motion_state(&shift, 0.1, 0.0, 0.0, 0.0);
  _COORDINATE about_x{};
  about_x.EZ[0] = 1.0;
  _MOTION turn{};
  turn.phi_time = &present;
  turn.coordinate = &about_x;
  set_motion_state(&turn, 0.0, 0.0, 0.0, 90.0);
  calculation.coil_motion = 1;
  global_motion = &shift;
  // A = B x r / 2 with B = (0, 0, 1): the point seen at p + d.
  A_source_field_at_a_point(f, p, A);
  EXPECT_NEAR(A[0], A0[0], 1e-15);
  EXPECT_NEAR(A[1], 0.5 * (p[0] + 0.1), 1e-15);
  // The coil turned by +90 degrees about x: its field (0, 0, 1) becomes (0, -1, 0).
  global_motion = nullptr;
  f->motion = &turn;
  B_source_field_at_a_point(f, p, B);
  EXPECT_NEAR(B[0], 0.0, 1e-15);
  EXPECT_NEAR(B[1], -1.0, 1e-15);
  EXPECT_NEAR(B[2], 0.0, 1e-15);
  f->motion = nullptr;
  calculation.coil_motion = 0;
}

}  // namespace
