// Surface matrices of the regularization of COIL load vectors: on one
// surface element, the node-to-node matrix K (G_i . G_j / |t_u x t_v|) and the
// node-to-edge block T (G_j . E_k / |t_u x t_v|), integrated by the type's
// rule, with G_j = dN_j/du t_v - dN_j/dv t_u and E_k = a_k t_v - b_k t_u.
// Solving K phi = (node terms of the source integral) and taking T phi out of
// the edge load leaves a load without surface divergence.
#pragma once

struct _S_ELEMENT;

constexpr int REGULARIZATION_MAX_NODES = 9;
constexpr int REGULARIZATION_MAX_EDGES = 12;

// node_to_node: packed lower triangle, entry (j, i), i <= j, at j (j + 1) / 2 + i
// (45 doubles); node_to_edge: entry (k, j) at k p + j, p the node count
// (108 doubles). Both are cleared first.
void regularization_element_matrices(_S_ELEMENT *face, double *node_to_node, double *node_to_edge);
