/*
 * Solves sparse symmetric systems iteratively by conjugate gradients, conjugate residuals and
 * BiCGSTAB. Each solver takes the squared norm of the right-hand side, leaves early when it is
 * practically zero, forms the start residual and then iterates on x, r and a search direction.
 * SymmetricSystem carries the matrix and applies the product and the preconditioner. A residual
 * that falls below the tolerance is recomputed from b - A x before it may end the loop. The
 * iterate handed back after iterating is the best one kept, not necessarily the last, and the
 * outcome goes into the control record.
 */
#include "solvers/iccg.h"

#include <cmath>

#include "solvers/solve_controls.h"
#include "solvers/convergence.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"
#include "solvers/symmetric_kernels.h"

// Returns the squared norm that residuals are measured against. With renew_rhs_norm at 0 the
// stored value is reused, so it must have been set earlier. When norm_vector is present it
// replaces b and must hold count entries.
double get_LHS_norm2(_CG_ITERATION *cg, int count, const double *b) {
  if (cg->renew_rhs_norm == 0) return cg->rhs_norm2;
  const double *v = cg->norm_vector ? cg->norm_vector : b;
  double s = 0;
  for (int i = 0; i < count; i++) s += v[i] * v[i];
  cg->rhs_norm2 = s;
  return s;
}

// The n complex entries are 2n doubles, and the sum of their squares is the squared complex norm.
// A norm_vector must then have 2n entries too.
double get_LHS_norm2_complex(_CG_ITERATION *cg, int n, const double *b) { return get_LHS_norm2(cg, 2 * n, b); }

namespace {

double dot(int n, const double *u, const double *v) {
  double s = 0;
  for (int i = 0; i < n; i++) s += u[i] * v[i];
  return s;
}

void copy_vector(int n, const double *from, double *to) {
  for (int i = 0; i < n; i++) to[i] = from[i];
}

// The matrix of a solver and its preconditioners.
struct SymmetricSystem {
  int n;
  // The arrays are borrowed, not copied, and must outlive the object.
  const int *rp, *ne, *index;
  const double *a, *L, *Diag;
  bool ic_ready;  // an incomplete-Cholesky factor matches the values

  // Pointers and the factorized flag are read once, at construction, so an object built before a
  // factorisation does not see its result. Existing L and Diag arrays are not enough: without the
  // flag their values are not used.
  SymmetricSystem(int n_, const _SPARSE_MATRIX *A)
      : n(n_), rp(A->profile->row_head_pointers), ne(A->profile->no_elements_in_rows), index(A->profile->index),
        a(A->matrix_lower), L(A->L), Diag(A->Diag), ic_ready(A->L && A->Diag && A->factorized) {}
  // The bare profile arrays: no incomplete-Cholesky factor.
  SymmetricSystem(int n_, const int *rp_, const int *ne_, const int *index_, const double *a_)
      : n(n_), rp(rp_), ne(ne_), index(index_), a(a_), L(nullptr), Diag(nullptr), ic_ready(false) {}

