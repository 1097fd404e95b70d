#include "post/transient_output.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "analysis/deformed_mesh_steps.h"
#include "assembly/run_system.h"
#include "circuits/circuit_currents.h"
#include "circuits/source_amplitudes.h"
#include "coils/coil_source_matrices.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_files.h"
#include "dofs/solution_values.h"
#include "input/solver_controls.h"
#include "dofs/unknowns.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/motions.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/time_controls.h"
#include "mesh/meshed_model.h"
#include "mesh_io/binary_check.h"
#include "post/correction_replay.h"
#include "post/demagnetization_averaging.h"
#include "post/heat_averaging.h"
#include "post/hysteresis_replay.h"
#include "post/magnet_replay.h"
#include "post/moving_coil_voltages.h"
#include "post/output_dispatch.h"
#include "sources/PSIM_coupler.h"
#include "sources/field_sources.h"
#include "sources/motion_file.h"
#include "sources/motions_reader.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"
#include "temperature/temperature_data.h"

void time_differentiation(int kind, int n, double *t, double **x, double *d, unsigned char *flags) {
  if (kind == 1 || kind == 2) {
    const double dt = t[1] - t[0];
    for (int i = 0; i < n; ++i) d[i] = (x[1][i] - x[0][i]) / dt;
    if (flags != nullptr)
      for (int i = 0; i < n; ++i)
        if (flags[i] == 0) d[i] = x[1][i];
  } else if (kind == 3) {
    const double dt0 = t[1] - t[0], dt1 = t[2] - t[1];
    for (int i = 0; i < n; ++i) d[i] = ((x[1][i] - x[0][i]) / dt0 + (x[2][i] - x[1][i]) / dt1) * 0.5;
    if (flags != nullptr)
      for (int i = 0; i < n; ++i)
        if (flags[i] == 0) d[i] = (x[2][i] + x[1][i]) * 0.5;
  }
}

SlidingMidpointSamples::SlidingMidpointSamples(bool wanted, int n, int window_)
    : active(wanted && calculation.sliding_motion != 0 && sliding_edge_midpoint.keep != nullptr &&
             sliding_edge_midpoint.install != nullptr && sliding_edge_midpoint.install_levels != nullptr &&
             (window_ == 2 || window_ == 3)),
      window(window_) {
  if (!active) return;
  const unsigned long N = static_cast<unsigned long>(n > 0 ? n : 1);
  values.resize((static_cast<unsigned long>(window) + 1) * N);
  rates.resize((static_cast<unsigned long>(window) + 1) * N);
}

void SlidingMidpointSamples::keep(int k) {
  if (active) sliding_edge_midpoint.keep(&edge_lists[k]);
}

void SlidingMidpointSamples::shift() {
  if (!active) return;
  for (int k = 0; k + 1 < window; ++k) std::swap(edge_lists[k], edge_lists[k + 1]);
}

void SlidingMidpointSamples::place_record(int k) {
  if (!active || k < 0 || k >= window) return;
  const SLIDING_EDGE_LISTS *lists[1] = {&edge_lists[k]};
  const int offsets[1] = {0};
  const double weights[1] = {1.0};
  sliding_edge_midpoint.install_levels(lists, offsets, weights, 1);
}

