// Complex symmetric solvers on the eddy-current system H + j w C of
// lowest-order edge elements on a structured brick grid of the unit cube
// (tree gauge, n x A = 0 on the boundary): a conducting block beside a
// source column. Compared with the real ICCG on K + w C, which has the same
// pattern, and with COCG without its incomplete Cholesky factor (the
// diagonally scaled system only). THREADS above 1 runs them as a run with
// PARALLEL_NO THREADS does: the block factor (one block per thread) and the
// solvers' team.
//
// Usage: bench_complex CELLS [TOLERANCE] [W_SIGMA] [THREADS]
//   CELLS bricks per direction (54: about 320k complex unknowns)
//   W_SIGMA omega times the conductivity of the block (default 100)
//   THREADS solver threads (default 1)
// Columns: solver, unknowns, iterations, seconds of the factorisation and of
// the solve, milliseconds per iteration, true relative residual
// |b - A x| / |b|, bytes per unknown of matrix, factor and work arrays, peak RSS.
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

#include "bench_clock.h"
#include "curl_curl_grid.h"
#include "solvers/system_equation.h"
#include "core/allocate.h"
#include "input/solver_controls.h"
#include "solvers/ic_factorisation.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"

// The system record of the split system: complex K + j C, or real K + C.
static _SYSTEM_EQUATION *make_system(const qv_grid::SplitSystem &S, int code, bool complex) {
  const qv_grid::LowerSystem &K = S.K;
  cg_iteration->SOLVER = code;
  _SYSTEM_EQUATION *system = CALLOC_T<_SYSTEM_EQUATION>(1, "system_equation");
  system->n = K.n;
  system->m = (int)K.index.size();
  system->solver = code;
  system->complex = complex ? 1 : 0;
  system->matrix = sparse_matrix_create(K.n, system->m, system, cg_iteration);
  _SPARSE_MATRIX *A = system->matrix;
  for (int i = 0; i <= K.n; i++) A->profile->row_head_pointers[i] = K.row_head_pointers[i];
  for (int i = 0; i < K.n; i++)
    A->profile->no_elements_in_rows[i] = K.row_head_pointers[i + 1] - K.row_head_pointers[i] - 1;
  for (size_t p = 0; p < K.index.size(); p++) {
    A->profile->index[p] = K.index[p];
    if (complex) {
      A->matrix_lower[2 * p] = K.values[p];
      A->matrix_lower[2 * p + 1] = S.C[p];
    } else {
      A->matrix_lower[p] = K.values[p] + S.C[p];
    }
  }
  int c = complex ? 2 : 1;
  system->solution = real_allocate((unsigned long)c * K.n, "system->solution");
  system->RHS = real_allocate((unsigned long)c * K.n, "system->RHS");
  for (int i = 0; i < c * K.n; i++) system->RHS[i] = 0;
  for (int i = 0; i < K.n; i++) system->RHS[c * i] = K.rhs[i];
  return system;
}