  void product(const double *v, double *y) const { dprodm_c(n, rp, ne, index, a, v, y); }
  // Here index comes before ne, while dprodm_c takes ne before index. Both have the same type, so
  // the compiler does not catch a swap.
  void ic(const double *r, double *z) const { icsolv_sequential(n, rp, index, ne, L, Diag, r, z); }
  void gauss_seidel(const double *r, double *z) const {
    symmetricGaussSeidelPreConditioning(n, rp, index, ne, a, r, z);
  }
  // Solver code 1 takes the symmetric Gauss-Seidel sweep; the others the
  // incomplete Cholesky factor when there is one.
  void precondition(int code, const double *r, double *z) const {
    // An object built from the bare arrays has null L and Diag, so the ic_ready test must guard
    // this call.
    if (code != 1 && ic_ready)
      ic(r, z);
    else
      gauss_seidel(r, z);
  }
  // r = b - A x; returns |r|^2.
  double true_residual(const double *b, const double *x, double *r, double *scratch) const {
    // scratch receives A x and loses what it held, so callers pass a vector they no longer need.
    product(x, scratch);
    double rr = 0;
    for (int i = 0; i < n; i++) {
      r[i] = b[i] - scratch[i];
      rr += r[i] * r[i];
    }
    return rr;
  }
  // Below the tolerance the recursive residual can drift from b - A x: the
  // true one, recomputed into r and *rr, decides. Returns the residual that
  // counts; *restart is set when the true one is not below tol.
  double confirmed_residual(double tol, double b2, const double *b, const double *x, double *r, double *scratch,
                            double *rr, bool *restart) const {
    *restart = false;
    double res = std::sqrt(*rr / b2);
    // Written as a negated comparison so that a NaN counts as not below the tolerance. The costly
    // extra product is spent only when the loop might otherwise stop.
    if (!(res < tol)) return res;
    *rr = true_residual(b, x, r, scratch);
    double res_true = std::sqrt(*rr / b2);
    // Example: with tol = 1e-6, a recursive residual of 9e-7 and a true one of 3e-6, r is
    // replaced, *restart is set and 3e-6 is returned, so the caller goes on iterating from the
    // corrected r.
    if (!(res_true < tol)) *restart = true;
    return res_true;
  }
};

// The outcome of a record-form solver: x = best iterate.
void record_outcome(_CG_ITERATION *cg, int n, const double *best, double *x, int status, double best_res,
                    int best_it, int iterations_done, double last_res) {
  // iterations is the step that gave the best iterate and iterations_done the number of steps run;
  // total_iterations adds up across solves.
  copy_vector(n, best, x);
  cg->status = status;
  cg->residual = best_res;
  cg->iterations = best_it;
  cg->total_iterations += iterations_done;
  cg->iterations_done = iterations_done;
  cg->last_residual = last_res;
}

// Preconditioned conjugate gradients; `quiet` is the form of the lamination
// problems (no lines, incomplete Cholesky inside the iterations).
void iccg(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg, bool quiet) {
  cg->status = 0;
  cg->iterations = 0;
  SymmetricSystem S(n, A);
  // work must hold 5n doubles, cut into five vectors that do not overlap.
  double *r = work, *p = work + n, *z = work + 2 * (long)n, *q = work + 3 * (long)n, *best = work + 4 * (long)n;
  // A limit of 0 means n + 10 steps. A negative one skips the loop, and the final record_outcome
  // then reports 0 steps done.
  int limit = cg->MAX_ITERATIONS != 0 ? cg->MAX_ITERATIONS : n + 10;
  double tol = cg->ICCG_CONV;
  int code = cg->SOLVER;
  // The quiet form may start with the Gauss-Seidel sweep when the code is 1, but inside the loop
  // code 0 selects the factor whenever it is ready.
  int inner_code = quiet ? 0 : code;
  double b2 = get_LHS_norm2(cg, n, b);
  // b2 is a squared norm, so the test means |b| below 1e-15. It must precede the divisions by b2.
  if (b2 < 1e-30) {
    zero_rhs_exit(cg, n, x);
    return;
  }
  // The argument S.true_residual runs before the outer call, so r already holds b - A x for the
  // given x when the choice of start is made.
  double rr = start_from_zero_when_closer(cg->nonlinear_mode, n, b, x, r, S.true_residual(b, x, r, q));
  S.precondition(code, r, z);
  copy_vector(n, z, p);
  double rz = dot(n, r, z);
  double res0 = std::sqrt(rr / b2);
  // tol is passed by address and can be changed here, so the loop tests against tol and not
  // against cg->ICCG_CONV.
  if (start_ends_solve(cg, n, res0, quiet, x, best, &tol)) return;
  BestIterate kept(res0);
  int i;
  for (i = 1; i <= limit; i++) {
    S.product(p, q);
    // Step length that minimises the error along p; rz is r.z from the previous step and must
    // belong to the current r.
    double alpha = rz / dot(n, p, q);
    rr = 0;
    for (int k = 0; k < n; k++) {
      x[k] += alpha * p[k];
      r[k] -= alpha * q[k];
      rr += r[k] * r[k];
    }
    bool restart;
    // Must come before the preconditioning: it may replace r, and z and rz_new have to be formed
    // from the r that counts. q is free as scratch, since the next step recomputes it.
    double res = S.confirmed_residual(tol, b2, b, x, r, q, &rr, &restart);
    S.precondition(inner_code, r, z);
    double rz_new = dot(n, z, r);
    if (!quiet) {
      residual_line_check(i, res);
      if (i % 50 == 0) residual_line_print_out(i, res);
    }
    kept.track(n, res, i, x, best, cg->DIV_FACTOR);
    bool converged = res < tol;
    // Stopping for divergence gives status 0, yet x still receives the best iterate.
    if (converged || kept.diverging > cg->DIV_ITERATIONS) {
      if (!converged && !quiet) residual_line_print_out(i, res);
      record_outcome(cg, n, best, x, converged ? 1 : 0, kept.res, kept.it, i, kept.last);
      return;
    }
    if (restart) {
      // The old direction belongs to the recursive residual that has just been discarded, so the
      // search begins again from z without a beta term.
      copy_vector(n, z, p);
    } else {
      double beta = rz_new / rz;
      for (int k = 0; k < n; k++) p[k] = z[k] + beta * p[k];
    }
    rz = rz_new;
  }
  // Reaching the limit is reported as not converged, with the best iterate in x.
  record_outcome(cg, n, best, x, 0, kept.res, kept.it, limit > 0 ? limit : 0, kept.last);
}

}  // namespace

