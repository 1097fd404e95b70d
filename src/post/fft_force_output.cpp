// Force harmonics (POST_FFT -1) and the force power spectra of field
// harmonics.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/deformed_mesh_steps.h"
#include "circuits/source_amplitudes.h"
#include "coils/coil_source_matrices.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/harmonic_transform.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_files.h"
#include "dofs/solution_values.h"
#include "dofs/unknowns.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/motions.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/time_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "post/ac_output.h"
#include "post/correction_replay.h"
#include "post/fft_output.h"
#include "post/hysteresis_replay.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "post/force_output.h"
#include "post/magnetic_output.h"
#include "post/output_dispatch.h"
#include "post/transient_output.h"
#include "quantities/element_force_matrix.h"
#include "quantities/force_J_B.h"
#include "quantities/force_to_nodes.h"
#include "quantities/nodal_force.h"
#include "sources/field_sources.h"
#include "sources/motions_reader.h"
#include "sources/source_settings.h"
#include "temperature/temperature_data.h"

namespace {

constexpr double kForceDegree = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;

bool post_format() { return post_data_file != 0; }
bool J_B_part() { return print_out.FORCE_J_B != 0 || (post_format() && post_file_out.FORCE_J_B != 0); }
bool nodal_part() { return print_out.FORCE_NODAL != 0 || (post_format() && post_file_out.FORCE_NODAL != 0); }
bool force_steps_run() { return post_file_out.POST_FFT == -1 && (J_B_part() || nodal_part()); }

// Entities of the four groups of a force record, in record order.
struct ForceGroups {
  int thin, elem, nodeJB, nodal;
  int total() const { return thin + elem + nodeJB + nodal; }
};

ForceGroups groups() {
  ForceGroups g{};
  if (J_B_part()) {
    g.thin = J_B__forces_in_thin_conductor_elements != nullptr ? no_thin_conductor_elements : 0;
    g.elem = no_v_elements;
    g.nodeJB = post_file_out.NODE_OUT != 0 ? no_nodes : 0;
  }
  if (nodal_part()) g.nodal = no_nodes;
  return g;
}

// The force arrays of the four groups.
double *group_array(int g) {
  switch (g) {
    case 0: return J_B__forces_in_thin_conductor_elements;
    case 1: return forces_in_v_elements;
    case 2: return nodal_forces_J_B;
    default: return nodal_forces;
  }
}

int group_count(const ForceGroups &c, int g) {
  const int counts[4] = {c.thin, c.elem, c.nodeJB, c.nodal};
  return counts[g];
}

void close_and_free(_FFILE *&file) {
  ffile_close(file);
  FREE(&file->name, "ffile->name");
  FREE(&file, "ffile");
}

[[noreturn]] void stop_short_force_series(int taken, int N) {
  error_message("**** POST_FFT -1: \"solutions\" gives %d of the %d force samples from step %d on that one period "
                "needs; the force harmonics cannot be formed. Job stops. ****\n",
                taken, N, multi_output_steps.steps[0].INITIAL_STEP);
  EXIT(1);
}

void force_transient_calculation(_FFILE *file) {
  if (J_B_part()) force_J_B2(forces_in_v_elements, J_B__forces_in_thin_conductor_elements, nodal_forces_J_B, file);
  if (nodal_part()) force_to_nodes2(nodal_forces, file);
}

// Series beside the force records, transformed like them; N doubles of
// harmonics each. Sliding runs: the rotor's forces stand in its own frame,
// the stator's in the fixed frame, so their sum is no force; the total
// J x B and nodal force and torque of each step are taken in the fixed
// frame (the rotor's turned by its angle at the step): the harmonics' TOTAL
// lines (six J x B values, then six nodal). Then the force and torque of
// each force region at each step (six per region), which the replay's
// field, a harmonic of the forces, cannot give.
constexpr int kTotals = 12;
std::vector<double> side_harmonics;
int side_series = 0;

// Deforming meshes: the totals' torques of each step about the points where
// its nodes stood.
bool fixed_frame_totals() { return calculation.sliding_motion != 0 || calculation.mesh_motion != 0; }

int region_count() {
  return nodal_part() && print_out.FORCE_NODAL != 0 && nodal_force_regions != nullptr
             ? nodal_force_regions->NO_FORCE_REGIONS
             : 0;
}

}  // namespace

