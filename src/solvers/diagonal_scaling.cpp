/*
 * Scales a sparse matrix in place from both sides, row by row, so that a nonzero finite diagonal
 * ends with modulus 1. Rows must run in ascending order: row i multiplies by the D_j of its lower
 * columns, which have to be final by then. The factors stay in D, and invscl_c later divides them
 * out of the rows of an added block.
 */
#include "solvers/diagonal_scaling.h"

#include <cmath>

#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"

// A zero diagonal is reported and takes 1/max|a_ij D_j| of its row; a row with
// nothing to take it from keeps the factor 1 (the matrix is singular; an
// infinite factor would only hide that behind NaN values).
static double zero_diagonal_factor(double m, long position) {
  // An infinite m would give the factor 0, so it falls through to 1 as well.
  if (m > 0 && std::isfinite(m)) return 1.0 / m;
  check_printf("*** Warning: row with diagonal Matrix[%ld] = 0 has no off-diagonal entry to scale by\n", position);
  return 1.0;
}

// A diagonal that is not a finite number is reported; the row keeps the factor 1.
static bool finite_diagonal(double modulus, long position) {
  if (std::isfinite(modulus)) return true;
  check_printf("*** Warning: Diagonal Matrix[%ld] = %g is not a finite number\n", position, modulus);
  return false;
}

// The diagonal is the last entry of its row. Its modulus sets the factor, so the sign survives: 4
// gives D = 0.5 and becomes 1, while -4 becomes -1.
void rscale_c(int n, _SPARSE_MATRIX *A) {
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  double *a = A->matrix_lower, *D = A->D;
  for (int i = 0; i < n; i++) {
    int g = rp[i + 1] - 1;
    double d = a[g];
    if (!finite_diagonal(d, g)) {
      D[i] = 1.0;
    } else if (d != 0.0) {
      D[i] = 1.0 / std::sqrt(std::fabs(d));
    } else {
      check_printf("Diagonal Matrix[%d] = 0\n", g);
      double m = 0;
      // The row is still unscaled here, so its largest off-diagonal ends at modulus 1: entries 2
      // and -8 with D_j of 0.5 and 0.25 give m = 2 and D_i = 0.5, hence 0.5 and -1.
      for (int p = rp[i]; p < g; p++) m = std::fmax(m, std::fabs(a[p] * D[index[p] - 1]));
      D[i] = zero_diagonal_factor(m, g);
    }
    // The diagonal's own column is i, so it takes D_i twice; D[i] must be set before this loop.
    for (int p = rp[i]; p <= g; p++) a[p] *= D[i] * D[index[p] - 1];
  }
}

void cscale_c(int n, _SPARSE_MATRIX *A) {
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  double *a = A->matrix_lower, *D = A->D;
  for (int i = 0; i < n; i++) {
    int g = rp[i + 1] - 1;
    // The factor is real, so the phase is kept: 3 + 4i has modulus 5 and becomes 0.6 + 0.8i.
    double mod = std::hypot(a[2 * g], a[2 * g + 1]);
    if (!finite_diagonal(mod, g)) {
      D[i] = 1.0;
    } else if (mod != 0.0) {
      D[i] = 1.0 / std::sqrt(mod);
    } else {
      check_printf("Diagonal Matrix[%d] = 0\n", g);
      double m = 0;
      for (int p = rp[i]; p < g; p++) m = std::fmax(m, std::hypot(a[2 * p], a[2 * p + 1]) * D[index[p] - 1]);
      D[i] = zero_diagonal_factor(m, g);
    }
    for (int p = rp[i]; p <= g; p++) {
      double f = D[i] * D[index[p] - 1];
      a[2 * p] *= f;
      a[2 * p + 1] *= f;
    }
  }
}

// k is the number of doubles per value, 1 for real and 2 for complex. Both triangles share
// positions and take the same factor D_i D_j; the diagonal is read from lower alone.
static void asymmetric_scaling(int n, const int *index, const int *no_elements_in_rows, double *lower,
                               double *upper, double *D, int k) {
  long pos = 0;
  for (int i = 0; i < n; i++) {
    long g = pos + no_elements_in_rows[i];
    double mod = k == 2 ? std::hypot(lower[2 * g], lower[2 * g + 1]) : std::fabs(lower[g]);
    if (!finite_diagonal(mod, g)) {
      D[i] = 1.0;
    } else if (mod != 0.0) {
      D[i] = 1.0 / std::sqrt(mod);
    } else {
      check_printf("Diagonal Matrix[%ld] = 0\n", g);
      double m = 0;
      for (long p = pos; p < g; p++) {
        double dj = D[index[p]];
        double l = k == 2 ? std::hypot(lower[2 * p], lower[2 * p + 1]) : std::fabs(lower[p]);
        double u = k == 2 ? std::hypot(upper[2 * p], upper[2 * p + 1]) : std::fabs(upper[p]);
        m = std::fmax(m, std::fmax(l * dj, u * dj));
      }
      D[i] = zero_diagonal_factor(m, g);
    }
    for (long p = pos; p <= g; p++) {
      double f = D[i] * D[index[p]];
      for (int c = 0; c < k; c++) {
        lower[k * p + c] *= f;
        upper[k * p + c] *= f;
      }
    }
    // The counts leave out the diagonal: a row starting at 5 with 2 entries has its diagonal at 7,
    // and the next row starts at 8.
    pos = g + 1;
  }
}

void matrix_scaling(int n, const int *index, const int *no_elements_in_rows, double *lower, double *upper,
                    double *D) {
  asymmetric_scaling(n, index, no_elements_in_rows, lower, upper, D, 1);
}

void matrix_scaling_complex(int n, const int *index, const int *no_elements_in_rows, double *lower, double *upper,
                            double *D) {
  asymmetric_scaling(n, index, no_elements_in_rows, lower, upper, D, 2);
}

// The block supplies only its row count; values, profile and D are those of A. Only matrix_lower
// is divided, and inverse_scaling treats matrix_upper itself. A second call would divide again,
// which the caller's scaled flag prevents.
void invscl_c(_SPARSE_MATRIX *A, _SPARSE_MATRIX *block) {
  if (block == nullptr) return;
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  double *a = A->matrix_lower, *D = A->D;
  for (int r = A->n; r < A->n + block->n; r++)
    for (int p = rp[r]; p < rp[r + 1]; p++) a[p] /= D[r] * D[index[p] - 1];
}
