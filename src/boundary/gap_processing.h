// Gap elements: a thin layer between two volume regions (an air gap or an
// insulating joint of thickness t and permeability mu) that the mesh does not
// resolve, modelled as a surface that stores the energy t/mu B_n^2 of the
// normal flux density crossing it.
#pragma once

#include "core/linked_list.h"

struct _MESHED_MODEL;
struct _GAP_ELEMENT;
struct _V_ELEMENT;

// Records for each gap element of the model the volume elements on its two
// sides and gives each region touching the inside of a gap surface its own
// copies of the inside nodes, so that nodal potentials do not couple across
// the gap while edges stay shared. Runs after the element matrices.
void gap_processing(_MESHED_MODEL *model);

// What the grouping form of gap processing leaves in the model (its
// gap_node_list): the copies of gap nodes, in the order they were made, as
// links of `list` to node records of the pool `nodes`.
struct _GAP_NODE_COPIES {
  int count;
  _LINKED_LIST list;              // "gapNodeList"
  _BLOCKED_ARRAY_LIST *links;     // linkableBuffer
  _BLOCKED_ARRAY_LIST *nodes;     // nodeBuffer
};

// The grouping form of gap processing: around each node of the model's gap
// elements the volume elements are grouped through the faces they share
// that are not gap faces, and every group that holds exactly one side of a
// gap element at the node gets its own copy of the node (numbered after the
// model's highest node number, which it raises). Lists the connections, the
// sides found, the groups and their free faces in the check file. Leaves the
// copies in the model's gap_node_list; coincident_nodes and new_gap_nodes
// are not touched.
void gap_processing2(_MESHED_MODEL *model);
// Releases what gap_processing2 left in the model.
void free_gap_node_copies(_MESHED_MODEL *model);

// The reluctance matrix over the surface element's edges, lower triangle
// packed by rows; *count = n(n+1)/2. Edge-direction signs are not applied.
// Returns 0 (and *count 0) for a surface whose Jacobian vanishes somewhere.
int gap_element_h_matrix(_GAP_ELEMENT *gap, double *values, int *count);

// The flux density (T) in the gap at the local point (u, v) of its surface
// element from the present solution (without the source potential): the
// normal flux density times the unit normal.
void B_in_a_gap_element(_GAP_ELEMENT *gap, double *point, double *B);

// The first gap element of the model with a side in a reduced-potential
// region (potential-region bits of the volume element non-zero), or null.
// Gap processing gives such a side its own copies of the scalar potential,
// and the layer's reluctance acts on edge unknowns only: the surface would
// pass no flux there instead of acting as a thin layer. Sets *side to the
// side found (GAP_UPPER or GAP_LOWER).
_GAP_ELEMENT *gap_element_in_reduced_region(const _MESHED_MODEL *model, int *side);
// The same decided from the mesh's topology alone, before gap processing:
// the first gap element whose surface, or its image under a periodic
// condition, is a face of a volume element in a reduced-potential region,
// with that element in *element; null when there is none.
const _GAP_ELEMENT *gap_face_in_reduced_region(_MESHED_MODEL *model, const _V_ELEMENT **element);

// The next number of a copied gap node, above the model's largest node
// number; a number past the int range stops the run with a message.
int next_gap_node_number(int largest);
