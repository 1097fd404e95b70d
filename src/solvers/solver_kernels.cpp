/*
 * Products, incomplete LU factorisations and their substitutions all walk one storage layout: the
 * entries of row i lie together with the diagonal last, lower[k] holding the value at (i, j) and
 * upper[k] its mirror at (j, i). The factorisations leave a unit diagonal in L and the reciprocal
 * pivots on the diagonal of U, so the substitutions only multiply. A pivot that comes out too
 * small raises the shift, and the factorisation starts again from the matrix values. The threaded
 * versions run inside an open parallel region, where each thread brings its own row block and
 * meets the others at barriers.
 */
#include "solvers/solver_kernels.h"

#include <cmath>
#include <vector>

#include "core/exit.h"
#include "core/files.h"
#include "solvers/profile_walk.h"
#include "solvers/solver_output.h"
#include "solvers/solver_threads.h"

double product_vector(int n, const double *u, const double *v) {
  double s = 0;
  for (int i = 0; i < n; i++) s += u[i] * v[i];
  return s;
}

// The factor s picks the product: 1 gives the plain sum of a * c, -1 conjugates a. For a = 1 + 2i
// and c = 3 + 4i the results are -5 + 10i and 11 - 2i.
void product_complex_vector(int n, const double *a, const double *c, double *re, double *im, double s) {
  double r = 0, m = 0;
  for (int k = 0; k < n; k++) {
    double ar = a[2 * k], ai = a[2 * k + 1], cr = c[2 * k], ci = c[2 * k + 1];
    r += ar * cr - s * ai * ci;
    m += s * ai * cr + ar * ci;
  }
  *re = r;
  *im = m;
}

// Returns the sum of squared magnitudes; no root is taken.
double abs_complex_vector(int n, const double *v) {
  double s = 0;
  for (int k = 0; k < 2 * n; k++) s += v[k] * v[k];
  return s;
}

// One pass serves both triangles: lower[k] gathers into row i while upper[k] scatters row i's
// input into the rows above. Results are added to out, so the caller clears it first if it wants
// the bare product. in and out must be different arrays, because out[j] changes before later rows
// read in[j].
void multi_matrix_vector(int n, const int *index, const int *no_elements_in_rows, const int *,
                         const double *lower, const double *upper, double f, const double *in, double *out) {
  long k = 0;
  for (int i = 0; i < n; i++) {
    double t = f * in[i], s = 0;
    for (int e = 0; e < no_elements_in_rows[i]; e++, k++) {
      int j = index[k];
      s += lower[k] * in[j];
      out[j] += upper[k] * t;
    }
    // The diagonal is taken once, from upper, after the off-diagonal loop has left k on it.
    out[i] += f * s;
    out[index[k]] += upper[k] * t;
    k++;
  }
}

void multi_matrix_vector_COMPLEX(int n, const int *index, const int *no_elements_in_rows, const int *,
                                 const double *lower, const double *upper, double f, const double *in,
                                 double *out) {
  long k = 0;
  for (int i = 0; i < n; i++) {
    double tr = f * in[2 * i], ti = f * in[2 * i + 1], sr = 0, si = 0;
    for (int e = 0; e <= no_elements_in_rows[i]; e++, k++) {
      int j = index[k];
      double ur = upper[2 * k], ui = upper[2 * k + 1];
      out[2 * j] += ur * tr - ui * ti;
      out[2 * j + 1] += ur * ti + ui * tr;
      // The diagonal has received its upper product by now; leaving here keeps it from being added
      // again through lower. The break also skips the loop's k++, which is why k is advanced after
      // the loop.
      if (e == no_elements_in_rows[i]) break;
      double lr = lower[2 * k], li = lower[2 * k + 1];
      sr += lr * in[2 * j] - li * in[2 * j + 1];
      si += lr * in[2 * j + 1] + li * in[2 * j];
    }
    k++;
    out[2 * i] += f * sr;
    out[2 * i + 1] += f * si;
  }
}

