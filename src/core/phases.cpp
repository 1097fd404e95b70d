#include "core/phases.h"

#include "input/control_input.h"

// The mesh, matrix and result work of these phases joins as the mesh model,
// assembly and post-processing subsystems arrive; until then a phase does no
// work, whatever its switch.
void pre_processing() {}

void make_system_matrices() {
  if (job_task.MAKE_SYSTEM_MATRICES == 0) return;
}

void post_processing() {
  if (job_task.POST_PROCESSING == 0) return;
}
