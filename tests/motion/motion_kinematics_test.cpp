#include <cmath>

#include <gtest/gtest.h>

#include "core/coordinate.h"
#include "motion/motion.h"
#include "motion/motion_kinematics.h"
#include "sources/time_evolutions.h"
#include "test_constants.h"

namespace motion_kinematics_test {

using qvtest::kPi;

// The transforms only ask whether a component has a time function.
_TIME_EVOLUTION present_function{};

_COORDINATE frame(const double origin[3], const double axis[3]) {
  _COORDINATE c{};
  c.type = 1;
  const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (int k = 0; k < 3; ++k) {
    c.origin[k] = origin[k];
    c.EZ[k] = axis[k] / n;
  }
  return c;
}

_MOTION motion(const _COORDINATE *cs, double dx, double dy, double dz, double phi_deg) {
  _MOTION m{};
  m.coordinate = cs;
  if (phi_deg != 0.0) m.phi_time = &present_function;
  set_motion_state(&m, dx, dy, dz, phi_deg);
  return m;
}

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(const double *a, const double *b, double *c) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

// The worked example: a quarter turn about the global z axis.
TEST(MotionKinematics, QuarterTurnAboutZAndATranslation) {
  _MOTION turn = motion(&GLOBAL_COORD, 0, 0, 0, 90);
  double p[3] = {1, 0, 0};
  move_point_global(p, &turn);
  EXPECT_NEAR(p[0], 0, 1e-15);
  EXPECT_DOUBLE_EQ(p[1], 1);
  double q[3] = {0, 1, 0}, out[3];
  translated_position_by_motion(q, out, &turn);
  EXPECT_DOUBLE_EQ(out[0], 1);
  EXPECT_NEAR(out[1], 0, 1e-15);
  EXPECT_DOUBLE_EQ(q[1], 1);  // the input is not changed
  double v[3] = {1, 0, 0};
  vector_rotation(v, &turn);
  EXPECT_NEAR(v[0], 0, 1e-15);
  EXPECT_DOUBLE_EQ(v[1], 1);
  double w[3] = {0, 1, 0};
  rotate_vector(w, turn.coordinate, turn.cos_phi, turn.sin_phi);
  EXPECT_DOUBLE_EQ(w[0], 1);

  _MOTION shift = motion(nullptr, 0.01, 0, 0, 0);
  double a[3] = {1, 2, 3};
  move_point_global(a, &shift);
  EXPECT_DOUBLE_EQ(a[0], 1.01);
  move_point(a, &shift);
  EXPECT_DOUBLE_EQ(a[0], 1.0);
  double b[3] = {0.5, 0.5, 0.5};
  vector_rotation(b, &shift);  // a translation does not turn vectors
  EXPECT_DOUBLE_EQ(b[0], 0.5);
}

// A general motion: axis tilted, centre off the origin, displacement across
// the axis. The rotation keeps lengths and the axial component and turns by
// +phi about the axis (right-hand rule); move_point inverts
// move_point_global, reverse_move_point does not.
TEST(MotionKinematics, GeneralMotionTurnsByTheRightHandRuleAndInvertsExactly) {
  const double O[3] = {0.3, -0.2, 0.1}, axis[3] = {1, 2, 2};
  const _COORDINATE cs = frame(O, axis);
  const double phi = 37.0;
  _MOTION m = motion(&cs, 0.05, -0.02, 0.03, phi);
  const double *n = cs.EZ;

  const double p0[3] = {1.1, 0.4, -0.7};
  double r0[3], r1[3];
  for (int k = 0; k < 3; ++k) r0[k] = p0[k] - O[k];
  double p[3] = {p0[0], p0[1], p0[2]};
  move_point_global(p, &m);
  for (int k = 0; k < 3; ++k) r1[k] = p[k] - (k == 0 ? 0.05 : k == 1 ? -0.02 : 0.03) - O[k];
  EXPECT_NEAR(dot(r1, r1), dot(r0, r0), 1e-14);
  EXPECT_NEAR(dot(r1, n), dot(r0, n), 1e-14);
  double a[3], b[3], c[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = r0[k] - dot(r0, n) * n[k];
    b[k] = r1[k] - dot(r1, n) * n[k];
  }
  cross(a, b, c);
  EXPECT_NEAR(std::atan2(dot(c, n), dot(a, b)) * 180 / kPi, phi, 1e-12);

  move_point(p, &m);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], p0[k], 1e-14);

  // reverse_move_point(move_point(q)) = q - d + R d for this motion.
  double q[3] = {p0[0], p0[1], p0[2]}, Rd[3] = {m.x, m.y, m.z};
  vector_rotation(Rd, &m);
  move_point(q, &m);
  reverse_move_point(q, &m);
  const double d[3] = {m.x, m.y, m.z};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k], p0[k] - d[k] + Rd[k], 1e-14);
  EXPECT_GT(std::fabs(q[0] - p0[0]) + std::fabs(q[1] - p0[1]), 1e-4);

  // rotate_vector with the motion's cosine and sine undoes vector_rotation.
  double v[3] = {0.2, -1.3, 0.6};
  vector_rotation(v, &m);
  rotate_vector(v, m.coordinate, m.cos_phi, m.sin_phi);
  EXPECT_NEAR(v[0], 0.2, 1e-14);
  EXPECT_NEAR(v[1], -1.3, 1e-14);
  EXPECT_NEAR(v[2], 0.6, 1e-14);

  // Without translation across the axis the reverse form inverts too.
  _MOTION along = motion(&cs, 2 * n[0], 2 * n[1], 2 * n[2], phi);
  double s[3] = {p0[0], p0[1], p0[2]};
  move_point(s, &along);
  reverse_move_point(s, &along);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[k], p0[k], 1e-14);
  double u[3] = {p0[0], p0[1], p0[2]}, o[3];
  translated_position_by_motion(u, o, &along);
  reverse_translated_position_by_motion(o, u, &along);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(u[k], p0[k], 1e-14);
}

