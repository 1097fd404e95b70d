// The couplings of the circuit's supply unknowns in the global profile.
#pragma once

struct _CONNECTION_VECTOR;
struct _LINKED_LIST_INT;
struct _V_ELEMENT;

// The current unknowns of the conductor sources driven by a CIRCUIT or a
// network that hold the element (their load lies on its edges) join its group.
void circuit_element_connections(const _V_ELEMENT &e, _CONNECTION_VECTOR *c);
// Every pair of supply unknowns (without a CIRCUIT none), and the current of
// each driven surface-current series with its terminal unknowns.
void circuit_matrix_profile(_CONNECTION_VECTOR *work, _LINKED_LIST_INT *rows);
// The current unknown of a waveguide port of a CIRCUIT with the edge and
// node unknowns of its port faces (the mode's coupling).
void wave_guide_port_connections(_CONNECTION_VECTOR *work, _LINKED_LIST_INT *rows);
