#include "sources/equation_of_motion.h"

#include <cmath>

#include "core/exit.h"
#include "core/files.h"
#include "expression/parser.h"
#include "input/solver_controls.h"
#include "motion/dynamic_motion.h"
#include "sources/time_evolutions.h"

void mechanical_force(_DYNAMIC_MOTION *body, double t, double x, double v, double *F, double *dFdx, double *dFdv) {
  _MECHANICAL_SYSTEM *sys = body->system;
  double f = sys->time_const_force != nullptr ? time_function(t, sys->time_const_force, 0) : sys->const_force;
  f += mass_acceleration_force(body, x);
  double fx = 0.0, fv = 0.0;
  for (int k = 0; k < sys->no_springs; ++k) {
    double s = 0.0, sx = 0.0;
    spring_force(&sys->springs[k], x, &s, &sx);
    f += s;
    fx += sx;
  }
  for (int k = 0; k < sys->no_dampers; ++k) {
    double d = 0.0, dx = 0.0, dv = 0.0;
    damper_force(&sys->dampers[k], x, v, &d, &dx, &dv);
    f += d;
    fx += dx;
    fv += dv;
  }
  if (sys->math_eq == 1 && sys->equation != nullptr) {
    double xx = x, vv = v, ex = 0.0, ev = 0.0;
    f += parser_get_value(sys->equation, &xx, &vv, nullptr, nullptr, "x", &ex);
    parser_get_value(sys->equation, &xx, &vv, nullptr, nullptr, "v", &ev);
    fx += ex;
    fv += ev;
  }
  *F = f;
  *dFdx = fx;
  *dFdv = fv;
}

namespace {

// The step length and end state of a move by exactly D in the direction of
// the effective force G (x - x_0 = v_0 tau + E tau^2).
void constant_displacement_step(double D, double G, double m, double theta_position, double x_0, double v_0,
                                double *x, double *v, double *tau) {
  const double E = theta_position * G / m;
  if (E == 0.0) {
    // No effective force: the start velocity alone carries the body by D.
    if (v_0 == 0.0) {
      *x = x_0, *v = v_0, *tau = 0.0;
      return;
    }
    *tau = D / std::fabs(v_0);
    *x = v_0 > 0 ? x_0 + D : x_0 - D;
    *v = v_0;
    return;
  }
  if (G > 0) {
    *tau = (std::sqrt(v_0 * v_0 + 4.0 * E * D) - v_0) / (2.0 * E);
    *x = x_0 + D;
  } else {
    *tau = -(std::sqrt(v_0 * v_0 - 4.0 * E * D) + v_0) / (2.0 * E);
    *x = x_0 - D;
  }
  *v = v_0 + (G / m) * *tau;
}

// A body past a limit stops there or, when it moved towards it, is reflected
// with the velocity at the contact reversed and scaled.
void apply_limits(const _MECHANICAL_SYSTEM &sys, double x_0, double v_0, double h, double *x, double *v) {
  const double L = sys.lower_limit, U = sys.upper_limit;
  if (L != NO_LOWER_BOUND && *x < L) {
    if (v_0 >= 0) {
      *x = L, *v = 0.0;
    } else {
      *x = L + sys.lower_reflection * (L - *x);
      if (*v < 0) {
        const double r = (L - x_0) / (v_0 * h);
        if (r > 1)
          *x = L, *v = 0.0;
        else
          *v = *v - (1.0 + sys.lower_reflection) * ((1.0 - r) * v_0 + r * *v);
      }
    }
  }
  if (U != NO_UPPER_BOUND && *x > U) {
    if (v_0 <= 0) {
      *x = U, *v = 0.0;
    } else {
      *x = U - sys.upper_reflection * (*x - U);
      if (*v > 0) {
        const double r = (U - x_0) / (v_0 * h);
        if (r > 1)
          *x = U, *v = 0.0;
        else
          *v = *v - (1.0 + sys.upper_reflection) * ((1.0 - r) * v_0 + r * *v);
      }
    }
  }
}

}  // namespace

