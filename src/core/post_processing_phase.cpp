#include "core/phases.h"

#include "input/control_input.h"

// Post-processing: replay of the stored solutions into results and "output.json".
void post_processing() {
  if (job_task.POST_PROCESSING == 0) return;
}
