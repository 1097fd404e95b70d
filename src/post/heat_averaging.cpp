#include "post/heat_averaging.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "assembly/run_system.h"
#include "boundary/thin_conductors.h"
#include "circuits/source_amplitudes.h"
#include "coils/coil_source_matrices.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/solution_values.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/motions.h"
#include "input/time_controls.h"
#include "interfaces/sliding_face.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "post/correction_replay.h"
#include "post/demagnetization_output.h"
#include "formats/output_file_type.h"
#include "post/heat_output.h"
#include "post/hysteresis_replay.h"
#include "json/tarn_json.h"
#include "post/magnet_replay.h"
#include "post/nastran_heat.h"
#include "post/output_dispatch.h"
#include "post/play_model_loss_file.h"
#include "post/transient_output.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "quantities/iron_loss.h"
#include "quantities/play_model_iron_loss.h"
#include "sources/field_sources.h"
#include "sources/motions_reader.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"
#include "temperature/temperature_data.h"

namespace {

bool heat_file() { return post_data_file != 0 && post_file_out.HEAT != 0; }

void heat_star_line(FILE *f) {
  for (int i = 0; i < 97; ++i) fputc('*', f);
  fputc('\n', f);
}

// The sums of one period.
struct Period {
  double T = 0.0;  // period length
  double H = 0.0;  // Joule energy
  int b = 0;       // records of the period
  double *Qe = nullptr, *Qm = nullptr;  // element and region energies
};

void heat_reset(Period &p, int ne, int nm) {
  p.T = p.H = 0.0;
  p.b = 0;
  for (int i = 0; i < ne; ++i) p.Qe[i] = 0.0;
  for (int i = 0; i < nm; ++i) p.Qm[i] = 0.0;
}

void source_heat_json(const char *tag, const char *tag2, int id, double value) {
  _addTarnJson_TagTag2ID(tag, tag2, id, value);
}

// The window's sample (the midpoint of two records, or the record with its
// rate), with the sliding edges' levels; returns the step length.
double install_window_sample(SlidingMidpointSamples &midpoints, int W, int n_unknowns, const double *times,
                             double **x) {
  if (midpoints.active && W == 2) return midpoints.install(n_unknowns, times, x);
  const double dt = set_window_sample(W, n_unknowns, times, x);
  midpoints.install_at_record(W, n_unknowns, times, x);
  return dt;
}

// The second half of a half-period interval (AVERAGE -1) for the iron loss:
// the stored half, steps first .. first + records - 1, is replayed once more
// with its increments reversed, the field of the second half being that of
// the first with the opposite sign. Reopens the solution file and leaves it
// open; returns the length of the replayed half.
double mirrored_iron_loss_half(int first, int records, int W, int n, int n_unknowns, double **x, RecordSources &sources,
                               SlidingMidpointSamples &midpoints, DeformedNodesReplay &deformed) {
  close_solution_file();
  if (open_solution_file() != n_unknowns) {
    error_message("****  file_solutions changed while it was replayed ****\n");
    EXIT(1);
  }
  int steps[3] = {};
  double times[3] = {};
  double T = 0.0;
  int b = records;
  // Sliding runs: every sample's moving edges with the potentials of its
  // own records, as in the first half; rotors by their mirror signs.
  const std::vector<signed char> signs = element_mirror_signs();
  set_iron_loss_mirror_signs(signs.data());
  double *const rates = t_dot_of_solution;
  for (int k = 0; k < n - 1; ++k) {
    sources.reading(k);
    if (read_solution_record(&steps[k], &times[k], n_unknowns, x[k]) == 0) {
      error_message("****  time step %d cannot be read from file_solutions ****\n", k);
      EXIT(1);
    }
    midpoints.keep(k);
  }
  for (;;) {
    sources.reading(n - 1);
    if (read_solution_record(&steps[n - 1], &times[n - 1], n_unknowns, x[n - 1]) == 0) break;
    midpoints.keep(n - 1);
    const int step = steps[1];
    if (step >= first + records) break;
    if (step >= first) {
      const double dt = install_window_sample(midpoints, W, n_unknowns, times, x);
      deformed.place(time_controls.time);
      set_amplitude(time_controls.time, solution);
      sources.sample(W, times);
      iron_loss_calculation_a_step(dt, ++b, 1);
      T += dt;
      t_dot_of_solution = rates;
    }
    shift_window(n, steps, times, x);
    sources.shift();
    midpoints.shift();
  }
  set_iron_loss_mirror_signs(nullptr);
  if (b != 2 * records) {
    error_message("****  the half period of %d steps from step %d cannot be read again from file_solutions ****\n",
                  records, first);
    EXIT(1);
  }
  return T;
}

// The run's averaging settings that each period's end reads.
struct AveragingRun {
  int N;             // STEP_INTERVAL: the period in steps
  int heated;        // records whose heat is summed (half of them with AVERAGE -1)
  bool half;         // AVERAGE -1: half a period stands for the whole
  int W, n;          // the difference rule and the records of the window
  int n_unknowns;
  int ne, nm;        // element and region entries
  bool sources_heat;  // conductor sources add their Joule heat
  bool demag, play_loss;
};

// The end of a period: its averages printed and filed, the iron loss (the
// second half mirrored for a half period), the result files of the period;
// the period's sums start again.
void finish_period(const AveragingRun &run, Period &p, std::vector<double> &source_heat, double **x,
                   RecordSources &sources, SlidingMidpointSamples &midpoints, DeformedNodesReplay &deformed) {
  // Half a period stands for the whole: the same average, over the
  // period twice as long, ending N/2 steps later.
  const double T = run.half ? 2.0 * p.T : p.T;
  const int last = run.half ? time_controls.step + (run.N - run.heated) : time_controls.step;
  const double H = p.H / p.T;
  for (int i = 0; i < run.ne; ++i) p.Qe[i] /= p.T;
  for (int i = 0; i < run.nm; ++i) p.Qm[i] /= p.T;
  heat_star_line(ffile_print_out->fp);
  fprintf(ffile_print_out->fp, "*             Average from  Step No. %5d to  Step No. %d. Period  %18.10e sec      *\n",
          last - run.N + 1, last, T);
  heat_star_line(ffile_print_out->fp);
  fputc('\n', ffile_print_out->fp);
  _addTarnJson_TagTag2("STEP", "PERIOD", T);
  if (print_out.Q_AVERAGE != 0 || print_out.HEAT != 0) print_Q_average_in_elements(H, p.Qm);
  if (run.sources_heat) {
    for (size_t k = 0; k < source_heat.size(); ++k) {
      field_sources.data[k]->joule_loss = source_heat[k] / p.T;
      source_heat[k] = 0.0;
    }
    if (print_out.Q_AVERAGE != 0 || print_out.HEAT != 0) print_source_Q_average(1.0, source_heat_json);
  }
  const double period_time = time_controls.time;
  double T_loss = p.T;
  int loss_steps = p.b;
  const bool mirrored = run.half && iron_loss_keeps_history();
  if (mirrored) {
    // The iron loss needs the whole period: the second half mirrored.
    T_loss += mirrored_iron_loss_half(last - run.N + 1, run.heated, run.W, run.n, run.n_unknowns, x, sources,
                                      midpoints, deformed);
    loss_steps = 2 * run.heated;
  }
  iron_loss_calculation(T_loss, loss_steps);
  shared_average_step_begin(last, period_time);
  if (heat_file()) {
    // The NASTRAN heat loads carry the elements' iron loss beside their Joule heat.
    if (post_data_file == 3) add_iron_loss_to_heat(p.Qe);
    output_heat_file(ffile_post_heat->fp, last, period_time, p.Qe);
  }
  if (mirrored) {
    time_controls.step = last;
    time_controls.time = period_time + p.T;
  }
  output_iron_loss(T_loss, loss_steps);
  // The energy change of the records over their own span (half a
  // period: half the loop, by its symmetry) per that span.
  if (run.play_loss) output_PlayModel_iron_loss_file(last, time_controls.time, p.T);
  if (run.demag) output_demagnetization_file(ffile_post_magnetization->fp, last, time_controls.time);
  shared_average_step_end();
  fprintf(ffile_check->fp, "finish output average. interval step=%d\n", 0);
  fflush(ffile_check->fp);
  fflush(ffile_print_out->fp);
  heat_reset(p, run.ne, run.nm);
}

// CADAS and HyperView: the heat, the iron loss and the demagnetization of
// every period go into the one result file (true); else the heat file of
// its own. Then the iron-loss files.
bool open_average_files() {
  const bool shared = open_shared_average_file();
  if (heat_file() && !shared) {
    if (post_file_out.HEAT == 2)
      ffile_open(ffile_post_heat, "w");
    else
      post_file_open(ffile_post_heat, postfile_heat);
  }
  prepare_iron_loss_files();
  return shared;
}

// The iron loss, demagnetization, play-model and heat files closed, the
// replays ended.
void close_average_files(const AveragingRun &run, bool shared) {
  free_iron_loss();
  ffile::close(post_data_file);
  if (run.demag) {
    clear_demagnetization();
    if (!shared) ffile_post_magnetization = post_file_close(ffile_post_magnetization);
  }
  if (run.play_loss) play_model_iron_loss_close();
  hysteresis_replay_end();
  if (heat_file() && !shared) ffile_post_heat = post_file_close(ffile_post_heat);
  if (shared) close_shared_average_file();
  close_NASTRAN_heat();
}

// Whether the run has conductor sources that carry their own current: their
// Joule heat joins the period's element heat (heat file) and is printed as
// their own table, averaged over the period.
bool conductor_sources_heat() {
  for (int k = 0; k < field_sources.no_field_sources; ++k)
    if (carries_own_current(field_sources.data[k]->type) != 0) return true;
  return false;
}

// The Joule heat of one sample over its step dt added to the period's sums:
// elements and regions (Qe_step, Qm_step: scratch of the step), thin
// conductors, conductor sources.
void add_sample_heat(const AveragingRun &run, double dt, double *Qe_step, double *Qm_step, Period &p,
                     std::vector<double> &source_heat) {
  double Q = Q_average_in_elements(Qe_step, Qm_step, dt);
  if (no_thin_conductor_elements != 0)
    Q += Q_in_thin_conductor_elements(Qe_step + no_v_elements, Qm_step + no_mat_properties);
  if (run.sources_heat) {
    // The conducting conductors of conductor sources: in the total only.
    Q += source_loss_of_conducting_materials();
    prepare_print_source_Q_average();
    cal_source_Q_in_elements(Qe_step);
    for (size_t k = 0; k < source_heat.size(); ++k) source_heat[k] += dt * field_sources.data[k]->joule_loss;
  }
  p.H += Q * dt;
  for (int i = 0; i < run.ne; ++i) p.Qe[i] += dt * Qe_step[i];
  for (int i = 0; i < run.nm; ++i) p.Qm[i] += dt * Qm_step[i];
}

// The play-model loss: the element energies of a record, taken into the
// period's change (in_window, record b of the period) or stored as the start.
void play_model_energy_of_record(double *record, bool in_window, int b) {
  double *keep = solution;
  solution = record;
  if (in_window)
    total_magnetic_energy_in_a_cycle(b);
  else
    storeEnergy_for_loss();
  solution = keep;
}

}  // namespace

