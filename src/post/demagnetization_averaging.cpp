#include "post/demagnetization_averaging.h"

#include <cstdio>

#include "circuits/source_amplitudes.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/solution_values.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/time_controls.h"
#include "mesh/meshed_model.h"
#include "post/demagnetization_output.h"
#include "post/heat_averaging.h"
#include "formats/output_file_type.h"
#include "post/output_dispatch.h"
#include "post/hysteresis_replay.h"
#include "json/tarn_json.h"
#include "post/magnet_replay.h"
#include "post/transient_output.h"
#include "quantities/iron_loss.h"
#include "sources/field_sources.h"
#include "sources/motions_reader.h"
#include "sources/source_settings.h"

namespace {

void star_line(FILE *f) {
  for (int i = 0; i < 97; ++i) fputc('*', f);
  fputc('\n', f);
}

// The second half of a half-period interval (AVERAGE -1) for the iron
// loss: the stored half, steps first .. first + records - 1, replayed once
// more with the opposite sign (an antiperiodic excitation). Each step's
// interval is the time from the step before it, the first one's from the
// step before the half. Reopens the solution file and leaves it open;
// returns the length of the replayed half and counts its steps on b.
double mirrored_static_half(int first, int records, int n_unknowns, double *x, int &b,
                            DeformedNodesReplay &deformed) {
  close_solution_file();
  if (open_solution_file() != n_unknowns) {
    error_message("****  file_solutions changed while it was replayed ****\n");
    EXIT(1);
  }
  // Sliding runs: a rotor by the sign of its turn over the half, the rest
  // reversed.
  const std::vector<signed char> signs = element_mirror_signs();
  set_iron_loss_mirror_signs(signs.data());
  double T = 0.0, previous_time = 0.0;
  bool have_previous = false;
  const int end = b + records;
  int step = 0;
  double time = 0.0;
  while (b < end && read_solution_record(&step, &time, n_unknowns, x) != 0) {
    if (step >= first + records) break;
    if (step >= first && have_previous) {
      const double dt = time - previous_time;
      solution = x;
      time_controls.step = step;
      time_controls.time = time;
      deformed.place(time);
      set_amplitude(time, solution);
      // Moving coils stand where the record's step put them, as in the
      // first reading.
      if (calculation.coil_motion == 1) {
        if (calculation.MOTION == 1) moved_position(time);
      } else if (A_source != nullptr && no_source_variables > 0) {
        totaling_A_source(A_source, no_source_variables);
      }
      iron_loss_calculation_a_step(dt, ++b, 1);
      T += dt;
    }
    have_previous = step >= first - 1;
    previous_time = time;
  }
  set_iron_loss_mirror_signs(nullptr);
  if (b != end) {
    error_message("****  the half period of %d steps from step %d cannot be read again from file_solutions ****\n",
                  records, first);
    EXIT(1);
  }
  return T;
}

}  // namespace

