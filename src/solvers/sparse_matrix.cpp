/*
 * Creates, multiplies, transposes, measures, stores and frees matrices whose rows hold the lower
 * triangle with the diagonal last. Column indices are 1-based between calls; the serial
 * symmetric-profile products shift them to 0-based in place and back again before returning.
 * Complex values take two doubles, real part first. An asymmetric matrix keeps the mirrored values
 * in matrix_upper at the same positions, so one index profile serves both triangles. A second
 * matrix may hang on next, and its arrays are views into those of the first.
 */
#include "solvers/sparse_matrix.h"

#include <omp.h>

#include <cstdint>
#include <cstdio>

#include "core/allocate.h"
#include "core/exit.h"
#include "solvers/solve_controls.h"
#include "solvers/solver_kernels.h"
#include "solvers/record_io.h"
#include "solvers/solver_output.h"
#include "solvers/solver_threads.h"

// Nonzero makes sparse_matrix_create allocate L and Diag whatever the solver code and mark the
// matrix as not yet renumbered, so it must be set before the matrix is created.
int sliding_matrix_run = 0;
// Becomes the row count of the matrix made by added_matrix_create and has to be set before that
// call.
int sliding_no_unknowns = 0;

// Codes 1, 2 and 10 work without factors, so their matrices get no L unless the run is a sliding
// one.
static bool factorizable_code(int code) { return !(code == 1 || code == 2 || code == 10); }

// Makes a matrix of n rows and m stored entries with allocated but unfilled arrays. system and
// controls may be null, which gives a real symmetric matrix, solver code 0 and no scaling.
_SPARSE_MATRIX *sparse_matrix_create(int n, int m, _SYSTEM_EQUATION *system, const _CG_ITERATION *controls) {
  int k = system && system->complex ? 2 : 1;
  int code = controls ? controls->SOLVER : 0;
  bool sliding = sliding_matrix_run != 0;
  _SPARSE_MATRIX *A = CALLOC_T<_SPARSE_MATRIX>(1, "sparse_matrix");
  A->scaling = controls ? controls->scaling : 0;
  A->asymmetric = system ? system->asymmetric : 0;
  A->n = n;
  A->no_entries = A->allocated_entries = m;
  A->factorizable = factorizable_code(code) ? 1 : 0;
  A->spare_flag = 1;
  if (sliding) {
    A->renumbering = controls ? controls->renumbering : 0;
    A->renumbered = 0;
  } else {
    A->renumbering = 0;
    A->renumbered = 1;
  }
  // Sizes are kept at 1 or more so that an empty matrix still requests real arrays.
  unsigned long mm = m > 0 ? (unsigned long)m : 1, nn = n > 0 ? (unsigned long)n : 1;
  A->matrix_lower = real_allocate(mm * k, "sparse_matrix->matrix_lower");
  if (A->scaling == 1) A->D = real_allocate(nn * k, "sparse_matrix->D");
  if (A->factorizable || sliding) {
    A->L = real_allocate(mm * k, "sparse_matrix->L");
    A->Diag = real_allocate(nn * k, "sparse_matrix->Diag");
  } else if (code == 1) {
    // Code 1 keeps a diagonal array although it has no factors.
    A->Diag = real_allocate(nn * k, "sparse_matrix->Diag");
  }
  _MATRIX_PROFILE *p = CALLOC_T<_MATRIX_PROFILE>(1, "sparse_matrix->profile");
  p->type = 1;
  p->n = n;
  p->count = m;
  p->no_elements_in_rows = int_allocate(nn, "profile->no_elements_in_rows");
  if (sliding && A->renumbering != 0) {
    p->row_head_pointers = int_allocate(2 * nn + 2, "profile->row_head_pointers");
    p->index = int_allocate(2 * mm, "profile->index");
    A->renumbering_index = int_allocate(nn, "sparse_matrix->renumbering_index");
  } else {
    p->row_head_pointers = int_allocate(nn + 1, "profile->row_head_pointers");
    p->index = int_allocate(mm, "profile->index");
  }
  A->profile = p;
  // The upper values and their factor use the positions of the lower ones, so they have the same
  // length and need no index of their own.
  if (A->asymmetric) {
    A->matrix_upper = real_allocate(mm * k, "sparse_matrix->matrix_upper");
    A->U = real_allocate(mm * k, "sparse_matrix->U");
  }
  return A;
}

