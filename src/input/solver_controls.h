// The run's solver and nonlinear-iteration controls, filled by the control
// input reader and read (and partly written) by the solvers and drivers.
#pragma once

#include "solvers/solve_controls.h"

extern _CG_ITERATION *cg_iteration;

// ACCEL_FACTOR of the solver card: the diagonal shift factor s of the
// incomplete factorisations, which is at least 1 (ACCEL_FACTOR s: raised from
// s as pivots need; -s: kept at s). A value that is not finite or lies
// between -1 and 1 cannot be used as given: says so on standard error and in
// the check file and returns false.
bool accel_factor_acceptable(double value);

// The control record of an auxiliary ICCG solve (conductor potentials, the
// regularization of source currents): the given tolerance and the run's
// scaling, acceleration 1, divergence factor 10 over 10 iterations. Named
// allocation under name; the caller releases it with FREE.
_CG_ITERATION *auxiliary_cg_controls(double tolerance, const char *name);

struct _NON_LINEAR_ITERATION {
  double NON_LINEAR_CONV;
  double RELAXATION;
  int NO_ITERATIONS;
  int method;  // 0 Newton-Raphson, 1 fixed point, 2 fixed point with stored element data
  int total_nonlinear_iterations;
  int INIT_OPTION;
  double ICCG_CONV_RATIO;
  double CHECK_B;
  int check_b_mode;
  int LINE_SEARCH;
  int DELTA_A;
  int fixed_point_vacuum;
  double *delta_solution;
};
extern _NON_LINEAR_ITERATION *non_linear_iteration;

// Start-solution choice of the run.
extern int initial_solution_no;
extern int initial_solution_type;
extern double initial_solution_phase;
extern int initial_solution_multi;

// Time integration of the field, circuit and motion equations.
struct THETA_METHOD {
  int kind;            // 0 or 1: formulas of set_theta_method
  double theta;        // theta of the field equations
  double b;            // theta of the circuit equations
  double theta_motion;
  double c1, c2, c3, c4;
};
extern THETA_METHOD theta_method;
extern double theta_method_theta;  // 0.666666667 until the solver card
extern double theta_network;       // 0.5
extern double theta_motion;        // 0.5

// Completes c1 .. c4 from kind, theta and b.
void set_theta_method(THETA_METHOD *t);
