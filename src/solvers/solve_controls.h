// The controls of a linear solve and its report: the record a solver takes
// in (tolerance, limits, code, scaling, the inner-tolerance rule of a Newton
// step) and fills with the outcome (status, residual, iterations). The run's
// record is filled by the control input; auxiliary solves make their own.
#pragma once

// The inner-tolerance rule of the linear solves of one Newton step, set by
// the Newton loop (the solver reads no nonlinear settings of its own): with
// start residual r0 the step solves to min(0.2 r0, ratio r0), raised to
// ICCG_CONV unless the loop tests the flux density; a start residual below
// ICCG_CONV needs no iteration unless the loop tests the flux density (a
// restart from a stored solution never iterates then).
struct NEWTON_STEP_TOLERANCE {
  double ratio;              // inner tolerance over start residual
  double outer_convergence;  // the Newton loop's own tolerance (CG and BiCGSTAB rule); 0: none
  int flux_density_test;     // 1: the loop judges convergence by the flux density
  int restarted;             // 1: the run restarts from a stored solution
};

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
  int nonlinear_mode;       // 1: an inner solve of a Newton step, by `newton`
  NEWTON_STEP_TOLERANCE newton;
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
  // Anti-periodic runs with a sliding rotor: unknowns flagged here (the
  // rotor's, which repeat in its own frame) keep their sign; null: none.
  const signed char *periodic_keep;
  int periodic_after_step;
  int time_step;
  // Set by every solve: the iterations it ran and the relative residual of
  // its last iterate (a solve that diverged keeps an earlier, better one).
  int iterations_done;
  double last_residual;
};

// What a solve reports (the same values are left in its controls).
struct SOLVER_REPORT {
  int status;               // 1 converged, 0 not converged, -1 nothing to do, 2 breakdown
  double initial_residual;  // relative residual of the start vector
  double residual;          // relative residual of the returned iterate
  int iterations;           // iteration of the returned iterate
  int iterations_done;      // iterations the solve ran
  double last_residual;     // relative residual of its last iterate
};