int dynamic_time_advance(_DYNAMIC_MOTION *body, double &t, double &dt, double theta_force, double theta_position,
                         double Fm0, double Fm1, double x_0, double *x, double v_0, double *v) {
  _MECHANICAL_SYSTEM &sys = *body->system;
  double F0 = 0.0, dFdx = 0.0, dFdv = 0.0;
  mechanical_force(body, t, x_0, v_0, &F0, &dFdx, &dFdv);
  // The mechanical force at the end of the step is linearised about the
  // present iterate (x_k, v_k), the step's start on the first one: springs
  // and dampers then enter the step's equation with their stiffness, so that
  // later iterates converge on a light body on a stiff spring as well.
  const double x_k = *x, v_k = *v;
  double F1 = F0;
  if (x_k != x_0 || v_k != v_0) mechanical_force(body, t, x_k, v_k, &F1, &dFdx, &dFdv);
  double Fo = Fm0 + F0;
  const double Fn = Fm1 + F1;
  double h = dt;

  const double SF = sys.static_friction;
  if (v_0 == 0.0 && std::fabs(Fo) <= SF) {
    if (std::fabs(Fn) <= SF) {  // held by static friction
      *x = x_0;
      *v = 0.0;
      return 0;
    }
    // The force passes the friction during the step (taken linear in time):
    // the body moves over the rest of the step, starting from the friction.
    h = dt * (std::fabs(Fn) - SF) / std::fabs(Fn - Fo);
    Fo = Fn > 0 ? SF : -SF;
  }

  const double m = mass_at_position(body, x_0);
  const double thF = theta_force, thx = theta_position;
  // With x = x_0 + h (thx v + (1 - thx) v_0):
  // m (v - v_0) / h = thF (Fn + dFdx (x - x_k) + dFdv (v - v_k)) + (1 - thF) Fo.
  const double A = m / h - thF * thx * h * dFdx - thF * dFdv;
  const double b = (m / h) * v_0 + thF * Fn + (1.0 - thF) * Fo +
                   thF * dFdx * (x_0 + h * (1.0 - thx) * v_0 - x_k) - thF * dFdv * v_k;
  if (!(std::fabs(A) > 0.0) || !std::isfinite(A) || !std::isfinite(b)) {
    error_message("**** A mechanical system (TIME option 3) cannot be advanced: its equation of motion over the "
                  "step is singular (mass %g, stiffness %g and damping %g of its springs, dampers and force "
                  "equation at the step's end; m / dt + theta^2 dt k + theta c = %g). Job stops. ****\n",
                  m, -dFdx, -dFdv, A);
    EXIT(1);
  }

  if (sys.const_displacement == 0.0 || body->delta_position == 0.0) {
    *v = b / A;
    *x = x_0 + h * (thx * *v + (1.0 - thx) * v_0);
  } else if (std::fabs(Fo) < 1e-8) {
    *v = v_0;
    *x = x_0 + body->delta_position;
  } else {
    double tau = 0.0;
    constant_displacement_step(body->delta_position, b - A * v_0, m, thx, x_0, v_0, x, v, &tau);
    // A force against the motion turns the body back by the step: its length
    // is the time to come back there, however small the force.
    static bool warned_backwards = false;
    if (!warned_backwards && v_0 * (*x - x_0) < 0.0) {
      warned_backwards = true;
      warning_message("**** Warning: CONST_DISPLACEMENT: at %g s a force against the motion moved the mechanical "
                      "system back by its step while it moved on at %g; the step length %g s is the time in "
                      "which it comes back there (reported once). ****\n",
                      t - h, v_0, tau);
    }
    t = t - h + tau;
    dt = tau;
  }

  if (sys.mass_option == 2 && m != sys.previous_mass) *v = v_0 * sys.previous_mass / m;
  apply_limits(sys, x_0, v_0, h, x, v);
  sys.mass = m;
  return h != dt ? 1 : 0;
}

int dynamic_evolution(double &t, double &dt, _DYNAMIC_MOTION *body) {
  body->system->previous_mass = body->system->mass;
  double x = body->position, v = body->velocity;
  const int changed = dynamic_time_advance(body, t, dt, theta_motion, theta_motion, body->force, body->force,
                                           body->position, &x, body->velocity, &v);
  body->position = x;
  body->velocity = v;
  return changed;
}

double iter_dynamic_evolution(_DYNAMIC_MOTION *body, int /*iteration*/, double &t, double &dt) {
  const double before = body->position, t_before = t;
  double x = body->position, v = body->velocity;
  dynamic_time_advance(body, t, dt, theta_motion, theta_motion, body->previous_force, body->force,
                       body->previous_position, &x, body->previous_velocity, &v);
  body->position = x;
  body->velocity = v;
  const double moved = x - before;
  if (body->force_type != 1) return moved;
  // The J x B torque takes the iterate's eddy currents, the rate of the
  // field over the step's length: the change of the step's time counts as
  // well. Under CONST_DISPLACEMENT every iterate stands at the same
  // position, so only the time tells whether the iterates have settled.
  const double shifted = t_before - t;
  return std::fabs(shifted) > std::fabs(moved) ? shifted : moved;
}

void set_previous_motion(_DYNAMIC_MOTION *body) {
  body->previous_position = body->position;
  body->previous_velocity = body->velocity;
  body->previous_force = body->force;
  body->system->previous_mass = body->system->mass;
}

void set_delta_position_in_dynamic_motion(_DYNAMIC_MOTION *body, int no_sliding_faces) {
  const double D = body->system->const_displacement;
  body->delta_position = (D != 0.0 && no_sliding_faces > 0) ? D : 0.0;
}
