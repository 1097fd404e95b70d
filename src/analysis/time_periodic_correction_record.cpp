#include "analysis/time_periodic_correction_record.h"

#include "input/time_controls.h"

_FFILE *ffile_time_correction_solutions = nullptr;

int locate_time_step(const TIME_CONTROLS *controls, int step, int *in_segment) {
  int before = 0, last = -1;
  for (int i = 0; controls->segments != nullptr && i < controls->NO_DATA; i++) {
    const int count = controls->segments[i].NO_STEPS;
    if (count < 1) continue;
    if (step <= before + count) {
      *in_segment = step - before;
      return i;
    }
    last = i;
    before += count;
  }
  // Past the table: counted on in the last segment.
  *in_segment = last >= 0 ? step - before + controls->segments[last].NO_STEPS : step;
  return -1;
}

long last_time_step(const TIME_CONTROLS *controls) {
  // As locate_time_step counts: segments without steps hold none.
  long last = 0;
  for (int i = 0; controls->segments != nullptr && i < controls->NO_DATA; i++)
    if (controls->segments[i].NO_STEPS >= 1) last += controls->segments[i].NO_STEPS;
  return last;
}

void move_time_loop_back(int steps, double dt, TIME_CONTROLS *controls) {
  int in_segment = 0;
  for (int k = 0; k < steps && controls->step > 0; k++) {
    // Each step goes back by its own length, that of its time segment.
    const int i = locate_time_step(controls, controls->step, &in_segment);
    controls->time -= i >= 0 ? controls->segments[i].DELTA_TIME : dt;
    controls->step--;
  }
  locate_time_step(controls, controls->step, &in_segment);
  controls->step_in_segment = in_segment;
}
