/*
 * Builds the linear system of the solve phase from the stored profile and refills its step
 * matrices from file as the run advances. Creation sets up T, and where the run needs them R and
 * the records that keep a varying part; these share T's profile. The readers overwrite values in
 * place and skip the file when flags kept here, matricesChanged and the run type show that the
 * held values still apply. In sliding-surface runs three further routines combine the extra blocks
 * of T and R: add R to T, take it out again, then build the old-level factor in R.
 */
#include "assembly/run_system.h"

#include <cstdio>

#include "assembly/matrix_profile.h"
#include "dofs/potential.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "mesh/meshed_model.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"

int matricesChanged = 0;

// A record that shares every array of the matrix it copies.
static _SPARSE_MATRIX *record_copy(const _SPARSE_MATRIX *A, const char *label) {
  // The copy is shallow: profile and value pointers stay those of A until the caller replaces
  // them. Writing through a pointer that was not replaced changes A as well.
  _SPARSE_MATRIX *copy = CALLOC_T<_SPARSE_MATRIX>(1, label);
  *copy = *A;
  // A sliding block already attached to A is not shared; a record that needs one gets its own from
  // added_matrix_create.
  copy->next = nullptr;
  return copy;
}

_SYSTEM_EQUATION *system_equation_create(int n, int m, int added, int reserve) {
  const bool sliding = calculation.sliding_motion == 1;
  // Both mismatches stop the run: a sliding run with added = 0, and a run without sliding surfaces
  // with, say, added = 12.
  if (sliding != (added > 0) || reserve < 0) {
    error_message("*** Error: %d sliding-surface unknowns in a run %s sliding surfaces. Job stops.\n", added,
                  sliding ? "with" : "without");
    EXIT(1);
  }
  const int asymmetric = matrix_asymmetry != 0 ? 1 : 0, complex = calculation.AC != 0 ? 1 : 0;
  sliding_matrix_run = sliding ? 1 : 0;
  sliding_no_unknowns = added;
  _SYSTEM_EQUATION *system = system_equation_create(n + added, m + reserve, asymmetric, complex, cg_iteration);
  _SPARSE_MATRIX *A = system->matrix;
  ffile_open(ffile_system_matrices, "r");
  read_matrix_profile(ffile_system_matrices, A->profile);
  ffile_close(ffile_system_matrices);
  // The arrays were sized from the caller's n and m, so a file with other sizes would not fit the
  // system built for it.
  if (A->profile->n != n || A->profile->count != m) {
    error_message("*** Error: file %s holds a profile of %d rows and %d entries, not %d and %d. Job stops.\n",
                  ffile_system_matrices->name, A->profile->n, A->profile->count, n, m);
    EXIT(1);
  }
  // The matrix counts are those of the file, without the room kept for sliding. With n = 1000 and
  // added = 50 the system is created for 1050 unknowns, while A->n is 1000.
  A->n = A->profile->n;
  A->no_entries = A->profile->count;
  set_numbers_elements_in_rows_without_diagonal(A->profile);
  if (sliding) added_matrix_create(A, (unsigned long)m + (unsigned long)reserve, complex, cg_iteration);
  if (calculation.nonlinear_solution == 1 || calculation.NON_LINEAR == 2)
    system->t_matrix_nonlinear = record_copy(A, "system_equation->t_matrix_nonlinear");
  if (calculation.TRANSIENT && !Direct_Current) {
    // At least one entry is allocated, so an empty profile still gives valid arrays; complex runs
    // take two doubles per entry.
    const unsigned long c = complex ? 2 : 1, mm = (unsigned long)(m + reserve > 0 ? m + reserve : 1);
    _SPARSE_MATRIX *R = record_copy(A, "system_equation->r_matrix");
    // R starts as a copy of A's record, so its value pointers must be replaced here; otherwise
    // reading R would overwrite T.
    R->matrix_lower = real_allocate(mm * c, "r_matrix->matrix_lower");
    R->matrix_upper = asymmetric ? real_allocate(mm * c, "r_matrix->matrix_upper") : nullptr;
    system->r_matrix = R;
    system->r_shares_matrix = 0;
    // R's sliding block shares T's block profile and has values of its own.
    if (sliding) added_matrix_create(R, (unsigned long)m + (unsigned long)reserve, complex, cg_iteration);
    // Conductors whose conductivity matrix changes during the run (with the
    // temperature, or with the nodes of a deforming mesh) keep their part apart.
    if (calculation.TEMP_DEPEND || calculation.mesh_motion) {
      _SPARSE_MATRIX *RN = record_copy(R, "system_equation->r_matrix_nonlinear");
      // Steady-current runs keep upper values too (one block, freed with
      // the lower values); the other parts are symmetric.
      const unsigned long blocks = calculation.STEADY_CURRENT ? 2 : 1;
      RN->matrix_lower = real_allocate(blocks * mm * c, "r_matrix_nonlinear->matrix_lower");
      RN->matrix_upper = calculation.STEADY_CURRENT ? RN->matrix_lower + mm : nullptr;
      system->r_matrix_nonlinear = RN;
    }
  }
  // Direct-current runs with temperature-dependent conductors, static and
  // transient: the varying part of their step matrix, the conductance at
  // each step's temperatures.
  if (Direct_Current && calculation.TEMP_DEPEND) {
    _SPARSE_MATRIX *RN = record_copy(A, "system_equation->r_matrix_nonlinear");
    RN->matrix_lower = real_allocate((unsigned long)(m > 0 ? m : 1), "r_matrix_nonlinear->matrix_lower");
    // Clears the pointer copied from A, which would leave this record pointing at the upper values
    // of the step matrix itself.
    RN->matrix_upper = nullptr;
    system->r_matrix_nonlinear = RN;
  }
  // Static steady-current runs with temperature-dependent conductors: the
  // motion terms of those conductors at each step's temperatures, lower and
  // upper values.
  if (calculation.STEADY_CURRENT && calculation.TEMP_DEPEND && !calculation.TRANSIENT && !Direct_Current) {
    const unsigned long mm = (unsigned long)(m > 0 ? m : 1);
    _SPARSE_MATRIX *RN = record_copy(A, "system_equation->r_matrix_nonlinear");
    // One block (freed with the lower values): the upper values follow.
    RN->matrix_lower = real_allocate(2 * mm, "r_matrix_nonlinear->matrix_lower");
    RN->matrix_upper = RN->matrix_lower + mm;
    system->r_matrix_nonlinear = RN;
  }
  system_equation_work_allocate(system, cg_iteration);
  return system;
}

