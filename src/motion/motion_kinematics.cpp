/*
 * Turns and shifts points and vectors by the state stored in a motion record, with one rotation
 * routine whose sign argument picks the direction. Points are taken relative to the centre,
 * turned, put back and displaced; vectors are only turned. Turning and displacing don't commute in
 * general, so each move function's order of steps is part of its meaning.
 */
#include "motion/motion_kinematics.h"

#include "core/coordinate.h"
#include "mesh/meshed_model.h"
#include "motion/motion.h"

namespace {

const double kZero[3] = {0.0, 0.0, 0.0};
const double kZAxis[3] = {0.0, 0.0, 1.0};

const double *axis_of(const _COORDINATE *c) { return c != nullptr ? c->EZ : kZAxis; }
const double *centre_of(const _COORDINATE *c) { return c != nullptr ? c->origin : kZero; }

// v := v c + sg (n x v) s + n (n . v)(1 - c).
void rotate(double *v, const double *n, double c, double s, double sg) {
  const double t = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
  // The sign touches only the sine, as the cosine is the same for both directions. The axis must
  // have unit length. About z with c = 0 and s = 1, (1, 0, 0) becomes (0, 1, 0) for sg = +1 and
  // (0, -1, 0) for -1.
  const double ss = sg * s;
  const double x = v[0] * c + n[0] * t * (1.0 - c) + (n[1] * v[2] - n[2] * v[1]) * ss;
  const double y = v[1] * c + n[1] * t * (1.0 - c) + (n[2] * v[0] - n[0] * v[2]) * ss;
  const double z = v[2] * c + n[2] * t * (1.0 - c) + (n[0] * v[1] - n[1] * v[0]) * ss;
  // The components are written together at the end because each result needs all the old ones.
  v[0] = x, v[1] = y, v[2] = z;
}

// The stored cosine and sine are used only when an angle function exists.
bool rotates(const _MOTION *m) { return m->phi_time != nullptr; }

// p := O + R(sg phi)(p - O).
void rotate_about_centre(double *p, const _MOTION *m, double sg) {
  const double *O = centre_of(m->coordinate);
  for (int k = 0; k < 3; k++) p[k] -= O[k];
  rotate(p, axis_of(m->coordinate), m->cos_phi, m->sin_phi, sg);
  for (int k = 0; k < 3; k++) p[k] += O[k];
}

void add_displacement(double *p, const _MOTION *m, double sg) {
  p[0] += sg * m->x;
  p[1] += sg * m->y;
  p[2] += sg * m->z;
}

}  // namespace

void move_point_global(double *p, const _MOTION *m) {
  if (m == nullptr) return;
  if (rotates(m)) rotate_about_centre(p, m, +1.0);
  add_displacement(p, m, +1.0);
}

void move_point(double *p, const _MOTION *m) {
  // The displacement was added last by move_point_global, so it comes off first.
  add_displacement(p, m, -1.0);
  if (rotates(m)) rotate_about_centre(p, m, -1.0);
}

void reverse_move_point(double *p, const _MOTION *m) {
  add_displacement(p, m, +1.0);
  if (rotates(m)) rotate_about_centre(p, m, +1.0);
}

void translated_position_by_motion(const double *p, double *out, const _MOTION *m) {
  for (int k = 0; k < 3; k++) out[k] = p[k];
  if (m != nullptr) move_point(out, m);
}

void reverse_translated_position_by_motion(const double *p, double *out, const _MOTION *m) {
  for (int k = 0; k < 3; k++) out[k] = p[k];
  if (m != nullptr) reverse_move_point(out, m);
}

void vector_rotation(double *v, const _MOTION *m) {
  if (m == nullptr || !rotates(m)) return;
  rotate(v, axis_of(m->coordinate), m->cos_phi, m->sin_phi, +1.0);
}

void vector_rotation_back(double *v, const _MOTION *m) {
  if (m == nullptr || !rotates(m)) return;
  rotate(v, axis_of(m->coordinate), m->cos_phi, m->sin_phi, -1.0);
}

void translate_vector_by_motion(double *v, const _MOTION *m) { vector_rotation(v, m); }

// Without mesh models (no mesh read) nothing moves.
void vector_rotation_at_node(double *v, _NODE *node) {
  if (global_model != nullptr) vector_rotation(v, get_motion_of_node(node));
}

void vector_rotation_at_element(double *v, _V_ELEMENT *element) {
  if (global_model != nullptr) vector_rotation(v, get_motion_of_element(element));
}

void rotate_vector(double *v, const _COORDINATE *cs, double c, double s) { rotate(v, axis_of(cs), c, s, -1.0); }