void demagnetization_averaging() {
  const _OUTPUT_STEP_RANGE &range = multi_output_steps.steps[0];
  const int N = range.STEP_INTERVAL;
  FILE *check = ffile_check->fp;
  const bool demag = post_file_out.MAGNETIZATION == 2;
  const bool loss = isIronLossCalInSTATIC() != 0;
  // AVERAGE -1: the stored half period stands for the whole, its iron loss
  // from the half and the half mirrored.
  const bool half = post_file_out.AVERAGE == -1;
  const int records = half ? N / 2 : N;

  const int n_unknowns = open_solution_file();
  double *x = real_allocate(static_cast<unsigned long>(n_unknowns > 0 ? n_unknowns : 1), "work in heat_averaging");
  if (no_source_variables > 0)
    A_source = real_allocate(static_cast<unsigned long>(no_source_variables), "A_source in transient_output_control");
  if (given_potentials == nullptr && no_given_potentials > 0)
    given_potentials = real_allocate(static_cast<unsigned long>(no_given_potentials), "given_potentials");
  // CADAS and HyperView: the demagnetization and the iron loss of every
  // period go into the one result file.
  const bool shared = open_shared_average_file();
  if (demag) {
    if (!shared) post_file_open(ffile_post_magnetization, postfile_magnetization);
    magnet_replay_start();
  }
  hysteresis_replay_start();
  if (loss) prepare_iron_loss_files();
  // Deforming meshes: every record's field on the nodes where its step had them.
  DeformedNodesReplay deformed;

  int b = 0, step = 0;
  double time = 0.0;
  // The period of the static iron loss: the steps' spacing, the first step
  // of an interval taking that of the second (it has no interval of its own).
  // A half period takes each step's own interval, the first one's from the
  // step before the half (INITIAL_STEP 2 or later), as its mirrored reading
  // does: the two add up to the period whatever the half's length.
  double T = 0.0, previous_time = 0.0;
  bool ended_by_read = false;
  int newest = 0;  // the step of the newest record read
  for (;;) {
    if (read_solution_record(&step, &time, n_unknowns, x) == 0) {
      ended_by_read = true;
      break;
    }
    newest = step;
    if (step > range.LAST_STEP) break;
    time_controls.step = step;
    time_controls.time = time;
    deformed.place(time);
    // Every stored step, inside the interval or before it, demagnetizes
    // (moving coils: with the source potential stored with the record).
    if (demag) magnet_replay_step(x);
    hysteresis_replay_step(x);
    solution = x;
    set_amplitude(time, solution);
    // Moving coils stand where the step put them, their summed source
    // potential the record's own; fixed ones are summed at its amplitudes.
    if (calculation.coil_motion == 1) {
      if (calculation.MOTION == 1) moved_position(time);
    } else if (A_source != nullptr && no_source_variables > 0) {
      totaling_A_source(A_source, no_source_variables);
    }
    const double dt = time - previous_time;
    previous_time = time;
    if (step < range.INITIAL_STEP) {
      if (loss) storeB_for_iron_loss();
      continue;
    }
    if (demag) calculate_demagnetization_a_step();
    ++b;
    if (loss) {
      T += half ? dt : b == 2 ? 2.0 * dt : b > 2 ? dt : 0.0;
      iron_loss_calculation_a_step(dt, b, 0);
    }
    if (b == records) {
      // Half a period: the same half once more, mirrored; the period ends
      // N/2 steps after the stored half.
      const int last = step + (N - records);
      if (half) T += mirrored_static_half(step - records + 1, records, n_unknowns, x, b, deformed);
      shared_average_step_begin(last, time);
      if (loss) {
        star_line(ffile_print_out->fp);
        fprintf(ffile_print_out->fp,
                "*             Average from  Step No. %5d to  Step No. %d. Period  %18.10e sec      *\n", last - N + 1,
                last, T);
        star_line(ffile_print_out->fp);
        fputc('\n', ffile_print_out->fp);
        _addTarnJson_TagTag2("STEP", "PERIOD", T);
        iron_loss_calculation(T, b);
        output_iron_loss(T, b);
      }
      if (demag) output_demagnetization_file(ffile_post_magnetization->fp, step, time);
      shared_average_step_end();
      fprintf(check, "finish output average. interval step=%d\n", 0);
      fflush(check);
      b = 0;
      T = 0.0;
      if (half) {
        time_controls.step = last;
        break;
      }
    }
  }
  fprintf(check, "last stepNo.= %d\n", b);
  fflush(check);
  // A file that ends inside the averaged range before the run's last step (a
  // shorter run's solutions) leaves an average unmade: the run stops once its
  // files are closed.
  const bool short_range = ended_by_read && time_controls.step < range.LAST_STEP;
  const int missing = short_range && newest < time_controls.total_steps ? newest + 1 : 0;
  if (short_range && missing == 0)
    fprintf(ffile_print_out->fp, "\n****  time step %d cannot be read from file_solutions ****\n",
            time_controls.step + 1);
  if (loss) free_iron_loss();
  ffile::close(post_data_file);
  if (demag) {
    clear_demagnetization();
    if (!shared) ffile_post_magnetization = post_file_close(ffile_post_magnetization);
  }
  if (shared) close_shared_average_file();
  FREE(&x, "work in heat_averaging");
  solution = nullptr;
  if (A_source != nullptr) FREE(&A_source, "A_source");
  hysteresis_replay_end();
  close_solution_file();
  if (missing != 0) {
    error_message("****  time step %d cannot be read from file_solutions ****\n", missing);
    EXIT(1);
  }
}
