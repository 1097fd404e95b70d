#include "analysis/time_periodic_correction.h"
#include "analysis/quadratic_potential_correction.h"
#include "analysis/variable_conductivity.h"

#include "analysis/carried_residual.h"
#include "analysis/conductor_potential_gradients.h"
#include "analysis/simplified_time_periodic_correction.h"
#include "analysis/motion_steps.h"
#include "analysis/non_circuit_source_loads.h"
#include "analysis/non_linear_iteration.h"
#include "analysis/sliding_surface_steps.h"
#include "analysis/transient_calculation.h"
#include "analysis/update_RHS_vector.h"
#include "assembly/non_linear_assembly.h"
#include "assembly/run_system.h"
#include "assembly/system_matrices.h"
#include "circuits/circuit_terms.h"
#include "circuits/network.h"
#include "circuits/network_coupling.h"
#include "circuits/network_equations.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/clock.h"
#include "core/exit.h"
#include "core/thread_settings.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "dofs/potential.h"
#include "dofs/regular_mesh_grid.h"
#include "dofs/upwind_potentials.h"
#include "motion/regular_mesh.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "interfaces/sliding_face.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"
#include "sources/source_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

// The supplies' previous-level terms: right-hand sides at x and at x = 0.
struct _SUPPLY_TERMS_SCRATCH {
  std::vector<double> at_x, at_zero, zero;
};

// The merged pattern of the correction matrix's sliding block.
struct _CORRECTION_BLOCK_SCRATCH {
  std::vector<int> heads;            // new row starts (block-relative)
  std::vector<int> index;            // new columns
  std::vector<double> lower, upper;  // new values
};

// After a full correction: the rows without a rate term and the state the
// correction started from (see time_periodic_correction_settle_rows).
struct _CORRECTION_SETTLING {
  std::vector<signed char> algebraic;  // per row of the step system
  std::vector<signed char> conducting;  // the field rows with a rate term
  std::vector<double> before;          // the state the correction started from
  std::vector<double> at_before, at_after;
  // Corrections that solve no system: the corrected state with the
  // unknowns of the rows without rate from `before`, and its old level.
  std::vector<double> mixed, mixed_from, at_mixed;
  // The simplified correction's balance of the rows without rate: the step
  // matrix's values and scaling kept while it is solved with the rows with
  // rate fixed, and the change of the rows without rate.
  std::vector<double> kept_lower, kept_upper, kept_scales, balance, balance_work;
  bool algebraic_from_before = false;
  bool lands = false;  // every row: b(before) + C (after - before) / dt
  // The run started from the field 0 with its sources on (warned by
  // warn_unbalanced_start): the full correction takes the start's imbalance
  // out of the rows without rate (see balanced_level_of_rows_without_rate).
  bool start_out_of_balance = false;
  bool imbalance_taken_out = false;  // told once
  std::vector<double> balanced_level, balanced_sources;
  std::vector<double> change, loads_before, loads_after;  // all-row form
  ConductorGradients gradients;  // null vectors of the conductors' nodal potentials
  // Those of the nodes on sliding faces, and those of the others.
  ConductorGradients face_nodes, inner_nodes;
  // The others' without the moving frame's row weights, and whether the
  // corrections that solve no system take those in place of `gradients`
  // (beside conductors of a rotor mesh on a face: see mixed_gradients).
  ConductorGradients off_face;
  bool off_face_only = false;
  // The first step after a correction: the face nodes' null vectors at the
  // step's own position (time_periodic_correction_balance_face_rows).
  bool face_balance_due = false;
  bool face_balance_on = false;  // set by the first correction: every later step (see balance_face_rows)
  bool face_joint = true;        // along face_null_vectors (symmetric matrices) or each node's own gradient
  ConductorGradients at_position, at_position_face;
  FaceNullVectors face_vectors;
  std::vector<double> correction;  // after - before
  // Marked while the whole mesh is in memory, for runs that drop its
  // unchanging elements before the steps (time_periodic_correction_keep_mesh_rows).
  std::vector<signed char> mesh_field;
  ConductorGradients mesh_gradients;
  bool pending = false;
  bool evaluated = false;  // at_before, at_mixed and at_after formed already
};

// The rows of the correction matrix that take a small share of their own
// diagonal (see fix_null_directions), and whether the matrix holds it.
struct _CORRECTION_NULL_ROWS {
  std::vector<signed char> rows;  // field rows without a rate term
  bool applied = false;
  // Periodic form: the conductors' field rows (with a rate term) at nodes
  // whose gradient is free, which keep a share of it (see
  // set_linear_R_matrix_to_time_periodic_correction), and the edge
  // unknowns at such nodes over the whole mesh, marked before the time loop
  // drops the elements whose matrices do not change.
  std::vector<signed char> conductor_rows, mesh_field;
  // Whether a field row of the step system has a rate term (a conductor's;
  // see balanced_at_correcting_position).
  bool field_rates = true;
};

// The size of the terms the correction's right-hand side is formed from.
struct _CORRECTION_SOLVES {
  std::vector<double> start_terms;  // c0 b at the period's start
  std::vector<double> reference;    // per row, the size of c0 b(start) and c1 b(end)
  // Refinement of a solve that stops short (solve_correction).
  std::vector<double> rhs, kept_reference, residual, update, sizes;
};

// The nonlinear elements of a network over the period (see
// solve_with_network_elements): per accumulated step their currents and
// the weight of their terms, and M without those terms.
struct _CORRECTION_NONLINEAR_ELEMENTS {
  int count = -1;                   // elements; -1 before the first period
  std::vector<double> currents;     // count values per step
  std::vector<double> factors;      // one per step
  std::vector<double> lower, upper;  // M's values before the elements' terms
  std::vector<double> r, offset, rhs, sizes, voltages;
};

// The correction's work vectors for the whole run, owned by its record.
// The dielectric analysis's steps take the old step's field from the two
// solutions before them (update_RHS_vector): the correction keeps that
// memory as the steps left it, and moves it with the solution it corrects.
struct _CORRECTION_DIELECTRIC_RATES {
  std::vector<double> first;        // the period's first state
  std::vector<double> first_memory;  // simplified correction: the state before it
  std::vector<double> kept_memory;  // the memory when `backward` was kept (N_BACK)
  std::vector<double> terms, change;
  std::vector<double> r_lower, r_upper;  // R with the dielectric block
};

// The anti-periodic form beside the conductor of a rotor's SUFCUR series
// whose current has a mean over the span (see mean_current_ramp).
struct _CORRECTION_MEAN_RAMP {
  bool listed = false;
  std::vector<int> rows;  // the conductor's nodal unknowns, its terminals' included
  // R's couplings among them: place k of R's values, row and column in rows,
  // and whether the value is R's upper one.
  std::vector<long> at;
  std::vector<int> row, column;
  std::vector<signed char> upper;
  std::vector<double> values, diagonal, rhs, delta, residual, direction, product, saved;
};

struct _CORRECTION_SCRATCH {
  std::vector<double> t_lower, t_upper;  // T with the varying conductors' terms
  _SUPPLY_TERMS_SCRATCH supplies;
  _CORRECTION_BLOCK_SCRATCH block;
  _CORRECTION_SETTLING settling;
  _CORRECTION_NULL_ROWS null_rows;
  _CORRECTION_SOLVES solves;
  _CORRECTION_NONLINEAR_ELEMENTS elements;
  _CORRECTION_DIELECTRIC_RATES dielectric;
  QuadraticPotentials quadratic;  // mid-side potentials of TETRA_N10E18
  // The residuals b - T x that the period's step solves left, summed (see
  // time_periodic_correction_add_step_residual), and one step's.
  std::vector<double> step_residuals, step_residual, step_product;
  // Below THETA 1, beside a rotor's conductor on a face: its face rows'
  // stiffness loads at the period's start, tested where the rotor stood.
  std::vector<double> rotor_face_start_load;
  // Steady-current runs with PHI_OPTION 1: the sum over the period's steps
  // of the scalar potentials the correction leaves alone, and the field
  // rows' load of that sum (see add_scalar_potential_period_terms).
  std::vector<double> phi_sum, phi_load, phi_work;
  // The same runs beside conductors of the stator mesh on a face: the time
  // integral of the scalar potential since the run's start, per nodal row
  // (see add_scalar_potential_integral_terms), the integral at the kept
  // step (N_BACK), and whether the next step starts from the kept one.
  std::vector<double> psi, psi_kept;
  bool psi_from_kept = false;
  _CORRECTION_MEAN_RAMP ramp;
  // The sizes of the corrections so far (see watch_correction_growth).
  struct {
    double largest = 0.0, last = 0.0, before = 0.0;
    int rising = 0;
    bool reported = false;
    // The guard watching this run (null: none), and the step of the last
    // correction it saw.
    const char *form = nullptr;
    int step = 0;
  } growth;
  // The periodic form with one free supply current and algebraic field
  // rows: the offset's own course over the period (see track_offset_mode).
  struct {
    int row = -1;             // the supply's current; -1: not taken
    bool expected = false;    // taken at the period's start
    std::vector<double> e;    // the offset mode at the present step
    std::vector<double> kept; // at the step the correction is placed on
    std::vector<double> pending, rhs, work;
    std::vector<double> unit_load, e_load;  // below THETA 1 (track_offset_mode)
    _SUPPLY_TERMS_SCRATCH terms;
  } mode;
  // The periodic form beside conductors on a sliding face: the offset at
  // the period's end from its course over the period (see follow_offset_decay).
  struct {
    std::vector<double> start;  // the period's first state
    std::vector<double> r;      // the correction's right-hand side
    std::vector<double> mean;   // the mean's change
    std::vector<double> e0, e, b, b0, work;
    _SUPPLY_TERMS_SCRATCH terms;
  } decay;
  // The three-phase correction's steps of a period, read by its fit of
  // decaying modes.
  _THREE_PHASE_FIT_STEPS fit;
};

_THREE_PHASE_FIT_STEPS &three_phase_fit_steps(_TIME_PERIODIC_CORRECTION *c) {
  if (c->scratch == nullptr) c->scratch = new _CORRECTION_SCRATCH();
  return c->scratch->fit;
}

void release_time_periodic_correction_scratch(_TIME_PERIODIC_CORRECTION *c) {
  delete c->scratch;
  c->scratch = nullptr;
}

