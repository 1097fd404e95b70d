// The nodes of deformed-mesh motions: which nodes move with the
// deformation, their positions at the two motion positions (the mesh as read
// and the node file "deform_mesh"), their interpolation at the current motion
// position, and the control-volume elements the mesh reader keeps apart.
#pragma once
#include <vector>

struct _DEFORMED_MESH;
struct _NODE;
struct _V_ELEMENT;
struct _S_ELEMENT;
struct _V_ELEMENT_TYPE;

// Sets the deformation flag (NODE_STATE_DEFORMED) on the nodes all of whose
// elements are rigid or deforming, clears it on every other node; then sets
// it on every node of a thin-conductor sheet (among the n_s surface
// elements) whose surface material is rigid or deforming.
void set_deform_motion_to_nodes(int n_elements, _V_ELEMENT *elements, int n_nodes, _NODE *nodes, int n_s,
                                _S_ELEMENT *s_elements);
// The flagged nodes of motion d in the order of its lists: elements in
// order, for each its material's rigid ids then deforming ids, its nodes;
// each node once.
void collect_motion_nodes(const _DEFORMED_MESH &d, int n_elements, _V_ELEMENT *elements, int n_nodes, _NODE *nodes,
                          std::vector<_NODE *> &out);
// Reads one node record of "deform_mesh": the node number and x, y, z from
// the first 100 characters of line, field by field under the edit format
// (for example "(I8,3E13.5)": Iw, rEw.d, Fw.d, Dw.d, nX), or, when the format
// is not parenthesised (the comma form "GRID,"), as values separated by
// commas or blanks. Returns 1, or 0 when the record does not hold four values.
int gridrd(const char *line, const char *format, int *id, double *x, double *y, double *z);
// Builds every motion's node lists from the flagged nodes and the file
// "deform_mesh" (coordinates times unit_factor, or 0.001 after a "UNIT MM"
// line). A listed node without a record stops the run naming it; so does a
// listed node of a fixed element whose two positions differ by more than
// the geometric tolerance (a moving sheet's node on fixed material, which
// would stretch elements whose matrices are stored once).
void read_deformed_nodes(int n_elements, _V_ELEMENT *elements, int n_nodes, _NODE *nodes, double unit_factor);
// Moves every listed node to the interpolation of its two positions at the
// motions' current positions.
void set_deformed_node_position();
// The centre and volume of every rigid or deforming element at the present
// node positions (the element quantities read them).
void refresh_moved_element_geometry(int n_elements, _V_ELEMENT *elements);
// The placement of an element of a rigid material while the nodes are moved:
// the deformed-mesh motion that carries it (the last that lists its
// material as rigid) and that motion's stroke. Null for every other element
// and while the nodes stand where the mesh was read.
const _DEFORMED_MESH *rigid_body_of(const _V_ELEMENT *e);
// p := the point of the body's rest placement (where the mesh was read)
// that the body's stroke has carried to the present point p.
void rigid_body_rest_point(const _DEFORMED_MESH *body, double p[3]);
// v := v turned by the body's stroke (nothing for a translation): a
// vector of the body's rest placement in the present global axes.
void rigid_body_turn_vector(const _DEFORMED_MESH *body, double v[3]);
// v := v turned back by the body's stroke: a vector of the present global
// axes in the axes of the body's rest placement.
void rigid_body_unturn_vector(const _DEFORMED_MESH *body, double v[3]);
// Puts every listed node back where the mesh was read and frees the lists.
void free_deformed_mesh();
// Re-points the node lists after the node array has moved: the node at
// old_nodes + i becomes new_nodes + new_index[i].
void renumber_deformed_nodes(_NODE *old_nodes, _NODE *new_nodes, const int *new_index);
// Sets map[i] to 0 for every listed node base + i (a mesh reduction keeps
// them so that the lists can follow it).
void mark_deformed_nodes(const _NODE *base, int *map);

// The motion whose control-volume material is material_id (-1: none); only
// in deformed-mesh runs.
int control_volume_motion(int material_id);
// Keeps one control-volume element of motion k: its type and node numbers
// (in the type's node order); the nodes are found when the generator runs.
void keep_control_volume(int k, _V_ELEMENT_TYPE *type, int number, const int *node_numbers, int n);
