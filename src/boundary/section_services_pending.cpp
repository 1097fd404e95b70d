// Stand-ins for the services of the sliding interfaces and of the output
// symmetry that the boundary-condition section calls, until those modules
// are part of the build (the owners' definitions take their place then).
#include "boundary/boundary_conditions_reader.h"
#include "input/calculation.h"
#include "input/section_stub.h"

SlidingFaceCardReaders sliding_face_card_readers = {nullptr, nullptr};

// Without the readers of the sliding faces a sliding face cannot be set up:
// a run that asks for one stops instead of going on without it.
void set_slide_condition(int surface_mat_id, int division, double fittness, _CYCLIC *cyclic, int option) {
  if (sliding_face_card_readers.set_slide_condition != nullptr) {
    sliding_face_card_readers.set_slide_condition(surface_mat_id, division, fittness, cyclic, option);
    return;
  }
  if (calculation.sliding_motion != 1) return;
  if (surface_mat_id > 0 || surface_mat_id == -1)
    section_not_available("The boundary-condition section", "a sliding face");
}

void set_sliding_line_input(int line_input) {
  if (sliding_face_card_readers.set_sliding_line_input != nullptr)
    sliding_face_card_readers.set_sliding_line_input(line_input);
}

OUTPUT_SYMMETRY symmetry = {0, 0, 0, 0, 0};
