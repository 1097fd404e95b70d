#include "solvers/system_equation.h"

#include <cstdint>
#include <cstdio>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "assembly/matrix_profile.h"
#include "assembly/potential.h"
#include "core/blocked_read_write.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "mesh/meshed_model.h"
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
  profile->n = n;
  profile->count = count;
  profile->type = 1;
  return profile;
}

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

void system_equation_work_allocate(_SYSTEM_EQUATION *system) {
  int c = system->complex ? 2 : 1;
  if (system->works == nullptr) {
    long size = system_equation_work_size(system->solver, system->n, system->complex,
                                          cg_iteration ? cg_iteration->restart : 0);
    if (size > 0) system->works = real_allocate(size, "system->works");
  }
  if (system->iwork == nullptr) system->iwork = int_allocate((unsigned long)c * (system->n + 1), "system->iwork");
}

// The solver code of the control card, remapped for the kind of matrix.
static int remap_solver_code(int asymmetric) {
  int s = cg_iteration->SOLVER;
  if (asymmetric) {
    switch (s) {
      case 1: s = 5; break;
      case 2: s = 7; break;
      case 3: s = 8; break;
      case 4: s = 16; cg_iteration->restart = 30; break;
      default: s = 6; break;
    }
  } else if (s == 1) {
    s = 12;
  }
  cg_iteration->SOLVER = s;
  return s;
}

int matricesChanged = 0;

_SYSTEM_EQUATION *system_equation_create(int n, int m, int asymmetric, int complex) {
  if (cg_iteration == nullptr) {
    error_message("*** Error: solver controls missing when the system is created. Job stops.\n");
    EXIT(1);
  }
  int code = remap_solver_code(asymmetric);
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
  system->matrix = sparse_matrix_create(n, m, system);
  int c = complex ? 2 : 1;
  system->solution = real_allocate((unsigned long)c * (n > 0 ? n : 1), "system_equation->solution");
  system->RHS = real_allocate((unsigned long)c * (n > 0 ? n : 1), "system_equation->RHS");
  return system;
}

// A record that shares every array of the matrix it copies.
static _SPARSE_MATRIX *record_copy(const _SPARSE_MATRIX *A, const char *label) {
  _SPARSE_MATRIX *copy = CALLOC_T<_SPARSE_MATRIX>(1, label);
  *copy = *A;
  copy->next = nullptr;
  return copy;
}

_SYSTEM_EQUATION *system_equation_create(int n, int m) {
  if (calculation.sliding_motion == 1) {
    error_message("*** Error: the system of a sliding-surface run is not available. Job stops.\n");
    EXIT(1);
  }
  const int asymmetric = matrix_asymmetry != 0 ? 1 : 0, complex = calculation.AC != 0 ? 1 : 0;
  _SYSTEM_EQUATION *system = system_equation_create(n, m, asymmetric, complex);
  _SPARSE_MATRIX *A = system->matrix;
  ffile_open(ffile_system_matrices, "r");
  read_matrix_profile(ffile_system_matrices, A->profile);
  ffile_close(ffile_system_matrices);
  if (A->profile->n != n || A->profile->count != m) {
    error_message("*** Error: file %s holds a profile of %d rows and %d entries, not %d and %d. Job stops.\n",
                  ffile_system_matrices->name, A->profile->n, A->profile->count, n, m);
    EXIT(1);
  }
  A->n = A->profile->n;
  A->no_entries = A->profile->count;
  set_numbers_elements_in_rows_without_diagonal(A->profile);
  if (calculation.nonlinear_solution == 1 || calculation.NON_LINEAR == 2)
    system->t_matrix_nonlinear = record_copy(A, "system_equation->t_matrix_nonlinear");
  if (calculation.TRANSIENT && !Direct_Current) {
    const unsigned long c = complex ? 2 : 1, mm = (unsigned long)(m > 0 ? m : 1);
    _SPARSE_MATRIX *R = record_copy(A, "system_equation->r_matrix");
    R->matrix_lower = real_allocate(mm * c, "r_matrix->matrix_lower");
    R->matrix_upper = asymmetric ? real_allocate(mm * c, "r_matrix->matrix_upper") : nullptr;
    system->r_matrix = R;
    system->r_shares_matrix = 0;
    if (calculation.TEMP_DEPEND) {
      _SPARSE_MATRIX *RN = record_copy(R, "system_equation->r_matrix_nonlinear");
      RN->matrix_lower = real_allocate(mm * c, "r_matrix_nonlinear->matrix_lower");
      system->r_matrix_nonlinear = RN;
    }
  }
  system_equation_work_allocate(system);
  return system;
}