// Set by the first read and not cleared afterwards. They belong to the program, not to a system,
// so the readers rely on one system per run.
static bool t_loaded = false, r_loaded = false;
void (*nonconformal_unit_diagonals)(_SPARSE_MATRIX *M) = nullptr;

static void read_values(_FFILE *file, double *values, long count) {
  if (count > 0 && blocked_read(values, sizeof(double), (unsigned long)count, file) <= 0) {
    error_message("*** Error: file %s ends before its matrix of %ld values. Job stops.\n", file->name, count);
    EXIT(1);
  }
}

// Runs whose step matrix may change between two reads.
static bool step_matrix_may_change() {
  // A true result makes t_matrix_read read the file at every call. A kind of run not listed here
  // keeps its first T unless matricesChanged is set or R shares the matrix.
  return calculation.nonlinear_solution == 1 || calculation.NON_LINEAR == 2 || calculation.NON_LINEAR == 3 ||
         calculation.coil_motion || calculation.sliding_motion || calculation.mesh_motion ||
         calculation.position_iteration || apply_nonconformal_mesh == 2 || calculation.TEMP_DEPEND;
}

_SPARSE_MATRIX *t_matrix_read(_SYSTEM_EQUATION *system) {
  _SPARSE_MATRIX *A = system->matrix;
  // In these runs the matrix is returned as it stands, with neither its values nor its state flags
  // touched.
  if ((calculation.electro_static && calculation.TEMP_DEPEND) || node_potential_mesh_deforms()) return A;
  const bool change = step_matrix_may_change() || matricesChanged != 0;
  if (t_loaded && !change && system->r_shares_matrix == 0) return A;
  const long c = system->complex ? 2 : 1, count = (long)A->profile->count * c;
  ffile_open(ffile_t_matrix, "r");
  read_values(ffile_t_matrix, A->matrix_lower, count);
  // The choice has to match what was written to the file. Steady-current and asymmetric transient
  // runs write an upper block after the lower one; a plain static run writes one block, which then
  // serves for both halves.
  if (system->asymmetric) {
    // The AC matrix keeps both halves (the phi option's couplings differ).
    if (calculation.STEADY_CURRENT || calculation.dielectric || (calculation.TRANSIENT && !Direct_Current) ||
        system->complex)
      read_values(ffile_t_matrix, A->matrix_upper, count);
    else
      for (long k = 0; k < count; k++) A->matrix_upper[k] = A->matrix_lower[k];
  }
  ffile_close(ffile_t_matrix);
  if (apply_nonconformal_mesh == 2 && nonconformal_unit_diagonals != nullptr) nonconformal_unit_diagonals(A);
  // The values just read are neither scaled nor factorized, so marks left by an earlier solve must
  // not survive them.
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
  // In dielectric runs R is read each time, because r_matrix_read_for_dielectric_conductivity
  // loads another block into the same arrays. Here matricesChanged must be exactly 1 to force a
  // read, whereas for T any nonzero value does.
  if (r_loaded && matricesChanged != 1 && calculation.sliding_motion != 1 && apply_nonconformal_mesh != 2 &&
      !calculation.dielectric && system->r_shares_matrix != 1)
    return R;
  const long count = R->profile->count;
  ffile_open(ffile_r_matrix, "r");
  read_values(ffile_r_matrix, R->matrix_lower, count);
  if (calculation.STEADY_CURRENT || system->asymmetric) read_values(ffile_r_matrix, R->matrix_upper, count);
  ffile_close(ffile_r_matrix);
  // The read has replaced the earlier sum, so the varying part is added once more. The early
  // return above skips this, since a kept R already contains it.
  update_non_linear_r_matrix(R, system->r_matrix_nonlinear);
  r_loaded = true;
  return R;
}

