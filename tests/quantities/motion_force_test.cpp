#include <gtest/gtest.h>

#include <cmath>

#include "core/coordinate.h"
#include "input/control_input.h"
#include "input/motions.h"
#include "motion/dynamic_motion.h"
#include "quantities/motion_force.h"
#include "sources/time_evolutions.h"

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

// A body of several ways takes, per way, the work of a point force f at r
// per unit of its own position: f . dr/dq, r moved by the way (a shift of
// 1 m, or a turn of 1 degree about the way's axis, per unit of q; a turning
// body's unit is the radian). Checked against the point moved by +-h of
// the position and the work's difference quotient.
TEST(MotionForce, WorkPerUnitPositionIsTheVirtualWorkOfEachWay) {
  const double f[3] = {1.5, -2.0, 4.0};
  const double r[3] = {0.7, 0.2, -0.3};
  const double T[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  _COORDINATE cs{};
  cs.origin[0] = 0.5, cs.origin[1] = -0.4, cs.origin[2] = 0.1;
  const double n = std::sqrt(0.09 + 0.16 + 1.0);
  cs.EZ[0] = 0.3 / n, cs.EZ[1] = 0.4 / n, cs.EZ[2] = 1.0 / n;
  // The point after the way moved it by q units of the way (m or degrees).
  auto moved = [&](int slot, double q, double *p) {
    for (int k = 0; k < 3; ++k) p[k] = r[k];
    if (slot != 4) {
      p[slot - 1] += q;
      return;
    }
    const double a = q * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double *e = cs.EZ;
    const double v[3] = {r[0] - cs.origin[0], r[1] - cs.origin[1], r[2] - cs.origin[2]};
    const double ev = e[0] * v[0] + e[1] * v[1] + e[2] * v[2];
    const double ex[3] = {e[1] * v[2] - e[2] * v[1], e[2] * v[0] - e[0] * v[2], e[0] * v[1] - e[1] * v[0]};
    for (int k = 0; k < 3; ++k) p[k] = cs.origin[k] + v[k] * c + ex[k] * s + e[k] * ev * (1.0 - c);
  };
  struct Row {
    int body_direction, slot;
  };
  for (const Row row : {Row{1, 1}, Row{3, 2}, Row{2, 4}, Row{4, 4}, Row{4, 3}, Row{4, 1}}) {
    _DYNAMIC_MOTION body{};
    body.direction = row.body_direction;
    const BodyWay way{row.slot, row.slot == 4 ? &cs : nullptr};
    // The body's unit in the way's units: a turning body's radian is
    // 180/pi degrees of its position (and so 180/pi m of a shift).
    const double unit = row.body_direction == 4 ? 180.0 / M_PI : 1.0;
    const double h = 1e-4;
    double p[3], m[3];
    moved(row.slot, h * unit, p);
    moved(row.slot, -h * unit, m);
    double work = 0.0;
    for (int k = 0; k < 3; ++k) work += f[k] * (p[k] - m[k]) / (2.0 * h);
    EXPECT_NEAR(work_per_unit_position(&body, way, f, T), work, 1e-7 * std::fabs(work) + 1e-12)
        << "body direction " << row.body_direction << ", way slot " << row.slot;
  }
}

// A body's rotor meshes by way: each mesh counts with the way its own motion
// takes the body's position (shift axis, or turn about the motion's axis);
// a mesh that another body moves counts with none of this body's ways.
TEST(MotionForce, RotorMeshesSplitByTheWayTheirMotionMovesThem) {
  _DYNAMIC_MOTION body{}, other{};
  _TIME_EVOLUTION by_body{}, by_other{};
  by_body.type = by_other.type = TIME_EVOLUTION_DYNAMIC_MOTION;
  by_body.form.dynamic_motion = &body;
  by_other.form.dynamic_motion = &other;
  _MOTION shift{}, turn{}, also_shift{}, others{};
  shift.x_time = &by_body, shift.direction = 1;
  turn.phi_time = &by_body, turn.direction = 4;
  also_shift.x_time = &by_body, also_shift.direction = 1;
  others.x_time = &by_other, others.direction = 1;
  // Rotor meshes 1 to 4 on these motions.
  _MOTION *rotors[4] = {&shift, &turn, &others, &also_shift};
  _MOTION **kept_rotors = rotor_motions;
  const int kept_meshes = number_of_meshes;
  rotor_motions = rotors;
  number_of_meshes = 5;
  struct Row {
    BodyWay way;
    unsigned meshes;
  };
  for (const Row row : {Row{{1, nullptr}, (1u << 1) | (1u << 4)}, Row{{4, &GLOBAL_COORD}, 1u << 2},
                        Row{{3, nullptr}, 0u}, Row{{4, nullptr}, 0u}})
    EXPECT_EQ(rotor_meshes_moved_along(&body, row.way), row.meshes) << "way slot " << row.way.slot;
  EXPECT_EQ(rotor_meshes_moved_along(&other, BodyWay{1, nullptr}), 1u << 3);
  rotor_motions = kept_rotors;
  number_of_meshes = kept_meshes;
}

}  // namespace
