#include "post/fft_output.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "assembly/run_system.h"
#include "boundary/thin_conductors.h"
#include "circuits/source_amplitudes.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/harmonic_transform.h"
#include "core/history.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_values.h"
#include "dofs/unknowns.h"
#include "coils/coil_source_matrices.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/motions.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/time_controls.h"
#include "interfaces/sliding_face.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "post/ac_output.h"
#include "post/correction_replay.h"
#include "post/current_output.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "post/heat_output.h"
#include "post/magnet_replay.h"
#include "json/tarn_json.h"
#include "post/magnetic_output.h"
#include "post/output_dispatch.h"
#include "post/transient_output.h"
#include "quantities/B_integration.h"
#include "quantities/magnetic_fluxes.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "quantities/iron_loss.h"
#include "quantities/magnetic_energy.h"
#include "sources/field_sources.h"
#include "sources/motion_file.h"
#include "sources/magnet_nonlinear.h"
#include "sources/motions_reader.h"
#include "temperature/temperature_data.h"

namespace {

constexpr double kFftDegree = 0.017453292519943295;
constexpr double kFftTwoPi = 6.283185307179586;

bool fft_post_format() { return post_data_file != 0; }

void fft_stars(FILE *f) {
  for (int i = 0; i < 104; ++i) fputc('*', f);
  fputc('\n', f);
}


// The first range of the output steps: the window of the series.
const _OUTPUT_STEP_RANGE &window() { return multi_output_steps.steps[0]; }

// Every field source is replayed per harmonic: the amplitude each stored
// step gives it (its time function, its circuit's or network's current, 1
// for a conductor source's own direct current) is a series like the
// unknowns', and each harmonic of it scales the source's distribution (the
// COIL source potentials, the magnetization of magnets, the current density
// of conductor sources) as the step's amplitude does.
_FIELD_SOURCE *replayed_source(int j) { return field_sources.data[j]; }
int replayed_sources() { return field_sources.no_field_sources; }

// A result file of one order: the quantity's post file points at a record
// of its own ("magnetic3") while the order is replayed.
struct OrderFile {
  bool on;
  _FFILE **global;
  const char *base;
  bool plain;  // opened without the format's file header
  _FFILE *saved;
  _FFILE *record;
};

std::vector<OrderFile> order_files(bool with_forces) {
  const _POST_FILE_OUT &p = post_file_out;
  const bool f = fft_post_format();
  return {
      {f && p.MAGNETIC != 0, &ffile_post_magnetic, "magnetic", p.MAGNETIC == 3, nullptr, nullptr},
      {f && p.CURRENT != 0, &ffile_post_current, "current", false, nullptr, nullptr},
      {f && p.HEAT != 0, &ffile_post_heat, "heat", p.HEAT == 2, nullptr, nullptr},
      {f && with_forces && p.FORCE_J_B != 0, &ffile_post_forceJB, "force_J_B", false, nullptr, nullptr},
      {f && with_forces && p.FORCE_NODAL != 0, &ffile_post_force, "force", false, nullptr, nullptr},
      {f && p.MAGNETIZATION != 0, &ffile_post_magnetization, "magnetization", false, nullptr, nullptr},
      // The surface currents of impedance surfaces go with the current file.
      {f && p.CURRENT != 0 && no_impedance_elements != 0, &ffile_post_s_current, "surface_current", false, nullptr,
       nullptr},
  };
}

// Files of one order outside the shared result file of CADAS and HyperView:
// the forces of meshed coils ("COIL_force<order>") and B on the nodes of a
// points mesh ("B_integ<order>"), both without a header in CADAS, as their
// files of the steps.
struct OwnOrderFile {
  bool on;
  _FFILE **global;
  const char *base;
  bool header;
  postfile_type type;
  _FFILE *saved;
  _FFILE *record;
};

std::vector<OwnOrderFile> own_order_files() {
  const bool f = fft_post_format();
  return {
      {f && post_file_out.COIL_FORCE != 0 && field_sources.has_meshed_coil != 0, &ffile_post_coil_force, "COIL_force",
       post_data_file != 6, postfile_coil_force, nullptr, nullptr},
      {print_out.B_INTEG != 0 && B_integration_points.MESH_INPUT != 0, &ffile_post_b_integ, "B_integ",
       post_data_file != 6, postfile_b_integ, nullptr, nullptr},
  };
}

void open_own_order_files(std::vector<OwnOrderFile> &files, int order) {
  for (OwnOrderFile &o : files) {
    if (!o.on) continue;
    const std::string name = o.base + std::to_string(order);
    o.record = ffile_create(name.c_str(), FFILE_TEXT);
    FILE *fp = ffile_open(o.record, "w");
    if (o.header && output_file_type.write_file_header) output_file_type.write_file_header(fp, o.type);
    o.saved = *o.global;
    *o.global = o.record;
  }
}

void close_own_order_files(std::vector<OwnOrderFile> &files) {
  for (OwnOrderFile &o : files) {
    if (!o.on) continue;
    if ((post_data_file == 3 || post_data_file == 4) && output_file_type.file_terminator)
      output_file_type.file_terminator(o.record);
    ffile_close(o.record);
    FREE(&o.record->name, "ffile->name");
    FREE(&o.record, "ffile");
    *o.global = o.saved;
  }
}

// The formats of one result file write every quantity of an order into
// "post.cad<order>" or "post.hwascii<order>".
SharedOrderFile shared_order_file;

void open_order_files(std::vector<OrderFile> &files, int order) {
  if (shared_result_file()) {
    std::vector<_FFILE **> handles;
    for (OrderFile &o : files)
      if (o.on) handles.push_back(o.global);
    open_shared_order_file(shared_order_file, order, handles);
    return;
  }
  for (OrderFile &o : files) {
    if (!o.on) continue;
    const std::string name = o.base + std::to_string(order);
    o.record = ffile_create(name.c_str(), FFILE_TEXT);
    if (o.plain)
      ffile_open(o.record, "w");
    else
      post_file_open(o.record, postfile_fft_order);
    o.saved = *o.global;
    *o.global = o.record;
  }
}

void close_order_files(std::vector<OrderFile> &files) {
  if (shared_result_file()) {
    close_shared_order_file(shared_order_file);
    return;
  }
  for (OrderFile &o : files) {
    if (!o.on) continue;
    post_file_close(o.record);
    o.record = nullptr;
    *o.global = o.saved;
  }
}

// The ordinary post files of the spectra (AVERAGE), opened once.
struct SpectrumFile {
  bool on;
  _FFILE *&file;
};

std::vector<SpectrumFile> spectrum_files() {
  const _POST_FILE_OUT &p = post_file_out;
  const bool f = fft_post_format();
  return {{f && p.MAGNETIC != 0, ffile_post_magnetic},
          {f && p.CURRENT != 0, ffile_post_current},
          {f && p.HEAT != 0, ffile_post_heat},
          {f && p.FORCE_J_B != 0, ffile_post_forceJB},
          {f && p.FORCE_NODAL != 0, ffile_post_force}};
}

[[noreturn]] void stop_short_series(int taken, int N) {
  error_message("**** POST_FFT: \"solutions\" holds %d of the %d steps from step %d on that one period needs; "
                "the harmonics cannot be formed. Job stops. ****\n",
                taken, N, window().INITIAL_STEP);
  EXIT(1);
}

// Nonlinear magnets: the demagnetization memory follows every record up to
// the window's end (in the first pass), so that the harmonics are replayed
// on the recoil lines the steps left the magnets on.
bool magnet_memory_follows = false;

// Reads the next record of the window: 1 taken, 0 the window or the file
// ended.
int next_window_record(int *step, double *time, int n, double *x) {
  for (;;) {
    if (read_solution_record(step, time, n, x) == 0) return 0;
    if (*step > window().LAST_STEP) return 0;
    if (magnet_memory_follows) magnet_replay_step(x);
    if (*step >= window().INITIAL_STEP) return 1;
  }
}

}  // namespace

