/*
 * Builds sparse vectors from dense arrays, matrix rows or a binary record, and applies them to
 * dense vectors and matrix values at a cost that follows the stored entries. The builders count
 * entries first, allocate exactly that many, then fill index and values slot by slot in ascending
 * position. A function that allocates a vector hands it to the caller, who releases it with
 * free_sparse_vector. Positions are neither checked against the target array nor tested for
 * duplicates, so callers must pass arrays long enough for them.
 */
#include "solvers/sparse_vector.h"

#include <cstdint>
#include <cstdio>

#include "solvers/system_equation.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "solvers/record_io.h"

// With n of 0 no arrays are requested, and the loops over count then do nothing.
SPARSE_VECTOR *allocate_sparse_vector(int n) {
  SPARSE_VECTOR *v = CALLOC_T<SPARSE_VECTOR>(1, "SPARSE_VECTOR");
  v->count = n;
  if (n > 0) {
    v->index = int_allocate(n, "v->index");
    v->values = real_allocate(n, "v->values");
  }
  return v;
}

// Accepts null. The parameter is a copy, so the caller's own pointer keeps the old address and
// must not be used afterwards.
int free_sparse_vector(SPARSE_VECTOR *v) {
  if (v == nullptr) return 0;
  // The arrays go before the struct, since their pointers are read from it.
  FREE(&v->index, "v->index");
  FREE(&v->values, "v->values");
  FREE(&v, "SPARSE_VECTOR");
  return 0;
}

void clear_sparse_vector(SPARSE_VECTOR *v) {
  for (int k = 0; k < v->count; k++) v->values[k] = 0;
}

SPARSE_VECTOR *one_component_sparse_vector(int position, double value) {
  SPARSE_VECTOR *v = allocate_sparse_vector(1);
  v->index[0] = position;
  v->values[0] = value;
  return v;
}

SPARSE_VECTOR *shrink_vector_to_sparse(int n, const double *x) {
  int count = 0;
  for (int i = 0; i < n; i++)
    if (x[i] != 0.0) count++;
  SPARSE_VECTOR *v = allocate_sparse_vector(count);
  int k = 0;
  for (int i = 0; i < n; i++)
    if (x[i] != 0.0) {
      v->index[k] = i;
      v->values[k++] = x[i];
    }
  return v;
}

static SPARSE_VECTOR *flagged_to_sparse(int n, const int *flag, const double *sum) {
  int count = 0;
  for (int i = 0; i < n; i++)
    if (flag[i]) count++;
  SPARSE_VECTOR *v = allocate_sparse_vector(count);
  int k = 0;
  for (int i = 0; i < n; i++)
    if (flag[i]) {
      v->index[k] = i;
      v->values[k++] = sum[i];
    }
  return v;
}

// An entry is kept wherever at least one of the m vectors is non-zero, even if the sum cancels: 2
// and -2 at one position give a stored 0. The separate flag array makes this possible.
SPARSE_VECTOR *shrink_vectors_to_sparse(int n, int m, double **x) {
  // Neither array is cleared here, so the accumulation below relies on the allocators returning
  // zeros.
  int *flag = int_allocate(n > 0 ? n : 1, "vec_index");
  double *sum = real_allocate(n > 0 ? n : 1, "vec");
  for (int j = 0; j < m; j++)
    for (int i = 0; i < n; i++)
      if (x[j][i] != 0.0) {
        flag[i] = 1;
        sum[i] += x[j][i];
      }
  SPARSE_VECTOR *v = flagged_to_sparse(n, flag, sum);
  FREE(&flag, "vec_index");
  FREE(&sum, "vec");
  return v;
}

SPARSE_VECTOR *general_sparse_matrix_to_sparse_vector(int n, double, const double *values,
                                                      const int *row_head_pointers, const int *) {
  int *flag = int_allocate(n > 0 ? n : 1, "vec_index");
  double *sum = real_allocate(n > 0 ? n : 1, "vec");
  // k counts entries from 0 while p only sets how many each row has, so the row pointers may start
  // at 0 or 1.
  long k = 0;
  for (int r = 0; r < n; r++)
    for (int p = row_head_pointers[r]; p < row_head_pointers[r + 1]; p++) {
      flag[r] = 1;
      // Each result is the negated sum of its row; a row without entries gets no slot.
      sum[r] -= values[k++];
    }
  SPARSE_VECTOR *v = flagged_to_sparse(n, flag, sum);
  FREE(&flag, "vec_index");
  FREE(&sum, "vec");
  return v;
}

double *expand_sparse_vector(const SPARSE_VECTOR *v, int n, double *y) {
  for (int i = 0; i < n; i++) y[i] = 0;
  // Assignment lets the last of duplicate positions win, whereas add_sparse_vector sums them.
  for (int k = 0; k < v->count; k++) y[v->index[k]] = v->values[k];
  return y;
}

void add_sparse_vector(const SPARSE_VECTOR *v, double a, double *y) {
  if (a == 0.0) return;
  for (int k = 0; k < v->count; k++) y[v->index[k]] += a * v->values[k];
}

void add_sparse_vector_in_complex(const SPARSE_VECTOR *v, double re, double im, double *y) {
  for (int k = 0; k < v->count; k++) {
    y[2 * v->index[k]] += re * v->values[k];
    y[2 * v->index[k] + 1] += im * v->values[k];
  }
}

