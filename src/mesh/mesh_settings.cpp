#include "mesh/mesh_settings.h"

#include "motion/motion.h"

// The global motion moves the stator (or only) mesh, the rotor motions the
// rotor meshes behind it.
_MOTION *motion_of_mesh(int mesh_no) {
  if (mesh_no == 0) return global_motion;
  if (rotor_motions == nullptr || mesh_no < 1 || mesh_no >= number_of_meshes) return nullptr;
  return rotor_motions[mesh_no - 1];
}

// Stand-ins for the sliding-face services until their own subsystem is
// built and takes their place.
int accept_sliding_line(int, int) { return 0; }
void add_sliding_line(int, int, _NODE *, _NODE *, int) {}

int print_out_mesh_switch() { return print_out.MESH; }
int geometry_2D_type() { return geometry_2D.GEOMETRY; }