int no_EXTERNAL_CURRENT_TYPE() {
  int n = 0;
  for (int k = 0; k < field_sources.no_field_sources; ++k) n += field_sources.data[k]->type == SOURCE_COIL ? 1 : 0;
  return n;
}

void calculate_amplitude_of_field_sources(double *dst, int stride) {
  const int n = replayed_sources();
  for (int j = 0; j < n; ++j) dst[static_cast<long>(j) * stride] = replayed_source(j)->amplitude;
}

void set_amplitude_fft(int n, int order, double angle, const double *values) {
  const int count = replayed_sources();
  const double c = std::cos(angle), s = std::sin(angle);
  for (int j = 0; j < count; ++j) {
    const double *a = values + 2L * n * j + 2L * order;
    replayed_source(j)->amplitude = c * a[0] - s * a[1];
  }
}

namespace {
// Moving coils store their summed source potential with every step; its
// series is transformed beside the solution's.
bool moving_source_series() { return calculation.coil_motion == 1 && no_source_variables > 0; }

// The harmonics of the stored source potentials (moving coils), one series
// of N values per source variable.
double *source_harmonics = nullptr;

// The source potentials of one order at the angle: Re cos - Im sin.
void set_source_variables_fft(int N, int order, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (int i = 0; i < no_source_variables; ++i) {
    const double *a = source_harmonics + static_cast<long>(i) * N + 2L * order;
    A_source[i] = c * a[0] - s * a[1];
  }
}

// The direct-current form's moving coils: each stored solution answers the
// rate of the coils' summed potentials over its step, from the record before
// to its own. It stands at the middle of the step, half a step (pi order / N
// of the harmonic's phase) before its record, and that rate is the difference
// quotient over the step: the harmonic's rate times sin(x)/x of the half
// step's phase x.
bool direct_current_moving() {
  return Direct_Current != 0 && source_harmonics != nullptr && calculation.TRANSIENT != 0 && calculation.STATIC == 0;
}

double solution_phase(int order, int N, double phase) {
  return direct_current_moving() && N > 0 ? phase + M_PI * order / N : phase;
}

std::vector<double> source_rates;

// The rate of the summed source potentials of one order at the angle.
void set_source_rates_fft(int N, int order, double angle, double omega) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double x = N > 0 ? M_PI * order / N : 0.0;
  const double quotient = x != 0.0 ? std::sin(x) / x : 1.0;
  source_rates.resize(static_cast<size_t>(no_source_variables > 0 ? no_source_variables : 1));
  for (int i = 0; i < no_source_variables; ++i) {
    const double *a = source_harmonics + static_cast<long>(i) * N + 2L * order;
    source_rates[static_cast<size_t>(i)] = -omega * quotient * (s * a[0] + c * a[1]);
  }
  set_time_derivative_of_field_sources_to(source_rates.data(), no_source_variables);
}

