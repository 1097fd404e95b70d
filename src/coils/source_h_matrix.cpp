/*
 * Stores a sparse matrix in compressed rows on ffile_source_matrix, reads it back with checks, and
 * subtracts its product with the source unknowns from a load vector. The regularization matrices
 * travel at the end of the same file and live in a shared global, which reading replaces and
 * freeing the matrix releases. Writer and reader must agree on the row count n, which is not
 * stored.
 */
#include "coils/source_h_matrix.h"

#include <cstdint>
#include <cstdio>

#include "coils/source_regularization.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "sources/source_settings.h"

int source_matrix_length = 0;
_REGULARIZATION_WORK *external_field_regularization_work = nullptr;

namespace {

bool h_matrix_regularization_on() { return cg_iteration != nullptr && cg_iteration->REGULARIZATION != 0; }

[[noreturn]] void incorrect(_FFILE *f, const char *what) {
  error_message("**** File %s is incorrect: %s. Job is stopped. ****\n", f->name, what);
  EXIT(1);
}

// A zero result of blocked_read counts as a truncated file, so an empty array returns before that
// test.
void read_items(void *data, unsigned long size, unsigned long count, _FFILE *f) {
  if (count == 0) return;
  if (blocked_read(data, size, count, f) == 0) incorrect(f, "it ends before its data is complete");
}

}  // namespace

void write_source_h_matrix(int n, int no_variables, int length, const int *row_starts, const int *index,
                           const double *values) {
  _FFILE *f = ffile_source_matrix;
  ffile_open(f, "wb");
  const int32_t count = no_variables;
  blocked_write(&count, sizeof count, 1, f);
  // With Direct_Current set the file holds the variable count alone; the reader below also expects
  // the length and the rows, so it suits only files written without it.
  if (!Direct_Current) {
    const int32_t L = length;
    blocked_write(&L, sizeof L, 1, f);
    blocked_write(row_starts, sizeof(int32_t), static_cast<unsigned long>(n) + 1, f);
    if (length > 0) {
      blocked_write(index, sizeof(int32_t), length, f);
      blocked_write(values, sizeof(double), length, f);
    }
    if (external_field_regularization_work != nullptr)
      write_regularization_matrices(f, &external_field_regularization_work);
  }
  source_matrix_length = length;
  ffile_close(f);
}

SOURCE_H_MATRIX *read_source_h_matrix(int n) {
  _FFILE *f = ffile_source_matrix;
  ffile_open(f, "rb");
  int32_t count = 0, L = 0;
  read_items(&count, sizeof count, 1, f);
  read_items(&L, sizeof L, 1, f);
  if (count < 0) incorrect(f, "a negative source-variable count");
  // Each entry takes 12 bytes, a 4-byte index and an 8-byte value, and the row starts take 4(n +
  // 1). For n = 3 and L = 5 that is 60 + 16 = 76 bytes after the two counts. Bytes beyond this are
  // accepted only when regularization is on. Testing before allocating stops a wrong length from
  // requesting storage.
  const long needed = static_cast<long>(L) * 12 + 4L * (n + 1L);
  const long left = ffile_bytes_to_end(f);
  if (n < 0 || L < 0 || needed > left || (!h_matrix_regularization_on() && needed != left))
    incorrect(f, "the matrix does not fit the file");
  auto *h = CALLOC_T<SOURCE_H_MATRIX>(1, "source_h_matrix");
  h->p_ksum = int_allocate(n + 1UL, "ksum");
  h->p_index = int_allocate(L > 0 ? L : 1, "p_index");
  h->matrix = real_allocate(L > 0 ? L : 1, "source_h_matrix");
  read_items(h->p_ksum, sizeof(int32_t), n + 1UL, f);
  read_items(h->p_index, sizeof(int32_t), L, f);
  read_items(h->matrix, sizeof(double), L, f);
  if (h_matrix_regularization_on()) {
    // Matrices left from an earlier read or set-up are released before the pointer is overwritten.
    free_regularization_matrices(&external_field_regularization_work);
    external_field_regularization_work = read_regularization_matrices(f, n);
  }
  ffile_close(f);
  h->no_source_variables = count;
  h->length = L;
  bool sound = h->p_ksum[0] == 0 && h->p_ksum[n] == L;
  for (int i = 0; sound && i < n; ++i) {
    if (h->p_ksum[i + 1] < h->p_ksum[i]) sound = false;
    for (int k = h->p_ksum[i]; sound && k < h->p_ksum[i + 1]; ++k)
      if (h->p_index[k] < 1 || h->p_index[k] > count || (k > h->p_ksum[i] && h->p_index[k] <= h->p_index[k - 1]))
        sound = false;
  }
  if (!sound) {
    // This also releases the regularization matrices just read; the global variable count is still
    // unchanged here.
    free_source_h_matrix(h);
    incorrect(f, "a row start or source-variable number out of range");
  }
  no_source_variables = count;
  return h;
}

// A null h returns early and leaves the shared regularization matrices alone. The caller's own
// pointer is not reset.
void free_source_h_matrix(SOURCE_H_MATRIX *h) {
  if (h == nullptr) return;
  free_regularization_matrices(&external_field_regularization_work);
  FREE(&h->p_ksum, "source_h_matrix->p_ksum");
  FREE(&h->p_index, "source_h_matrix->p_index");
  FREE(&h->matrix, "source_h_matrix->matrix");
  FREE(&h, "source_h_matrix");
}

// Column numbers start at 1. A row with values 2 and 3 in columns 1 and 4, and A_source = (10, 0,
// 0, 5), lowers its load by 20 + 15 = 35; an empty row leaves it unchanged.
void subtract_source_h_product(int n, const SOURCE_H_MATRIX *h, const double *A_source, double *load) {
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int k = h->p_ksum[i]; k < h->p_ksum[i + 1]; ++k) sum += h->matrix[k] * A_source[h->p_index[k] - 1];
    load[i] -= sum;
  }
}
