// Stand-ins for the services of the sliding interfaces and of the output
// symmetry that the boundary-condition section calls, until those modules
// are part of the build (the owners' definitions take their place then).
#include "boundary/boundary_conditions_reader.h"
#include "input/calculation.h"
#include "input/section_stub.h"

// Without the sliding interfaces a sliding face cannot be set up: a run that
// asks for one stops instead of going on without it.
void set_slide_condition(int surface_mat_id, int, double, _CYCLIC *, int) {
  if (calculation.sliding_motion != 1) return;
  if (surface_mat_id > 0 || surface_mat_id == -1)
    section_not_available("The boundary-condition section", "a sliding face");
}

void set_sliding_line_input(int) {}

OUTPUT_SYMMETRY symmetry = {0, 0, 0, 0, 0};