static bool t_loaded = false, r_loaded = false;

static void read_values(_FFILE *file, double *values, long count) {
  if (count > 0 && blocked_read(values, sizeof(double), (unsigned long)count, file) <= 0) {
    error_message("*** Error: file %s ends before its matrix of %ld values. Job stops.\n", file->name, count);
    EXIT(1);
  }
}

// Runs whose step matrix may change between two reads.
static bool step_matrix_may_change() {
  return calculation.nonlinear_solution == 1 || calculation.NON_LINEAR == 2 || calculation.NON_LINEAR == 3 ||
         calculation.coil_motion || calculation.sliding_motion || calculation.mesh_motion ||
         calculation.position_iteration || apply_nonconformal_mesh == 2;
}

_SPARSE_MATRIX *t_matrix_read(_SYSTEM_EQUATION *system) {
  _SPARSE_MATRIX *A = system->matrix;
  if (calculation.electro_static && calculation.TEMP_DEPEND) return A;
  const bool change = step_matrix_may_change() || matricesChanged != 0;
  if (t_loaded && !change && system->r_shares_matrix == 0) return A;
  const long c = system->complex ? 2 : 1, count = (long)A->profile->count * c;
  ffile_open(ffile_t_matrix, "r");
  read_values(ffile_t_matrix, A->matrix_lower, count);
  if (system->asymmetric) {
    if (calculation.STEADY_CURRENT || calculation.dielectric)
      read_values(ffile_t_matrix, A->matrix_upper, count);
    else
      for (long k = 0; k < count; k++) A->matrix_upper[k] = A->matrix_lower[k];
  }
  ffile_close(ffile_t_matrix);
  if (!t_loaded || change) {
    A->scaled = 0;
    A->factorized = 0;
    A->renumbered = calculation.sliding_motion == 1 || apply_nonconformal_mesh == 2 ? 0 : 1;
  }
  t_loaded = true;
  return A;
}

_SPARSE_MATRIX *r_matrix_read(_SYSTEM_EQUATION *system, double /*dt*/) {
  if (!calculation.TRANSIENT || Direct_Current || system->r_matrix == nullptr) return nullptr;
  _SPARSE_MATRIX *R = system->r_matrix;
  if (r_loaded && matricesChanged != 1 && calculation.sliding_motion != 1 && apply_nonconformal_mesh != 2 &&
      !calculation.dielectric && system->r_shares_matrix != 1)
    return R;
  const long count = R->profile->count;
  ffile_open(ffile_r_matrix, "r");
  read_values(ffile_r_matrix, R->matrix_lower, count);
  if (calculation.STEADY_CURRENT || (calculation.dielectric && system->asymmetric))
    read_values(ffile_r_matrix, R->matrix_upper, count);
  ffile_close(ffile_r_matrix);
  r_loaded = true;
  return R;
}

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

unsigned char *set_phi_index(int n, int no_nodes, _NODE *nodes) {
  unsigned char *mask = static_cast<unsigned char *>(CALLOC((unsigned long)n, 1, "potential_index"));
  for (int i = 0; i < n; i++) mask[i] = 1;
  for (int k = 0; k < no_nodes; k++) {
    const _POTENTIAL *p = nodes[k].potential;
    for (int a = 0; a < potential_count(p); a++)
      if (p->variables[a].type == PHI_NODE && p->variables[a].no >= 1 && p->variables[a].no <= n)
        mask[p->variables[a].no - 1] = 0;
  }
  return mask;
}

void copy_to_double(int n, const double *src, double *dst) {
  for (int i = 0; i < n; i++) dst[i] = src[i];
}

void print_no_iterations() {
  print_out_printf("**** Total number of ICCG interations:      %d *********\n", cg_iteration->total_iterations);
  if (calculation.nonlinear_solution == 1 || calculation.NON_LINEAR == 2)
    print_out_printf("**** Total number of nonlinear interations: %d *********\n",
                     non_linear_iteration != nullptr ? non_linear_iteration->total_nonlinear_iterations : 0);
  print_out_printf("\n");
}