// Each volume element's mirror sign (the array the iron loss reads), from
// the signs of the meshes.
std::vector<signed char> element_mirror_signs() {
  int mesh_signs[MAX_NUMBER_OF_MESHES];
  for (int &m : mesh_signs) m = -1;
  if (calculation.sliding_motion != 0 && half_period_mirror_signs(mesh_signs) != nullptr)
    for (int &m : mesh_signs) m = -1;
  std::vector<signed char> signs(static_cast<size_t>(no_v_elements > 0 ? no_v_elements : 1), -1);
  for (int i = 0; i < no_v_elements; ++i)
    signs[static_cast<size_t>(i)] = static_cast<signed char>(mesh_signs[mesh_no_of_element(&v_elements[i])]);
  return signs;
}

const char *half_period_mirror_signs(int *sign) {
  for (int m = 0; m < number_of_meshes; ++m) sign[m] = -1;
  if (calculation.sliding_motion == 0) return nullptr;
  if (calculation.dynamic_motion != 0) return "a rotor turned by a mechanical system";
  // The pitch, the direction and the sign of the faces' periodic condition,
  // one for all: a rotation (direction -1, pitch in rad) or a shift.
  double pitch = 0.0;
  int s = 0, direction = -1;
  for (int f = 0; f < sliding_faces.no_faces; ++f) {
    const _CYCLIC *c = sliding_faces.faces[f].cyclic;
    double p = 0.0;
    int d = -1;
    if (c == nullptr || (c->kind != 1 && c->kind != 2 && c->kind != 3) || !sliding_pitch(c, &p, &d) ||
        (c->SYMMETRICITY != 0 && c->SYMMETRICITY != 1) || p == 0.0)
      return "faces without a periodic or antiperiodic condition of a rotation or a shift";
    if (c->kind != 1) d = -1;
    const int cs = c->SYMMETRICITY == 1 ? -1 : 1;
    if (f > 0 && (p != pitch || cs != s || d != direction)) return "faces of different periodic conditions";
    pitch = p;
    s = cs;
    direction = d;
  }
  if (s == 0) return "faces without a periodic or antiperiodic condition of a rotation or a shift";
  constexpr double kDegree = 0.017453292519943295;
  const _OUTPUT_STEP_RANGE &range = multi_output_steps.steps[0];
  const int half = range.STEP_INTERVAL / 2;
  for (int m = 1; m < number_of_meshes; ++m) {
    const _MOTION *motion = rotor_motions != nullptr ? rotor_motions[m - 1] : nullptr;
    if (motion == nullptr) continue;
    // The one motion along the faces' pitch: the angle of a rotation, the
    // shift along the direction of a translation.
    _TIME_EVOLUTION *const along[4] = {motion->x_time, motion->y_time, motion->z_time, motion->phi_time};
    const int moving = direction < 0 ? 3 : direction;
    for (int k = 0; k < 4; ++k)
      if (k != moving && along[k] != nullptr)
        return "a moving mesh that moves otherwise than along the pitch of its faces' periodic condition";
    if (along[moving] == nullptr) continue;
    const double unit = direction < 0 ? kDegree : 1.0;
    // The motion over half the period, from each record of the half and the
    // one before it, in pitches: the same whole number for all.
    long turns = 0;
    for (int j = range.INITIAL_STEP - 1; j < range.INITIAL_STEP + half; ++j) {
      const double t0 = time_of_step(j), t1 = time_of_step(j + half);
      const double k = (time_function(t1, along[moving], 0) - time_function(t0, along[moving], 0)) * unit / pitch;
      const long whole = std::lround(k);
      if (!std::isfinite(k) || std::fabs(k - static_cast<double>(whole)) > 1e-6 ||
          (j >= range.INITIAL_STEP && whole != turns))
        return "a rotor or mover that does not move by the same whole number of pitches of its faces' periodic "
               "condition over half the period (STEP_INTERVAL/2 steps) from every step of the half";
      turns = whole;
    }
    sign[m] = s == -1 && (turns % 2 != 0) ? 1 : -1;
  }
  return nullptr;
}