double replay_window_samples(int N, const std::function<void()> &visit, void (*short_series)(int, int)) {
  const _OUTPUT_STEP_RANGE &range = multi_output_steps.steps[0];
  const int n_unknowns = open_solution_file();
  const unsigned long nu = static_cast<unsigned long>(n_unknowns > 0 ? n_unknowns : 1);
  // The window: TIME_DIFF 2 and 3 as in the time-step replay; TIME_DIFF 1
  // (and every TIME_DIFF of moving coils in the direct-current form) keeps
  // the record before the sample for its backward difference, so no sample
  // reads a record after its own.
  // Static runs: every record is a sample of its own.
  const bool transient = calculation.TRANSIENT != 0;
  const int W = replay_difference_rule();
  const int n = !transient ? 1 : W == 1 ? 2 : W;
  const int h = n / 2;
  double *const kept_rates = t_dot_of_solution;
  // A_source as the caller had it, once the window's sources are released.
  struct KeptSource {
    double *kept = A_source;
    ~KeptSource() { A_source = kept; }
  } kept_source;
  t_dot_of_solution = real_allocate(nu, "t_dot_of_solution in transient_output_fft_control");
  int steps[3] = {};
  double times[3] = {};
  double *x[3] = {};
  for (int k = 0; k < n; ++k) x[k] = real_allocate(nu, "work in transient_output_fft_control");
  // Moving coils: every sample with the source potential its records
  // stored (the coils where its step put them).
  RecordSources sources(n);
  // TIME_DIFF 2 in a sliding run: midpoints as in the time-step replay.
  SlidingMidpointSamples midpoints(transient && n >= 2, n_unknowns, n);
  double *const record_rates = t_dot_of_solution;
  // The corrections of a corrected run, added as in the time-step replay.
  CorrectionReplay corrections(n_unknowns, time_controls);
  // Hysteresis points walk the stored steps from the first one, as the time
  // loop walked them, so that each sample evaluates the laws in the state of
  // its step.
  hysteresis_replay_start();
  // Deforming meshes: each sample on the nodes where its step moved them,
  // put back where the mesh was read after the series.
  DeformedNodesReplay deformed;
  for (int k = 0; k < n - 1; ++k) {
    sources.reading(k);
    if (read_solution_record(&steps[k], &times[k], n_unknowns, x[k]) == 0) {
      error_message("****  time step %d cannot be read from file_solutions ****\n", k);
      EXIT(1);
    }
    midpoints.keep(k);
    corrections.advance(k, steps, x);
    sources.at_record(k);
    corrections.hysteresis_path(k, k, steps, x);
    hysteresis_replay_step(x[k]);
  }
  int count = 0;
  double sum = 0.0, first = 0.0, previous = 0.0, last = 0.0;
  while (count < N) {
    sources.reading(n - 1);
    if (read_solution_record(&steps[n - 1], &times[n - 1], n_unknowns, x[n - 1]) == 0) break;
    midpoints.keep(n - 1);
    corrections.advance(n - 1, steps, x);
    time_controls.step = steps[h];
    if (time_controls.step > range.LAST_STEP) break;
    if (h < n - 1) midpoints.place_record(h);
    sources.at_record(h);
    corrections.hysteresis_path(h, n - 1, steps, x);
    hysteresis_replay_step(x[h]);
    if (time_controls.step >= range.INITIAL_STEP) {
      if (midpoints.active && W == 2) {
        time_differentiation(2, n_unknowns, times, x, t_dot_of_solution, nullptr);
        sum += midpoints.install(n_unknowns, times, x);
      } else if (transient) {
        time_differentiation(n == 2 && W == 1 ? 1 : n, n_unknowns, times, x, t_dot_of_solution, nullptr);
        sum += set_window_sample(W, n_unknowns, times, x);
        midpoints.install_at_record(W == 1 ? 1 : 3, n_unknowns, times, x);
      } else {
        // The period: the samples' span and one more interval.
        solution = x[0];
        time_controls.time = times[0];
        if (count == 0) first = times[0];
        if (count > 0) last = times[0] - previous;
        previous = times[0];
        sum = previous - first + last;
      }
      ++count;
      deformed.place(time_controls.time);
      set_amplitude(time_controls.time, solution);
      // The direct-current form's eddy current is -dA_s/dt of the sample's
      // time (moving coils: of their stored source potentials).
      sources.sample(W, times);
      // Temperature-dependent conductors carry the current of the sample's temperatures.
      if (calculation.TEMP_DEPEND != 0) set_temperature_at_a_time(time_controls.time);
      visit();
      t_dot_of_solution = record_rates;
    }
    shift_window(n, steps, times, x);
    sources.shift();
    midpoints.shift();
  }
  hysteresis_replay_end();
  if (count < N) short_series(count, N);
  for (int k = 0; k < n; ++k) FREE(&x[k], "work in transient_output_fft_control");
  solution = nullptr;
  FREE(&t_dot_of_solution, "t_dot_of_solution");
  t_dot_of_solution = kept_rates;
  close_solution_file();
  return sum;
}