void ICCG_real(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg) {
  iccg(n, A, b, x, work, cg, false);
}

void ICCG_real_1D(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg) {
  iccg(n, A, b, x, work, cg, true);
}

// Conjugate residuals. z and Ap are updated by recurrence, so a normal step costs one
// preconditioning and one product, plus those needed to confirm a small residual. work must hold
// 6n doubles.
void ICCR_real(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg) {
  cg->status = 0;
  cg->iterations = 0;
  SymmetricSystem S(n, A);
  long ln = n;
  double *r = work, *p = work + ln, *z = work + 2 * ln, *Ap = work + 3 * ln, *w = work + 4 * ln,
         *best = work + 5 * ln;
  int limit = cg->MAX_ITERATIONS != 0 ? cg->MAX_ITERATIONS : n + 10;
  double tol = cg->ICCG_CONV;
  double b2 = get_LHS_norm2(cg, n, b);
  if (b2 < 1e-30) {
    zero_rhs_exit(cg, n, x);
    return;
  }
  double rr = start_from_zero_when_closer(cg->nonlinear_mode, n, b, x, r, S.true_residual(b, x, r, w));
  S.precondition(cg->SOLVER, r, z);
  S.product(z, Ap);
  copy_vector(n, z, p);
  // g = z.Az takes the place that r.z has in conjugate gradients.
  double g = dot(n, Ap, z);
  double res0 = std::sqrt(rr / b2);
  if (start_ends_solve(cg, n, res0, false, x, best, &tol)) return;
  double best_res = res0, last_res = res0;
  int best_it = 0;
  // Stagnation mark: an improvement smaller than tol / DIV_FACTOR.
  int stagnated = 0;
  int i;
  for (i = 1; i <= limit; i++) {
    // w = M^-1 A p serves twice: in the denominator of alpha and in the update of z below.
    S.precondition(cg->SOLVER, Ap, w);
    double alpha = g / dot(n, Ap, w);
    rr = 0;
    for (int k = 0; k < n; k++) {
      x[k] += alpha * p[k];
      r[k] -= alpha * Ap[k];
      z[k] -= alpha * w[k];
      rr += r[k] * r[k];
    }
    bool restart;
    double res = S.confirmed_residual(tol, b2, b, x, r, w, &rr, &restart);
    // The recurrence kept z in step with the old r. Once r has been replaced, z must be computed
    // afresh before the product and g_new use it.
    if (restart) S.precondition(cg->SOLVER, r, z);
    S.product(z, w);  // v = A z
    double g_new = dot(n, z, w);
    residual_line_check(i, res);
    if (i % 50 == 0) residual_line_print_out(i, res);
    last_res = res;
    if (res < best_res) {
      if (i > 1 && best_res - res < tol / cg->DIV_FACTOR) stagnated = 1;
      best_res = res;
      copy_vector(n, x, best);
      best_it = i;
    }
    bool converged = res < tol;
    if (converged || stagnated > cg->DIV_ITERATIONS) {
      // A stagnation stop above the tolerance is no convergence.
      if (!converged) residual_line_print_out(i, res);
      record_outcome(cg, n, best, x, converged ? 1 : 0, best_res, best_it, i, last_res);
      return;
    }
    if (restart) {
      copy_vector(n, z, p);
      // p becomes z, and w already holds A z, so copying it keeps Ap equal to A p without another
      // product.
      copy_vector(n, w, Ap);
    } else {
      double beta = g_new / g;
      for (int k = 0; k < n; k++) {
        // The same beta is applied to Ap and p, which preserves Ap = A p by linearity.
        Ap[k] = w[k] + beta * Ap[k];
        p[k] = z[k] + beta * p[k];
      }
    }
    g = g_new;
  }
  record_outcome(cg, n, best, x, 0, best_res, best_it, limit > 0 ? limit : 0, last_res);
}