void SlidingMidpointSamples::install_at_record(int W, int n, const double *t, double *const *x) {
  if (!active) return;
  const int count = W == 1 ? 2 : 3;
  if (count != window) return;
  const unsigned long N = static_cast<unsigned long>(n);
  // Rates per record: the weights of the difference rule.
  double r[3] = {0.0, 0.0, 0.0};
  if (count == 2) {
    const double dt = t[1] - t[0];
    r[0] = dt != 0.0 ? -1.0 / dt : 0.0;
    r[1] = -r[0];
  } else {
    const double dt0 = t[1] - t[0], dt1 = t[2] - t[1];
    const double a = dt0 != 0.0 ? 0.5 / dt0 : 0.0, b = dt1 != 0.0 ? 0.5 / dt1 : 0.0;
    r[0] = -a;
    r[1] = a - b;
    r[2] = b;
  }
  for (unsigned long i = 0; i < N; ++i) {
    values[i] = x[1][i];
    rates[i] = t_dot_of_solution[i];
    for (int k = 0; k < count; ++k) {
      values[(k + 1) * N + i] = k == 1 ? x[1][i] : 0.0;
      rates[(k + 1) * N + i] = r[k] * x[k][i];
    }
  }
  const SLIDING_EDGE_LISTS *lists[3] = {&edge_lists[0], &edge_lists[1], &edge_lists[2]};
  const int offsets[3] = {n, 2 * n, 3 * n};
  const double weights[3] = {1.0, 1.0, 1.0};
  sliding_edge_midpoint.install_levels(lists, offsets, weights, count);
  std::copy_n(weights, 3, level_weight);
  solution = values.data();
  t_dot_of_solution = rates.data();
  time_controls.time = t[1];
}

double SlidingMidpointSamples::install(int n, const double *t, double *const *x) {
  const unsigned long N = static_cast<unsigned long>(n);
  const double step = t[1] - t[0];
  const double r = step != 0.0 ? 2.0 / step : 0.0;
  for (unsigned long i = 0; i < N; ++i) {
    values[i] = (x[0][i] + x[1][i]) * 0.5;
    values[N + i] = x[0][i];
    values[2 * N + i] = x[1][i];
    rates[i] = t_dot_of_solution[i];
    rates[N + i] = -r * x[0][i];
    rates[2 * N + i] = r * x[1][i];
  }
  sliding_edge_midpoint.install(edge_lists[0], n, edge_lists[1], 2 * n);
  level_weight[0] = level_weight[1] = 0.5;  // the midpoint's lists halve each record
  level_weight[2] = 1.0;
  solution = values.data();
  t_dot_of_solution = rates.data();
  time_controls.time = (t[0] + t[1]) * 0.5;
  return step;
}

void shift_window(int n, int *steps, double *times, double **x) {
  double *oldest = x[0];
  for (int k = 0; k + 1 < n; ++k) {
    steps[k] = steps[k + 1];
    times[k] = times[k + 1];
    x[k] = x[k + 1];
  }
  x[n - 1] = oldest;
}

int replay_difference_rule() {
  if (Direct_Current != 0 && calculation.coil_motion == 1 && calculation.TRANSIENT != 0) return 1;
  return time_controls.TIME_DIFF;
}

void place_motion_term_sample(int window, int n, double *const *x, std::vector<double> &inside) {
  motion_term_solution = nullptr;
  const double theta = theta_method_theta;
  // At THETA 1 the sample is the step's own solution where it stands alone;
  // with the scalar potential itself (PHI_OPTION), which the step holds at
  // its new level, the motion terms must stand there too when the sample
  // is a mean of records (sliding runs take the midpoint of two steps).
  if (calculation.STEADY_CURRENT == 0 || calculation.TRANSIENT == 0 || (theta == 1.0 && Phi_option == 0) ||
      n <= 0 || (window != 2 && window != 3))
    return;
  for (int k = 0; k < window; ++k)
    if (x[k] == nullptr) return;
  inside.resize(static_cast<size_t>(n));
  const double b = 1.0 - theta;
  if (window == 2)
    for (int i = 0; i < n; ++i) inside[static_cast<size_t>(i)] = theta * x[1][i] + b * x[0][i];
  else
    for (int i = 0; i < n; ++i)
      inside[static_cast<size_t>(i)] = 0.5 * (theta * x[2][i] + x[1][i] + b * x[0][i]);
  motion_term_solution = inside.data();
}