void calculate_forces_transient() {
  if (!force_steps_run()) return;
  const int N = multi_output_steps.steps[0].STEP_INTERVAL;
  _FFILE *out = ffile_create(name_solutions_force, FFILE_BINARY);
  ffile_open(out, "w");
  side_harmonics.clear();
  const bool totals = fixed_frame_totals();
  const int regions = region_count();
  side_series = kTotals + 6 * regions;
  std::vector<double> series(static_cast<size_t>(side_series) * N), values(static_cast<size_t>(side_series));
  // The motions return to their state after the series.
  const std::vector<_MOTION> kept_motions(motions, motions + no_motions);
  int taken = 0;
  double sum = replay_window_samples(
      N,
      [&] {
        fprintf(ffile_check->fp, "calculate_forces_transient step_no=%d\n", time_controls.step);
        force_transient_calculation(out);
        if (taken >= N) return;
        std::fill(values.begin(), values.end(), 0.0);
        if (regions > 0)
          nodal_force_in_regions(calculation.electro_static != 0 ? electric_element_force_matrix
                                                                 : magnetic_element_force_matrix,
                                 nullptr, values.data() + kTotals);
        if (totals) {
          // The meshes where the sample puts them.
          moved_position(time_controls.time);
          if (J_B_part())
            J_B_total_in_fixed_frame(forces_in_v_elements, J_B__forces_in_thin_conductor_elements, values.data());
          if (nodal_part()) nodal_force_total_in_fixed_frame(nodal_forces, values.data() + 6);
        }
        for (int r = 0; r < side_series; ++r) series[static_cast<size_t>(r) * N + taken] = values[r];
        ++taken;
      },
      stop_short_force_series);
  std::copy(kept_motions.begin(), kept_motions.end(), motions);
  blocked_write(&sum, sizeof(double), 1, out);
  close_and_free(out);
  side_harmonics.resize(static_cast<size_t>(side_series) * N);
  for (int r = 0; r < side_series; ++r) {
    for (int j = 0; j < N; ++j) dValue[j] = series[static_cast<size_t>(r) * N + j];
    for (int j = 0; j < N; ++j) dTransVal[j] = 0.0;
    process_fft(N, sum, N);
    std::copy(dTransVal, dTransVal + N, side_harmonics.begin() + static_cast<long>(r) * N);
  }
}