// The time of the last record of the transformed period: temperature-
// dependent conductors conduct the harmonics at their temperatures then.
double period_end_time = 0.0;

// Sliding runs: the moving sides' edges, whose potentials follow the rotor
// from record to record, are transformed as values of their own after the
// record's unknowns; the harmonics of the rotor are those of its own frame.
int sliding_edge_rows() { return calculation.sliding_motion == 1 ? sliding_edge_fft_count(sliding_faces) : 0; }
}  // namespace

void convert_A_time_series_to_fft(int N) {
  if (post_file_out.POST_FFT == -1) return;
  FILE *check = ffile_check->fp;
  _FFILE *out = ffile_create(name_solutions_fft, FFILE_BINARY);
  ffile_open(out, "w");
  const int n = open_solution_file();
  const int coils = replayed_sources();
  const bool moving = moving_source_series();
  const unsigned long ns = static_cast<unsigned long>(no_source_variables);
  double *const kept_source = A_source;
  double *source_series = nullptr;
  if (moving) {
    A_source = real_allocate(ns, "A_source in transient_output_control");
    source_series = real_allocate(ns * static_cast<unsigned long>(N), "series_A_source in transient_output_control");
  }
  _FFILE *sources_out = nullptr;
  double *amplitudes = nullptr;
  if (coils > 0) amplitudes = real_allocate(static_cast<unsigned long>(N) * coils, "series_amplitudes");
  if (coils > 0 || moving) {
    sources_out = ffile_create(name_field_souces_fft, FFILE_BINARY);
    ffile_open(sources_out, "w");
  }
  const int edges = sliding_edge_rows();
  const int rows = n + edges;
  double *x = real_allocate(static_cast<unsigned long>(rows > 0 ? rows : 1), "solution in transient_output_control");
  int size = 0;
  const unsigned long length = callocAllocateData(rows > 0 ? rows : 1, static_cast<unsigned long>(N), &size, 0);
  double *series = real_allocate(length, "A_series_solution in transient_output_control");
  // One pass at least: it also gathers the source amplitudes.
  const int loops = rows > 0 ? (rows + size - 1) / size : 1;
  fprintf(check, "convert_A_time_series_to_fft, size=%d, n_loops=%d\n", size, loops);
  int last_items = 0;
  if (MagnetNonlinearFlag != 0) magnet_replay_start();
  for (int pass = 0; pass < loops; ++pass) {
    if (pass > 0) {
      close_solution_file();
      open_solution_file();
    }
    magnet_memory_follows = pass == 0 && MagnetNonlinearFlag != 0;
    const int first = pass * size;
    const int items = std::min(size, rows - first);
    last_items = items;
    int taken = 0, step = 0;
    double time = 0.0, previous = 0.0, sum = 0.0, last = 0.0;
    // A corrected run went on from the corrected solution of each
    // correcting step: that is the sample of such a step.
    CorrectionReplay corrections(n, time_controls);
    while (taken < N && next_window_record(&step, &time, n, x) != 0) {
      corrections.at_record(step, x);
      time_controls.step = step;
      time_controls.time = time;
      if (taken >= 1) {
        last = time - previous;
        sum += last;
      }
      previous = time;
      // The record's sliding-edge potentials were read with it.
      if (edges > 0) calculate_sliding_edge_potentials_fft(sliding_faces, x, x + n, 1);
      for (int i = 0; i < items; ++i) series[static_cast<long>(i) * N + taken] = x[first + i];
      if (pass == 0 && moving)
        for (unsigned long i = 0; i < ns; ++i) source_series[i * N + taken] = A_source[i];
      if (pass == 0 && coils > 0) {
        set_amplitude(time, x);
        calculate_amplitude_of_field_sources(amplitudes + taken, N);
      }
      ++taken;
    }
    if (taken < N) stop_short_series(taken, N);
    if (pass == 0) period_end_time = time;
    const double T = sum + last;
    for (int i = 0; i < items; ++i) calculate_fft(out, series + static_cast<long>(i) * N, N, T);
    if (pass == 0 && moving)
      for (unsigned long i = 0; i < ns; ++i) calculate_fft(sources_out, source_series + i * N, N, T);
    if (pass == 0)
      for (int j = 0; j < coils; ++j) calculate_fft(sources_out, amplitudes + static_cast<long>(j) * N, N, T);
  }
  magnet_memory_follows = false;
  fprintf(check, "finish convert_A_time_series_to_fft, n=%d, n_loops=%d, no1=%d, no2=%d\n", 0, loops, size,
          last_items);
  FREE(&x, "solutions");
  FREE(&series, "series_solution");
  if (amplitudes != nullptr) FREE(&amplitudes, "series_amplitudes");
  if (moving) {
    FREE(&source_series, "series_A_sources");
    FREE(&A_source, "A_source");
    A_source = kept_source;
  }
  close_solution_file();
  ffile_close(out);
  FREE(&out->name, "ffile->name");
  FREE(&out, "ffile");
  if (sources_out != nullptr) {
    ffile_close(sources_out);
    FREE(&sources_out->name, "ffile->name");
    FREE(&sources_out, "ffile");
  }
}