void extend_motion_term_sample(const SlidingMidpointSamples &midpoints, int n, double *const *x,
                               std::vector<double> &inside) {
  if (motion_term_solution == nullptr || !midpoints.active || solution != midpoints.values.data()) return;
  const size_t N = static_cast<size_t>(n), total = midpoints.values.size();
  const int window = midpoints.window;
  if (total != (static_cast<size_t>(window) + 1) * N || inside.size() != N) return;
  // Each record's block holds that record's values, read through the edge
  // lists of its own position; the sample weights them as it weights the
  // records (theta of the newer, 1 - theta of the older), over the weight
  // the installed lists give each block. (Taking the sample's own blocks
  // put the edges carried with the rotor at the newer record alone, while
  // the rest of the motion terms stood at the theta mean: a plate of the
  // rotor moving on its regular mesh with an edge on the face lost 2 % more
  // at THETA 1/2 than the same plate one cell off the face, the field the
  // same to 4e-9.)
  const double theta = theta_method_theta, b = 1.0 - theta;
  const double two[2] = {b, theta}, three[3] = {0.5 * b, 0.5, 0.5 * theta};
  inside.resize(total);
  for (int k = 0; k < window; ++k) {
    const double w = (window == 2 ? two[k] : three[k]) / midpoints.level_weight[k];
    double *block = inside.data() + static_cast<size_t>(k + 1) * N;
    for (size_t i = 0; i < N; ++i) block[i] = w * x[k][i];
  }
  motion_term_solution = inside.data();
}

double set_window_sample(int W, int n, const double *t, double **x) {
  if (W == 2) {
    for (int i = 0; i < n; ++i) x[0][i] = (x[0][i] + x[1][i]) * 0.5;
    solution = x[0];
    time_controls.time = (t[0] + t[1]) * 0.5;
    return t[1] - t[0];
  }
  solution = x[1];
  time_controls.time = t[1];
  return W == 3 ? (t[2] - t[0]) * 0.5 : t[1] - t[0];
}

void time_differentiation_for_COIL_MOTION(int row, int n, double *t, double **x, double *d) {
  const double dt = t[row + 1] - t[row];
  for (int i = 0; i < n; ++i) d[i] = (x[row + 1][i] - x[row][i]) / dt;
}

