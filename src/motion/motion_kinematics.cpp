#include "motion/motion_kinematics.h"

#include "core/coordinate.h"
#include "mesh/meshed_model.h"
#include "motion/motion.h"

namespace {

// The rotation axis: the z axis of the motion's system (the global z axis
// when the motion names none).
const double *axis_of(const _MOTION *m) {
  static const double z[3] = {0.0, 0.0, 1.0};
  return m->coordinate != nullptr ? m->coordinate->EZ : z;
}

void rotate_plus(double *v, const _MOTION *m) {
  const double *n = axis_of(m);
  const double c = m->cos_phi, s = m->sin_phi;
  const double t = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
  const double x = v[0] * c + n[0] * t * (1.0 - c) + (n[1] * v[2] - n[2] * v[1]) * s;
  const double y = v[1] * c + n[1] * t * (1.0 - c) + (n[2] * v[0] - n[0] * v[2]) * s;
  const double z = v[2] * c + n[2] * t * (1.0 - c) + (n[0] * v[1] - n[1] * v[0]) * s;
  v[0] = x, v[1] = y, v[2] = z;
}

bool rotates(const _MOTION *m) { return m->phi_time != nullptr; }

}  // namespace

void move_point_global(double *p, const _MOTION *m) {
  if (m == nullptr) return;
  if (rotates(m)) {
    static const double zero[3] = {0.0, 0.0, 0.0};
    const double *O = m->coordinate != nullptr ? m->coordinate->origin : zero;
    for (int k = 0; k < 3; k++) p[k] -= O[k];
    rotate_plus(p, m);
    for (int k = 0; k < 3; k++) p[k] += O[k];
  }
  p[0] += m->x;
  p[1] += m->y;
  p[2] += m->z;
}

void vector_rotation(double *v, const _MOTION *m) {
  if (m == nullptr || !rotates(m)) return;
  rotate_plus(v, m);
}

// Without mesh models (no mesh read) nothing moves.
void vector_rotation_at_node(double *v, _NODE *node) {
  if (global_model != nullptr) vector_rotation(v, get_motion_of_node(node));
}

void vector_rotation_at_element(double *v, _V_ELEMENT *element) {
  if (global_model != nullptr) vector_rotation(v, get_motion_of_element(element));
}
