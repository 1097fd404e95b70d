// Run settings that the mesh input reads and that other subsystems set: the
// mesh-input, element and geometry cards of the control input, the squared
// geometric tolerance of the boundary-condition input and the motion of each
// model. The sliding-face services below forward to the hooks the sliding
// faces set (mesh_settings.cpp); without hooks no line is kept for a face.
#pragma once

struct _MOTION;
struct _NODE;
struct _MESHED_MODEL;

#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "mesh/cyclic.h"

// GEOMETRY of the two-dimensional geometry card: non-zero when the mesh
// files are two-dimensional (4: with the layers file).
int geometry_2D_type();
// The motion of model mesh_no: the global motion for 0, the rotor motions
// after it; NULL while no motion is defined.
_MOTION *motion_of_mesh(int mesh_no);
// Whether a line element (code 102) with this material id belongs to a
// sliding or nonconforming face of mesh mesh_no; 0 while no face is defined.
int accept_sliding_line(int material_id, int mesh_no);
// Hands a kept line element to the sliding and nonconforming face sets.
void add_sliding_line(int material_id, int element_number, _NODE *start, _NODE *end, int mesh_no);
// What the mesh passes call of the sliding faces, set by the sliding faces
// before the control input is read (null: no sliding face is kept): the
// two calls above, the base lines of the faces once the meshes are
// complete, and the face holding all n nodes of an element face (1-based,
// 0 none).
struct SlidingFaceMeshHooks {
  int (*accept_line)(int material_id, int mesh_no);
  void (*add_line)(int material_id, int element_number, _NODE *start, _NODE *end, int mesh_no);
  void (*set_up_faces)(_MESHED_MODEL *first);
  int (*on_faces)(_NODE **nodes, int n);
};
extern SlidingFaceMeshHooks sliding_face_mesh_hooks;

// The MESH switch of the print card (first field of print_out).
int print_out_mesh_switch();