namespace {

// The step's sources: amplitudes at the step's time, then the summed COIL
// source potentials.
void circuit_update_and_sources() {
  set_amplitude(time_controls.time, solution);
  circuit_flux_and_voltage(time_controls.time, total_no_unknowns, solution, t_dot_of_solution);
  // Moving coils: the summed source potential is the step's stored one.
  if (A_source != nullptr && no_source_variables > 0 && calculation.coil_motion != 1)
    totaling_A_source(A_source, no_source_variables);
}

[[noreturn]] void stop_unreadable(int slot) {
  error_message("****  time step %d cannot be read from file_solutions ****\n", slot);
  EXIT(1);
}

// The first output step after `done` up to `last`; 0 when none is left.
int next_output_step(int done, int last) {
  for (int k = done + 1; k <= last; ++k)
    if (is_output_step(k) != 0) return k;
  return 0;
}

// Moving coils in the direct-current form, two records a[0], a[1] dt apart:
// the rate of the source potential their difference over dt, A_source
// their mean (formed in a[0]).
void direct_current_coil_midpoint(double **a, double dt) {
  get_time_derivative_of_field_sources(a, dt, no_edges);
  for (int i = 0; i < no_source_variables; ++i) a[0][i] = (a[0][i] + a[1][i]) * 0.5;
  A_source = a[0];
}

// The sample of a window of n records (h = n / 2 the centre) for the
// difference rule: with rule 2 the midpoint of the two records (the sliding
// edges through their own lists), else the centre record, whose step sets
// the step length of the rule. a: the records' summed source potentials of
// moving coils (null without).
void place_sample(int rule, int n, int n_unknowns, const double *times, double **x, double **a,
                  SlidingMidpointSamples &midpoints) {
  const int h = n / 2;
  if (rule == 2 && midpoints.active) {
    midpoints.install(n_unknowns, times, x);
  } else if (rule == 2) {
    time_controls.time = (times[0] + times[1]) * 0.5;
    for (unsigned long i = 0; i < static_cast<unsigned long>(n_unknowns); ++i) x[0][i] = (x[0][i] + x[1][i]) * 0.5;
    solution = x[0];
    if (a != nullptr) {
      for (int i = 0; i < no_source_variables; ++i) a[0][i] = (a[0][i] + a[1][i]) * 0.5;
      A_source = a[0];
    }
  } else if (Direct_Current != 0 && a != nullptr && n == 2) {
    // Moving coils in the direct-current form: the step's solution, solved
    // against the rate of the coils' source potential over the step, at the
    // middle of the step, where that rate stands; move_to_sample forms the
    // rate and the midpoint source potential.
    time_controls.time = (times[0] + times[1]) * 0.5;
    solution = x[1];
    if (time_controls.segments != nullptr) time_controls.segments[0].DELTA_TIME = times[1] - times[0];
  } else {
    if (a != nullptr) A_source = a[h];
    time_controls.time = times[h];
    solution = x[h];
    if (time_controls.segments != nullptr) {
      if (rule == 3 && h + 1 < n) time_controls.segments[0].DELTA_TIME = times[h + 1] - times[h];
      if (rule == 1 && h >= 1) time_controls.segments[0].DELTA_TIME = times[h] - times[h - 1];
    }
    midpoints.install_at_record(rule, n_unknowns, times, x);
  }
}

// The model at the sample's time: moved and deformed meshes, temperatures,
// the step's loads, the sources and circuits, the rates of the given values
// and, in direct-current runs, the rate of the source potential.
void move_to_sample(int rule, int n, const double *times, double **a, bool step_loads) {
  if (calculation.MOTION == 1) moved_position(time_controls.time);
  deformed_mesh_move_nodes();
  // A conductor series that a circuit or network drives: its flux and
  // resistive voltage at the sample's nodes.
  deformed_mesh_driven_series_loads();
  if (calculation.TEMP_DEPEND != 0) set_temperature_at_a_time(time_controls.time);
  if (step_loads) input_load_vector_electrostatic_temp_depend(time_controls.step);
  circuit_update_and_sources();
  moving_coil_replay_voltages(n, rule, times);
  if (calculation.TRANSIENT != 0) set_given_rates_of_potential_surfaces(n, times);
  // Direct-current runs: the eddy current takes -dA_s/dt of the present time.
  // Moving coils: the difference of the source potentials the step's record
  // and the one before stored, and their mean at the middle of the step.
  if (Direct_Current != 0 && a != nullptr && n == 2)
    direct_current_coil_midpoint(a, times[1] - times[0]);
  else if (Direct_Current != 0)
    set_time_derivative_of_field_sources(time_controls.time, no_edges);
}

// The window moves by one record; the buffers rotate, nothing is copied.
void rotate_window(int n, int *steps, double *times, double **x, double **a) {
  double *oldest = x[0], *oldest_a = a[0];
  for (int k = 0; k + 1 < n; ++k) {
    steps[k] = steps[k + 1];
    times[k] = times[k + 1];
    x[k] = x[k + 1];
    a[k] = a[k + 1];
  }
  x[n - 1] = oldest;
  a[n - 1] = oldest_a;
}

}  // namespace

// One record into the slot: 1 read, 0 the file ended between two records
// (a record cut short stops the run in the reader, naming the file).
int read_solution_record(int *step, double *time, int n, double *x) {
  if (file_solutions_read_4_1(no_source_variables, calculation.coil_motion == 1 ? A_source : nullptr) == 0) return 0;
  return file_solutions_read_4(step, time, n, x);
}

