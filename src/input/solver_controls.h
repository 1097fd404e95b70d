// The run's solver and nonlinear-iteration controls, filled by the control
// input reader and read (and partly written) by the solvers and drivers.
#pragma once

struct _CG_ITERATION {
  double rhs_norm2;         // squared norm of the reference vector
  double ICCG_CONV;         // tolerance of the relative residual
  double initial_residual;  // relative residual of the start vector
  double residual;          // relative residual of the returned iterate
  int iterations;           // iteration of the returned iterate
  int status;               // 1 converged, 0 not converged, -1 nothing to do
  double accel_factor;      // diagonal shift factor of incomplete factorisations
  int accel_fixed;          // 1: the shift is never raised
  double DIV_FACTOR;
  int DIV_ITERATIONS;
  int SOLVER;
  int restart;              // restart length of restarted GMRES
  int total_iterations;
  int nonlinear_mode;
  int REGULARIZATION;
  int scaling;              // 1 diagonal scaling
  int renumbering;          // 0 none, 1 reverse Cuthill-McKee, 2 AMD
  int renew_rhs_norm;       // recompute rhs_norm2 at the start of each solve
  double *norm_vector;      // when set, rhs_norm2 is taken from this vector
  int MAX_ITERATIONS;       // 0: number of unknowns plus 10
  double *initial_solution; // start vector of time-periodic solves
  // Set by the time loop of time-periodic runs: the candidate is taken with
  // periodic_sign (-1 anti-periodic) and only for steps (time_step, the step
  // being solved) above periodic_after_step (TP_STEP x CYCLE_OPTION).
  int periodic_sign;
  int periodic_after_step;
  int time_step;
};
extern _CG_ITERATION *cg_iteration;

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