namespace {

// Sliding runs: B integrated at points that stand while the rotor turns is
// formed step by step, the rotor's elements and coils where each step puts
// them, and the harmonics of that series are replayed (the field harmonics
// hold the rotor's field in its own frame). Moving coils alike: each step's
// B with the coils where the step put them and its own stored source
// potentials (an order's replay puts the coils at no place). Records of N
// doubles per point component, as the field's.
std::vector<double> integration_harmonics;

[[noreturn]] void stop_short_integration_series(int taken, int N) {
  error_message("**** POST_FFT: \"solutions\" gives %d of the %d samples of B_INTEG that one period needs. Job "
                "stops. ****\n",
                taken, N);
  EXIT(1);
}

[[noreturn]] void stop_short_flux_series(int taken, int N) {
  error_message("**** POST_FFT: \"solutions\" gives %d of the %d samples of MAG_FLUX that one period needs. Job "
                "stops. ****\n",
                taken, N);
  EXIT(1);
}

// `rows` values formed by `fill` at every sample of the window, the meshes
// and coils where the sample's step put them, and transformed: N doubles of
// harmonics per row.
std::vector<double> step_series_harmonics(int N, int rows, const std::function<void(double *)> &fill,
                                          void (*short_series)(int, int)) {
  std::vector<double> values(static_cast<size_t>(rows)), series(static_cast<size_t>(rows) * N);
  int taken = 0;
  const int kept = post_file_out.POST_FFT;
  // The motions return to their state after the pass, so that the replay of
  // the orders sees what it saw before.
  const std::vector<_MOTION> kept_motions(motions, motions + no_motions);
  const double T = replay_window_samples(
      N,
      [&] {
        // The rotor and the coils where the step puts them.
        post_file_out.POST_FFT = 0;
        moved_position(time_controls.time);
        std::fill(values.begin(), values.end(), 0.0);
        fill(values.data());
        post_file_out.POST_FFT = kept;
        for (int r = 0; r < rows; ++r) series[static_cast<size_t>(r) * N + taken] = values[r];
        ++taken;
      },
      short_series);
  std::copy(kept_motions.begin(), kept_motions.end(), motions);
  std::vector<double> harmonics(static_cast<size_t>(rows) * N);
  for (int r = 0; r < rows; ++r) {
    for (int j = 0; j < N; ++j) dValue[j] = series[static_cast<size_t>(r) * N + j];
    for (int j = 0; j < N; ++j) dTransVal[j] = 0.0;
    process_fft(N, T, N);
    std::copy(dTransVal, dTransVal + N, harmonics.begin() + static_cast<long>(r) * N);
  }
  return harmonics;
}

void integration_series(int N) {
  integration_harmonics.clear();
  const bool moving = calculation.sliding_motion != 0 || calculation.coil_motion == 1;
  if (!moving || print_out.B_INTEG == 0 || post_file_out.POST_FFT <= 0) return;
  const int rows = 3 * B_integration_points.NO_POINTS;
  if (rows == 0) return;
  integration_harmonics = step_series_harmonics(N, rows, B_integration_values, stop_short_integration_series);
}

// Moving coils: the flux of the loops (and through each element of a flux
// surface) is formed at each step with the coils' potential where the step
// put them, and its harmonics replayed.
std::vector<double> flux_harmonics;

void flux_series(int N) {
  flux_harmonics.clear();
  if (calculation.coil_motion != 1 || flux_loops.MAG_FLUX == 0 || post_file_out.POST_FFT <= 0) return;
  const int rows = flux_loop_value_count();
  if (rows == 0) return;
  flux_harmonics = step_series_harmonics(N, rows, flux_loop_values, stop_short_flux_series);
}

// The fluxes of order `order` at `phase` from the series' harmonics.
void print_flux_harmonic(int N, int order, double phase, double time) {
  const int rows = flux_loop_value_count();
  std::vector<double> v(static_cast<size_t>(rows));
  const double c = std::cos(phase), s = std::sin(phase);
  for (int r = 0; r < rows; ++r) {
    const double *a = flux_harmonics.data() + static_cast<long>(r) * N + 2L * order;
    v[r] = c * a[0] - s * a[1];
  }
  print_magnetic_fluxes(time, v.data());
}

// The B_INTEG table of order `order` at `phase` from the series' harmonics.
void print_integration_harmonic(int N, int order, double phase, int step, double time) {
  const int rows = 3 * B_integration_points.NO_POINTS;
  std::vector<double> B(static_cast<size_t>(rows));
  const double c = std::cos(phase), s = std::sin(phase);
  for (int r = 0; r < rows; ++r) {
    const double *a = integration_harmonics.data() + static_cast<long>(r) * N + 2L * order;
    B[r] = c * a[0] - s * a[1];
  }
  print_B_by_v_element_integration(B.data());
  if (B_integration_points.MESH_INPUT != 0) output_B_integration_on_mesh(ffile_post_b_integ->fp, step, time, B.data());
}

// The time derivative of electric scalar potentials under the phi option
// takes the value itself, as in the time-step replay.
unsigned char *derivative_mask(int n) {
  return Phi_option != 0 && calculation.TRANSIENT != 0 ? set_phi_index(n, no_nodes, nodes) : nullptr;
}

// The sources' phasors of one order, per source (re, im).
std::vector<double> given_phasor_sources;

void set_source_harmonic(const double *amplitude_harmonics, int N, int order, double phase, double omega) {
  set_amplitude_fft(N / 2, order, phase, amplitude_harmonics);
  // The rate: d/dt of Re a cos(wt) - Im a sin(wt).
  const int coils = replayed_sources();
  const double c = std::cos(phase), s = std::sin(phase);
  for (int j = 0; j < coils; ++j) {
    const double *a = amplitude_harmonics + static_cast<long>(j) * N + 2L * order;
    replayed_source(j)->amplitude_rate = -omega * (s * a[0] + c * a[1]);
  }
  // The given edge values of MPOTSUF surfaces follow their source's
  // harmonic, their rates its exact rate (as the unknowns' rates); the
  // spectra and the iron loss read them as the harmonic's phasor.
  if (no_given_potentials > 0) {
    set_given_values_of_potential_surfaces();
    if (given_potentials_in_AC != nullptr) {
      given_phasor_sources.resize(2 * static_cast<size_t>(coils));
      for (int j = 0; j < coils; ++j) {
        const double *a = amplitude_harmonics + static_cast<long>(j) * N + 2L * order;
        given_phasor_sources[2 * static_cast<size_t>(j)] = a[0];
        given_phasor_sources[2 * static_cast<size_t>(j) + 1] = a[1];
      }
      set_given_phasors_from_source_amplitudes(given_phasor_sources.data(), given_potentials_in_AC);
    }
  }
  // The direct-current form's eddy current follows -dA_s/dt of the harmonic.
  if (Direct_Current != 0) set_time_derivative_from_source_rates(no_edges);
  // Moving coils: the rate of their summed potentials' harmonic (the
  // amplitudes' rates leave the motion out).
  if (direct_current_moving()) set_source_rates_fft(N, order, phase, omega);
  if (source_harmonics != nullptr)
    set_source_variables_fft(N, order, phase);
  else if (A_source != nullptr && no_source_variables > 0)
    totaling_A_source(A_source, no_source_variables);
}

int orders_written = 0;

bool harmonic_iron_loss() {
  return print_out.IRON_LOSS != 0 || (post_data_file != 0 && post_file_out.IRON_LOSS != 0);
}

// Replays one order at the output phases into its own result files.
void replay_order(int order, double frequency, const double *h, int R, const unsigned char *mask,
                  const double *amplitude_harmonics, int N) {
  const _AC_OUTPUT_STEPS &a = AC_output_steps;
  const double omega = kFftTwoPi * frequency;
  // The mean (order 0) is the same at every phase: it is replayed once, at
  // time 0, with its value.
  double phase = omega == 0.0 ? 0.0 : a.INITIAL_PHASE * kFftDegree;
  const double last = omega == 0.0 ? 0.0 : a.LAST_PHSE * kFftDegree;
  std::vector<OrderFile> files = order_files(true);
  open_order_files(files, order);
  std::vector<OwnOrderFile> own = own_order_files();
  open_own_order_files(own, order);
  time_controls.step = 1;
  const double step = a.PHASE_INTERVAL * kFftDegree;
  const int phases = AC_phase_count(phase, last, step, kMaxOutputPhases);
  for (int k = 0; k < phases && k < kMaxOutputPhases; ++k, phase += step) {
    time_controls.time = omega == 0.0 ? 0.0 : phase / omega;
    AC_instantaneous_values(R, h, solution_phase(order, N, phase), omega, mask, solution, t_dot_of_solution);
    set_source_harmonic(amplitude_harmonics, N, order, phase, omega);
    print_order_banner(orders_written);
    {
      // The series formed at the steps are printed from their own harmonics.
      const int kept_integration = print_out.B_INTEG, kept_flux = flux_loops.MAG_FLUX;
      if (!integration_harmonics.empty()) print_out.B_INTEG = 0;
      if (!flux_harmonics.empty()) flux_loops.MAG_FLUX = 0;
      print_output_file(time_controls.step, time_controls.time, 0.0);
      print_out.B_INTEG = kept_integration;
      flux_loops.MAG_FLUX = kept_flux;
      if (!flux_harmonics.empty()) print_flux_harmonic(N, order, phase, time_controls.time);
      if (!integration_harmonics.empty())
        print_integration_harmonic(N, order, phase, time_controls.step, time_controls.time);
    }
    post_calculation(time_controls.step, time_controls.time, 0.0);
    time_controls.step += 1;
    if (omega == 0.0) {
      reset_time = 1;
      break;
    }
    reset_time = 0;
  }
  close_order_files(files);
  close_own_order_files(own);
  ++orders_written;
}

// The source amplitudes of the real (part 0) or imaginary part (part 1) of
// the harmonic whose spectra are written: the phases 0 and -90 degrees.
const double *spectrum_amplitudes = nullptr;
const double *spectrum_harmonic = nullptr;
int spectrum_points = 0, spectrum_order = 0;
double spectrum_omega = 0.0;

void set_spectrum_source_part(int part) {
  const double angle = part == 0 ? 0.0 : -0.5 * M_PI;
  // The direct-current form's eddy current is driven by the sources' rate,
  // not by the unknowns' rates: each part is the order's state at its
  // phase, the solution where the steps' solutions stand (half a step back
  // with moving coils) and the sources' potentials and rates of that phase,
  // as an order's replay at that phase takes them.
  if (Direct_Current != 0 && spectrum_harmonic != nullptr) {
    AC_instantaneous_values(total_no_unknowns, spectrum_harmonic, solution_phase(spectrum_order, spectrum_points, angle),
                            spectrum_omega, nullptr, solution, t_dot_of_solution);
    set_source_harmonic(spectrum_amplitudes, spectrum_points, spectrum_order, angle, spectrum_omega);
    return;
  }
  set_amplitude_fft(spectrum_points / 2, spectrum_order, angle, spectrum_amplitudes);
  if (source_harmonics != nullptr) set_source_variables_fft(spectrum_points, spectrum_order, angle);
}

// One-cycle heat of a harmonic in the direct-current form, whose eddy
// current is driven by the source rate, not by edge unknowns: the mean of the
// instantaneous heat at the phases 0 and 90 degrees, which for one harmonic is
// exactly its average over the cycle.
double direct_current_harmonic_heat(int order, double omega, const double *h, const double *amplitude_harmonics, int N,
                                    double *Qm, double *Qe) {
  const int R = total_no_unknowns;
  std::vector<double> qe(static_cast<size_t>(no_v_elements) + 1), qm(static_cast<size_t>(no_mat_properties) + 1);
  for (int i = 0; i < no_v_elements; ++i) Qe[i] = 0.0;
  for (int i = 0; i < no_mat_properties; ++i) Qm[i] = 0.0;
  double total = 0.0;
  for (const double phase : {0.0, 0.5 * M_PI}) {
    AC_instantaneous_values(R, h, solution_phase(order, N, phase), omega, nullptr, solution, t_dot_of_solution);
    set_source_harmonic(amplitude_harmonics, N, order, phase, omega);
    total += 0.5 * Q_average_in_elements(qe.data(), qm.data(), 0.0);
    for (int i = 0; i < no_v_elements; ++i) Qe[i] += 0.5 * qe[i];
    for (int i = 0; i < no_mat_properties; ++i) Qm[i] += 0.5 * qm[i];
  }
  return total;
}

// The one-cycle Joule loss of the conductor sources in one harmonic (the
// direct current of a source fed by its own CURRENT lies in order 0 alone):
// half the sum of their losses at the phases 0 and 90 degrees, which for one
// harmonic is exactly its average over the cycle. Each element's share goes
// to Qe (the heat file) and the sources' table is printed, as in AC runs.
void harmonic_source_heat(int order, double omega, const double *h, const double *amplitude_harmonics, int N,
                          double *Qe) {
  bool any = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k) any = any || carries_own_current(field_sources.data[k]->type);
  if (!any) return;
  prepare_print_source_Q_average();
  std::vector<double> q(static_cast<size_t>(no_v_elements) + 1, 0.0);
  for (const double phase : {0.0, 0.5 * M_PI}) {
    AC_instantaneous_values(total_no_unknowns, h, phase, omega, nullptr, solution, t_dot_of_solution);
    set_source_harmonic(amplitude_harmonics, N, order, phase, omega);
    cal_source_Q_in_elements(q.data());
  }
  for (int i = 0; i < no_v_elements; ++i) Qe[i] += 0.5 * q[i];
  print_source_Q_average(0.5, [](const char *tag, const char *tag2, int id, double value) {
    _addTarnJson_TagTag2ID(tag, tag2, id, value);
  });
}

