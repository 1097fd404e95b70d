// The moves of points and vectors with a motion's present state.
#include <cmath>

#include <gtest/gtest.h>

#include "core/coordinate.h"
#include "motion/motion.h"
#include "motion/motion_kinematics.h"

namespace {

struct Motion {
  _MOTION m{};
  _COORDINATE c{};
  Motion(double phi, const double *origin, const double *axis, const double *d) {
    if (axis != nullptr) {
      // a rotating motion is one with an angle function; only its presence is read
      m.phi_time = reinterpret_cast<_TIME_EVOLUTION *>(&m);
      m.phi = phi;
      m.cos_phi = std::cos(phi * M_PI / 180.0);
      m.sin_phi = std::sin(phi * M_PI / 180.0);
      c.type = 1;
      for (int k = 0; k < 3; k++) c.origin[k] = origin[k], c.EZ[k] = axis[k];
      m.coordinate = &c;
    }
    if (d != nullptr) m.x = d[0], m.y = d[1], m.z = d[2];
  }
};

}  // namespace

TEST(MotionTransforms, TurnAboutZThroughTheOrigin) {
  const double O[3] = {0, 0, 0}, z[3] = {0, 0, 1};
  Motion m(90.0, O, z, nullptr);
  double p[3] = {1, 0, 0}, v[3] = {1, 0, 0};
  move_point_global(p, &m.m);
  vector_rotation(v, &m.m);
  EXPECT_NEAR(p[0], 0.0, 1e-15);
  EXPECT_NEAR(p[1], 1.0, 1e-15);
  EXPECT_NEAR(v[0], 0.0, 1e-15);
  EXPECT_NEAR(v[1], 1.0, 1e-15);
}

TEST(MotionTransforms, CentreAxisAndTranslation) {
  struct Case {
    double phi, O[3], axis[3], d[3], p[3], moved[3], v[3], turned[3];
  };
  const Case cases[] = {
      // about the vertical axis through (1, 0, 0): (2, 0, 0) goes to (1, 1, 0)
      {90.0, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}},
      // the axis (0, 0, -1) turns clockwise seen from +z
      {90.0, {0, 0, 0}, {0, 0, -1}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, -1, 0}},
      // turned, then translated; vectors are not translated
      {180.0, {0, 0, 0}, {1, 0, 0}, {0.01, 0, 0.5}, {0, 1, 2}, {0.01, -1, -1.5}, {0, 0, 1}, {0, 0, -1}},
  };
  for (const Case &c : cases) {
    Motion m(c.phi, c.O, c.axis, c.d);
    double p[3] = {c.p[0], c.p[1], c.p[2]}, v[3] = {c.v[0], c.v[1], c.v[2]};
    move_point_global(p, &m.m);
    vector_rotation(v, &m.m);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(p[k], c.moved[k], 1e-14) << k;
      EXPECT_NEAR(v[k], c.turned[k], 1e-14) << k;
    }
  }
}

TEST(MotionTransforms, NoMotionAndTranslationOnly) {
  double p[3] = {1, 2, 3}, v[3] = {4, 5, 6};
  move_point_global(p, nullptr);
  vector_rotation(v, nullptr);
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(v[2], 6.0);
  const double d[3] = {0.01, 0, 0};
  Motion m(0.0, nullptr, nullptr, d);
  move_point_global(p, &m.m);
  vector_rotation(v, &m.m);
  EXPECT_DOUBLE_EQ(p[0], 1.01);
  EXPECT_EQ(v[0], 4.0);
}