namespace {

// "correction_matrix": the linear part of the correction matrix, kept for
// runs whose matrix takes per-period terms on top of it.
_FFILE *ffile_time_correction = nullptr;
bool replay_opened = false;

// A network's switches and variable resistors change the step matrix at
// every step: the correction matrix takes each step's share.
bool time_dependent_network() { return network != nullptr && network->time_dependent != 0 && circuit.flag != 1; }

bool takes_period_terms() {
  return calculation.nonlinear_solution != 0 || calculation.sliding_motion != 0 || time_dependent_network();
}

// The full correction beside conductors of a rotor mesh on a sliding face.
bool rotor_conductors_on_faces(const _TIME_PERIODIC_CORRECTION *c) {
  return c->option == 0 && calculation.sliding_motion != 0 && sliding_face_conductors_present() &&
         !sliding_conductors_on_fixed_side_only();
}

// The full anti-periodic correction placed back by N_BACK beside a rotor's
// conductor on a face corrects that conductor's face values in the rotor's
// frame. The correction changes each grid unknown of the face once, where
// the face is, while the error of a rotor conductor whose own eddy currents
// outlast the period turns with the rotor; summed over the period's
// positions, the conductor's couplings across the face held its own
// (periodic) rows against every position of the grid, and such a block came
// out further off than without the correction (a rotor block of sigma 1e7
// beside stator bars on their voltage supply, N_BACK 1 and 2: the third
// period's step losses 158 % and 37 % off the settled state; on a given
// current 181 % and 102 %, a plain run 53 %). Its element stiffness on the
// face therefore enters where the rotor stands at the correcting step
// alone, N times; its conductivity couplings across the face stay out of the
// matrix, and its face rows take, instead of the conductivity level of the
// period's two ends, the change of those rows' conductivity loads over the
// period tested with the correcting position's potentials (below THETA 1
// the old stiffness loads of those rows as well: the block's step losses in
// the second period 38 % off at THETA 1/2 with them, 41 % without). That
// block then came within 0.16 % (N_BACK 1) and 0.03 % (N_BACK 2) of the
// settled step losses in the third period at THETA 1, within 0.3 % at 2/3
// and 1/2 (0.75 % and 0.11 % on the given current). A block settling within
// the first period (sigma 5e5) is brought there less directly: the stator's error, fixed to the grid, reaches it at
// every position, its own error turns with it (second period: 1.0 % of its
// mean loss and 6.5 % of its step loss off, 0.08 % and 0.6 % with the
// couplings summed over the positions; third period within 0.03 % either
// way).
// Not placed back (N_BACK 0) the same form holds: the corrected state at the
// period's end starts the next step, where the rotor stands as at the
// correcting step, and the step after each correction takes a burst of eddy
// current in the block as the step computed again after it does with N_BACK
// (a rotor block on the face under a three-phase winding, THETA 1: 130 % of
// the settled mean loss in the step after the second correction, 158 % with
// N_BACK 1, where it falls in the step computed again, the last of the first
// period); the third correction's is 0.3 % and the third period's step losses
// come within 0.003 % of the settled period (0.009 % at THETA 2/3, 0.025 % at
// 1/2, with the scalar potential the same). Beside a current of the stator
// that can take an offset of its own (a voltage supply's series, a NETWORK,
// an eddy-current conductor of the stator) the input checks stop it: there
// the burst links that current and leaves it an offset.
bool rotor_frame_face_values(const _TIME_PERIODIC_CORRECTION *c) {
  return rotor_conductors_on_faces(c) && c->sign == -1 && c->n_back >= 0;
}

void release_file(_FFILE **file) {
  if (*file == nullptr) return;
  ffile_close(*file);
  FREE(&(*file)->name, "ffile->name");
  FREE(file, "ffile");
}

void write_values(_FFILE *file, const double *values, long count) {
  if (count > 0) blocked_write(values, sizeof(double), (unsigned long)count, file);
}

void read_correction_values(_FFILE *file, double *values, long count) {
  if (count > 0 && blocked_read(values, sizeof(double), (unsigned long)count, file) <= 0) {
    error_message("*** Error: file %s ends before its record of %ld values. Job stops.\n", file->name, count);
    EXIT(1);
  }
}

// The previous-level terms of the supplies at x: what the step's circuit
// right-hand side takes from x, i.e. that right-hand side at x less the one
// at x = 0 (the supplies' own voltages and currents cancel).
void add_circuit_previous_level_terms(_SUPPLY_TERMS_SCRATCH &w, int n, const double *x, double *b, double t_old,
                                      double dt) {
  if (circuit.flag != 1) return;
  std::vector<double> &at_zero = w.at_zero, &zero = w.zero;
  at_zero.assign((size_t)n, 0.0);
  zero.assign((size_t)n, 0.0);
  RHS_vector_by_circuit(n, b, x, t_old, dt);
  RHS_vector_by_circuit(n, at_zero.data(), zero.data(), t_old, dt);
  for (int i = 0; i < n; i++) b[i] -= at_zero[i];
}

// The same for a network: its old-level right-hand side at x less that at
// x = 0 (sources, set voltages and current-source currents cancel). The
// right-hand side sets the capacitor rows, so both go into zeroed vectors;
// x comes last, so that the element currents are left at x.
void add_network_previous_level_terms(_SUPPLY_TERMS_SCRATCH &w, int n, const double *x, double *b, double t_old,
                                      double dt) {
  if (network == nullptr || circuit.flag == 1) return;
  std::vector<double> &at_x = w.at_x, &at_zero = w.at_zero, &zero = w.zero;
  at_x.assign((size_t)n, 0.0);
  at_zero.assign((size_t)n, 0.0);
  zero.assign((size_t)n, 0.0);
  RHS_vector_by_network(at_zero.data(), zero.data(), t_old, dt, time_controls.INITIAL_TIME);
  RHS_vector_by_network(at_x.data(), x, t_old, dt, time_controls.INITIAL_TIME);
  for (int i = 0; i < n; i++) b[i] += at_x[i] - at_zero[i];
}

// b = R x plus the explicit part of the nonlinear elements and the supplies'
// previous-level terms: the step's right-hand side without its sources.
void source_free_rhs(_SUPPLY_TERMS_SCRATCH &w, double *x, double *b, double t, double dt, double dt_prev,
                     _SYSTEM_EQUATION *system) {
  // The old level at x is evaluated, not stepped from: the conductors along
  // sliding faces keep the values and rates of the step's own start. (Kept
  // at each evaluation, the settling after a phase correction of the coils'
  // currents left the step after it with the values of the last state
  // evaluated and without the rate at its start, and below THETA 1 every
  // solve after a correction stalled at relative residuals of 1e-5 beside
  // a block on the face, where a block off the face met ICCG_CONV 1e-10.)
  hold_sliding_conductor_old_values(true);
  update_RHS_vector(no_unknowns, x, b, t, dt, dt_prev, system, 1);
  hold_sliding_conductor_old_values(false);
  // The conductor series on sliding faces: the grid part of their flux
  // linkages in the supply rows and their currents on the grid rows. (Left
  // out, a correction that moved the current of a series on the stator's
  // side of the face left the grid rows with (1 - theta) times the load of
  // that change, which the theta step carries on undamped at THETA 1/2.)
  sliding_surface_series_old_level_of_state(system->n, x, b, t - dt, dt, w.at_x, w.at_zero, w.zero);
  add_circuit_previous_level_terms(w, system->n, x, b, t - dt, dt);
  add_network_previous_level_terms(w, system->n, x, b, t - dt, dt);
  if ((calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3) && theta_method_theta != 1.0)
    update_RHS_element_vectors(b, x);
}

// The nonlinear tangents at x, weighted f, into the correction matrix.
void accumulate_period_terms(_TIME_PERIODIC_CORRECTION *c, double *x, double f) {
  if (calculation.NON_LINEAR == 0) return;
  _SPARSE_MATRIX *M = c->matrix;
  solution = x;  // the element routines read the present solution here
  if (s1 != nullptr) startWatch(s1);
  if (M->asymmetric)
    assemble_non_linear_asymmetric_matrix_in_time_periodic_correction(M, nullptr, x, f, c->rotor_potential_index);
  else
    assemble_non_linear_matrix_in_time_periodic_correction(M, f);
  if (s1 != nullptr) stopWatch(s1);
}

bool sliding_run() { return calculation.sliding_motion != 0; }

// With PHI_OPTION 1 (steady-current runs) a step takes the scalar
// potential itself at its new level: its edge rows hold c grad phi_n, and R
// leaves the potential's columns out. Summed over the period the field rows
// take c grad (phi_1 + ... + phi_N), the conductors' mean current of the
// period that the potential carries; with PHI_OPTION 0 (the time integral
// psi) the same sum is c grad (psi_N - psi_0) / dt, which b = R x holds at
// the period's two ends. The potentials the correction leaves alone keep
// their couplings out of M; their sum then enters r here, as the change of
// psi does under PHI_OPTION 0, so that r stays orthogonal to the gradients
// of the conductors' nodes (null vectors of N K): the sum of the node rows
// over the period, c / dt (A_N - A_0) + c (phi_1 + ... + phi_N) = 0, is the
// gradient's part of the edge rows' sum. Without it that part of r had no
// solution and only the rotor rows' small rate share held the correction
// along the gradients: a rotor block on the face of a machine sector took
// changes of 0.5 on its edges where PHI_OPTION 0's correction gave 1e-5,
// growing 1e5-fold from correction to correction, and its losses went to
// 1e13 times the settled ones in the second period (one layer off the face
// as well). With it the corrected runs give PHI_OPTION 0's to the digits
// shown, on the face and off it.
// The sum is taken through T's couplings, which hold no coupling across a
// sliding face: beside conductors on a face it is taken only where their
// face rows take it too, in the rotor's frame (rotor_frame_face_values).
// Elsewhere (a plate of the stator on the face) the runs keep what they
// gave without it: with the sum of the inner rows alone a plate on the face
// under a sliding magnet row came out 557 % off the settled period in the
// second period (2.7 % without; 0.09 % with PHI_OPTION 0).
bool sums_scalar_potential(const _TIME_PERIODIC_CORRECTION *c, const _SYSTEM_EQUATION *system) {
  return c->option == 0 && Phi_option != 0 && calculation.STEADY_CURRENT != 0 && calculation.dielectric == 0 &&
         !Direct_Current && c->phi_index != nullptr && system->phi_index != nullptr &&
         (!sliding_run() || !sliding_face_conductors_present() || rotor_frame_face_values(c));
}

// The rows that repeat over the period: every row of the periodic form,
// the rotor's of the anti-periodic one. (The stator's rows of the
// anti-periodic form would need the potentials' sum of the state the
// correction seeks, which does not vanish there; they keep what they had.)
bool periodic_row(const _TIME_PERIODIC_CORRECTION *c, int i) {
  if (c->sign > 0) return true;
  return sliding_run() && c->rotor_potential_index != nullptr && c->rotor_potential_index[i] != 0;
}

void add_scalar_potentials_of_step(_TIME_PERIODIC_CORRECTION *c, const _SYSTEM_EQUATION *system, const double *x) {
  if (!sums_scalar_potential(c, system)) return;
  std::vector<double> &sum = c->scratch->phi_sum;
  const int n = c->matrix->n;
  if ((int)sum.size() != n) sum.assign((size_t)n, 0.0);
  for (int i = 0; i < n; i++)
    if (system->phi_index[i] == 0 && c->phi_index[i] != 0 && periodic_row(c, i)) sum[(size_t)i] += x[i];
}

// y += T v over T's own rows, T stored as its lower triangle (and, when
// asymmetric, the upper one's values at the same places).
static void add_stored_matrix_product(const _SPARSE_MATRIX *T, bool asymmetric, const double *v, double *y) {
  const int *rp = T->profile->row_head_pointers, *column = T->profile->index;
  const double *lower = T->matrix_lower, *upper = asymmetric ? T->matrix_upper : T->matrix_lower;
  for (int i = 0; i < T->profile->n; i++)
    for (int k = rp[i]; k < rp[i + 1]; k++) {
      const int j = column[k] - 1;
      if (j == i) {
        y[i] += upper[k] * v[i];
        continue;
      }
      y[i] += lower[k] * v[j];
      y[j] += upper[k] * v[i];
    }
}

// r (rows of the step system's main profile) += s_i T (phi_1 + ... + phi_N)
// over the field rows, s_i the weight of row i's b at the period's end; T
// as the solver holds it is D T D when scaled.
void add_scalar_potential_period_terms(_TIME_PERIODIC_CORRECTION *c, const _SYSTEM_EQUATION *system, double c_end,
                                       const signed char *rotor) {
  if (!sums_scalar_potential(c, system)) return;
  _CORRECTION_SCRATCH &s = *c->scratch;
  const int n = c->matrix->n;
  const _SPARSE_MATRIX *T = system->matrix;
  if ((int)s.phi_sum.size() != n || T->profile->n != n) return;
  const bool scaled = T->scaling == 1 && T->scaled == 1 && T->D != nullptr;
  s.phi_work.assign(s.phi_sum.begin(), s.phi_sum.end());
  if (scaled)
    for (int i = 0; i < n; i++) s.phi_work[(size_t)i] /= T->D[i];
  s.phi_load.assign((size_t)n, 0.0);
  double *y = s.phi_load.data();
  add_stored_matrix_product(T, system->asymmetric != 0, s.phi_work.data(), y);
  for (int i = 0; i < n; i++) {
    if (c->phi_index[i] != 0 || system->phi_index[i] == 0 || !periodic_row(c, i)) continue;  // field rows only
    const double load = scaled ? y[i] / T->D[i] : y[i];
    c->r[i] += (rotor != nullptr && rotor[i] != 0 ? -c_end : c_end) * load;
  }
}

// Beside conductors of the stator mesh on a sliding face the sum above is
// not enough: their face edges take the grid unknowns, and the stator's rows
// of the anti-periodic form take the two ends' levels with the same sign,
// which needs the potential's time integral psi at each end, not only its
// change. For a conductor at rest the steps of PHI_OPTION 1 are those of
// PHI_OPTION 0 with psi_n = psi_(n-1) + dt phi_n (one system, V = (psi_new -
// psi_old) / dt), and the correction takes psi from the steps' potentials
// as it would take it from the solution there: the field rows' level at
// each end gains T_phi psi / dt (T's potential columns hold c where R's of
// PHI_OPTION 0 hold c / dt) and the same through the face couplings. psi
// starts at 0 with the run and goes back with the steps computed again.
// Without it the correction's change along the conductors' gradients had no
// counterpart in the potentials, and each correction left a burst of eddy
// current in the plate that decayed over the next half period: a plate on
// the face with air beside it under a sliding magnet row, anti-periodic
// form at THETA 2/3, its step losses 2.6 % off the settled period in the
// second period (PHI_OPTION 0 0.23 %), the corrections shrinking by 2 from
// one to the next where PHI_OPTION 0's shrink by 17.
bool integrates_scalar_potential(const _TIME_PERIODIC_CORRECTION *c, const _SYSTEM_EQUATION *system) {
  return c->option == 0 && Phi_option != 0 && calculation.STEADY_CURRENT != 0 && calculation.dielectric == 0 &&
         !Direct_Current && c->phi_index != nullptr && system->phi_index != nullptr && c->scratch != nullptr &&
         sliding_run() && sliding_face_conductors_present() && !sums_scalar_potential(c, system);
}

// x: the state the step about to be solved starts from, which the step of
// length dt_x closed.
void integrate_scalar_potential(_TIME_PERIODIC_CORRECTION *c, const _SYSTEM_EQUATION *system, const double *x,
                                double dt_x) {
  if (!integrates_scalar_potential(c, system)) return;
  _CORRECTION_SCRATCH &s = *c->scratch;
  const int n = c->equation->n;
  if ((int)s.psi.size() != n) {
    s.psi.assign((size_t)n, 0.0);  // the run's start
    return;
  }
  if (s.psi_from_kept) {
    s.psi_from_kept = false;
    return;
  }
  for (int i = 0; i < n; i++)
    if (system->phi_index[i] == 0) s.psi[(size_t)i] += dt_x * x[i];
}

// r += weight (T_phi psi + the face couplings' psi) / dt in the field rows
// (the rotor's rows, where given, with the opposite sign).
void add_scalar_potential_integral_terms(_TIME_PERIODIC_CORRECTION *c, const _SYSTEM_EQUATION *system, double dt,
                                         double weight, const signed char *rotor) {
  if (!integrates_scalar_potential(c, system)) return;
  _CORRECTION_SCRATCH &s = *c->scratch;
  const int n = c->equation->n, m = c->matrix->n;
  const _SPARSE_MATRIX *T = system->matrix;
  if ((int)s.psi.size() != n || T->profile->n > n || m > n) return;
  const int main_rows = T->profile->n;
  const bool scaled = T->scaling == 1 && T->scaled == 1 && T->D != nullptr;
  s.phi_work.assign(s.psi.begin(), s.psi.begin() + main_rows);
  if (scaled)
    for (int i = 0; i < main_rows; i++) s.phi_work[(size_t)i] /= T->D[i];
  s.phi_load.assign((size_t)n, 0.0);
  double *y = s.phi_load.data();
  add_stored_matrix_product(T, system->asymmetric != 0, s.phi_work.data(), y);
  if (scaled)
    for (int i = 0; i < main_rows; i++) y[i] /= T->D[i];
  add_sliding_conductor_potential_level(s.psi.data(), dt, n, y);
  for (int i = 0; i < n; i++) {
    const bool nodal = i < m ? c->phi_index[i] != 0 || system->phi_index[i] == 0 : false;
    if (nodal) continue;
    c->r[i] += (rotor != nullptr && rotor[i] != 0 ? -weight : weight) * y[i] / dt;
  }
}

bool dielectric_rates() { return calculation.dielectric != 0; }

// The steps of the dielectric analysis add D' (x_prev - x_older) to their
// right-hand side, D' the rate part of the dielectric block. Summed over
// the period these terms leave D' (x_N-1 - x_-1); the two right-hand sides
// the correction takes hold D' (x_N - x_N-1) and D' (x_0 - x_-1), so r
// keeps D' (x_N - x_0) too many in the periodic form, where it should hold
// -D' (x_N-1 - x_-1), and -D' (x_N + x_0) too many in the anti-periodic
// one, where it should hold D' (x_N-1 + x_-1) (its matrix takes the rest,
// -2 D' p): D' (c1 x_N + c0 x_0) is taken out here.
void subtract_dielectric_rate_terms(_TIME_PERIODIC_CORRECTION *c, const double *x, double dt,
                                    _SYSTEM_EQUATION *system) {
  _CORRECTION_DIELECTRIC_RATES &w = c->scratch->dielectric;
  const int n = c->equation->n;
  if ((int)w.first.size() != n || system->n != n) {
    error_message("*** Error: the correction lost the first state of its period. Job stops.\n");
    EXIT(1);
  }
  w.change.assign((size_t)n, 0.0);
  w.terms.assign((size_t)n, 0.0);
  for (int i = 0; i < n; i++) w.change[(size_t)i] = c->c1 * x[i] + c->c0 * w.first[(size_t)i];
  dielectric_rate_terms(w.change.data(), w.terms.data(), dt, system);
  for (int i = 0; i < n; i++) c->r[i] -= w.terms[(size_t)i];
}

// After the correction x = base + p: the memory moves with it.
void move_dielectric_rate_memory(std::vector<double> memory, const double *p, int n) {
  if (memory.size() != (size_t)n) return;  // no step has kept one yet
  for (int i = 0; i < n; i++) memory[(size_t)i] += p[i];
  set_dielectric_rate_memory(memory);
}

// The resistances of a network's switches and variable resistors over the
// step that ended at t_previous (length dt): the step matrix T held them at
// t_previous, -theta THETA_NETWORK dt r, and its previous level R at the
// step's start, theta (1 - THETA_NETWORK) dt r. The correction matrix holds
// c2 T + c3 R of the constant parts, summed over the N steps of the period;
// each step adds its own share, c2 / N of its T and c3 / N of its R part.
void accumulate_network_time_terms(_TIME_PERIODIC_CORRECTION *c, double t_previous, double dt) {
  if (!time_dependent_network()) return;
  _SPARSE_MATRIX *M = c->matrix;
  const double N = c->n_correct, th = theta_method_theta, thn = theta_network;
  double *upper = M->asymmetric ? M->matrix_upper : nullptr;
  add_network_time_dependent_resistances(M->matrix_lower, upper, M->profile, t_previous, -c->c2 / N * th * thn * dt);
  add_network_time_dependent_resistances(M->matrix_lower, upper, M->profile, t_previous - dt,
                                         c->c3 / N * th * (1.0 - thn) * dt);
  M->scaled = 0;
  M->factorized = 0;
}

// The nonlinear elements of a network at x, the solution that ended the
// step at t_previous (length dt): the step's matrix T took their slopes
// there, theta THETA_NETWORK dt dV/dI, and the next step's previous level R
// takes theta (1 - THETA_NETWORK) dt of their voltage at x. The correction
// matrix holds c2 T + c3 R of the linear parts, summed over the N steps of
// the period: each step adds its own share, f (c2 / N) of the T part and
// c3 / N of the R part. Their currents are kept with that weight: the
// correction is then solved with the elements' voltages at the corrected
// currents (solve_with_network_elements).
void accumulate_network_nonlinear_terms(_TIME_PERIODIC_CORRECTION *c, const double *x, double t_previous, double dt,
                                        double f) {
  if (network == nullptr || circuit.flag == 1 || calculation.nonlinear_network == 0) return;
  _CORRECTION_NONLINEAR_ELEMENTS &w = c->scratch->elements;
  if (w.count < 0) w.count = network_nonlinear_element_count();
  if (w.count == 0) return;
  const double N = c->n_correct, th = theta_method_theta, thn = theta_network;
  const size_t at = w.currents.size();
  w.currents.resize(at + (size_t)w.count);
  network_nonlinear_currents(x, t_previous, w.currents.data() + at);
  w.factors.push_back(-f * c->c2 / N * th * thn * dt + c->c3 / N * th * (1.0 - thn) * dt);
}

// Sliding runs: the correction matrix has a profile of its own, the system
// profile's N rows followed by the rows of the grid unknowns, whose block
// (on M->next) lies over the tails of M's arrays like the system's. The
// block holds the union of the couplings across the faces at every position
// of the rotor in the period: its pattern only grows during a period, and
// START empties it.

void point_block_views(_SPARSE_MATRIX *M) {
  _SPARSE_MATRIX *B = M->next;
  const long e = M->no_entries;
  B->matrix_lower = M->matrix_lower + e;
  B->L = M->L + e;
  if (M->asymmetric) {
    B->matrix_upper = M->matrix_upper + e;
    B->U = M->U + e;
  }
  B->D = M->D + M->n;
  B->Diag = M->Diag + M->n;
  B->profile->row_head_pointers = M->profile->row_head_pointers + M->n;
  B->profile->no_elements_in_rows = M->profile->no_elements_in_rows + M->n;
  B->profile->index = M->profile->index + e;
  B->allocated_entries = M->allocated_entries - M->no_entries;
}

// Room for `positions` entries of M with its block.
void reserve_positions(_SPARSE_MATRIX *M, long positions) {
  if (positions <= M->allocated_entries) return;
  const long room = positions + positions / 2;
  const unsigned long bytes = (unsigned long)room * sizeof(double);
  M->profile->index = (int *)REALLOC(M->profile->index, (unsigned long)room * sizeof(int), "matrix->profile->index");
  M->matrix_lower = (double *)REALLOC(M->matrix_lower, bytes, "matrix->matrix_lower");
  M->L = (double *)REALLOC(M->L, bytes, "matrix->L");
  if (M->asymmetric) {
    M->matrix_upper = (double *)REALLOC(M->matrix_upper, bytes, "matrix->matrix_upper");
    M->U = (double *)REALLOC(M->U, bytes, "matrix->U");
  }
  M->allocated_entries = (int)room;
  point_block_views(M);
  check_printf("*** Realloc sliding_matrix_profile_index ***\n");
}

// START: the block holds no entry; every row an empty one.
void empty_correction_block(_SPARSE_MATRIX *M) {
  _SPARSE_MATRIX *B = M->next;
  if (B == nullptr) return;
  for (int r = 0; r < B->n; r++) {
    B->profile->no_elements_in_rows[r] = -1;
    B->profile->row_head_pointers[r + 1] = M->no_entries;
  }
  B->profile->row_head_pointers[0] = M->no_entries;
  B->no_entries = 0;
  B->profile->count = 0;
}

// Extends the block's pattern by the couplings of the system's block at
// the rotor's present position (each row: its columns and its diagonal);
// the values of entries that stay are carried over, new entries start at 0.
void merge_correction_block(_SPARSE_MATRIX *M, const _SPARSE_MATRIX *T, _CORRECTION_BLOCK_SCRATCH &w) {
  _SPARSE_MATRIX *B = M->next;
  const _SPARSE_MATRIX *TB = T->next;
  if (B == nullptr || TB == nullptr) return;
  const int N = M->n, S = B->n;
  const int *mh = M->profile->row_head_pointers, *mi = M->profile->index;
  const int *th = T->profile->row_head_pointers, *ti = T->profile->index;
  w.heads.assign((size_t)S + 1, 0);
  w.index.clear();
  w.lower.clear();
  w.upper.clear();
  bool changed = B->no_entries == 0;
  for (int r = 0; r < S; r++) {
    const int row = N + r;
    // Old columns (without the diagonal) and the present ones, merged.
    const int old_n = B->profile->no_elements_in_rows[r];
    const int o0 = mh[row], o1 = old_n >= 0 ? o0 + old_n : o0;
    const int t0 = th[row], t1 = th[row + 1] - 1;
    int a = o0, b = t0;
    while (a < o1 || b < t1) {
      int column;
      double lower = 0.0, upper = 0.0;
      if (b >= t1 || (a < o1 && mi[a] < ti[b])) {
        column = mi[a];
        lower = M->matrix_lower[a];
        if (M->asymmetric) upper = M->matrix_upper[a];
        a++;
      } else if (a >= o1 || ti[b] < mi[a]) {
        column = ti[b++];
        changed = true;
      } else {
        column = mi[a];
        lower = M->matrix_lower[a];
        if (M->asymmetric) upper = M->matrix_upper[a];
        a++;
        b++;
      }
      w.index.push_back(column);
      w.lower.push_back(lower);
      w.upper.push_back(upper);
    }
    // The diagonal.
    w.index.push_back(row + 1);
    w.lower.push_back(old_n >= 0 ? M->matrix_lower[o1] : 0.0);
    w.upper.push_back(old_n >= 0 && M->asymmetric ? M->matrix_upper[o1] : 0.0);
    if (old_n < 0) changed = true;
    w.heads[(size_t)r + 1] = (int)w.index.size();
  }
  if (!changed) return;
  const long count = (long)w.index.size();
  reserve_positions(M, M->no_entries + count);
  const long e = M->no_entries;
  int *index = M->profile->index;
  for (long k = 0; k < count; k++) {
    index[e + k] = w.index[(size_t)k];
    M->matrix_lower[e + k] = w.lower[(size_t)k];
    if (M->asymmetric) M->matrix_upper[e + k] = w.upper[(size_t)k];
  }
  for (int r = 0; r < S; r++) {
    M->profile->row_head_pointers[N + r + 1] = (int)(e + w.heads[(size_t)r + 1]);
    M->profile->no_elements_in_rows[N + r] = w.heads[(size_t)r + 1] - w.heads[(size_t)r] - 1;
  }
  B->no_entries = (int)count;
  B->profile->count = (int)count;
  M->scaled = 0;
  M->factorized = 0;
}

// The periodic correction of a linear sliding run in which no field row has
// a rate term (no eddy-current conductor anywhere: the supplies' currents
// alone carry the state, through the windings' flux linkages): the field
// rows are algebraic, balanced at every step where the rotor stands, so the
// corrected state must balance them where it stands, at the correcting
// position. The couplings across the faces at the other positions of the
// period do not enter: a correction that is the same at every step cannot
// balance them at all positions at once, where the stator's field of the
// corrected current turns through the rotor over the period. Summed over the
// positions they hold one field of the rotor's unknowns against every
// position of the stator's, and the current change of the correction came
// with a fifth too little of the winding's flux (a winding whose bars lie on
// the face, its time constant nine periods: a fifth of its offset left per
// correction where the field balanced at the correcting position leaves a
// fiftieth; the second period's mean current 8.8 % of its amplitude off the
// settled period against 1.0 %, its loss 1.7 % against 0.015 %). The
// supplies' rows are unchanged: the resistive terms of N (T - R).
// With conductors their own rows hold the state, and the sum over the
// period is their stiffness across it (a conductor of the rotor swept by a
// stator winding: its steps' loss in the second period up to 5.0 times the
// settled loss off with the couplings of the correcting position alone,
// 0.92 times summed; a plate of the stator over a sliding magnet: the
// correction's solve stopped short): such runs keep the sum. So do
// nonlinear runs, whose tangents at every step's state enter M as well.
bool balanced_at_correcting_position(const _TIME_PERIODIC_CORRECTION *c) {
  return c->sign > 0 && sliding_run() && calculation.NON_LINEAR == 0 && calculation.nonlinear_solution == 0 &&
         !dielectric_rates() && c->scratch != nullptr && !c->scratch->null_rows.field_rates &&
         !sliding_face_conductors_present();
}

// The periodic form with a winding's series on a face, its field rows
// balanced where the rotor stands at the correcting step, takes the change
// of the winding's current from the drift of the period, N R dt di = r: the
// mean of the offset's current over the period. The state it corrects needs
// that step's own: the offset's flux decays over the period, and the current
// that carries it follows the winding's inductance, which changes by several
// per cent as the rotor's slots pass the bars. (Placed back by N_BACK 1 and
// 2 the mean left 1.8 and 3.7 % of the current's amplitude as offset in the
// second period, without N_BACK 1.0 %; scaled by 0.945 and about 0.88 the
// correction would have met the settled period, 0.976 without N_BACK.)
// With one free current and algebraic field rows the run has one state, so
// the offset is one mode, d_j = beta e_j: e follows the steps' own equations
// without sources, T_j e_j = b(e_j-1) with b the steps' previous level,
// from the first step of the period on, one more solve per step at the
// step's own position. The period's end stands where its start stood, so
// d_0 = d_N - (x_N - x_0) enters the first step's previous level there, and
// its supply row fixes beta. The correction is -beta e at the step it is
// placed on: the whole offset, field and current, at that position.
int offset_mode_row(const _TIME_PERIODIC_CORRECTION *c, const _SYSTEM_EQUATION *system) {
  if (c->option != 0 || !balanced_at_correcting_position(c) || !sliding_series_present() ||
      c->equation->n != system->n)
    return -1;
  const int row = time_periodic_single_free_current_row();
  return row < system->n ? row : -1;
}

// x = T^-1 b with the step matrix as the present step left it (its
// position's block, factor and scaling); false where the solve stops short.
bool solve_at_step_position(_SYSTEM_EQUATION *system, const std::vector<double> &b, std::vector<double> &x,
                            std::vector<double> &rhs) {
  rhs = b;  // the driver scales its right-hand side in place
  clear_sliding_disconnect_loads(system->matrix->n, rhs.data());
  x.assign((size_t)system->n, 0.0);
  _CG_ITERATION cg = *cg_iteration;
  cg.initial_solution = nullptr;
  cg.norm_vector = nullptr;
  cg.renew_rhs_norm = 1;
  cg.periodic_sign = 0;
  cg.periodic_keep = nullptr;
  parallelFlag = 1;
  sparse_matrix_solver(system->matrix, rhs.data(), x.data(), system, &cg, nullptr);
  parallelFlag = 0;
  return cg.status == 1 && std::isfinite(cg.residual);
}

// The steps' previous level of the source-free state v, for the next step.
void previous_level_of(_TIME_PERIODIC_CORRECTION *c, std::vector<double> &v, std::vector<double> &b, double t,
                       double dt, double dt_prev, _SYSTEM_EQUATION *system) {
  b.assign((size_t)system->n, 0.0);
  source_free_rhs(c->scratch->mode.terms, v.data(), b.data(), t, dt, dt_prev, system);
}

// At the period's start: whether the mode is followed, and below THETA 1
// the field rows' old level of a unit current (its loads on the bars' edges
// and the grid; the flux of no field), which the first step's mode takes.
void start_offset_mode(_TIME_PERIODIC_CORRECTION *c, double t, double dt, double dt_prev,
                       _SYSTEM_EQUATION *system) {
  auto &m = c->scratch->mode;
  m.row = offset_mode_row(c, system);
  m.expected = m.row >= 0;
  m.kept.clear();
  if (m.row < 0 || theta_method_theta == 1.0) return;
  m.e.assign((size_t)system->n, 0.0);
  m.e[(size_t)m.row] = 1.0;
  previous_level_of(c, m.e, m.unit_load, t, dt, dt_prev, system);
  m.unit_load[(size_t)m.row] = 0.0;
}

// At the start of each step of the period (j steps done, the step matrix
// T_j of the last): e_j, kept where the correction is placed, and b(e_j).
// The first step's e is taken with unit supply row, T_1 e_1 = u + k l, l the
// old level of a unit current in the field rows and k the current of the
// same mode one step before, k = e_1,u / s, s = b(e_1)_u its decay over a
// step (T e_next = b(e) = s u + ...): without it the field of e_1 lacks the
// old current's share (1 - THETA), which the steps carry on, undamped at
// THETA 1/2. Both solves come before b is formed (forming it may take the
// step matrix's storage for R).
void track_offset_mode(_TIME_PERIODIC_CORRECTION *c, double t, double dt, double dt_prev,
                       _SYSTEM_EQUATION *system) {
  auto &m = c->scratch->mode;
  const int j = c->step_count, N = c->n_correct;
  if (m.row < 0) return;
  const size_t u = (size_t)m.row;
  bool solved = true;
  if (j == 1) {
    m.pending.assign((size_t)system->n, 0.0);
    m.pending[u] = 1.0;
    solved = solve_at_step_position(system, m.pending, m.e, m.work);
    if (solved && theta_method_theta != 1.0) {
      solved = m.unit_load.size() == (size_t)system->n &&
               solve_at_step_position(system, m.unit_load, m.e_load, m.work);
      if (solved) {
        previous_level_of(c, m.e, m.pending, t, dt, dt_prev, system);
        previous_level_of(c, m.e_load, m.rhs, t, dt, dt_prev, system);
        // k (a_u + k c_u) = e_u + k f_u: a = b(e), c = b(e_load), f = e_load.
        const double A = m.rhs[u], B = m.pending[u] - m.e_load[u], C = -m.e[u];
        const double guess = m.e[u] / m.pending[u];
        double k = guess;
        if (A != 0.0) {
          const double root = std::sqrt(B * B - 4.0 * A * C);
          const double k1 = (-B + root) / (2.0 * A), k2 = (-B - root) / (2.0 * A);
          k = std::fabs(k1 - guess) < std::fabs(k2 - guess) ? k1 : k2;
        }
        if (!std::isfinite(k)) {
          m.row = -1;
          return;
        }
        for (int i = 0; i < system->n; i++) {
          m.e[(size_t)i] += k * m.e_load[(size_t)i];
          m.pending[(size_t)i] += k * m.rhs[(size_t)i];
        }
        if (j == N - c->n_back) m.kept = m.e;
        return;
      }
    }
  } else {
    solved = solve_at_step_position(system, m.pending, m.e, m.work);
  }
  if (!solved) {
    print_out_printf("*** TP-EEC: the offset's course over the period stopped short; the period's mean is taken ***\n");
    m.row = -1;
    return;
  }
  if (j == N - c->n_back) m.kept = m.e;
  previous_level_of(c, m.e, m.pending, t, dt, dt_prev, system);
}

// The correction -beta e at the kept step, from the drift of the supply
// row: b(x_N) - b(x_0) = beta (b(e_N) - T_1 e_1) there (T_1 e_1 = 1).
// end: b(x_N), start: -b(x_0).
bool offset_mode_correction(_TIME_PERIODIC_CORRECTION *c, const double *end, const std::vector<double> &start) {
  auto &m = c->scratch->mode;
  if (m.row < 0 || m.kept.size() != (size_t)c->equation->n || start.size() != m.kept.size()) return false;
  const size_t u = (size_t)m.row;
  const double drift = end[u] + start[u], denominator = m.pending[u] - 1.0;
  const double beta = drift / denominator;
  if (!std::isfinite(beta) || denominator == 0.0) return false;
  for (int i = 0; i < c->equation->n; i++) c->p[i] = -beta * m.kept[(size_t)i];
  print_out_printf("*** TP-EEC: the offset's mode over the period, %.6e of its course ***\n", beta);
  m.row = -1;
  return true;
}

// The periodic form beside conductors on a sliding face. Its change p,
// from N H p = r, is minus the mean of the offset d over the period (summed
// over the period, the steps' own equations without sources give
// sum K_j d_j = R (d_0 - d_N)), which is the offset left at the period's end
// only where the offset outlasts the period. A conductor on the face whose
// eddy currents decay within the period (stator bars on their own current
// under the rotor's field, their offset falling by about 2.4 a period) took
// a change of about twice what the period's end held: the bars' step losses
// 5.4 % off the settled period in the second period and 1.4 % in the third,
// where a plain run leaves 7.6 and 3.1 %. The change is taken from the
// offset's own course instead (follow_offset_decay): its start d_0 solves
// R (I - P) d_0 = R (x_0 - x_N), P the period's steps without sources, and
// the change is -P_L d_0 at the step it is placed on (L = N - N_BACK). A
// mode that falls by q over the period has 1 - q = a / (1 + a / 2) to
// second order in a = ln(1 / q), so (N H)^-1 R + I / 2 inverts R (I - P)
// nearly for every mode at once: a sweep with it leaves 1 - (1 - q) (1 / a
// + 1 / 2) of the error in d_0 (0.04 at q = 1 / 2.4, 0.14 at 1 / 8, below
// 0.36 at any q), and two sweeps from d_0 = 0 leave at most 0.25 % of d_0 at
// the period's end, for any q (one sweep 2.1 %, the mean 30 %). P takes the step
// matrix of the correcting position at every step (the rotor's other
// positions taken alike): from the true d_0 of the bars (a long plain run's
// settled state) it left 0.37 % in the second period. The bars came within
// 0.78 % of the settled period in the second period and 0.04 % in the
// third (N_BACK 0, 1 and 2 alike; one sweep 1.7 and 0.19 %, three 0.62 and
// 0.02 %). It costs two periods' solves without forming matrices and one
// more solve of the correction. Below THETA 1 the same came out 1.19 and
// 0.37 % off at THETA 2/3 and no better than the mean at 1/2 (2.3 and 4.3
// %), likely as the face conductors' old level there carries the rate at
// each step's start, which a state propagated alone does not (not looked
// into further; left to the mean).
bool follows_offset_decay(const _TIME_PERIODIC_CORRECTION *c) {
  return c->option == 0 && c->sign > 0 && c->scratch != nullptr && sliding_run() &&
         sliding_face_conductors_present() && sliding_conductors_on_fixed_side_only() &&
         periodic_correction_follows_offset_decay(sliding_face_stator_own_current_series()) &&
         !time_dependent_network() && c->scratch->quadratic.empty() &&
         c->scratch->elements.count <= 0;
}

}  // namespace

