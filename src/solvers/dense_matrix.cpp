/*
 * Stores symmetric matrices as a packed upper triangle and solves linear systems with them by
 * elimination without pivoting; a separate routine inverts a full matrix in place. A matrix is
 * created, filled by component and then solved. The first solve replaces its entries by the
 * factor, which later solves reuse when told so, and the component and product functions then no
 * longer see the original matrix.
 */
#include "solvers/dense_matrix.h"

#include <cmath>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"

// Swapping the indices lets either triangle be addressed. For n = 4, row 0 takes positions 0 to 3,
// so (1, 2) and (2, 1) both give 1 * 6 / 2 + 2 = 5.
static inline long packed(int n, int i, int j) {
  if (i > j) {
    int t = i;
    i = j;
    j = t;
  }
  return (long)(i * (2 * n - i - 1) / 2) + j;
}

_SYMMETRIC_MATRIX *create_symmetric_matrix(int n) {
  _SYMMETRIC_MATRIX *m = CALLOC_T<_SYMMETRIC_MATRIX>(1, "(SYMMETRIC_MATRIX *) matrix");
  m->n = n;
  long size = (long)n * (n + 1) / 2;
  m->a = real_allocate(size > 0 ? size : 1, "matrix->a");
  return m;
}

void delete_symmetric_matrix_create(_SYMMETRIC_MATRIX *m) {
  if (m == nullptr) return;
  FREE(&m->a, "matrix->a");
  FREE(&m, "(SYMMETRIC_MATRIX *) matrix");
}

void zero_clear_symmetric_matrix(_SYMMETRIC_MATRIX *m) {
  long size = (long)m->n * (m->n + 1) / 2;
  for (long k = 0; k < size; k++) m->a[k] = 0;
}

void set_symmetric_matrix_component(_SYMMETRIC_MATRIX *m, int i, int j, double x) { m->a[packed(m->n, i, j)] = x; }
void add_symmetric_matrix_component(_SYMMETRIC_MATRIX *m, int i, int j, double x) { m->a[packed(m->n, i, j)] += x; }
double get_symmetric_matrix_component(const _SYMMETRIC_MATRIX *m, int i, int j) { return m->a[packed(m->n, i, j)]; }

// Returns a new n x n array that the caller has to release.
double *convert_symmetric_to_full_matrix(const _SYMMETRIC_MATRIX *m) {
  int n = m->n;
  double *f = real_allocate((unsigned long)n * n > 0 ? (unsigned long)n * n : 1, "full matrix");
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) f[(long)i * n + j] = get_symmetric_matrix_component(m, i, j);
  return f;
}

// Each stored off-diagonal entry serves both its row and its mirror. y is cleared first, so it
// must not overlap x.
void symmetric_matrix_multiplied_by_vector(const _SYMMETRIC_MATRIX *m, const double *x, double *y) {
  int n = m->n;
  for (int i = 0; i < n; i++) y[i] = 0;
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++) {
      double a = m->a[packed(n, i, j)];
      y[i] += a * x[j];
      if (j > i) y[j] += a * x[i];
    }
}

void print_symmetric_matrix(FILE *file, const _SYMMETRIC_MATRIX *m) {
  for (int i = 0; i < m->n; i++) {
    for (int j = 0; j <= i; j++) fprintf(file, "%12.2e", get_symmetric_matrix_component(m, i, j));
    fprintf(file, "\n");
  }
}

static void factorise_or_stop(_SYMMETRIC_MATRIX *m) {
  int n = m->n, ier = 0;
  // An absolute pivot threshold: it does not scale with the matrix entries.
  double eps = 1e-10;
  double *work = real_allocate(n > 0 ? n : 1, "work in solve_symmetric_matrix_equation");
  slu1_(m->a, &n, &n, &eps, work, &ier);
  FREE(&work, "work in solve_symmetric_matrix_equation");
  if (ier == -1) {
    error_message("*** Symmetric matrix dimension( %d ) is less than 0. Job is stopped. **** \n", n);
    EXIT(1);
  }
  if (ier > 0) {
    error_message("*** Symmetric matrix  is singular at k=%d. Job is stopped. **** \n", ier);
    EXIT(1);
  }
}

// b is overwritten by the solution. Pass a nonzero factorised only after an earlier solve has
// factorised m, and not after changing its components.
void solve_symmetric_matrix_equation(_SYMMETRIC_MATRIX *m, double *b, unsigned short factorised) {
  if (factorised == 0) factorise_or_stop(m);
  int n = m->n;
  sslv1_(m->a, &n, &n, b);
}

void symmetric_matrix_test() {
  int n = 10;
  _SYMMETRIC_MATRIX *m = create_symmetric_matrix(n);
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++) set_symmetric_matrix_component(m, i, j, 10 - (i > j ? i : j));
  double *x = real_allocate(n, "x");
  double *b = real_allocate(n, "b");
  for (int i = 0; i < n; i++) x[i] = 1;
  // With x all ones, the solve should bring b back to ones up to rounding; b[0] starts as 10 + 9 +
  // ... + 1 = 55.
  symmetric_matrix_multiplied_by_vector(m, x, b);
  solve_symmetric_matrix_equation(m, b, 0);
}

