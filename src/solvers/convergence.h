// Shared helpers of the solvers' convergence control.
#pragma once

struct _CG_ITERATION;

// The status of a solve whose iteration broke down (a zero denominator of
// its recurrences) before reaching the tolerance: x is the best iterate.
constexpr int SOLVER_STATUS_BREAKDOWN = 2;

// The residual line "     %5d  %12.5e\n".
void residual_line_check(int iteration, double res);
void residual_line_print_out(int iteration, double res);  // flushed
// Zero right-hand side: warning on the check file, x = 0, converged at 0.
void zero_rhs_exit(_CG_ITERATION *cg, int n, double *x);
// Whether a solve starts from zero instead of its given iterate: outside
// Newton steps, when the given iterate's residual |b - A x|^2 (rr) exceeds
// |b|^2 (bb). A step whose solution nearly vanishes (a supply's flux linkage
// back at zero, the previous step's large solution as the start) leaves b at
// the rounding of the terms it was summed from; from that start the
// iteration would have to cancel the whole previous solution to within the
// tolerance of that rounding, beyond double precision.
inline bool solve_starts_from_zero(int nonlinear_mode, double rr, double bb) { return nonlinear_mode != 1 && rr > bb; }
// The sequential form of that choice on `count` doubles (a complex vector
// as its interleaved pairs: the sums are the Hermitian norms): r holds
// b - A x with |r|^2 = rr. When zero is the start, x = 0 and r = b; returns
// the start's |r|^2.
double start_from_zero_when_closer(int nonlinear_mode, long count, const double *b, double *x, double *r, double rr);
// Nonlinear mode (the Newton loop's rule in cg->newton): returns true when no iteration is needed (res0 below the
// tolerance and no flux-density test, or a restart from an earlier solution);
// otherwise sets *tol to the relative tolerance of this Newton step.
bool nonlinear_no_iteration(const _CG_ITERATION *cg, double res0, double *tol);
// The start of a conjugate-gradient solver (sequential or threaded) that
// iterates from the given x, after its start residual res0 (x still the start
// iterate). Returns true when the solve ends there with its outcome set: a
// start residual that is not finite (status 0, x unchanged), one of exactly 0
// (converged, nothing written), a Newton step that needs no iteration, or a
// start below the tolerance. Otherwise best = x (n values; a threaded solver
// that copies its own rows passes null), the start line is written unless
// quiet, and *tol is the tolerance of the iterations.
bool start_ends_solve(_CG_ITERATION *cg, int n, double res0, bool quiet, const double *x, double *best, double *tol);
// The ratio of the inner tolerance to the start residual in Newton steps.
double nonlinear_tolerance_ratio(const _CG_ITERATION *cg);

// The best iterate so far and the count of iterations that diverge from it
// (a residual at or above DIV_FACTOR times the best).
struct BestIterate {
  double res;
  int it = 0;
  int diverging = 0;
  // The last iterate taken: its residual and iteration (the iterations done).
  double last;
  int last_it = 0;

  explicit BestIterate(double res0) : res(res0), last(res0) {}
  // Takes iterate x of iteration i with residual r: copied into best when r
  // improves on the best.
  void track(int n, double r, int i, const double *x, double *best, double div_factor) {
    if (improves(r, i, div_factor))
      for (int k = 0; k < n; k++) best[k] = x[k];
  }
  // The bookkeeping of track without the copy: true when iterate i is the
  // new best (the caller copies it, each thread its own rows).
  bool improves(double r, int i, double div_factor) {
    last = r;
    last_it = i;
    if (r < res) {
      res = r;
      it = i;
      diverging = 0;
      return true;
    }
    if (r < res * div_factor)
      diverging = 0;
    else
      diverging++;
    return false;
  }
};