// As steady-current steps (PHI_OPTION 0, no conductor moving on a regular
// mesh: the same equations) the bars came out as the transient steps did, to
// the digits shown; with PHI_OPTION 1 the correction's right-hand side takes
// the conductors' potentials in terms of their own, which the offset's
// course does not carry, and beside conductors moving on a regular mesh it
// was not measured: those take the mean, except beside such a series, where
// the mean is refused and the offset's course was measured with both. A
// block with the scalar potential resting on the face beside the bars
// (POTENTIAL 2) gave under PHI_OPTION 1 PHI_OPTION 0's corrected run to the
// last digit (with conductors at rest the two differ by the potential's
// scale alone): every step loss of the second period within 0.67 % of the
// settled mean loss of a 40-period plain run, the block's own within 1.6 %
// of its mean, the third period within 0.06 and 0.09 % (the plain run 6.6
// and 2.9 %). A ring of the stator one thin air layer behind the bars moving
// on its regular mesh at the rotor's speed, with it and against it (its
// settled loss 0.39 and 0.38 W against 0.25 W at rest: the motion terms
// carry a third of it), came within 0.63 % in the second period (the ring's
// own steps within 0.47 % of its mean) and 0.04 % in the third, N_BACK 0, 1
// and 2 and PHI_OPTION 0 and 1 alike (the plain run 5.5 and 2.8 %). With the
// scalar potential in the moving ring (POTENTIAL 2) the second correction
// grew 1e5-fold (the run ended on the growth watch, exit 3): that stops.
// Newton steps (NON_LINEAR 1, NON_LINEAR_METHOD 0) carry the offset through
// the tangent of the correcting step's converged iterate: the same bars over
// saturating iron (their settled loss 6 % below the linear iron's) came
// within 0.37 % of the settled period of a 120-period plain Newton run in
// the second period and 0.015 % in the third (N_BACK 0, 1 and 2 alike, as
// steady-current steps 0.375 and 0.027 %; the plain run 6.9 and 2.8 %, its
// own periods repeating to 2.6e-4, the Newton tolerance). Beside a saturating plate resting on the face under the
// sliding magnet (no series) the mean did better (0.45, 0.17 and 0.010 % in
// the second to fourth periods against 0.53, 0.19 and 0.093 %): Newton runs
// follow the offset only beside such a series, where the mean is refused.
// The fixed point's step matrix holds the vacuum's or the secant
// reluctivity, not the law's tangent: carried through it the offset came
// 2.0 to 2.3 % off the settled period in the second period (vacuum
// reluctivity, NON_LINEAR_METHOD -1, N_BACK 0, 1 and 2 and steady-current
// steps; 0.26 to 0.35 % in the third). With the tangent formed at the
// correcting step's state (tangent_step_matrix_at) 0.49 to 0.57 % and 0.15 %
// (NON_LINEAR 3 alike; the secant, NON_LINEAR_METHOD 1, on a milder curve
// on which its plain steps converge, 0.56 and 0.18 %), against the 13th
// period of a plain fixed-point run at NON_LINEAR_CONV 1e-5 (6.8 and 2.6 %
// off in the second and third periods; its own periods still moved by 0.02
// to 0.05 % a period there, and a few periods later its solves stalled: a
// curl-free part of the solution grows about 2.3 times a period in the
// plain nonlinear runs of this model, which Newton's start check resets).
// As steady-current steps the fixed point came 0.57 and 0.53 % off, its
// second correction 4.6 times its first (the growth watch ended the run,
// exit 3; cause not found): those stop.
bool periodic_correction_follows_offset_decay(bool beside_own_current_series) {
  if (dielectric_rates() || theta_method_theta != 1.0 || Direct_Current) return false;
  if (calculation.NON_LINEAR != 0 || calculation.nonlinear_solution != 0) {
    const bool newton = calculation.NON_LINEAR == 1 && non_linear_iteration != nullptr &&
                        non_linear_iteration->method == 0;
    // The fixed point's matrix is not the law's tangent: follow_offset_decay
    // forms the tangent for the offset's course (transient steps only).
    const bool fixed_point = non_linear_iteration != nullptr && non_linear_iteration->method != 0 &&
                             calculation.STEADY_CURRENT == 0;
    if (!beside_own_current_series || (!newton && !fixed_point)) return false;
  }
  if (calculation.STEADY_CURRENT == 0) return true;
  bool moving = false;
  if (regular_meshes != nullptr)
    for (int i = 0; i < regular_meshes->no_meshes; i++) moving = moving || regular_meshes->meshes[i].velocity != 0.0;
  if (beside_own_current_series) return !moving || Phi_gauge0 != 0;
  return Phi_option == 0 && !moving;
}

namespace {

void keep_period_start(_TIME_PERIODIC_CORRECTION *c, const double *x) {
  if (!follows_offset_decay(c)) return;
  c->scratch->decay.start.assign(x, x + c->equation->n);
}

// Forming a previous level takes the sliding block of the step matrix back
// to its unscaled values (sliding_surface_old_block reads them for R's
// block); the step's factor belongs to the scaled ones, which a solve with
// that factor needs again.
void scale_step_block_again(_SPARSE_MATRIX *T) {
  _SPARSE_MATRIX *B = T->next;
  if (B == nullptr || B->scaled || !T->scaled || T->scaling != 1 || T->D == nullptr) return;
  const int *rp = T->profile->row_head_pointers;
  const int *index = T->profile->index;
  for (int r = T->n; r < T->n + B->n; r++)
    for (int k = rp[r]; k < rp[r + 1]; k++) {
      const double f = T->D[r] * T->D[index[k] - 1];
      T->matrix_lower[k] *= f;
      if (T->asymmetric) T->matrix_upper[k] *= f;
    }
  B->scaled = 1;
}

// The couplings across the sliding faces at the rotor's present position,
// weighted f, into the correction matrix; in anti-periodic runs the rows of
// the rotor, periodic over the period, take them whole. Where the field rows
// are balanced at the correcting position, that position's couplings alone
// enter, N times (the kept step's with N_BACK, where the corrected state
// stands).
void accumulate_sliding_terms(_TIME_PERIODIC_CORRECTION *c, double f) {
  _SPARSE_MATRIX *M = c->matrix;
  if (!sliding_run() || M->next == nullptr) return;
  if (balanced_at_correcting_position(c)) {
    if (c->step_count != c->n_correct - c->n_back) return;
    f *= c->n_correct;
  }
  assemble_sliding_face_h_matrix_in_time_periodic_correction(
      M, f, c->sign == -1 ? c->rotor_potential_index : nullptr,
      rotor_frame_face_values(c) ? SlidingFaceElements::but_rotor_conductors : SlidingFaceElements::all);
  add_sliding_motion_correction_terms(M, f, c->sign == -1 ? c->rotor_potential_index : nullptr, c->phi_index,
                                      c->phi_index != nullptr ? M->n : 0);
}

// The conductors along the faces: the couplings that involve a grid unknown
// are formed at each position, so the step matrices the correction holds
// lack them. Their T and R parts are equal where the face edges' potentials
// stay; each step takes the share 1 / N of c2 T + c3 R, as the stored
// conductors' terms enter M once. A rotor's conductor takes none: its face
// values are corrected in the rotor's frame (rotor_frame_face_values;
// anti-periodic form only: the input checks stop the periodic form right
// after the mesh is read).
void accumulate_face_conductor_terms(_TIME_PERIODIC_CORRECTION *c, double dt) {
  if (!sliding_run() || c->matrix->next == nullptr || !sliding_face_conductors_present()) return;
  if (!sliding_conductors_on_fixed_side_only() && (c->sign != -1 || c->n_back < 0)) {
    error_message("**** The full time-periodic correction (TP_EEC_OPTION 0) met a conductor of a rotor mesh on a "
                  "sliding surface, which it takes in the anti-periodic form only. Job stops. ****\n");
    EXIT(1);
  }
  add_sliding_conductor_correction_terms(c->matrix, dt, (c->c2 + c->c3) / c->n_correct, c->phi_index,
                                         c->phi_index != nullptr ? c->matrix->n : 0, !rotor_frame_face_values(c));
}

// The rotor-frame form (rotor_frame_face_values): at the correcting step the
// rotor conductors' element stiffness on the face, N times, and that
// position's potentials of their face rows.
void accumulate_rotor_frame_terms(_TIME_PERIODIC_CORRECTION *c) {
  if (!rotor_frame_face_values(c) || c->step_count != c->n_correct - c->n_back) return;
  assemble_sliding_face_h_matrix_in_time_periodic_correction(c->matrix, c->n_correct, nullptr,
                                                             SlidingFaceElements::rotor_conductors);
  map_rotor_conductor_face_rows_at_correcting_position();
  if (theta_method_theta != 1.0) map_rotor_conductor_face_loads_at_correcting_position();
}

// The conductor series of a CIRCUIT or a NETWORK's FEM elements along the
// faces (stator mesh): the coupling of a voltage supply's (or loop's)
// current to the grid rows and of the grid part of its flux linkage to its
// voltage (loop) row is formed at each position, so the step matrices the
// correction holds lack it. Each step takes the share 1 / N of c2 T + c3 R:
// T holds -theta of it in both places; R the old current's load, 1 - theta,
// in the grid rows and the old flux linkage, theta_method.c3, in the supply
// row (the old level the steps form, sliding_surface_series_old_level). The
// right-hand side takes both old terms at the period's two ends
// (source_free_rhs).
void accumulate_face_series_terms(_TIME_PERIODIC_CORRECTION *c) {
  if (!sliding_run() || c->matrix->next == nullptr || !sliding_series_present()) return;
  const double N = c->n_correct, theta = theta_method_theta;
  add_sliding_series_coupling(c->matrix, (-c->c2 * theta + c->c3 * (1.0 - theta)) / N,
                              -(c->c2 * theta + c->c3 * theta_method.c3) / N);
}

void append_correction(_TIME_PERIODIC_CORRECTION *c) {
  write_values(ffile_time_correction_solutions, c->p, c->equation->n);
  end_blocked_write(ffile_time_correction_solutions);
}

// The period's step equations hold T x_k = R x_(k-1) + s_k - rho_k, rho_k
// the residual b - T x that step k's solve left at its tolerance. Summed
// over the period and set against the periodic state's (no residual), the
// offset p of the periodic form solves
//   N (T - R) p = R (x_N - x_0) + (rho_1 + ... + rho_N).
// A right-hand side formed from the period's two ends alone leaves the sum
// out. On second-order edges of the dielectric analysis that sum lies
// along the conductors' nearly curl-free fields, where T - R is nearly
// singular, and the correction then took it there divided by the smallest
// singular values (the screened sheets' third to fifth periods up to 5.4 %
// of the settled peak off at ICCG_CONV 1e-8 on the asymmetric matrix, where
// the plain steps keep within 0.005 % of the converged ones; a tighter
// solve of the correction alone changed nothing).
bool takes_step_residuals(const _TIME_PERIODIC_CORRECTION *c) {
  return c->option == 0 && c->sign == 1 && dielectric_rates() && order_of_edge_shape_functions == 2 &&
         calculation.nonlinear_solution == 0 && !sliding_run() && c->scratch != nullptr;
}

void add_step_residuals(_TIME_PERIODIC_CORRECTION *c) {
  if (!takes_step_residuals(c)) return;
  const std::vector<double> &sum = c->scratch->step_residuals;
  const int n = c->equation->n;
  if ((int)sum.size() != n) return;
  for (int i = 0; i < n; i++) c->r[i] += sum[(size_t)i];
}

void start_period(_TIME_PERIODIC_CORRECTION *c, double *x, double *b, double t, double dt, double dt_prev,
                  _SYSTEM_EQUATION *system) {
  const int n = c->equation->n;
  const std::vector<double> memory = dielectric_rates() ? dielectric_rate_memory() : std::vector<double>();
  source_free_rhs(c->scratch->supplies, x, b, t, dt, dt_prev, system);
  if (c->option == 0 && sliding_run() && sliding_face_conductors_present()) {
    const bool rotor_frame = rotor_frame_face_values(c);
    add_sliding_conductor_level(x, dt, n, b, !rotor_frame);
    if (rotor_frame) {
      keep_rotor_conductor_values_at_period_start(x);
      std::vector<double> &load = c->scratch->rotor_face_start_load;
      load.clear();
      if (theta_method_theta != 1.0) {
        load.assign((size_t)n, 0.0);
        keep_rotor_conductor_face_loads(x, n, load.data());
      }
    }
  }
  if (dielectric_rates()) {
    set_dielectric_rate_memory(memory);
    c->scratch->dielectric.first.assign(x, x + n);
  }
  for (int i = 0; i < n; i++) c->r[i] = c->c0 * b[i];
  if (takes_step_residuals(c)) c->scratch->step_residuals.assign((size_t)n, 0.0);
  add_scalar_potential_integral_terms(c, system, dt, c->c0, nullptr);
  if (c->option == 0) c->scratch->solves.start_terms.assign(c->r, c->r + n);
  c->scratch->phi_sum.assign(c->option == 0 ? (size_t)c->matrix->n : 0, 0.0);
  if (takes_period_terms()) {
    // Each period adds its own terms to a fresh copy of the linear part.
    _SPARSE_MATRIX *M = c->matrix;
    blocked_rewind(ffile_time_correction);
    read_correction_values(ffile_time_correction, M->matrix_lower, M->no_entries);
    if (M->asymmetric) read_correction_values(ffile_time_correction, M->matrix_upper, M->no_entries);
    M->scaled = 0;
    M->factorized = 0;
    c->scratch->null_rows.applied = false;
  }
  empty_correction_block(c->matrix);
  c->scratch->elements.currents.clear();
  c->scratch->elements.factors.clear();
}

// The size of the correction just made, and whether it is the third in a
// row to grow by the factor or more (above 1e-3 of the largest so far:
// below that they are rounding of a settled run); true once a run.
bool correction_kept_growing(_TIME_PERIODIC_CORRECTION *c, double factor, double *size) {
  auto &g = c->scratch->growth;
  double sum = 0.0;
  for (int i = 0; i < c->equation->n; i++) sum += c->p[i] * c->p[i];
  *size = std::sqrt(sum);
  g.rising = g.last > 0.0 && *size >= factor * g.last && *size >= 1e-3 * g.largest ? g.rising + 1 : 0;
  g.before = g.last;
  g.last = *size;
  g.largest = std::max(g.largest, *size);
  if (g.rising < 3 || g.reported) return false;
  g.reported = true;
  return true;
}

// The correction goes on with the solver's best iterate, and the run says
// so. A solve that stops near its tolerance (the correction matrices of
// supplied windings are very badly conditioned: residuals of 1e-11 against
// ICCG_CONV 1e-13, or 2e-10 against 1e-10) gives a correction as good as
// the steps need: the steps after it are solved in full from the corrected
// state, and a correction short of its tolerance only slows the approach to
// the periodic state. A solve left far off its system, with not even half
// the digits asked (relative residual above the square root of ICCG_CONV),
// is another matter: the steps after it start from a state that no step's
// equations produced, and the run ends as not converged (status 3, as a
// step whose solve stops short). The periodic correction of a conducting
// block below a LOOP of constant current (THETA 1) takes 3500 iterations
// where a step takes 60 to 90; cut at MAX_ITERATIONS 400 it stops at a
// relative residual of 2e-4, and the run ends as not converged.
// Beside conductors on a sliding face the corrections should shrink from
// one period to the next as the run settles. A rotor block on the face
// (3e7 S/m, its own time constant several periods) passing a stator bar on
// the face of the same conductivity, anti-periodic form at THETA 1, N_BACK 1
// and 2, did not: after the third correction each grew by 1.4 to 2.2 times
// the one before, the block's losses went to 3e5 times the settled ones by
// the eighth period, and every solve converged (exit 0). With the block at
// 1e7 S/m, or the bar at 3e5 S/m, the corrections fell by 2 to 20 times a
// period. The cause is not found. Three corrections in a row that each
// grow by half or more, above 1e-3 of the largest so far (below that
// they are rounding of a settled run), mark the run's results as not
// converged, with a warning.
void watch_correction_growth(_TIME_PERIODIC_CORRECTION *c, int step) {
  if (c->option != 0 || c->scratch == nullptr || !sliding_run() || !sliding_face_conductors_present()) return;
  double size = 0.0;
  c->scratch->growth.form = "the full time-periodic correction (TP_EEC_OPTION 0) beside conductors on a sliding face";
  c->scratch->growth.step = step;
  if (!correction_kept_growing(c, 1.5, &size)) return;
  const auto &g = c->scratch->growth;
  error_message("**** warning: the full time-periodic correction (TP_EEC_OPTION 0) beside conductors on a sliding "
                "face grew in each of the last three periods (the correction of step %d is %.3e, the largest so "
                "far %.3e): the corrected periods drift away from the periodic state instead of settling (measured "
                "beside a rotor conductor passing a stator conductor on the face, both of time constants of several "
                "periods). Run without the correction. ****\n",
                step, size, g.largest);
  char summary[200];
  snprintf(summary, sizeof(summary),
           "the time-periodic correction grew from period to period from step %d on: the results are not "
           "converged",
           step);
  report_unconverged_result(summary);
}

// The anti-periodic form beside the conductor of a SUFCUR series of the
// rotor on its own current with a mean over the span (a constant current):
// the settled state keeps the mean current through the conductor, so its
// scalar potential (the time integral of the electric potential, which
// PHI_OPTION 0 takes) grows by the mean voltage times the span from one span
// to the next, while the correction takes the rotor's unknowns as
// repeating and read that growth as drift (a rotor block on 10 kA constant
// came 40, 48 and 47 % off the settled period's step losses in the second
// to fourth periods, a plain run 11.7, 10.1 and 9.5 %). The conductor's
// nodal rows have no stiffness: summed over the span they give R (x_N -
// x_0) = the span's sum of the current's loads, for any state, the settled
// one included, whose vector potential repeats in the rotor's frame. So the
// settled growth g, on the nodal unknowns alone, solves R_gg g = r_g, the
// right-hand side's nodal rows, and the correction is formed at the end
// state less g (x keeps it).
// Where that growth cannot be solved for, the correction reads it as drift:
// the run goes on, warns, and its results count as not converged.
void mean_current_ramp_failed(int step, double residual) {
  error_message("**** warning: the full time-periodic correction in step %d could not separate the growth of the "
                "scalar potential of a rotor's SUFCUR conductor under its mean current from the drift (relative "
                "residual %.3e): it takes that growth as drift, and the corrected periods are not the periodic "
                "state. Run without the correction. ****\n",
                step, residual);
  char summary[200];
  snprintf(summary, sizeof(summary),
           "the time-periodic correction took the growth of a rotor conductor's scalar potential under its mean "
           "current as drift from step %d on: the results are not converged",
           step);
  report_unconverged_result(summary);
}

bool mean_current_ramp(_TIME_PERIODIC_CORRECTION *c, _SYSTEM_EQUATION *system, int step) {
  _CORRECTION_MEAN_RAMP &w = c->scratch->ramp;
  const _SPARSE_MATRIX *R = system->r_matrix;
  if (R == nullptr || R->profile == nullptr) {
    mean_current_ramp_failed(step, 1.0);
    return false;
  }
  const int m = (int)w.rows.size();
  if (w.at.empty()) {
    std::vector<int> local((size_t)R->n, -1);
    for (int k = 0; k < m; k++)
      if (w.rows[(size_t)k] < R->n) local[(size_t)w.rows[(size_t)k]] = k;
    const int *rp = R->profile->row_head_pointers;
    const int *index = R->profile->index;
    for (int k = 0; k < m; k++) {
      const int i = w.rows[(size_t)k];
      if (i >= R->n) continue;
      for (int p = rp[i]; p < rp[i + 1]; p++) {
        const int j = index[p] - 1;
        if (j < 0 || j >= R->n || local[(size_t)j] < 0) continue;
        w.at.push_back(p);
        w.row.push_back(k);
        w.column.push_back(local[(size_t)j]);
        w.upper.push_back(0);
        if (j == i) continue;
        w.at.push_back(p);
        w.row.push_back(local[(size_t)j]);
        w.column.push_back(k);
        w.upper.push_back(1);
      }
    }
  }
  const size_t entries = w.at.size();
  w.values.resize(entries);
  w.diagonal.assign((size_t)m, 0.0);
  for (size_t e = 0; e < entries; e++) {
    const long p = w.at[e];
    const bool upper = w.upper[e] != 0 && R->asymmetric && R->matrix_upper != nullptr;
    w.values[e] = upper ? R->matrix_upper[p] : R->matrix_lower[p];
    if (w.row[e] == w.column[e]) w.diagonal[(size_t)w.row[e]] += w.values[e];
  }
  w.rhs.resize((size_t)m);
  double size = 0.0;
  for (int k = 0; k < m; k++) {
    w.rhs[(size_t)k] = c->r[w.rows[(size_t)k]];
    size += w.rhs[(size_t)k] * w.rhs[(size_t)k];
    if (!(w.diagonal[(size_t)k] > 0.0)) {
      mean_current_ramp_failed(step, 1.0);
      return false;
    }
  }
  if (!(size > 0.0)) return false;  // no growth: nothing to take out
  // Conjugate gradients, Jacobi-preconditioned (R_gg is symmetric and at
  // least semi-definite; its right-hand side, the current's loads, sums to
  // zero over a conductor that floats).
  auto apply = [&](const std::vector<double> &v, std::vector<double> &y) {
    y.assign((size_t)m, 0.0);
    for (size_t e = 0; e < entries; e++) y[(size_t)w.row[e]] += w.values[e] * v[(size_t)w.column[e]];
  };
  w.delta.assign((size_t)m, 0.0);
  w.residual = w.rhs;
  w.direction.resize((size_t)m);
  double rho = 0.0;
  for (int k = 0; k < m; k++) {
    w.direction[(size_t)k] = w.residual[(size_t)k] / w.diagonal[(size_t)k];
    rho += w.residual[(size_t)k] * w.direction[(size_t)k];
  }
  const int most = 10 * m + 100;
  double left = size;
  for (int it = 0; it < most && left > 1e-28 * size; it++) {
    apply(w.direction, w.product);
    double dap = 0.0;
    for (int k = 0; k < m; k++) dap += w.direction[(size_t)k] * w.product[(size_t)k];
    if (!(dap > 0.0)) break;
    const double alpha = rho / dap;
    double next = 0.0;
    left = 0.0;
    for (int k = 0; k < m; k++) {
      w.delta[(size_t)k] += alpha * w.direction[(size_t)k];
      w.residual[(size_t)k] -= alpha * w.product[(size_t)k];
      left += w.residual[(size_t)k] * w.residual[(size_t)k];
      next += w.residual[(size_t)k] * w.residual[(size_t)k] / w.diagonal[(size_t)k];
    }
    for (int k = 0; k < m; k++)
      w.direction[(size_t)k] = w.residual[(size_t)k] / w.diagonal[(size_t)k] + next / rho * w.direction[(size_t)k];
    rho = next;
  }
  if (left <= 1e-20 * size) return true;
  mean_current_ramp_failed(step, std::sqrt(left / size));
  return false;
}

void report_unconverged_correction(const _CG_ITERATION *cg, int step) {
  static int far_off = 0;
  static int first_step = 0;
  error_message("**** warning: the solve of the time-periodic correction in step %d stops at relative residual "
                "%12.5e (iteration %d); the run goes on from that correction ****\n",
                step, cg->residual, cg->iterations);
  if (std::isfinite(cg->residual) && !(cg->ICCG_CONV > 0.0 && cg->residual > std::sqrt(cg->ICCG_CONV))) return;
  if (far_off++ == 0) {
    first_step = step;
    error_message("     The full correction (TP_EEC_OPTION 0) solves N H p = r (periodic, with a small share of the "
                  "rate term that fixes the gradients in the conductors) or (N H + 2 R) p = r (anti-periodic): its "
                  "system is far worse conditioned than a step's and its solve may need many times a step's "
                  "iterations (MAX_ITERATIONS); the simplified correction (TP_EEC_OPTION 1) solves no system.\n");
  }
  char summary[200];
  snprintf(summary, sizeof(summary),
           "the solve of the time-periodic correction stops far off its tolerance in %d correction(s), the first in "
           "step %d: the results are not converged",
           far_off, first_step);
  report_unconverged_result(summary);
}

// e = r - M p in the unscaled unknowns, with M as the solver leaves it
// (scaled in place when the run scales); returns the componentwise backward
// error of p, the largest |e_i| / (sum_j |M_ij p_j| + |r_i|) over the rows
// (rows without terms skipped), which the scaling does not change.
double correction_residual(const _SPARSE_MATRIX *M, const double *r, const double *p, double *e,
                           std::vector<double> &sizes) {
  const int rows = M->n + (M->next != nullptr ? M->next->n : 0);
  const bool scaled = M->scaling == 1 && M->D != nullptr;
  const int *rp = M->profile->row_head_pointers;
  const int *index = M->profile->index;
  sizes.assign((size_t)rows, 0.0);
  for (int i = 0; i < rows; i++) {
    e[i] = scaled ? r[i] * M->D[i] : r[i];
    sizes[(size_t)i] = std::fabs(e[i]);
  }
  for (int i = 0; i < rows; i++) {
    const double pi = scaled ? p[i] / M->D[i] : p[i];
    for (int k = rp[i]; k < rp[i + 1]; k++) {
      const int j = index[k] - 1;
      const double pj = scaled ? p[j] / M->D[j] : p[j];
      const double lower = M->matrix_lower[k] * pj;
      e[i] -= lower;
      sizes[(size_t)i] += std::fabs(lower);
      if (j == i) continue;
      const double upper = (M->asymmetric ? M->matrix_upper[k] : M->matrix_lower[k]) * pi;
      e[j] -= upper;
      sizes[(size_t)j] += std::fabs(upper);
    }
  }
  double worst = 0.0;
  for (int i = 0; i < rows; i++) {
    if (sizes[(size_t)i] > 0.0) worst = std::max(worst, std::fabs(e[i]) / sizes[(size_t)i]);
    if (scaled) e[i] /= M->D[i];
  }
  return worst;
}

// Solves M p = r with the residual measured against `reference` (see
// time_periodic_correction_exec); returns false when p stays short of the
// tolerance. With a supply's current among its unknowns the correction
// matrix is very badly conditioned: the current enters the tree-gauged
// field rows, which hold no rate term in a periodic correction, with terms
// far above their right-hand side, and the asymmetric solve's residual
// first falls by five to six orders and then grows from one iteration to
// the next until it stops on DIV_ITERATIONS. Its best iterate is then
// refined: the solver is run again on the residual r - M p, with the same
// measure, as long as that brings the residual down. Where M p is so much
// larger than r that the rounding of M p alone is above the tolerance (an
// exact solve in floating point leaves such a residual), the solve counts as
// converged when p's componentwise backward error meets the tolerance: p
// then solves a system within that relative distance of M p = r.
bool solve_periodic_correction(_TIME_PERIODIC_CORRECTION *c, _SPARSE_MATRIX *M, std::vector<double> &reference) {
  const int n = c->equation->n;
  _CORRECTION_SOLVES &w = c->scratch->solves;
  _CG_ITERATION *cg = c->cg_iteration;
  // The driver scales r and the reference in place.
  w.rhs.assign(c->r, c->r + n);
  w.kept_reference = reference;
  for (int i = 0; i < n; i++) c->p[i] = 0.0;
  cg->norm_vector = reference.data();
  sparse_matrix_solver(M, c->r, c->p, c->equation, cg, nullptr);
  cg->norm_vector = nullptr;
  if (cg->status == 1) return true;
  const int first_iterations = cg->iterations;
  w.residual.resize((size_t)n);
  w.update.resize((size_t)n);
  double best = cg->residual;
  const int max_rounds = 4;
  for (int round = 0; round < max_rounds && cg->status != 1; round++) {
    correction_residual(M, w.rhs.data(), c->p, w.residual.data(), w.sizes);
    reference = w.kept_reference;
    std::fill(w.update.begin(), w.update.end(), 0.0);
    cg->norm_vector = reference.data();
    sparse_matrix_solver(M, w.residual.data(), w.update.data(), c->equation, cg, nullptr);
    cg->norm_vector = nullptr;
    if (!(cg->residual < best)) break;  // no gain: p stays
    best = cg->residual;
    for (int i = 0; i < n; i++) c->p[i] += w.update[(size_t)i];
  }
  reference = w.kept_reference;
  cg->residual = best;
  if (cg->status == 1) return true;
  cg->iterations = first_iterations;
  return correction_residual(M, w.rhs.data(), c->p, w.residual.data(), w.sizes) <= cg->ICCG_CONV;
}

// y = M x over the profile of M (with its sliding block) for the values
// `lower` and `upper` (empty: symmetric); sizes[i] = sum over j of |M_ij x_j|.
void profile_product(const _SPARSE_MATRIX *M, const std::vector<double> &lower, const std::vector<double> &upper,
                     const double *x, double *y, double *sizes) {
  const int rows = M->n + (M->next != nullptr ? M->next->n : 0);
  const int *rp = M->profile->row_head_pointers, *index = M->profile->index;
  const std::vector<double> &up = upper.empty() ? lower : upper;
  for (int i = 0; i < rows; i++) y[i] = sizes[i] = 0.0;
  for (int i = 0; i < rows; i++)
    for (int k = rp[i]; k < rp[i + 1]; k++) {
      const int j = index[k] - 1;
      const double a = lower[(size_t)k] * x[j];
      y[i] += a;
      sizes[i] += std::fabs(a);
      if (j == i) continue;
      const double b = up[(size_t)k] * x[i];
      y[j] += b;
      sizes[j] += std::fabs(b);
    }
}

// A network's nonlinear elements (diodes, laws V(I)): the correction p
// moves their currents over the whole period, and their voltages follow the
// moved currents, not the slopes at the period's own currents. The
// correction is therefore the root of
//   G(p) = r - M p + sum over the steps k of the period of w_k (V(I_k + P p) - V(I_k))
// (M without the elements' terms, I_k the elements' currents at step k,
// w_k their weight in that step, P p the share of p in each element's
// current), found by Newton's method: each iteration solves the correction
// system with the slopes at I_k + P p for an update of p; the first is the
// linearized correction at the period's own currents. The iterations end
// when G(p) meets the solver's tolerance, against the reference of the
// correction's right-hand side or, where the rounding of M p alone is above
// that, as p's componentwise backward error (see solve_correction), or when
// an update moves p by less than ELEMENT_CHANGE of its size: the solves of
// the correction system stop at relative residuals of about 1e-9 on these
// matrices (see solve_correction), and at the kink of a piecewise-linear
// law the iterations may alternate between its two slopes at that level.
// The correction itself only estimates the periodic state (to about T / tau
// of the offset); a change of 1e-6 of its size is below anything the next
// period shows.
constexpr int ELEMENT_ITERATIONS = 12;
constexpr double ELEMENT_CHANGE = 1e-6;

bool solve_with_network_elements(_TIME_PERIODIC_CORRECTION *c, _SPARSE_MATRIX *M, std::vector<double> &reference,
                                 int step) {
  _CORRECTION_NONLINEAR_ELEMENTS &w = c->scratch->elements;
  if (w.count <= 0 || w.factors.empty()) return solve_periodic_correction(c, M, reference);
  const int n = c->equation->n;
  const long entries = M->no_entries + (M->next != nullptr ? M->next->no_entries : 0);
  w.lower.assign(M->matrix_lower, M->matrix_lower + entries);
  if (M->asymmetric) w.upper.assign(M->matrix_upper, M->matrix_upper + entries);
  w.r.assign(c->r, c->r + n);
  w.offset.assign((size_t)n, 0.0);
  w.rhs.resize((size_t)n);
  w.sizes.resize((size_t)n);
  w.voltages.resize((size_t)n);
  const int steps = (int)w.factors.size();
  double *upper = M->asymmetric ? M->matrix_upper : nullptr;
  auto element_terms = [&](const double *offset, double *rhs) {
    for (int k = 0; k < steps; k++)
      add_network_nonlinear_offset_terms(M->matrix_lower, upper, M->profile, rhs,
                                         w.currents.data() + (size_t)k * (size_t)w.count, offset,
                                         w.factors[(size_t)k]);
  };
  const double tolerance = c->cg_iteration->ICCG_CONV;
  double reference2 = 0.0;
  for (int i = 0; i < n; i++) reference2 += reference[(size_t)i] * reference[(size_t)i];
  double measure = 0.0;
  bool met = false;
  for (int iteration = 0; iteration < ELEMENT_ITERATIONS; iteration++) {
    if (iteration > 0) {
      // G at the present p, and M with the slopes there.
      profile_product(M, w.lower, w.upper, w.offset.data(), w.rhs.data(), w.sizes.data());
      std::fill(w.voltages.begin(), w.voltages.end(), 0.0);
      element_terms(w.offset.data(), w.voltages.data());
      double rhs2 = 0.0, backward = 0.0;
      for (int i = 0; i < n; i++) {
        const bool left_alone = c->phi_index != nullptr && i < M->n && c->phi_index[i] != 0;
        const double g = left_alone ? 0.0 : w.r[(size_t)i] - w.rhs[(size_t)i] + w.voltages[(size_t)i];
        c->r[i] = g;
        rhs2 += g * g;
        const double size = std::fabs(w.r[(size_t)i]) + w.sizes[(size_t)i] + std::fabs(w.voltages[(size_t)i]);
        if (size > 0.0) backward = std::max(backward, std::fabs(g) / size);
      }
      measure = reference2 > 0.0 ? std::sqrt(rhs2 / reference2) : 0.0;
      if (measure <= tolerance || backward <= tolerance) {
        met = true;
        break;
      }
      for (long k = 0; k < entries; k++) M->matrix_lower[k] = w.lower[(size_t)k];
      if (M->asymmetric)
        for (long k = 0; k < entries; k++) M->matrix_upper[k] = w.upper[(size_t)k];
    }
    element_terms(iteration > 0 ? w.offset.data() : nullptr, nullptr);
    M->scaled = 0;
    M->factorized = 0;
    solve_periodic_correction(c, M, reference);
    double change = 0.0, size = 0.0;
    for (int i = 0; i < n; i++) {
      w.offset[(size_t)i] += c->p[i];
      change = std::max(change, std::fabs(c->p[i]));
      size = std::max(size, std::fabs(w.offset[(size_t)i]));
    }
    if (iteration > 0 && change <= ELEMENT_CHANGE * size) {
      met = true;
      break;
    }
  }
  for (int i = 0; i < n; i++) c->p[i] = w.offset[(size_t)i];
  for (int i = 0; i < n; i++) c->r[i] = w.r[(size_t)i];
  if (!met) {
    error_message("**** warning: the time-periodic correction in step %d with nonlinear network elements: after %d "
                  "iterations its equations still hold a relative residual of %12.5e; the run goes on from that correction "
                  "****\n",
                  step, ELEMENT_ITERATIONS, measure);
  }
  c->cg_iteration->residual = measure;
  return true;
}

// The field rows without a rate term (no conductivity: air, iron, magnets,
// stranded windings) hold N (T - R) plus twice R's static part, a multiple
// of the curl-curl rows K: where the run fixes no gauge (no tree, or the
// tree of the sliding band only), the gradients of the nodes there are null
// vectors of the correction matrix, as they are of every step's matrix.
// A step's symmetric solve copes with them; the correction's asymmetric
// solve (anti-periodic sliding runs, circuits) does not: its iterates take
// up growing parts along them and its residual stalls (1e-10 to 2e-9 of
// the right-hand side on a saturating plate beside a sliding magnet).
// Below THETA 1 the right-hand side also holds R's static part of both
// period ends, -(1 - theta) K x, whose rounding (of the order of the
// machine precision times the terms, and x holds the gauge part that the
// steps' solves leave, growing from step to step) is no longer orthogonal
// to those null vectors: once the offset is nearly gone, that part is all
// the correction's right-hand side holds and the solve stops at residuals
// of order 1. Each such row therefore takes NULL_ROW_SHARE of its own
// diagonal once more: the null directions get a small positive weight, the
// solve converges, and the correction moves by that relative amount (the
// periodic state, where the correction's right-hand side is zero, is the
// same). The share is kept small: with 1e-6 the correction's part along
// the null directions (a gauge of the corrected state, the rounding of the
// right-hand side there divided by the share) made a later step of a
// supplied rotor winding miss ICCG_CONV 1e-13 (2.2e-13).
constexpr double NULL_ROW_SHARE = 1e-8;

void field_rows_without_rate(const _SYSTEM_EQUATION *system, const _SPARSE_MATRIX *R, std::vector<signed char> &rows) {
  const int m = system->matrix->n;
  rows.assign((size_t)m, 0);
  std::vector<signed char> field;
  mark_field_unknowns(field, m);
  mark_field_rows_by_rate(system->matrix, R, field, rows);
}

// The edge unknowns (below m) of the edges at a node whose gradient is a
// null vector of the curl-curl rows: every edge at the node carries a
// single unknown of its own. A tree gauge fixes an edge at every node it
// spans (its edges carry none), so that only the nodes it leaves out (the
// conductors' nodes without a nodal potential) are marked.
void mark_edges_at_free_nodes(std::vector<signed char> &marked, int m) {
  marked.assign((size_t)(m > 0 ? m : 0), 0);
  const std::vector<const _EDGE *> list = distinct_element_edges();
  auto single_unknown = [m](const _EDGE *e) {
    int found = -1, count = 0;
    const _POTENTIAL *p = e->potential;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type != A_EDGE) continue;
      count++;
      if (v.no >= 1 && v.no <= m && v.coefficient != 0.0) found = v.no - 1;
    }
    return count == 1 ? found : -1;
  };
  std::vector<const _NODE *> fixed;  // nodes with an edge without an unknown of its own
  for (const _EDGE *e : list)
    if (single_unknown(e) < 0) {
      fixed.push_back(e->start);
      fixed.push_back(e->end);
    }
  std::sort(fixed.begin(), fixed.end(), std::less<const _NODE *>());
  auto is_fixed = [&](const _NODE *n) { return std::binary_search(fixed.begin(), fixed.end(), n, std::less<const _NODE *>()); };
  for (const _EDGE *e : list) {
    const int u = single_unknown(e);
    if (u >= 0 && (!is_fixed(e->start) || !is_fixed(e->end))) marked[(size_t)u] = 1;
  }
}

