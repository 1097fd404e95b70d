/*
 * Holds the solver, nonlinear and time-integration settings of the run, with helpers that check
 * the shift factor, build control records for auxiliary solves and derive the time-integration
 * coefficients. The two record pointers start as null.
 */
#include "input/solver_controls.h"

#include <cmath>

#include "core/allocate.h"
#include "core/files.h"

_CG_ITERATION *cg_iteration = nullptr;

bool accel_factor_acceptable(double value) {
  // The finite test comes first because an infinite value would pass the magnitude test; exactly 1
  // and -1 are accepted.
  if (std::isfinite(value) && std::fabs(value) >= 1.0) return true;
  error_message("ACCEL_FACTOR %g: the diagonal shift factor of the incomplete factorisation is a finite number of at "
                "least 1 in magnitude (s: the shift starts at s and is raised as the pivots need; -s: the shift is "
                "kept at s); a value between -1 and 1 cannot be used as given.\n",
                value);
  return false;
}

_CG_ITERATION *auxiliary_cg_controls(double tolerance, const char *name) {
  auto *cg = CALLOC_T<_CG_ITERATION>(1, name);
  cg->ICCG_CONV = tolerance;
  cg->accel_factor = 1.0;
  cg->DIV_FACTOR = 10.0;
  cg->DIV_ITERATIONS = 10;
  cg->SOLVER = 0;
  cg->total_iterations = 0;
  cg->renew_rhs_norm = 1;
  cg->MAX_ITERATIONS = 0;
  // The scaling is copied at the time of the call, so later changes to the run's record do not
  // reach this one.
  cg->scaling = cg_iteration != nullptr ? cg_iteration->scaling : 0;
  return cg;
}
_NON_LINEAR_ITERATION *non_linear_iteration = nullptr;
int initial_solution_no = -1;
int initial_solution_type = 0;
double initial_solution_phase = 0;
int initial_solution_multi = 0;

THETA_METHOD theta_method = {};
double theta_method_theta = 0.666666667;
double theta_network = 0.5;
double theta_motion = 0.5;

void set_theta_method(THETA_METHOD *t) {
  switch (t->kind) {
    // With theta 0.6 and b 0.5 this gives 0.6, 0.3, 0.6, 0.3; kind 1 gives 0.6, 0.5, -0.4, 0.5.
    case 0:
      t->c1 = t->theta;
      t->c2 = t->theta * t->b;
      t->c3 = t->theta;
      t->c4 = t->theta * (1 - t->b);
      break;
    case 1:
      t->c1 = t->theta;
      t->c2 = t->b;
      t->c3 = t->theta - 1;
      t->c4 = 1 - t->b;
      break;
    default:
      break;
  }
}
