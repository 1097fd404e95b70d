#include "post/moving_mesh_vectors.h"

#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "mesh/meshed_model.h"
#include "motion/motion.h"
#include "motion/motion_kinematics.h"
#include "quantities/post_vectors.h"

bool mesh_vectors_follow_global_motion() {
  const CALCULATION &c = calculation;
  // Deforming regions deform in the rest frame of the mesh that the global
  // motion carries: their nodes are moved there before the output.
  return c.MOTION == 1 && c.coil_motion == 1 && c.sliding_motion == 0 && global_motion != nullptr &&
         number_of_meshes <= 1 && post_file_out.POST_FFT == 0;
}

bool mesh_vectors_follow_motions() {
  if (post_file_out.POST_FFT != 0) return false;
  return mesh_vectors_follow_global_motion() || sliding_rotors_follow_motions();
}

const char *moving_mesh_vectors_missing() {
  // Harmonics are written in each mesh's own frame; coils that move through
  // a standing mesh leave its vectors as they are.
  if (post_vectors_need_motion_turn() == 0 || post_mesh_moves() == 0) return nullptr;
  if (mesh_vectors_follow_motions()) return nullptr;
  // Deforming regions of a mesh that no other motion carries: the replay
  // moves their nodes, and the field is formed where they stand.
  const CALCULATION &c = calculation;
  if (c.mesh_motion != 0 && c.sliding_motion == 0 && global_motion == nullptr) return nullptr;
  return "field vectors of moving meshes";
}

void element_vector_where_mesh_stands(_V_ELEMENT *e, double v[3]) {
  if (mesh_vectors_follow_motions()) vector_rotation_at_element(v, e);
}

void node_vector_where_mesh_stands(_NODE *n, double v[3]) {
  if (mesh_vectors_follow_motions()) vector_rotation_at_node(v, n);
}

void element_position_where_mesh_stands(_V_ELEMENT *e, double p[3]) {
  if (!mesh_vectors_follow_motions()) return;
  if (_MOTION *m = get_motion_of_element(e)) move_point_global(p, m);
}

void node_position_where_mesh_stands(_NODE *n, double p[3]) {
  if (!mesh_vectors_follow_motions()) return;
  if (_MOTION *m = get_motion_of_node(n)) move_point_global(p, m);
}