// Whether any field row of the step system has a rate term.
bool any_field_row_with_rate(const _SYSTEM_EQUATION *system, const _SPARSE_MATRIX *R) {
  const int m = system->matrix->n;
  std::vector<signed char> field, without((size_t)m, 0), with_rate((size_t)m, 0);
  mark_field_unknowns(field, m);
  mark_field_rows_by_rate(system->matrix, R, field, without, &with_rate);
  return std::find(with_rate.begin(), with_rate.end(), 1) != with_rate.end();
}

}  // namespace

bool second_order_edges_hold_node_gradients() {
  if (order_of_edge_shape_functions != 2) return false;
  if (high_order_element_edge_type == 0) return true;
  for (int k = 0; k < no_v_elements; k++)
    if (v_elements[k].type == TETRA_N10E18) return false;
  return true;
}

bool some_second_order_edges_hold_node_gradients() {
  if (order_of_edge_shape_functions != 2) return false;
  if (high_order_element_edge_type == 0) return true;
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT_TYPE *type = v_elements[k].type;
    if (type != nullptr && type != TETRA_N10E18 && type->linear_type != nullptr &&
        type->no_edges != type->linear_type->no_edges)
      return true;
  }
  return false;
}

namespace {

// On second-order edges that hold every node gradient (10-node tetrahedra
// of 24 edge functions, 20-node hexahedra of either type) the conductors' nodal
// potentials are field, not gauge, where the edges do not carry every node
// gradient: under a spanning tree, whose edges hold no unknown (it runs
// through the mid-side nodes), and where ELIMINATE_HIGHER_ORDER_EDGES or
// BIRO_STYLE pairs take edges out (the gradients are then no longer the
// incidences of the nodes on the edges). First-order edges keep their
// potentials alone under a tree: a SUFCUR bar whose charge relaxes within
// the period (symmetric matrix, tree gauge) came out 19 % of its peak heat
// off the plain run with them corrected, the relaxing charge taken for a
// lasting offset; the 18 functions correct their mid-side potentials only.
// The choice follows the elements, not the card: 20-node hexahedra under
// EDGE_TYPE 1 keep their 36 functions, and taken by the 18 functions' rule
// (their potentials left to the steps) the periodic form under the tree
// gauge came out 3.1 times the settled peak off in the second period, 330
// times in the third, on screened sheets of these bricks, alone or beside
// 10-node tetrahedra. In a mesh of both the bricks' nodes take this rule
// and the tetrahedra's nodes theirs.
bool every_potential_is_field() {
  if (!some_second_order_edges_hold_node_gradients()) return false;
  return (gauge_of_tree_edges >= 0 && gauge_of_tree_edges <= 3) || eliminate_higher_order_edges != 0 ||
         high_order_element_biro_style != 0;
}

// The periodic form of the dielectric analysis on the asymmetric matrix
// with the 24 edge functions under a tree gauge of TREE_GAUGE 0 to 3
// (eliminated face segments or not), or with eliminated face segments or
// BIRO_STYLE pairs without a tree gauge (the pairs and the partial trees
// with every edge kept at ICCG_CONV 1e-8 and below, the partial trees with
// eliminated segments beside conductors one cell across,
// transient_calculation.cpp):
// its conductor rows keep CONDUCTOR_RATE_SHARE of their
// rate term, N K + share N (R + D), in every conductor edge row. There
// N (T - R) leaves the gauged curl-curl rows of the conductors, whose
// smallest singular values are those of fields nearly curl-free in the
// sheets (1e-12 to 2e-11 of the largest on
// the screened sheets, besides the identity rows of the nodal potentials
// and the exactly dependent face combinations). The steps' residuals that
// the period's terms carry along them (their tolerance) come back divided
// by those values: at ICCG_CONV 1e-8 the exact solution of the
// correction's system was 7 times the symmetric matrix's, whose steps
// leave less there, and the same system to the last digit. Such a
// near-gradient A in a conductor is no field the next steps take as it
// stands: their nodal potentials' rows answer it (the potentials jumped
// 3000-fold in the step after the first correction, in proportion to the
// correction), and each correction grew the next (third period 1309 times
// the settled peak off at 1e-8). With the share the correction's part
// there is the residual over share N (R + D), and the physical correction
// of a conductor of time constant tau misses share tau / dt of itself,
// which the next correction takes out. Third to fifth periods against the
// settled one (screened sheets, tau = 256 steps), at ICCG_CONV 1e-8 / 1e-9
// / 1e-10: share 1e-6: 0.75 % in the third at 1e-8, growing to 0.92 of the
// peak in the sixth; 1e-5: within 0.47 %; 5e-5: within 0.52 / 0.15 / 0.14 %
// under the tree (0.19 % with eliminated face segments, 0.13 % with them
// and no tree), on sheets two cells across 0.76 / 0.15 / 0.15 % (0.19 %
// eliminated without a tree), heat within 0.03 %; 1e-4: 0.15 / 0.30 /
// 0.33 %, but 0.86 % at 1e-8 on the sheets two cells across, where at
// 1e-10 a step after the second correction stalled at 1.3e-10; 2e-4 and
// above: the miss shows (2.8 % in the third period on the two cells, 28 %
// with 1e-3). Without the share the form with eliminated segments and no
// tree grew to 97 times the peak in the third period at 1e-8 too. With
// BIRO_STYLE pairs without a tree the share serves alike at ICCG_CONV 1e-9
// and 1e-10 (third to fifth periods within 0.67 %, heat within 1e-4; 1e-5
// and 2e-5 as well, 2e-4 left 12 % in the third period at 1e-8, 1e-3 50 %);
// at 1e-8 the pairs' own steps drift along the slow mode and that form
// stops at input (transient_calculation.cpp). Under the partial trees
// with eliminated face segments the form without the share broke down:
// its solves stopped in their first iterations at relative residuals of
// 0.2 to 1.3 and the steps after each correction missed their tolerance;
// with it the sheets one cell thick met the settled period within 0.41 %
// at ICCG_CONV 1e-8 to 1e-10 under each of TREE_GAUGE 1, 2 and 3.
// Projecting the dependent face combinations of the segments off the
// correction and its right-hand side changed nothing (851 times): the next
// step puts them back at the same size, and they change no field.
constexpr double CONDUCTOR_RATE_SHARE = 5e-5;

// The edge choices of the 24 functions whose periodic form runs on the
// asymmetric matrix (see takes_conductor_rate_share).
bool asymmetric_periodic_form_built() {
  return every_potential_is_field() &&
         ((gauge_of_tree_edges >= 0 && gauge_of_tree_edges <= 3) ||
          (gauge_of_tree_edges == -1 && (eliminate_higher_order_edges != 0 || high_order_element_biro_style != 0)));
}

// The same form's rows on 20-node hexahedra (EDGE_TYPE 0) keep a fifth of
// that share. Screened sheets of these bricks (one and two bricks thick, two
// by two across) do not amplify the steps' residuals as the tetrahedra's
// do, and there the share's miss shows: with 5e-5 under the tree gauge the
// second period came out 13 % of the settled peak off and the third
// 1.24 %, at ICCG_CONV 1e-8 to 1e-10 and THETA 1/2, 2/3 and 1 alike. With
// 1e-5 the third to fifth periods met the settled one within 0.13 % (heat
// within 4e-5) in every form that takes the share (the tree gauge with
// and without eliminated face segments, TREE_GAUGE 2, the eliminated
// segments and the pairs without a tree, faces z = 0 and z = h paired by a
// translation or not), at 1e-8 to 1e-10; 2e-5 and 5e-6 alike (within
// 0.12 %), 1e-6 within 0.20 %. The tetrahedra keep theirs: 1e-5 let the
// eliminated segments' correction on their sheets two cells thick grow
// (the fifth period 63 % off at 1e-8).
constexpr double BRICK_CONDUCTOR_RATE_SHARE = 1e-5;

// Marks the conductor rows (1) of edges of 20-node hexahedra with 2, and
// clears those of 10-node tetrahedra of 18 functions beside them: these
// take no share, as in a mesh of their own, whose form runs without one
// (screened sheets of such tetrahedra beside sheets of bricks in one mesh:
// the tetrahedra's third period 0.21 % of their settled peak off, 0.13 %
// with the share, the bricks' 0.12 % either way).
static void mark_brick_conductor_rows(std::vector<signed char> &rows) {
  const int m = (int)rows.size();
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT &v = v_elements[k];
    if (v.edges == nullptr || (v.type != HEXA_N20E36 && v.type != TETRA_N10E18)) continue;
    const signed char mark = v.type == HEXA_N20E36 ? 2 : 0;
    const int ne = v_element_type_no_edges(v.type);
    for (int i = 0; i < ne; i++) {
      if (v.edges[i] == nullptr) continue;
      const _POTENTIAL *p = v.edges[i]->potential;
      for (int a = 0; a < potential_count(p); a++) {
        const int u = p->variables[a].no - 1;
        if (p->variables[a].type == A_EDGE && u >= 0 && u < m && rows[(size_t)u] != 0) rows[(size_t)u] = mark;
      }
    }
  }
}

