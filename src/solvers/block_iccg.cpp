#include <omp.h>

#include <cmath>

#include "core/allocate.h"
#include "solvers/block_interface_order.h"
#include "solvers/solve_controls.h"
#include "solvers/convergence.h"
#include "solvers/iccg.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"
#include "solvers/symmetric_kernels.h"

namespace {

struct BlockSystem {
  int n;
  const int *rp, *ne, *index;
  const double *a, *L, *Diag;
  int code;
  const int *low;  // per thread: the lowest row its product adds to
  SolverTeamBarrier *meet;
  const BlockInterfaceOrder *order;  // the interface form of the factor, or null

  void product(const double *v, double *y, int t, int f, int e) const {
    dprodm_openmp_from(n, rp, index, a, v, y, t, f, e, low[t], meet);
  }
  // z = M^-1 r on the own rows [f, e); ends with z's own rows final (the
  // Gauss-Seidel form writes other threads' rows: a barrier closes it; the
  // interface form meets inside).
  void precondition(const double *r, double *z, int t, int f, int e) const {
    if (order != nullptr) {
      interface_form_precondition(*order, L, Diag, r, z, t, f, e < n ? e : n, meet);
    } else if (code == 1) {
      symmetricGaussSeidelPreConditioning_openmp(n, rp, index, ne, a, r, z, t, f, e);
#pragma omp barrier
    } else {
      icsolv_block_openmp(n, rp, index, ne, L, Diag, r, z, t, f, e);
    }
  }
  // r = b - A x on the own rows [f, e), q = A x; returns the own part of |r|^2
  // (barrier inside, none at the end).
  double residual(const double *b, const double *x, double *r, double *q, int t, int f, int e) const {
    product(x, q, t, f, e);
    double rr = 0;
    for (int k = f; k < e; k++) {
      r[k] = b[k] - q[k];
      rr += r[k] * r[k];
    }
    return rr;
  }
};

}  // namespace

