/*
 * Multiplies vectors by a symmetric matrix of which only the lower rows are stored, each with its
 * diagonal as the last entry. One pass over the stored entries serves both triangles: an entry of
 * row i and column j adds to y[j] and to the sum of row i. The threaded products scatter into one
 * array per thread, meet at a barrier and then add up their own rows. The Eisenstat routines apply
 * a backward and a forward triangular sweep around the product or in place of it.
 */
#include <algorithm>

#include "solvers/solver_threads.h"
#include "solvers/symmetric_kernels.h"

// y is cleared before x is read, so the two must not overlap.
void dprodm_c(int n, const int *rp, const int *, const int *index, const double *a, const double *x, double *y) {
  for (int i = 0; i < n; i++) y[i] = 0;
  for (int i = 0; i < n; i++) {
    int g = rp[i + 1] - 1;
    double xi = x[i], s = a[g] * xi;
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      y[j] += a[p] * xi;
      s += a[p] * x[j];
    }
    y[i] += s;
  }
}

// Entry p sits at a[2p] and a[2p + 1]. Both triangles use the same unconjugated value, so the
// matrix is taken as symmetric, not Hermitian.
void dprodm_c_complex(int n, const int *rp, const int *, const int *index, const double *a, const double *x,
                      double *y) {
  for (int i = 0; i < 2 * n; i++) y[i] = 0;
  for (int i = 0; i < n; i++) {
    int g = rp[i + 1] - 1;
    double xr = x[2 * i], xi = x[2 * i + 1];
    double sr = a[2 * g] * xr - a[2 * g + 1] * xi, si = a[2 * g] * xi + a[2 * g + 1] * xr;
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      double ar = a[2 * p], ai = a[2 * p + 1];
      y[2 * j] += ar * xr - ai * xi;
      y[2 * j + 1] += ar * xi + ai * xr;
      sr += ar * x[2 * j] - ai * x[2 * j + 1];
      si += ar * x[2 * j + 1] + ai * x[2 * j];
    }
    y[2 * i] += sr;
    y[2 * i + 1] += si;
  }
}

// A block without entries gives first itself. With first = 10 and 8 as the smallest column number
// in the block, the result is row 7.
int dprodm_openmp_low_row(const int *rp, const int *index, int first, int end) {
  int low = first;
  for (int p = rp[first]; p < rp[end]; p++) low = std::min(low, index[p] - 1);
  return low;
}

void dprodm_openmp_from(int n, const int *rp, const int *index, const double *a, const double *x, double *y,
                        int thread, int first, int end, int low, SolverTeamBarrier *meet) {
  if (end > n) end = n;
  // Thread 0 collects directly in y, the others in slices of n doubles: with n = 100, thread 2
  // keeps row 40 at rhs_openmp[140].
  double *acc = thread == 0 ? y : rhs_openmp + (long)(thread - 1) * n;
  rhs_openmp_rows[2 * thread] = low;
  rhs_openmp_rows[2 * thread + 1] = end;
  for (int i = low; i < end; i++) acc[i] = 0;
  for (int i = first; i < end; i++) {
    int g = rp[i + 1] - 1;
    double xi = x[i], s = a[g] * xi;
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      acc[j] += a[p] * xi;
      s += a[p] * x[j];
    }
    acc[i] += s;
  }
  // Every slice and span has to be complete before a thread reads those of the others.
  if (meet != nullptr) {
    meet->wait();
  } else {
#pragma omp barrier
  }
  // Own rows: the sums of the threads in thread order (rows outside a
  // thread's span hold nothing of it).
  for (int i = first; i < end; i++) {
    // Only thread 0 starts from y, so it has to own the lowest block: what it had added to another
    // thread's rows would be overwritten here.
    double s = thread == 0 ? y[i] : 0.0;
    for (int k = 1; k < numthreads; k++)
      if (i >= rhs_openmp_rows[2 * k] && i < rhs_openmp_rows[2 * k + 1]) s += rhs_openmp[(long)(k - 1) * n + i];
    y[i] = s;
  }
}

void dprodm_openmp(int n, const int *rp, const int *, const int *index, const double *a, const double *x, double *y,
                   int thread, int first, int end) {
  if (end > n) end = n;
  // The rows the thread adds to: its own and the columns of their entries,
  // all below its end (a banded profile keeps them near its block).
  dprodm_openmp_from(n, rp, index, a, x, y, thread, first, end, dprodm_openmp_low_row(rp, index, first, end));
}

