#include <omp.h>

#include <cmath>

#include "core/allocate.h"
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

  void product(const double *v, double *y, int t, int f, int e) const {
    dprodm_openmp(n, rp, ne, index, a, v, y, t, f, e);
  }
  void precondition(const double *r, double *z, int t, int f, int e) const {
    if (code == 1)
      symmetricGaussSeidelPreConditioning_openmp(n, rp, index, ne, a, r, z, t, f, e);
    else
      icsolv_block_openmp(n, rp, index, ne, L, Diag, r, z, t, f, e);
  }
  // r = b - A x on the own rows [f, e), q = A x; returns the own part of |r|^2
  // (barrier inside, none at the end).
  double residual(const double *b, const double *x, double *r, double *q, int t, int f, int e) const {
    product(x, q, t, f, e);
#pragma omp barrier
    double rr = 0;
    for (int k = f; k < e; k++) {
      r[k] = b[k] - q[k];
      rr += r[k] * r[k];
    }
    return rr;
  }
};

}  // namespace

void Block_ICCG_real_openmp(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg) {
  cg->status = 0;
  cg->iterations = 0;
  const int T = numthreads < 1 ? 1 : numthreads;
  long ln = n;
  double *r = work, *p = work + ln, *z = work + 2 * ln, *best = work + 3 * ln, *q = work + 4 * ln;
  BlockSystem S{n, A->profile->row_head_pointers, A->profile->no_elements_in_rows, A->profile->index,
                A->matrix_lower, A->L, A->Diag, cg->SOLVER == 1 ? 1 : 0};
  solver_team_prepare();
  solver_thread_buffers_allocate(n);
  double *subSum0 = real_allocate(T, "subSum0");
  double *subSum1 = real_allocate(T, "subSum1");
  int limit = cg->MAX_ITERATIONS != 0 ? cg->MAX_ITERATIONS : n + 10;
  double tol = cg->ICCG_CONV;
  auto release = [&]() {
    FREE(&subSum0, "subSum0");
    FREE(&subSum1, "subSum1");
  };
  double b2 = get_LHS_norm2(cg, n, b);
  if (b2 < 1e-30) {
    zero_rhs_exit(cg, n, x);
    release();
    return;
  }
  // Start: q = A x, r = b - q, z = M^-1 r, p = z, best = x; the sums by thread.
#pragma omp parallel num_threads(T)
  {
    int t = omp_get_thread_num(), f, e;
    solver_block_range(n, T, t, &f, &e);
    double rr = S.residual(b, x, r, q, t, f, e);
#pragma omp barrier
    S.precondition(r, z, t, f, e);
#pragma omp barrier
    double rz = 0;
    for (int i = f; i < e; i++) {
      p[i] = z[i];
      rz += r[i] * z[i];
      best[i] = x[i];
    }
    subSum0[t] = rz;
    subSum1[t] = rr;
  }
  double rho = solver_thread_sum(subSum0, T);
  double res0 = std::sqrt(solver_thread_sum(subSum1, T) / b2);
  cg->initial_residual = res0;
  BestIterate kept(res0);
  residual_line_print_out(0, res0);
  residual_line_check(0, res0);
  if (cg->nonlinear_mode == 1 && nonlinear_no_iteration(cg, res0, &tol)) {
    cg->status = -1;
    cg->residual = res0;
    release();
    return;
  }
  if (res0 < tol) {
    cg->status = 1;
    cg->residual = res0;
    release();
    return;
  }
  bool go_on = true;
  int i;
  for (i = 1; i <= limit && go_on; i++) {
    double alpha = 0, rz_new = 0, res = 0;
    bool stop = false, restart = false;
#pragma omp parallel num_threads(T)
    {
      int t = omp_get_thread_num(), f, e;
      solver_block_range(n, T, t, &f, &e);
      S.product(p, q, t, f, e);
#pragma omp barrier
      double pq = 0;
      for (int k = f; k < e; k++) pq += p[k] * q[k];
      subSum0[t] = pq;
#pragma omp barrier
#pragma omp single
      alpha = rho / solver_thread_sum(subSum0, T);
      for (int k = f; k < e; k++) {
        x[k] += alpha * p[k];
        r[k] -= alpha * q[k];
      }
      double rr = 0;
      for (int k = f; k < e; k++) rr += r[k] * r[k];
      subSum1[t] = rr;
#pragma omp barrier
#pragma omp single
      {
        res = std::sqrt(solver_thread_sum(subSum1, T) / b2);
        restart = res < tol;  // candidate: the true residual decides
      }
      if (restart) {
        // r = b - A x on the own rows (q is free until the next product).
        subSum1[t] = S.residual(b, x, r, q, t, f, e);
#pragma omp barrier
#pragma omp single
        {
          res = std::sqrt(solver_thread_sum(subSum1, T) / b2);
          restart = !(res < tol);
        }
      }
      S.precondition(r, z, t, f, e);
#pragma omp barrier
      double rz = 0;
      for (int k = f; k < e; k++) rz += r[k] * z[k];
      subSum0[t] = rz;
#pragma omp barrier
#pragma omp single
      {
        rz_new = solver_thread_sum(subSum0, T);
        residual_line_check(i, res);
        if (i % 50 == 0) residual_line_print_out(i, res);
        kept.track(n, res, i, x, best, cg->DIV_FACTOR);
        bool converged = res < tol;
        stop = converged || kept.diverging > cg->DIV_ITERATIONS;
        if (stop) {
          cg->status = converged ? 1 : 0;
          if (!converged) residual_line_print_out(i, res);
          cg->residual = kept.res;
          cg->iterations = kept.it;
          cg->total_iterations += i;
        }
      }
      if (stop) {
        for (int k = f; k < e; k++) x[k] = best[k];
      } else {
        double beta = restart ? 0.0 : rz_new / rho;
        for (int k = f; k < e; k++) p[k] = z[k] + beta * p[k];
      }
    }
    if (stop) go_on = false;
    rho = rz_new;
  }
  if (go_on) {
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
  }
  release();
}
