/*
 * Reads the first output-step card, which gives the number of ranges and the run-wide options,
 * then one shorter card per further range, and stores them in multi_output_steps.
 */
#include "post/output_steps.h"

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
        // The last step is not checked against the total here, and i4 passes with any value
        // because it is normalised below.
        return i1 >= 1 && i1 <= total && i2 >= i1 && i3 >= 1 && (i5 == 0 || i5 == 1) && i6 >= 0 && i7 >= 0;
      },
      &i1, &i2, &i3, &i4, &i5, &i6, &i7);
  // The count includes the range on this first card: 0 and 1 both mean no further card, 3 means
  // two more.
  const int count = i7 == 0 ? 1 : i7;
  multi_output_steps.count = count;
  multi_output_steps.steps =
      CALLOC_T<_OUTPUT_STEP_RANGE>(static_cast<unsigned long>(count), "multi_output_steps.steps");
  multi_output_steps.steps[0] = {i1, i2, i3};
  time_controls.TIME_DIFF = (i4 == 1 || i4 == 2) ? i4 : 3;
  multi_output_steps.RESTART_FILE_OPTION = i5;
  multi_output_steps.ALL_STEP_OUTPUT = i6;
  for (int k = 1; k < count; ++k) {
    // Ranges must ascend but may share an end step: after 1 to 10, a range starting at 10 is
    // accepted and one starting at 9 is not.
    const int previous_last = multi_output_steps.steps[k - 1].LAST_STEP;
    KavIO::readInputFile(
        f, "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL *\n", "%d %d %d",
        [previous_last] { return i1 >= previous_last && i2 >= i1 && i3 >= 1; }, &i1, &i2, &i3);
    multi_output_steps.steps[k] = {i1, i2, i3};
  }
}