// Gives y = D (D + L)^-1 A (D + L^T)^-1 x, where D is the diagonal and L the entries below it. The
// diagonal must have no zero.
void dprodm_eisenstat(int n, const int *rp, const int *ne, const int *index, const double *a, const double *x,
                      double *y, double *t) {
  for (int i = 0; i < n; i++) t[i] = x[i];
  for (int i = n - 1; i >= 0; i--) {
    int g = rp[i + 1] - 1;
    t[i] /= a[g];
    // Only lower rows are stored, so a finished t[i] is subtracted from the rows above it. Going
    // down from n - 1 makes t[i] final before it is used.
    for (int p = rp[i]; p < g; p++) t[index[p] - 1] -= a[p] * t[i];
  }
  dprodm_c(n, rp, ne, index, a, t, y);
  for (int i = 0; i < n; i++) {
    int g = rp[i + 1] - 1;
    double s = y[i];
    for (int p = rp[i]; p < g; p++) s -= a[p] * y[index[p] - 1];
    y[i] = s / a[g];
  }
  for (int i = 0; i < n; i++) y[i] *= a[rp[i + 1] - 1];
}

// Uses the pivots pv in place of the diagonal and never reads a[g]. Where pv equals the diagonal,
// the result is (P + L)^-1 A (P + L^T)^-1 x, got from the two sweeps without a product with A.
void dprodm_eisenstat2(int n, const int *rp, const int *, const int *index, const double *a, const double *x,
                       double *y, double *t, const double *pv) {
  for (int i = 0; i < n; i++) t[i] = x[i];
  for (int i = n - 1; i >= 0; i--) {
    int g = rp[i + 1] - 1;
    t[i] /= pv[i];
    for (int p = rp[i]; p < g; p++) t[index[p] - 1] -= a[p] * t[i];
  }
  for (int i = 0; i < n; i++) y[i] = x[i] - pv[i] * t[i];
  for (int i = 0; i < n; i++) {
    int g = rp[i + 1] - 1;
    double s = y[i];
    for (int p = rp[i]; p < g; p++) s -= a[p] * y[index[p] - 1];
    y[i] = s / pv[i];
  }
  for (int i = 0; i < n; i++) y[i] += t[i];
}

// Computes x + D^-1 L x. Row i reads x at earlier columns after y was written there, so x and y
// must be separate arrays.
void dprodm_c_LD(int n, const int *rp, const int *, const int *index, const double *a, const double *x, double *y) {
  for (int i = 0; i < n; i++) {
    int g = rp[i + 1] - 1;
    double s = 0;
    for (int p = rp[i]; p < g; p++) s += a[p] * x[index[p] - 1];
    y[i] = x[i] + s / a[g];
  }
}

void dprodm_openmp_from_complex(int n, const int *rp, const int *index, const double *a, const double *x, double *y,
                                int thread, int first, int end, int low, SolverTeamBarrier *meet) {
  if (end > n) end = n;
  // A slice holds 2n doubles here, while the spans in rhs_openmp_rows still count rows, not
  // doubles.
  double *acc = thread == 0 ? y : rhs_openmp + (long)(thread - 1) * 2 * n;
  rhs_openmp_rows[2 * thread] = low;
  rhs_openmp_rows[2 * thread + 1] = end;
  for (long i = 2L * low; i < 2L * end; i++) acc[i] = 0;
  for (int i = first; i < end; i++) {
    int g = rp[i + 1] - 1;
    double xr = x[2 * i], xi = x[2 * i + 1];
    double sr = a[2 * g] * xr - a[2 * g + 1] * xi, si = a[2 * g] * xi + a[2 * g + 1] * xr;
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      double ar = a[2 * p], ai = a[2 * p + 1];
      acc[2 * j] += ar * xr - ai * xi;
      acc[2 * j + 1] += ar * xi + ai * xr;
      sr += ar * x[2 * j] - ai * x[2 * j + 1];
      si += ar * x[2 * j + 1] + ai * x[2 * j];
    }
    acc[2 * i] += sr;
    acc[2 * i + 1] += si;
  }
  if (meet != nullptr) {
    meet->wait();
  } else {
#pragma omp barrier
  }
  for (int i = first; i < end; i++) {
    double sr = thread == 0 ? y[2 * i] : 0.0, si = thread == 0 ? y[2 * i + 1] : 0.0;
    for (int k = 1; k < numthreads; k++)
      if (i >= rhs_openmp_rows[2 * k] && i < rhs_openmp_rows[2 * k + 1]) {
        const double *o = rhs_openmp + (long)(k - 1) * 2 * n;
        sr += o[2 * i];
        si += o[2 * i + 1];
      }
    y[2 * i] = sr;
    y[2 * i + 1] = si;
  }
}