// Opens "solutions" at its first record: the map of variables and the
// solution header (source flag, COIL count) are passed over. Returns the
// number of values per record.
int open_solution_file() {
  ffile_open(ffile_solutions, "r");
  if (calculation.sliding_motion != 0) {
    input_potentials(ffile_solutions);
  } else {
    // The variable lists in memory number the unknowns of this run; a file
    // of another numbering would be read against them.
    const int lists_unknowns = total_no_unknowns;
    int file_unknowns = 0;
    const int file_total = file_solutions_skip(ffile_solutions, &file_unknowns);
    if (lists_unknowns > 0 && file_total != lists_unknowns)
      bin_mismatch(ffile_solutions, "its records hold %d unknowns, the map of variables of the run %d", file_total,
                   lists_unknowns);
    no_unknowns = file_unknowns;
    total_no_unknowns = file_total;
  }
  if (bin_left(ffile_solutions) < 8) bin_mismatch(ffile_solutions, "it ends before its solution header");
  bin_skip(ffile_solutions, 8);
  return total_no_unknowns;
}

RecordSources::RecordSources(int n)
    : n_(n < 1 ? 1 : n > 3 ? 3 : n), moving_(calculation.coil_motion == 1 && no_source_variables > 0) {
  const unsigned long ns = static_cast<unsigned long>(no_source_variables);
  if (moving_)
    for (int k = 0; k < n_; ++k) a_[k] = real_allocate(ns, "A_source_work in transient_output_control");
  else if (no_source_variables > 0)
    A_source = real_allocate(ns, "A_source in transient_output_control");
}

RecordSources::~RecordSources() {
  if (moving_) {
    for (int k = 0; k < n_; ++k) FREE(&a_[k], "A_source_work in transient_output_control");
    A_source = nullptr;
  } else if (A_source != nullptr) {
    FREE(&A_source, "A_source");
  }
}

void RecordSources::reading(int k) const {
  if (moving_) A_source = a_[k];
}

void RecordSources::at_record(int k) const {
  if (moving_) A_source = a_[k];
}

void RecordSources::sample(int W, const double *times) {
  // Moving coils in the direct-current form: the newest record's solution at
  // the middle of the two records, as the time-step replay takes it.
  if (moving_ && Direct_Current != 0 && n_ == 2) {
    time_controls.time = (times[0] + times[1]) * 0.5;
    set_amplitude(time_controls.time, solution);
  }
  if (calculation.coil_motion == 1 && calculation.MOTION == 1) moved_position(time_controls.time);
  if (!moving_) {
    if (A_source != nullptr && no_source_variables > 0) totaling_A_source(A_source, no_source_variables);
    if (Direct_Current != 0) set_time_derivative_of_field_sources(time_controls.time, no_edges);
    return;
  }
  if (n_ == 1) {
    A_source = a_[0];
    return;
  }
  if (Direct_Current != 0 && n_ == 2) {
    direct_current_coil_midpoint(a_, times[1] - times[0]);
    return;
  }
  if (Direct_Current != 0) {
    const int last = n_ - 1;
    double *pair[2] = {a_[0], a_[last]};
    get_time_derivative_of_field_sources(pair, times[last] - times[0], no_edges);
  }
  if (W == 2)
    for (int i = 0; i < no_source_variables; ++i) a_[0][i] = (a_[0][i] + a_[1][i]) * 0.5;
  A_source = a_[W == 2 ? 0 : 1];
}

void RecordSources::shift() {
  if (!moving_) return;
  double *oldest = a_[0];
  for (int k = 0; k + 1 < n_; ++k) a_[k] = a_[k + 1];
  a_[n_ - 1] = oldest;
}

DeformedNodesReplay::DeformedNodesReplay() : active_(calculation.mesh_motion != 0) {
  if (!active_) return;
  kept_motions_.assign(motions, motions + no_motions);
  deformed_mesh_start();
}

