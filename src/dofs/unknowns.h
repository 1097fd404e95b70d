// Numbering of the field unknowns of a magnetic or eddy-current analysis:
// define_unknowns gives every edge A unknown, every nodal scalar potential
// and the far-boundary terms their equation numbers (1-based, no gaps) and
// fills the variable lists of edges, nodes and surface-potential sources.
// One unknown serves a whole set of periodic edges or nodes; each member
// refers to it with +1 or -1.
#pragma once

#include "mesh/boundary_settings.h"

struct _FIELD_SOURCES;
struct _GAP_ELEMENT;
struct _GAP_SIDE;
struct _EDGE;
struct _S_ELEMENT;
struct _V_ELEMENT;


// Number of field unknowns (the count that heads the potentials map).
extern int no_unknowns;
// One int per node while define_unknowns runs (gap processing clears entries).
extern int *set_PHI;

// Eliminated higher-order edge unknown (bit 1 of an edge's order_flags).
constexpr unsigned char EDGE_ORDER_ELIMINATED = 1u << 1;

int define_unknowns(_FIELD_SOURCES &sources);
// A side of a gap element conducts when it has a volume element of a
// conducting material.
bool gap_side_conducts(const _GAP_SIDE &side);
// The side of a gap element that a surface-current terminal on it feeds: the
// upper side when it conducts, else the lower side (GAP_UPPER, GAP_LOWER), or
// -1 when neither conducts. Where both conduct, the lower side's face is held
// at potential zero.
int gap_terminal_fed_side(const _GAP_ELEMENT &gap);
void set_PHI_on_a_selement(_S_ELEMENT *element, int no, int type, int *flags);
// Marks the edge unknowns of a second-order element that the numbering
// eliminates (face rule or pair rule, by the node numbers; a node with periodic
// partners counts as the least number of its group).
void SetHighOrderElementBoundaries(_V_ELEMENT *element);

// Services of other subsystems that the numbering calls: the periodic
// partner of an edge (mesh/edges), the unknowns of thin elements
// (thin_element_unknowns) and the ties of nonconforming faces
// (nonconformal_potentials).
_EDGE *get_cyclic_edge(_EDGE *edge, int condition_index, int *sign);
int add_unkowns_to_thin_elements(int no_v, _V_ELEMENT *v, int no_e, _EDGE *e, int last);
int set_nonconformal_edge_potential(_EDGE *edges, int last);
