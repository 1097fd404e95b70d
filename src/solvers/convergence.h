// Shared helpers of the solvers' convergence control.
#pragma once

struct _CG_ITERATION;

// The residual line "     %5d  %12.5e\n".
void residual_line_check(int iteration, double res);
void residual_line_print_out(int iteration, double res);  // flushed
// Zero right-hand side: warning on the check file, x = 0, converged at 0.
void zero_rhs_exit(_CG_ITERATION *cg, int n, double *x);
// Nonlinear mode: returns true when no iteration is needed (res0 below the
// tolerance and no flux-density test, or a restart from an earlier solution);
// otherwise sets *tol to the relative tolerance of this Newton step.
bool nonlinear_no_iteration(const _CG_ITERATION *cg, double res0, double *tol);
// The ratio of the inner tolerance to the start residual in Newton steps.
double nonlinear_tolerance_ratio(const _CG_ITERATION *cg);
bool flux_density_test_on();
double nonlinear_convergence();
