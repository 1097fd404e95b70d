/*
 * Applies an incomplete factor as a preconditioner: given r, the routines find z with L D L^T z =
 * r, or an approximation to it, by a forward sweep, a scaling by reciprocal pivots and a backward
 * sweep. Row offsets count from 0 while column numbers count from 1, and the last slot of a lower
 * row is its diagonal, which the triangular sums leave out. The variants differ in how couplings
 * between row blocks are treated: followed, dropped, or taken from an earlier sweep. The stages
 * must run in this order, since each works on the z left by the one before.
 */
#include <omp.h>

#include <vector>

#include "solvers/solver_output.h"
#include "solvers/solver_threads.h"
#include "solvers/symmetric_kernels.h"

// With L21 = 0.5, Diag = (0.25, 0.5) and r = (4, 6) the forward sweep gives (4, 4), the scaling
// (1, 2) and the backward sweep (0, 2). r[i] is read before z[i] is written and not needed later,
// so r and z may be the same array.
void icsolv_sequential(int n, const int *rp, const int *index, const int *, const double *L, const double *Diag,
                       const double *r, double *z) {
  for (int i = 0; i < n; i++) {
    int g = rp[i + 1] - 1;
    double s = r[i];
    for (int p = rp[i]; p < g; p++) s -= L[p] * z[index[p] - 1];
    z[i] = s;
  }
  for (int i = 0; i < n; i++) z[i] *= Diag[i];
  // The lower rows serve as the columns of L^T. When row i is reached, the rows below have already
  // subtracted their share, so z[i] is final and can be scattered upwards; this is why the loop
  // must descend.
  for (int i = n - 1; i >= 0; i--) {
    int g = rp[i + 1] - 1;
    double zi = z[i];
    for (int p = rp[i]; p < g; p++) z[index[p] - 1] -= L[p] * zi;
  }
}

// Entry k of a complex array sits at 2k (real) and 2k + 1 (imaginary). The backward sweep
// multiplies by L itself and not by its conjugate, as the factor L D L^T of a complex symmetric
// matrix requires.
void icsolv_sequential_complex(int n, const int *rp, const int *index, const int *, const double *L,
                               const double *Diag, const double *r, double *z) {
  for (int i = 0; i < n; i++) {
    int g = rp[i + 1] - 1;
    double sr = r[2 * i], si = r[2 * i + 1];
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      sr -= L[2 * p] * z[2 * j] - L[2 * p + 1] * z[2 * j + 1];
      si -= L[2 * p] * z[2 * j + 1] + L[2 * p + 1] * z[2 * j];
    }
    z[2 * i] = sr;
    z[2 * i + 1] = si;
  }
  for (int i = 0; i < n; i++) {
    // Both parts are copied first because the imaginary result still needs the old real part.
    double zr = z[2 * i], zi = z[2 * i + 1];
    z[2 * i] = zr * Diag[2 * i] - zi * Diag[2 * i + 1];
    z[2 * i + 1] = zr * Diag[2 * i + 1] + zi * Diag[2 * i];
  }
  for (int i = n - 1; i >= 0; i--) {
    int g = rp[i + 1] - 1;
    double zr = z[2 * i], zi = z[2 * i + 1];
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      z[2 * j] -= L[2 * p] * zr - L[2 * p + 1] * zi;
      z[2 * j + 1] -= L[2 * p] * zi + L[2 * p + 1] * zr;
    }
  }
}

// Forward sweep over rows [first, end) leaving out columns before `first`.
static void forward_block(int first, int end, const int *rp, const int *index, const double *L, const double *r,
                          double *z) {
  for (int i = first; i < end; i++) {
    int g = rp[i + 1] - 1;
    double s = r[i];
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      // Without this test a thread would read entries of z that another thread may be writing.
      if (j >= first) s -= L[p] * z[j];
    }
    z[i] = s;
  }
}

// Backward column-oriented sweep over rows [first, end) descending, scattering
// only into columns at or after `first`.
static void backward_block(int first, int end, const int *rp, const int *index, const double *L, double *z) {
  for (int i = end - 1; i >= first; i--) {
    int g = rp[i + 1] - 1;
    double zi = z[i];
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      if (j >= first) z[j] -= L[p] * zi;
    }
  }
}

// Serial form of the block solve. The blocks share no values, so their order does not affect z.
// The partition should be the one the factor was built on, because couplings across block borders
// are dropped here.
void icsolv_block(int n, const int *rp, const int *index, const int *, const double *L, const double *Diag,
                  const double *r, double *z) {
  int B = numBlockICCG < 1 ? 1 : numBlockICCG;
  for (int b = 0; b < B; b++) {
    int f, e;
    solver_block_range(n, B, b, &f, &e);
    forward_block(f, e, rp, index, L, r, z);
  }
  for (int i = 0; i < n; i++) z[i] *= Diag[i];
  for (int b = B - 1; b >= 0; b--) {
    int f, e;
    solver_block_range(n, B, b, &f, &e);
    backward_block(f, e, rp, index, L, z);
  }
}

