/*
 * Builds, stores, searches and releases sparsity profiles, and creates and frees the linear
 * systems that stand on them. A profile read from disk is checked before it is returned, because
 * the lookups and products index arrays with its columns unchecked. Creating a system first remaps
 * the solver code, and that code later decides how large the work array is. Failures end the run
 * with a message instead of returning an error.
 */
#include "solvers/system_equation.h"

#include "solvers/block_interface_order.h"

#include <cstdint>
#include <cstdio>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "solvers/solve_controls.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"

void free_matrix_profile(_MATRIX_PROFILE **profile) {
  if (profile == nullptr || *profile == nullptr) return;
  _MATRIX_PROFILE *p = *profile;
  FREE(&p->index, "profile->index");
  FREE(&p->no_elements_in_rows, "profile->no_elements_in_rows");
  FREE(&p->row_head_pointers, "profile->row_head_pointers");
  FREE(&p->row_head_pointers_upper, "profile->row_head_pointers_upper");
  FREE(&p->index_upper, "profile->index_upper");
  FREE(&p->no_elements_in_rows_upper, "profile->no_elements_in_rows_upper");
  FREE(profile, "profile");
}

// A count of zero returns before data or file is touched, so data may then be null.
static void write_or_stop(_FFILE *file, const void *data, size_t size, size_t count) {
  if (count == 0) return;
  if (fwrite(data, size, count, file->fp) != count) {
    error_message("*** Error: write error on file %s. Job stops.\n", file->name);
    EXIT(1);
  }
}

static void read_or_stop(_FFILE *file, void *data, size_t size, size_t count) {
  if (count == 0) return;
  if (fread(data, size, count, file->fp) != count) {
    error_message("*** Error: file %s is shorter than its record. Job stops.\n", file->name);
    EXIT(1);
  }
}

// The int arrays go out as int32 without conversion, which relies on a 4-byte int. For n = 3 and
// count = 5 the record has 2 + 4 + 5 = 11 numbers.
void write_matrix_profile(_FFILE *file, const _MATRIX_PROFILE *profile) {
  int32_t head[2] = {profile->n, profile->count};
  write_or_stop(file, head, sizeof(int32_t), 2);
  write_or_stop(file, profile->row_head_pointers, sizeof(int32_t), (size_t)profile->n + 1);
  write_or_stop(file, profile->index, sizeof(int32_t), (size_t)profile->count);
}

_MATRIX_PROFILE *read_matrix_profile(_FFILE *file, _MATRIX_PROFILE *profile) {
  int32_t head[2];
  read_or_stop(file, head, sizeof(int32_t), 2);
  int n = head[0], count = head[1];
  // A profile that already has its index array is reused without growing, so the record may not
  // exceed the n and count it holds.
  if (n < 0 || count < 0 || (profile != nullptr && profile->index != nullptr &&
                             (n > profile->n || count > profile->count))) {
    error_message("*** Error: bad profile counts n=%d, count=%d in file %s. Job stops.\n", n, count, file->name);
    EXIT(1);
  }
  if (profile == nullptr) profile = CALLOC_T<_MATRIX_PROFILE>(1, "profile");
  if (profile->row_head_pointers == nullptr)
    profile->row_head_pointers = int_allocate((unsigned long)n + 1, "profile->row_head_pointers");
  if (profile->index == nullptr) profile->index = int_allocate(count > 0 ? count : 1, "profile->index");
  read_or_stop(file, profile->row_head_pointers, sizeof(int32_t), (size_t)n + 1);
  read_or_stop(file, profile->index, sizeof(int32_t), (size_t)count);
  const int *rp = profile->row_head_pointers;
  // The row starts must run from 0 to count. Each row needs at least one entry, columns from 1 to
  // its own number, and its diagonal last. Row starts 0, 1, 3 with columns 1, 1, 2 pass: row 2
  // ends at position 2, which holds column 2.
  bool bad = rp[0] != 0 || rp[n] != count;
  for (int i = 0; i < n && !bad; i++) {
    if (rp[i + 1] <= rp[i]) bad = true;
    for (int p = rp[i]; p < rp[i + 1] && !bad; p++)
      if (profile->index[p] < 1 || profile->index[p] > i + 1) bad = true;
    if (!bad && profile->index[rp[i + 1] - 1] != i + 1) bad = true;
  }
  if (bad) {
    error_message("*** Error: bad profile rows or columns in file %s. Job stops.\n", file->name);
    EXIT(1);
  }
  // The counts are taken over only after the checks, and they are the limits for the next read
  // into this profile.
  profile->n = n;
  profile->count = count;
  profile->type = 1;
  return profile;
}

