// The node file of a deformed mesh at the second motion position: rigid
// nodes moved by the motion's stroke, free nodes of the deforming region by
// the stroke times a weight interpolated over the control-volume elements
// (1 beside rigid material, 0 beside fixed material and inside the region).
#pragma once

struct _MESHED_MODEL;
struct _DEFORMED_MESH;
struct _NODE;
struct _V_ELEMENT;
struct _S_ELEMENT;

// Writes "deform_mesh" (and "deform.neu" when the first motion asks for it)
// from the first model, which stands at the first motion position.
void generate_deformed_nodes(_MESHED_MODEL *model);
// Node weights: weight[i] for node i of nodes (-1 for a node of no deforming
// element), free[i] 1 for a node of the deforming region that borders
// neither fixed nor rigid material nor a rigid thin-conductor sheet (among
// the n_s surface elements); such a sheet's nodes take weight 1.
void define_unknowns_deform_potential(int n_elements, _V_ELEMENT *elements, int n_nodes, _NODE *nodes, int n_s,
                                      _S_ELEMENT *s_elements, double *weight, char *free);
// The position at the second motion position of a free node: the stroke
// times the weight interpolated in the first control volume that holds it.
// A node in no control volume stops the run naming it.
void get_deformed_position(_DEFORMED_MESH *entry, _NODE *node, const double shift[3], const double *weight,
                           const _NODE *nodes, double out[3]);