TEST(MotionKinematics, AxisDownTurnsClockwiseSeenFromAbove) {
  const double O[3] = {0, 0, 0}, down[3] = {0, 0, -1};
  const _COORDINATE cs = frame(O, down);
  _MOTION m = motion(&cs, 0, 0, 0, 30);
  double p[3] = {1, 0, 0};
  move_point_global(p, &m);
  EXPECT_NEAR(p[0], std::cos(kPi / 6), 1e-15);
  EXPECT_NEAR(p[1], -0.5, 1e-15);
}

TEST(MotionKinematics, NoMotionLeavesEverythingAndPositionReadsTheSingleComponent) {
  double p[3] = {1, 2, 3}, out[3] = {0, 0, 0};
  move_point_global(p, nullptr);
  vector_rotation(p, nullptr);
  translate_vector_by_motion(p, nullptr);
  translated_position_by_motion(p, out, nullptr);
  reverse_translated_position_by_motion(p, out, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], p[k]);
  EXPECT_EQ(p[2], 3.0);

  _MOTION m = motion(&GLOBAL_COORD, 0.1, 0.2, 0.3, 45);
  const struct {
    int direction;
    double expected;
  } cases[] = {{1, 0.1}, {2, 0.2}, {3, 0.3}, {4, 45.0}, {0, 0.0}, {7, 0.0}};
  for (const auto &c : cases) {
    m.direction = c.direction;
    EXPECT_EQ(get_motion_position(&m), c.expected) << c.direction;
  }
  // Without an angle function the angle, cosine and sine stay 0.
  _MOTION slide = motion(nullptr, 0.4, 0, 0, 0);
  set_motion_state(&slide, 0.4, 0, 0, 60);
  EXPECT_EQ(slide.phi, 0.0);
  EXPECT_EQ(slide.cos_phi, 0.0);
}

}  // namespace motion_kinematics_test