void convert_forces_time_series_to_fft(int N) {
  if (!force_steps_run()) return;
  FILE *check = ffile_check->fp;
  const ForceGroups g = groups();
  const long record = 3L * g.total();  // doubles per step record
  _FFILE *in = ffile_create(name_solutions_force, FFILE_BINARY);
  ffile_open(in, "r");
  _FFILE *out = ffile_create(name_solutions_force_fft, FFILE_BINARY);
  ffile_open(out, "w");
  const int largest = std::max(std::max(g.elem, g.nodeJB), std::max(g.nodal, g.thin));
  int size = 0;
  callocAllocateData(largest > 0 ? largest : 1, 3ul * static_cast<unsigned long>(N), &size, 1);
  double *step_buffer = real_allocate(3ul * static_cast<unsigned long>(size), "solution in force_transient_fft");
  double *series =
      real_allocate(3ul * static_cast<unsigned long>(size) * N, "force_series_solution in force_transient_fft");
  fprintf(check, "convert_A_time_series_to_fft, size=%d, n_loops_elem=%d, no_loops_node=%d\n", size,
          (no_v_elements + size - 1) / size, (no_nodes + size - 1) / size);
  double T = 0.0;
  blocked_fseek(in, static_cast<unsigned long>(record) * N * sizeof(double), SEEK_SET);
  if (blocked_read(&T, sizeof(double), 1, in) <= 0) stop_short_force_series(0, N);
  const char *headings[4] = {"J_B_of_surface\n", "J_B_elem\n", "J_B_node\n", "NF_node\n"};
  long offset = 0;  // doubles before the group in a record
  int loops = 0, last_items = 0;
  for (int group = 0; group < 4; ++group) {
    fputs(headings[group], check);
    const int count = group_count(g, group);
    for (int first = 0; first < count; first += size) {
      const int items = std::min(size, count - first);
      ++loops;
      last_items = items;
      for (int k = 0; k < N; ++k) {
        const long at = k * record + offset + 3L * first;
        blocked_fseek(in, static_cast<unsigned long>(at) * sizeof(double), SEEK_SET);
        if (blocked_read(step_buffer, sizeof(double), 3ul * items, in) <= 0) stop_short_force_series(k, N);
        for (int e = 0; e < items; ++e)
          for (int c = 0; c < 3; ++c) series[(3L * e + c) * N + k] = step_buffer[3 * e + c];
      }
      for (long r = 0; r < 3L * items; ++r) calculate_fft(out, series + r * N, N, T);
    }
    offset += 3L * count;
  }
  fprintf(check, "finish convert_forces_time_series_to_fft, n=%d, n_loops=%d, no1=%d, no2=%d\n", N, loops, size,
          last_items);
  FREE(&step_buffer, "solutions");
  FREE(&series, "series_solution");
  close_and_free(in);
  close_and_free(out);
}

