#include "post/transient_output.h"

#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/run_control.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "input/time_controls.h"
#include "post/output_dispatch.h"
#include "post/output_steps.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

_POST_SOLUTION_READER post_solution_reader = {};
_POST_REPLAY_STATE post_replay = {};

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

void time_differentiation_for_COIL_MOTION(int row, int n, double *t, double **x, double *d) {
  const double dt = t[row + 1] - t[row];
  for (int i = 0; i < n; ++i) d[i] = (x[row + 1][i] - x[row][i]) / dt;
}

void totaling_A_source(double *A, int n) {
  for (int i = 0; i < n; ++i) A[i] = 0.0;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != 0 || s->field.external == nullptr || s->field.external->A_source == nullptr) continue;
    const double a = s->amplitude;
    const double *As = s->field.external->A_source;
    for (int i = 0; i < n; ++i) A[i] += a * As[i];
  }
}

void set_amplitude(double t, double *) { set_amplitude_of_field_sources(t); }

namespace {

// The step's sources: amplitudes at the step's time, then the summed COIL
// source potentials.
void circuit_update_and_sources() {
  set_amplitude(time_controls.time, post_replay.solution);
  if (post_replay.A_source != nullptr) totaling_A_source(post_replay.A_source, no_source_variables);
}

void stop_unreadable(int slot) {
  error_message("****  time step %d cannot be read from file_solutions ****\n", slot);
  EXIT(1);
}

void stop_truncated() {
  error_message("****  file %s ends inside a solution record ****\n", ffile_solutions->name);
  EXIT(1);
}

}  // namespace

void transient_output_control() {
  if (post_file_out.AVERAGE != 0) {
    error_message("**** AVERAGE: period-averaged heat output is not available in this build ****\n");
    EXIT(1);
  }
  if (post_solution_reader.open == nullptr) {
    // Nothing can be replayed; the JSON document is still written.
    if (check_file_open())
      fprintf(ffile_check->fp, "**** no solution-file reader in this build: stored solutions are not replayed ****\n");
    ffile::close(0);
    return;
  }
  if (calculation.coil_motion != 0 || Direct_Current != 0) {
    error_message("**** replay of coil-motion or direct-current runs is not available in this build ****\n");
    EXIT(1);
  }
  const int W = time_controls.TIME_DIFF;
  FILE *print = ffile_print_out->fp;
  const int last = get_output_last_step();

  const int n_unknowns = post_solution_reader.open();
  if (n_unknowns < 0) {
    error_message("****  file %s cannot be read ****\n", ffile_solutions->name);
    EXIT(1);
  }
  post_replay.no_unknowns = n_unknowns;
  const unsigned long nu = static_cast<unsigned long>(n_unknowns);

  // Window size. A transient run with TIME_DIFF 1 keeps two records so
  // that the backward difference of its derivative rule has both.
  int n;
  if (calculation.TRANSIENT == 0) {
    n = 1;
  } else {
    n = W == 1 ? 2 : W;
    post_replay.t_dot_of_solution = real_allocate(nu, "t_dot_of_solution in transient_output_control");
  }
  const int h = n / 2;
  int steps[3] = {};
  double times[3] = {};
  double *x[3] = {};
  for (int k = 0; k < n; ++k) x[k] = real_allocate(nu, "work in transient_output_control");
  if (no_source_variables > 0 && post_replay.A_source == nullptr)
    post_replay.A_source =
        real_allocate(static_cast<unsigned long>(no_source_variables), "A_source in transient_output_control");

  output_prepare();

  for (int k = 0; k < n - 1; ++k) {
    const int got = post_solution_reader.read(&steps[k], &times[k], n_unknowns, x[k]);
    if (got < 0) stop_truncated();
    if (got == 0) stop_unreadable(k);
    post_replay.solution = x[k];
  }

  bool ended_by_read = false;
  for (;;) {
    const int got = post_solution_reader.read(&steps[n - 1], &times[n - 1], n_unknowns, x[n - 1]);
    if (got < 0) stop_truncated();
    if (got == 0) {
      ended_by_read = true;
      break;
    }
    time_controls.step = steps[h];
    if (time_controls.step > last) break;
    const bool output_step = is_output_step(time_controls.step) != 0;
    const bool processed =
        (IsOnlyDoPostprocessing() != 0 || multi_output_steps.RESTART_FILE_OPTION == 1) ? output_step : true;
    if (processed) {
      if (calculation.TRANSIENT != 0)
        time_differentiation(n, n_unknowns, times, x, post_replay.t_dot_of_solution, nullptr);
      const int rule = n == 1 ? 3 : W;
      if (rule == 2) {
        time_controls.time = (times[0] + times[1]) * 0.5;
        for (unsigned long i = 0; i < nu; ++i) x[0][i] = (x[0][i] + x[1][i]) * 0.5;
        post_replay.solution = x[0];
      } else {
        time_controls.time = times[h];
        post_replay.solution = x[h];
        if (time_controls.segments != nullptr) {
          if (rule == 3 && h + 1 < n) time_controls.segments[0].DELTA_TIME = times[h + 1] - times[h];
          if (rule == 1 && h >= 1) time_controls.segments[0].DELTA_TIME = times[h] - times[h - 1];
        }
      }
      circuit_update_and_sources();
      const double dt = time_controls.segments != nullptr ? time_controls.segments[0].DELTA_TIME : 0.0;
      if (multi_output_steps.ALL_STEP_OUTPUT != 0 || output_step) {
        print_output_file(time_controls.step, time_controls.time, dt);
        if (output_step) post_calculation(time_controls.step, time_controls.time, dt);
      }
    }
    // The window moves by one record; the buffers rotate, nothing is copied.
    double *oldest = x[0];
    for (int k = 0; k + 1 < n; ++k) {
      steps[k] = steps[k + 1];
      times[k] = times[k + 1];
      x[k] = x[k + 1];
    }
    x[n - 1] = oldest;
  }
  if (ended_by_read && time_controls.step < last)
    fprintf(print, "\n****  time step %d cannot be read from file_solutions ****\n", time_controls.step + h);
  output_close();
  if (post_solution_reader.close) post_solution_reader.close();
}