// The same forms on the symmetric matrix keep that share at ICCG_CONV
// above 1e-9. Without it, at 1e-8 on screened sheets, where a long plain
// run settles within 0.003 % of the converged one, the corrected third to
// fifth periods came out 4.2 to 5.2 % of the settled peak off under
// TREE_GAUGE 2 (8 to 11 % on sheets two cells thick, heat 5 % off), 7.0 %
// under TREE_GAUGE 0 with eliminated face segments on the two cells, 1.5 %
// under TREE_GAUGE 2 and 92 % under TREE_GAUGE 1 with them (heat 95 %
// off), and 2.6 to 3.5 % with BIRO_STYLE pairs, every run with exit 0;
// with it, within 0.16 % in each of those and 0.63 % with the pairs. At
// 1e-10 the share made the step after the first correction under
// TREE_GAUGE 0 miss its tolerance (3.1e-10), and at 1e-9 and below the
// form meets the settled period without it (within 0.25 %).
constexpr double SYMMETRIC_SHARE_TOLERANCE = 1.000001e-9;

bool takes_conductor_rate_share(const _TIME_PERIODIC_CORRECTION *c) {
  return c != nullptr && c->option == 0 && c->sign > 0 && calculation.dielectric != 0 &&
         asymmetric_periodic_form_built() &&
         (time_periodic_matrix_is_asymmetric(c) || cg_iteration->ICCG_CONV > SYMMETRIC_SHARE_TOLERANCE);
}

// The field rows with a rate term (the conductors' edges) at nodes whose
// gradient is free, of the whole mesh's field unknowns where they were kept;
// with every_edge, all of them (see takes_conductor_rate_share), those of
// 20-node hexahedra marked 2 (BRICK_CONDUCTOR_RATE_SHARE).
void conductor_field_rows(const _SYSTEM_EQUATION *system, const _SPARSE_MATRIX *R, _CORRECTION_NULL_ROWS &w,
                          bool every_edge) {
  const int m = system->matrix->n;
  std::vector<signed char> own, without((size_t)m, 0);
  if (every_edge)
    mark_field_unknowns(own, m);
  else if ((int)w.mesh_field.size() < m)
    mark_edges_at_free_nodes(own, m);
  const std::vector<signed char> &field = !every_edge && (int)w.mesh_field.size() >= m ? w.mesh_field : own;
  w.conductor_rows.assign((size_t)m, 0);
  mark_field_rows_by_rate(system->matrix, R, field, without, &w.conductor_rows);
  if (every_edge) mark_brick_conductor_rows(w.conductor_rows);
}

// Once per state of M's values (the linear part is kept across periods in
// linear runs without sliding, restored each period in the others): the
// rows without rate, and the grid rows of sliding faces, which have none
// either, take their share. Rows left alone (identity rows) are skipped.
void fix_null_directions(_TIME_PERIODIC_CORRECTION *c) {
  _CORRECTION_NULL_ROWS &w = c->scratch->null_rows;
  if (w.applied) return;
  w.applied = true;
  _SPARSE_MATRIX *M = c->matrix;
  const int *rp = M->profile->row_head_pointers;
  const int rows = M->n + (M->next != nullptr ? M->next->n : 0);
  for (int i = 0; i < rows; i++) {
    if (i < M->n && (i >= (int)w.rows.size() || !w.rows[(size_t)i])) continue;
    if (c->phi_index != nullptr && i < M->n && c->phi_index[i] != 0) continue;
    const int d = rp[i + 1] - 1;
    if (d < rp[i]) continue;
    M->matrix_lower[d] += NULL_ROW_SHARE * std::fabs(M->matrix_lower[d]);
    if (M->asymmetric) M->matrix_upper[d] += NULL_ROW_SHARE * std::fabs(M->matrix_upper[d]);
  }
  M->scaled = 0;
  M->factorized = 0;
}

void keep(_TIME_PERIODIC_CORRECTION *c, const double *x) {
  const int N = c->n_correct;
  if (c->n_back != 0 && c->step_count == N - c->n_back) {
    for (int i = 0; i < c->equation->n; i++) c->backward[i] = x[i];
    if (c->scratch != nullptr) c->scratch->psi_kept = c->scratch->psi;
    // The solution before the kept one, for the rate of the steps computed again.
    if (dielectric_rates()) c->scratch->dielectric.kept_memory = dielectric_rate_memory();
    sliding_surface_keep_for_rewind();
  }
  c->step_count++;
}

// The rows without a rate term (no conductivity: air, iron, stranded
// windings, the grid unknowns of sliding faces) are algebraic: the theta
// step carries (1 - theta) times their residual r_n = f_n - K_n x_n into the
// next step, so that r decays by -(1 - theta) / theta per step; in the
// periodic state it is zero. A correction changes x in these rows by a
// vector that satisfies no single step's equation, so it would leave such a
// residual behind; with sliding faces K changes with the rotor's position,
// and K_n p need not even lie in the range of the next step's matrix (an
// ungauged solve of that step then stalls). The first step after a
// correction therefore takes the right-hand side of these rows from the
// state before the correction: the correction reaches them through the
// rows with rates (conductors, supplies) only, and they settle at once.
// (The simplified correction in linear runs needs none of this: its state
// is a combination of two states of the run, each solved at a position of
// its own, so that the steps after it follow the same combination of the
// two runs, residuals included. With nonlinear laws beside sliding rotors,
// and after every phase correction of the coils' currents (with or without
// moves of the interface edges, beside sliding rotors or not) below theta
// 1, they take the same settling, see
// simplified_time_periodic_correction.)
// Without sliding faces and deforming meshes the time loop keeps only the
// elements whose matrices change, so that the rows marked from the elements
// in memory are those of such elements alone: none in linear runs. The
// phase corrections of the coils' currents there mark the field rows while
// the whole mesh is loaded (time_periodic_correction_keep_mesh_rows). The
// full correction marks none in such linear runs: it solves for every
// unknown together, and the rows without rate are left nearly in balance
// (a conducting block below three voltage-driven loops, theta 1/2: no
// step-to-step swing of the field outside it, 0.14 % of its peak off the
// settled period in the first period after an anti-periodic correction,
// 0.005 % in the next).
// With a supplied circuit or network the supply currents have no rate term
// either, but they are not rows of their own: the rows without rate are
// combinations of field and supply rows. In linear runs the correction
// moves the currents by the response of the corrected flux, and what it
// leaves there is small. With nonlinear laws it is not: the correction is
// the mean of the period, while the current that belongs to the corrected
// flux follows the differential permeability at the correcting step, so
// that the corrected state breaks the instantaneous balance of field and
// supplies. The theta step carries that break on with the factor
// -(1 - theta) / theta (undamped at theta = 1/2, an alternating component
// of the currents that the periodic correction then takes for periodic).
// In these runs the first step after a full correction therefore takes the
// whole static part of its previous level, -(1 - theta) k(x), in every row
// from the state before the correction, and only the rate part from the
// corrected state. (After a phase correction of the coils' currents the
// currents are what was corrected: the supply rows keep them, and only the
// rows without rate settle. Settling every row there put the currents of
// three loops below a saturating block 0.34 % off the settled period in
// their third period, against 0.14 %: three-phase correction, theta 1/2.)
// With L(x) = T x + theta n(x) the step's operator and b(x) its previous
// level, k = L - b, so the change to the right-hand side is
// (1 - theta) (k(after) - k(before))
//   = (1 - theta) T d - theta (e(after) - e(before)) - (1 - theta) (b(after) - b(before)),
// d = after - before, e(x) = -(1 - theta) n(x) the elements' explicit
// loads. In the rows without rate this is the difference of b as above.
// The supply rows weigh their resistive terms with THETA_NETWORK (b), not
// theta: their old level's resistive part is -(1 - b) k, so where theta
// differs from b they take (1 - theta) / (1 - b) of it from the uncorrected
// state, not all of it. Taking exactly that part measured no better on a
// saturating winding (every step within 1 % of the settled currents from
// the first corrected period either way, at b from 0.2 to 1).
// Beside sliding rotors only the rows without rate take the uncorrected
// state's level (with the residual its solve left there, which the step
// then drops as after any step): the supply rows there keep the corrected
// currents' resistive terms. Taking those from the uncorrected state as
// well put the offset the correction had removed back into one step's
// voltage balance, and a winding on saturated iron came out of the first
// corrected period 0.99 % off the settled currents where it is 0.21 % off
// otherwise (theta 1/2, anti-periodic; periodic 2.7 % against 0.05 % in
// the third period).
// After the corrections that solve no system (simplified and phase forms)
// the conductors' field rows take their old level at the corrected state
// with the unknowns of the rows without rate from the uncorrected one.
// Those unknowns are combined there from states that were never solved
// together (the period's start is the last corrected state, the rotor's
// unknowns are kept, not combined), so that beside the conductor they need
// not fit its corrected currents; the rows without rate no longer carry
// that misfit on (they take the uncorrected state's level), and the
// conductor's rows met it alone: a saturating plate under a moving magnet
// took 15.5 % too little loss in the first step after the correction
// (theta 2/3; 7.9, 4.0, 2.0 % at the next ones, the misfit halving with
// each correction), 0.05 % with the uncorrected state's unknowns there.
// The supplies' rows keep the corrected state: they take the winding's
// whole flux from those unknowns, and the uncorrected state's is the flux
// of the currents whose offset the correction removed (taken there, a
// winding on saturating iron came out of its second period 78 % off the
// settled currents, against 1.6 %). The full correction solves for every
// unknown together and keeps the corrected state in those rows.
// Where the air is thin beside a conductor that mixed state sets its
// corrected currents against an uncorrected field across a thin cell, and
// the runs grew without bound (a 1 mm layer under a sliding magnet with air
// cells of 0.5 mm beside it: 150 times the settled loss in the second
// period at THETA 2/3). The simplified anti-periodic correction of linear
// sliding runs therefore balances the rows without rate against the
// corrected conductors instead (simplified_correction_balance_rows_without_rate)
// and its conductors take the old level of that balanced state.
bool settles_all_rows() {
  return (calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3) && (circuit.flag == 1 || network != nullptr) &&
         calculation.sliding_motion == 0 && theta_method_theta != 1.0;
}

// at_before and at_after hold b(before) and b(after).
void settle_all_rows(_CORRECTION_SETTLING &w, double *rhs, double *after, _SYSTEM_EQUATION *system) {
  const int n = system->n;
  const double theta = theta_method_theta;
  w.change.assign((size_t)n, 0.0);
  w.loads_before.assign((size_t)n, 0.0);
  w.loads_after.assign((size_t)n, 0.0);
  for (int i = 0; i < n; i++) w.change[(size_t)i] = after[i] - w.before[(size_t)i];
  update_RHS_element_vectors(w.loads_before.data(), w.before.data());
  update_RHS_element_vectors(w.loads_after.data(), after);
  for (int i = 0; i < n; i++) {
    const double db = w.at_after[(size_t)i] - w.at_before[(size_t)i];
    const double de = w.loads_after[(size_t)i] - w.loads_before[(size_t)i];
    rhs[i] -= theta * de + (1.0 - theta) * db;
  }
  // The step matrix without the tangents (nonlinear runs read it afresh).
  _SPARSE_MATRIX *T = t_matrix_read(system);
  std::vector<double> &minus_Td = w.at_before;
  minus_Td.assign((size_t)n, 0.0);
  minus_product_of_matrix_and_vector_for_symmetric_profile(n, T, w.change.data(), minus_Td.data());
  for (int i = 0; i < n; i++) rhs[i] -= (1.0 - theta) * minus_Td[(size_t)i];
}
}  // namespace

void time_periodic_correction_start_out_of_balance(_TIME_PERIODIC_CORRECTION *c, const _SYSTEM_EQUATION *system,
                                                  double t_old, double dt) {
  if (c == nullptr || c->option != 0 || c->sign != -1 || theta_method_theta > 0.5 || !sliding_run() ||
      c->rotor_potential_index == nullptr || c->scratch == nullptr)
    return;
  _CORRECTION_SETTLING &w = c->scratch->settling;
  const int n = system->n, own = system->matrix->n;
  if ((int)w.algebraic.size() != n) return;
  // The start's loads in the rows without rate, those of the stator's
  // unknowns apart (the rotor's are kept, rotor_potential_index).
  std::vector<double> &loads = w.balanced_sources;
  loads.assign((size_t)n, 0.0);
  RHS_vector_by_non_circuit_sources(loads.data(), t_old, dt, 1.0);
  double stator = 0.0, all = 0.0;
  for (int i = 0; i < n; i++) {
    const double v = loads[(size_t)i];
    all += v * v;
    if (i < own && w.algebraic[(size_t)i] && c->rotor_potential_index[i] == 0) stator += v * v;
  }
  constexpr double kRounding = 1e-12;
  w.start_out_of_balance = all > 0.0 && std::sqrt(stator) > kRounding * std::sqrt(all);
}

void time_periodic_correction_note_state(_TIME_PERIODIC_CORRECTION *c, const double *before, int n,
                                         bool algebraic_from_before, bool lands) {
  if (theta_method_theta == 1.0) return;
  if (c->scratch == nullptr) c->scratch = new _CORRECTION_SCRATCH();
  _CORRECTION_SETTLING &settling = c->scratch->settling;
  settling.before.assign(before, before + n);
  settling.algebraic_from_before = algebraic_from_before;
  settling.lands = lands;
  settling.off_face_only = calculation.sliding_motion != 0 && sliding_face_conductors_present() &&
                           !sliding_conductors_on_fixed_side_only();
  settling.pending = true;
}

namespace {

// The null vectors the mixed state folds and its nodal rows complete.
// Beside a conductor of a rotor mesh on a face they leave out the nodes on
// the faces: such a node's null vector goes on across the face, through the
// grid to the stator's side (face_null_vectors), and along the node's own
// gradient alone the fold moved grid unknowns that the stator's face edges
// take as well, while its nodal row took the change along a vector that is
// none. After a phase correction of the stator bars' potentials beside a
// rotor plate on the face (which no correction touches) every solve from
// the first correction on stalled at THETA 2/3 and 1/2 (relative residuals
// 1e-2 .. 1 against ICCG_CONV 1e-10), the phases' changes left out (p = 0)
// alike; without those nodes every step converges.
const ConductorGradients &mixed_gradients(const _CORRECTION_SETTLING &w) {
  return w.off_face_only ? w.off_face : w.gradients;
}

// The corrected state x with the unknowns of the rows without rate taken
// from `before`, into w.mixed. Both are first written with the conductors'
// nodal potentials folded into the edges around their nodes, so that the
// state does not depend on how each of them split its conductors' fields
// between edges and nodes (the split is free: n_w is a null vector).
void mix_states(_CORRECTION_SETTLING &w, const double *x, int n) {
  w.mixed.assign(x, x + n);
  w.mixed_from.assign(w.before.begin(), w.before.end());
  fold_nodal_potentials(mixed_gradients(w), w.mixed.data());
  fold_nodal_potentials(mixed_gradients(w), w.mixed_from.data());
  for (int i = 0; i < n; i++)
    if (w.algebraic[(size_t)i]) w.mixed[(size_t)i] = w.mixed_from[(size_t)i];
}

bool settling_is_mixed(const _CORRECTION_SETTLING &w, int n) {
  return w.algebraic_from_before && (int)w.conducting.size() == n;
}

// b(before), b(mixed) and b(x_prev): the step's right-hand sides without
// sources at the states the settling compares.
void evaluate_settling(_CORRECTION_SCRATCH &s, double *x_prev, double t, double dt, double dt_prev,
                       _SYSTEM_EQUATION *system) {
  _CORRECTION_SETTLING &w = s.settling;
  const int n = (int)w.before.size();
  double *const present = solution;
  w.at_before.assign((size_t)n, 0.0);
  w.at_after.assign((size_t)n, 0.0);
  source_free_rhs(s.supplies, w.before.data(), w.at_before.data(), t, dt, dt_prev, system);
  if (settling_is_mixed(w, n)) {
    mix_states(w, x_prev, n);
    w.at_mixed.assign((size_t)n, 0.0);
    source_free_rhs(s.supplies, w.mixed.data(), w.at_mixed.data(), t, dt, dt_prev, system);
  }
  // Last: a network's element currents are left at x_prev.
  source_free_rhs(s.supplies, x_prev, w.at_after.data(), t, dt, dt_prev, system);
  solution = present;
  w.evaluated = true;
}

// The old level that the rows without rate of the system's own unknowns
// (air, iron, stranded windings; not the faces' grid, whose rows also take
// the conductors' face edges) take in the step after a full correction of a
// sliding run that started out of balance in the stator's rows at THETA 1/2
// (time_periodic_correction_start_out_of_balance): none, as in the first
// step of a start in balance, so that the step balances them against its
// new loads: -(1 - theta) f(t_old) against the sources' old level the step
// adds. A start from the field 0 with the sources on leaves those rows a
// residual that every step carries on with -(1 - theta) / theta, undamped at
// THETA 1/2; its sign repeats over the half period's even steps, so that
// the anti-periodic form, taking the stator's unknowns as changing sign and
// the rotor's as repeating, keeps the rotor's share of it and drops the
// stator's, and its change, fitted to a slowly decaying offset, takes out
// neither. Where the imbalance lies in the rotor's rows (its magnets on at
// t = 0) the corrected run keeps it as the plain run does and meets that
// run's period (a layer at rest on the face under the mover's magnet:
// within 0.08 % in the second period, both 18 % off the run started in
// balance). Where it lies in the stator's, taken from the uncorrected state
// a layer of the moving mesh on the face under a stator magnet pulsating at
// the period came 80 to 90 % off the settled period of the run started in
// balance in every period (10 to 17 % off the plain run's own, which keeps
// the alternation). Taken out in every such run, the steps of a machine
// sector whose rotor magnets start it out of balance (a rotor block on the
// face, a stator block one air layer off it, THETA 1/2, ICCG_CONV 1e-9)
// stopped at relative residuals of 1e-9 to 4e-9 from the second period on,
// and those of both blocks on the face at THETA 0.56 stalled. (The same
// mover's layer with the scalar potential, POTENTIAL 2, does not run at
// THETA 1/2 under the full correction from either start: its steps'
// solves fail after the first corrections, exit 3, as before.)
void balanced_level_of_rows_without_rate(_CORRECTION_SETTLING &w, double t_old, double dt, int n, int own) {
  w.balanced_level.assign(w.at_before.begin(), w.at_before.end());
  std::vector<double> &sources = w.balanced_sources;
  sources.assign((size_t)n, 0.0);
  RHS_vector_by_non_circuit_sources(sources.data(), t_old, dt, 1.0 - theta_method_theta);
  for (int i = 0; i < own && i < n; i++) w.balanced_level[(size_t)i] = -sources[(size_t)i];
  if (w.imbalance_taken_out) return;
  w.imbalance_taken_out = true;
  error_message("**** warning: the run started out of balance (see the warning of its first step): the full "
                "time-periodic correction takes the start's imbalance out of the rows without a rate term (air, "
                "iron) at each correction, from t = %g s on, so that its periods meet the settled period of the run "
                "started in balance, not that of the uncorrected run, which keeps the imbalance. ****\n",
                t_old);
}

bool settling_due(_TIME_PERIODIC_CORRECTION *c, _SYSTEM_EQUATION *system) {
  if (c == nullptr || c->scratch == nullptr || !c->scratch->settling.pending) return false;
  const _CORRECTION_SETTLING &w = c->scratch->settling;
  return (int)w.before.size() == system->n && w.algebraic.size() == w.before.size();
}

// After a full correction: the nodal rows of the conductors' nodes on a
// sliding face. Such a node's null vector goes on across the face, through
// the grid to the gradient of the node of the other side that stands there
// at the step's new position; the change of the rows without rate, formed
// with the stiffness of the previous position, is not orthogonal to it.
// Balanced by that change (as the nodes off the face are), the nodal rows
// of a plate with its top on the face and air beside it left a part of the
// step's load without solution (1e-3 of it), and every step after a
// correction stalled, at THETA 2/3 and 1/2 alike. The settled right-hand
// side differs from the uncorrected state's old level, whose load is
// balanced, only in the rows with rate (b(after) - b(before)) and, through
// the conductivity of the conductors' edges on the face (their old values
// enter when the rotor is placed, at the corrected state), in those edges'
// grid rows: there the null vector is known (the conductor's edges and the
// grid under them), and each such node's nodal row takes minus the change
// along it.
void settle_face_nodal_rows(_CORRECTION_SETTLING &w, const double *x_after, double dt, double *rhs) {
  if (w.face_nodes.nodal.empty()) return;
  const int n = (int)w.before.size();
  std::vector<double> &p = w.correction;
  p.assign((size_t)n, 0.0);
  for (int i = 0; i < n; i++) p[(size_t)i] = x_after[i] - w.before[(size_t)i];
  w.change.assign((size_t)n, 0.0);
  add_sliding_conductor_level(p.data(), dt, n, w.change.data());
  for (int i = 0; i < n; i++)
    if (!w.algebraic[(size_t)i]) w.change[(size_t)i] += w.at_after[(size_t)i] - w.at_before[(size_t)i];
  const ConductorGradients &g = w.face_nodes;
  for (size_t k = 0; k < g.nodal.size(); k++) {
    double s = w.change[(size_t)g.nodal[k]];
    for (int a = g.heads[k]; a < g.heads[k + 1]; a++)
      s += g.edge_scale * g.value[(size_t)a] * w.change[(size_t)g.unknown[(size_t)a]];
    rhs[g.nodal[k]] -= s;
  }
}

}  // namespace

namespace {

// y = T v with T the step matrix as the last solve left it, in the unscaled
// unknowns: a row of the main part is scaled in place while the matrix is,
// a row of the sliding block while the block is.
void unscaled_step_product(const _SPARSE_MATRIX *T, const double *v, double *y) {
  const int rows = T->n + (T->next != nullptr ? T->next->n : 0);
  const bool scaling = T->scaling == 1 && T->D != nullptr;
  const bool main_scaled = scaling && T->scaled == 1;
  const bool block_scaled = scaling && T->next != nullptr && T->next->scaled == 1;
  const int *rp = T->profile->row_head_pointers, *index = T->profile->index;
  for (int i = 0; i < rows; i++) y[i] = 0.0;
  for (int i = 0; i < rows; i++) {
    const bool scaled = i < T->n ? main_scaled : block_scaled;
    for (int k = rp[i]; k < rp[i + 1]; k++) {
      const int j = index[k] - 1;
      const double f = scaled ? 1.0 / (T->D[i] * T->D[j]) : 1.0;
      y[i] += f * T->matrix_lower[k] * v[j];
      if (j != i) y[j] += f * (T->asymmetric ? T->matrix_upper[k] : T->matrix_lower[k]) * v[i];
    }
  }
}

// T (and its sliding block) back to its unscaled values in place.
void unscale_step_matrix(_SPARSE_MATRIX *T) {
  if (T->scaling != 1 || T->D == nullptr) return;
  const int rows = T->n + (T->next != nullptr ? T->next->n : 0);
  const bool main_scaled = T->scaled == 1, block_scaled = T->next != nullptr && T->next->scaled == 1;
  const int *rp = T->profile->row_head_pointers, *index = T->profile->index;
  for (int i = 0; i < rows; i++) {
    if (!(i < T->n ? main_scaled : block_scaled)) continue;
    for (int k = rp[i]; k < rp[i + 1]; k++) {
      const double f = 1.0 / (T->D[i] * T->D[index[k] - 1]);
      T->matrix_lower[k] *= f;
      if (T->asymmetric) T->matrix_upper[k] *= f;
    }
  }
  T->scaled = 0;
  if (T->next != nullptr) T->next->scaled = 0;
}

}  // namespace

