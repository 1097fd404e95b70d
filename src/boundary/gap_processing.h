// Gap elements: a thin layer between two volume regions (an air gap or an
// insulating joint of thickness t and permeability mu) that the mesh does not
// resolve, modelled as a surface that stores the energy t/mu B_n^2 of the
// normal flux density crossing it.
#pragma once

#include <utility>
#include <vector>

#include "core/linked_list.h"

struct _MESHED_MODEL;
struct _GAP_ELEMENT;
struct _V_ELEMENT;
struct _NODE;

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

// Gap layers in a reduced-potential region (POTENTIAL 1 and 3): both sides
// hold the scalar potential, each side its own copies of the gap's inside
// nodes, and the layer of thickness t and permeability mu joins them by the
// co-energy (mu t / 2) H_n^2 of its normal field H_n = H_s,n - (jump of the
// potential) / t, the normal from the lower side to the upper one.
constexpr int MAX_GAP_LAYER_NODES = 9;
// The reduced region (1 to 3) of a gap element whose two sides both lie in
// it, else 0. A side across a periodic boundary meets the layer through its
// region's copies of the surface's nodes, which stand at the surface.
int gap_layer_reduced_region(const _GAP_ELEMENT &gap);
// The layer's matrix over the surface element's nodes, in the scaling of the
// region's unknowns (mu0 times the scalar potential; the volume matrices
// carry -1/mu0): M[i][j] = -mu/(mu0^2 t) times the integral of N_i N_j. It
// enters with +M for the pairs of nodes of one side and -M across. Returns
// the node count, 0 for a degenerate surface.
int gap_layer_permeance_matrix(const _GAP_ELEMENT &gap, double (*M)[MAX_GAP_LAYER_NODES]);
// The factor of the coils' load: the layer adds factor times the integral of
// N_j H_s,n to the upper node j and minus that to the lower one
// (-(mu_r - 1): the region's own load is taken on its outer faces only).
double gap_layer_source_factor(const _GAP_ELEMENT &gap);
// B in the layer at the local point of the surface element, given the
// coils' flux density Bs there: B_n times the unit normal.
void B_in_a_reduced_gap_element(const _GAP_ELEMENT &gap, const double *point, const double *Bs, double *B);
// The global position of a local point of the gap's surface element.
void global_point_of_gap_element(const _GAP_ELEMENT &gap, const double *point, double *x);

// The first gap element of the model with a side in a reduced-potential
// region (potential-region bits of the volume element non-zero), or null.
// Gap processing gives such a side its own copies of the scalar potential,
// and the layer's reluctance acts on edge unknowns only: the surface would
// pass no flux there instead of acting as a thin layer. Sets *side to the
// side found (GAP_UPPER or GAP_LOWER).
_GAP_ELEMENT *gap_element_in_reduced_region(const _MESHED_MODEL *model, int *side);

// Why the layer of a gap surface in a reduced-potential region cannot be
// formed: the surface has a volume element on one side only (no scalar
// potential beyond it); its two sides lie in different regions (a total
// and a reduced one, or two reduced ones); it lies on an antiperiodic
// boundary with elements around it or its image that reach the paired faces
// beyond its rim (not formed there). A side found across a periodic
// boundary, at the surface's image, counts.
// A layer of THICK 0 would join its sides with an infinite permeance.
enum {
  GAP_LAYER_ONE_SIDE = 1,
  GAP_LAYER_BETWEEN_REGIONS = 2,
  GAP_LAYER_ACROSS_ANTIPERIODIC_BOUNDARY = 3,
  GAP_LAYER_NO_THICKNESS = 4
};
// The first gap element of the model that a volume element of a reduced
// region touches (by its surface, or by its image under a periodic
// condition) and whose layer cannot be formed, with that element in *element
// and the reason in *reason; null when there is none. Decided from the
// mesh's topology, before gap processing.
const _GAP_ELEMENT *gap_layer_unbuildable_in_reduced_region(_MESHED_MODEL *model, const _V_ELEMENT **element,
                                                            int *reason);

// With periodic conditions, a gap surface whose two sides (one may be found
// at the surface's image on a periodic boundary) fall into one group of
// elements joined around its inside nodes, through nodes off the surface and
// their periodic partners (an element around it reaches a periodic face that
// joins it to the other side, as in a mesh a few elements long): both
// sides would hold the same copy of *node and the layer would join nothing
// (*element: the side found on the surface itself).
// Null when the copies keep every such pair of sides apart. Decided from the
// mesh's topology, before gap processing (the sides it finds are put back).
const _GAP_ELEMENT *gap_sides_in_one_group(_MESHED_MODEL *model, const _NODE **node,
                                          const _V_ELEMENT **element);

// The nodes of the model inside its gap surfaces (off their rims), as gap
// processing will find them (1 at a node's position in the model's node
// array); decided from the mesh's topology, before gap processing.
std::vector<char> gap_surface_inside_nodes(_MESHED_MODEL *model);

// The nodes inside the gap surfaces (off their rims) that a volume element
// of a reduced-potential region lies on, each once with its surface's gap
// material: the nodes whose copies the layer joins. Decided from the mesh's
// topology, before gap processing.
std::vector<std::pair<const _NODE *, int>> reduced_region_gap_inside_nodes(_MESHED_MODEL *model);

// The next number of a copied gap node, above the model's largest node
// number; a number past the int range stops the run with a message.
int next_gap_node_number(int largest);
