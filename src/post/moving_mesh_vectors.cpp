#include "post/moving_mesh_vectors.h"

#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "motion/motion.h"
#include "motion/motion_kinematics.h"

bool mesh_vectors_follow_global_motion() {
  const CALCULATION &c = calculation;
  return c.MOTION == 1 && c.coil_motion == 1 && c.sliding_motion == 0 && c.mesh_motion == 0 &&
         global_motion != nullptr && number_of_meshes <= 1 && post_file_out.POST_FFT == 0;
}

void element_vector_where_mesh_stands(_V_ELEMENT *e, double v[3]) {
  if (mesh_vectors_follow_global_motion()) vector_rotation_at_element(v, e);
}

void node_vector_where_mesh_stands(_NODE *n, double v[3]) {
  if (mesh_vectors_follow_global_motion()) vector_rotation_at_node(v, n);
}

void position_where_mesh_stands(double p[3]) {
  if (mesh_vectors_follow_global_motion()) move_point_global(p, global_motion);
}