void update_non_linear_r_matrix(_SPARSE_MATRIX *R, const _SPARSE_MATRIX *R_nl) {
  if (R_nl == nullptr) return;
  const long count = R->profile->count;
  for (long p = 0; p < count; p++) R->matrix_lower[p] += R_nl->matrix_lower[p];
  // A part without upper values is symmetric: its lower value at a position goes to both halves of
  // R.
  const double *upper = R_nl->matrix_upper != nullptr ? R_nl->matrix_upper : R_nl->matrix_lower;
  if (R->matrix_upper != nullptr)
    for (long p = 0; p < count; p++) R->matrix_upper[p] += upper[p];
}

// Equation numbers are 1-based, so variable number 7 clears mask[6]; numbers outside 1 to n are
// passed over. The caller owns the mask and releases it with FREE under the label
// "potential_index".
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

namespace {

// Number of doubles in the sliding block, two per entry in AC runs. A->next must not be null.
long block_values(const _SPARSE_MATRIX *A) {
  return (long)A->next->no_entries * (calculation.AC ? 2 : 1);
}

}  // namespace

// Leaves theta T + R in T's block. The factor test keeps theta from being applied twice in a row,
// but R is added at every call, so it has to be taken out with sliding_t_matrix_minus_r_matrix
// before the next one.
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
    // Replaces the -1 mark, which tells sliding_t_matrix_minus_r_matrix that there is now an R
    // part to subtract.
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

// Adds -(1 - theta) T to R's block, the factor of the old time level. T's block must hold theta T
// alone, so R's part is subtracted from it first.
void sliding_r_matrix_plus_t_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R) {
  if (T->next == nullptr) return;
  // T's block already carries the factor f, so b / f turns it into b. With theta = 2/3, an entry
  // of 6 is stored as 4; b = -1/3 gives the ratio -1/2 and adds -2, which is -1/3 of 6.
  const double b = -(1.0 - theta_method_theta), f = T->block_factor;
  // A repeated call finds the factor already at b and adds nothing a second time.
  if (f == b) return;
  T->block_factor = b;
  if (R == nullptr || R->next == nullptr) return;
  const long nt = block_values(T);
  for (long k = 0; k < nt; k++) R->next->matrix_lower[k] += T->next->matrix_lower[k] * (b / f);
  if (T->asymmetric)
    for (long k = 0; k < nt; k++) R->next->matrix_upper[k] += T->next->matrix_upper[k] * (b / f);
}

// Separate from r_loaded, as the two readers fill the same arrays from different blocks of the
// file.
static bool r_dielectric_loaded = false;

// Replaces the values of R by the second block, without adding the varying part. The first block
// is back in R only after r_matrix_read has read it again.
_SPARSE_MATRIX *r_matrix_read_for_dielectric_conductivity(_SYSTEM_EQUATION *system, double /*dt*/) {
  if (!calculation.TRANSIENT || Direct_Current || system->r_matrix == nullptr) return nullptr;
  _SPARSE_MATRIX *R = system->r_matrix;
  if (r_dielectric_loaded && matricesChanged != 1 && calculation.sliding_motion != 1 &&
      apply_nonconformal_mesh != 2 && !calculation.dielectric && system->r_shares_matrix != 1)
    return R;
  const long count = R->profile->count;
  // The dielectric block follows R's own values (lower, and upper in
  // asymmetric runs) in the r-matrix file.
  ffile_open(ffile_r_matrix, "r");
  // Offset of the second block, counted from the start of the file, so the position left by an
  // earlier read does not matter. With 1000 entries it is 8000 bytes when R has lower values only
  // and 16000 when upper values follow them.
  const unsigned long first = (calculation.STEADY_CURRENT || system->asymmetric ? 2ul : 1ul) * (unsigned long)count;
  if (count > 0 && blocked_fseek(ffile_r_matrix, first * sizeof(double), SEEK_SET) != 0) {
    error_message("*** Error: file %s ends before the dielectric block of R. Job stops.\n", ffile_r_matrix->name);
    EXIT(1);
  }
  read_values(ffile_r_matrix, R->matrix_lower, count);
  if (matrix_asymmetry) read_values(ffile_r_matrix, R->matrix_upper, count);
  ffile_close(ffile_r_matrix);
  r_dielectric_loaded = true;
  return R;
}
