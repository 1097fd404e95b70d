/*
 * Keeps running maxima of three magnet values per element over an interval of steps and writes
 * them as one data set. Each step's evaluation raises the entries in the shared arrays, and the
 * output writes them and resets them, so the next interval starts afresh. Clearing comes after the
 * last output, since it drops whatever has not been written.
 */
#include "post/demagnetization_output.h"

#include <cmath>

#include "core/allocate.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "formats/output_file_type.h"
#include "post/magnetization_output.h"
#include "quantities/element_magnetization.h"

DEMAGNETIZATION demagnetization = {nullptr, nullptr, nullptr};

namespace {

// Starting values in the order ratio, permeance, knee. A magnet element whose values never exceed
// them is written with these numbers, so a negative value never shows.
constexpr double RESET[3] = {1e-30, 1e-30, 0.0};

bool takes_part(const _V_ELEMENT &e) {
  return e.material != nullptr && (e.material->flags & MAT_FLAG_OUTPUT) != 0 && e.material->source_type == 2;
}

// The index order must match RESET and the first three entries that the values function fills.
double *array(int k) {
  return k == 0 ? demagnetization.ratio : k == 1 ? demagnetization.permeance : demagnetization.knee;
}

void reset() {
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < no_v_elements; ++i) array(k)[i] = RESET[k];
}

}  // namespace

void calculate_demagnetization_a_step() { calculate_demagnetization_a_step(element_magnetization); }

void calculate_demagnetization_a_step(ElementMagnetizationValues values) {
  // The ratio pointer stands for all three arrays in the null tests, so they are made and released
  // together.
  if (demagnetization.ratio == nullptr) {
    const unsigned long n = no_v_elements > 0 ? no_v_elements : 1;
    demagnetization.ratio = real_allocate(n, "demagnetization");
    demagnetization.permeance = real_allocate(n, "permeance");
    demagnetization.knee = real_allocate(n, "knee point");
    reset();
  }
  for (int i = 0; i < no_v_elements; ++i) {
    if (!takes_part(v_elements[i])) continue;
    double v[4];
    values(&v_elements[i], v);
    for (int k = 0; k < 3; ++k) {
      // Kept 0.2 with new values 0.15, then 0.3, ends at 0.3.
      double &kept = array(k)[i];
      // A value that is not a number leaves the kept one.
      if (!std::isnan(v[k]) && !std::isnan(kept) && v[k] > kept) kept = v[k];
    }
  }
}

void output_demagnetization_file(FILE *file, int step, double time) {
  _FILE_TYPE &w = output_file_type;
  w.set_stored_area(no_v_elements, 3, 0, 0, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  w.write_step(file, step, data_M_E, time);
  if (post_file_out.ELEM_OUT != 0 && demagnetization.ratio != nullptr) {
    char label[] = "DEMAGNETIZATION - RATIO, PERMEANCE, KNEE";
    w.write_eval_header(file, step, data_M_E, time, label, 3);
    for (int i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT &e = v_elements[i];
      if (!takes_part(e)) continue;
      double values[3] = {demagnetization.ratio[i], demagnetization.permeance[i], demagnetization.knee[i]};
      w.write_eval_data(file, e.number, 3, values, e.type->no_nodes + (post_data_file == 4 ? 300 : 0));
    }
    w.write_terminator2(file);
  }
  if (post_data_file == 4) {
    DUDIV_magnetization(file, time);
  } else {
    char tag[] = "MAGNET";
    w.post_data_output(file, step, tag, 50, 2, time);
  }
  fflush(file);
  // Without a step since the arrays were released there is nothing to reset, and writing through
  // null pointers would fail.
  if (demagnetization.ratio != nullptr) reset();
}

void clear_demagnetization() {
  FREE(&demagnetization.ratio, "demagnetization");
  FREE(&demagnetization.permeance, "permeance");
  FREE(&demagnetization.knee, "knee point");
}