// The one-cycle loss in one harmonic of the conductor sources' conducting
// conductors (CAL_Je 1), which the regions' total holds though the source
// lists it.
double harmonic_source_loss_of_conducting_materials(int order, double omega, const double *h,
                                                    const double *amplitude_harmonics, int N) {
  bool any = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k) any = any || carries_own_current(field_sources.data[k]->type);
  if (!any) return 0.0;
  double loss = 0.0;
  for (const double phase : {0.0, 0.5 * M_PI}) {
    AC_instantaneous_values(total_no_unknowns, h, phase, omega, nullptr, solution, t_dot_of_solution);
    set_source_harmonic(amplitude_harmonics, N, order, phase, omega);
    loss += 0.5 * source_loss_of_conducting_materials();
  }
  return loss;
}

// Power spectra, one-cycle heat of one order (AVERAGE).
void spectrum_of_order(int order, double frequency, double *h, const double *amplitude_harmonics, int N,
                       double *Qm, double *Qe) {
  const double omega = kFftTwoPi * frequency;
  // CADAS frames the data sets of an order as a step (the order and its
  // frequency).
  const bool cadas = fft_post_format() && post_data_file == 6;
  if (cadas) CADAS_write_step_header(ffile_CADAS_post->fp, order, frequency);
  spectrum_amplitudes = amplitude_harmonics;
  spectrum_harmonic = h;
  spectrum_points = N;
  spectrum_order = order;
  spectrum_omega = omega;
  harmonic_source_part =
      amplitude_harmonics != nullptr || source_harmonics != nullptr ? set_spectrum_source_part : nullptr;
  result_calculation_power_spectrum(order, frequency, h, total_no_unknowns + sliding_edge_rows());
  harmonic_source_part = nullptr;
  spectrum_harmonic = nullptr;
  set_source_harmonic(amplitude_harmonics, N, order, 0.0, omega);
  if (omega != 0.0 && Qm != nullptr) {
    time_controls.step = 1;
    time_controls.time = kFftTwoPi / omega;
    double total = Direct_Current != 0 ? direct_current_harmonic_heat(order, omega, h, amplitude_harmonics, N, Qm, Qe)
                   : Phi_option != 0   ? Q_average_in_AC_Phi_option(omega, h, Qm, Qe)
                                       : Q_average_in_AC(omega, h, Qm, Qe);
    if (no_thin_conductor_elements != 0)
      total += Q_average_in_AC_of_thin_conductor(omega, h, Qm + no_mat_properties, Qe + no_v_elements);
    total += harmonic_source_loss_of_conducting_materials(order, omega, h, amplitude_harmonics, N);
    print_order_banner(orders_written);
    print_Q_average_in_elements(total, Qm);
    harmonic_source_heat(order, omega, h, amplitude_harmonics, N, Qe);
    if (fft_post_format() && post_file_out.HEAT != 0) output_heat_file(ffile_post_heat->fp, order, frequency, Qe);
  }
  if (omega != 0.0 && harmonic_iron_loss()) iron_loss_calculation_fft(order, frequency, h);
  if (cadas) CADAS_write_step_end(ffile_CADAS_post->fp);
  ++orders_written;
}

}  // namespace

