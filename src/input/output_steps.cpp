/*
 * Reads the output-step ranges into one table and answers questions about it: whether a step is
 * output, how many are, and which comes last. The queries rely on the order that the reader
 * enforces, and the last-step query needs at least one range. The AC phase count uses only its
 * arguments.
 */
#include "input/output_steps.h"

#include <cmath>

#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "input/time_controls.h"

_MULTI_OUTPUT_STEPS multi_output_steps = {};

void read_output_steps() {
  _FFILE *f = ffile_control_input;
  const int total = time_controls.total_steps;
  KavIO::readInputFile(
      f, "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * ALL_STEP_OUTPUT * CONT *\n",
      "%d %d %d %d %d %d %d",
      [total] {
        return i1 >= 1 && i1 <= total && i2 >= i1 && i3 >= 1 && (i5 == 0 || i5 == 1) && i6 >= 0 && i7 >= 0;
      },
      &i1, &i2, &i3, &i4, &i5, &i6, &i7);
  const int count = i7 == 0 ? 1 : i7;
  // CONT 0 and 1 both mean a single range, so no continuation card follows.
  KavIO::requireCount(f, "CONT", count - 1);
  multi_output_steps.count = count;
  multi_output_steps.steps =
      CALLOC_T<_OUTPUT_STEP_RANGE>(static_cast<unsigned long>(count), "multi_output_steps.steps");
  multi_output_steps.steps[0] = {i1, i2, i3};
  time_controls.TIME_DIFF = (i4 == 1 || i4 == 2) ? i4 : 3;
  multi_output_steps.RESTART_FILE_OPTION = i5;
  multi_output_steps.ALL_STEP_OUTPUT = i6;
  for (int k = 1; k < count; ++k) {
    // A range may begin on the step where the previous one ended; total_output_steps still counts
    // that step once.
    const int previous_last = multi_output_steps.steps[k - 1].LAST_STEP;
    KavIO::readInputFile(
        f, "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL *\n", "%d %d %d",
        [previous_last] { return i1 >= previous_last && i2 >= i1 && i3 >= 1; }, &i1, &i2, &i3);
    multi_output_steps.steps[k] = {i1, i2, i3};
  }
}

int is_output_step(int step) {
  for (int k = 0; k < multi_output_steps.count; ++k) {
    const _OUTPUT_STEP_RANGE &r = multi_output_steps.steps[k];
    for (int c = r.INITIAL_STEP; c <= r.LAST_STEP; c += r.STEP_INTERVAL) {
      if (c == step) return 1;
      // Later ranges start no earlier than this one's LAST_STEP, so they cannot contain the step
      // either.
      if (c > step) return 0;
    }
  }
  return 0;
}

int total_output_steps(int first, int last) {
  int n = 0;
  for (int s = first; s <= last; ++s) n += is_output_step(s);
  return n;
}

int total_output_phases(double initial, double last, double interval) {
  auto at_last = [last](double p) {
    return last != 0.0 ? std::fabs(p / last - 1.0) < 1e-6 : std::fabs(p) < 1e-20;
  };
  int n = 0;
  // Repeated addition can overshoot the last phase slightly, which at_last still accepts; 0 to 90
  // by 30 gives 4.
  for (double p = initial; p <= last || at_last(p); p += interval) ++n;
  return n;
}

int get_output_last_step() {
  const _OUTPUT_STEP_RANGE &r = multi_output_steps.steps[multi_output_steps.count - 1];
  // Integer division drops the remainder: 1 to 10 by 4 ends at 9.
  return r.INITIAL_STEP + r.STEP_INTERVAL * ((r.LAST_STEP - r.INITIAL_STEP) / r.STEP_INTERVAL);
}
