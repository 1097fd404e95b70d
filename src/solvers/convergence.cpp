/*
 * Writes residual lines and settles how a conjugate-gradient solve starts and whether it is
 * already finished. Once the start residual is known, start_ends_solve records the outcome in the
 * _CG_ITERATION and, in Newton steps, lets nonlinear_no_iteration choose the tolerance. A false
 * return means the caller iterates, with the tolerance left in *tol.
 */
#include "solvers/convergence.h"

#include <cmath>

#include "solvers/solve_controls.h"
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

double nonlinear_tolerance_ratio(const _CG_ITERATION *cg) { return cg->newton.ratio; }

bool nonlinear_no_iteration(const _CG_ITERATION *cg, double res0, double *tol) {
  bool b_test = cg->newton.flux_density_test != 0;
  if (res0 < cg->ICCG_CONV && (!b_test || cg->newton.restarted)) return true;
  double r = nonlinear_tolerance_ratio(cg);
  // The step tolerance is res0 times the smaller of 0.2 and the ratio. With res0 = 1e-3, ratio
  // 0.01 and ICCG_CONV = 1e-6 it is 1e-5; without the flux-density test it does not go below
  // ICCG_CONV.
  double q = 0.2 * res0 < r * res0 ? 0.2 * res0 : r * res0;
  if (b_test || q >= cg->ICCG_CONV)
    *tol = q;
  else
    *tol = cg->ICCG_CONV;
  return false;
}

double start_from_zero_when_closer(int nonlinear_mode, long count, const double *b, double *x, double *r, double rr) {
  if (nonlinear_mode == 1) return rr;
  double bb = 0;
  for (long k = 0; k < count; k++) bb += b[k] * b[k];
  if (!solve_starts_from_zero(nonlinear_mode, rr, bb)) return rr;
  for (long k = 0; k < count; k++) {
    x[k] = 0.0;
    r[k] = b[k];
  }
  return bb;
}

bool start_ends_solve(_CG_ITERATION *cg, int n, double res0, bool quiet, const double *x, double *best, double *tol) {
  cg->initial_residual = res0;
  if (!quiet && !std::isfinite(res0)) {
    residual_line_print_out(0, res0);
    residual_line_check(0, res0);
    cg->residual = res0;
    return true;  // status 0, no iteration
  }
  if (res0 == 0.0) {
    cg->residual = 0;
    cg->status = 1;
    return true;
  }
  if (best)
    for (int i = 0; i < n; i++) best[i] = x[i];
  if (!quiet) {
    residual_line_print_out(0, res0);
    residual_line_check(0, res0);
  }
  // Comes before the comparison below because it may replace *tol.
  if (cg->nonlinear_mode == 1 && nonlinear_no_iteration(cg, res0, tol)) {
    cg->status = -1;
    cg->residual = res0;
    return true;
  }
  if (res0 < *tol) {
    cg->status = 1;
    cg->residual = res0;
    return true;
  }
  return false;
}