void system_equation_free(_SYSTEM_EQUATION **system) {
  if (system == nullptr || *system == nullptr) return;
  _SYSTEM_EQUATION *s = *system;
  if (s->r_matrix_nonlinear != nullptr) {
    FREE(&s->r_matrix_nonlinear->matrix_lower, "r_matrix_nonlinear->matrix_lower");
    FREE(&s->r_matrix_nonlinear, "system_equation->r_matrix_nonlinear");
  }
  if (s->r_matrix != nullptr) {
    FREE(&s->r_matrix->matrix_lower, "r_matrix->matrix_lower");
    FREE(&s->r_matrix->matrix_upper, "r_matrix->matrix_upper");
    FREE(&s->r_matrix, "system_equation->r_matrix");
  }
  FREE(&s->t_matrix_nonlinear, "system_equation->t_matrix_nonlinear");
  free_sparse_matrix(&s->matrix);
  FREE(&s->solution, "system_equation->solution");
  FREE(&s->RHS, "system_equation->RHS");
  FREE(&s->works, "system->works");
  FREE(&s->iwork, "system->iwork");
  FREE(&s->phi_index, "potential_index");
  FREE(system, "system_equation");
}

namespace {

long block_values(const _SPARSE_MATRIX *A) {
  return (long)A->next->no_entries * (calculation.AC ? 2 : 1);
}

}  // namespace

void sliding_t_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R) {
  if (T->next == nullptr) return;
  const double theta = theta_method_theta;
  _SPARSE_MATRIX *tb = T->next;
  const long nt = block_values(T);
  if (T->block_factor != theta) {
    for (long k = 0; k < nt; k++) tb->matrix_lower[k] *= theta;
    if (T->asymmetric)
      for (long k = 0; k < nt; k++) tb->matrix_upper[k] *= theta;
    T->block_factor = theta;
  }
  if (R != nullptr && R->next != nullptr) {
    R->block_factor = theta;
    const long nr = block_values(R);
    for (long k = 0; k < nr; k++) tb->matrix_lower[k] += R->next->matrix_lower[k];
    if (T->asymmetric)
      for (long k = 0; k < nr; k++) tb->matrix_upper[k] += R->next->matrix_upper[k];
  }
}

void sliding_t_matrix_minus_r_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R) {
  if (T->next == nullptr || R == nullptr || R->next == nullptr || R->block_factor == -1.0) return;
  const long nr = block_values(R);
  for (long k = 0; k < nr; k++) T->next->matrix_lower[k] -= R->next->matrix_lower[k];
  if (T->asymmetric)
    for (long k = 0; k < nr; k++) T->next->matrix_upper[k] -= R->next->matrix_upper[k];
}

void sliding_r_matrix_plus_t_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R) {
  if (T->next == nullptr) return;
  const double b = -(1.0 - theta_method_theta), f = T->block_factor;
  if (f == b) return;
  T->block_factor = b;
  if (R == nullptr || R->next == nullptr) return;
  const long nt = block_values(T);
  for (long k = 0; k < nt; k++) R->next->matrix_lower[k] += T->next->matrix_lower[k] * (b / f);
  if (T->asymmetric)
    for (long k = 0; k < nt; k++) R->next->matrix_upper[k] += T->next->matrix_upper[k] * (b / f);
}

static bool r_dielectric_loaded = false;

_SPARSE_MATRIX *r_matrix_read_for_dielectric_conductivity(_SYSTEM_EQUATION *system, double /*dt*/) {
  if (!calculation.TRANSIENT || Direct_Current || system->r_matrix == nullptr) return nullptr;
  _SPARSE_MATRIX *R = system->r_matrix;
  if (r_dielectric_loaded && matricesChanged != 1 && calculation.sliding_motion != 1 &&
      apply_nonconformal_mesh != 2 && !calculation.dielectric && system->r_shares_matrix != 1)
    return R;
  const long count = R->profile->count;
  if (ffile_r_matrix->fp == nullptr) {
    error_message("*** Error: file %s is not open for the dielectric block of R. Job stops.\n",
                  ffile_r_matrix->name);
    EXIT(1);
  }
  read_values(ffile_r_matrix, R->matrix_lower, count);
  if (matrix_asymmetry) read_values(ffile_r_matrix, R->matrix_upper, count);
  r_dielectric_loaded = true;
  return R;
}
