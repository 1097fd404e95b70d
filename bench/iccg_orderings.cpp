// ICCG iterations and times of the stored system of a run under three forms
// of the preconditioner, to judge the thread-block form against orderings
// that keep the one-thread count:
//   one thread    the incomplete Cholesky factor in the run's order;
//   blocks        the earlier threaded form (one diagonal block of rows per
//                 thread, the couplings between blocks dropped);
//   interface     the program's threaded form (block_interface_order.h): on
//                 the threads, the next form;
//   interfaces    the rows of each thread's block that couple to an earlier
//                 block (its interface) numbered after all the blocks'
//                 interiors, the factor of that order taken whole; counted on
//                 one thread (the couplings between two threads' interfaces,
//                 which a threaded form would drop, are counted).
// The system is the run's profile ("system_matrices") and its stored matrix
// ("system_t_matrix", a static run's or a linear transient run's step
// matrix); the right-hand side is A x for a fixed pseudo-random x, so that it
// is consistent with a singular (ungauged) matrix.
//
// Usage: bench_iccg_orderings RUNDIR [THREADS] [TOLERANCE] [SMOOTHING]
// SMOOTHING: damped Jacobi steps applied to x (0: x as drawn).
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "lower_system.h"
#include "core/allocate.h"
#include "input/solver_controls.h"
#include "solvers/ic_factorisation.h"
#include "solvers/iccg.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

namespace {

using Lower = qv_grid::LowerSystem;

bool read_all(const std::string &path, std::vector<char> &bytes) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  bool ok = size >= 0 && fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize((size_t)size);
    ok = fread(bytes.data(), 1, (size_t)size, f) == (size_t)size;
  }
  fclose(f);
  return ok;
}

// The stored lower triangle: its counts are checked against the files'
// sizes before they size anything, and every row start and column against
// the rows.
bool read_system(const std::string &dir, Lower &A) {
  std::vector<char> p, v;
  if (!read_all(dir + "/system_matrices", p) || !read_all(dir + "/system_t_matrix", v)) return false;
  if (p.size() < 8) return false;
  const int32_t *head = reinterpret_cast<const int32_t *>(p.data());
  const int n = head[0], count = head[1];
  if (n <= 0 || count < n || (long)p.size() < 8 + 4L * ((long)n + 1 + count) || (long)v.size() < 8L * count)
    return false;
  A.n = n;
  A.row_head_pointers.assign(head + 2, head + 2 + n + 1);
  A.index.assign(head + 3 + n, head + 3 + n + count);
  if (A.row_head_pointers[0] != 0 || A.row_head_pointers[n] != count) return false;
  for (int i = 0; i < n; i++) {
    const int first = A.row_head_pointers[i], end = A.row_head_pointers[i + 1];
    if (end <= first || end > count || A.index[end - 1] != i + 1) return false;  // the diagonal last
    for (int q = first; q < end; q++)
      if (A.index[q] < 1 || A.index[q] > i + 1) return false;
  }
  const double *d = reinterpret_cast<const double *>(v.data());
  A.values.assign(d, d + count);
  return true;
}

// The matrix with row i of A at place to[i] (symmetric: lower parts regathered).
Lower permuted(const Lower &A, const std::vector<int> &to) {
  Lower B;
  B.n = A.n;
  std::vector<int> count(A.n, 0);
  for (int i = 0; i < A.n; i++)
    for (int p = A.row_head_pointers[i]; p < A.row_head_pointers[i + 1]; p++) {
      int a = to[i], b = to[A.index[p] - 1];
      count[a > b ? a : b]++;
    }
  B.row_head_pointers.assign(A.n + 1, 0);
  for (int i = 0; i < A.n; i++) B.row_head_pointers[i + 1] = B.row_head_pointers[i] + count[i];
  std::vector<std::vector<std::pair<int, double>>> rows(A.n);
  for (int i = 0; i < A.n; i++)
    for (int p = A.row_head_pointers[i]; p < A.row_head_pointers[i + 1]; p++) {
      int a = to[i], b = to[A.index[p] - 1];
      if (a < b) std::swap(a, b);
      rows[a].push_back({b, A.values[p]});
    }
  B.index.resize(A.row_head_pointers[A.n]);
  B.values.resize(A.row_head_pointers[A.n]);
  for (int i = 0; i < A.n; i++) {
    std::sort(rows[i].begin(), rows[i].end());
    int q = B.row_head_pointers[i];
    for (auto &e : rows[i]) {
      B.index[q] = e.first + 1;
      B.values[q++] = e.second;
    }
  }
  return B;
}

void product(const Lower &A, const std::vector<double> &x, std::vector<double> &y) {
  y.resize(A.n);
  qv_grid::symmetric_product(A, x.data(), y.data());
}

