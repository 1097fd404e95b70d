#include "analysis/step_records.h"

#include <cmath>

#include "analysis/motion_steps.h"
#include "analysis/sliding_surface_steps.h"
#include "analysis/solve_phase_services.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/output_steps.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "sources/demagnetization_file.h"
#include "sources/magnet_nonlinear.h"

void store_step_record(int step, double time, int n, double *x) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(x[i])) {
      error_message("*** Error: the solution of step %d is not a number. Job stops.\n", step);
      EXIT(1);
    }
  write_moving_coil_source_record(time, x);
  solve_phase_services.file_solutions_write_1(step, time, n, x, ffile_solutions);
  sliding_surface_record();
  if (MagnetNonlinearFlag) write_dBr(ffile_demagnetization_solutions, step);
}

// A step is kept when the replay's window of an output step reads it: a
// static step and a direct-current step of standing sources alone; a
// transient step with the one before it, whose record gives the backward
// difference of TIME_DIFF 1 and the midpoint of TIME_DIFF 2 (moving coils in
// the direct-current form: the rate of their source potentials over the
// step, whatever TIME_DIFF), and with TIME_DIFF 2 and 3 the one after.
// Keeping only the output step itself let TIME_DIFF 1 difference it
// against the previous output step, many steps back.
int IsOutputStep(int step) {
  if (multi_output_steps.RESTART_FILE_OPTION != 1) return 1;
  // Without the output-step ranges every step is kept: a step too many is
  // better than a lost one.
  if (solve_phase_services.is_output_step == nullptr) return 1;
  const bool moving_direct_current = Direct_Current && calculation.coil_motion == 1;
  const bool single = calculation.STATIC || (Direct_Current && !moving_direct_current);
  const int w = time_controls.TIME_DIFF;
  const int before = single ? 0 : 1;
  const int after = single || moving_direct_current || w < 2 ? 0 : 1;
  // An output step k reads the steps k - before .. k + after: this step is
  // kept when an output step lies in step - after .. step + before.
  for (int k = step - after; k <= step + before; k++)
    if (solve_phase_services.is_output_step(k)) return 1;
  return 0;
}
