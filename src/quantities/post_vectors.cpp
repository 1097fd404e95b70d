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
  // A rotor that a mechanical system turns follows, in the replay, the
  // positions the run stored for it.
  if (calculation.sliding_motion == 0 || calculation.coil_motion != 0 || calculation.mesh_motion != 0 ||
      rotor_motions == nullptr)
    return false;
  // A turning rotor turns about the global z axis: the input checks its
  // motion against the periodic condition of the faces.
  for (int m = 1; m < number_of_meshes; ++m)
    if (rotor_motions[m - 1] == nullptr) return false;
  return true;
}
