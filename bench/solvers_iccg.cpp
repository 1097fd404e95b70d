// ICCG on curl-curl systems of lowest-order edge elements on a structured
// brick grid of the unit cube (n x A = 0 on the boundary), with the tree gauge
// and without it (singular system, divergence-free source current so that the
// right-hand side is consistent), serially and with all processors.
//
// Usage: bench_iccg CELLS [THREADS] [TOLERANCE]
//   CELLS bricks per direction (33: about 100k unknowns, 70: about 1M)
//   THREADS for the parallel runs (default: all processors)
// Columns: unknowns and stored lower entries, iterations run, final shift,
// seconds of the factorisation and of the solve, true relative residual
// |b - A x| / |b|, bytes of the matrix, factor and work arrays, peak RSS.
// On a machine whose cores are busy with other work, run the parallel case
// with OMP_WAIT_POLICY=passive: spinning threads at the solver's barriers
// otherwise take the processor time the working threads need.
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_clock.h"
#include "curl_curl_grid.h"
#include "solvers/system_equation.h"
#include "core/allocate.h"
#include "input/solver_controls.h"
#include "solvers/ic_factorisation.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"

static double true_relative_residual(const qv_grid::LowerSystem &S, const double *x) {
  std::vector<double> r(S.n);
  qv_grid::symmetric_product(S, x, r.data());
  double rr = 0, bb = 0;
  for (int i = 0; i < S.n; i++) rr += (S.rhs[i] - r[i]) * (S.rhs[i] - r[i]), bb += S.rhs[i] * S.rhs[i];
  return std::sqrt(rr / bb);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s CELLS [THREADS] [TOLERANCE]\n", argv[0]);
    return 2;
  }
  int cells = atoi(argv[1]);
  int all = argc > 2 ? atoi(argv[2]) : omp_get_num_procs();
  double tol = argc > 3 ? atof(argv[3]) : 1e-6;
  if (cells < 2 || all < 1) return 2;
  qv_grid::EdgeGrid G(cells, cells, cells);
  const char *wait = getenv("OMP_WAIT_POLICY");
  printf("grid %d^3 bricks, tolerance %.1e, parallel runs on %d threads, OMP_WAIT_POLICY=%s\n", cells, tol, all,
         wait ? wait : "(default)");
  printf("%-12s %8s %9s %7s %9s %8s %8s %8s %9s %8s %8s\n", "gauge", "unknowns", "entries", "threads", "iters",
         "shift", "factor_s", "solve_s", "true_res", "matrixMB", "peakMB");
  for (int gauge : {0, -1}) {
    double t0 = now();
    qv_grid::LowerSystem S = qv_grid::assemble(G, gauge == 0, 0.0);
    double t_assemble = now() - t0;
    for (int threads : {1, all}) {
      _CG_ITERATION controls{};
      controls.ICCG_CONV = tol;
      controls.DIV_FACTOR = 10.0;
      controls.DIV_ITERATIONS = 100000;
      controls.scaling = 1;
      controls.renew_rhs_norm = 1;
      controls.accel_factor = 1.0;
      controls.MAX_ITERATIONS = 0;
      cg_iteration = &controls;
      numthreads = numBlockICCG = threads;
      parallel_type = threads > 1 ? 1 : 0;
      parallelFlag = threads > 1 ? 1 : 0;
      _SYSTEM_EQUATION *system = qv_grid::make_system(S);
      double m = (double)S.index.size(), n = S.n;
      double matrix_mb = (m * (8 + 8 + 4) + n * (4 + 4 + 8 + 8) + 7 * n * 8) / 1048576.0;
      double t1 = now();
      sparse_matrix_preconditioning(system->matrix, system, &controls);
      double t2 = now();
      sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
      double t3 = now();
      double res = true_relative_residual(S, system->solution);
      printf("%-12s %8d %9zu %7d %9d %8.2f %8.2f %8.2f %9.2e %8.0f %8ld%s\n",
             gauge == 0 ? "tree(0)" : "none(-1)", S.n, S.index.size(), threads, controls.total_iterations,
             controls.accel_factor, t2 - t1, t3 - t2, res, matrix_mb, peak_rss_mb(),
             controls.status == 1 ? "" : "  NOT CONVERGED");
      fflush(stdout);
      system_equation_free(&system);
      solver_thread_buffers_free();
      if (all == 1) break;
    }
    printf("  (assembly of the %s system: %.2f s)\n", gauge == 0 ? "gauged" : "ungauged", t_assemble);
  }
  return 0;
}
