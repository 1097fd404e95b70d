#include "core/phases.h"

#include "input/control_input.h"

// The system-matrix phase: unknowns, profile, "system_matrices".
void make_system_matrices() {
  if (job_task.MAKE_SYSTEM_MATRICES == 0) return;
}