// The simplified anti-periodic correction of a sliding run below THETA 1
// where the rows without rate are not balanced after it (a CIRCUIT or
// NETWORK, supplies' series or conductors on the faces, the rotor's eddy
// conductors, passes of full solves): the conductors' old level
// in the step after it is taken with the uncorrected air beside them, which
// did not settle where the air cells beside a conductor are thin (a 1 mm
// layer with cells of 0.5 mm beside it under a sliding magnet, solved by
// passes of full solves, which now stop at input there: each correction about three times
// the one before, the loss 150, 1250 and 11000 times the settled one in
// periods 2 to 4; the corrections, half a period apart, fell at first and
// then grew by 1.3, 1.6 and 1.8 times). Three corrections in a row that
// each grow by a quarter or more, above 1e-3 of the largest so far, mark the
// run's results as not converged, with a warning (as for the full
// correction beside conductors on the faces, which takes growths by half).
void simplified_correction_watch_growth(_TIME_PERIODIC_CORRECTION *c, int step) {
  if (c == nullptr || c->option != 1 || c->sign > 0 || !sliding_run() || theta_method_theta == 1.0 ||
      c->scratch == nullptr || simplified_correction_balances_rows_without_rate(c))
    return;
  double size = 0.0;
  c->scratch->growth.form = "the simplified time-periodic correction (TP_EEC_OPTION 1, negative N_CORRECT) below "
                            "THETA 1";
  c->scratch->growth.step = step;
  if (!correction_kept_growing(c, 1.25, &size)) return;
  const auto &g = c->scratch->growth;
  error_message("**** warning: the simplified time-periodic correction (TP_EEC_OPTION 1, negative N_CORRECT) at "
                "THETA %g grew in each of the last three corrections (the correction of step %d is %.3e, the "
                "largest so far %.3e): the corrected periods drift away from the periodic state instead of "
                "settling. Beside a CIRCUIT or NETWORK, supplies' series, conductors on the faces or the rotor's eddy "
                "conductors the step after "
                "each correction takes the conductors' old level with the uncorrected air beside them, which does "
                "not settle where those air cells are thin. Take the full correction (TP_EEC_OPTION 0), THETA 1, or "
                "run without the correction. ****\n",
                theta_method_theta, step, size, g.largest);
  char summary[200];
  snprintf(summary, sizeof(summary),
           "the simplified time-periodic correction grew from correction to correction from step %d on: the "
           "results are not converged",
           step);
  report_unconverged_result(summary);
}

// Linear runs, and NON_LINEAR 1 (Newton's iterations or the fixed point)
// on the materials' laws, whose step matrix at the period's end with the
// laws' tangents there the balance takes (the balance is a linear solve
// about the period end's state, whatever iteration solved the steps): a
// sheet under a sliding magnet with air cells of 0.5 mm beside it and
// saturating back iron (ten Newton iterations a step), THETA 2/3: its loss
// 2.4 % off the settled period of a 60-period plain run in the second
// period and 0.03 % in the third (N_BACK 2: 0.24 % and 0.03 %; the plain
// run's 6.4 % and 4.8 %), the same conductor meshed as a layer 0.37 % and
// 0.04 % (unbalanced its corrections grew and the guard ended the run);
// solved by the fixed point (NON_LINEAR_METHOD 1) against its own plain
// run the same to the digits given (the layer 0.37 % / 0.14 % in the
// second period). Passes of full solves (NON_LINEAR 3) are not balanced:
// they stop at input where the balance would otherwise be made
// (refuse_unbuilt_time_periodic_correction). Beside a CIRCUIT or a
// NETWORK the Newton runs without an eddy-current conductor of the stator
// keep the unbalanced state: balanced there, a stator series on a supply
// beside a rotor coil over saturating iron came out of its third period
// 1.01 % of its swing off the settled period (the supplies' rows held at
// their corrected values), the bound its tests hold.
namespace {
bool balance_takes_laws() {
  if (calculation.NON_LINEAR == 0 && calculation.nonlinear_solution == 0) return true;
  if (calculation.NON_LINEAR != 1 || non_linear_iteration == nullptr || calculation.nonlinear_network != 0)
    return false;
  if (circuit.flag != 1 && network == nullptr) return true;
  // Beside a supply Newton's iterations balance where the stator has an
  // eddy-current conductor of its own: a 1 mm layer at 1e9 S/m with cells
  // of 0.5 mm beside it near a winding on a voltage supply over saturating
  // iron, THETA 2/3 and 1/2, CIRCUIT and NETWORK: its loss 0.07 % off the
  // settled period of a 100-period plain run in the third period, 1.9 % in
  // the second (N_BACK 2: 0.7 %), the current 0.6 % (unbalanced 25 and 134
  // times the settled loss, growing at 1/2).
  return non_linear_iteration->method == 0 && stator_eddy_conductor_present();
}
}  // namespace

// The balance is made beside conductors of the stator: beside an eddy
// conductor of the rotor (a block one layer below the face, under a
// three-phase winding) the balanced state left the step losses after each
// correction 2.3 % off the settled period at THETA 2/3 (1.7 % without the
// balance) and, placed back by N_BACK 2, far off (the period's end matrix is
// not the kept position's); there the steps take the corrected state as
// before, watched by the growth guard.
bool simplified_correction_balances_rows_without_rate(const _TIME_PERIODIC_CORRECTION *c) {
  return c != nullptr && c->option == 1 && c->sign < 0 && sliding_run() && calculation.TRANSIENT != 0 &&
         theta_method_theta != 1.0 && balance_takes_laws() && !dielectric_rates() && c->rotor_potential_index != nullptr && !sliding_series_present() &&
         !sliding_face_conductors_present() && !sliding_correction_repeats_rotor() &&
         first_rotor_eddy_conductor().id == 0;
}

void simplified_correction_balance_rows_without_rate(_TIME_PERIODIC_CORRECTION *c, double *x,
                                                     _SYSTEM_EQUATION *system) {
  if (!simplified_correction_balances_rows_without_rate(c) || c->scratch == nullptr) return;
  _CORRECTION_SETTLING &w = c->scratch->settling;
  const int n = system->n;
  _SPARSE_MATRIX *T = system->matrix;
  if ((int)w.before.size() != n || (int)w.algebraic.size() != n || T->renumbered != 0) return;
  // Every row without rate is balanced: the air, the grid and the rotor's
  // (placed back by N_BACK, with the step matrix of the period's end, where
  // the rotor stands when the correction is made).
  const int rows = T->n + (T->next != nullptr ? T->next->n : 0);
  const int *rp = T->profile->row_head_pointers, *index = T->profile->index;
  const std::vector<signed char> &free_rows = w.algebraic;
  _CORRECTION_SOLVES &s = c->scratch->solves;
  // The correction's change d = x - before, and -(T d) in the rows without
  // rate: the right-hand side of the change e of those rows that makes
  // T (x + e) = T before there, the rows with rate (and the supplies)
  // fixed at their corrected values.
  std::vector<double> &d = s.residual, &rhs = s.update;
  d.assign((size_t)n, 0.0);
  rhs.assign((size_t)n, 0.0);
  for (int i = 0; i < n; i++) d[(size_t)i] = x[i] - w.before[(size_t)i];
  // The step matrix with the laws' tangents at the period's end: what
  // Newton's iterations of that step solved with (the kept values restore
  // it afterwards).
  const long positions = sparse_matrix_positions(T);
  std::vector<double> &lower = w.kept_lower, &upper = w.kept_upper, &scales = w.kept_scales;
  lower.assign(T->matrix_lower, T->matrix_lower + positions);
  upper.clear();
  if (T->asymmetric) upper.assign(T->matrix_upper, T->matrix_upper + positions);
  scales.clear();
  if (T->D != nullptr) scales.assign(T->D, T->D + rows);
  const int scaled = T->scaled, block_scaled = T->next != nullptr ? T->next->scaled : 0;
  const bool tangent = calculation.NON_LINEAR == 1;
  if (tangent) {
    if (T->scaled == 1 || (T->next != nullptr && T->next->scaled == 1)) unscale_step_matrix(T);
    double *const present = solution;
    solution = w.before.data();
    if (T->asymmetric)
      assemble_non_linear_asymmetric_matrix_in_time_periodic_correction(T, nullptr, nullptr, theta_method_theta,
                                                                        nullptr);
    else
      assemble_non_linear_matrix_in_time_periodic_correction(T, theta_method_theta);
    solution = present;
  }
  unscaled_step_product(T, d.data(), rhs.data());
  for (int i = 0; i < n; i++) rhs[(size_t)i] = free_rows[(size_t)i] ? -rhs[(size_t)i] : 0.0;
  // The step matrix with the fixed rows and columns cleared but for their
  // diagonal, solved in place and put back as it was (values, scaling and
  // the scaling factors; its factor is made again by the next solve).
  for (int i = 0; i < rows; i++)
    for (int k = rp[i]; k < rp[i + 1]; k++) {
      const int j = index[k] - 1;
      if (j == i || (free_rows[(size_t)i] && free_rows[(size_t)j])) continue;
      T->matrix_lower[k] = 0.0;
      if (T->asymmetric) T->matrix_upper[k] = 0.0;
    }
  T->factorized = 0;
  if (T->next != nullptr) T->next->factorized = 0;
  std::vector<double> &e = w.balance;
  const bool solved = solve_at_step_position(system, rhs, e, w.balance_work);
  std::copy(lower.begin(), lower.end(), T->matrix_lower);
  if (T->asymmetric) std::copy(upper.begin(), upper.end(), T->matrix_upper);
  if (!scales.empty()) std::copy(scales.begin(), scales.end(), T->D);
  T->scaled = scaled;
  T->factorized = 0;
  if (T->next != nullptr) {
    T->next->scaled = block_scaled;
    T->next->factorized = 0;
  }
  if (!solved) {
    error_message("**** warning: the rows without rate after the simplified time-periodic correction were not "
                  "balanced against its corrected conductors (their solve stopped short): the steps after it may "
                  "not settle. ****\n");
    report_unconverged_result("the balance of the rows without rate after a simplified time-periodic correction "
                              "stopped short: the results are not converged");
    return;
  }
  for (int i = 0; i < n; i++)
    if (free_rows[(size_t)i]) x[i] += e[(size_t)i];
}

void time_periodic_correction_settle_rows_at_old_positions(_TIME_PERIODIC_CORRECTION *c, double *x_prev, double t,
                                                          double dt, double dt_prev, _SYSTEM_EQUATION *system) {
  if (calculation.coil_motion != 1 || !settling_due(c, system) || c->scratch->settling.evaluated) return;
  evaluate_settling(*c->scratch, x_prev, t, dt, dt_prev, system);
}

const double *time_periodic_correction_settle_rows(_TIME_PERIODIC_CORRECTION *c, double *rhs, double *x_prev,
                                                   double t, double dt, double dt_prev, _SYSTEM_EQUATION *system) {
  if (c == nullptr || c->scratch == nullptr) return nullptr;
  _CORRECTION_SETTLING &w = c->scratch->settling;
  w.face_balance_due = false;
  if (!w.pending) return nullptr;
  const bool due = settling_due(c, system);
  w.pending = false;
  if (!due) {
    w.evaluated = false;
    return nullptr;
  }
  const int n = (int)w.before.size();
  double *const present = solution;
  // The dielectric analysis solves for the potential itself (PHI_OPTION).
  w.gradients.edge_scale = calculation.dielectric != 0 ? dt : 1.0;
  w.inner_nodes.edge_scale = w.face_nodes.edge_scale = w.off_face.edge_scale = w.gradients.edge_scale;
  if (!w.evaluated) evaluate_settling(*c->scratch, x_prev, t, dt, dt_prev, system);
  w.evaluated = false;  // each correction's settling is formed afresh
  // The all-row form serves the full correction and the phase corrections
  // that land (phase_correction_lands); after the other corrections that
  // solve no system the supply rows keep the corrected currents.
  const bool all_rows = (settles_all_rows() && !w.algebraic_from_before) || w.lands;
  const bool mixed = settling_is_mixed(w, n);
  if (all_rows) {
    settle_all_rows(w, rhs, x_prev, system);
  } else {
    // Conductors' field and nodal rows take b(mixed) - b(x_prev), which is
    // orthogonal to every n_w by itself (R and the element loads applied
    // to a change of state); the rows without rate take b(before) -
    // b(x_prev), of which the part b(before) - b(mixed) is left to balance.
    const std::vector<double> &base = mixed ? w.at_mixed : w.at_after;
    const bool balance = w.start_out_of_balance;
    if (balance) balanced_level_of_rows_without_rate(w, t - dt, dt, n, system->matrix->n);
    const std::vector<double> &level = balance ? w.balanced_level : w.at_before;
    w.change.assign((size_t)n, 0.0);
    for (int i = 0; i < n; i++) {
      if (w.algebraic[(size_t)i]) {
        rhs[i] += level[(size_t)i] - w.at_after[(size_t)i];
        w.change[(size_t)i] = level[(size_t)i] - base[(size_t)i];
      } else if (mixed && w.conducting[(size_t)i]) {
        rhs[i] += w.at_mixed[(size_t)i] - w.at_after[(size_t)i];
      }
    }
    if (mixed)
      for (int row : mixed_gradients(w).nodal) rhs[row] += w.at_mixed[(size_t)row] - w.at_after[(size_t)row];
    // The edges around a conductor's node change with the rows without
    // rate, its nodal row with the rows with rate: it takes the divergence
    // of the change there, so that the step keeps a solution (its nodal
    // potential would otherwise take up a gradient that no row fixes).
    if (mixed) {
      complete_nodal_rows(mixed_gradients(w), w.algebraic, w.change.data(), rhs);
    } else {
      complete_nodal_rows(w.inner_nodes, w.algebraic, w.change.data(), rhs);
      settle_face_nodal_rows(w, x_prev, dt, rhs);
      // The face nodes' rows take the balance at the step's own position
      // with the scalar potential itself (PHI_OPTION 1) as well: their
      // left null vectors there are those of the time integral (the nodal
      // row once beside the gradient's edge rows, which the step matrix
      // meets to 1e-16 of its rows at the block's inner nodes). Without it the steps after each correction of a
      // rotor block on the face stalled at THETA 2/3 (the first at a
      // relative residual of 8e-3) and the run ran away (losses 1e20 off).
      w.face_balance_due = (!w.face_nodes.nodal.empty() || c->grid_hat_vectors) && calculation.dielectric == 0;
      // On an asymmetric matrix (steady-current runs, motion terms) the
      // loads' solvability is told by the null vectors of its transpose:
      // the joint vectors across the face (face_null_vectors) are not
      // among them where the other side carries motion terms (a plate
      // moving on its regular mesh on the face at THETA 2/3 stalled in 27 of
      // its steps balanced along them), the node's own gradient is. There
      // the step after each correction alone balances each node along its
      // own gradient.
      w.face_joint = !system->asymmetric;
      w.face_balance_on = w.face_balance_on || (w.face_balance_due && w.face_joint);
    }
  }
  solution = present;
  return w.before.data();
}

namespace {

// The nodal rows of the vectors' nodal unknowns take d = sum_m a_m chi_m so
// that every vector n_k meets rhs - d in zero: the grid's hat vectors share
// nodes, so the a_m of each group of vectors tied by shared nodal unknowns
// solve the Gram system of their chi (pivots below 1e-12 of the largest, a
// vector that the others already span, are left out). A vector sharing no
// node is taken alone, as balance_face_rows takes each of its own.
void balance_along_overlapping_vectors(const FaceNullVectors &g, double *rhs) {
  const int m = (int)g.heads.size() - 1;
  if (m <= 0) return;
  // Groups: the vectors tied through their nodal unknowns.
  std::vector<int> parent((size_t)m);
  for (int k = 0; k < m; k++) parent[(size_t)k] = k;
  auto root = [&](int k) {
    while (parent[(size_t)k] != k) k = parent[(size_t)k] = parent[(size_t)parent[(size_t)k]];
    return k;
  };
  std::unordered_map<int, int> first_at;
  for (int k = 0; k < m; k++)
    for (int a = g.heads[(size_t)k]; a < g.heads[(size_t)k + 1]; a++) {
      const auto it = first_at.emplace(g.nodal[(size_t)a], k).first;
      const int x = root(it->second), y = root(k);
      if (x != y) parent[(size_t)std::max(x, y)] = std::min(x, y);
    }
  std::vector<int> order((size_t)m);
  for (int k = 0; k < m; k++) order[(size_t)k] = k;
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return root(x) < root(y); });
  std::vector<double> s, G, a;
  std::unordered_map<int, std::vector<std::pair<int, double>>> at;
  for (size_t begin = 0; begin < order.size();) {
    size_t end = begin;
    while (end < order.size() && root(order[end]) == root(order[begin])) end++;
    const int q = (int)(end - begin);
    s.assign((size_t)q, 0.0);
    G.assign((size_t)q * (size_t)q, 0.0);
    at.clear();
    for (int i = 0; i < q; i++) {
      const int k = order[begin + (size_t)i];
      for (int b = g.entry_heads[(size_t)k]; b < g.entry_heads[(size_t)k + 1]; b++)
        s[(size_t)i] += g.value[(size_t)b] * rhs[g.unknown[(size_t)b]];
      for (int b = g.heads[(size_t)k]; b < g.heads[(size_t)k + 1]; b++) at[g.nodal[(size_t)b]].emplace_back(i, g.chi[(size_t)b]);
    }
    for (const auto &u : at)
      for (const auto &x : u.second)
        for (const auto &y : u.second) G[(size_t)x.first * (size_t)q + (size_t)y.first] += x.second * y.second;
    auto L = [&](int r, int c) -> double & { return G[(size_t)r * (size_t)q + (size_t)c]; };
    // LDL^T in place.
    double largest = 0.0;
    for (int k = 0; k < q; k++) largest = std::max(largest, L(k, k));
    std::vector<signed char> kept((size_t)q, 1);
    for (int j = 0; j < q; j++) {
      double &d = L(j, j);
      for (int k = 0; k < j; k++)
        if (kept[(size_t)k]) d -= L(j, k) * L(j, k) * L(k, k);
      if (d <= 1e-12 * largest) {
        kept[(size_t)j] = 0;
        continue;
      }
      for (int r = j + 1; r < q; r++) {
        double &l = L(r, j);
        for (int k = 0; k < j; k++)
          if (kept[(size_t)k]) l -= L(r, k) * L(j, k) * L(k, k);
        l /= d;
      }
    }
    a = s;
    for (int r = 0; r < q; r++) {
      if (!kept[(size_t)r]) {
        a[(size_t)r] = 0.0;
        continue;
      }
      for (int k = 0; k < r; k++)
        if (kept[(size_t)k]) a[(size_t)r] -= L(r, k) * a[(size_t)k];
    }
    for (int r = 0; r < q; r++)
      if (kept[(size_t)r]) a[(size_t)r] /= L(r, r);
    for (int r = q - 1; r >= 0; r--) {
      if (!kept[(size_t)r]) continue;
      for (int k = r + 1; k < q; k++)
        if (kept[(size_t)k]) a[(size_t)r] -= L(k, r) * a[(size_t)k];
    }
    for (int i = 0; i < q; i++) {
      const int k = order[begin + (size_t)i];
      for (int b = g.heads[(size_t)k]; b < g.heads[(size_t)k + 1]; b++) rhs[g.nodal[(size_t)b]] -= a[(size_t)i] * g.chi[(size_t)b];
    }
    begin = end;
  }
}

}  // namespace

void time_periodic_correction_balance_face_rows(_TIME_PERIODIC_CORRECTION *c, double *rhs, int n, int first_grid) {
  if (c == nullptr || c->scratch == nullptr) return;
  _CORRECTION_SETTLING &w = c->scratch->settling;
  if (!w.face_balance_due && !w.face_balance_on) return;
  w.face_balance_due = false;
  // The null vectors where the rotor stands at this step: a rotor
  // conductor's face edges take the grid unknowns of its new position.
  conductor_gradients(w.at_position, n);
  split_face_nodes(w.at_position, first_grid, w.at_position_face);
  if (!w.face_joint) {
    // Each node along its own gradient (see settle_rows).
    const ConductorGradients &g = w.at_position_face;
    for (size_t k = 0; k < g.nodal.size(); k++) {
      double s = rhs[g.nodal[k]];
      for (int a = g.heads[k]; a < g.heads[k + 1]; a++) s += g.value[(size_t)a] * rhs[g.unknown[(size_t)a]];
      rhs[g.nodal[k]] -= s;
    }
    return;
  }
  if (c->grid_hat_vectors) {
    // The grid's hats alone: where the grid is coarser than a conductor's
    // face cells the vectors of the sweeps over the face edges are no null
    // vectors of the step (a bar's 8 face cells on a face of DIVISION 4,
    // snapped: balanced along those as well the steps after the second
    // correction stalled, 33 of 48 solves short; along the hats alone every
    // solve converges; DIVISION 6 and 7 give the same steps either way).
    w.face_vectors = FaceNullVectors();
    grid_hat_null_vectors(n, first_grid, w.face_vectors);
    balance_along_overlapping_vectors(w.face_vectors, rhs);
    return;
  }
  face_null_vectors(w.at_position_face, n, w.face_vectors);
  const FaceNullVectors &g = w.face_vectors;
  for (size_t k = 0; k + 1 < g.heads.size(); k++) {
    double s = 0.0, norm = 0.0;
    for (int a = g.entry_heads[k]; a < g.entry_heads[k + 1]; a++) s += g.value[(size_t)a] * rhs[g.unknown[(size_t)a]];
    for (int a = g.heads[k]; a < g.heads[k + 1]; a++) norm += g.chi[(size_t)a] * g.chi[(size_t)a];
    if (norm == 0.0) continue;
    for (int a = g.heads[k]; a < g.heads[k + 1]; a++) rhs[g.nodal[(size_t)a]] -= s * g.chi[(size_t)a] / norm;
  }
}

void set_time_periodic_coefficients(_TIME_PERIODIC_CORRECTION *c) {
  const double N = c->n_correct;
  c->c0 = -1.0;
  c->c1 = c->sign > 0 ? 1.0 : -1.0;
  c->c2 = N;
  c->c3 = c->sign > 0 ? -N : 2.0 - N;
}

_SPARSE_MATRIX *create_time_periodic_matrix(_SPARSE_MATRIX *system_matrix) {
  _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  _MATRIX_PROFILE *profile = system_matrix->profile;
  auto *M = CALLOC_T<_SPARSE_MATRIX>(1, "time_periodic_matrix");
  M->n = profile->n;
  M->no_entries = profile->count;
  M->allocated_entries = profile->count;
  M->asymmetric = time_periodic_matrix_is_asymmetric(c) ? 1 : 0;
  M->scaling = cg_iteration->scaling;
  M->scaled = 0;
  M->factorizable = 1;
  M->factorized = 0;
  M->spare_flag = 1;
  M->renumbering = 0;
  M->renumbered = 0;
  M->reorder_pending = 0;
  M->profile = profile;  // borrowed from the system matrix
  const _SPARSE_MATRIX *SB = sliding_run() ? system_matrix->next : nullptr;
  const int S = SB != nullptr ? SB->n : 0;
  if (SB != nullptr) {
    // A profile of its own: the system's rows, then room for the block.
    M->allocated_entries = 2 * profile->count + 2 * (SB->allocated_entries > 0 ? SB->allocated_entries : 1);
    auto *own = CALLOC_T<_MATRIX_PROFILE>(1, "profile");
    own->type = profile->type;
    own->n = profile->n;
    own->count = profile->count;
    own->index = int_allocate((unsigned long)M->allocated_entries, "profile->index");
    own->row_head_pointers = int_allocate((unsigned long)(M->n + S + 1), "profile->row_head_pointers");
    own->no_elements_in_rows = int_allocate((unsigned long)(M->n + S > 0 ? M->n + S : 1), "profile->no_elements_in_rows");
    std::copy(profile->index, profile->index + profile->count, own->index);
    std::copy(profile->row_head_pointers, profile->row_head_pointers + M->n + 1, own->row_head_pointers);
    std::copy(profile->no_elements_in_rows, profile->no_elements_in_rows + M->n, own->no_elements_in_rows);
    M->profile = own;
  }
  const unsigned long m = (unsigned long)(M->allocated_entries > 0 ? M->allocated_entries : 1);
  const unsigned long n = (unsigned long)(M->n + S > 0 ? M->n + S : 1);
  M->matrix_lower = real_allocate(m, "time_periodic_matrix->matrix_lower");
  M->L = real_allocate(m, "time_periodic_matrix->L");
  M->D = real_allocate(n, "time_periodic_matrix->D");
  M->Diag = real_allocate(n, "time_periodic_matrix->Diag");
  if (M->asymmetric) {
    M->matrix_upper = real_allocate(m, "time_periodic_matrix->matrix_upper");
    M->U = real_allocate(m, "time_periodic_matrix->U");
  }
  if (SB != nullptr) {
    auto *B = CALLOC_T<_SPARSE_MATRIX>(1, "time_periodic_matrix->next");
    B->n = S;
    B->asymmetric = M->asymmetric;
    B->scaling = M->scaling;
    B->factorizable = 1;
    B->spare_flag = 1;
    B->profile = CALLOC_T<_MATRIX_PROFILE>(1, "sliding_matrix->profile");
    B->profile->type = 1;
    B->profile->n = S;
    M->next = B;
    point_block_views(M);
    empty_correction_block(M);
  }
  return M;
}