void multi_matrix_vector_openmp(int n, const int *index, const int *, const int *row_head_pointers,
                                const double *lower, const double *upper, double f, const double *in, double *out,
                                int thread, int first, int end) {
  // Thread 0 adds straight into out, and thread t above 0 uses slice t - 1 of rhs_openmp, since
  // two blocks may scatter into the same row. The buffer must therefore be allocated for this n
  // and numthreads beforehand.
  double *acc = thread == 0 ? out : rhs_openmp + (long)(thread - 1) * n;
  if (thread > 0)
    for (int i = 0; i < n; i++) acc[i] = 0;
  for (int i = first; i < end; i++) {
    int g = row_head_pointers[i + 1] - 1;
    double t = f * in[i], s = 0;
    for (int k = row_head_pointers[i]; k < g; k++) {
      int j = index[k];
      s += lower[k] * in[j];
      acc[j] += upper[k] * t;
    }
    acc[i] += f * s + upper[g] * t;
  }
#pragma omp barrier
  // Past the barrier all slices are complete, and each thread sums them only for its own rows, so
  // no two threads write the same element of out.
  for (int i = first; i < end; i++)
    for (int k = 1; k < numthreads; k++) out[i] += rhs_openmp[(long)(k - 1) * n + i];
}

// Forward substitution with L runs down the rows, then backward substitution with U runs up. With
// factors L = 0.5, U = 1 and reciprocal pivots 0.25 and 0.4, the input (5, 5) becomes (5, 2.5)
// going down and (1, 1) going up. in[i] is read before out[i] is written, so both may be one
// array.
void inverse_LDU_vector(int n, int, const int *index, const int *no_elements_in_rows, const int *, const double *L,
                        const double *U, const double *in, double *out) {
  if (n <= 0) return;
  long k = 0;
  for (int i = 0; i < n; i++) {
    double s = in[i];
    for (int e = 0; e < no_elements_in_rows[i]; e++, k++) s -= L[k] * out[index[k]];
    out[i] = s * L[k];
    k++;
  }
  long p = k - 1;  // diagonal of row n - 1
  for (int i = n - 1; i >= 0; i--) {
    out[i] *= U[p];
    long start = p - no_elements_in_rows[i];
    // U is stored by columns here, so once out[i] is final its share is taken out of the rows
    // above.
    for (long q = start; q < p; q++) out[index[q]] -= U[q] * out[i];
    p = start - 1;
  }
}

void inverse_LDU_vector_complex(int n, int, const int *index, const int *no_elements_in_rows, const int *,
                                const double *L, const double *U, const double *in, double *out) {
  if (n <= 0) return;
  long k = 0;
  for (int i = 0; i < n; i++) {
    double sr = in[2 * i], si = in[2 * i + 1];
    for (int e = 0; e < no_elements_in_rows[i]; e++, k++) {
      int j = index[k];
      sr -= L[2 * k] * out[2 * j] - L[2 * k + 1] * out[2 * j + 1];
      si -= L[2 * k] * out[2 * j + 1] + L[2 * k + 1] * out[2 * j];
    }
    out[2 * i] = sr * L[2 * k] - si * L[2 * k + 1];
    out[2 * i + 1] = sr * L[2 * k + 1] + si * L[2 * k];
    k++;
  }
  long p = k - 1;
  for (int i = n - 1; i >= 0; i--) {
    double xr = out[2 * i], xi = out[2 * i + 1];
    out[2 * i] = xr * U[2 * p] - xi * U[2 * p + 1];
    out[2 * i + 1] = xr * U[2 * p + 1] + xi * U[2 * p];
    xr = out[2 * i];
    xi = out[2 * i + 1];
    long start = p - no_elements_in_rows[i];
    for (long q = start; q < p; q++) {
      int j = index[q];
      out[2 * j] -= U[2 * q] * xr - U[2 * q + 1] * xi;
      out[2 * j + 1] -= U[2 * q] * xi + U[2 * q + 1] * xr;
    }
    p = start - 1;
  }
}

