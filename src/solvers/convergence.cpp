#include "solvers/convergence.h"

#include "input/solver_controls.h"
#include "solvers/solver_output.h"

void residual_line_check(int iteration, double res) { check_printf("     %5d  %12.5e\n", iteration, res); }

void residual_line_print_out(int iteration, double res) {
  print_out_printf("     %5d  %12.5e\n", iteration, res);
  print_out_flush();
}

void zero_rhs_exit(_CG_ITERATION *cg, int n, double *x) {
  check_printf(" *** warning *** RHS of equation=0. \n");
  for (int i = 0; i < n; i++) x[i] = 0;
  cg->residual = 0;
  cg->status = 1;
  cg->iterations = 0;
}

bool flux_density_test_on() { return non_linear_iteration != nullptr && non_linear_iteration->check_b_mode != 0; }

double nonlinear_convergence() { return non_linear_iteration ? non_linear_iteration->NON_LINEAR_CONV : 0.0; }

double nonlinear_tolerance_ratio(const _CG_ITERATION *cg) {
  if (non_linear_iteration && non_linear_iteration->ICCG_CONV_RATIO > 0) return non_linear_iteration->ICCG_CONV_RATIO;
  double conv = nonlinear_convergence();
  return conv > 0 ? cg->ICCG_CONV / conv : 1.0;
}

bool nonlinear_no_iteration(const _CG_ITERATION *cg, double res0, double *tol) {
  bool b_test = flux_density_test_on();
  if (res0 < cg->ICCG_CONV && (!b_test || initial_solution_type == 3)) return true;
  double r = nonlinear_tolerance_ratio(cg);
  double q = 0.2 * res0 < r * res0 ? 0.2 * res0 : r * res0;
  if (b_test || q >= cg->ICCG_CONV)
    *tol = q;
  else
    *tol = cg->ICCG_CONV;
  return false;
}
