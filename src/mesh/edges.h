// Edges of a mesh model: one edge per pair of element nodes joined by an
// element edge, with its orientation and the elements' direction bits; the
// conversion to second-order nodes; the potential-region marks of edges;
// periodic partner edges and small edge helpers.
#pragma once

#include "mesh/meshed_model.h"

// Builds the edges of the current model (edges, no_edges, the elements'
// edge lists and direction bits, the conductor bit of edges).
void define_edges();
// Recomputes edge flags bit 5 (total-potential region) on the current model.
void set_potential_region_on_edges();
// Adds mid-side nodes to the elements of the model that need them.
void convert_to_second_order(_MESHED_MODEL *model);
void set_mid_node(_EDGE *edge, int number, _NODE *node);
// Makes new_block the model's node array and re-points every node reference
// of the model (and those held for it elsewhere) to the same index.
void shift_node_address(_MESHED_MODEL *model, _NODE *old_block, _NODE *new_block);

int edge_node_connection(_EDGE *edge, _NODE *a, _NODE *b);
int edge_on_line(_EDGE *edge, LINE *line, int mode);
int edge_on_s_elements(_EDGE *edge, _S_ELEMENT *elements, int n, int property_type);
void add_cyclic_edge(_EDGE *edge, _EDGE *partner, _CYCLIC *condition);
// The same with the condition index (0..3) given directly.
void add_cyclic_edge_index(_EDGE *edge, _EDGE *partner, int condition_index);
_EDGE *get_cyclic_edge(_EDGE *edge, int condition_index, int *sign);
double edge_length(_EDGE *edge);
// The first edge of the present mesh joining the two node numbers: direction
// +1 when it runs from first to second, -1 reversed; none: NULL, direction
// untouched.
_EDGE *get_edge_with_node_nos(int first, int second, int *direction);

// Kind-3 (rotation with z reversed) axis test shared by the node and edge
// pairing and by get_cyclic_edge: a node on the z axis with z below
// -distance_for_judgement is an image node of the condition.
int node_below_on_axis(_NODE *node);