// The larger number is the row and the smaller the column, as only the lower triangle is stored.
// The binary search needs ascending columns; the diagonal, being the largest, fits at the end.
// With row starts 0, 1, 3 and columns 1, 1, 2, both (1, 2) and (2, 1) give position 1.
int location_in_symmetric_matrix(int i, int j, const int *row_head_pointers, const int *index) {
  int r = i > j ? i : j, c = i > j ? j : i;
  int lo = row_head_pointers[r - 1], hi = row_head_pointers[r] - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (index[mid] == c) return mid;
    if (index[mid] < c)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  error_message("*** Location error in matrix i=%d, j=%d\n", i, j);
  EXIT(1);
}

_MATRIX_PROFILE *create_matrix_profile(int n) {
  _MATRIX_PROFILE *p = CALLOC_T<_MATRIX_PROFILE>(1, "MATRIX_PROFILE");
  p->n = n;
  p->no_elements_in_rows = int_allocate((unsigned long)n, "prof->no_elements_in_row");
  p->row_head_pointers = int_allocate((unsigned long)n + 1, "prof->row_head_pointers");
  return p;
}

// The row starts get 3n + 3 places, two more than 3n rows need: for n = 4 there are 12 rows and 15
// places.
_MATRIX_PROFILE *create_vector_matrix_profile(int n) {
  _MATRIX_PROFILE *p = CALLOC_T<_MATRIX_PROFILE>(1, "MATRIX_PROFILE");
  p->n = 3 * n;
  p->no_elements_in_rows = int_allocate(3ul * (unsigned long)n, "prof->no_elements_in_row");
  p->row_head_pointers = int_allocate(3ul * (unsigned long)n + 3, "prof->row_head_pointers");
  return p;
}

// The row is scanned from its start, so its columns may be in any order. The pair is not swapped:
// (i, j) and (j, i) are different entries.
int location_in_general_matrix(int i, int j, const int *row_head_pointers, const int *index) {
  for (int p = row_head_pointers[i - 1]; p < row_head_pointers[i]; p++)
    if (index[p] == j) return p;
  error_message("*** Location error in source matrix i=%d, j=%d\n", i, j);
  EXIT(1);
}

void skip_system_matrix_profile(_FFILE *file) {
  int32_t head[2];
  // Negative counts are refused here because the unsigned sum below would turn them into a huge
  // distance.
  if (blocked_read(head, sizeof(int32_t), 2, file) <= 0 || head[0] < 0 || head[1] < 0) {
    error_message("*** Error: file %s has no matrix profile record. Job stops.\n", file->name);
    EXIT(1);
  }
  // The two counts are already read, so n + 1 row starts and count columns of 4 bytes remain: 36
  // bytes for n = 3 and count = 5.
  blocked_fseek(file, 4ul * ((unsigned long)head[0] + (unsigned long)head[1] + 1), 1);
}

void set_numbers_elements_in_rows_without_diagonal(_MATRIX_PROFILE *p) {
  if (p->no_elements_in_rows == nullptr)
    p->no_elements_in_rows = int_allocate((unsigned long)p->n, "prof->no_elements_in_row");
  for (int i = 0; i < p->n; i++)
    p->no_elements_in_rows[i] = p->row_head_pointers[i + 1] - p->row_head_pointers[i] - 1;
}

