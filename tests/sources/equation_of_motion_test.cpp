#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/allocate.h"
#include "core/table.h"
#include "input/solver_controls.h"
#include "motion/dynamic_motion.h"
#include "source_test_support.h"
#include "sources/equation_of_motion.h"
#include "test_constants.h"

namespace {

using qvtest::kPi;

// A free body of the given mass, no limits, constant force F.
struct Body {
  _MECHANICAL_SYSTEM sys{};
  _DYNAMIC_MOTION body{};
  explicit Body(double mass, double F = 0.0, double x0 = 0.0, double v0 = 0.0) {
    sys.mass = mass;
    sys.const_force = F;
    sys.lower_limit = NO_LOWER_BOUND;
    sys.upper_limit = NO_UPPER_BOUND;
    body.system = &sys;
    body.position = x0;
    body.velocity = v0;
  }
  _DYNAMIC_MOTION *operator->() { return &body; }
  _DYNAMIC_MOTION *get() { return &body; }
};

class EquationOfMotion : public qvtest::SourcesTest {
 protected:
  EquationOfMotion() { theta_motion = 0.5; }
  ~EquationOfMotion() override { clear_dynamic_motions(); }
};

// A constant force on a free mass: the theta method with 0.5 gives the exact
// parabola at every step.
TEST_F(EquationOfMotion, ConstantForceGivesTheExactParabola) {
  const double m = 3.0, F = 7.5, x0 = 0.2, v0 = -1.25, dt = 1e-3;
  Body b(m, F, x0, v0);
  double t = 0.0;
  for (int n = 1; n <= 1000; ++n) {
    double h = dt;
    t += h;
    EXPECT_EQ(dynamic_evolution(t, h, b.get()), 0);
    ASSERT_EQ(h, dt);
  }
  const double T = 1000 * dt;
  const double x = x0 + v0 * T + F * T * T / (2 * m);
  EXPECT_NEAR(b->position, x, 1e-12 * std::fabs(x));
  EXPECT_NEAR(b->velocity, v0 + F * T / m, 1e-12 * std::fabs(v0 + F * T / m));
}

// An undamped mass on a spring: the energy stays within 1e-6 over 100
// periods, and the period is 2 pi sqrt(m/k) within 0.1 %, with the spring
// given as mechanical data (explicit step) and as a position-dependent
// electromagnetic force that the position iteration converges on.
TEST_F(EquationOfMotion, SpringConservesEnergyAndKeepsItsPeriod) {
  const double m = 2.0, k = 50.0, x0 = 0.01;
  const double period = 2 * kPi * std::sqrt(m / k), dt = period / 200;
  for (int iterative = 0; iterative < 2; ++iterative) {
    SCOPED_TRACE(iterative ? "position iteration" : "explicit");
    Body b(m, 0.0, x0, 0.0);
    _SPRING spring{0, NO_LOWER_BOUND, NO_UPPER_BOUND, k, 0.0, nullptr, 0};
    if (!iterative) {
      b.sys.no_springs = 1;
      b.sys.springs = &spring;
    }
    auto energy = [&] { return 0.5 * m * b->velocity * b->velocity + 0.5 * k * b->position * b->position; };
    const double E0 = energy();
    double t = 0.0, worst = 0.0, last_up = -1.0;
    std::vector<double> ups;
    b->force = iterative ? -k * b->position : 0.0;
    for (int n = 0; n < 200 * 100; ++n) {
      double h = dt;
      const double x_before = b->position;
      if (iterative) {
        set_previous_motion(b.get());
        t += h;
        double change = 1.0;
        int it = 0;
        for (; it < 50 && std::fabs(change) > 1e-15; ++it) {
          change = iter_dynamic_evolution(b.get(), it, t, h);
          b->force = -k * b->position;  // the force of the iterate's field
        }
        ASSERT_LT(it, 50);
      } else {
        t += h;
        dynamic_evolution(t, h, b.get());
      }
      worst = std::fmax(worst, std::fabs(energy() - E0) / E0);
      if (x_before < 0 && b->position >= 0) {
        last_up = t - h * b->position / (b->position - x_before);
        ups.push_back(last_up);
      }
    }
    EXPECT_LT(worst, 1e-6);
    ASSERT_GE(ups.size(), 99u);
    const double measured = (ups.back() - ups.front()) / (ups.size() - 1);
    EXPECT_NEAR(measured / period, 1.0, 1e-3);
  }
}

// Iterated coupling of a light body on a stiff spring, pulled by a field
// force that grows as it moves (F = F0 + km x): the spring enters each
// iterate with its stiffness, so every step converges in a few iterates
// (the spring taken as a force of the last iterate alone amplifies each
// change by dt^2 k / m = 1e4) and the body settles where F = k x.
TEST_F(EquationOfMotion, LightBodyOnAStiffSpringSettlesUnderIteration) {
  theta_motion = 1.0;
  const double m = 1e-6, k = 1e4, F0 = 10.0, km = 1e3, dt = 1e-3;
  Body b(m);
  _SPRING spring{0, NO_LOWER_BOUND, NO_UPPER_BOUND, k, 0.0, nullptr, 0};
  b.sys.no_springs = 1;
  b.sys.springs = &spring;
  b->force = F0;
  double t = 0.0;
  for (int n = 0; n < 50; ++n) {
    double h = dt;
    set_previous_motion(b.get());
    t += h;
    double change = 1.0;
    int it = 0;
    for (; it < 20 && std::fabs(change) > 1e-15; ++it) {
      change = iter_dynamic_evolution(b.get(), it, t, h);
      ASSERT_TRUE(std::isfinite(change));
      b->force = F0 + km * b->position;
    }
    ASSERT_LT(it, 20) << "step " << n;
  }
  const double x = F0 / (k - km);
  EXPECT_NEAR(b->position, x, 1e-9 * x);
  EXPECT_NEAR(b->force, k * b->position, 1e-9 * F0);
}

// Iterated coupling of a body of constant displacement per step driven
// against a drag that follows the step's mean speed, F = -c D / tau (the
// J x B torque of eddy currents, which take the rate of the field over the
// step): every iterate stands at x_0 + D, only the step's length moves. The
// J x B body (FORCE_TYPE 1) reports that change and iterates until the step
// meets the theta method with the drag of its own length; a body of the
// nodal force reports the change of position alone (0 from the second
// iterate on) and stops there, short of it.
TEST_F(EquationOfMotion, JxBBodyOfConstantDisplacementIteratesTheStepLength) {
  const double m = 0.05, F = 3.0, c = 2.0, D = 0.01, v0 = 1.0, guess = 1e-3;
  for (int force_type = 0; force_type < 2; ++force_type) {
    SCOPED_TRACE(force_type);
    Body b(m, F, 0.0, v0);
    b.sys.const_displacement = D;
    b->delta_position = D;
    b->force_type = force_type;
    b->force = -c * v0;  // the drag at the start
    set_previous_motion(b.get());
    double t = guess, h = guess;
    int it = 0;
    for (; it < 50; ++it) {
      const double change = iter_dynamic_evolution(b.get(), it, t, h);
      ASSERT_EQ(b->position, D);
      if (it > 0 && std::fabs(change) < 1e-15) break;
      b->force = -c * D / h;  // the drag of the iterate's step
    }
    // The step with the drag of its own length at its end.
    const double tau = h, v = b->velocity;
    const double own = m * (v - v0) / tau - (F + 0.5 * (-c * v0 - c * D / tau));
    EXPECT_NEAR(t - guess + guess, tau, 1e-15);
    EXPECT_NEAR(0.5 * (v + v0) * tau, D, 1e-14);
    if (force_type == 1) {
      EXPECT_GT(it, 3);
      EXPECT_LT(std::fabs(own), 1e-10 * F);
    } else {
      EXPECT_EQ(it, 1);
      EXPECT_GT(std::fabs(own), 1e-3 * F);
    }
  }
}

// A body whose step has no inertia and no stiffness (no mass at its
// position, no spring, no damper) stops the run with a message instead of
// dividing by zero.
TEST(EquationOfMotionDeath, SingularStepStops) {
  EXPECT_EXIT(
      {
        theta_motion = 0.5;
        Body b(0.0, 1.0);
        double t = 1e-3;
        double h = 1e-3;
        dynamic_evolution(t, h, b.get());
      },
      testing::ExitedWithCode(1), "equation of motion over the step is singular");
}

// Static friction holds a body while the force stays within it; a force
// that passes it during the step moves the body over the rest of the step
// only, starting from the friction.
TEST_F(EquationOfMotion, StaticFrictionHoldsAndReleases) {
  const struct {
    const char *name;
    double friction, Fm0, Fm1;
    bool held;
  } cases[] = {
      {"no friction, no force", 0.0, 0.0, 0.0, true},
      {"within the friction", 10.0, 4.0, -9.0, true},
      {"passes it mid-step", 10.0, 5.0, 15.0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Body b(2.0);
    b.sys.static_friction = c.friction;
    b.sys.mass = 2.0;
    double t = 1.0, dt = 0.1, x = 0.3, v = 0.0;
    b->position = 0.3;
    const int changed = dynamic_time_advance(b.get(), t, dt, 0.5, 0.5, c.Fm0, c.Fm1, 0.3, &x, 0.0, &v);
    if (c.held) {
      EXPECT_EQ(x, 0.3);
      EXPECT_EQ(v, 0.0);
      EXPECT_EQ(changed, 0);
      continue;
    }
    // The force rises linearly from 5 to 15: it reaches 10 at mid-step, then
    // accelerates the body with a mean force of 12.5 for 0.05 s.
    const double h = 0.05, vv = 12.5 * h / 2.0;
    EXPECT_NEAR(v, vv, 1e-15);
    EXPECT_NEAR(x, 0.3 + h * vv / 2, 1e-15);
    EXPECT_EQ(dt, 0.1);
  }
}

// Limits stop a body or reflect it: an elastic bounce at the contact time
// of the start velocity, or a stop when that velocity would not reach it.
TEST_F(EquationOfMotion, LimitsStopOrReflect) {
  const struct {
    const char *name;
    double lower, upper, reflection, x0, v0, F, x, v;
  } cases[] = {
      // Free flight at 1 m/s for 1 s from 0.9 towards U = 1: bounce at 0.1 s.
      {"elastic upper", NO_LOWER_BOUND, 1.0, 1.0, 0.9, 1.0, 0.0, 0.1, -1.0},
      {"plastic upper", NO_LOWER_BOUND, 1.0, 0.0, 0.9, 1.0, 0.0, 1.0, 0.0},
      {"elastic lower", -1.0, NO_UPPER_BOUND, 1.0, -0.9, -1.0, 0.0, -0.1, 1.0},
      // An overshoot of 0.2 ends 0.2 below U.
      {"overshoot reflected", NO_LOWER_BOUND, 1.0, 1.0, 0.95, 0.25, 0.0, 0.8, -0.25},
      // Start velocity too small to reach U in the step: stopped there.
      {"slow start stops", NO_LOWER_BOUND, 1.0, 1.0, 0.9, 0.05, 4.0, 1.0, 0.0},
      // At rest on the limit and pushed beyond it: clamped.
      {"pushed at rest", 0.0, NO_UPPER_BOUND, 1.0, 0.0, 0.0, -3.0, 0.0, 0.0},
      {"limits of -999 and 999 are none", NO_LOWER_BOUND, NO_UPPER_BOUND, 1.0, 998.5, 1.0, 0.0, 999.5, 1.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Body b(1.0, c.F);
    b.sys.lower_limit = c.lower;
    b.sys.upper_limit = c.upper;
    b.sys.lower_reflection = b.sys.upper_reflection = c.reflection;
    double t = 1.0, dt = 1.0, x = c.x0, v = c.v0;
    dynamic_time_advance(b.get(), t, dt, 0.5, 0.5, 0.0, 0.0, c.x0, &x, c.v0, &v);
    EXPECT_NEAR(x, c.x, 1e-12);
    EXPECT_NEAR(v, c.v, 1e-12);
  }
}

// A constant displacement per step: the body moves by exactly D in the
// direction of the effective force, and the step becomes the time the
// motion under that force takes to get there.
TEST_F(EquationOfMotion, ConstantDisplacementSetsTheStep) {
  const struct {
    const char *name;
    double F, v0, x;  // x: the end position from x0 = 1
  } cases[] = {
      {"pushed forward", 4.0, 0.5, 1.01},
      {"braked while moving forward", -4.0, 0.5, 0.99},
      {"no force, moving back", 0.0, -0.5, 1.01},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Body b(2.0, c.F);
    b.sys.const_displacement = 0.01;
    set_delta_position_in_dynamic_motion(b.get(), 1);
    EXPECT_EQ(b->delta_position, 0.01);
    double t = 0.5, dt = 0.1, x = 1.0, v = c.v0;
    const int changed = dynamic_time_advance(b.get(), t, dt, 0.5, 0.5, 0.0, 0.0, 1.0, &x, c.v0, &v);
    EXPECT_EQ(x, c.x);
    if (c.F == 0.0) {
      EXPECT_EQ(v, c.v0);
      EXPECT_EQ(dt, 0.1);
      EXPECT_EQ(t, 0.5);
      continue;
    }
    EXPECT_EQ(changed, 1);
    // x - x0 = v0 tau + F tau^2 / (2 m), v = v0 + F tau / m, t = start + tau.
    EXPECT_NEAR(c.x - 1.0, c.v0 * dt + c.F * dt * dt / 4.0, 1e-15);
    EXPECT_GT(dt, 0.0);
    EXPECT_NEAR(v, c.v0 + c.F * dt / 2.0, 1e-14);
    EXPECT_NEAR(t, 0.4 + dt, 1e-15);
  }
  // Without sliding faces no body takes a constant displacement.
  Body none(1.0);
  none.sys.const_displacement = 0.01;
  set_delta_position_in_dynamic_motion(none.get(), 0);
  EXPECT_EQ(none->delta_position, 0.0);
}

// The mechanical force: a TIME_CONST_FORCE function replaces CONST_FORCE,
// the mass force uses the mass (per degree from a table for a rotation) and
// the user force F(x, v) adds its value and derivatives.
TEST_F(EquationOfMotion, MechanicalForceSumsItsParts) {
  Input("2 0\n* TIME_ID * OPTION *\n1 1\n2 0\n0 0\n10 20\n"
        "* TIME_ID * OPTION *\n2 3\n0 0 0 0 0 0 0 0\n-999 999 0 0\n-1 100 0 0 2 0\n2 0\n0 3\n1 5\n0 0 1\n"
        "F(x, v) = x*x*v\n;;\n1 1 0 0\n");
  read_time_variation();
  _DYNAMIC_MOTION *body = dynamic_motions.data[0];
  double F = 0, Fx = 0, Fv = 0;
  mechanical_force(body, 1.0, 0.5, 3.0, &F, &Fx, &Fv);
  // 100 + 2 x mass(0.5) + x^2 v
  EXPECT_DOUBLE_EQ(F, 100 + 2 * 4.0 + 0.75);
  EXPECT_DOUBLE_EQ(Fx, 2 * 0.5 * 3.0);
  EXPECT_DOUBLE_EQ(Fv, 0.25);
  body->system->time_const_force = time_evolution_pointer(1);
  body->direction = 4;
  mechanical_force(body, 5.0, 0.5, 0.0, &F, &Fx, &Fv);
  EXPECT_DOUBLE_EQ(F, 10.0 + 2 * 4.0 * MASS_PER_DEGREE);
}

// Mass-table OPTION 1 keeps the momentum of the start of the step when the
// mass changes.
TEST_F(EquationOfMotion, MassTableOptionOneKeepsTheMomentum) {
  Body b(1.0);
  b.sys.mass_table = create_xy_table(0, 2, 2);
  b.sys.mass_table->x[0] = 0.0, b.sys.mass_table->x[1] = 1.0;
  b.sys.mass_table->y[0][0] = 1.0, b.sys.mass_table->y[0][1] = 3.0;
  b.sys.mass_table_hint = 1;
  b.sys.mass_option = 2;
  b.sys.previous_mass = 2.0;
  double t = 0, dt = 0.01, x = 0.5, v = 4.0;
  dynamic_time_advance(b.get(), t, dt, 0.5, 0.5, 0.0, 0.0, 0.5, &x, 4.0, &v);
  EXPECT_DOUBLE_EQ(b.sys.mass, 2.0);
  EXPECT_DOUBLE_EQ(v, 4.0);
  b.sys.previous_mass = 1.0;
  x = 0.5, v = 4.0;
  dynamic_time_advance(b.get(), t, dt, 0.5, 0.5, 0.0, 0.0, 0.5, &x, 4.0, &v);
  EXPECT_DOUBLE_EQ(v, 2.0);  // momentum 1 x 4 shared by the mass 2
  delete_xy_table(&b.sys.mass_table);
}

}  // namespace
