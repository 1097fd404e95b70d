#include "quantities/post_vectors.h"

#include "core/coordinate.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "mesh/meshed_model.h"
#include "input/output_controls.h"
#include "motion/motion.h"

int post_vectors_need_motion_turn() {
  if (post_file_out.POST_FFT != 0) return 0;
  const CALCULATION &c = calculation;
  return (c.MOTION != 0 || c.sliding_motion != 0 || c.mesh_motion != 0 || c.dynamic_motion != 0) ? 1 : 0;
}

int post_mesh_moves() {
  const CALCULATION &c = calculation;
  return (global_motion != nullptr || c.sliding_motion != 0 || c.mesh_motion != 0) ? 1 : 0;
}

int post_coordinate_set() {
  const _COORDINATE *c = post_file_out.POST_COORDINATE;
  return c != nullptr && c->id != 0 ? 1 : 0;
}

void to_post_coordinate(double v[3], const double position[3]) {
  if (post_coordinate_set() == 0) return;
  double out[3];
  local_vector(post_file_out.POST_COORDINATE, v, out, position);
  for (int k = 0; k < 3; ++k) v[k] = out[k];
}

bool sliding_rotors_follow_motions() {
  if (calculation.sliding_motion == 0 || calculation.coil_motion != 0 || calculation.mesh_motion != 0 ||
      calculation.dynamic_motion != 0 || rotor_motions == nullptr)
    return false;
  // A turning rotor turns about the global z axis: the input checks its
  // motion against the periodic condition of the faces.
  for (int m = 1; m < number_of_meshes; ++m)
    if (rotor_motions[m - 1] == nullptr) return false;
  return true;
}

void moved_by_sliding_rotor(const _V_ELEMENT *e, double position[3], double vector[3]) {
  // A harmonic of a rotor is one of its own frame: its elements stand where
  // the rotor mesh puts them.
  if (calculation.sliding_motion == 0 || rotor_motions == nullptr || post_file_out.POST_FFT != 0) return;
  const int m = mesh_no_of_element(e);
  if (m < 1 || m >= number_of_meshes || rotor_motions[m - 1] == nullptr) return;
  const _MOTION *r = rotor_motions[m - 1];
  if (r->phi_time_id != 0) {
    const double c = r->cos_phi, s = r->sin_phi;
    double *turned[2] = {position, vector};
    for (double *v : turned) {
      const double x = v[0], y = v[1];
      v[0] = c * x - s * y;
      v[1] = s * x + c * y;
    }
    return;
  }
  position[0] += r->x;
  position[1] += r->y;
  position[2] += r->z;
}
