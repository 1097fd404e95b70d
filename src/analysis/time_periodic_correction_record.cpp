#include "analysis/time_periodic_correction_record.h"

#include "input/time_controls.h"

_FFILE *ffile_time_correction_solutions = nullptr;

void move_time_loop_back(int steps, double dt, TIME_CONTROLS *controls) {
  controls->time -= steps * dt;
  controls->step -= steps;
  controls->step_in_segment -= steps;
}