void heat_averaging() {
  refuse_unbuilt_outputs();
  const _OUTPUT_STEP_RANGE &range = multi_output_steps.steps[0];
  const int N = range.STEP_INTERVAL;
  const bool half = post_file_out.AVERAGE == -1;
  // Records of a period whose heat is summed; with AVERAGE -1 they stand
  // for half the period.
  const int heated = half ? N / 2 : N;
  FILE *print = ffile_print_out->fp;
  FILE *check = ffile_check->fp;

  const int n_unknowns = open_solution_file();
  const unsigned long nu = static_cast<unsigned long>(n_unknowns > 0 ? n_unknowns : 1);
  // The window: TIME_DIFF 2 and 3 as in the time-step replay; TIME_DIFF 1
  // (and every TIME_DIFF of moving coils in the direct-current form) keeps
  // the record before the sample for its backward difference and reads
  // nothing after the sample.
  const int W = replay_difference_rule();
  const int n = W == 1 ? 2 : W;
  t_dot_of_solution = real_allocate(nu, "t_dot_of_solution in transient_output_control");
  int steps[3] = {};
  double times[3] = {};
  double *x[3] = {};
  for (int k = 0; k < n; ++k) x[k] = real_allocate(nu, "work in heat_averaging");
  // The motion terms' sample (place_motion_term_sample).
  std::vector<double> motion_terms;
  RecordSources sources(n);
  // Deforming meshes: every record's and sample's field on the nodes where
  // the motions had them at its time.
  DeformedNodesReplay deformed;
  // Sliding runs: the moving edges take each record's potentials.
  SlidingMidpointSamples midpoints(true, n_unknowns, n);
  double *const record_rates = t_dot_of_solution;
  auto window_sample = [&]() {
    place_motion_term_sample(n, n_unknowns, x, motion_terms);
    const double dt = install_window_sample(midpoints, W, n_unknowns, times, x);
    extend_motion_term_sample(midpoints, n_unknowns, x, motion_terms);
    return dt;
  };
  unsigned char *phi_flags = Phi_option != 0 ? set_phi_index(n_unknowns, no_nodes, nodes) : nullptr;
  if (given_potentials == nullptr && no_given_potentials > 0)
    given_potentials = real_allocate(static_cast<unsigned long>(no_given_potentials), "given_potentials");

  const bool shared = open_average_files();
  const int ne = no_v_elements + no_thin_conductor_elements;
  const int nm = no_mat_properties + no_smat_properties;
  double *Qe_step = real_allocate(static_cast<unsigned long>(ne + 1), "Q_in_v_elements");
  double *Qm_step = real_allocate(static_cast<unsigned long>(nm + 1), "Q_in_mat_regions");
  const bool sources_heat = conductor_sources_heat();
  std::vector<double> source_heat(static_cast<size_t>(field_sources.no_field_sources), 0.0);
  Period p;
  p.Qe = real_allocate(static_cast<unsigned long>(ne + 1), "Q_in_v_elements_average");
  p.Qm = real_allocate(static_cast<unsigned long>(nm + 1), "Q_in_mat_regions_average");

  CorrectionReplay corrections(n_unknowns, time_controls);
  // The hysteresis memory follows every record; the play-model loss takes
  // the change of the element energies between records.
  hysteresis_replay_start();
  // The magnets' demagnetization: the memory takes in every stored record,
  // the largest values of each interval go to the magnetization file.
  const bool demag = post_file_out.MAGNETIZATION == 2;
  if (demag) {
    if (!shared) post_file_open(ffile_post_magnetization, postfile_magnetization);
    magnet_replay_start();
  }
  const bool play_loss = play_model_iron_loss_mode() != 0;
  if (play_loss) play_model_iron_loss_prepare();
  const AveragingRun run{N, heated, half, W, n, n_unknowns, ne, nm, sources_heat, demag, play_loss};
  // The play-model energies of a record of the window, with that record's
  // own moving coils; the sample's are set again afterwards.
  auto loss_record = [&](double *record, bool in_window) {
    if (!play_loss) return;
    double *const sample_sources = A_source;
    for (int j = 0; j < n; ++j)
      if (record == x[j]) sources.at_record(j);
    play_model_energy_of_record(record, in_window, p.b);
    A_source = sample_sources;
  };
  for (int k = 0; k < n - 1; ++k) {
    sources.reading(k);
    if (read_solution_record(&steps[k], &times[k], n_unknowns, x[k]) == 0) {
      error_message("****  time step %d cannot be read from file_solutions ****\n", k);
      EXIT(1);
    }
    midpoints.keep(k);
    corrections.advance(k, steps, x);
    deformed.place(times[k]);
    sources.at_record(k);
    corrections.hysteresis_path(k, k, steps, x);
    hysteresis_replay_step(x[k]);
    if (demag) magnet_replay_step(x[k]);
    loss_record(x[k], false);
  }
  bool ended_by_read = false, done = false;
  int newest = n >= 2 ? steps[n - 2] : 0;  // the step of the newest record read
  while (!done) {
    sources.reading(n - 1);
    if (read_solution_record(&steps[n - 1], &times[n - 1], n_unknowns, x[n - 1]) == 0) {
      ended_by_read = true;
      break;
    }
    newest = steps[n - 1];
    midpoints.keep(n - 1);
    corrections.advance(n - 1, steps, x);
    time_controls.step = steps[1];
    if (time_controls.step > range.LAST_STEP) break;
    if (n == 3) midpoints.place_record(1);
    // The memories follow the record with its own sources, on its own nodes.
    deformed.place(times[1]);
    sources.at_record(1);
    corrections.hysteresis_path(1, n - 1, steps, x);
    hysteresis_replay_step(x[1]);
    if (demag) magnet_replay_step(x[1]);
    double *sample = x[1];  // the record the memory stands at (the window may average into x[0])
    if (time_controls.step < range.INITIAL_STEP) loss_record(sample, false);
    if (time_controls.step < range.INITIAL_STEP && iron_loss_keeps_history()) {
      // The iron loss starts its intervals from the field of the step before.
      window_sample();
      deformed.place(time_controls.time);
      set_amplitude(time_controls.time, solution);
      sources.sample(W, times);
      storeB_for_iron_loss();
    }
    if (time_controls.step >= range.INITIAL_STEP) {
      time_differentiation(n, n_unknowns, times, x, t_dot_of_solution, phi_flags);
      const double dt = window_sample();
      deformed.place(time_controls.time);
      set_amplitude(time_controls.time, solution);
      sources.sample(W, times);
      p.T += dt;
      ++p.b;
      // Temperature-dependent conductors (and laminations) conduct at the sample's temperatures.
      if (calculation.TEMP_DEPEND != 0) set_temperature_at_a_time(time_controls.time);
      iron_loss_calculation_a_step(dt, p.b, 0);
      if (demag) calculate_demagnetization_a_step();
      add_sample_heat(run, dt, Qe_step, Qm_step, p, source_heat);
      deformed.place(times[1]);
      loss_record(sample, true);
      if (p.b == heated) {
        finish_period(run, p, source_heat, x, sources, midpoints, deformed);
        done = half;
      }
    }
    t_dot_of_solution = record_rates;
    shift_window(n, steps, times, x);
    sources.shift();
    midpoints.shift();
  }
  t_dot_of_solution = record_rates;
  fprintf(check, "last stepNo.= %d\n", p.b);
  fflush(check);
  // A file that ends inside the averaged range before the run's last step (a
  // shorter run's solutions) leaves an average unmade: the run stops once its
  // files are closed. At the run's last step the print file notes it.
  const bool short_range = ended_by_read && time_controls.step < range.LAST_STEP;
  const int missing = short_range && newest < time_controls.total_steps ? newest + 1 : 0;
  if (short_range && missing == 0)
    fprintf(print, "\n****  time step %d cannot be read from file_solutions ****\n", time_controls.step + W / 2);
  close_average_files(run, shared);
  FREE(&Qe_step, "Q_in_v_elements");
  FREE(&Qm_step, "Q_in_mat_regions");
  FREE(&p.Qe, "Q_in_v_elements_average");
  FREE(&p.Qm, "Q_in_mat_regions_average");
  for (int k = 0; k < n; ++k) FREE(&x[k], "work in heat_averaging");
  solution = nullptr;
  motion_term_solution = nullptr;
  FREE(&t_dot_of_solution, "t_dot_of_solution");
  if (phi_flags != nullptr) FREE(&phi_flags, "potential_index");
  close_solution_file();
  if (missing != 0) {
    error_message("****  time step %d cannot be read from file_solutions ****\n", missing);
    EXIT(1);
  }
}