// Makes a second matrix out of the unused tail of the first one's arrays and hangs it on next. No
// values are copied, so the arrays of the first must not be reallocated or freed while the second
// is in use.
_SPARSE_MATRIX *added_matrix_create(_SPARSE_MATRIX *matrix, unsigned long total_entries,
                                    MATRIX_COMPLEXITY complexity, const _CG_ITERATION *controls) {
  int k = complexity ? 2 : 1;
  int code = controls ? controls->SOLVER : 0;
  _SPARSE_MATRIX *B = CALLOC_T<_SPARSE_MATRIX>(1, "sparse_matrix");
  B->n = sliding_no_unknowns;
  B->no_entries = 0;
  // What the first matrix leaves unused is the room of the second: 1300 entries in total with 1000
  // taken leave 300.
  B->allocated_entries = (int)(total_entries - (unsigned long)matrix->no_entries);
  B->asymmetric = matrix->asymmetric;
  B->scaling = matrix->scaling;
  B->factorizable = factorizable_code(code) ? 1 : 0;
  B->spare_flag = 1;
  B->renumbered = matrix->renumbered;
  // Offset in doubles; after 1000 complex entries the second matrix starts at double 2000.
  long e = (long)matrix->no_entries * k;
  B->matrix_lower = matrix->matrix_lower + e;
  // Optional arrays are tested first, so that an absent one stays null instead of turning into an
  // offset from null.
  if (matrix->L) B->L = matrix->L + e;
  if (matrix->asymmetric) {
    B->matrix_upper = matrix->matrix_upper + e;
    B->U = matrix->U + e;
  }
  if (matrix->D) B->D = matrix->D + matrix->n;
  if (matrix->Diag) B->Diag = matrix->Diag + matrix->n;
  _MATRIX_PROFILE *mp = matrix->profile;
  _MATRIX_PROFILE *p = CALLOC_T<_MATRIX_PROFILE>(1, "sparse_matrix->profile");
  p->type = 1;
  p->n = B->n;
  p->row_head_pointers = mp->row_head_pointers + matrix->n;
  p->no_elements_in_rows = mp->no_elements_in_rows + matrix->n;
  if (mp->row_head_pointers_upper) p->row_head_pointers_upper = mp->row_head_pointers_upper + matrix->n;
  if (mp->no_elements_in_rows_upper) p->no_elements_in_rows_upper = mp->no_elements_in_rows_upper + matrix->n;
  p->index = mp->index + matrix->no_entries;
  if (mp->index_upper) p->index_upper = mp->index_upper + matrix->no_entries;
  B->profile = p;
  matrix->next = B;
  return B;
}

// Frees the matrix together with the one on next; a null pointer or an empty handle is accepted.
void free_sparse_matrix(_SPARSE_MATRIX **matrix) {
  if (matrix == nullptr || *matrix == nullptr) return;
  _SPARSE_MATRIX *A = *matrix;
  // The second matrix owns only its record and its profile record. Freeing its arrays would
  // release pointers into the middle of the first one's blocks.
  if (A->next) {
    FREE(&A->next->profile, "sparse_matrix->profile");  // views only
    FREE(&A->next, "sparse_matrix");
  }
  FREE(&A->matrix_lower, "sparse_matrix->matrix_lower");
  FREE(&A->D, "sparse_matrix->D");
  FREE(&A->L, "sparse_matrix->L");
  FREE(&A->Diag, "sparse_matrix->Diag");
  free_matrix_profile(&A->profile);
  FREE(&A->renumbering_index, "sparse_matrix->renumbering_index");
  FREE(&A->U, "sparse_matrix->U");
  FREE(&A->matrix_upper, "sparse_matrix->matrix_upper");
  FREE(matrix, "sparse_matrix");
}

