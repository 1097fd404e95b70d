// Surface matrices of the regularization of COIL load vectors: on one
// surface element, the node-to-node matrix K (G_i . G_j / |t_u x t_v|) and the
// node-to-edge block T (G_j . E_k / |t_u x t_v|), integrated by the type's
// rule, with G_j = dN_j/du t_v - dN_j/dv t_u and E_k = a_k t_v - b_k t_u.
// Solving K phi = (node terms of the source integral) and taking T phi out of
// the edge load leaves a load without surface divergence.
#pragma once
#include <cstdio>

struct _S_ELEMENT;

constexpr int REGULARIZATION_MAX_NODES = 9;
constexpr int REGULARIZATION_MAX_EDGES = 12;

// node_to_node: packed lower triangle, entry (j, i), i <= j, at j (j + 1) / 2 + i
// (45 doubles); node_to_edge: entry (k, j) at k p + j, p the node count
// (108 doubles). Both are cleared first.
void regularization_element_matrices(_S_ELEMENT *face, double *node_to_node, double *node_to_edge);

struct _FFILE;
struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;
struct _MATRIX_PROFILE;
struct _CG_ITERATION;

// The surface Helmholtz projection of COIL load vectors: one node unknown
// (REGULARIZATION_NODE) on every eligible node of the surface elements, the
// assembled node-to-node matrix K and node-to-edge matrix T, the system
// K phi = rhs and its solver controls.
struct _REGULARIZATION_WORK {
  int n;                              // regularization unknowns
  double *potential;                  // last solution phi (n)
  _SYSTEM_EQUATION *equation;         // K phi = RHS
  _SPARSE_MATRIX *node_to_node;       // K, lower profile with diagonal
  double *node_to_edge;               // T values
  _MATRIX_PROFILE *node_to_edge_profile;  // rows: system unknowns, type 0
  _CG_ITERATION *cg;                  // controls of the solve
  FILE *debug;
  int *held;                          // nodes held at phi = 0 (one per floating part)
  int no_held;
};

// Numbers the regularization unknowns and builds K and T (T with
// unknown_count rows).
_REGULARIZATION_WORK *calculate_regularization_matrices(int unknown_count);
// Appends K, the T profile and the T values to the open file, then frees the
// record and clears the pointer.
void write_regularization_matrices(_FFILE *file, _REGULARIZATION_WORK **work);
// Reads them back into a solve-ready record; unknown_count is the row count
// T must have. Counts are checked; a file that does not fit stops the run.
_REGULARIZATION_WORK *read_regularization_matrices(_FFILE *file, int unknown_count);
// rhs[number - 1] += node_values[j] x coefficient for every REGULARIZATION_NODE
// entry of node j of the face.
void regularization_load_vector(_S_ELEMENT *face, const double *node_values, double *rhs);
// The cleared right-hand side of the regularization system (n values).
double *regularization_right_hand_side(_REGULARIZATION_WORK *work);
// Solves K phi = rhs and subtracts T phi from the load (the system's unknowns).
void regularize_load_vector(double *rhs, double *load, _REGULARIZATION_WORK *work);
// Removes the REGULARIZATION_NODE entries from every node's list.
void remove_regularization_variable();
// Frees the record with its matrices and clears the pointer.
void free_regularization_matrices(_REGULARIZATION_WORK **work);