// The shift is made in the array itself, so everyone who shares it sees 0-based columns. The
// lookups and products of this code expect 1-based ones and must not run on it meanwhile. The
// array has to outlive the guard.
ZeroBasedColumns::ZeroBasedColumns(int *index, long count) : index_(index), count_(count) {
  for (long k = 0; k < count_; k++) index_[k]--;
}
ZeroBasedColumns::~ZeroBasedColumns() {
  for (long k = 0; k < count_; k++) index_[k]++;
}

// Most codes need k vectors of n unknowns: code 12 with n = 1000 and complex values takes 2 * 1000
// * 8 = 16000 doubles. Codes 16 and 17 add room that depends on the restart length: 30 + 1000 * 66
// + 1 = 66031 for restart 30 and real values. A code not listed gives 0.
long system_equation_work_size(int solver, int n, int complex, int restart) {
  long c = complex ? 2 : 1, k;
  switch (solver) {
    case 0: case 1: case 4: case 5: case 18: k = 7; break;
    case 2: k = 5; break;
    case 8: k = 6; break;
    case 3: case 6: case 12: case 13: k = 8; break;
    case 7: k = 14; break;
    case 14: k = 9; break;
    case 9: k = 2L * restart + 3; break;
    case 16: case 17: return restart + c * (long)n * (2L * restart + 6) + 1;
    default: return 0;
  }
  return c * (long)n * k;
}

// An existing array is not resized, so the solver code and the restart length must be settled
// before the first call. Null controls count as restart 0. iwork is allocated for every code, even
// where works has size 0.
void system_equation_work_allocate(_SYSTEM_EQUATION *system, const _CG_ITERATION *controls) {
  int c = system->complex ? 2 : 1;
  if (system->works == nullptr) {
    long size = system_equation_work_size(system->solver, system->n, system->complex,
                                          controls ? controls->restart : 0);
    if (size > 0) system->works = real_allocate(size, "system->works");
  }
  if (system->iwork == nullptr) system->iwork = int_allocate((unsigned long)c * (system->n + 1), "system->iwork");
}

// The solver code of the controls, remapped for the kind of matrix.
static int remap_solver_code(_CG_ITERATION *controls, int asymmetric) {
  // For an asymmetric matrix the mapping must be applied once only: code 1 becomes 5, and a second
  // pass would turn 5 into 6. Code 4 also overwrites the restart length with 30, which the work
  // size then uses.
  int s = controls->SOLVER;
  if (asymmetric) {
    switch (s) {
      case 1: s = 5; break;
      case 2: s = 7; break;
      case 3: s = 8; break;
      case 4: s = 16; controls->restart = 30; break;
      default: s = 6; break;
    }
  } else if (s == 1) {
    s = 12;
  }
  controls->SOLVER = s;
  return s;
}

_SYSTEM_EQUATION *system_equation_create(int n, int m, int asymmetric, int complex, _CG_ITERATION *controls) {
  if (controls == nullptr) {
    error_message("*** Error: solver controls missing when the system is created. Job stops.\n");
    EXIT(1);
  }
  int code = remap_solver_code(controls, asymmetric);
  if (!solver_code_has_solver(code, asymmetric, complex)) {
    error_message("*** Error: SOLVER code %d has no solver for a %s %s system. Job stops.\n", code,
                  complex ? "complex" : "real", asymmetric ? "asymmetric" : "symmetric");
    EXIT(1);
  }
  _SYSTEM_EQUATION *system = CALLOC_T<_SYSTEM_EQUATION>(1, "system_equation");
  system->n = n;
  system->m = m;
  system->solver = code;
  system->asymmetric = asymmetric;
  system->complex = complex;
  // The matrix builder receives the system itself, so the counts, the code and the flags are
  // filled in before this call. The work arrays stay out until system_equation_work_allocate.
  system->matrix = sparse_matrix_create(n, m, system, controls);
  int c = complex ? 2 : 1;
  system->solution = real_allocate((unsigned long)c * (n > 0 ? n : 1), "system_equation->solution");
  system->RHS = real_allocate((unsigned long)c * (n > 0 ? n : 1), "system_equation->RHS");
  return system;
}