// The Newton-step tolerance of CG_real and Bi_CGSTAB.
static double own_nonlinear_tolerance(const _CG_ITERATION *cg, double res0, bool keep_larger) {
  // Takes the smaller of 0.01 res0 and res0 * ICCG_CONV / outer_convergence; the second is left
  // out when outer_convergence is not positive. With res0 = 0.1, ICCG_CONV = 1e-5 and
  // outer_convergence = 1e-2 these are 1e-3 and 1e-4, so q = 1e-4.
  double conv = cg->newton.outer_convergence;
  double q = 0.01 * res0;
  if (conv > 0 && res0 * cg->ICCG_CONV / conv < q) q = res0 * cg->ICCG_CONV / conv;
  if (!keep_larger) return q;
  // ICCG_CONV acts as a floor: for res0 = 1e-3 and the same settings q = 1e-6 is raised to 1e-5.
  return q > cg->ICCG_CONV ? q : cg->ICCG_CONV;
}

// The residual line of CG_real and Bi_CGSTAB: "     %5d%12.5e\n".
// The headings of the iteration table of CG_real and Bi_CGSTAB.
static void own_headings() {
  check_printf("*** Start ICCG iteration **\n");
  check_printf("       No.       Error\n");
  print_out_printf("*** ICCG iteration ***\n");
  print_out_printf("       No.       Error\n");
}

static void own_line(int i, double res, bool check, bool print_out) {
  if (check) check_printf("     %5d%12.5e\n", i, res);
  if (print_out) {
    print_out_printf("     %5d%12.5e\n", i, res);
    print_out_flush();
  }
}

// Nonlinear mode with the start residual below the tolerance: no iteration.
static bool own_no_iteration(_CG_ITERATION *cg, double res0) {
  // A NaN start residual also returns false here and goes on to the iterations.
  if (!(res0 < cg->ICCG_CONV)) return false;
  check_printf("*** No ICCG iteration ***\n");
  print_out_printf("*** No ICCG iteration ***\n\n");
  print_out_flush();
  cg->residual = res0;
  cg->status = -1;
  return true;
}

// The outcome of CG_real and Bi_CGSTAB: x = best iterate, times s entrywise
// when s is not null.
static void own_outcome(_CG_ITERATION *cg, int n, const double *best, const double *s, double *x, int status,
                        const BestIterate &kept) {
  for (int j = 0; j < n; j++) x[j] = s ? best[j] * s[j] : best[j];
  cg->status = status;
  cg->residual = kept.res;
  cg->iterations = kept.it;
  cg->iterations_done = kept.last_it;
  cg->last_residual = kept.last;
}

// The end of CG_real and Bi_CGSTAB after the last iteration.
static void own_not_converged(_CG_ITERATION *cg, int n, const double *best, const double *s, double *x,
                              const BestIterate &kept) {
  check_printf("*** ICCG not converged ***\n");
  own_line(kept.it, kept.res, false, true);
  print_out_printf("*** ICCG not converged ***\n\n");
  print_out_flush();
  own_outcome(cg, n, best, s, x, 0, kept);
}