// Counts the entries of the matrix and of the one on next, which lie one after the other in the
// same arrays.
int sparse_matrix_positions(const _SPARSE_MATRIX *matrix) {
  return matrix->no_entries + (matrix->next ? matrix->next->no_entries : 0);
}

// Both matrices are shifted in one pass, since the second one's index is a view into this array.
// Each shift must be undone by its opposite, or later calls read wrong columns.
static void shift_indices(_SPARSE_MATRIX *matrix, int delta) {
  int count = sparse_matrix_positions(matrix);
  int *index = matrix->profile->index;
  for (int p = 0; p < count; p++) index[p] += delta;
}

void fortran_MatrixIndices(_SPARSE_MATRIX *matrix) { shift_indices(matrix, 1); }
void c_MatrixIndices(_SPARSE_MATRIX *matrix) { shift_indices(matrix, -1); }

// Subtracts A x from y, so a y holding b becomes the residual b - A x. The index array changes
// during the call, so nothing else may read this profile at the same time.
void minus_product_of_matrix_and_vector_for_symmetric_profile(int n, _SPARSE_MATRIX *A, const double *x,
                                                              double *y) {
  c_MatrixIndices(A);
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  if (A->asymmetric) {
    multi_matrix_vector(n, index, A->profile->no_elements_in_rows, rp, A->matrix_lower, A->matrix_upper, -1.0, x,
                        y);
  } else {
    const double *a = A->matrix_lower;
    for (int i = 0; i < n; i++) {
      int g = rp[i + 1] - 1;
      double s = 0;
      // Each stored off-diagonal value acts twice, for row i and for its mirror in row c, while
      // the diagonal is applied once after the loop. With rows (2) and (1, 3), x = (1, 1) and y =
      // (3, 4), y ends as (0, 0).
      for (int p = rp[i]; p < g; p++) {
        int c = index[p];
        s += a[p] * x[c];
        y[c] -= a[p] * x[i];
      }
      y[i] -= s + a[g] * x[i];
    }
  }
  fortran_MatrixIndices(A);
}

void minus_product_of_complex_matrix_and_vector_for_symmetric_profile(int n, _SPARSE_MATRIX *A,
                                                                      const double *x, double *y) {
  c_MatrixIndices(A);
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  if (A->asymmetric) {
    multi_matrix_vector_COMPLEX(n, index, A->profile->no_elements_in_rows, rp, A->matrix_lower, A->matrix_upper,
                                -1.0, x, y);
  } else {
    const double *a = A->matrix_lower;
    for (int i = 0; i < n; i++) {
      int g = rp[i + 1] - 1;
      double xr = x[2 * i], xi = x[2 * i + 1];
      for (int p = rp[i]; p <= g; p++) {
        int c = index[p];
        double ar = a[2 * p], ai = a[2 * p + 1];
        y[2 * i] -= ar * x[2 * c] - ai * x[2 * c + 1];
        y[2 * i + 1] -= ar * x[2 * c + 1] + ai * x[2 * c];
        // The diagonal has no mirror, so it is kept out of the second update.
        if (p < g) {
          y[2 * c] -= ar * xr - ai * xi;
          y[2 * c + 1] -= ar * xi + ai * xr;
        }
      }
    }
  }
  fortran_MatrixIndices(A);
}

