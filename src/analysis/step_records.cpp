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

int IsOutputStep(int step) {
  if (multi_output_steps.RESTART_FILE_OPTION != 1) return 1;
  // Without the output-step ranges every step is kept: a step too many is
  // better than a lost one.
  if (solve_phase_services.is_output_step == nullptr) return 1;
  int w = time_controls.TIME_DIFF;
  if (calculation.STATIC || Direct_Current || w < 1) w = 1;
  const int h = w / 2;
  for (int k = step - h; k <= step + h; k++)
    if (solve_phase_services.is_output_step(k)) return 1;
  return 0;
}
