/*
 * Writes a linear system as text. The storage holds the lower triangle by rows with 1-based
 * columns, and an upper value sits at the position of its mirrored lower entry, so one walk over
 * the lower rows yields both triangles. The four dumps with fixed names share one pattern: open
 * through a created flag, then header, entries, blank line, close.
 */
#include "solvers/matrix_dumps.h"

#include "core/files.h"
#include "solvers/sparse_matrix.h"

static bool created_matrix_mm = false, created_rhs_mm = false, created_matrix_dat = false, created_rhs_dat = false;

void reset_matrix_dumps() {
  created_matrix_mm = created_rhs_mm = created_matrix_dat = created_rhs_dat = false;
}

bool matrix_market_dump_written() { return created_matrix_mm; }

static FILE *open_dump(const char *name, bool *created) {
  FILE *fp = fopen_dir(name, *created ? "a" : "w");
  // Set only after a successful open, so a failed first attempt is tried again with "w" and does
  // not append to a file left from before.
  if (fp) *created = true;
  return fp;
}

static void matrix_entries(FILE *fp, int n, const _SPARSE_MATRIX *A, int complex) {
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  // A symmetric matrix takes its mirrored entries from the lower values too.
  const double *lo = A->matrix_lower, *up = A->asymmetric ? A->matrix_upper : A->matrix_lower;
  for (int r = 1; r <= n; r++) {
    for (int p = rp[r - 1]; p < rp[r]; p++) {
      int c = index[p];
      if (complex) {
        fprintf(fp, "%d  %d  %23.15e  %23.15e\n", r, c, lo[2 * p], lo[2 * p + 1]);
        // The diagonal has no mirror and is written once. Complex values are interleaved: position
        // p = 3 has its real part at 6 and its imaginary part at 7.
        if (c != r) fprintf(fp, "%d  %d  %23.15e  %23.15e\n", c, r, up[2 * p], up[2 * p + 1]);
      } else {
        fprintf(fp, "%d  %d  %23.15e\n", r, c, lo[p]);
        if (c != r) fprintf(fp, "%d  %d  %23.15e\n", c, r, up[p]);
      }
    }
  }
}

static void rhs_entries(FILE *fp, int n, const double *b, int complex) {
  for (int i = 1; i <= n; i++) {
    if (complex)
      fprintf(fp, " %d   %23.15e   %23.15e\n", i, b[2 * (i - 1)], b[2 * (i - 1) + 1]);
    else
      fprintf(fp, " %d   %23.15e\n", i, b[i - 1]);
  }
}

void write_matrix_Matrix_Market_format(int n, const _SPARSE_MATRIX *A, int complex) {
  FILE *fp = open_dump("matrix_mm.mtx", &created_matrix_mm);
  if (fp == nullptr) return;
  fprintf(fp, complex ? "%%%%MatrixMarket matrix coordinate complex general\n"
                      : "%%%%MatrixMarket matrix coordinate real general\n");
  int entries = A->profile->row_head_pointers[n];
  // Counts on each row storing its diagonal: with n = 3 and 5 stored positions, 3 diagonals and 2
  // mirrored pairs give 2 * 5 - 3 = 7 lines.
  fprintf(fp, "%d  %d  %d\n", n, n, 2 * entries - n);
  fflush(fp);
  matrix_entries(fp, n, A, complex);
  fprintf(fp, "\n");
  fclose(fp);
}

void write_RHS_Matrix_Market_format(int n, const double *b, int complex) {
  FILE *fp = open_dump("RHS_mm.mtx", &created_rhs_mm);
  if (fp == nullptr) return;
  fprintf(fp, complex ? "%%%%MatrixMarket vector coordinate complex general\n"
                      : "%%%%MatrixMarket vector coordinate real general\n");
  fprintf(fp, "%d\n", n);
  fflush(fp);
  rhs_entries(fp, n, b, complex);
  fprintf(fp, "\n");
  fclose(fp);
}

void write_matrix_data(int n, const _SPARSE_MATRIX *A, int complex) {
  FILE *fp = open_dump("matrix.dat", &created_matrix_dat);
  if (fp == nullptr) return;
  fprintf(fp, "Matrix: dimension=%d, no_nonzeros = %d\n", n, A->no_entries);
  fflush(fp);
  matrix_entries(fp, n, A, complex);
  fprintf(fp, "\n");
  fclose(fp);
}

void write_RHS_debug(int n, const double *b, int complex) {
  FILE *fp = open_dump("RHS.dat", &created_rhs_dat);
  if (fp == nullptr) return;
  fprintf(fp, "%d\n", n);
  fflush(fp);
  rhs_entries(fp, n, b, complex);
  fprintf(fp, "\n");
  fclose(fp);
}

void write_matrix_profile_debug(_FFILE *file, int n, const _MATRIX_PROFILE *profile) {
  if (file == nullptr || file->fp == nullptr) return;
  // The stream stays open for the caller. Rows and columns are printed 0-based here, hence the 1
  // taken off each stored column.
  FILE *fp = file->fp;
  fprintf(fp, "Matrix: dimension=%d, no_nonzeros = %d\n", n, profile->count);
  for (int r = 0; r < n; r++) {
    fprintf(fp, "     row-%d ", r);
    for (int p = profile->row_head_pointers[r]; p < profile->row_head_pointers[r + 1]; p++)
      fprintf(fp, "  %d", profile->index[p] - 1);
    fprintf(fp, "\n");
  }
}

void print_matrix_row(const _SPARSE_MATRIX *A, int r, FILE *stream) {
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  int n = A->n;
  fprintf(stream, "****** Matrix elemernts row=%d *********\n", r);
  for (int p = rp[r - 1]; p < rp[r]; p++) fprintf(stream, " %d   %30.20e\n", index[p], A->matrix_lower[p] * 0.125);
  // Values right of the diagonal are found through the later rows: entry (r, i) is the upper value
  // where row i stores column r, so every row after r is searched.
  for (int i = r + 1; i <= n; i++)
    for (int p = rp[i - 1]; p < rp[i]; p++)
      if (index[p] == r) fprintf(stream, " %d   %30.20e\n", i, A->matrix_upper[p] * 0.125);
  fflush(stream);
}
