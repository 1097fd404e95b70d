/*
 * Answers the mesh code's questions about run settings, and passes line elements on to the sliding
 * faces through a table of hooks that starts out empty.
 */
#include "mesh/mesh_settings.h"

#include "input/motions.h"

// The global motion moves the stator (or only) mesh, the rotor motions the
// rotor meshes behind it.
_MOTION *motion_of_mesh(int mesh_no) {
  if (mesh_no == 0) return global_motion;
  // The rotor table has no entry for mesh 0, hence the shift by one: mesh 2 takes
  // rotor_motions[1].
  if (rotor_motions == nullptr || mesh_no < 1 || mesh_no >= number_of_meshes) return nullptr;
  return rotor_motions[mesh_no - 1];
}

SlidingFaceMeshHooks sliding_face_mesh_hooks = {nullptr, nullptr, nullptr, nullptr};

int accept_sliding_line(int material_id, int mesh_no) {
  return sliding_face_mesh_hooks.accept_line != nullptr ? sliding_face_mesh_hooks.accept_line(material_id, mesh_no) : 0;
}
void add_sliding_line(int material_id, int element_number, _NODE *start, _NODE *end, int mesh_no) {
  if (sliding_face_mesh_hooks.add_line != nullptr)
    sliding_face_mesh_hooks.add_line(material_id, element_number, start, end, mesh_no);
}

int print_out_mesh_switch() { return print_out.MESH; }
int geometry_2D_type() { return geometry_2D.GEOMETRY; }