// Gives each thread a block of rows and a private window for what its mirrored entries add to rows
// of earlier blocks. Asymmetric matrices, a single thread and fewer than two rows per thread go to
// the serial product. The index array is only read here and stays 1-based.
void minus_product_of_complex_matrix_and_vector_on_threads(int n, _SPARSE_MATRIX *A, const double *x, double *y,
                                                           int threads, SymmetricProductWindows *w) {
  const int T = threads;
  if (T <= 1 || A->asymmetric || n < 2 * T) {
    minus_product_of_complex_matrix_and_vector_for_symmetric_profile(n, A, x, y);
    return;
  }
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;  // 1-based
  const double *a = A->matrix_lower;
  // The extra last element stays n and serves as the end of the last block.
  w->first.assign(T + 1, n);
  w->low.assign(T, 0);
  w->at.assign(T + 1, 0);
  for (int t = 0; t < T; t++) {
    int f, e;
    solver_block_range(n, T, t, &f, &e);
    int low = f;
    for (int i = f; i < e; i++)
      if (rp[i] < rp[i + 1] - 1 && index[rp[i]] - 1 < low) low = index[rp[i]] - 1;
    w->first[t] = f;
    w->low[t] = low;
    // A window spans the rows from low to the start of the block, two doubles each: a block
    // starting at row 100 that reaches back to row 90 needs 20.
    w->at[t + 1] = w->at[t] + 2L * (f - low);
  }
  // The storage only grows, so repeated products with the same windows allocate nothing.
  if (w->values.size() < (size_t)w->at[T]) w->values.resize(w->at[T]);
#pragma omp parallel num_threads(T)
  {
    const int t = omp_get_thread_num(), f = w->first[t], e = w->first[t + 1], low = w->low[t];
    double *win = w->values.data() + w->at[t];
    // Windows keep the sums of an earlier product and must be cleared first.
    for (long k = 0; k < 2L * (f - low); k++) win[k] = 0;
    for (int i = f; i < e; i++) {
      const int g = rp[i + 1] - 1;
      const double xr = x[2 * i], xi = x[2 * i + 1];
      for (int p = rp[i]; p <= g; p++) {
        const int c = index[p] - 1;
        const double ar = a[2 * p], ai = a[2 * p + 1];
        y[2 * i] -= ar * x[2 * c] - ai * x[2 * c + 1];
        y[2 * i + 1] -= ar * x[2 * c + 1] + ai * x[2 * c];
        if (p < g) {
          // Rows of the own block are updated directly. Earlier rows belong to other threads, so
          // their share is gathered with a plus sign and subtracted after the barrier.
          if (c >= f) {
            y[2 * c] -= ar * xr - ai * xi;
            y[2 * c + 1] -= ar * xi + ai * xr;
          } else {
            win[2 * (c - low)] += ar * xr - ai * xi;
            win[2 * (c - low) + 1] += ar * xi + ai * xr;
          }
        }
      }
    }
#pragma omp barrier
    // Mirrored entries point only to earlier rows, so just the windows of later threads can reach
    // this block. Each thread subtracts the overlapping part from its own rows, and no element of
    // y has two writers.
    for (int s = t + 1; s < T; s++) {
      if (w->low[s] >= e) continue;
      const int from = w->low[s] > f ? w->low[s] : f, to = w->first[s] < e ? w->first[s] : e;
      const double *ws = w->values.data() + w->at[s];
      for (long k = 2L * from; k < 2L * to; k++) y[k] -= ws[k - 2L * w->low[s]];
    }
  }
}

// Every row lists its entries on both sides of the diagonal, so no mirrored update is made and a
// row changes only its own y.
void minus_product_of_matrix_and_vector_for_asymmetric_profile(int n, const double *values,
                                                               const int *row_head_pointers, const int *index,
                                                               const double *x, double *y) {
  for (int i = 0; i < n; i++) {
    double s = 0;
    for (int p = row_head_pointers[i]; p < row_head_pointers[i + 1]; p++) s += values[p] * x[index[p] - 1];
    y[i] -= s;
  }
}

// An off-diagonal value goes to one triangle, chosen by comparing j with i. The diagonal goes to
// both arrays because the kernels read it from either: the products take it from upper, the real
// incomplete LU builds its pivot from lower.
void addValue_in_asymmetric_matrix(int i, int j, double value, double *lower, double *upper,
                                   const int *row_head_pointers, const int *index) {
  int p = location_in_symmetric_matrix(i, j, row_head_pointers, index);
  if (j < i) {
    lower[p] += value;
  } else if (j > i) {
    upper[p] += value;
  } else {
    lower[p] += value;
    upper[p] += value;
  }
}

