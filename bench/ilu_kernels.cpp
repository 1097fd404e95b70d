// The kernels of the asymmetric solvers on threads: the product with an
// asymmetric matrix, the incomplete LU substitution (alone and in dependency
// order on the threads) and a whole ILU-BiCGSTAB solve through the driver,
// on an asymmetric relative of the curl-curl and mass matrix of
// lowest-order edge elements on a brick grid of the unit cube (no gauge;
// upper entries up to 15 % off the lower ones; complex: an imaginary part
// of the weight of the real one).
//
// Usage: bench_ilu CELLS [complex 0/1] [THREADS,THREADS,..] [REPEAT] [ITERATIONS]
//   CELLS bricks per direction (40: about 200k unknowns)
// Per thread count: milliseconds per product and per substitution (the
// least of REPEAT), the levels of the two sweeps, then ITERATIONS (default
// 100) iterations of the solve: seconds, milliseconds per iteration, the
// true relative residual reached and the difference to the first thread
// count's iterate.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "curl_curl_grid.h"
#include "core/allocate.h"
#include "input/solver_controls.h"
#include "solvers/ilu_threads.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_kernels.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_ilu CELLS [complex 0/1] [THREADS,..] [REPEAT]\n");
    return 2;
  }
  const int cells = std::atoi(argv[1]);
  const bool complex = argc > 2 && std::atoi(argv[2]) != 0;
  std::vector<int> counts;
  {
    std::string list = argc > 3 ? argv[3] : "1,8";
    for (size_t at = 0; at <= list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      counts.push_back(std::atoi(list.substr(at, comma - at).c_str()));
      at = comma + 1;
    }
  }
  const int repeat = argc > 4 ? std::atoi(argv[4]) : 5;
  const int iterations = argc > 5 ? std::atoi(argv[5]) : 100;
  qv_grid::LowerSystem K = qv_grid::assemble(qv_grid::EdgeGrid(cells, cells, cells), false, 40.0);
  const int n = K.n, m = (int)K.index.size(), c = complex ? 2 : 1;
  std::vector<int> rp = K.row_head_pointers, ne(n), index(m);
  std::vector<double> lower(c * m), upper(c * m), b(c * n);
  for (int i = 0; i < n; i++) {
    ne[i] = rp[i + 1] - rp[i] - 1;
    for (int p = rp[i]; p < rp[i + 1]; p++) {
      const bool diagonal = p == rp[i + 1] - 1;
      index[p] = K.index[p] - 1;
      lower[c * p] = K.values[p];
      upper[c * p] = K.values[p] * (diagonal ? 1.0 : 1.0 + 0.15 * std::sin(1.7 * p));
      if (complex) {
        lower[c * p + 1] = 0.8 * K.values[p];
        upper[c * p + 1] = 0.8 * K.values[p] * (diagonal ? 1.0 : 1.0 - 0.2 * std::cos(0.9 * p));
      }
    }
  }
  for (int k = 0; k < c * n; k++) b[k] = 1.0 + 0.1 * (k % 7) - 0.05 * (k % 3);
  std::printf("%s asymmetric system: %d unknowns, %d positions\n", complex ? "complex" : "real", n, m);
  std::vector<double> L(c * m), U(c * m);
  double shift = 1.0;
  double t0 = now();
  if (complex)
    ILU_decomposition_complex(n, m, rp.data(), ne.data(), index.data(), lower.data(), upper.data(), L.data(),
                              U.data(), &shift, 0);
  else
    ILU_decomposition(n, m, rp.data(), ne.data(), index.data(), lower.data(), upper.data(), L.data(), U.data(),
                      &shift, 0);
  std::printf("factorisation %.3f s (one thread)\n", now() - t0);
  std::fflush(stdout);
  const krylov::IluOperator op{n, m, index.data(), ne.data(), rp.data(), lower.data(), upper.data(),
                               L.data(), U.data(), complex};
  std::vector<double> v(c * n), y(c * n), z(c * n);
  for (int k = 0; k < c * n; k++) v[k] = std::sin(0.37 * k) + 0.2;
  _CG_ITERATION controls{};
  cg_iteration = &controls;
  std::vector<double> reference;
  for (int threads : counts) {
    numthreads = numBlockICCG = threads;
    solver_team_prepare();
    const krylov::IluTeamOperator team(op, threads);
    double product = 1e30, alone = 1e30, levels = 1e30;
    team.team().run([&] {
      for (int r = 0; r < repeat; r++) {
        double s = now();
        team.product(v.data(), y.data());
        product = std::min(product, now() - s);
        s = now();
        op.precondition(v.data(), z.data());
        alone = std::min(alone, now() - s);
        if (threads > 1) {
          s = now();
          team.precondition_on_threads(v.data(), z.data());
          levels = std::min(levels, now() - s);
        }
      }
    });
    std::printf("%d thread(s): product %.2f ms, substitution alone %.2f ms, on the threads %.2f ms "
                "(levels %d forward, %d backward)\n",
                threads, 1e3 * product, 1e3 * alone, threads > 1 ? 1e3 * levels : 1e3 * alone,
                team.forward_levels(), team.backward_levels());
    std::fflush(stdout);
    // The whole solve through the driver (BiCGSTAB, the solvers' parallel mode).
    controls = _CG_ITERATION{};
    controls.ICCG_CONV = 1e-14;
    controls.DIV_FACTOR = 10.0;
    controls.DIV_ITERATIONS = 100000;
    controls.scaling = 1;
    controls.renew_rhs_norm = 1;
    controls.accel_factor = 1.0;
    controls.SOLVER = 6;
    controls.MAX_ITERATIONS = iterations;
    parallel_type = parallelFlag = 1;
    _SYSTEM_EQUATION *system = system_equation_create(n, m, 1, complex ? 1 : 0, &controls);
    system->solver = 6;
    _SPARSE_MATRIX *A = system->matrix;
    for (int i = 0; i <= n; i++) A->profile->row_head_pointers[i] = rp[i];
    for (int i = 0; i < n; i++) A->profile->no_elements_in_rows[i] = ne[i];
    for (int p = 0; p < m; p++) A->profile->index[p] = index[p] + 1;
    for (int k = 0; k < c * m; k++) {
      A->matrix_lower[k] = lower[k];
      A->matrix_upper[k] = upper[k];
    }
    for (int k = 0; k < c * n; k++) {
      system->RHS[k] = b[k];
      system->solution[k] = 0;
    }
    double s = now();
    sparse_matrix_solver(A, system->RHS, system->solution, system, &controls, nullptr);
    const double seconds = now() - s;
    std::vector<double> x(system->solution, system->solution + c * n), r(b);
    system_equation_free(&system);
    if (complex)
      multi_matrix_vector_COMPLEX(n, index.data(), ne.data(), rp.data(), lower.data(), upper.data(), -1.0, x.data(),
                                  r.data());
    else
      multi_matrix_vector(n, index.data(), ne.data(), rp.data(), lower.data(), upper.data(), -1.0, x.data(),
                          r.data());
    double r2 = 0, b2 = 0, d2 = 0, x2 = 0;
    for (int k = 0; k < c * n; k++) {
      r2 += r[k] * r[k];
      b2 += b[k] * b[k];
    }
    if (reference.empty()) reference = x;
    for (int k = 0; k < c * n; k++) {
      d2 += (x[k] - reference[k]) * (x[k] - reference[k]);
      x2 += reference[k] * reference[k];
    }
    std::printf("    BiCGSTAB: %d iterations, %.2f s (factorisation included), %.2f ms per iteration, residual "
                "%.2e, difference to the first %.2e, peak %ld MB\n",
                controls.total_iterations, seconds, 1e3 * seconds / std::max(1, controls.total_iterations),
                std::sqrt(r2 / b2), std::sqrt(d2 / x2), peak_rss_mb());
    std::fflush(stdout);
  }
  return 0;
}
