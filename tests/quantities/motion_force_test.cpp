#include <gtest/gtest.h>

#include "core/coordinate.h"
#include "motion/dynamic_motion.h"
#include "quantities/motion_force.h"

namespace {

// The force along a translating body's direction is that component; a
// rotating body takes the torque about its own axis through its centre,
// given the torque about the global origin: T - c x f along the axis.
TEST(MotionForce, ComponentAlongTheDirectionAndTorqueAboutTheAxis) {
  const double f[3] = {1.5, -2.0, 4.0};
  // A force f at the point r about the origin: T = r x f.
  const double r[3] = {0.7, 0.2, -0.3};
  const double T[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  _DYNAMIC_MOTION body{};
  for (int d = 1; d <= 3; ++d) {
    body.direction = d;
    EXPECT_EQ(force_along_direction(&body, f, T), f[d - 1]);
  }
  body.direction = 0;
  EXPECT_EQ(force_along_direction(&body, f, T), 0.0);

  // Axis x through (0.5, 0, 0.1): lever arm r - c = (0.2, 0.2, -0.4), torque
  // about x = (r - c)_y f_z - (r - c)_z f_y.
  _COORDINATE cs{};
  cs.origin[0] = 0.5, cs.origin[2] = 0.1;
  cs.EZ[0] = 1.0;
  body.direction = 4;
  body.coordinate = &cs;
  EXPECT_NEAR(force_along_direction(&body, f, T), 0.2 * 4.0 - (-0.4) * (-2.0), 1e-15);
}

}  // namespace