// Each block is solved on its own, without the couplings to other blocks. in and out must differ,
// as out is cleared before in is read.
void inverse_LDU_vector_openmp(int n, int, const int *index, const int *, const int *row_head_pointers,
                               const double *L, const double *U, const double *in, double *out, int thread,
                               int first, int end) {
  for (int i = first; i < end; i++) out[i] = 0;
#pragma omp barrier
  for (int i = first; i < end; i++) {
    int g = row_head_pointers[i + 1] - 1;
    double s = in[i];
    for (int k = row_head_pointers[i]; k < g; k++)
      if (index[k] >= first) s -= L[k] * out[index[k]];
    out[i] = s * L[g];
  }
#pragma omp barrier
  int bf, be;
  // The backward sweep hands the blocks out in reverse: of four threads, thread 0 takes block 3.
  // It thus works on rows another thread solved forward, which makes the barrier above necessary.
  solver_block_range(n, numthreads, numthreads - 1 - thread, &bf, &be);
  for (int i = be - 1; i >= bf; i--) {
    int g = row_head_pointers[i + 1] - 1;
    out[i] *= U[g];
    for (int k = row_head_pointers[i]; k < g; k++)
      if (index[k] >= bf) out[index[k]] -= U[k] * out[i];
  }
}

static void ilu_pivot_failure(int row) {
  error_message("****  Zero division Incomplete LU Decomposition at  %d.****\n", row + 1);
  EXIT(1);
}

// One sweep of the real incomplete LU over the rows [first, end) of the
// profile; entries with a column before `drop_before` are dropped. Returns
// false when a pivot asks for a larger shift.
static bool ilu_rows(int first, int end, int drop_before, const int *rp, const int *index, const double *lower,
                     const double *upper, double *L, double *U, double s, int fixed, long *dropped) {
  for (int i = first; i < end; i++) {
    int a = rp[i], g = rp[i + 1] - 1;
    // Position g is the diagonal of row i, the last entry of its row.
    L[g] = 1;
    double diag_add = 0;
    for (int k = a; k < g; k++) {
      int j = index[k];
      if (j < drop_before) {
        L[k] = 0;
        U[k] = 0;
        // Each dropped entry strengthens the diagonal by 0.001 before the shift multiplies it. A
        // diagonal of 1 with three dropped entries and shift 1.01 gives 1.003 * 1.01 = 1.01303.
        diag_add += 0.001;
        (*dropped)++;
        continue;
      }
      int rg = rp[j + 1] - 1;
      // q runs in row i and r in row j over their common columns, so fill outside the profile is
      // never created. Row j is finished already because j is less than i.
      for_common_columns(a, k, rp[j], rg, index, [&](int q, int r) {
        if (index[q] >= drop_before) {
          L[k] -= L[q] * U[r];
          U[k] -= U[q] * L[r];
        }
      });
      L[k] *= U[rg];
    }
    double h = (lower[g] + diag_add) * s;
    double pivot = h;
    for (int k = a; k < g; k++) pivot -= L[k] * U[k];
    // Only rows with a positive diagonal ask for a larger shift. With fixed set, or once the shift
    // has reached 5, a small pivot is accepted and only a zero or non-finite one stops the run.
    if (!fixed && pivot < 1e-6 && upper[g] > 0 && s < 5) return false;
    if (pivot == 0.0 || !std::isfinite(pivot)) ilu_pivot_failure(i);
    U[g] = 1.0 / pivot;
  }
  return true;
}

void ILU_decomposition(int n, int positions, const int *rp, const int *, const int *index, const double *lower,
                       const double *upper, double *L, double *U, double *shift, int fixed) {
  double s = *shift > 1 ? *shift : 1;
  *shift = s;
  long dropped = 0;
  for (;;) {
    // Every attempt needs fresh copies, because the sweep overwrites L and U in place.
    for (int p = 0; p < positions; p++) {
      L[p] = lower[p];
      U[p] = upper[p];
    }
    if (ilu_rows(0, n, 0, rp, index, lower, upper, L, U, s, fixed, &dropped)) break;
    s += 0.01;
    *shift = s;
  }
}

