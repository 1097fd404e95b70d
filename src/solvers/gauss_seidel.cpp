/*
 * Applies z = (L + D)^-T D (L + D)^-1 r with the lower triangle stored by rows: a forward sweep, a
 * product with the diagonal, then a backward sweep. The variants run it on the whole matrix, block
 * by block, on a team of threads, or as two separate halves. Block forms drop columns before the
 * block's start, so blocks do not depend on each other. z carries the intermediate result, so the
 * steps cannot be reordered.
 */
#include "solvers/solver_threads.h"
#include "solvers/symmetric_kernels.h"

// Forward sweep z_i = (r_i - sum a_p z_j) / piv_i over rows [first, end),
// leaving out columns before `skip_before`.
static void gs_forward(int first, int end, int skip_before, const int *rp, const int *index, const double *a,
                       const double *piv, const double *r, double *z) {
  for (int i = first; i < end; i++) {
    int g = rp[i + 1] - 1;
    double s = r[i];
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      if (j >= skip_before) s -= a[p] * z[j];
    }
    // Without piv the divisor is the diagonal, the last entry of the row. Rows (2) and (1, 4) with
    // r = (2, 5) give z = (1, 1).
    z[i] = s / (piv ? piv[i] : a[g]);
  }
}

// Solves with the transpose while reading rows: once z_i is final, its share is taken from the
// earlier unknowns. Rows must descend, so that later rows have subtracted theirs before z_i is
// divided.
static void gs_backward(int first, int end, int skip_before, const int *rp, const int *index, const double *a,
                        const double *piv, double *z) {
  for (int i = end - 1; i >= first; i--) {
    int g = rp[i + 1] - 1;
    z[i] /= piv ? piv[i] : a[g];
    double zi = z[i];
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      if (j >= skip_before) z[j] -= a[p] * zi;
    }
  }
}

void symmetricGaussSeidelPreConditioning(int n, const int *rp, const int *index, const int *, const double *a,
                                         const double *r, double *z) {
  gs_forward(0, n, 0, rp, index, a, nullptr, r, z);
  // Both sweeps divide by the diagonal, and this cancels one division. In the example above z
  // becomes (2, 4), and the backward sweep then gives (0.5, 1).
  for (int i = 0; i < n; i++) z[i] *= a[rp[i + 1] - 1];
  gs_backward(0, n, 0, rp, index, a, nullptr, z);
}

void symmetricGaussSeidelPreConditioning_block(int n, const int *rp, const int *index, const int *,
                                               const double *a, const double *r, double *z) {
  int B = numBlockICCG < 1 ? 1 : numBlockICCG;
  for (int b = 0; b < B; b++) {
    int f, e;
    solver_block_range(n, B, b, &f, &e);
    gs_forward(f, e, f, rp, index, a, nullptr, r, z);
  }
  for (int i = 0; i < n; i++) z[i] *= a[rp[i + 1] - 1];
  for (int b = B - 1; b >= 0; b--) {
    int f, e;
    solver_block_range(n, B, b, &f, &e);
    gs_backward(f, e, f, rp, index, a, nullptr, z);
  }
}

// Each thread of the enclosing parallel region must call this, or the barriers would not be met.
void symmetricGaussSeidelPreConditioning_openmp(int n, const int *rp, const int *index, const int *,
                                                const double *a, const double *r, double *z, int thread, int first,
                                                int end) {
  if (end > n) end = n;
  for (int i = first; i < end; i++) z[i] = 0;
#pragma omp barrier
  gs_forward(first, end, first, rp, index, a, nullptr, r, z);
#pragma omp barrier
  for (int i = first; i < end; i++) z[i] *= a[rp[i + 1] - 1];
#pragma omp barrier
  // Blocks are handed out in reverse, thread 0 taking the last, so a thread may continue on values
  // another one wrote; the barrier above makes them complete. thread must stay below B.
  int B = numBlockICCG < 1 ? 1 : numBlockICCG;
  int bf, be;
  solver_block_range(n, B, B - 1 - thread, &bf, &be);
  gs_backward(bf, be, bf, rp, index, a, nullptr, z);
}

void symmetricGaussSeidelPreConditioning_eisenstat(int n, const int *rp, const int *index, const int *,
                                                   const double *a, const double *r, double *z) {
  gs_forward(0, n, 0, rp, index, a, nullptr, r, z);
  for (int i = 0; i < n; i++) z[i] *= a[rp[i + 1] - 1];
}

// Given the output of symmetricGaussSeidelPreConditioning_eisenstat as r, this completes the full
// preconditioner. The copy is needed because the sweep works in place.
void symmetricGaussSeidelPreConditioning_eisenstat_B(int n, const int *rp, const int *index, const int *,
                                                     const double *a, const double *r, double *z) {
  for (int i = 0; i < n; i++) z[i] = r[i];
  gs_backward(0, n, 0, rp, index, a, nullptr, z);
}

// pv holds the pivots themselves, as dicdcmp_sequential stores them, not the inverses
// icdcmp_sequential writes; the off-diagonals are those of the matrix.
void diagonalICPreConditioning(int n, const int *rp, const int *index, const int *, const double *a, const double *,
                               const double *pv, const double *r, double *z) {
  gs_forward(0, n, 0, rp, index, a, pv, r, z);
  for (int i = 0; i < n; i++) z[i] *= pv[i];
  gs_backward(0, n, 0, rp, index, a, pv, z);
}