void solve(const char *label, const Lower &S, const std::vector<double> &b, int threads, double tol,
           const char *note, bool diagonal_blocks = false) {
  _CG_ITERATION controls{};
  controls.ICCG_CONV = tol;
  controls.DIV_FACTOR = 100.0;
  controls.DIV_ITERATIONS = 100000;
  controls.scaling = 0;
  controls.renew_rhs_norm = 1;
  controls.accel_factor = 1.0;
  cg_iteration = &controls;
  numthreads = numBlockICCG = threads;
  parallel_type = threads > 1 ? 1 : 0;
  parallelFlag = threads > 1 ? 1 : 0;
  _SYSTEM_EQUATION *system = qv_grid::make_system(S, &b);
  double t1 = now();
  if (diagonal_blocks) {
    icdcmp_openmp(S.n, system->matrix, &controls);
    system->matrix->factorized = 1;
  } else {
    sparse_matrix_preconditioning(system->matrix, system, &controls);
  }
  double t2 = now();
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  double t3 = now();
  printf("%-11s %7d %6d %7.2f %8.3f %8.3f  %s%s\n", label, S.n, threads, controls.accel_factor, t2 - t1, t3 - t2,
         note, controls.status == 1 ? "" : "  NOT CONVERGED");
  printf("%-11s %7s %6s iterations %d\n", "", "", "", controls.total_iterations);
  fflush(stdout);
  system_equation_free(&system);
  solver_thread_buffers_free();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s RUNDIR [THREADS] [TOLERANCE]\n", argv[0]);
    return 2;
  }
  Lower A;
  if (!read_system(argv[1], A)) {
    fprintf(stderr, "%s: no readable system_matrices and system_t_matrix\n", argv[1]);
    return 1;
  }
  const int T = argc > 2 ? atoi(argv[2]) : omp_get_num_procs();
  const double tol = argc > 3 ? atof(argv[3]) : 1e-6;
  std::vector<double> x(A.n), b;
  unsigned long s = 12345;
  for (int i = 0; i < A.n; i++) {
    s = s * 6364136223846793005ul + 1442695040888963407ul;
    x[i] = (double)(s >> 11) / 9007199254740992.0 - 0.5;
  }
  // Damped Jacobi steps leave x's smooth part (the part a coil's field
  // mostly has), which the iterations take longest to find.
  const int smoothing = argc > 4 ? atoi(argv[4]) : 0;
  std::vector<double> diag(A.n), y;
  for (int i = 0; i < A.n; i++) diag[i] = A.values[A.row_head_pointers[i + 1] - 1];
  for (int k = 0; k < smoothing; k++) {
    product(A, x, y);
    for (int i = 0; i < A.n; i++) x[i] -= 0.6 * y[i] / diag[i];
  }
  product(A, x, b);
  printf("%s: %d unknowns, %d lower entries, tolerance %.1e\n", argv[1], A.n, A.row_head_pointers[A.n], tol);
  printf("%-11s %7s %6s %7s %8s %8s\n", "form", "n", "thr", "shift", "factor_s", "solve_s");
  solve("one thread", A, b, 1, tol, "");
  solve("blocks", A, b, T, tol, "", true);
  solve("interface", A, b, T, tol, "the program's threaded form");
  // Interfaces: row i of block t (t > 0) with a column in an earlier block.
  std::vector<int> block(A.n), first(T + 1);
  for (int t = 0; t < T; t++) {
    int f, e;
    solver_block_range(A.n, T, t, &f, &e);
    first[t] = f;
    for (int i = f; i < e && i < A.n; i++) block[i] = t;
  }
  first[T] = A.n;
  std::vector<char> face(A.n, 0);
  long crossing = 0;
  for (int i = 0; i < A.n; i++)
    for (int p = A.row_head_pointers[i]; p < A.row_head_pointers[i + 1]; p++)
      if (A.index[p] - 1 < first[block[i]]) {
        face[i] = 1;
        crossing++;
      }
  std::vector<int> to(A.n);
  int next = 0, faces = 0;
  for (int i = 0; i < A.n; i++)
    if (!face[i]) to[i] = next++;
  for (int i = 0; i < A.n; i++)
    if (face[i]) to[i] = next++, faces++;
  Lower B = permuted(A, to);
  // Couplings between two threads' interfaces, dropped.
  std::vector<int> owner(A.n);
  for (int i = 0; i < A.n; i++) owner[to[i]] = block[i];
  const int interior = A.n - faces;
  long dropped = 0;
  for (int i = interior; i < B.n; i++)
    for (int p = B.row_head_pointers[i]; p < B.row_head_pointers[i + 1]; p++) {
      int j = B.index[p] - 1;
      if (j >= interior && owner[j] != owner[i]) dropped++;
    }
  std::vector<double> xb(A.n), bb(A.n);
  for (int i = 0; i < A.n; i++) bb[to[i]] = b[i];
  char note[200];
  snprintf(note, sizeof(note), "%d interface rows (%.1f %%), %ld crossing entries, %ld between interfaces", faces,
           100.0 * faces / A.n, crossing, dropped);
  // Counted with those couplings kept: exact when none would be dropped.
  solve("interfaces", B, bb, 1, tol, note);
  return 0;
}
