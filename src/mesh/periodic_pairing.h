// Periodic (cyclic) face pairing: the boundary faces that a periodic
// condition maps onto each other, and the partner links of their nodes and
// edges; the image map of a point under a condition.
#pragma once

#include "mesh/meshed_model.h"

struct _LINKED_LIST_WITH_BUFFER;
struct _FACE;

// Pairs the faces of one condition in the boundary face list, removes the
// pairs from it, copies them (tags base + 21 source, base + 22 image) to the
// output list and links their nodes and edges. Returns the number of pairs.
int find_periodic_faces(_CYCLIC *condition, _LINKED_LIST_WITH_BUFFER *boundary_faces,
                         _LINKED_LIST_WITH_BUFFER *output_faces, int base);
// The same for the node ties of a mesh file (mesh-input code 8): the tie
// reader has linked each tied node with its partner under the condition
// (direction bit clear, both ways). Each tie must join two nodes that the
// condition maps onto each other; the node whose image the other is becomes
// the source. The links are then rebuilt as the geometric search builds
// them, for the boundary faces whose vertices all tie to the vertices of
// another boundary face (a vertex on the condition's fixed line, the rotation
// axis, is its own image). A node tied to two nodes, a tie the condition does
// not map, or ties that pair no face stop the run. Returns the face pairs.
int pair_tied_faces(_CYCLIC *condition, _LINKED_LIST_WITH_BUFFER *boundary_faces,
                    _LINKED_LIST_WITH_BUFFER *output_faces, int base, int no_nodes, _NODE *nodes);
// direction 1: a is the source face; -1: b is.
void set_related_nodes_and_edges(_CYCLIC *condition, _FACE *a, _FACE *b, int direction);
void cyclic_position_of_node(_CYCLIC *condition, _NODE *node, double *xyz);
// The image of a point; a kind outside 1..5 leaves out unchanged.
void cyclic_position_of_point(const _CYCLIC *condition, const double *p, double *out);
int same_position(double *a, double *b);
// Boundary faces left unpaired although every vertex lies on one side of a
// condition's conforming pairs (all sources or all images): the two sides of
// the periodic boundary are meshed differently there. Returns their count and
// the first such face's condition index in *condition_index.
int count_unpaired_periodic_faces(_LINKED_LIST_WITH_BUFFER *boundary_faces, const int *conditions, int no_conditions,
                                  int *condition_index, _FACE **first);

