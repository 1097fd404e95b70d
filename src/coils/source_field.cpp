// The field of one COIL source at a global point: the sum of its elements'
// fields, each evaluated in the element's own coordinate system.
#include "coils/external_field.h"
#include "coils/coil_integration.h"
#include "core/coordinate.h"
#include "input/calculation.h"
#include "motion/motion.h"
#include "motion/motion_kinematics.h"
#include "sources/field_sources.h"

namespace {

// In coil-motion runs the point is a rest position of the mesh (a deformed
// mesh's nodes stand where its motions put them in that frame): it moves
// with the global motion and is then seen from the
// coil's own frame; the field found there is turned into the global frame
// and back into the mesh's frame when the global motion rotates.
bool moves_with_global_motion() { return calculation.coil_motion == 1; }

template <bool want_A>
void sum_elements(_EXTERNAL_FIELD *f, double *point, double *out) {
  out[0] = out[1] = out[2] = 0.0;
  double at[3] = {point[0], point[1], point[2]};
  if (moves_with_global_motion()) move_point_global(at, global_motion);
  double seen[3];
  translated_position_by_motion(at, seen, f->motion);
  double local[3], value[3] = {0.0, 0.0, 0.0}, global[3];
  for (int i = 0; i < f->no_elements; ++i) {
    _FIELD_PARAMETER *param = &f->field[i];
    const int id = f->field_ids[i];
    if (param->ndiv != 0 && id != COIL_RECT && id != COIL_RACE) continue;
    local_position(param->coordinate, seen, local);
    if (want_A)
      param->type->A_Field(local, value, param);
    else
      param->type->B_Field(local, value, param);
    global_vector(param->coordinate, value, global, nullptr);  // Cartesian local components
    for (int c = 0; c < 3; ++c) out[c] += global[c];
  }
  translate_vector_by_motion(out, f->motion);
  if (moves_with_global_motion() && global_motion != nullptr && global_motion->phi_time != nullptr)
    rotate_vector(out, global_motion->coordinate, global_motion->cos_phi, global_motion->sin_phi);
}

}  // namespace

void A_source_field_at_a_point(_EXTERNAL_FIELD *f, double *point, double *A) { sum_elements<true>(f, point, A); }

void coil_placement(const _EXTERNAL_FIELD *f, double placement[12]) {
  // What sum_elements reads of the motions: the global motion's state in
  // coil-motion runs and the coil's own motion's.
  const _MOTION *moved[2] = {moves_with_global_motion() ? global_motion : nullptr, f->motion};
  for (int k = 0; k < 2; ++k) {
    const _MOTION *m = moved[k];
    double *out = placement + 6 * k;
    out[0] = m != nullptr ? 1.0 : 0.0;
    out[1] = m != nullptr ? m->x : 0.0;
    out[2] = m != nullptr ? m->y : 0.0;
    out[3] = m != nullptr ? m->z : 0.0;
    const bool turns = m != nullptr && m->phi_time != nullptr;
    out[4] = turns ? m->cos_phi : 0.0;
    out[5] = turns ? m->sin_phi : 0.0;
  }
}

double *B_source_field_at_a_point(_EXTERNAL_FIELD *f, double *point, double *B) {
  sum_elements<false>(f, point, B);
  return B;
}

bool is_coil_source(const _FIELD_SOURCE *s) { return s->type == SOURCE_COIL && s->field.external != nullptr; }

bool coil_source_selected(const _FIELD_SOURCE *s, int region, int mode) {
  const int side = static_cast<int>(s->field.external->potential & 3u);
  if (mode == 0) return side == region;
  if (mode == 1) return side != region;
  return true;
}

void coil_sources_B_at_a_point(const double *point, int region, int mode, const double *amplitudes, double B[3]) {
  B[0] = B[1] = B[2] = 0.0;
  double at[3] = {point[0], point[1], point[2]};
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (!is_coil_source(s) || !coil_source_selected(s, region, mode)) continue;
    const double a = amplitudes != nullptr ? amplitudes[k] : s->amplitude;
    double b[3];
    B_source_field_at_a_point(s->field.external, at, b);
    for (int j = 0; j < 3; ++j) B[j] += a * b[j];
  }
}

int coil_source_mesh(const _FIELD_SOURCE *s) {
  return calculation.sliding_motion == 1 && calculation.coil_motion == 0 ? static_cast<int>(s->IN_ROTOR) : 0;
}

void coil_source_B_in_mesh(_FIELD_SOURCE *s, const double *point, int mesh_no, double B[3]) {
  const int own = coil_source_mesh(s);
  double at[3] = {point[0], point[1], point[2]};
  if (own == mesh_no || calculation.sliding_motion != 1 || calculation.coil_motion != 0) {
    B_source_field_at_a_point(s->field.external, at, B);
    return;
  }
  const _MOTION *seen_from = motion_of_mesh_number(mesh_no), *coil_mesh = motion_of_mesh_number(own);
  move_point_global(at, seen_from);
  double local[3];
  translated_position_by_motion(at, local, coil_mesh);
  B_source_field_at_a_point(s->field.external, local, B);
  vector_rotation(B, coil_mesh);
  vector_rotation_back(B, seen_from);
}

void coil_sources_B_in_mesh(const double *point, int mesh_no, int region, int mode, double B[3]) {
  B[0] = B[1] = B[2] = 0.0;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (!is_coil_source(s) || !coil_source_selected(s, region, mode)) continue;
    double b[3];
    coil_source_B_in_mesh(s, point, mesh_no, b);
    for (int j = 0; j < 3; ++j) B[j] += s->amplitude * b[j];
  }
}