// Position p serves two entries: lower[p] is (i, j) and upper[p] is (j, i), and the diagonal is
// taken from upper. The mask scales the entry of x, so a 0 removes that column while its row of y
// is still computed. With clear = 0 the result is added to what y holds.
template <bool Asymmetric>
static void product(_SPARSE_MATRIX *A, const double *x, double *y, const unsigned char *mask, int clear) {
  const int *rp = A->profile->row_head_pointers, *index = A->profile->index;
  const double *lower = A->matrix_lower, *upper = Asymmetric ? A->matrix_upper : A->matrix_lower;
  if (clear)
    for (int i = 0; i < A->n; i++) y[i] = 0.0;
  auto m = [mask](int i) { return mask == nullptr ? 1.0 : (double)mask[i]; };
  for (int i = 0; i < A->n; i++) {
    const int g = rp[i + 1] - 1;
    for (int p = rp[i]; p < g; p++) {
      const int j = index[p] - 1;
      y[i] += lower[p] * x[j] * m(j);
      y[j] += upper[p] * x[i] * m(i);
    }
    y[i] += upper[g] * x[i] * m(i);
  }
  if (A->next != nullptr && A->next->n > 0) {
    // Rows of the sliding-surface block follow the main rows in the same arrays.
    const int k = A->next->n;
    // These rows are zeroed whatever clear says, and the mask is not applied to them. Their
    // entries also add to the main rows through y[j], so x and y need A->n + k places.
    for (int i = A->n; i < A->n + k; i++) y[i] = 0.0;
    check_printf("no_unknowns_on_slide=%d\n", k);
    for (int i = A->n; i < A->n + k; i++) {
      const int g = rp[i + 1] - 1;
      for (int p = rp[i]; p < g; p++) {
        const int j = index[p] - 1;
        y[i] += lower[p] * x[j];
        y[j] += upper[p] * x[i];
      }
      y[i] += upper[g] * x[i];
    }
  }
}

void product_of_matrix_and_vector(_SPARSE_MATRIX *A, const double *x, double *y, const unsigned char *mask,
                                  int clear) {
  product<false>(A, x, y, mask, clear);
}

void product_of_asymmetric_matrix_and_vector(_SPARSE_MATRIX *A, const double *x, double *y,
                                             const unsigned char *mask, int clear) {
  product<true>(A, x, y, mask, clear);
}

// Whatever the system still points at is released, so a caller that lent its matrix or solution
// sets those pointers to null first, as solve_auxiliary_system does.
void system_equation_free(_SYSTEM_EQUATION **system) {
  if (system == nullptr || *system == nullptr) return;
  _SYSTEM_EQUATION *s = *system;
  if (s->r_matrix_nonlinear != nullptr) {
    FREE(&s->r_matrix_nonlinear->matrix_lower, "r_matrix_nonlinear->matrix_lower");
    FREE(&s->r_matrix_nonlinear, "system_equation->r_matrix_nonlinear");
  }
  if (s->r_matrix != nullptr) {
    if (s->r_matrix->next != nullptr) {
      FREE(&s->r_matrix->next->profile, "sparse_matrix->profile");  // views only
      FREE(&s->r_matrix->next, "sparse_matrix");
    }
    FREE(&s->r_matrix->matrix_lower, "r_matrix->matrix_lower");
    FREE(&s->r_matrix->matrix_upper, "r_matrix->matrix_upper");
    FREE(&s->r_matrix, "system_equation->r_matrix");
  }
  // Only the record goes here, since its arrays are those of matrix, which the next call releases.
  FREE(&s->t_matrix_nonlinear, "system_equation->t_matrix_nonlinear");
  free_sparse_matrix(&s->matrix);
  FREE(&s->solution, "system_equation->solution");
  FREE(&s->RHS, "system_equation->RHS");
  FREE(&s->works, "system->works");
  FREE(&s->iwork, "system->iwork");
  FREE(&s->phi_index, "potential_index");
  interface_form_free(s);
  FREE(system, "system_equation");
}