// Runs inside an existing parallel region, one call per thread. The three stages touch z only
// within [first, end), so no barrier is needed between them.
void icsolv_block_openmp(int n, const int *rp, const int *index, const int *, const double *L, const double *Diag,
                         const double *r, double *z, int, int first, int end) {
  if (end > n) end = n;
  forward_block(first, end, rp, index, L, r, z);
  for (int i = first; i < end; i++) z[i] *= Diag[i];
  backward_block(first, end, rp, index, L, z);
}

// Opens its own team, so it is called from serial code. Thread t solves block t of numthreads; a
// team with fewer threads would leave blocks of z unsolved.
void icsolv_block_openmp_in_routine(int n, const int *rp, const int *index, const int *ne, const double *L,
                                    const double *Diag, const double *r, double *z) {
  solver_team_prepare();
#pragma omp parallel num_threads(numthreads)
  {
    int t = omp_get_thread_num(), f, e;
    solver_block_range(n, numthreads, t, &f, &e);
    icsolv_block_openmp(n, rp, index, ne, L, Diag, r, z, t, f, e);
  }
}

// Row-oriented backward sweep with the upper copy: z_i = w_i - sum U_p z_j.
static void backward_upper_rows(int first, int end, const int *rpu, const int *index_upper, const int *neu,
                                const double *U, const double *w, double *z) {
  for (int i = end - 1; i >= first; i--) {
    double s = w[i];
    // The row's first slot is stepped over and the neu[i] entries after it are used. Their columns
    // lie after i, so the descending loop finds them already updated.
    for (int p = rpu[i] + 1; p <= rpu[i] + neu[i]; p++) s -= U[p] * z[index_upper[p] - 1];
    z[i] = s;
  }
}

static void forward_full(int first, int end, const int *rp, const int *index, const double *L, const double *r,
                         double *z) {
  for (int i = first; i < end; i++) {
    int g = rp[i + 1] - 1;
    double s = r[i];
    for (int p = rp[i]; p < g; p++) s -= L[p] * z[index[p] - 1];
    z[i] = s;
  }
}

// Repeats the sweeps with the couplings to other blocks included, reading whatever z holds for
// them at that moment. The backward half needs the upper copy, because a gathering row can be
// recomputed in each sweep while a scattering one would subtract its share again.
void icsolv_iterative(int n, const int *rp, const int *index, const int *, const double *L, const double *Diag,
                      const double *r, double *z, const int *rpu, const int *index_upper, const int *neu,
                      const double *U, double *w) {
  int B = numBlockICCG < 1 ? 1 : numBlockICCG;
  for (int sweep = 0; sweep < 5; sweep++)
    for (int b = 0; b < B; b++) {
      int f, e;
      solver_block_range(n, B, b, &f, &e);
      forward_full(f, e, rp, index, L, r, z);
    }
  check_printf("forward\n");
  for (int i = 0; i < n; i++) check_printf("%e\n", z[i]);
  for (int i = 0; i < n; i++) {
    z[i] *= Diag[i];
    // w keeps the scaled values as the right-hand side of the backward sweeps, which overwrite z.
    w[i] = z[i];
  }
  check_printf("diagonal\n");
  for (int i = 0; i < n; i++) check_printf("%e\n", z[i]);
  for (int sweep = 0; sweep < 5; sweep++)
    for (int b = B - 1; b >= 0; b--) {
      int f, e;
      solver_block_range(n, B, b, &f, &e);
      backward_upper_rows(f, e, rpu, index_upper, neu, U, w, z);
    }
  check_printf("backward\n");
  for (int i = 0; i < n; i++) check_printf("%e\n", z[i]);
  check_flush();
}

// Within one sweep a row of block t reads the rows of its own block as just
// recomputed and the rows of every other block as they stood when the sweep
// began (a snapshot), so that no thread reads what another is writing.
static void forward_snapshot(int first, int end, const int *rp, const int *index, const double *L, const double *r,
                             const double *snap, double *z) {
  for (int i = first; i < end; i++) {
    int g = rp[i + 1] - 1;
    double s = r[i];
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      s -= L[p] * (j >= first ? z[j] : snap[j]);
    }
    z[i] = s;
  }
}

static void backward_snapshot(int first, int end, const int *rpu, const int *index_upper, const int *neu,
                              const double *U, const double *w, const double *snap, double *z) {
  for (int i = end - 1; i >= first; i--) {
    double s = w[i];
    for (int p = rpu[i] + 1; p <= rpu[i] + neu[i]; p++) {
      int j = index_upper[p] - 1;
      s -= U[p] * (j < end ? z[j] : snap[j]);
    }
    z[i] = s;
  }
}