// The start of CG_real and Bi_CGSTAB: b2 = |b|^2, headings, r = b - A x with
// rr = |r|^2 (x = 0 first when zero is the closer start), best = x and the
// start line; returns the start residual, or -1 with the outcome set when the
// right-hand side is zero.
static double own_start(_CG_ITERATION *cg, const SymmetricSystem &S, const double *b, double *x, double *r,
                        double *scratch, double *best, double *b2, double *rr) {
  int n = S.n;
  *b2 = get_LHS_norm2(cg, n, b);
  if (*b2 < 1e-30) {
    zero_rhs_exit(cg, n, x);
    // A square root is not negative, so -1 cannot be mistaken for a residual; callers test for
    // res0 < 0.
    return -1;
  }
  own_headings();
  *rr = start_from_zero_when_closer(cg->nonlinear_mode, n, b, x, r, S.true_residual(b, x, r, scratch));
  copy_vector(n, x, best);
  double res0 = std::sqrt(*rr / *b2);
  cg->initial_residual = res0;
  own_line(0, res0, true, true);
  return res0;
}

// Conjugate gradients without a preconditioner, so rr takes the place of r.z. For A = diag(1, 4),
// b = (1, 1) and x = 0, the first step has alpha = 2 / 5 = 0.4, giving x = (0.4, 0.4) and r =
// (0.6, -0.6). Then beta = 0.72 / 2 = 0.36 and p = (0.96, -0.24), and the second step, with alpha
// = 0.625, reaches the solution (1, 0.25).
void CG_real(int n, const int *rp, const int *ne, const int *index, const double *a, const double *s, const double *b,
             double *x, double *r, double *p, double *q, double *best, _CG_ITERATION *cg) {
  cg->status = 0;
  cg->iterations = 0;
  SymmetricSystem S(n, rp, ne, index, a);
  int limit = cg->MAX_ITERATIONS != 0 ? cg->MAX_ITERATIONS : n + 10;
  double b2, rr;
  double res0 = own_start(cg, S, b, x, r, q, best, &b2, &rr);
  if (res0 < 0) return;
  copy_vector(n, r, p);
  BestIterate kept(res0);
  double tol = cg->ICCG_CONV;
  if (cg->nonlinear_mode == 1) {
    if (own_no_iteration(cg, res0)) return;
    // Set after own_no_iteration, which compares the start residual with ICCG_CONV itself.
    tol = own_nonlinear_tolerance(cg, res0, true);
  }
  for (int k = 0; k < limit; k++) {
    int it = k + 1;
    S.product(p, q);
    double alpha = rr / dot(n, p, q);
    double rr_new = 0;
    for (int j = 0; j < n; j++) {
      x[j] += alpha * p[j];
      r[j] -= alpha * q[j];
      rr_new += r[j] * r[j];
    }
    bool restart;
    double res = S.confirmed_residual(tol, b2, b, x, r, q, &rr_new, &restart);
    // k counts from 0, so the printed output gets steps 1, 51, 101 and so on, while the check
    // output gets each step.
    own_line(it, res, true, k % 50 == 0);
    kept.track(n, res, it, x, best, cg->DIV_FACTOR);
    bool converged = res < tol;
    if (converged || kept.diverging > cg->DIV_ITERATIONS) {
      check_printf(converged ? "*** ICCG converges ***\n" : "*** ICCG does not converge***\n");
      own_outcome(cg, n, best, s, x, converged ? 1 : 0, kept);
      return;
    }
    if (restart) {
      copy_vector(n, r, p);
    } else {
      // rr_new may have been replaced by the confirmed value, but then restart is set or the loop
      // has ended, so this ratio compares two recursive residuals or a restarted one with its
      // successor.
      double beta = rr_new / rr;
      for (int j = 0; j < n; j++) p[j] = r[j] + beta * p[j];
    }
    rr = rr_new;
  }
  own_not_converged(cg, n, best, s, x, kept);
}