void add_sparse_vector_to_matrix(const SPARSE_VECTOR *v, double a, int row, double *values,
                                 const int *row_head_pointers, const int *index) {
  if (a == 0.0) return;
  for (int k = 0; k < v->count; k++) {
    // Stored positions are 0-based and the lookup gets 1-based columns, hence the + 1; row is
    // passed on unchanged.
    int p = location_in_symmetric_matrix(row, v->index[k] + 1, row_head_pointers, index);
    values[p] += a * v->values[k];
  }
}

void add_sparse_vector_to_matrix_in_complex(const SPARSE_VECTOR *v, double re, double im, int row, double *values,
                                            const int *row_head_pointers, const int *index) {
  if (re == 0.0 && im == 0.0) return;
  for (int k = 0; k < v->count; k++) {
    int p = location_in_symmetric_matrix(row, v->index[k] + 1, row_head_pointers, index);
    values[2 * p] += re * v->values[k];
    values[2 * p + 1] += im * v->values[k];
  }
}

double dot_product_between_sparse_vector_and_vector(const SPARSE_VECTOR *v, const double *x) {
  double s = 0;
  for (int k = 0; k < v->count; k++) s += v->values[k] * x[v->index[k]];
  return s;
}

// Here x is itself compact: x[k] pairs with the k-th entry, not with position index[k].
double dot_product_between_sparse_vector_and_A_source_vector(const SPARSE_VECTOR *v, const double *x) {
  double s = 0;
  for (int k = 0; k < v->count; k++) s += v->values[k] * x[k];
  return s;
}

// Linear search; the first match wins and an absent position reads as 0.
double get_value_from_sparse_vector(const SPARSE_VECTOR *v, int position) {
  for (int k = 0; k < v->count; k++)
    if (v->index[k] == position) return v->values[k];
  return 0.0;
}

void output_sparse_vector(const SPARSE_VECTOR *v, _FFILE *file) {
  // The order count, positions, values must match read_count and read_sparse_vector.
  int32_t count = v->count;
  record_write(file, &count, sizeof(int32_t), 1);
  record_write(file, v->index, sizeof(int32_t), (size_t)v->count);
  record_write(file, v->values, sizeof(double), (size_t)v->count);
}

static int32_t read_count(_FFILE *file) {
  int32_t count;
  record_read(file, &count, sizeof(int32_t), 1, "sparse-vector record");
  if (count < 0) {
    error_message("*** Error: negative sparse-vector count %d in file %s. Job stops.\n", count, file->name);
    EXIT(1);
  }
  // Each entry holds an index and a value: a count the rest of the file
  // cannot hold is a damaged record, found before it sizes an allocation.
  const long left = ffile_bytes_to_end(file);
  // Dividing avoids overflow in count times 12 bytes: with 100 bytes left the limit is 8 entries,
  // so 9 stops the run. A negative left skips the test.
  if (left >= 0 && (long)count > left / (long)(sizeof(int32_t) + sizeof(double))) {
    error_message("*** Error: sparse-vector record of %d entries runs past the end of file %s. Job stops.\n", count,
                  file->name);
    EXIT(1);
  }
  return count;
}

SPARSE_VECTOR *input_sparse_vector(_FFILE *file) { return read_sparse_vector(nullptr, file); }

// Allocates when v is null, otherwise reuses its arrays. A shorter record overwrites the first
// entries and leaves v->count and the remaining ones as they were.
SPARSE_VECTOR *read_sparse_vector(SPARSE_VECTOR *v, _FFILE *file) {
  int32_t count = read_count(file);
  if (v == nullptr) {
    v = allocate_sparse_vector(count);
  } else if (count > v->count) {
    error_message("*** Error: sparse-vector record of %d entries in file %s exceeds the vector's %d. Job stops.\n",
                  count, file->name, v->count);
    EXIT(1);
  }
  record_read(file, v->index, sizeof(int32_t), (size_t)count, "sparse-vector record");
  record_read(file, v->values, sizeof(double), (size_t)count, "sparse-vector record");
  return v;
}

// Entries are paired by slot, not by position, so the three vectors must list the same positions
// in the same order. All three are read for their counts even when type is 2, and the shortest
// sets the length.
SPARSE_VECTOR *time_differentiation_for_sparse_vector(int type, const double *t, SPARSE_VECTOR **v) {
  int count = v[0]->count;
  if (v[1]->count < count) count = v[1]->count;
  if (v[2]->count < count) count = v[2]->count;
  SPARSE_VECTOR *d = allocate_sparse_vector(count);
  for (int i = 0; i < count; i++) {
    d->index[i] = v[1]->index[i];
    // Computed for every type, so t[0] and t[1] must differ.
    double d1 = (v[1]->values[i] - v[0]->values[i]) / (t[1] - t[0]);
    if (type == 2) {
      d->values[i] = d1;
    } else if (type == 3) {
      double d2 = (v[2]->values[i] - v[1]->values[i]) / (t[2] - t[1]);
      // Plain mean of the two slopes, not weighted by step length: times 0, 1, 3 with values 0, 2,
      // 10 give slopes 2 and 4, hence 3.
      d->values[i] = 0.5 * (d1 + d2);
    } else {
      d->values[i] = 0.0;
    }
  }
  return d;
}

void debug_write_sparse_vector(_FFILE *file, const SPARSE_VECTOR *v) {
  fprintf(file->fp, "size = %d\n", v->count);
  for (int k = 0; k < v->count; k++) fprintf(file->fp, "index[%d] = %e\n", v->index[k], v->values[k]);
}