void result_calculation_fft(int N) {
  if (post_file_out.POST_FFT == -1) return;
  // The moving sides' edges read their transformed values after the
  // system's unknowns.
  const int edges = sliding_edge_rows();
  if (edges > 0) set_sliding_edge_potentials_fft(sliding_faces, total_no_unknowns);
  const int R = total_no_unknowns + edges;
  const int H = N / 2;
  const unsigned long nr = static_cast<unsigned long>(R > 0 ? R : 1);
  int chunk = H;
  while (chunk > 0 && static_cast<unsigned long>(chunk) * nr * 2 > (1ul << 26)) chunk /= 2;
  if (chunk <= 0) chunk = 2;
  const int chunks = (H + chunk - 1) / chunk;
  solution = real_allocate(nr, "solution in AC_output_control");
  t_dot_of_solution = real_allocate(nr, "t_dot_of_solution in AC_output_control");
  double *c = real_allocate(2ul * static_cast<unsigned long>(chunk) * nr, "c_solution in AC_output_control");
  if (no_source_variables > 0)
    A_source = real_allocate(static_cast<unsigned long>(no_source_variables), "A_source in result_calculation");
  const int coils = replayed_sources();
  double *amplitude_harmonics = nullptr;
  const bool moving = moving_source_series();
  if (coils > 0 || moving) {
    if (coils > 0) amplitude_harmonics = real_allocate(static_cast<unsigned long>(N) * coils, "series_amplitudes");
    _FFILE *in = ffile_create(name_field_souces_fft, FFILE_BINARY);
    ffile_open(in, "r");
    if (moving) {
      source_harmonics = real_allocate(static_cast<unsigned long>(N) * static_cast<unsigned long>(no_source_variables),
                                       "series_A_source in transient_output_control");
      for (int i = 0; i < no_source_variables; ++i)
        if (blocked_read(source_harmonics + static_cast<long>(i) * N, sizeof(double), N, in) <= 0)
          stop_short_series(0, N);
    }
    for (int j = 0; j < coils; ++j)
      if (blocked_read(amplitude_harmonics + static_cast<long>(j) * N, sizeof(double), N, in) <= 0)
        stop_short_series(0, N);
    ffile_close(in);
    FREE(&in->name, "ffile->name");
    FREE(&in, "ffile");
  }
  const bool average = post_file_out.AVERAGE != 0;
  const bool heat = print_out.Q_AVERAGE != 0 || (fft_post_format() && post_file_out.HEAT != 0);
  double *Qm = nullptr, *Qe = nullptr;
  if (average && heat) {
    Qm = real_allocate(static_cast<unsigned long>(no_mat_properties + no_smat_properties + 1), "Q_in_mat_regions");
    Qe = real_allocate(static_cast<unsigned long>(no_v_elements + no_thin_conductor_elements + 1), "Q_in_v_elements");
  }
  // MPOTSUF surfaces: their given values, rates and phasors of each order.
  const bool given = no_given_potentials > 0 && amplitude_harmonics != nullptr;
  if (given) {
    const unsigned long G = static_cast<unsigned long>(no_given_potentials);
    if (given_potentials == nullptr) given_potentials = real_allocate(G, "given_potentials");
    if (calculation.TRANSIENT != 0 && given_potential_rates == nullptr)
      given_potential_rates = real_allocate(G, "given_potential_rates");
    if (given_potentials_in_AC == nullptr) given_potentials_in_AC = real_allocate(2 * G, "given_potentials_in_AC");
  }
  unsigned char *mask = derivative_mask(R);
  if (calculation.TEMP_DEPEND != 0) set_temperature_at_a_time(period_end_time);
  if (harmonic_iron_loss()) prepare_iron_loss_files_fft(0);
  reset_time = 1;
  if (MagnetNonlinearFlag != 0) set_Magnet_nonlinear_harmonics(1);
  _FFILE *in = ffile_create(name_solutions_fft, FFILE_BINARY);
  ffile_open(in, "r");
  fprintf(ffile_check->fp, "result_calculation, size=%d, row_limits=%d, n_loops=%d\n", H, chunk, chunks);
  HarmonicOrderCursor cursor(fft_control->ORDERS, fft_control->NO_OUTPUT_FREQUENCY_ORDER);
  orders_written = 0;
  for (int k = 0; k < chunks; ++k) {
    const int first = k * chunk, count = std::min(chunk, H - first);
    blocked_rewind(in);
    for (int r = 0; r < R; ++r) {
      if (blocked_read(dTransVal, sizeof(double), static_cast<unsigned long>(N), in) <= 0)
        stop_short_series(0, N);
      for (int j = 0; j < count; ++j) {
        c[2L * nr * j + 2L * r] = dTransVal[2 * (first + j)];
        c[2L * nr * j + 2L * r + 1] = dTransVal[2 * (first + j) + 1];
      }
    }
    for (int j = 0; j < count; ++j) {
      const int o = first + j;
      double *h = c + 2L * nr * j;
      if (average) {
        spectrum_of_order(o, dTransPos[o], h, amplitude_harmonics, N, Qm, Qe);
      } else {
        if (cursor.take(o)) replay_order(o, dTransPos[o], h, R, mask, amplitude_harmonics, N);
        // The iron loss of every harmonic, whether its fields are written or not.
        if (dTransPos[o] != 0.0 && harmonic_iron_loss()) {
          set_source_harmonic(amplitude_harmonics, N, o, 0.0, kFftTwoPi * dTransPos[o]);
          iron_loss_calculation_fft(o, dTransPos[o], h);
        }
      }
    }
  }
  ffile_close(in);
  FREE(&in->name, "ffile->name");
  FREE(&in, "ffile");
  if (Qm != nullptr) {
    FREE(&Qm, "Q_in_mat_regions");
    FREE(&Qe, "Q_in_v_elements");
  }
  if (harmonic_iron_loss()) clear_iron_loss_fft();
  if (MagnetNonlinearFlag != 0) set_Magnet_nonlinear_harmonics(0);
  if (mask != nullptr) FREE(&mask, "potential_index");
  FREE(&solution, "solution");
  FREE(&c, "c_solution");
  FREE(&t_dot_of_solution, "t_dot_of_solution");
  if (A_source != nullptr) FREE(&A_source, "A_source");
  if (amplitude_harmonics != nullptr) FREE(&amplitude_harmonics, "series_amplitudes");
  if (source_harmonics != nullptr) FREE(&source_harmonics, "series_A_sources");
  if (given) {
    FREE(&given_potentials_in_AC, "given_potentials_in_AC");
    if (given_potential_rates != nullptr) FREE(&given_potential_rates, "given_potential_rates");
  }
}

