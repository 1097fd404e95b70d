/*
 * Routes products, substitutions and residuals to the real or complex kernels, and keeps the
 * convergence state of a solve. rhs() has to run before the other steps because relative residuals
 * divide by the |b|^2 it stores; start() then fixes the tolerance and takes the first x as best
 * iterate. Iterations pass through decide(), which both judge() and judge_in_team() use, and the
 * outcome ends up in the controls through report_outcome().
 */
#include "solvers/krylov_frame.h"

#include "solvers/solve_controls.h"
#include "solvers/iccg.h"
#include "solvers/solver_kernels.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"
#include "solvers/symmetric_kernels.h"

namespace krylov {

void IluOperator::product(const double *in, double *out, bool transposed) const {
  // A^T has A's upper values below the diagonal, so exchanging the two arrays on the same profile
  // gives the transposed product without another kernel.
  const double *a = transposed ? upper : lower, *a_t = transposed ? lower : upper;
  if (complex) {
    zero<Cx>(n, out);
    multi_matrix_vector_COMPLEX(n, index, ne, rp, a, a_t, 1.0, in, out);
  } else {
    zero<double>(n, out);
    multi_matrix_vector(n, index, ne, rp, a, a_t, 1.0, in, out);
  }
}

void IluOperator::precondition(const double *in, double *out, bool transposed) const {
  // M^T = U^T L^T, so the factors change places as well.
  const double *f = transposed ? U : L, *f_t = transposed ? L : U;
  if (complex)
    inverse_LDU_vector_complex(n, positions, index, ne, rp, f, f_t, in, out);
  else
    inverse_LDU_vector(n, positions, index, ne, rp, f, f_t, in, out);
}

double IluOperator::residual(const double *b, const double *x, double *r) const {
  if (complex) {
    // The kernel adds its factor times A x to r, so r must hold b first; the factor -1 then leaves
    // b - A x.
    copy<Cx>(n, b, r);
    multi_matrix_vector_COMPLEX(n, index, ne, rp, lower, upper, -1.0, x, r);
    return norm2<Cx>(n, r);
  }
  copy<double>(n, b, r);
  multi_matrix_vector(n, index, ne, rp, lower, upper, -1.0, x, r);
  return norm2<double>(n, r);
}

template <bool Complex> void IcOperator<Complex>::product(const double *in, double *out) const {
  const _MATRIX_PROFILE *p = A->profile;
  if constexpr (Complex)
    dprodm_c_complex(n, p->row_head_pointers, p->no_elements_in_rows, p->index, A->matrix_lower, in, out);
  else
    dprodm_c(n, p->row_head_pointers, p->no_elements_in_rows, p->index, A->matrix_lower, in, out);
}

template <bool Complex> void IcOperator<Complex>::precondition(const double *in, double *out) const {
  const _MATRIX_PROFILE *p = A->profile;
  if constexpr (Complex)
    icsolv_sequential_complex(n, p->row_head_pointers, p->index, p->no_elements_in_rows, A->L, A->Diag, in, out);
  else
    icsolv_sequential(n, p->row_head_pointers, p->index, p->no_elements_in_rows, A->L, A->Diag, in, out);
}

template <bool Complex> double IcOperator<Complex>::residual(const double *b, const double *x, double *r) const {
  if constexpr (Complex) {
    copy<Cx>(n, b, r);
    minus_product_of_complex_matrix_and_vector_for_symmetric_profile(n, A, x, r);
    return norm2<Cx>(n, r);
  } else {
    copy<double>(n, b, r);
    minus_product_of_matrix_and_vector_for_symmetric_profile(n, A, x, r);
    return norm2<double>(n, r);
  }
}

// The member bodies are in this source file, so other sources can link only to the two forms
// instantiated here.
template struct IcOperator<false>;
template struct IcOperator<true>;

Frame::Frame(_CG_ITERATION *cg, int n, int width, const double *b, double *x, double *best, StopRule rule,
             bool line_at_limit)
    : cg_(cg), count_((long)width * n), b_(b), x_(x), best_(best), rule_(rule), line_at_limit_(line_at_limit) {
  cg->status = 0;
  cg->iterations = 0;
  tol_ = cg->ICCG_CONV;
  // A limit of 0 stands for n + 10 in rows, not doubles: 1000 complex rows give 1010.
  limit_ = cg->MAX_ITERATIONS != 0 ? cg->MAX_ITERATIONS : n + 10;
}

double Frame::error() const { return cg_->residual; }

bool Frame::rhs() {
  b2_ = get_LHS_norm2(cg_, (int)count_, b_);
  // The bound is absolute: |b| below 1e-15 counts as zero, which keeps b2_ usable as a divisor.
  if (b2_ < 1e-30) {
    zero_rhs_exit(cg_, (int)count_, x_);
    return false;
  }
  return true;
}

bool Frame::newton_step() const { return cg_->nonlinear_mode == 1; }

double Frame::closer_start(double *r, double rr) {
  return start_from_zero_when_closer(cg_->nonlinear_mode, count_, b_, x_, r, rr);
}

bool Frame::start(double rr0, NonlinearRule rule) {
  double res0 = std::sqrt(rr0 / b2_);
  cg_->initial_residual = res0;
  cg_->residual = res0;
  if (detailed_start_) check_printf("[residual]     %5d  %12.5e  %12.5e  %12.5e\n", 0, res0, rr0, b2_);
  residual_line_print_out(0, res0);
  residual_line_check(0, res0);
  copy_vector(x_, best_);
  kept_ = BestIterate(res0);
  // A NaN would fail the comparisons below and let the iteration begin, so it ends here with the
  // status the constructor set.
  if (!std::isfinite(res0)) return true;  // status 0, no iteration
  if (cg_->nonlinear_mode == 1) {
    if (rule == NonlinearRule::Standard) {
      if (nonlinear_no_iteration(cg_, res0, &tol_)) {
        cg_->status = -1;
        return true;
      }
    } else {
      if (res0 < cg_->ICCG_CONV) {
        cg_->status = -1;
        return true;
      }
      double r = nonlinear_tolerance_ratio(cg_);
      // With ICCG_CONV 1e-6, r 0.1 and res0 1e-2, q is the smaller of 1e-4 and 1e-3, so tol_
      // becomes 1e-4; with res0 1e-5, q is 1e-7 and ICCG_CONV holds as the floor.
      double q = 0.01 * res0 < r * res0 ? 0.01 * res0 : r * res0;
      tol_ = q > cg_->ICCG_CONV ? q : cg_->ICCG_CONV;
    }
  }
  if (res0 < tol_) {
    cg_->status = 1;
    return true;
  }
  return false;
}

Frame::Action Frame::judge(int i, double res, bool restart, bool line) {
  bool improved = false;
  Action act = decide(i, res, restart, line, true, &improved);
  // This copy comes before the one on Stop, so a last iterate that is also the best is the one
  // returned.
  if (improved) copy_vector(x_, best_);
  if (act == Stop) copy_vector(best_, x_);
  return act;
}

Frame::Action Frame::judge_in_team(int i, double res, bool restart, bool lead, bool *improved) {
  return decide(i, res, restart, lead, lead, improved);
}

Frame::Action Frame::decide(int i, double res, bool restart, bool line, bool report, bool *improved) {
  if (line) {
    residual_line_check(i, res);
    if (i % 50 == 0) residual_line_print_out(i, res);
  }
  double before = kept_.res;
  *improved = kept_.improves(res, i, cg_->DIV_FACTOR);
  // With tol_ 1e-6 and DIV_FACTOR 10, a gain under 1e-7 sets the mark, and later larger gains do
  // not clear it.
  if (rule_ == StopRule::StagnationMark && res < before && i != 1 && before - res < tol_ / cg_->DIV_FACTOR)
    mark_ = 1;
  bool converged = res < tol_;
  int count = rule_ == StopRule::StagnationMark ? mark_ : kept_.diverging;
  if (converged || count > cg_->DIV_ITERATIONS) {
    if (report) {
      if (!converged) residual_line_print_out(i, res);
      report_outcome(converged ? 1 : 0, i);
    }
    return Stop;
  }
  return restart ? Restart : Continue;
}

void Frame::breakdown(int i, double rr_true) {
  double res = std::sqrt(rr_true / b2_);
  // The current x is offered as best iterate first, since outcome() overwrites x with best.
  kept_.track((int)count_, res, i, x_, best_, cg_->DIV_FACTOR);
  if (res < tol_) {
    residual_line_check(i, res);
    outcome(1, i);
    return;
  }
  check_printf("*** Breakdown of the iteration at %d ***\n", i);
  residual_line_print_out(i, res);
  outcome(SOLVER_STATUS_BREAKDOWN, i);
}

void Frame::limit_reached(int done) {
  // A negative count would lower total_iterations.
  if (done < 0) done = 0;
  if (line_at_limit_) residual_line_print_out(done, kept_.res);
  outcome(0, done);
}

void Frame::copy_vector(const double *from, double *to) const {
  if (team_ != nullptr && team_->n() > 0)
    team_->copy((int)(count_ / team_->n()), from, to);
  else
    for (long k = 0; k < count_; k++) to[k] = from[k];
}

void Frame::outcome(int status, int done) {
  copy_vector(best_, x_);
  report_outcome(status, done);
}

void Frame::report_outcome(int status, int done) {
  cg_->status = status;
  cg_->residual = kept_.res;
  // This is the iteration of the best iterate, while iterations_done is the number run: best at 40
  // and stopped at 55 gives 40 and 55, and total_iterations, which is not reset per solve, grows
  // by 55.
  cg_->iterations = kept_.it;
  cg_->total_iterations += done;
  cg_->iterations_done = done;
  cg_->last_residual = kept_.last;
}

}  // namespace krylov
