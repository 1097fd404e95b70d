/*
 * Multiplies by a symmetric matrix and solves with its incomplete factor, both stored by rows as a
 * lower triangle, and prints the iteration's progress lines. Each entry point wraps the caller's
 * arrays in a temporary view without copying them, then runs one product or one substitution. The
 * view joins two separately stored row ranges under one row numbering, so the same loops serve one
 * block or two.
 */
#include "solvers/column_major.h"

#include "solvers/convergence.h"
#include "solvers/solver_output.h"

namespace {

// The rows of a matrix held as a first block and optional further rows.
struct SplitRows {
  int n1, n2;
  const int *ia1, *nc1, *ja1;
  const double *a1;
  // Subtracted from the second block's row starts: with ioff = 100, a start of 100 is element 0 of
  // a2 and ja2.
  long ioff;
  const int *ia2, *nc2, *ja2;
  const double *a2;

  int rows() const { return n1 + n2; }
  // Lower entries of row i: values v[0 .. count - 1] with 1-based columns
  // c[k]; the diagonal value is v[count].
  void row(int i, const double **v, const int **c, int *count) const {
    long base;
    if (i < n1) {
      base = ia1[i];
      *v = a1 + base;
      *c = ja1 + base;
      *count = nc1[i];
    } else {
      base = ia2[i - n1] - ioff;
      *v = a2 + base;
      *c = ja2 + base;
      *count = nc2[i - n1];
    }
  }
  double diagonal(int i) const {
    const double *v;
    const int *c;
    int count;
    row(i, &v, &c, &count);
    return v[count];
  }

  // Each stored entry acts twice, for itself and its mirror. Rows (2) and (1, 3) with x = (1, 2)
  // give y = (4, 7). y is cleared first, so it must not overlap x.
  void product(const double *x, double *y) const {
    for (int i = 0; i < rows(); i++) y[i] = 0;
    for (int i = 0; i < rows(); i++) {
      const double *v;
      const int *c;
      int count;
      row(i, &v, &c, &count);
      double d = v[count] * x[i];
      for (int k = 0; k < count; k++) {
        int j = c[k] - 1;
        d += v[k] * x[j];
        y[j] += v[k] * x[i];
      }
      y[i] += d;
    }
  }

  // The factor's diagonal holds inverted pivots, hence the multiplications. With diagonals 0.5 and
  // 0.4, coupling 1 and b = (4, 7), the forward pass gives (2, 2) and the backward pass (1, 2).
  void substitution(const double *b, double *z) const {
    for (int i = 0; i < rows(); i++) {
      const double *v;
      const int *c;
      int count;
      row(i, &v, &c, &count);
      double s = b[i];
      for (int k = 0; k < count; k++) s -= v[k] * z[c[k] - 1];
      z[i] = s * v[count];
    }
    // Descending order matters: z[i] is final only once all later rows have subtracted their
    // share.
    for (int i = rows() - 1; i >= 0; i--) {
      const double *v;
      const int *c;
      int count;
      row(i, &v, &c, &count);
      double zi = z[i];
      for (int k = 0; k < count; k++) {
        int j = c[k] - 1;
        z[j] -= v[k] * zi * diagonal(j);
      }
    }
  }
};

// With n2 = 0 every row falls in the first block, so the null pointers are never read.
SplitRows one_block(const int *N, const int *IA, const int *NC, const int *JA, const double *A) {
  return SplitRows{*N, 0, IA, NC, JA, A, 0, nullptr, nullptr, nullptr, nullptr};
}

}  // namespace

void dprodm_(const int *N, const int *IA, const int *NC, const int *JA, const double *A, const double *X, double *Y) {
  one_block(N, IA, NC, JA, A).product(X, Y);
}

void dprod2_(const int *N, const int *IOFF, const int *IA, const int *NC, const int *JA, const double *A,
             const int *N2, const int *, const int *IA2, const int *NC2, const int *JA2, const double *A2,
             const double *X, double *Y) {
  SplitRows{*N, *N2, IA, NC, JA, A, *IOFF, IA2, NC2, JA2, A2}.product(X, Y);
}

// JA comes before NC here, unlike in dprodm_.
void icsolv_(const int *N, const int *IA, const int *JA, const int *NC, const double *F, const double *B, double *Z) {
  one_block(N, IA, NC, JA, F).substitution(B, Z);
}

void icsol2_(const int *N, const int *IOFF, const int *IA, const int *JA, const int *NC, const double *F,
             const int *N2, const int *, const int *IA2, const int *JA2, const int *NC2, const double *F2,
             const double *B, double *Z) {
  SplitRows{*N, *N2, IA, NC, JA, F, *IOFF, IA2, NC2, JA2, F2}.substitution(B, Z);
}

void ciccg_write1_() {
  check_printf("*** Start ICCG iteration **\n");
  check_printf("       No.       Error\n");
  print_out_printf("*** ICCG iteration ***\n");
  print_out_printf("       No.       Error\n");
}

void cwrite2_(const int *i, const double *e) { residual_line_check(*i, *e); }

void cwrite3_(const int *i, const double *e) { residual_line_print_out(*i, *e); }

void ciccg_write4_(const int *i, const double *e) {
  check_printf("*** ICCG converged. ***\n");
  cwrite2_(i, e);
}

void ciccg_write5_(const int *i, const double *e) {
  check_printf("*** ICCG didnn't converge. ***\n");
  cwrite2_(i, e);
}