void print_order_banner(int written) {
  FILE *f = ffile_print_out->fp;
  fft_stars(f);
  fprintf(f, "*                            Order No. %5d                                                             *\n",
          written);
}

void print_time_header(int step, double time) {
  FILE *f = ffile_print_out->fp;
  fft_stars(f);
  fprintf(f, "*                            Step No. %5d    Time %18.10e sec                             *\n", step,
          time);
  fft_stars(f);
  fputc('\n', f);
}

void result_calculation_power_spectrum(int order, double frequency, double *harmonic, int rows) {
  print_time_header(order, frequency);
  if (!fft_post_format()) return;
  if (post_file_out.MAGNETIC != 0) output_magnetic_power_spectrum(ffile_post_magnetic->fp, order, frequency, harmonic, rows);
  if (post_file_out.CURRENT != 0) output_current_power_spectrum(ffile_post_current->fp, order, frequency, harmonic, rows);
  field_harmonic_force_spectra(order, frequency, harmonic, rows);
}

void output_prepare_fft(int) {
  refuse_unbuilt_outputs();
  set_history_file();
  set_hist_term(&time_controls.time, "TIME");
  output_prepare_arrays();
  // The spectra of every order in one result file (CADAS, HyperView).
  if (post_file_out.AVERAGE != 0 && fft_post_format() && shared_result_file()) open_shared_result_file();
  if (post_file_out.AVERAGE != 0)
    for (SpectrumFile &s : spectrum_files())
      if (s.on) post_file_open(s.file, postfile_fft_order);
  if (print_out.MAGNETIC_ENERGY != 0) magnetic_energy_output_prepare();
  prepare_flux_and_current_surfaces();
  // The orders' coil forces and B on the nodes of a points mesh.
  output_prepare_coil_forces();
  if (print_out.B_INTEG != 0 && B_integration_points.MESH_INPUT != 0) read_nodes_for_B_integration();
}