namespace {

int force_orders_written = 0;

// The force arrays take the harmonic of every entity at phase (c, s):
// c Re - s Im.
void set_force_arrays(const ForceGroups &g, const double *harm, double c, double s) {
  long r = 0;
  for (int group = 0; group < 4; ++group) {
    double *a = group_array(group);
    const int n = 3 * group_count(g, group);
    for (int i = 0; i < n; ++i, ++r) a[i] = c * harm[2 * r] - s * harm[2 * r + 1];
  }
}

// Magnitudes of the harmonic of every component.
void set_force_magnitudes(const ForceGroups &g, const double *harm) {
  long r = 0;
  for (int group = 0; group < 4; ++group) {
    double *a = group_array(group);
    const int n = 3 * group_count(g, group);
    for (int i = 0; i < n; ++i, ++r) a[i] = std::hypot(harm[2 * r], harm[2 * r + 1]);
  }
}

double fft_length(const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct OrderForceFile {
  bool on;
  _FFILE **global;
  const char *base;
  _FFILE *saved;
};

void replay_force_order(int N, int order, double frequency, const ForceGroups &g, const double *harm) {
  const double omega = kTwoPi * frequency;
  const _AC_OUTPUT_STEPS &a = AC_output_steps;
  OrderForceFile files[2] = {
      {post_format() && post_file_out.FORCE_J_B != 0, &ffile_post_forceJB, "force_J_B", nullptr},
      {post_format() && post_file_out.FORCE_NODAL != 0, &ffile_post_force, "force", nullptr}};
  // The formats of one result file: both into "post.cad<order>" or
  // "post.hwascii<order>", each phase a step of its own.
  const bool shared = shared_result_file();
  SharedOrderFile shared_file;
  if (shared) {
    std::vector<_FFILE **> handles;
    for (OrderForceFile &f : files)
      if (f.on) handles.push_back(f.global);
    open_shared_order_file(shared_file, order, handles);
  }
  for (OrderForceFile &f : files) {
    if (!f.on || shared) continue;
    _FFILE *record = ffile_create((f.base + std::to_string(order)).c_str(), FFILE_TEXT);
    post_file_open(record, postfile_fft_order);
    f.saved = *f.global;
    *f.global = record;
  }
  double phase = omega == 0.0 ? 0.0 : a.INITIAL_PHASE * kForceDegree;
  const double last = omega == 0.0 ? 0.0 : a.LAST_PHSE * kForceDegree;
  int step = 1;
  double *shares = nodal_force_element_shares();
  const double phase_step = a.PHASE_INTERVAL * kForceDegree;
  const int phases = AC_phase_count(phase, last, phase_step, kMaxOutputPhases);
  for (int k = 0; k < phases && k < kMaxOutputPhases; ++k, phase += phase_step) {
    const double time = omega == 0.0 ? 0.0 : phase / omega;
    set_force_arrays(g, harm, std::cos(phase), std::sin(phase));
    print_order_banner(force_orders_written);
    print_time_header(step, time);
    // The J x B table of the harmonic (print FORCE_J_B) and its nodal forces
    // in the result frame.
    // The totals of meshes that move against each other and the region
    // forces: the harmonics of the steps' values.
    std::vector<double> t(static_cast<size_t>(side_series));
    for (int r = 0; r < side_series; ++r) {
      const double *a = side_harmonics.data() + static_cast<long>(r) * N + 2L * order;
      t[r] = std::cos(phase) * a[0] - std::sin(phase) * a[1];
    }
    const bool totals = fixed_frame_totals() && side_series >= kTotals;
    const bool cadas_step = shared && post_data_file == 6 && (files[0].on || files[1].on);
    if (cadas_step) CADAS_write_step_header(ffile_CADAS_post->fp, step, time);
    if (J_B_part())
      force_J_B_fft_with_total(forces_in_v_elements, J_B__forces_in_thin_conductor_elements, nodal_forces_J_B,
                               totals ? t.data() : nullptr);
    if (files[0].on)
      output_force_J_B_fft(ffile_post_forceJB->fp, step, time, forces_in_v_elements,
                           J_B__forces_in_thin_conductor_elements, nodal_forces_J_B);
    if (nodal_part())
      force_to_nodes_fft_of_series(nodal_forces, shares, nodal_forces_in_thin_conductor_elements,
                                   totals ? t.data() + 6 : nullptr, side_series > kTotals ? t.data() + kTotals : nullptr);
    if (files[1].on)
      output_force_nodal_fft(ffile_post_force->fp, step, time, nodal_forces, shares,
                             nodal_forces_in_thin_conductor_elements);
    if (cadas_step) CADAS_write_step_end(ffile_CADAS_post->fp);
    ++step;
    if (omega == 0.0) break;
  }
  if (shared) close_shared_order_file(shared_file);
  for (OrderForceFile &f : files) {
    if (!f.on || shared) continue;
    post_file_close(*f.global);
    *f.global = f.saved;
  }
  ++force_orders_written;
}

// Combined magnitude of the two evaluations: the x entry of every entry
// becomes sqrt(first^2 + second^2), first kept in `first`.
void combine(double *forces, const double *first, int n) {
  for (int i = 0; i < n; ++i) forces[3 * i] = std::hypot(first[i], fft_length(forces + 3 * i));
}

void keep_lengths(const double *forces, double *kept, int n) {
  for (int i = 0; i < n; ++i) kept[i] = fft_length(forces + 3 * i);
}

// Nodal-force spectrum of a harmonic of the nodal forces (re, im given by
// set, which fills nodal_forces).
template <class Set>
void nodal_force_spectrum(int order, double frequency, Set set_part) {
  double *shares = nodal_force_element_shares();
  double *thin = nodal_forces_in_thin_conductor_elements;
  const int nthin = thin != nullptr ? no_thin_conductor_elements : 0;
  double *Fe = real_allocate(static_cast<unsigned long>(no_v_elements + 1), "F_power");
  double *Ft = real_allocate(static_cast<unsigned long>(nthin + 1), "F_power_in_thin_conductor_elements");
  double *Fn = real_allocate(static_cast<unsigned long>(no_nodes + 1), "F_power_at_nodes");
  set_part(0);
  keep_lengths(shares, Fe, no_v_elements);
  if (nthin > 0) keep_lengths(thin, Ft, nthin);
  keep_lengths(nodal_forces, Fn, no_nodes);
  set_part(1);
  combine(shares, Fe, no_v_elements);
  if (nthin > 0) combine(thin, Ft, nthin);
  combine(nodal_forces, Fn, no_nodes);
  output_force_nodal_power_spectrum(ffile_post_force->fp, order, frequency, nodal_forces, shares, thin);
  FREE(&Fe, "F_power");
  FREE(&Ft, "F_power_in_thin_conductor_elements");
  FREE(&Fn, "F_power_at_nodes");
}

void spectrum_force_order(int order, double frequency, const ForceGroups &g, const double *harm) {
  print_order_banner(force_orders_written);
  print_time_header(order, frequency);
  // CADAS frames the data sets of an order as a step.
  const bool cadas = post_format() && post_data_file == 6;
  if (cadas) CADAS_write_step_header(ffile_CADAS_post->fp, order, frequency);
  if (post_format() && post_file_out.FORCE_J_B != 0) {
    set_force_magnitudes(g, harm);
    for (int i = 0; i < no_v_elements; ++i) {
      const _MAT_PROPERTY *m = v_elements[i].material;
      if (m != nullptr && (m->flags & MAT_FLAG_CURRENT_REGION) != 0)
        forces_in_v_elements[3 * i] = fft_length(forces_in_v_elements + 3 * i);
    }
    for (int i = 0; i < g.thin; ++i)
      J_B__forces_in_thin_conductor_elements[3 * i] = fft_length(J_B__forces_in_thin_conductor_elements + 3 * i);
    for (int i = 0; i < g.nodeJB; ++i) nodal_forces_J_B[3 * i] = fft_length(nodal_forces_J_B + 3 * i);
    output_force_J_B_power_spectrum(ffile_post_forceJB->fp, order, frequency, forces_in_v_elements,
                                    J_B__forces_in_thin_conductor_elements, nodal_forces_J_B);
  }
  if (post_format() && post_file_out.FORCE_NODAL != 0) {
    const long before = 3L * (g.thin + g.elem + g.nodeJB);
    nodal_force_spectrum(order, frequency, [&](int part) {
      for (int i = 0; i < 3 * no_nodes; ++i) nodal_forces[i] = harm[2 * (before + i) + part];
      force_to_nodes_fft(nodal_forces, nodal_force_element_shares(), nodal_forces_in_thin_conductor_elements);
    });
  }
  if (cadas) CADAS_write_step_end(ffile_CADAS_post->fp);
  ++force_orders_written;
}

}  // namespace

void result_calculation_force_fft(int N) {
  if (!force_steps_run()) return;
  const ForceGroups g = groups();
  const long R = 3L * g.total();
  const int H = N / 2;
  int chunk = 0;
  callocAllocateData(H, 2ul * static_cast<unsigned long>(R > 0 ? R : 1), &chunk, 1);
  const int chunks = (H + chunk - 1) / chunk;
  double *c = real_allocate(2ul * static_cast<unsigned long>(chunk) * (R > 0 ? R : 1), "c_solution in AC_output_control");
  _FFILE *in = ffile_create(name_solutions_force_fft, FFILE_BINARY);
  ffile_open(in, "r");
  fprintf(ffile_check->fp, "result_calculation, size=%d, row_limits=%d, n_loops=%d\n", H, chunk, chunks);
  HarmonicOrderCursor cursor(fft_control->ORDERS, fft_control->NO_OUTPUT_FREQUENCY_ORDER);
  force_orders_written = 0;
  for (int k = 0; k < chunks; ++k) {
    const int first = k * chunk, count = std::min(chunk, H - first);
    blocked_rewind(in);
    for (long r = 0; r < R; ++r) {
      if (blocked_read(dTransVal, sizeof(double), static_cast<unsigned long>(N), in) <= 0)
        stop_short_force_series(0, N);
      for (int j = 0; j < count; ++j) {
        c[2 * R * j + 2 * r] = dTransVal[2 * (first + j)];
        c[2 * R * j + 2 * r + 1] = dTransVal[2 * (first + j) + 1];
      }
    }
    for (int j = 0; j < count; ++j) {
      const int o = first + j;
      const double *harm = c + 2 * R * j;
      if (post_file_out.AVERAGE != 0)
        spectrum_force_order(o, dTransPos[o], g, harm);
      else if (cursor.take(o))
        replay_force_order(N, o, dTransPos[o], g, harm);
    }
  }
  close_and_free(in);
  FREE(&c, "c_solution");
  side_harmonics.clear();
  side_series = 0;
}

// J x B and nodal-force spectra of a field harmonic: the forces of its real
// and its imaginary part, combined as sqrt(first^2 + second^2).
void field_harmonic_force_spectra(int order, double frequency, const double *harmonic, int rows) {
  if (post_file_out.POST_FFT <= 0 || !post_format()) return;
  const int R = rows;
  const double omega = kTwoPi * frequency;
  auto set_part = [&](int part) {
    for (int i = 0; i < R; ++i) {
      solution[i] = harmonic[2 * i + part];
      t_dot_of_solution[i] = -omega * harmonic[2 * i + part];
    }
    if (harmonic_source_part != nullptr) harmonic_source_part(part);
    if (A_source != nullptr && no_source_variables > 0) totaling_A_source(A_source, no_source_variables);
  };
  if (post_file_out.FORCE_J_B != 0) {
    const int nthin = J_B__forces_in_thin_conductor_elements != nullptr ? no_thin_conductor_elements : 0;
    const int nn = post_file_out.NODE_OUT != 0 ? no_nodes : 0;
    double *Fe = real_allocate(static_cast<unsigned long>(no_v_elements + 1), "F_power");
    double *Ft = real_allocate(static_cast<unsigned long>(nthin + 1), "F_power_in_thin_conductor_elements");
    double *Fn = real_allocate(static_cast<unsigned long>(nn + 1), "F_power_at_nodes");
    set_part(0);
    force_J_B(forces_in_v_elements, J_B__forces_in_thin_conductor_elements, nodal_forces_J_B);
    keep_lengths(forces_in_v_elements, Fe, no_v_elements);
    if (nthin > 0) keep_lengths(J_B__forces_in_thin_conductor_elements, Ft, nthin);
    if (nn > 0) keep_lengths(nodal_forces_J_B, Fn, nn);
    set_part(1);
    force_J_B(forces_in_v_elements, J_B__forces_in_thin_conductor_elements, nodal_forces_J_B);
    combine(forces_in_v_elements, Fe, no_v_elements);
    if (nthin > 0) combine(J_B__forces_in_thin_conductor_elements, Ft, nthin);
    if (nn > 0) combine(nodal_forces_J_B, Fn, nn);
    output_force_J_B_power_spectrum(ffile_post_forceJB->fp, order, frequency, forces_in_v_elements,
                                    J_B__forces_in_thin_conductor_elements, nodal_forces_J_B);
    FREE(&Fe, "F_power");
    FREE(&Ft, "F_power_in_thin_conductor_elements");
    FREE(&Fn, "F_power_at_nodes");
  }
  if (post_file_out.FORCE_NODAL != 0)
    nodal_force_spectrum(order, frequency, [&](int part) {
      set_part(part);
      force_to_nodes(nodal_forces, nodal_force_element_shares(), nodal_forces_in_thin_conductor_elements);
    });
}