// Ignores calls for the upper triangle and writes each remaining value to both arrays, which keeps
// equal contributions equal on both sides.
void symmetric_addValue_in_asymmetric_matrix(int i, int j, double value, double *lower, double *upper,
                                             const int *row_head_pointers, const int *index) {
  if (i < j) return;
  int p = location_in_symmetric_matrix(i, j, row_head_pointers, index);
  lower[p] += value;
  upper[p] += value;
}

// Builds the row-wise transpose of the lower triangle by counting entries per column, summing the
// counts into row starts and then placing the entries. work needs n + 1 elements and is
// overwritten. Columns 1, 1, 2 of a full two-row matrix give counts 2, 1, starts 0, 2, 3 and
// index_upper 1, 2, 2.
void matrix_transposition(int n, _SPARSE_MATRIX *A, int *work) {
  _MATRIX_PROFILE *pf = A->profile;
  int count = sparse_matrix_positions(A);
  if (pf->row_head_pointers_upper == nullptr)
    pf->row_head_pointers_upper = int_allocate((unsigned long)n + 1, "profile->row_head_pointers_upper");
  if (pf->no_elements_in_rows_upper == nullptr)
    pf->no_elements_in_rows_upper = int_allocate(n > 0 ? n : 1, "profile->no_elements_in_rows_upper");
  if (pf->index_upper == nullptr) pf->index_upper = int_allocate(count > 0 ? count : 1, "profile->index_upper");
  // The complex flag is not kept in the record; the value array length tells it.
  int k = 1;
  if (A->matrix_upper == nullptr) A->matrix_upper = real_allocate(count > 0 ? count : 1, "sparse_matrix->matrix_upper");
  int *rpu = pf->row_head_pointers_upper, *cnt = pf->no_elements_in_rows_upper;
  for (int i = 0; i <= n; i++) work[i] = 0;
  for (int i = 0; i < n; i++) cnt[i] = 0;
  for (int p = 0; p < count; p++) cnt[pf->index[p] - 1] += 1;
  rpu[0] = 0;
  for (int c = 0; c < n; c++) rpu[c + 1] = rpu[c] + cnt[c];
  const int *rp = pf->row_head_pointers;
  // Rows are visited in ascending order, so the entries of each transposed row come out ascending
  // with the diagonal first.
  for (int r = 1; r <= n; r++) {
    for (int p = rp[r - 1]; p < rp[r]; p++) {
      int c = pf->index[p];
      int q = rpu[c - 1] + work[c - 1];
      pf->index_upper[q] = r;
      for (int t = 0; t < k; t++) A->matrix_upper[k * q + t] = A->matrix_lower[k * p + t];
      work[c - 1] += 1;
    }
  }
  // The counts included the diagonal up to here; afterwards they follow the convention of
  // no_elements_in_rows and leave it out.
  for (int i = 0; i < n; i++) cnt[i] -= 1;
  check_flush();
}

// Returns the squared norm. With scaling on, each component is first multiplied by its element of
// D.
double vector_norm2(int n, const _SPARSE_MATRIX *A, const double *x) {
  double s = 0;
  if (A->scaling && A->D) {
    for (int i = 0; i < n; i++) s += (x[i] * A->D[i]) * (x[i] * A->D[i]);
  } else {
    for (int i = 0; i < n; i++) s += x[i] * x[i];
  }
  return s;
}

double vector_norm2_complex(int n, const _SPARSE_MATRIX *A, const double *x) {
  double s = 0;
  for (int i = 0; i < n; i++) {
    double m = x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1];
    // D has one real factor per unknown, so it enters squared against the squared magnitude.
    if (A->scaling && A->D) m *= A->D[i] * A->D[i];
    s += m;
  }
  return s;
}

