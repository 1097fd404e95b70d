// The seam through which the boundary-condition section hands the sliding-face
// cards to the sliding-surface module (interfaces/, a floor above), which
// installs its readers before the control input is read; and the output
// symmetry record the section sets.
#include "boundary/boundary_conditions_reader.h"
#include "input/calculation.h"
#include "input/section_stub.h"

SlidingFaceCardReaders sliding_face_card_readers = {nullptr, nullptr};

// Every run installs the readers before it reads the control input. A
// program linked without them (the unit tests of the lower floors) cannot
// set up a sliding face: a sliding-motion input stops there, as an internal
// error, instead of going on without its faces.
void set_slide_condition(int surface_mat_id, int division, double fittness, _CYCLIC *cyclic, int option) {
  if (sliding_face_card_readers.set_slide_condition != nullptr) {
    sliding_face_card_readers.set_slide_condition(surface_mat_id, division, fittness, cyclic, option);
    return;
  }
  if (calculation.sliding_motion != 1) return;
  if (surface_mat_id > 0 || surface_mat_id == -1)
    service_not_installed("The boundary-condition section", "the reader of the sliding faces");
}

void set_sliding_line_input(int line_input) {
  if (sliding_face_card_readers.set_sliding_line_input != nullptr)
    sliding_face_card_readers.set_sliding_line_input(line_input);
}

OUTPUT_SYMMETRY symmetry = {0, 0, 0, 0, 0};