// |b - A x| / |b| of the unscaled system (A = K + s C, s = j or 1).
static double true_relative_residual(const qv_grid::SplitSystem &S, const double *x, bool complex) {
  using cd = std::complex<double>;
  const qv_grid::LowerSystem &K = S.K;
  std::vector<cd> r(K.n);
  auto xv = [&](int i) { return complex ? cd(x[2 * i], x[2 * i + 1]) : cd(x[i], 0); };
  for (int i = 0; i < K.n; i++) r[i] = K.rhs[i];
  for (int i = 0; i < K.n; i++)
    for (int p = K.row_head_pointers[i]; p < K.row_head_pointers[i + 1]; p++) {
      int j = K.index[p] - 1;
      cd a = complex ? cd(K.values[p], S.C[p]) : cd(K.values[p] + S.C[p], 0);
      r[i] -= a * xv(j);
      if (j != i) r[j] -= a * xv(i);
    }
  double rr = 0, bb = 0;
  for (int i = 0; i < K.n; i++) rr += std::norm(r[i]), bb += K.rhs[i] * K.rhs[i];
  return std::sqrt(rr / bb);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s CELLS [TOLERANCE] [W_SIGMA]\n", argv[0]);
    return 2;
  }
  int cells = atoi(argv[1]);
  double tol = argc > 2 ? atof(argv[2]) : 1e-6;
  double w_sigma = argc > 3 ? atof(argv[3]) : 100.0;
  int threads = argc > 4 ? atoi(argv[4]) : 1;
  if (cells < 2 || !(tol > 0) || !(w_sigma > 0) || threads < 1) return 2;
  numthreads = numBlockICCG = threads;
  parallel_type = parallelFlag = threads > 1 ? 1 : 0;
  qv_grid::EdgeGrid G(cells, cells, cells);
  auto block = [w_sigma](double x, double y, double z) {
    return (x > 0.65 && x < 0.9 && y > 0.25 && y < 0.75 && z > 0.25 && z < 0.75) ? w_sigma : 0.0;
  };
  double t0 = now();
  qv_grid::SplitSystem S = qv_grid::assemble_split(G, true, block, 0.12);
  printf("grid %d^3 bricks, tree gauge, %d unknowns, %zu stored lower entries, w sigma = %g in the block, "
         "tolerance %.1e, %d thread(s), assembly %.2f s\n",
         cells, S.K.n, S.K.index.size(), w_sigma, tol, threads, now() - t0);
  printf("%-22s %9s %8s %8s %8s %9s %9s %8s %8s\n", "solver", "unknowns", "iters", "factor_s", "solve_s", "ms/iter",
         "true_res", "B/unknown", "peakMB");
  struct Run {
    const char *name;
    bool complex;
    int code;
    bool preconditioned;
    int work_vectors;  // of n values (complex: pairs)
  };
  const Run runs[] = {{"real ICCG (K + wC)", false, 0, true, 5},   {"IC-COCG", true, 0, true, 5},
                      {"COCG (scaling only)", true, 0, false, 5},  {"IC-COCR", true, 12, true, 6},
                      {"IC-QMR-COCG", true, 13, true, 7},           {"IC-QMR-COCR", true, 14, true, 8}};
  for (const Run &run : runs) {
    _CG_ITERATION controls{};
    controls.ICCG_CONV = tol;
    controls.DIV_FACTOR = 10.0;
    controls.DIV_ITERATIONS = 100000;
    controls.scaling = 1;
    controls.renew_rhs_norm = 1;
    controls.accel_factor = 1.0;
    controls.MAX_ITERATIONS = 30000;
    cg_iteration = &controls;
    _SYSTEM_EQUATION *system = make_system(S, run.code, run.complex);
    _SPARSE_MATRIX *A = system->matrix;
    double t1 = now();
    sparse_matrix_preconditioning(A, system, &controls);
    double t2 = now();
    int c = run.complex ? 2 : 1;
    long n = S.K.n, m = (long)S.K.index.size();
    if (!run.preconditioned) {
      // The factor of the identity: the iteration sees the scaled matrix alone.
      for (long p = 0; p < c * m; p++) A->L[p] = 0;
      for (long i = 0; i < n; i++) {
        A->Diag[c * i] = 1;
        if (c == 2) A->Diag[2 * i + 1] = 0;
      }
    }
    sparse_matrix_solver(A, system->RHS, system->solution, system, &controls, nullptr);
    double t3 = now();
    double res = true_relative_residual(S, system->solution, run.complex);
    // Values, factor, columns; per row: row heads, counts, pivots, scaling,
    // right-hand side, solution and the solver's work vectors.
    double bytes = (double)m * (2 * c * 8 + 4) + (double)n * (4 + 4 + c * 8 + 8 + 2 * c * 8 + run.work_vectors * c * 8);
    int its = controls.total_iterations;
    printf("%-22s %9ld %8d %8.2f %8.2f %9.3f %9.2e %8.0f %8ld%s\n", run.name, n, its, t2 - t1, t3 - t2,
           its > 0 ? 1e3 * (t3 - t2) / its : 0.0, res, bytes / n, peak_rss_mb(),
           controls.status == 1 ? "" : "  NOT CONVERGED");
    fflush(stdout);
    system_equation_free(&system);
  }
  return 0;
}