DeformedNodesReplay::~DeformedNodesReplay() {
  if (!active_) return;
  deformed_mesh_close();
  std::copy(kept_motions_.begin(), kept_motions_.end(), motions);
}

void DeformedNodesReplay::place(double t) {
  if (!active_ || (placed_ && t == at_)) return;
  if (calculation.MOTION == 1) moved_position(t);
  deformed_mesh_move_nodes();
  placed_ = true;
  at_ = t;
}

void close_solution_file() {
  bin_end(ffile_solutions);
  ffile_close(ffile_solutions);
}

void transient_output_control() {
  // Mechanical systems follow their stored positions (the period averages
  // too).
  if (calculation.dynamic_motion != 0) read_motion_table();
  if (post_file_out.AVERAGE != 0) {
    // Static runs average only the magnets' demagnetization.
    if (calculation.TRANSIENT == 0)
      demagnetization_averaging();
    else
      heat_averaging();
    return;
  }
  // The co-simulator's recorded inputs replace its channels for the replay.
  if (time_evolutions.no_psim_inputs != 0) set_PSIM_table();
  const int W = replay_difference_rule();
  const int last = get_output_last_step();

  const int n_unknowns = open_solution_file();
  // Temperature-dependent electrostatic and current-flow runs and the
  // node-potential runs on a deformed mesh: the load vectors and mutual
  // matrix of each step, read on with the steps.
  const bool step_loads = node_potential_terms_each_step();
  if (step_loads) ffile_open(ffile_load_vector, "r");
  const unsigned long nu = static_cast<unsigned long>(n_unknowns > 0 ? n_unknowns : 1);

  // Window size. A transient run with TIME_DIFF 1 keeps two records so
  // that the backward difference of its derivative rule has both.
  int n;
  if (calculation.TRANSIENT == 0) {
    n = 1;
  } else {
    n = W == 1 ? 2 : W;
    t_dot_of_solution = real_allocate(nu, "t_dot_of_solution in transient_output_control");
  }
  const int h = n / 2;
  int steps[3] = {};
  double times[3] = {};
  double *x[3] = {};
  for (int k = 0; k < n; ++k) x[k] = real_allocate(nu, "work in transient_output_control");
  // The motion terms' sample (place_motion_term_sample).
  std::vector<double> motion_terms;
  // Moving coils: each record carries its own summed source potential, kept
  // in the window beside its solution.
  const bool moving_coils = calculation.coil_motion == 1 && no_source_variables > 0;
  double *a[3] = {};
  if (moving_coils)
    for (int k = 0; k < n; ++k)
      a[k] = real_allocate(static_cast<unsigned long>(no_source_variables), "A_source_work in transient_output_control");
  else if (no_source_variables > 0)
    A_source = real_allocate(static_cast<unsigned long>(no_source_variables), "A_source in transient_output_control");
  unsigned char *phi_flags =
      Phi_option != 0 && calculation.TRANSIENT != 0 ? set_phi_index(n_unknowns, no_nodes, nodes) : nullptr;
  if (given_potentials == nullptr && no_given_potentials > 0)
    given_potentials = real_allocate(static_cast<unsigned long>(no_given_potentials), "given_potentials");
  // Transient runs: the eddy currents take the rates of the given values too.
  if (calculation.TRANSIENT != 0 && no_given_potentials > 0 && given_potential_rates == nullptr)
    given_potential_rates = real_allocate(static_cast<unsigned long>(no_given_potentials), "given_potential_rates");

  // Deforming nodes are moved again with the motions at each output step.
  deformed_mesh_start();
  output_prepare();
  magnet_replay_start();
  CorrectionReplay corrections(n_unknowns, time_controls);
  hysteresis_replay_start();

  SlidingMidpointSamples midpoints(calculation.TRANSIENT != 0 && n >= 2, n_unknowns, n);
  double *const record_rates = t_dot_of_solution;

  moving_coil_replay_start(n, n_unknowns);
  int newest = 0;  // the step of the newest record read
  for (int k = 0; k < n - 1; ++k) {
    if (moving_coils) A_source = a[k];
    if (read_solution_record(&steps[k], &times[k], n_unknowns, x[k]) == 0) stop_unreadable(k);
    newest = steps[k];
    midpoints.keep(k);
    moving_coil_replay_read(k, steps[k]);
    solution = x[k];
    corrections.advance(k, steps, x);
    corrections.hysteresis_path(k, k, steps, x);
    hysteresis_replay_step(x[k]);
  }

  bool ended_by_read = false;
  // The last step the replay reached. A file that ends before the run's
  // last step (a shorter run's solutions) and before an output step stops the
  // run once its files are closed; at the run's last step a centred window
  // has no newer record, which the print file notes.
  int reached = steps[0] - 1;
  for (;;) {
    if (moving_coils) A_source = a[n - 1];
    if (read_solution_record(&steps[n - 1], &times[n - 1], n_unknowns, x[n - 1]) == 0) {
      ended_by_read = true;
      break;
    }
    newest = steps[n - 1];
    moving_coil_replay_read(n - 1, steps[n - 1]);
    midpoints.keep(n - 1);
    corrections.advance(n - 1, steps, x);
    time_controls.step = steps[h];
    if (time_controls.step > last) break;
    reached = time_controls.step;
    if (h < n - 1) midpoints.place_record(h);
    magnet_replay_step(x[h]);
    corrections.hysteresis_path(h, n - 1, steps, x);
    hysteresis_replay_step(x[h]);
    const bool output_step = is_output_step(time_controls.step) != 0;
    const bool processed =
        (IsOnlyDoPostprocessing() != 0 || multi_output_steps.RESTART_FILE_OPTION == 1) ? output_step : true;
    if (processed) {
      if (calculation.TRANSIENT != 0) time_differentiation(n, n_unknowns, times, x, t_dot_of_solution, phi_flags);
      const int rule = n == 1 ? 3 : W;
      moving_coil_replay_fluxes(n, h, times, x);
      place_motion_term_sample(n, n_unknowns, x, motion_terms);
      place_sample(rule, n, n_unknowns, times, x, moving_coils ? a : nullptr, midpoints);
      extend_motion_term_sample(midpoints, n_unknowns, x, motion_terms);
      move_to_sample(rule, n, times, moving_coils ? a : nullptr, step_loads);
      const double dt = time_controls.segments != nullptr ? time_controls.segments[0].DELTA_TIME : 0.0;
      if (multi_output_steps.ALL_STEP_OUTPUT != 0 || output_step) {
        print_output_file(time_controls.step, time_controls.time, dt);
        if (output_step) post_calculation(time_controls.step, time_controls.time, dt);
      }
      t_dot_of_solution = record_rates;
    }
    rotate_window(n, steps, times, x, a);
    midpoints.shift();
    moving_coil_replay_rotate(n);
  }
  moving_coil_replay_end();
  motion_term_solution = nullptr;
  const int missing =
      ended_by_read && newest < time_controls.total_steps && next_output_step(reached, last) != 0 ? newest + 1 : 0;
  if (ended_by_read && missing == 0 && time_controls.step < last)
    fprintf(ffile_print_out->fp, "\n****  time step %d cannot be read from file_solutions ****\n",
            time_controls.step + h);
  output_close();
  if (step_loads) ffile_close(ffile_load_vector);
  hysteresis_replay_end();
  deformed_mesh_close();
  close_solution_file();
  if (calculation.TRANSIENT != 0) FREE(&given_potential_rates, "given_potential_rates");
  if (moving_coils) {
    for (int k = 0; k < n; ++k) FREE(&a[k], "A_source_work in transient_output_control");
    A_source = nullptr;
  }
  if (missing != 0) stop_unreadable(missing);
}