void free_time_periodic_matrix(_SPARSE_MATRIX *M) {
  if (M == nullptr) return;
  if (M->next != nullptr) {
    FREE(&M->next->profile, "sliding_matrix->profile");  // views only
    FREE(&M->next, "time_periodic_matrix->next");
    free_matrix_profile(&M->profile);  // its own copy
  }
  FREE(&M->matrix_lower, "time_periodic_matrix->matrix_lower");
  FREE(&M->matrix_upper, "time_periodic_matrix->matrix_upper");
  FREE(&M->U, "time_periodic_matrix->U");
  FREE(&M->L, "time_periodic_matrix->L");
  FREE(&M->D, "time_periodic_matrix->D");
  FREE(&M->Diag, "time_periodic_matrix->Diag");
  FREE(&M, "time_periodic_matrix");
}

void set_time_periodic_correction(_SPARSE_MATRIX *system_matrix) {
  _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  c->step_count = 0;
  set_time_periodic_coefficients(c);
  int n = system_matrix->n;
  if (calculation.sliding_motion != 0 && system_matrix->next != nullptr) n += system_matrix->next->n;
  const unsigned long nn = (unsigned long)(n > 0 ? n : 1);
  c->p = real_allocate(nn, "time_periodic_correction->p");
  c->r = real_allocate(nn, "time_periodic_correction->r");
  c->backward = c->n_back != 0 ? real_allocate(nn, "time_periodic_correction->stored_solution") : nullptr;
  if (ffile_time_correction_solutions == nullptr)
    ffile_time_correction_solutions = ffile_create(name_time_correction_solutions, FFILE_BINARY);
  ffile_open(ffile_time_correction_solutions, "w");
  c->equation = CALLOC_T<_SYSTEM_EQUATION>(1, "SYSTEM EQUATION");
  c->equation->n = n;
  c->previous_norm2 = 0.0;
  c->largest_norm2 = 0.0;
  c->converged = 0;
  if (c->scratch == nullptr) c->scratch = new _CORRECTION_SCRATCH();
  if (c->option != 0) return;
  c->matrix = create_time_periodic_matrix(system_matrix);
  c->equation->complex = 0;
  c->equation->asymmetric = c->matrix->asymmetric;
  c->equation->solver = c->matrix->asymmetric ? 5 : 0;
  c->cg_iteration = CALLOC_T<_CG_ITERATION>(1, "time_periodic_correction->cg_iteration");
  *c->cg_iteration = *cg_iteration;
  c->cg_iteration->nonlinear_mode = 0;
  c->cg_iteration->renew_rhs_norm = 1;
  c->cg_iteration->norm_vector = nullptr;
  c->cg_iteration->initial_solution = nullptr;
  if (takes_period_terms()) ffile_time_correction = ffile_create("correction_matrix", FFILE_BINARY);
}

// A run that ends after one or two growing corrections, before the growth
// guard's third, ends as its guard would have ended it: the growth is the
// start of the drift the guard watches for, and the corrected periods left
// at the end are not the periodic state. Corrections that have fallen below
// a tenth of the largest so far are a settled run's small change (a
// correction of 1.3 % of the largest growing five times from the one
// before it, in a run whose periods met the settled one), not that drift.
constexpr double kSettledShareAtRunEnd = 0.1;
namespace {
void correction_growth_at_run_end(const _TIME_PERIODIC_CORRECTION *c) {
  if (c->scratch == nullptr) return;
  const auto &g = c->scratch->growth;
  if (g.form == nullptr || g.reported || g.rising == 0 || g.last < kSettledShareAtRunEnd * g.largest) return;
  error_message("**** warning: %s grew in the last %d correction%s before the run ended (the correction of step %d "
                "is %.3e, %.2f times the one before, the largest so far %.3e): the corrected periods were drifting "
                "away from the periodic state when the run stopped. Run more periods to see them settle (three "
                "growing corrections in a row stop the watch), or take the full correction, THETA 1, or run "
                "without the correction. ****\n",
                g.form, g.rising, g.rising == 1 ? "" : "s", g.step, g.last, g.before > 0.0 ? g.last / g.before : 0.0,
                g.largest);
  char summary[200];
  snprintf(summary, sizeof(summary),
           "the time-periodic correction was still growing at the run's end (step %d): the results are not "
           "converged",
           g.step);
  report_unconverged_result(summary);
}
}  // namespace

void free_time_periodic_correction() {
  _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c == nullptr) return;
  correction_growth_at_run_end(c);
  if (c->equation != nullptr) {
    FREE(&c->equation->works, "time_periodic_correction->equation->works");
    FREE(&c->equation->iwork, "system->iwork");
    FREE(&c->equation, "SYSTEM EQUATION");
  }
  FREE(&c->p, "time_periodic_correction->p");
  FREE(&c->r, "time_periodic_correction->r");
  FREE(&c->p2, "correction->p2");
  if (c->option == 0) {
    free_time_periodic_matrix(c->matrix);
    c->matrix = nullptr;
    FREE(&c->cg_iteration, "time_periodic_correction->cg_iteration");
    release_file(&ffile_time_correction);
  }
  FREE(&c->phi_index, "correction->phi_index");
  FREE(&c->backward, "time_periodic_correction->stored_solution");
  FREE(&c->rotor_potential_index, "correction->rotor_potential_index");
  free_polynominal_index(c);
  release_time_periodic_correction_scratch(c);
  if (ffile_time_correction_solutions != nullptr) ffile_close(ffile_time_correction_solutions);
}

bool time_periodic_matrix_is_asymmetric(const _TIME_PERIODIC_CORRECTION *c) {
  // The supplies' previous-level coupling is not symmetric: the field rows
  // take (1 - theta) of the old current, the voltage rows theta of the old
  // flux linkage.
  // The anti-periodic correction of the dielectric analysis couples the
  // edge columns into the nodal rows alone (see
  // time_periodic_correction_step_matrices).
  return matrix_asymmetry != 0 || circuit.flag == 1 || network_no_unknowns != 0 || network != nullptr ||
         (calculation.sliding_motion != 0 && c != nullptr && c->sign == -1) ||
         (calculation.dielectric != 0 && c != nullptr && c->sign == -1);
}

double set_linear_R_matrix_to_time_periodic_correction(_TIME_PERIODIC_CORRECTION *c, const double *R, double dt,
                                                       const double *R_upper) {
  _SPARSE_MATRIX *M = c->matrix;
  const int count = M->no_entries;
  for (int k = 0; k < count; k++) M->matrix_lower[k] = R[k];
  if (M->asymmetric) {
    const double *upper = R_upper != nullptr ? R_upper : R;
    for (int k = 0; k < count; k++) M->matrix_upper[k] = upper[k];
  }
  assemble_r_matrix_by_circuit(M->matrix_lower, M->asymmetric ? M->matrix_upper : nullptr,
                               M->profile->row_head_pointers, M->profile->index, dt);
  if (circuit.flag != 1)
    add_network_r_matrix(M->matrix_lower, M->asymmetric ? M->matrix_upper : nullptr, M->profile, dt);
  // In anti-periodic runs with a rotating mesh the rotor rows stay periodic:
  // N (T - R) = N K there, whose conductor rows have lost their rate term,
  // so that the gradients in the rotor's conductors are null vectors of M.
  // The correction's part along them changes no field and no current (it
  // would stay in x unchanged from step to step), but the asymmetric solve
  // of the correction diverges on them. The rotor rows therefore keep a
  // small share of their rate term, (1 - ROTOR_RATE_SHARE) N R in place of
  // N R, which fixes that part and moves the rest of the correction by the
  // same relative amount.
  // The periodic correction's conductor rows are of that kind: M = N (T - R)
  // = N K has the gradients of the conductors' nodes as null vectors where
  // no tree edge fixes them (the tree leaves out the conductors without a
  // nodal potential), and
  // its right-hand side R (x_N - x_0) is not orthogonal to them: the steps'
  // solves leave their tolerance there, and a coil's discrete source
  // current that is not exactly free of divergence drives a steady drift of
  // the conductors' potentials along their gradients from step to step.
  // Beside a conducting block below a LOOP (THETA 1) the solve of N K p = r
  // then stopped at relative residuals of 5e-3, or "converged" to another
  // correction when the air rows took their null-row share (a coil flagged
  // as moving on a path of amplitude 0). The conductors' field rows at
  // such nodes therefore keep the same small share of R, N K +
  // ROTOR_RATE_SHARE N R there (N C / dt times the share besides), the solve
  // converges (in 3500 and 2500 iterations there, against 60 to 90 of a
  // step), the coil moving or standing gives the same correction, and the
  // periodic state (r = 0) is still left alone. The correction's part
  // along the conductors' gradients is then the drift of the period divided
  // by N ROTOR_RATE_SHARE: it changes no field and no current. Only the
  // symmetric form takes the share: the asymmetric one of a conductor fed
  // by a circuit (a PHICOIL ring, tree gauge, ICCG_CONV 1e-10) converged
  // without it, and with it its residual grew after 50 iterations until the
  // solve stopped (4e-7 after the refinements).
  // Below THETA 1 beside a rotor's conductor on a face that share left the
  // correction's part in the rotor rows from falling: a rotor block on the
  // face under a three-phase winding at THETA 2/3, N_BACK 0 and 1, its
  // size stayed near 2e-4 from the third correction on while the stator's
  // part fell a hundredfold a correction, and each correction drove a burst
  // of eddy current in the block (its step losses 700 times the settled
  // mean in the third period; none where the later corrections were left
  // out). There the rotor rows keep 1e-2 of their rate term: every part of
  // the correction then falls by a factor of 20 to 50 per correction (the
  // rest of it moved by 1 %, which the next one takes out), and the third
  // period meets the settled one within 0.2 %, N_BACK 0 to 2.
  // The periodic form of the dielectric analysis on the asymmetric matrix
  // with the 24 edge functions takes its own share in every conductor row
  // (see takes_conductor_rate_share).
  const bool sheet_share = takes_conductor_rate_share(c);
  const double ROTOR_RATE_SHARE = sheet_share ? CONDUCTOR_RATE_SHARE
                                  : theta_method_theta != 1.0 && rotor_conductors_on_faces(c) ? 1e-2
                                                                                               : 1e-6;
  const bool rotor_rows = calculation.sliding_motion != 0 && c->sign == -1 && c->rotor_potential_index != nullptr;
  // Not beside the corrected mid-side potentials of TETRA_N10E18 in the
  // dielectric analysis (quadratic_potential_correction.h): on screened
  // sheets the share left the first correction 30 % of the settled field
  // off (5 % without it, as on the asymmetric matrix) and the third period
  // 8 %, while the solves reached their tolerance without it.
  const std::vector<signed char> *conductor =
      c->sign > 0 && c->scratch != nullptr && (sheet_share || (!M->asymmetric && c->scratch->quadratic.empty()))
          ? &c->scratch->null_rows.conductor_rows
          : nullptr;
  const int conductor_count = conductor != nullptr ? (int)conductor->size() : 0;
  const int *rp = M->profile->row_head_pointers, *column = M->profile->index;
  auto row_factor = [&](int i) {
    if (rotor_rows && c->rotor_potential_index[i] != 0) return c->c3 - 2.0 + ROTOR_RATE_SHARE * c->c2;
    if (conductor == nullptr || i >= conductor_count || (*conductor)[(size_t)i] == 0) return c->c3;
    return c->c3 + ((*conductor)[(size_t)i] == 2 ? BRICK_CONDUCTOR_RATE_SHARE : ROTOR_RATE_SHARE) * c->c2;
  };
  double factor = c->c3;
  for (int i = 0; i < M->profile->n; i++) {
    factor = row_factor(i);
    for (int k = rp[i]; k < rp[i + 1]; k++) {
      M->matrix_lower[k] *= factor;
      // The upper value at (i, j) is the entry (j, i) of row j.
      if (M->asymmetric) M->matrix_upper[k] *= row_factor(column[k] - 1);
    }
  }
  return factor;
}

void add_linear_T_matrix_to_time_periodic_correction(_TIME_PERIODIC_CORRECTION *c, const double *T,
                                                    const double *T_upper) {
  _SPARSE_MATRIX *M = c->matrix;
  const int count = M->no_entries;
  for (int k = 0; k < count; k++) M->matrix_lower[k] += c->c2 * T[k];
  if (M->asymmetric) {
    const double *upper = T_upper != nullptr ? T_upper : T;
    for (int k = 0; k < count; k++) M->matrix_upper[k] += c->c2 * upper[k];
  }
  if (c->phi_index != nullptr) {
    // The unknowns left alone get identity rows and lose every coupling:
    // their correction is zero and no other row sees them. A row stores
    // only its couplings to the unknowns numbered before it; those to the
    // unknowns after it lie in the later rows' storage, in both triangles.
    const int *rp = M->profile->row_head_pointers, *column = M->profile->index;
    for (int i = 0; i < M->profile->n; i++)
      for (int k = rp[i]; k < rp[i + 1]; k++) {
        const int j = column[k] - 1;
        if (c->phi_index[i] == 0 && c->phi_index[j] == 0) continue;
        const double v = j == i ? 1.0 : 0.0;
        M->matrix_lower[k] = v;
        if (M->asymmetric) M->matrix_upper[k] = v;
      }
  }
  if (takes_period_terms()) {
    ffile_open(ffile_time_correction, "w+");
    write_values(ffile_time_correction, M->matrix_lower, count);
    if (M->asymmetric) write_values(ffile_time_correction, M->matrix_upper, count);
    end_blocked_write(ffile_time_correction);
  }
  M->scaled = 0;
  M->factorized = 0;
  if (c->scratch != nullptr) c->scratch->null_rows.applied = false;
}

bool time_periodic_correction_settles_phase_currents(const _TIME_PERIODIC_CORRECTION *c) {
  return c != nullptr && (c->option < 0 || c->option == 3) && c->polynominal_index != nullptr &&
         c->polynominal_index->source_correction != 0 && calculation.sliding_motion == 0 && theta_method_theta != 1.0;
}

void time_periodic_correction_keep_mesh_rows(_TIME_PERIODIC_CORRECTION *c, int size) {
  if (c != nullptr && c->option == 0 && c->sign > 0) {
    if (c->scratch == nullptr) c->scratch = new _CORRECTION_SCRATCH();
    mark_edges_at_free_nodes(c->scratch->null_rows.mesh_field, size);
  }
  if (!time_periodic_correction_settles_phase_currents(c)) return;
  if (c->scratch == nullptr) c->scratch = new _CORRECTION_SCRATCH();
  _CORRECTION_SETTLING &w = c->scratch->settling;
  mark_field_unknowns(w.mesh_field, size);
  conductor_gradients(w.mesh_gradients, size);
}

bool time_periodic_correction_mark_quadratic_potentials(_TIME_PERIODIC_CORRECTION *c, int size) {
  if (c == nullptr || c->option != 0 || c->sign != 1 || calculation.dielectric == 0 || c->phi_index == nullptr)
    return true;
  if (c->scratch == nullptr) c->scratch = new _CORRECTION_SCRATCH();
  // There the correction of the edges alone left the potentials' current
  // in its right-hand side (quadratic_potential_correction.h). Built on the
  // symmetric matrix: with 24 edge functions on screened sheets one and two
  // cells across the third period met the settled one within 0.21 % (heat
  // 0.00 %) under the tree and with the eliminated edges or the pairs,
  // where the correction of the edges alone diverged or was left undone.
  // On the asymmetric matrix it is built under TREE_GAUGE 0 to 3 and with
  // eliminated face segments or BIRO_STYLE pairs without a tree (with the
  // conductors' rate share of takes_conductor_rate_share; the pairs and the
  // partial trees with every edge kept at ICCG_CONV 1e-9 and below, the
  // partial trees with eliminated segments beside conductors one cell
  // across, transient_calculation.cpp).
  // Beside 10-node tetrahedra of 18 functions each node takes the rule of
  // its own elements.
  if (every_potential_is_field() && (!time_periodic_matrix_is_asymmetric(c) || asymmetric_periodic_form_built())) {
    if (!second_order_edges_hold_node_gradients()) return mark_quadratic_potentials(c->scratch->quadratic, size, true);
    mark_every_potential(c->scratch->quadratic, size);
    return true;
  }
  return mark_quadratic_potentials(c->scratch->quadratic, size);
}

namespace {

// With PHI_OPTION 1 the node rows of a conductor moving on its regular mesh
// are current balances in the moving frame, divided by the speed term
// |velocity / pitch| of the fastest mesh (so that meshes of several speeds
// that share a node add their currents alike): the combination of rows
// that the step matrix leaves without rank takes such a nodal row times
// that speed term beside the gradient's edge rows, where a conductor at
// rest takes it once (measured on the step matrix of a ring moving at 0.27
// layers a step: the weight fits to 1e-8 of the rows, at THETA 1, 2/3 and
// 1/2). Completed with the weight 1, the nodal rows of such a ring after
// each time-periodic correction left the step a load outside the range of
// its matrix, and every step computed after a correction stalled.
// Conductors at rest that touch a moving mesh keep the weight 1 here.
void moving_frame_row_weights(ConductorGradients &g, int size) {
  g.row_weight.clear();
  if (Phi_option == 0 || asymmetric_formula != 0 || calculation.STEADY_CURRENT == 0 || g.nodal.empty() ||
      no_regular_meshes() == 0)
    return;
  double largest = 0.0;
  for (int i = 0; i < no_regular_meshes(); i++)
    largest = std::max(largest, std::fabs(regular_meshes->meshes[i].delta_time_inverse));
  if (largest == 0.0) return;
  std::vector<signed char> moving((size_t)(size > 0 ? size : 1), 0);
  bool any = false;
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT &e = v_elements[k];
    if (e.material == nullptr || e.material->sigma == nullptr || e.nodes == nullptr ||
        get_delta_time_inverse(&e) == 0.0)
      continue;
    for (int a = 0; a < v_element_type_no_nodes(e.type); a++) {
      const _POTENTIAL *p = e.nodes[a]->potential;
      for (int b = 0; b < potential_count(p); b++) {
        const _VARIABLE &v = p->variables[b];
        if (v.type == PHI_NODE && v.no >= 1 && v.no <= size) moving[(size_t)v.no - 1] = any = true;
      }
    }
  }
  if (!any) return;
  g.row_weight.assign(g.nodal.size(), 1.0);
  for (size_t k = 0; k < g.nodal.size(); k++)
    if (moving[(size_t)g.nodal[k]]) g.row_weight[k] = largest;
}

}  // namespace

void time_periodic_correction_step_matrices(_SYSTEM_EQUATION *system, double dt) {
  _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c == nullptr) return;
  _CORRECTION_SETTLING &w = c->scratch->settling;
  if (!w.mesh_field.empty()) {
    mark_rows_without_rate(system, dt, w.algebraic, &w.conducting, &w.mesh_field);
    w.gradients = w.mesh_gradients;
  } else {
    mark_rows_without_rate(system, dt, w.algebraic, &w.conducting);
    conductor_gradients(w.gradients, system->n);
  }
  w.inner_nodes = w.gradients;
  split_face_nodes(w.inner_nodes, system->matrix->n, w.face_nodes);
  w.off_face = w.inner_nodes;
  moving_frame_row_weights(w.inner_nodes, system->n);
  if (c->option != 0) return;
  _SPARSE_MATRIX *R = r_matrix_read(system, dt);
  if (R == nullptr) {
    error_message("*** Error: the step matrix R of the transient run is missing. Job stops.\n");
    EXIT(1);
  }
  field_rows_without_rate(system, R, c->scratch->null_rows.rows);
  if (c->sign > 0) conductor_field_rows(system, R, c->scratch->null_rows, takes_conductor_rate_share(c));
  c->scratch->null_rows.field_rates = !(sliding_run() && c->sign > 0) || any_field_row_with_rate(system, R);
  if (c->sign > 0 && sliding_run() && sliding_series_present() && !balanced_at_correcting_position(c)) {
    // The input checks stop such runs right after the mesh is read.
    error_message("**** The periodic time-periodic correction (TP_EEC_OPTION 0, N_CORRECT positive) met a conductor "
                  "series on a sliding surface beside a field row with a rate term or nonlinear materials: it is "
                  "built for linear runs without eddy-current conductors. Job stops. ****\n");
    EXIT(1);
  }
  // Each rebuild starts M afresh from R: T enters once per rebuild.
  const bool upper = matrix_asymmetry != 0;
  const double *R_lower = R->matrix_lower, *R_upper = upper ? R->matrix_upper : nullptr;
  if (dielectric_rates()) {
    // The steps' previous level is R with the dielectric block beside it
    // (update_RHS_vector), whose values T holds as well: M takes both, so
    // that N (T - R) is the stiffness of the periodic form as in every run.
    _CORRECTION_DIELECTRIC_RATES &w = c->scratch->dielectric;
    const long count = R->profile->count;
    w.r_lower.assign(R->matrix_lower, R->matrix_lower + count);
    if (upper) w.r_upper.assign(R->matrix_upper, R->matrix_upper + count);
    const _SPARSE_MATRIX *D = r_matrix_read_for_dielectric_conductivity(system, dt);
    if (D == nullptr) {
      error_message("*** Error: the dielectric block of the step matrix R is missing. Job stops.\n");
      EXIT(1);
    }
    if (!c->scratch->quadratic.candidates.empty()) {
      QuadraticPotentialTerms terms;
      terms.profile = system->matrix->profile;
      terms.n = system->n;
      terms.T_lower = system->matrix->matrix_lower;
      terms.T_upper = upper ? system->matrix->matrix_upper : nullptr;
      terms.R_lower = w.r_lower.data();
      terms.R_upper = upper ? w.r_upper.data() : nullptr;
      terms.D_lower = D->matrix_lower;
      terms.D_upper = upper ? D->matrix_upper : nullptr;
      terms.edge_column = system->phi_index;
      terms.c2 = c->c2;
      terms.c3 = c->c3;
      quadratic_potential_rows(c->scratch->quadratic, terms);
    }
    for (long k = 0; k < count; k++) w.r_lower[(size_t)k] += D->matrix_lower[k];
    if (upper)
      for (long k = 0; k < count; k++) w.r_upper[(size_t)k] += D->matrix_upper[k];
    R_lower = w.r_lower.data();
    R_upper = upper ? w.r_upper.data() : nullptr;
  }
  set_linear_R_matrix_to_time_periodic_correction(c, R_lower, dt, R_upper);
  // The steps' old-rate terms D' (x_n-1 - x_n-2) sum over the period to
  // D' (x_N-1 - x_-1). In a periodic state that is zero; in an anti-periodic
  // one x_-1 = -x_N-1, and it is 2 D' x_N-1 of the state the correction
  // seeks: with x_N-1 + p there, M takes -2 D' (the right-hand side keeps
  // D' (x_N-1 + x_-1), see subtract_dielectric_rate_terms).
  if (dielectric_rates() && c->sign == -1) {
    _SPARSE_MATRIX *M = c->matrix;
    add_dielectric_rate_block(-2.0, M->matrix_lower, M->matrix_upper, dt, system);
  }
  const double *T_lower = system->matrix->matrix_lower;
  const double *T_upper = upper ? system->matrix->matrix_upper : nullptr;
  const _SPARSE_MATRIX *R_nl = system->r_matrix_nonlinear;
  if (calculation.TEMP_DEPEND != 0 && R_nl != nullptr && calculation.electro_static == 0) {
    // R holds the conductors whose conductivity follows their temperature
    // (at the rebuilding step's temperatures); the stored T does not: the
    // steps add them to it, and so does M. In a periodic correction they
    // cancel, N (T - R); in an anti-periodic one M keeps 2 R of them.
    // In transient steady-current runs their shares of T and R differ by
    // the motion terms (theta in T, -(1 - theta) in R): T takes its own.
    const long count = system->matrix->profile->count;
    const double *steady = steady_current_step_matrix_part(count);
    if (calculation.STEADY_CURRENT != 0 && (steady == nullptr || T_upper == nullptr)) {
      error_message("*** Error: the correction takes the temperature-dependent conductors' step matrix before it "
                    "was formed. Job stops.\n");
      EXIT(1);
    }
    const double *nl_lower = steady != nullptr ? steady : R_nl->matrix_lower;
    std::vector<double> &lower = c->scratch->t_lower, &upper_values = c->scratch->t_upper;
    lower.assign(T_lower, T_lower + count);
    for (long k = 0; k < count; k++) lower[(size_t)k] += nl_lower[k];
    T_lower = lower.data();
    if (T_upper != nullptr) {
      const double *nl_upper = steady != nullptr                  ? steady + count
                               : R_nl->matrix_upper != nullptr ? R_nl->matrix_upper
                                                               : R_nl->matrix_lower;
      upper_values.assign(T_upper, T_upper + count);
      for (long k = 0; k < count; k++) upper_values[(size_t)k] += nl_upper[k];
      T_upper = upper_values.data();
    }
  }
  add_linear_T_matrix_to_time_periodic_correction(c, T_lower, T_upper);
}

