// Deformed-mesh motions: per motion the rigid and deforming materials, the
// two motion positions between which the deforming nodes move, and the
// control-volume elements. The array stays NULL in runs without a deformed
// mesh (MOTION 3).
#pragma once

struct _NODE;
struct _V_ELEMENT;
struct _MOTION;
struct _V_ELEMENT_TYPE;

// One control-volume element with its bounding box. The mesh reader keeps
// the element's number, type and node numbers; the generator makes the
// element (its nodes those of the mesh with these numbers).
struct _CONTROL_VOLUME {
  _V_ELEMENT *element;
  int number;
  _V_ELEMENT_TYPE *type;
  int node_numbers[27];
  double x_min, x_max;
  double y_min, y_max;
  double z_min, z_max;
};

struct _DEFORMED_MESH {
  int no_nodes;       // deforming nodes of this motion
  _NODE **nodes;      // [no_nodes]
  double *nodes1;     // [3 * no_nodes] positions at position0
  double *nodes2;     // [3 * no_nodes] positions at position1
  double position1;
  double position0;
  _MOTION *motion;
  int no_rigid_mat_ids;
  int no_deform_mat_ids;
  int *rigid_properties;
  int *deform_properties;
  int control_volume_id;  // material id of the control volumes; 0: the user gives "deform_mesh"
  _CONTROL_VOLUME *control_volumes;
  int no_control_volumes;
  int neutral_output;
  int deforming_conductor;
  int deforming_source;
  // The rigid materials' stroke from where the mesh was read while the
  // nodes are moved (the motion's position less position0: a length along
  // the motion's axis, or degrees about it) with the turn's cosine and sine;
  // 0, 1, 0 otherwise.
  double rigid_stroke, rigid_cos, rigid_sin;
};

// One record per motion (entry k belongs to motions[k]); NULL without one.
extern _DEFORMED_MESH *deformed_mesh;