// Every thread keeps the rows [f, e) of its block. The scalars of an
// iteration (alpha, the residual, rho, the stop) are formed by every thread
// alike from the per-thread partial sums, added in thread order, so the team
// needs no single thread and meets only where a thread reads rows of another:
// before a product (p or x complete), inside it (the partial sums of the
// rows), and after each set of partial sums.
void Block_ICCG_real_openmp(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg,
                            const BlockInterfaceOrder *order) {
  cg->status = 0;
  cg->iterations = 0;
  const int T = numthreads < 1 ? 1 : numthreads;
  long ln = n;
  double *r = work, *p = work + ln, *z = work + 2 * ln, *best = work + 3 * ln, *q = work + 4 * ln;
  solver_team_prepare();
  solver_thread_buffers_allocate(n);
  // Partial sums, one slot per thread for each sum of an iteration.
  double *sums = real_allocate(5l * T, "subSum");
  double *subPq = sums, *subRr = sums + T, *subRz = sums + 2 * T, *subTrue = sums + 3 * T, *subRz2 = sums + 4 * T;
  int *low = int_allocate((unsigned long)T, "low rows of the product");
  BlockSystem S{n,      A->profile->row_head_pointers, A->profile->no_elements_in_rows, A->profile->index,
                A->matrix_lower, A->L, A->Diag, cg->SOLVER == 1 ? 1 : 0, low, nullptr, order};
  int limit = cg->MAX_ITERATIONS != 0 ? cg->MAX_ITERATIONS : n + 10;
  double tol = cg->ICCG_CONV;
  auto release = [&]() {
    FREE(&sums, "subSum");
    FREE(&low, "low rows of the product");
  };
  double b2 = get_LHS_norm2(cg, n, b);
  if (b2 < 1e-30) {
    zero_rhs_exit(cg, n, x);
    release();
    return;
  }
  // Start: q = A x, r = b - q, z = M^-1 r, p = z, best = x; the sums by
  // thread. The start from zero (x = 0, r = b) when it is the closer one.
#pragma omp parallel num_threads(T)
  {
    int t = omp_get_thread_num(), f, e;
    solver_block_range(n, T, t, &f, &e);
    low[t] = dprodm_openmp_low_row(S.rp, S.index, f, e < n ? e : n);
    double rr = S.residual(b, x, r, q, t, f, e);
    double bb = 0;
    for (int i = f; i < e; i++) bb += b[i] * b[i];
    subRr[t] = rr;
    subTrue[t] = bb;
#pragma omp barrier
    if (solve_starts_from_zero(cg->nonlinear_mode, solver_thread_sum(subRr, T), solver_thread_sum(subTrue, T))) {
      for (int i = f; i < e; i++) {
        x[i] = 0.0;
        r[i] = b[i];
      }
      rr = bb;
#pragma omp barrier
    }
    S.precondition(r, z, t, f, e);
    double rz = 0;
    for (int i = f; i < e; i++) {
      p[i] = z[i];
      rz += r[i] * z[i];
      best[i] = x[i];
    }
    subPq[t] = rz;
#pragma omp barrier
    subRr[t] = rr;
  }
  double rho0 = solver_thread_sum(subPq, T);
  double res0 = std::sqrt(solver_thread_sum(subRr, T) / b2);
  // The exits at the start are those of the sequential ICCG (the threads
  // have copied x into best above).
  if (start_ends_solve(cg, n, res0, false, x, nullptr, &tol)) {
    release();
    return;
  }
  BestIterate kept(res0);
  bool stopped = false;
  SolverTeamBarrier meet(T);
  S.meet = &meet;
#pragma omp parallel num_threads(T)
  {
    int t = omp_get_thread_num(), f, e;
    solver_block_range(n, T, t, &f, &e);
    // Each thread's copy of the scalars and of the best-iterate record: the
    // same values in every thread, so the same decisions.
    double rho = rho0;
    BestIterate mine = kept;
    for (int i = 1; i <= limit; i++) {
      meet.wait();
      S.product(p, q, t, f, e);
      double pq = 0;
      for (int k = f; k < e; k++) pq += p[k] * q[k];
      subPq[t] = pq;
      meet.wait();
      double alpha = rho / solver_thread_sum(subPq, T);
      double rr = 0;
      for (int k = f; k < e; k++) {
        x[k] += alpha * p[k];
        r[k] -= alpha * q[k];
        rr += r[k] * r[k];
      }
      subRr[t] = rr;
      S.precondition(r, z, t, f, e);
      double rz = 0;
      for (int k = f; k < e; k++) rz += r[k] * z[k];
      subRz[t] = rz;
      meet.wait();
      double res = std::sqrt(solver_thread_sum(subRr, T) / b2);
      double rz_new = solver_thread_sum(subRz, T);
      bool restart = false;
      if (res < tol) {
        // A candidate: the true residual r = b - A x decides (q is free
        // until the next product); z follows the new r.
        subTrue[t] = S.residual(b, x, r, q, t, f, e);
        meet.wait();
        res = std::sqrt(solver_thread_sum(subTrue, T) / b2);
        restart = !(res < tol);
        S.precondition(r, z, t, f, e);
        rz = 0;
        for (int k = f; k < e; k++) rz += r[k] * z[k];
        subRz2[t] = rz;
        meet.wait();
        rz_new = solver_thread_sum(subRz2, T);
      }
      if (t == 0) {
        residual_line_check(i, res);
        if (i % 50 == 0) residual_line_print_out(i, res);
      }
      if (mine.improves(res, i, cg->DIV_FACTOR))
        for (int k = f; k < e; k++) best[k] = x[k];
      bool converged = res < tol;
      if (converged || mine.diverging > cg->DIV_ITERATIONS) {
        if (t == 0) {
          cg->status = converged ? 1 : 0;
          if (!converged) residual_line_print_out(i, res);
          cg->residual = mine.res;
          cg->iterations = mine.it;
          cg->total_iterations += i;
          cg->iterations_done = i;
          cg->last_residual = res;
          stopped = true;
        }
        for (int k = f; k < e; k++) x[k] = best[k];
        break;
      }
      if (restart) {
        for (int k = f; k < e; k++) p[k] = z[k];
      } else {
        double beta = rz_new / rho;
        for (int k = f; k < e; k++) p[k] = z[k] + beta * p[k];
      }
      rho = rz_new;
    }
    if (t == 0) kept = mine;
  }
  if (!stopped) {
#pragma omp parallel num_threads(T)
    {
      int f, e;
      solver_block_range(n, T, omp_get_thread_num(), &f, &e);
      for (int k = f; k < e; k++) x[k] = best[k];
    }
    cg->status = 0;
    cg->residual = kept.res;
    cg->iterations = kept.it;
    cg->total_iterations += limit > 0 ? limit : 0;
    cg->iterations_done = limit > 0 ? limit : 0;
    cg->last_residual = kept.last;
  }
  release();
}