void ILU_decomposition_block(int n, int positions, const int *rp, const int *, const int *index,
                             const double *lower, const double *upper, double *L, double *U, double *shift,
                             int fixed) {
  double s = *shift > 1 ? *shift : 1;
  *shift = s;
  for (;;) {
    for (int p = 0; p < positions; p++) {
      L[p] = lower[p];
      U[p] = upper[p];
    }
    long dropped = 0;
    bool failed = false;
    for (int b = 0; b < numBlockICCG; b++) {
      int first, end;
      solver_block_range(n, numBlockICCG, b, &first, &end);
      // Passing first as the drop limit cuts the couplings to earlier blocks. After a failure the
      // remaining blocks still run with the raised shift, then all blocks are repeated so that the
      // final factors share one shift.
      if (!ilu_rows(first, end, first, rp, index, lower, upper, L, U, s, fixed, &dropped)) {
        failed = true;
        s += 0.01;
        *shift = s;
      }
    }
    if (!failed) {
      check_printf("No. of dropping elements =%ld\n", dropped);
      check_flush();
      return;
    }
  }
}

void ILU_decomposition_complex(int n, int positions, const int *rp, const int *, const int *index,
                               const double *lower, const double *upper, double *L, double *U, double *shift,
                               int fixed) {
  double s = *shift > 1 ? *shift : 1;
  *shift = s;
  for (bool restart = true; restart;) {
    restart = false;
    for (int p = 0; p < 2 * positions; p++) {
      L[p] = lower[p];
      U[p] = upper[p];
    }
    for (int i = 0; i < n && !restart; i++) {
      int a = rp[i], g = rp[i + 1] - 1;
      L[2 * g] = 1;
      L[2 * g + 1] = 0;
      for (int k = a; k < g; k++) {
        int j = index[k];
        int rg = rp[j + 1] - 1;
        for_common_columns(a, k, rp[j], rg, index, [&](int q, int r) {
          L[2 * k] -= L[2 * q] * U[2 * r] - L[2 * q + 1] * U[2 * r + 1];
          L[2 * k + 1] -= L[2 * q] * U[2 * r + 1] + L[2 * q + 1] * U[2 * r];
          U[2 * k] -= U[2 * q] * L[2 * r] - U[2 * q + 1] * L[2 * r + 1];
          U[2 * k + 1] -= U[2 * q] * L[2 * r + 1] + U[2 * q + 1] * L[2 * r];
        });
        // Both parts are saved first, since the real part is overwritten before the imaginary part
        // is computed from it.
        double lr = L[2 * k], li = L[2 * k + 1];
        L[2 * k] = lr * U[2 * rg] - li * U[2 * rg + 1];
        L[2 * k + 1] = lr * U[2 * rg + 1] + li * U[2 * rg];
      }
      double dr = upper[2 * g], di = upper[2 * g + 1];
      double pr = dr, pi = di;
      // A diagonal without a real part is left unshifted.
      if (dr != 0.0) {
        pr *= s;
        pi *= s;
      }
      for (int k = a; k < g; k++) {
        pr -= L[2 * k] * U[2 * k] - L[2 * k + 1] * U[2 * k + 1];
        pi -= L[2 * k] * U[2 * k + 1] + L[2 * k + 1] * U[2 * k];
      }
      // A row with a real positive diagonal (a magnetic row outside the
      // conductors, singular without a gauge) takes the rule of the real
      // factorisation: a pivot below 1e-6 of its diagonal raises the shift.
      // A row whose real part the permittivity turns negative (-w^2 eps of
      // the edges beside j w sigma) keeps a tenth of the diagonal's share
      // along the diagonal, as in the complex incomplete Cholesky
      // factorisation.
      const bool weak = dr * di > 0 ? pr < 0.1 * dr
                        : dr < 0 && di > 0 ? pr * dr + pi * di < 0.1 * (dr * dr + di * di)
                                           : di == 0.0 && dr > 0.0 && pr * pr + pi * pi < 1e-12 * dr * dr;
      // For a diagonal of 4 with no imaginary part, a pivot of magnitude below 4e-6 restarts the
      // whole factorisation. From a shift of 50 on, or with fixed set, such a pivot is kept.
      if (!fixed && weak && s < 50) {
        s += 0.01;
        *shift = s;
        restart = true;
        break;
      }
      double m = pr * pr + pi * pi;
      if (m == 0.0 || !std::isfinite(m)) ilu_pivot_failure(i);
      // Stores the reciprocal as conjugate over squared magnitude: a pivot of 3 + 4i gives 0.12 -
      // 0.16i.
      U[2 * g] = pr / m;
      U[2 * g + 1] = -pi / m;
    }
  }
}