// The flags in the header tell the reader which arrays follow, so their order and conditions must
// match read_sparse_matrix exactly.
void write_sparse_matrix(_FFILE *file, const _SPARSE_MATRIX *A) {
  int32_t head[12] = {A->n,       A->no_entries, A->allocated_entries, A->asymmetric,
                      A->scaling, A->scaled,     A->factorizable,      A->factorized,
                      A->spare_flag, A->renumbering, A->renumbered,    A->reorder_pending};
  record_write(file, head, sizeof(int32_t), 12);
  record_write(file, &A->block_factor, sizeof(double), 1);
  write_matrix_profile(file, A->profile);
  size_t e = (size_t)A->no_entries, n = (size_t)A->n;
  record_write(file, A->matrix_lower, sizeof(double), e);
  if (A->asymmetric) record_write(file, A->matrix_upper, sizeof(double), e);
  if (A->scaled) record_write(file, A->D, sizeof(double), n);
  if (A->factorized) {
    record_write(file, A->L, sizeof(double), e);
    record_write(file, A->Diag, sizeof(double), n);
    if (A->asymmetric) record_write(file, A->U, sizeof(double), e);
  }
}

// Reads one array of `count` doubles into *array, allocating it when absent;
// an existing array must have room, which the record's counts are checked against.
static void get_array(_FFILE *file, double **array, size_t count, const char *name) {
  if (*array == nullptr) *array = real_allocate(count > 0 ? count : 1, name);
  record_read(file, *array, sizeof(double), count, "matrix record");
}

_SPARSE_MATRIX *read_sparse_matrix(_FFILE *file, _SPARSE_MATRIX *A) {
  int32_t head[12];
  record_read(file, head, sizeof(int32_t), 12, "matrix record");
  int n = head[0], entries = head[1];
  // When the value array exists, the record has to fit the space already there: 600 entries for a
  // matrix with room for 500 stop the run before any array is read.
  if (n < 0 || entries < 0 || (A != nullptr && A->matrix_lower != nullptr &&
                               (entries > A->allocated_entries || (A->profile && n > A->profile->n)))) {
    error_message("*** Error: bad matrix counts n=%d, entries=%d in file %s. Job stops.\n", n, entries, file->name);
    EXIT(1);
  }
  bool fresh = A == nullptr;
  if (fresh) A = CALLOC_T<_SPARSE_MATRIX>(1, "SPARSE_MATRIX");
  if (fresh) A->allocated_entries = head[2];
  A->asymmetric = head[3];
  A->scaling = head[4];
  A->scaled = head[5];
  A->factorizable = head[6];
  A->factorized = head[7];
  A->spare_flag = head[8];
  A->renumbering = head[9];
  A->renumbered = head[10];
  A->reorder_pending = head[11];
  record_read(file, &A->block_factor, sizeof(double), 1, "matrix record");
  A->profile = read_matrix_profile(file, A->profile);
  // The counts are stored in the header and again in the profile; a mismatch means the following
  // arrays cannot be read with the right lengths.
  if (A->profile->n != n || A->profile->count != entries) {
    error_message("*** Error: matrix record and its profile disagree in file %s. Job stops.\n", file->name);
    EXIT(1);
  }
  if (A->profile->no_elements_in_rows == nullptr)
    A->profile->no_elements_in_rows = int_allocate(n > 0 ? n : 1, "profile->no_elements_in_rows");
  // The row lengths are rebuilt from the row starts, less one for the diagonal: starts 4 and 9
  // give 4 off-diagonal entries.
  for (int i = 0; i < n; i++)
    A->profile->no_elements_in_rows[i] = A->profile->row_head_pointers[i + 1] - A->profile->row_head_pointers[i] - 1;
  size_t e = (size_t)entries;
  get_array(file, &A->matrix_lower, e, "matrix->matrix_lower");
  if (A->asymmetric) get_array(file, &A->matrix_upper, e, "matrix->matrix_upper");
  if (A->scaled) get_array(file, &A->D, (size_t)n, "matrix->D");
  if (A->factorized) {
    get_array(file, &A->L, e, "matrix->L");
    get_array(file, &A->Diag, (size_t)n, "matrix->Diag");
    if (A->asymmetric) get_array(file, &A->U, e, "matrix->U");
  }
  A->n = n;
  A->no_entries = entries;
  if (fresh) A->allocated_entries = entries;  // the arrays just made hold the record's entries
  return A;
}