// S is built from the bare arrays and has no factor, so the preconditioning calls
// icsolv_sequential directly. L and Diag must therefore hold a finished factor on the same profile
// as a.
void Bi_CGSTAB(int n, const int *rp, const int *ne, const int *index, const double *a, const double *L, const double *Diag,
               const double *b, double *x, double *w0, double *w1, double *w2, double *w3, double *w4, double *w5,
               double *w6, _CG_ITERATION *cg) {
  cg->status = 0;
  cg->iterations = 0;
  SymmetricSystem S(n, rp, ne, index, a);
  double *r = w0, *p = w1, *rs = w2, *t = w3, *yz = w4, *v = w5, *best = w6;
  double b2, rho;
  double res0 = own_start(cg, S, b, x, r, t, best, &b2, &rho);
  if (res0 < 0) return;
  // rs stays fixed between restarts. As it equals r at the start, rs.r is |r|^2, which is why
  // own_start can fill rho directly.
  copy_vector(n, r, rs);
  copy_vector(n, r, p);
  BestIterate kept(res0);
  double tol = cg->ICCG_CONV;
  if (cg->nonlinear_mode == 1) {
    if (own_no_iteration(cg, res0)) return;
    double q = own_nonlinear_tolerance(cg, res0, false);
    // A q below ICCG_CONV is accepted only with flux_density_test set: q = 1e-6 against ICCG_CONV
    // = 1e-5 gives 1e-6 with the test and 1e-5 without it.
    tol = (q >= cg->ICCG_CONV || cg->newton.flux_density_test) ? q : cg->ICCG_CONV;
  }
  int limit = cg->MAX_ITERATIONS != 0 ? cg->MAX_ITERATIONS : n + 10;
  for (int k = 1; k <= limit; k++) {
    // The preconditioner acts on the direction: x moves by yz and r by v = A yz, so r keeps
    // following b - A x of the unpreconditioned system.
    icsolv_sequential(n, rp, index, ne, L, Diag, p, yz);
    S.product(yz, v);
    double alpha = rho / dot(n, rs, v);
    for (int j = 0; j < n; j++) {
      r[j] -= alpha * v[j];
      x[j] += alpha * yz[j];
    }
    // yz is reused here, so the alpha part of x must already have been added from its old
    // contents.
    icsolv_sequential(n, rp, index, ne, L, Diag, r, yz);
    S.product(yz, t);
    // This omega minimises |r - omega t|, the residual left after the second half step.
    double omega = dot(n, r, t) / dot(n, t, t);
    double rr = 0;
    for (int j = 0; j < n; j++) {
      r[j] -= omega * t[j];
      x[j] += omega * yz[j];
      rr += r[j] * r[j];
    }
    bool restart;
    // t is the scratch vector because v is still needed for the new direction below.
    double res = S.confirmed_residual(tol, b2, b, x, r, t, &rr, &restart);
    own_line(k, res, true, (k - 1) % 50 == 0);
    kept.track(n, res, k, x, best, cg->DIV_FACTOR);
    bool converged = res < tol;
    if (converged || kept.diverging > cg->DIV_ITERATIONS) {
      if (converged) check_printf("*** ICCG converged ***\n");
      own_line(kept.it, kept.res, false, true);
      check_printf(converged ? "*** ICCG converges ***\n" : "*** ICCG does not converge***\n");
      own_outcome(cg, n, best, nullptr, x, converged ? 1 : 0, kept);
      return;
    }
    if (restart) {
      copy_vector(n, r, rs);
      copy_vector(n, r, p);
      // With rs = r again, rs.r equals the confirmed |r|^2, and continue skips the beta update,
      // whose old values no longer apply.
      rho = rr;
      continue;
    }
    double rho_new = dot(n, rs, r);
    double beta = (alpha / omega) * (rho_new / rho);
    // Uses p and v of this step, with omega v removed, so it must run before the next pass
    // overwrites v.
    for (int j = 0; j < n; j++) p[j] = r[j] + beta * (p[j] - omega * v[j]);
    rho = rho_new;
  }
  own_not_converged(cg, n, best, nullptr, x, kept);
}