// The incoming z is the first guess for couplings across blocks, so it must hold defined values.
// Each forward sweep makes one more block exact: block 0 after the first, block 1 after the
// second, so four sweeps reproduce the full forward substitution for up to four blocks.
void icsolv_openmp_iterative(int n, const int *rp, const int *index, const int *, const double *L,
                             const double *Diag, const double *r, double *z, const int *rpu, const int *index_upper,
                             const int *neu, const double *U, double *w) {
  solver_team_prepare();
  std::vector<double> snap(n > 0 ? n : 1);
  for (int sweep = 0; sweep < 4; sweep++) {
    // Copied between the parallel regions, when the threads of the previous sweep have finished
    // writing z.
    for (int i = 0; i < n; i++) snap[i] = z[i];
#pragma omp parallel num_threads(numthreads)
    {
      int f, e;
      solver_block_range(n, numthreads, omp_get_thread_num(), &f, &e);
      forward_snapshot(f, e, rp, index, L, r, snap.data(), z);
    }
  }
#pragma omp parallel num_threads(numthreads)
  {
    int f, e;
    solver_block_range(n, numthreads, omp_get_thread_num(), &f, &e);
    for (int i = f; i < e; i++) {
      z[i] *= Diag[i];
      w[i] = z[i];
    }
  }
  for (int sweep = 0; sweep < 4; sweep++) {
    for (int i = 0; i < n; i++) snap[i] = z[i];
#pragma omp parallel num_threads(numthreads)
    {
      int f, e;
      solver_block_range(n, numthreads, numthreads - 1 - omp_get_thread_num(), &f, &e);
      backward_snapshot(f, e, rpu, index_upper, neu, U, w, snap.data(), z);
    }
  }
}

void icsolv_skyline_openmp(int n, const int *rp, const int *index, const int *ne, const double *L,
                           const double *Diag, const double *r, double *z, double *e) {
  if (n <= 0) return;
  double *y = z;  // the forward result is scaled in place
  int T = numthreads < 1 ? 1 : numthreads;
  int B = numBlockICCG < 1 ? 1 : numBlockICCG;
  int f, g;
  if (n <= 5) {
    f = n;
    g = 0;
  } else {
    // For n = 26 with 4 blocks and 4 threads, f = 5 + 21 % 4 = 6 rows are solved singly and g = 5
    // groups of 4 rows follow, ending exactly at 26. Groups advance by T, so covering the rows
    // needs T to be at least B.
    f = 5 + (n - 5) % B;
    g = (n - 5) / B;
  }
  (void)ne;
  y[0] = r[0];
  for (int i = 1; i < f; i++) {
    int gp = rp[i + 1] - 1;
    double s = r[i];
    for (int p = rp[i]; p < gp; p++) s -= L[p] * y[index[p] - 1];
    y[i] = s;
  }
  for (int k = 0; k < g; k++) {
    int q = f + k * T;
    // First pass: only columns before q are subtracted. These are final, so the rows of a group do
    // not depend on each other here. e must have room for T partial sums.
    for (int j = 0; j < T && q + j < n; j++) {
      int i = q + j, gp = rp[i + 1] - 1;
      double s = r[i];
      for (int p = rp[i]; p < gp; p++)
        if (index[p] - 1 < q) s -= L[p] * y[index[p] - 1];
      e[j] = s;
    }
    // Second pass: the couplings inside the group are added in ascending order, because row q + j
    // may need the y of the rows from q on.
    for (int j = 0; j < T && q + j < n; j++) {
      int i = q + j, gp = rp[i + 1] - 1;
      double s = e[j];
      for (int p = rp[i]; p < gp; p++)
        if (index[p] - 1 >= q) s -= L[p] * y[index[p] - 1];
      y[i] = s;
    }
  }
  for (int i = 0; i < n; i++) z[i] = y[i] * Diag[i];
  for (int i = n - 1; i >= 0; i--) {
    int gp = rp[i + 1] - 1;
    double zi = z[i];
    for (int p = rp[i]; p < gp; p++) z[index[p] - 1] -= L[p] * zi;
  }
}

// Here the diagonal slot of F holds the scaling factor and the other slots are not unit-form
// multipliers. With diagonal slots 0.25 and 0.5, F21 = 2 and r = (4, 6), the forward sweep gives
// (1, 2) and the backward sweep (0, 2).
void icsolv_c(int n, const int *rp, const int *index, const int *, const double *F, const double *r, double *z) {
  for (int i = 0; i < n; i++) {
    int g = rp[i + 1] - 1;
    double s = r[i];
    for (int p = rp[i]; p < g; p++) s -= F[p] * z[index[p] - 1];
    z[i] = s * F[g];
  }
  for (int i = n - 1; i >= 0; i--) {
    int g = rp[i + 1] - 1;
    double zi = z[i];
    for (int p = rp[i]; p < g; p++) {
      int c = index[p];
      // c counts from 1, so rp[c] - 1 is the last slot of the row with 0-based number c - 1, its
      // diagonal factor.
      z[c - 1] -= F[p] * zi * F[rp[c] - 1];
    }
  }
}