void output_close_fft() {
  ffile::close(post_data_file);
  if (post_file_out.AVERAGE != 0)
    for (SpectrumFile &s : spectrum_files())
      if (s.on) s.file = post_file_close(s.file);
  if (post_file_out.AVERAGE != 0 && fft_post_format() && shared_result_file()) close_shared_result_file();
  output_release_arrays();
  output_release_coil_forces();
  if (print_out.MAGNETIC_ENERGY != 0) magnetic_energy_output_close();
  close_flux_and_current_surfaces();
}

void transient_output_fft_control() {
  const int N = window().STEP_INTERVAL;
  FILE *check = ffile_check->fp;
  fprintf(check, "nFFTPoints=%d\n", N);
  if (initialize_fft(N) != 0) {
    error_message("**** POST_FFT: the transform of %d points cannot be prepared (memory). Job stops. ****\n", N);
    EXIT(1);
  }
  if (given_potentials == nullptr && no_given_potentials > 0)
    given_potentials = real_allocate(static_cast<unsigned long>(no_given_potentials), "given_potentials");
  // Mechanical systems follow their stored positions: each sample's motions
  // are those of its step.
  if (calculation.dynamic_motion != 0) read_motion_table();
  output_prepare_fft(N);
  fprintf(check, "FFT started\n");
  convert_A_time_series_to_fft(N);
  integration_series(N);
  flux_series(N);
  fprintf(check, "result_calculation_fft started\n");
  result_calculation_fft(N);
  fprintf(check, "force transient started\n");
  calculate_forces_transient();
  fprintf(check, "FFT force started\n");
  convert_forces_time_series_to_fft(N);
  fprintf(check, "result_calculation_force_fft started\n");
  result_calculation_force_fft(N);
  output_close_fft();
  integration_harmonics.clear();
  flux_harmonics.clear();
  clear_fft();
}
