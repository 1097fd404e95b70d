// The field of one COIL source at a global point: the sum of its elements'
// fields, each evaluated in the element's own coordinate system.
#include "coils/external_field.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"

namespace {

// Moving coils need the motion transforms of positions and vectors, which
// this build does not have: their field is refused rather than given at rest.
void refuse_moving_source(const _EXTERNAL_FIELD *f) {
  if (f->motion == nullptr && !(calculation.coil_motion == 1 && calculation.mesh_motion == 0)) return;
  error_message("**** The field of a moving COIL source cannot be evaluated: coil motion is not available in "
                "this build. ****\n");
  EXIT(1);
}

template <bool want_A>
void sum_elements(_EXTERNAL_FIELD *f, double *point, double *out) {
  refuse_moving_source(f);
  out[0] = out[1] = out[2] = 0.0;
  double local[3], value[3] = {0.0, 0.0, 0.0}, global[3];
  for (int i = 0; i < f->no_elements; ++i) {
    _FIELD_PARAMETER *param = &f->field[i];
    const int id = f->field_ids[i];
    if (param->ndiv != 0 && id != COIL_RECT && id != COIL_RACE) continue;
    local_position(param->coordinate, point, local);
    if (want_A)
      param->type->A_Field(local, value, param);
    else
      param->type->B_Field(local, value, param);
    global_vector(param->coordinate, value, global, nullptr);  // Cartesian local components
    for (int c = 0; c < 3; ++c) out[c] += global[c];
  }
}

}  // namespace

void A_source_field_at_a_point(_EXTERNAL_FIELD *f, double *point, double *A) { sum_elements<true>(f, point, A); }

double *B_source_field_at_a_point(_EXTERNAL_FIELD *f, double *point, double *B) {
  sum_elements<false>(f, point, B);
  return B;
}