// Packed 1-based access with leading dimension N1.
#define PK(i, j) A[(long)((i)-1) * (2 * n1 - (i)) / 2 + (j)-1]

// Leaves the undivided pivot rows in A, while W holds the current row divided by its pivot. For
// rows (4, 2) and (2, 5), W is 0.5 and the second pivot 5 - 2 * 0.5 = 4. IER is 0 on success, -1
// for bad sizes, or the step k whose pivot was too small.
extern "C" void slu1_(double *A, const int *N, const int *N1, double *EPS, double *W, int *IER) {
  int n = *N, n1 = *N1;
  if (*EPS < 0) *EPS = 3.52e-15;
  if (n1 < n || n < 1) {
    *IER = -1;
    printf("  (SUBR. SLU1)  INVALID ARGUMENT.  N1, N = %d %d\n", n1, n);
    return;
  }
  for (int k = 1; k <= n; k++) {
    double piv = PK(k, k);
    // The negated comparison also rejects a NaN pivot.
    if (!(std::fabs(piv) > *EPS)) {
      *IER = k;
      return;
    }
    for (int j = k + 1; j <= n; j++) W[j - 1] = PK(k, j) / piv;
    for (int i = k + 1; i <= n; i++) {
      double aki = PK(k, i);
      for (int j = i; j <= n; j++) PK(i, j) -= aki * W[j - 1];
    }
  }
  *IER = 0;
}

// Forward elimination leaves B undivided, as the back substitution divides by the pivots. With the
// factor 4, 2, 4 and B = (8, 12), the first pass gives (8, 8) and the second (1, 2).
extern "C" void sslv1_(const double *A, const int *N, const int *N1, double *B) {
  int n = *N, n1 = *N1;
  if (n <= 0) return;
  for (int k = 1; k <= n; k++) {
    double f = B[k - 1] / PK(k, k);
    for (int j = k + 1; j <= n; j++) B[j - 1] -= f * PK(k, j);
  }
  for (int k = n; k >= 1; k--) {
    double s = B[k - 1];
    for (int j = k + 1; j <= n; j++) s -= PK(k, j) * B[j - 1];
    B[k - 1] = s / PK(k, k);
  }
}
#undef PK

// Gauss-Jordan inversion with the pivot sought in the whole remaining block. A is stored by
// columns, D receives the determinant, and L and M record the row and column interchanges.
extern "C" void matinv_(double *A, const int *N, double *D, int *L, int *M) {
  int n = *N;
  auto a = [&](int i, int j) -> double & { return A[(long)(j - 1) * n + (i - 1)]; };
  *D = 1.0;
  for (int k = 1; k <= n; k++) {
    L[k - 1] = k;
    M[k - 1] = k;
    double big = a(k, k);
    for (int j = k; j <= n; j++)
      for (int i = k; i <= n; i++)
        if (std::fabs(a(i, j)) > std::fabs(big)) {
          big = a(i, j);
          L[k - 1] = i;
          M[k - 1] = j;
        }
    int l = L[k - 1];
    if (l > k)
      for (int j = 1; j <= n; j++) {
        // Negating one of the swapped rows keeps the determinant unchanged, so D is simply the
        // product of the pivots.
        double h = -a(k, j);
        a(k, j) = a(l, j);
        a(l, j) = h;
      }
    int mm = M[k - 1];
    if (mm > k)
      for (int i = 1; i <= n; i++) {
        double h = -a(i, k);
        a(i, k) = a(i, mm);
        a(i, mm) = h;
      }
    // On a singular matrix D = 0 is the signal, and A is left partly reduced.
    if (big == 0.0) {
      *D = 0.0;
      return;
    }
    // The order matters: the block update needs the column already divided by -big but the pivot
    // row still undivided.
    for (int i = 1; i <= n; i++)
      if (i != k) a(i, k) /= -big;
    for (int i = 1; i <= n; i++)
      if (i != k)
        for (int j = 1; j <= n; j++)
          if (j != k) a(i, j) += a(i, k) * a(k, j);
    for (int j = 1; j <= n; j++)
      if (j != k) a(k, j) /= big;
    *D *= big;
    a(k, k) = 1.0 / big;
  }
  // Interchanges are undone in reverse order, with roles exchanged: a row swap of the matrix is a
  // column swap of its inverse.
  for (int k = n - 1; k >= 1; k--) {
    int l = L[k - 1];
    if (l > k)
      for (int i = 1; i <= n; i++) {
        double h = a(i, k);
        a(i, k) = -a(i, l);
        a(i, l) = h;
      }
    int mm = M[k - 1];
    if (mm > k)
      for (int j = 1; j <= n; j++) {
        double h = a(k, j);
        a(k, j) = -a(mm, j);
        a(mm, j) = h;
      }
  }
}