namespace {
// The voltage supplies of the CIRCUIT and the row of the last one's current.
int voltage_supplies(int *row) {
  int count = 0;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _POWER_SUPPLY &ps = circuit.power_supplies[p];
    if (ps.type != POWER_SUPPLY_VOLTAGE) continue;
    count++;
    if (ps.potential != nullptr && ps.potential->count > 0) *row = ps.potential->variables[0].no - 1;
  }
  return count;
}

// The network's one loop current, or null.
const _NETWORK_ELEMENT *single_network_loop() {
  if (network == nullptr || network->time_dependent != 0) return nullptr;
  const _NETWORK_ELEMENT *loop = nullptr;
  int loops = 0;
  for (const auto &e : network->elements) {
    if (e->type == NETWORK_C || e->law != nullptr) return nullptr;
    if (e->independent() && e->type != NETWORK_CPS) {
      loops++;
      loop = e.get();
    }
  }
  return loops == 1 ? loop : nullptr;
}
}  // namespace

bool time_periodic_single_free_current() {
  int row = -1;
  const int supplies = voltage_supplies(&row);
  if (network == nullptr) return supplies == 1;
  return supplies == 0 && single_network_loop() != nullptr;
}

int time_periodic_single_free_current_row() {
  if (!time_periodic_single_free_current()) return -1;
  int row = -1;
  if (network == nullptr) {
    voltage_supplies(&row);
    return row;
  }
  const _NETWORK_ELEMENT *loop = single_network_loop();
  for (const _VARIABLE &v : loop->current_potential)
    if (v.no >= 1) return v.no - 1;
  return -1;
}

// The previous level of a state without sources as the correction's
// right-hand side takes it (b(x) of time_periodic_correction_exec).
void decay_level(_TIME_PERIODIC_CORRECTION *c, std::vector<double> &x, std::vector<double> &b, double t, double dt,
                 double dt_prev, _SYSTEM_EQUATION *system) {
  b.assign((size_t)system->n, 0.0);
  source_free_rhs(c->scratch->decay.terms, x.data(), b.data(), t, dt, dt_prev, system);
  add_sliding_conductor_level(x.data(), dt, system->n, b.data(), true);
  scale_step_block_again(system->matrix);
}

// e through `steps` steps of the steps' own equations without sources.
bool propagate_offset(_TIME_PERIODIC_CORRECTION *c, std::vector<double> &e, int steps, double t, double dt,
                      double dt_prev, _SYSTEM_EQUATION *system) {
  auto &w = c->scratch->decay;
  for (int j = 0; j < steps; j++) {
    decay_level(c, e, w.b, t, dt, dt_prev, system);
    if (!solve_at_step_position(system, w.b, e, w.work)) return false;
  }
  return true;
}

// The offset's start d_0 by two sweeps d_0 += (N H)^-1 s + (D - d_0 + P d_0)
// / 2, s = R (D - d_0 + P d_0) the drift's misfit, D = x_0 - x_N (the first
// from d_0 = 0: the mean plus half the drift), then p = -P_L d_0. p holds
// the mean's change on entry and keeps it where a solve stops short.
void follow_offset_decay(_TIME_PERIODIC_CORRECTION *c, _SPARSE_MATRIX *M, std::vector<double> &reference,
                         const double *end, double t, double dt, double dt_prev, _SYSTEM_EQUATION *system, int step) {
  auto &w = c->scratch->decay;
  const int n = c->equation->n, N = c->n_correct, L = N - c->n_back;
  if (w.start.size() != (size_t)n || system->n != n || w.r.size() != (size_t)n) return;
  w.mean.assign(c->p, c->p + n);
  if (calculation.NON_LINEAR != 0 && non_linear_iteration != nullptr && non_linear_iteration->method != 0) {
    // The offset is carried by the law's tangent at the correcting step's
    // state, not by the fixed point's reluctivity the step was solved with.
    w.e.assign(end, end + n);
    w.b.assign((size_t)n, 0.0);
    tangent_step_matrix_at(system, w.e.data(), w.b.data());
  }
  w.e0.resize((size_t)n);
  for (int i = 0; i < n; i++) w.e0[(size_t)i] = -c->p[i] + 0.5 * (w.start[(size_t)i] - end[i]);
  w.e = w.e0;
  bool solved = propagate_offset(c, w.e, N, t, dt, dt_prev, system);
  if (solved) {
    decay_level(c, w.e0, w.b0, t, dt, dt_prev, system);
    decay_level(c, w.e, w.b, t, dt, dt_prev, system);
    // r = R (x_N - x_0): the misfit -r - R (d_0 - P d_0).
    for (int i = 0; i < n; i++) c->r[i] = -w.r[(size_t)i] - w.b0[(size_t)i] + w.b[(size_t)i];
    if (M->next != nullptr) clear_sliding_disconnect_loads(M->n, c->r);
    if (!solve_with_network_elements(c, M, reference, step)) report_unconverged_correction(c->cg_iteration, step);
    for (int i = 0; i < n; i++)
      w.e0[(size_t)i] += c->p[i] + 0.5 * (w.start[(size_t)i] - end[i] - w.e0[(size_t)i] + w.e[(size_t)i]);
    w.e = w.e0;
    solved = propagate_offset(c, w.e, L, t, dt, dt_prev, system);
  }
  if (!solved) {
    print_out_printf("*** TP-EEC: the offset's course over the period stopped short; the period's mean is taken ***\n");
    std::copy(w.mean.begin(), w.mean.end(), c->p);
    return;
  }
  for (int i = 0; i < n; i++) c->p[i] = -w.e[(size_t)i];
}

int time_periodic_correction_exec(double t_previous, double dt, double dt_prev, double *x, double *b,
                                  _SYSTEM_EQUATION *system, TIME_CONTROLS *controls) {
  _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c->option != 0) return simplified_time_periodic_correction_exec(t_previous, dt, x, b, system, controls);
  double *const present = solution;
  const int N = c->n_correct, n = c->equation->n;
  const double t = t_previous + dt;
  int back = 0;
  integrate_scalar_potential(c, system, x, dt_prev > 0.0 ? dt_prev : dt);
  if (c->step_count != 0) {
    const double f = c->step_count == N && c->sign == -1 ? 2.0 * theta_method_theta - 1.0 : 1.0;
    track_offset_mode(c, t, dt, dt_prev, system);
    // The block first takes the couplings of the present position, which
    // the nonlinear elements along the faces add into as well.
    if (sliding_run() && c->matrix->next != nullptr) merge_correction_block(c->matrix, system->matrix, c->scratch->block);
    accumulate_period_terms(c, x, f);
    add_scalar_potentials_of_step(c, system, x);
    accumulate_sliding_terms(c, f);
    accumulate_face_conductor_terms(c, dt);
    accumulate_rotor_frame_terms(c);
    accumulate_face_series_terms(c);
    accumulate_network_time_terms(c, t_previous, dt_prev > 0.0 ? dt_prev : dt);
    accumulate_network_nonlinear_terms(c, x, t_previous, dt_prev > 0.0 ? dt_prev : dt, f);
    if (c->step_count == N) {
      _SPARSE_MATRIX *M = c->matrix;
      const std::vector<double> memory = dielectric_rates() ? dielectric_rate_memory() : std::vector<double>();
      const bool rotor_frame = rotor_frame_face_values(c);
      // The terms of the period's end, at x.
      auto end_terms = [&]() {
        source_free_rhs(c->scratch->supplies, x, b, t, dt, dt_prev, system);
        if (sliding_run() && sliding_face_conductors_present()) add_sliding_conductor_level(x, dt, n, b, !rotor_frame);
        if (dielectric_rates()) set_dielectric_rate_memory(memory);
        // In anti-periodic sliding runs the rotor's rows are periodic.
        const signed char *rotor =
            sliding_run() && c->sign == -1 ? c->rotor_potential_index : nullptr;
        for (int i = 0; i < n; i++) c->r[i] += (rotor != nullptr && rotor[i] != 0 ? -c->c1 : c->c1) * b[i];
        add_scalar_potential_period_terms(c, system, c->c1, rotor);
        add_scalar_potential_integral_terms(c, system, dt, c->c1, rotor);
        if (rotor_frame) {
          add_rotor_conductor_face_drift(x, dt, n, c->r,
                                         sums_scalar_potential(c, system) ? c->scratch->phi_sum.data() : nullptr);
          const std::vector<double> &start_load = c->scratch->rotor_face_start_load;
          if (theta_method_theta != 1.0 && (int)start_load.size() == n) {
            const double w = 1.0 - theta_method_theta;
            add_rotor_conductor_face_load_change(x, n, w, c->r);
            for (int i = 0; i < n; i++) c->r[i] -= w * start_load[(size_t)i];
          }
        }
      };
      _CORRECTION_MEAN_RAMP &ramp = c->scratch->ramp;
      if (!ramp.listed) {
        ramp.listed = true;
        if (c->sign == -1 && sliding_run()) ramp.rows = rotor_surface_current_mean_unknowns(n, N);
      }
      if (!ramp.rows.empty()) ramp.saved.assign(c->r, c->r + n);
      end_terms();
      if (!ramp.rows.empty() && mean_current_ramp(c, system, controls->step)) {
        // The end's terms again, at x less the ramp, which x keeps.
        std::copy(ramp.saved.begin(), ramp.saved.end(), c->r);
        for (size_t k = 0; k < ramp.rows.size(); k++) x[ramp.rows[k]] -= ramp.delta[k];
        end_terms();
        for (size_t k = 0; k < ramp.rows.size(); k++) x[ramp.rows[k]] += ramp.delta[k];
      }
      if (dielectric_rates()) subtract_dielectric_rate_terms(c, x, dt, system);
      add_step_residuals(c);
      std::vector<double> &reference = c->scratch->solves.reference;
      const std::vector<double> &start = c->scratch->solves.start_terms;
      reference.assign((size_t)n, 0.0);
      for (int i = 0; i < n && i < (int)start.size(); i++)
        reference[(size_t)i] = std::hypot(start[(size_t)i], c->r[i] - start[(size_t)i]);
      if (M->next != nullptr) {
        // The grid unknowns no fixed-side edge uses stay 0.
        set_sliding_disconnect_rows(M);
        clear_sliding_disconnect_loads(M->n, c->r);
        clear_sliding_disconnect_loads(M->n, reference.data());
      }
      print_out_printf("*** TP-EEC calculation ***\n");
      if (calculation.nonlinear_solution != 0) {
        M->scaled = 0;
        M->factorized = 0;
      }
      QuadraticPotentials &quadratic = c->scratch->quadratic;
      if (!quadratic.empty() &&
          !solve_quadratic_potentials(quadratic, c->r, reference.data(), M->n, c->cg_iteration))
        report_unconverged_correction(c->cg_iteration, controls->step);
      if (c->phi_index != nullptr)
        for (int i = 0; i < M->n; i++)
          if (c->phi_index[i] != 0) c->r[i] = reference[(size_t)i] = 0.0;
      fix_null_directions(c);
      // The residual is measured against the terms r is the difference of,
      // as a Newton update's against its step's right-hand side: near the
      // periodic state r is a small difference of the two period ends'
      // terms, known only to the rounding of those terms, and a tolerance
      // relative to r itself cannot be met there.
      if (follows_offset_decay(c)) c->scratch->decay.r.assign(c->r, c->r + n);
      if (!solve_with_network_elements(c, M, reference, controls->step))
        report_unconverged_correction(c->cg_iteration, controls->step);
      apply_quadratic_potentials(quadratic, c->p);
      if (follows_offset_decay(c)) follow_offset_decay(c, M, reference, x, t, dt, dt_prev, system, controls->step);
      if (!offset_mode_correction(c, b, c->scratch->solves.start_terms) && c->scratch->mode.expected &&
          c->n_back != 0) {
        // The period's mean would leave the kept step an offset of its own.
        error_message("**** The periodic time-periodic correction (TP_EEC_OPTION 0, N_CORRECT positive) placed back "
                      "by N_BACK %d lost the course of the winding's offset over the period (a solve of the step "
                      "system without sources stopped short at step %d). Job stops. ****\n",
                      c->n_back, controls->step);
        EXIT(1);
      }
      c->scratch->mode.expected = false;
      time_periodic_correction_note_state(c, c->n_back == 0 ? x : c->backward, n, false);
      // Below THETA 1 the old level of a conductor on a face takes the rate
      // at the step's start that the steps imply (keep_sliding_conductor_old_values).
      // Beside a rotor's conductor, whose face edges take the grid where the
      // rotor stands, the correction's jump of its values taken into that
      // rate left the next step a load its matrix cannot balance: the solves
      // of the steps after the first correction diverged (a rotor block on
      // the face under a three-phase winding, THETA 2/3 and 1/2: residuals
      // growing to 1e7 of their start, placed back or not). The rate of the
      // solved state is that of the periodic state the correction moves to
      // (its change is the same at every step of the period).
      if (rotor_conductors_on_faces(c) && theta_method_theta != 1.0)
        sliding_conductor_rate_of_solved_state(c->n_back == 0 ? x : c->backward, n);
      if (c->n_back == 0)
        for (int i = 0; i < n; i++) x[i] += c->p[i];
      else
        for (int i = 0; i < n; i++) x[i] = c->backward[i] + c->p[i];
      if (dielectric_rates())
        move_dielectric_rate_memory(c->n_back == 0 ? memory : c->scratch->dielectric.kept_memory, c->p, n);
      append_correction(c);
      watch_correction_growth(c, controls->step);
      c->step_count = 0;
      if (c->n_back != 0) {
        if (!c->scratch->psi_kept.empty()) {
          c->scratch->psi = c->scratch->psi_kept;
          c->scratch->psi_from_kept = true;
        }
        move_time_loop_back(c->n_back + 1, dt, controls);
        sliding_surface_rewind(system, controls->time);
        moving_coils_rewind(controls->time);
        deformed_mesh_rewind(controls->time);
        back = 1;
      }
    }
  }
  if (!back) {
    if (c->step_count == 0) {
      start_period(c, x, b, t, dt, dt_prev, system);
      start_offset_mode(c, t, dt, dt_prev, system);
      keep_period_start(c, x);
    }
    keep(c, x);
  }
  solution = present;
  return back;
}

void time_periodic_correction_add_step_residual(_TIME_PERIODIC_CORRECTION *c, _SPARSE_MATRIX *M, const double *rhs,
                                                const double *x, int n) {
  if (c == nullptr || !takes_step_residuals(c) || c->step_count == 0) return;
  std::vector<double> &sum = c->scratch->step_residuals, &rho = c->scratch->step_residual;
  if ((int)sum.size() != n || M->n != n) return;
  // The solver scales b in place (b D) and returns x unscaled: the scaled
  // residual is b D - S (x / D) with S = D T D, the residual its quotient by D.
  const bool scaled = M->scaling == 1 && M->D != nullptr;
  rho.assign(x, x + n);
  if (scaled)
    for (int i = 0; i < n; i++) rho[(size_t)i] /= M->D[i];
  std::vector<double> &r = c->scratch->step_product;
  r.assign(rhs, rhs + n);
  minus_product_of_matrix_and_vector_for_symmetric_profile(n, M, rho.data(), r.data());
  for (int i = 0; i < n; i++) sum[(size_t)i] += scaled ? r[(size_t)i] / M->D[i] : r[(size_t)i];
}

void time_periodic_correction_rate_memory_at_start(_TIME_PERIODIC_CORRECTION *c, const double *x) {
  if (!dielectric_rates() || c->scratch == nullptr) return;
  const int n = c->equation->n;
  std::vector<double> &first = c->scratch->dielectric.first_memory;
  first = dielectric_rate_memory();
  // The run's first step starts from rest: its old rate is zero.
  if ((int)first.size() != n || time_controls.step <= 1) first.assign(x, x + n);
}

void time_periodic_correction_keep_rate_memory(_TIME_PERIODIC_CORRECTION *c) {
  if (dielectric_rates() && c->scratch != nullptr) c->scratch->dielectric.kept_memory = dielectric_rate_memory();
}

void time_periodic_correction_combine_rate_memory(_TIME_PERIODIC_CORRECTION *c) {
  if (!dielectric_rates() || c->scratch == nullptr) return;
  const int n = c->equation->n;
  _CORRECTION_DIELECTRIC_RATES &w = c->scratch->dielectric;
  std::vector<double> end = dielectric_rate_memory();
  if ((int)end.size() != n || (int)w.first_memory.size() != n || (c->n_back != 0 && (int)w.kept_memory.size() != n)) {
    error_message("*** Error: the correction lost the steps' memory of the old rate. Job stops.\n");
    EXIT(1);
  }
  const std::vector<double> &base = c->n_back != 0 ? w.kept_memory : end;
  std::vector<double> memory(base);
  // The periodic form keeps the state the steps left (or placed back).
  if (c->sign < 0)
    for (int i = 0; i < n; i++) memory[(size_t)i] += 0.5 * c->sign * w.first_memory[(size_t)i] - 0.5 * end[(size_t)i];
  set_dielectric_rate_memory(memory);
}

void time_periodic_correction_shift_rate_memory(_TIME_PERIODIC_CORRECTION *c, const double *before,
                                                const double *after) {
  if (!dielectric_rates() || c->scratch == nullptr) return;
  const int n = c->equation->n;
  _CORRECTION_DIELECTRIC_RATES &w = c->scratch->dielectric;
  std::vector<double> memory = c->n_back != 0 ? w.kept_memory : dielectric_rate_memory();
  if ((int)memory.size() != n) {
    error_message("*** Error: the correction lost the steps' memory of the old rate. Job stops.\n");
    EXIT(1);
  }
  for (int i = 0; i < n; i++) memory[(size_t)i] += after[i] - before[i];
  set_dielectric_rate_memory(memory);
}

const double *time_periodic_correction_kept_solution(const _TIME_PERIODIC_CORRECTION *c) {
  if (c == nullptr || c->n_back == 0 || c->backward == nullptr || c->converged) return nullptr;
  // Both forms keep it at step_count N - N_BACK, then count the step.
  return c->step_count == c->n_correct - c->n_back + 1 ? c->backward : nullptr;
}

bool time_periodic_correction_repeats_step(int step) {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c == nullptr || c->n_back == 0 || c->converged) return false;
  // The step's place in its period: the steps after the kept solution are
  // computed again once the period's correcting step is reached.
  const int j = c->step_count - 1;
  if (j < c->n_correct - c->n_back) return false;
  int in_segment = 0;
  return locate_time_step(&time_controls, step + (c->n_correct - j), &in_segment) >= 0;
}

bool phase_period_starts_at_corrected_step(const _TIME_PERIODIC_CORRECTION *c) {
  // The correction of the phases' potentials on second-order edges or of
  // conductors meshed more than one element across, whose inner eddy
  // currents each correction disturbs; the other phase corrections keep the
  // placement their stored records follow.
  return c != nullptr && c->n_back >= 0 && c->option != 0 && c->option != 1 && c->polynominal_index != nullptr &&
         c->polynominal_index->source_correction == 0 &&
         (order_of_edge_shape_functions == 2 || phase_conductors_meshed_across(c));
}

int phase_period_delay(const _TIME_PERIODIC_CORRECTION *c) {
  if (!phase_period_starts_at_corrected_step(c)) return 0;
  // Placed back, the steps computed again, and by one step under an
  // antiperiodic condition below THETA 1 two more of the run's own
  // (phase_period_waits_after_one_step_back).
  if (c->n_back > 0) return c->n_back + (phase_period_waits_after_one_step_back(c) ? 2 : 0);
  // Not placed back, the steps that let the disturbed eddy currents die out
  // are the run's own: the k-phase form waits as many steps as the field
  // takes to move one phase on, the three-phase form two. (A machine
  // sector's eddy bars on 10-node tetrahedra, the worst step of periods 2
  // and 3 against a long plain run, field / loss: the k-phase form waiting
  // 2 steps 0.92 / 1.34 %, 3 steps 0.73 / 1.05 %, 4 steps 0.57 / 0.35 % at
  // THETA 1, alike at 2/3 and 1/2; the three-phase form with N_CORRECT 4
  // waiting 2 steps 0.73 / 0.45 %, 3 or 4 steps 1.5 / 0.5 %, its corrections
  // then too far apart to take the offset out within the first period.)
  if (c->option < 0) return c->n_correct;
  // Under a periodic condition below THETA 1 a three-phase period of one
  // step reads the ringing each correction starts (by -(1 - THETA) / THETA
  // a step) as drift: waiting three steps, not two, leaves an eighth of it
  // at THETA 2/3 (field in period 2 0.52 % of its peak off the settled
  // period, against 4.3 %; 0.21 % at 0.8).
  if (three_phase_offset_exact(c) && c->n_correct == 1 && theta_method_theta != 1.0) return 3;
  return 2;
}

CorrectionSpacing time_periodic_correction_spacing(const _TIME_PERIODIC_CORRECTION *c) {
  CorrectionSpacing s;
  if (c == nullptr || c->n_back < 0) return s;
  if (phase_period_starts_at_corrected_step(c)) {
    // Placed back, the steps waited are computed again (those beyond
    // N_BACK lie between the corrections); otherwise they all lie between
    // the corrections.
    s.offset = phase_period_delay(c);
    s.period = c->n_correct + s.offset - c->n_back;
    const int first = three_phase_first_period_steps(c);
    if (first != c->n_correct) {
      s.early = 2;
      s.early_period = first + s.offset;
    }
  } else {
    s.period = (long)c->n_correct - c->n_back;
  }
  if (s.period < 1) s = CorrectionSpacing{};
  return s;
}

long time_periodic_corrections_made(const _TIME_PERIODIC_CORRECTION *c, const TIME_CONTROLS *controls) {
  const CorrectionSpacing s = time_periodic_correction_spacing(c);
  if (s.period < 1) return 0;
  const long last = last_time_step(controls);
  // The k-th correction is made by step s.step(k) + n_back + 1.
  const long reached = last - c->n_back - 1;
  if (s.early > 0 && reached < s.step(s.early)) return reached >= s.step(1) ? 1 : 0;
  const long later = reached - s.step(s.early);
  return s.early + (later >= 0 ? later / s.period : 0);
}

int read_time_periodic_correrction(int n_values, int count, double **vectors) {
  if (ffile_time_correction_solutions == nullptr)
    ffile_time_correction_solutions = ffile_create(name_time_correction_solutions, FFILE_BINARY);
  if (!replay_opened) {
    ffile_open(ffile_time_correction_solutions, "r");
    replay_opened = true;
  }
  double *v = vectors[count - 1];
  if (n_values > 0 && blocked_read(v, sizeof(double), (unsigned long)n_values, ffile_time_correction_solutions) <= 0)
    return 0;
  for (int j = 0; j < count - 1; j++)
    for (int i = 0; i < n_values; i++) vectors[j][i] += v[i];
  return 1;
}

int read_old_time_periodic_correrction(int n, double *v) {
  for (int i = 0; i < n; i++) v[i] = 0.0;
  return 0;
}

void close_time_periodic_correction_replay() {
  if (ffile_time_correction_solutions == nullptr) return;
  ffile_close(ffile_time_correction_solutions);
  replay_opened = false;
}
