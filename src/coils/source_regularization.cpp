/*
 * Takes the part with surface divergence out of COIL load vectors, using a scalar potential phi on
 * the nodes of the surface elements. One pass numbers the node unknowns, assembles K and T and
 * writes them to a file; a later pass reads them back and adds the equation that the solve needs.
 * For a load, the right-hand side is cleared, filled face by face and solved for phi, and T phi is
 * then subtracted. The unknown numbers live in the nodes' potential lists, so they must stay there
 * from the assembly until the last load is done. With REGULARIZATION 2 the surface mesh and the
 * fields of each correction also go to a debug file, whose handle and step counter are shared by
 * the whole run.
 */
#include "coils/source_regularization.h"

#include <cmath>
#include <vector>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"

#include "dofs/element_scatter.h"
#include "dofs/profile_lists.h"
#include "boundary/boundary_conditions_reader.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/linked_list.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "formats/output_file_type.h"
#include "dofs/variables.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"

// Sums over the Gauss points of the face. The tangents t_u and t_v must be complete before the
// normal, J and the vectors G and W are formed from them, so each point takes two passes over the
// nodes. The caller provides 45 and 108 doubles whatever the element type, and a smaller type
// leaves the tail at zero.
void regularization_element_matrices(_S_ELEMENT *face, double *node_to_node, double *node_to_edge) {
  const _S_ELEMENT_TYPE *type = face->type;
  const int p = type->no_nodes, q = type->no_edges;
  for (int i = 0; i < 45; ++i) node_to_node[i] = 0.0;
  for (int i = 0; i < 108; ++i) node_to_edge[i] = 0.0;
  const GAUSSN *rule = *type->gauss;
  double N[REGULARIZATION_MAX_NODES], dN[REGULARIZATION_MAX_NODES][2], E[REGULARIZATION_MAX_EDGES][2];
  double G[REGULARIZATION_MAX_NODES][3], W[REGULARIZATION_MAX_EDGES][3];
  for (int g = 0; g < rule->no_points; ++g) {
    const double u = rule->p[0][g], v = rule->p[1][g], w = rule->w[g];
    type->shape_functions(u, v, N);
    type->gradient_functions(u, v, dN);
    type->edge_functions(u, v, E);
    double tu[3] = {0, 0, 0}, tv[3] = {0, 0, 0};
    for (int j = 0; j < p; ++j) {
      const double X[3] = {face->nodes[j]->x, face->nodes[j]->y, face->nodes[j]->z};
      for (int c = 0; c < 3; ++c) {
        tu[c] += dN[j][0] * X[c];
        tv[c] += dN[j][1] * X[c];
      }
    }
    // The cross product t_u x t_v; its length J is the area of the face per unit of u and v. A
    // face whose tangents are parallel at a Gauss point has J = 0 and cannot be integrated.
    const double n[3] = {tu[1] * tv[2] - tu[2] * tv[1], tu[2] * tv[0] - tu[0] * tv[2], tu[0] * tv[1] - tu[1] * tv[0]};
    const double J = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // G and W are not divided by J, so their product carries J squared too much while the area
    // element brings one J: what remains is w / J. For a flat face with t_u = (2,0,0), t_v =
    // (0,2,0) and N = u, G is (0,2,0) and G.G / J = 4 / 4 = 1, which is the squared gradient 1/4
    // times the area 4.
    const double f = w / J;
    for (int j = 0; j < p; ++j)
      for (int c = 0; c < 3; ++c) G[j][c] = dN[j][0] * tv[c] - dN[j][1] * tu[c];
    // The edge functions use the same combination of tangents as G, with the u and v components of
    // E in place of the derivatives. This is what lets T phi cancel a gradient part of the edge
    // load.
    for (int k = 0; k < q; ++k)
      for (int c = 0; c < 3; ++c) W[k][c] = E[k][0] * tv[c] - E[k][1] * tu[c];
    // Only i <= j is stored, since K is symmetric: the pair j = 2, i = 1 goes to 2 * 3 / 2 + 1 =
    // 4, and the last pair of a nine-node face to 44.
    for (int j = 0; j < p; ++j)
      for (int i = 0; i <= j; ++i)
        node_to_node[j * (j + 1) / 2 + i] += (G[i][0] * G[j][0] + G[i][1] * G[j][1] + G[i][2] * G[j][2]) * f;
    for (int k = 0; k < q; ++k)
      for (int j = 0; j < p; ++j)
        node_to_edge[k * p + j] += (G[j][0] * W[k][0] + G[j][1] * W[k][1] + G[j][2] * W[k][2]) * f;
  }
}

namespace {

// Sizes for the largest face: 9 * 10 / 2 = 45 packed node pairs, and 12 edges times 9 nodes = 108.
constexpr int kNodeToNode = 45, kNodeToEdge = 108;

// A node carries a regularization potential when the gradient of its shape
// function lies in the space of the edge unknowns: none of its edges is held
// at A = 0. Nodes of A-fixed lines and of Bn = 0 planes, and outer-boundary
// nodes where the outer boundary holds A (no far-boundary condition), keep
// phi = 0. A free potential there would take for a gradient the part of the
// load that flows into the held edges (on a face that ends on a Bn = 0
// plane, all of it) and remove it.
bool eligible(_NODE *node) {
  if (node->Bn0 != 0) return false;
  for (int l = 0; l < no_A_fixed_lines && A_fixed_lines != nullptr; ++l)
    if (node_on_line(node, &A_fixed_lines[l], 0)) return false;
  return far_boundary_condition != 0 || (node->state & NODE_STATE_FAR_BOUNDARY) == 0;
}

// Returns the last number given, which is the count n, with numbers running from 1. A node shared
// by several faces is numbered at the first of them and skipped afterwards, because it then has
// its variable. Entries left from an earlier numbering would be skipped the same way and missing
// from the count, so they must be removed first.
int number_regularization_unknowns() {
  int last = 0;
  for (int k = 0; k < no_s_elements; ++k) {
    _S_ELEMENT &s = s_elements[k];
    for (int j = 0; j < s.type->no_nodes; ++j) {
      _NODE *node = s.nodes[j];
      if (find_variable(node->potential, REGULARIZATION_NODE) == nullptr && eligible(node))
        last = define_unknowns_to_node(node, last, REGULARIZATION_NODE);
    }
  }
  return last;
}

// Without solver controls in the input the tolerance falls back to 1e-8. The record keeps the
// returned controls as its own and frees them with itself.
_CG_ITERATION *regularization_controls() {
  return auxiliary_cg_controls(cg_iteration != nullptr ? cg_iteration->ICCG_CONV : 1e-8, "cg_for_regularization");
}

// Root of the connected part that holds i. Each step also points i at its grandparent, so the
// chains shorten and later searches stay fast.
int find_root(std::vector<int> &parent, int i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// K of a closed surface is singular (a constant phi costs nothing), and the
// surface divergence of a source field is zero up to rounding, so its solve
// would chase the rounding along the constant. In every connected part of
// the surface whose rows all sum to zero (no node held by the outer
// boundary, a Bn = 0 plane or a fixed line), the first node is held at
// phi = 0: the gradient of phi, which is all the correction uses, is the
// same.
void hold_floating_parts(_REGULARIZATION_WORK *w) {
  const int n = w->n;
  _SPARSE_MATRIX *K = w->node_to_node;
  const int *rp = K->profile->row_head_pointers, *index = K->profile->index;
  double *v = K->matrix_lower;
  std::vector<int> parent(n);
  std::vector<double> row_sum(n, 0.0), diagonal(n, 0.0);
  for (int i = 0; i < n; ++i) parent[i] = i;
  // Only the lower triangle is stored, so an off-diagonal entry counts in the sum of row i and
  // again in that of row j. Nonzero couplings join the parts of i and j; an entry that is stored
  // but zero joins nothing.
  for (int i = 0; i < n; ++i)
    for (int p = rp[i]; p < rp[i + 1]; ++p) {
      const int j = index[p] - 1;
      row_sum[i] += v[p];
      if (j == i) {
        diagonal[i] = v[p];
        continue;
      }
      row_sum[j] += v[p];
      if (v[p] != 0.0) parent[find_root(parent, i)] = find_root(parent, j);
    }
  // The sums are judged per part and not per row: one row with a clearly nonzero sum shows that a
  // neighbour held at phi = 0 is missing from K, and this already fixes the constant for the whole
  // part.
  std::vector<double> largest_sum(n, 0.0), largest_diagonal(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const int r = find_root(parent, i);
    largest_sum[r] = std::fmax(largest_sum[r], std::fabs(row_sum[i]));
    largest_diagonal[r] = std::fmax(largest_diagonal[r], std::fabs(diagonal[i]));
  }
  std::vector<char> held(n, 0);
  w->no_held = 0;
  // The list of an earlier call is released first, so a repeated call does not leak it.
  FREE(&w->held, "held regularization nodes");
  w->held = int_allocate(n > 0 ? n : 1, "held regularization nodes");
  for (int i = 0; i < n; ++i) {
    const int r = find_root(parent, i);
    // The bound is relative to the largest diagonal, so it does not depend on the size of the
    // model. For K = [1 -1; -1 1] both sums are 0 and node 0 is held. A part with a zero diagonal
    // gives 0 > 0, which is false, so it is held too and gets a usable pivot.
    if (held[r] || largest_sum[r] > 1e-10 * largest_diagonal[r]) continue;
    held[r] = 1;
    w->held[w->no_held++] = i;
  }
  std::vector<char> is_held(n, 0);
  for (int k = 0; k < w->no_held; ++k) is_held[w->held[k]] = 1;
  // Clears row and column of each held node and puts 1 on its diagonal, which keeps K symmetric.
  // In the two-node example K becomes [1 0; 0 1]. The equation of a held node is then phi = rhs,
  // so the right-hand side must be 0 there; regularize_load_vector sees to that before each solve.
  for (int i = 0; i < n; ++i)
    for (int p = rp[i]; p < rp[i + 1]; ++p) {
      const int j = index[p] - 1;
      if (!is_held[i] && !is_held[j]) continue;
      v[p] = i == j ? 1.0 : 0.0;
    }
}

// K as a sparse matrix of its own system, solved by incomplete-Cholesky CG.
void make_solvable(_REGULARIZATION_WORK *w) {
  const int n = w->n;
  _SPARSE_MATRIX *K = w->node_to_node;
  // Must come before the solver uses K, since it changes the values that are factorized.
  hold_floating_parts(w);
  K->n = n;
  K->asymmetric = 0;
  K->scaling = w->cg->scaling;
  K->renumbering = 0;
  K->scaled = 0;
  K->factorizable = 1;
  K->factorized = 0;
  K->renumbered = 1;
  K->reorder_pending = 0;
  K->next = nullptr;
  // At least one element is asked for, because the allocator returns null for a count of zero and
  // a model without unknowns would be left with null arrays.
  const unsigned long nn = n > 0 ? n : 1, mm = K->profile->count > 0 ? K->profile->count : 1;
  if (K->D == nullptr) K->D = real_allocate(nn, "node_to_node_matrix->D");
  if (K->L == nullptr) K->L = real_allocate(mm, "node_to_node_matrix->L");
  if (K->Diag == nullptr) K->Diag = real_allocate(nn, "node_to_node_matrix->Diag");
  set_numbers_elements_in_rows_without_diagonal(K->profile);
  auto *e = CALLOC_T<_SYSTEM_EQUATION>(1, "system_equation");
  e->n = n;
  e->m = K->profile->count;
  e->solver = 0;
  // The equation only borrows K, which the record owns; free_regularization_matrices detaches it
  // before it releases the equation.
  e->matrix = K;
  e->solution = real_allocate(nn, "system_equation->solution");
  e->RHS = real_allocate(nn, "system_equation->RHS");
  w->equation = e;
  // An alias of the solution array and not a second allocation, so it must not be freed by itself.
  w->potential = e->solution;
}

// Added to the element numbers in both the debug mesh and the debug steps, so that the values find
// their elements: element 12 appears as 1000012 in both. Node numbers are written unchanged.
constexpr int kDebugNumberOffset = 1000000;
_FFILE *debug_file = nullptr;
int debug_step = 0;

// Creates the file record at the first use and keeps it. The mesh is written with mode "w", which
// starts the file anew, and the steps with "a", which adds to it, so the mesh has to be written
// first.
FILE *open_debug(const char *mode) {
  if (debug_file == nullptr) debug_file = ffile_create("regularization", FFILE_TEXT);
  return ffile_open(debug_file, mode);
}

// The surface mesh of the regularization unknowns (REGULARIZATION 2).
void write_debug_mesh() {
  const _FILE_TYPE &w = output_file_type;
  if (!result_writers_built()) return;
  FILE *f = open_debug("w");
  if (w.write_file_header != nullptr) w.write_file_header(f, 0);
  w.write_v_element_header(f);
  int numbers[REGULARIZATION_MAX_NODES];
  for (int k = 0; k < no_s_elements; ++k) {
    _S_ELEMENT &s = s_elements[k];
    for (int j = 0; j < s.type->no_nodes; ++j) numbers[j] = s.nodes[j]->number;
    w.write_s_element(f, s.number + kDebugNumberOffset, s.type, numbers, 10000);
  }
  w.write_terminator(f);
  ffile_close(debug_file);
}

// Nodes without an unknown count as phi = 0, the same value the assembly gives them by leaving
// them out of K. The numbers start at 1, hence the index v->no - 1.
double node_potential(const _NODE *node, const double *phi) {
  const _VARIABLE *v = find_variable(node->potential, REGULARIZATION_NODE);
  return v != nullptr ? v->coefficient * phi[v->no - 1] : 0.0;
}

// -grad phi on a face at its reference point: -sum phi_j G_j / |t_u x t_v|.
void surface_gradient(_S_ELEMENT &s, const double *phi, double *g) {
  const _S_ELEMENT_TYPE *type = s.type;
  double dN[REGULARIZATION_MAX_NODES][2], tu[3] = {0, 0, 0}, tv[3] = {0, 0, 0};
  type->gradient_functions(type->center[0], type->center[1], dN);
  for (int j = 0; j < type->no_nodes; ++j) {
    const double X[3] = {s.nodes[j]->x, s.nodes[j]->y, s.nodes[j]->z};
    for (int c = 0; c < 3; ++c) tu[c] += dN[j][0] * X[c], tv[c] += dN[j][1] * X[c];
  }
  const double n[3] = {tu[1] * tv[2] - tu[2] * tv[1], tu[2] * tv[0] - tu[0] * tv[2], tu[0] * tv[1] - tu[1] * tv[0]};
  const double J = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  g[0] = g[1] = g[2] = 0.0;
  for (int j = 0; j < type->no_nodes; ++j) {
    const double p = node_potential(s.nodes[j], phi);
    for (int c = 0; c < 3; ++c) g[c] -= p * (dN[j][0] * tv[c] - dN[j][1] * tu[c]) / J;
  }
  g[3] = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
}

// One step of the surface fields of the last correction (REGULARIZATION 2).
void write_debug_step(const double *phi) {
  const _FILE_TYPE &w = output_file_type;
  if (!result_writers_built()) return;
  FILE *f = open_debug("a");
  const int step = ++debug_step;
  int node_rows = 0;
  // Nodes are counted once per face, as the loop below writes them: two four-node faces with a
  // common edge give 8 rows, not 6. The count passed to set_stored_area has to match that loop.
  for (int k = 0; k < no_s_elements; ++k) node_rows += s_elements[k].type->no_nodes;
  if (w.set_stored_area != nullptr)
    w.set_stored_area(no_s_elements, 4, node_rows, 1, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  w.write_step(f, step, 15, step);
  char fields[] = "REGULARIZATION - FIELDS", potential[] = "REGULARIZATION - POT", tag[] = "REG";
  w.write_eval_header(f, step, 16, step, fields, 4);
  for (int k = 0; k < no_s_elements; ++k) {
    double g[4];
    surface_gradient(s_elements[k], phi, g);
    w.write_eval_data(f, s_elements[k].number + kDebugNumberOffset, 4, g, s_elements[k].type->no_nodes);
  }
  w.write_terminator2(f);
  w.write_nval_header(f, step, 15, step, potential, 1);
  for (int k = 0; k < no_s_elements; ++k)
    for (int j = 0; j < s_elements[k].type->no_nodes; ++j) {
      double value = node_potential(s_elements[k].nodes[j], phi);
      w.write_nval_data(f, s_elements[k].nodes[j]->number, 1, &value);
    }
  w.write_terminator2(f);
  if (w.post_data_output != nullptr) w.post_data_output(f, step, tag, 160, 0, step);
  ffile_close(debug_file);
}

}  // namespace

// The numbering comes first, as both profiles are built from the variables it puts on the nodes.
// The record returned is meant for writing: it has no equation and no held nodes yet, so it cannot
// be solved until read_regularization_matrices has rebuilt it.
_REGULARIZATION_WORK *calculate_regularization_matrices(int unknown_count) {
  auto *w = CALLOC_T<_REGULARIZATION_WORK>(1, "REGULARIZATION_WORK");
  w->n = no_s_elements > 0 ? number_regularization_unknowns() : 0;
  w->cg = regularization_controls();
  const int n = w->n;
  // Profiles: K over the face nodes, T from face edges to face nodes.
  _MATRIX_PROFILE *pk = create_matrix_profile(n);
  // Type 1 marks the symmetric profile that holds the lower triangle with the diagonal; T below is
  // a general profile of type 0.
  pk->type = 1;
  _CONNECTION_VECTOR *nodes_c = create_connection_vector(9);
  _CONNECTION_VECTOR *edges_c = create_connection_vector(12);
  _LINKED_LIST_INT *lists = begin_profile_lists(n);
  for (int k = 0; k < no_s_elements; ++k) {
    _S_ELEMENT &s = s_elements[k];
    reset_connection(nodes_c);
    for (int j = 0; j < s.type->no_nodes; ++j) add_connection(s.nodes[j]->potential, REGULARIZATION_NODE, nodes_c);
    symmetric_put_numbers_in_list(nodes_c, lists);
  }
  set_profile_index(pk, lists);
  end_profile_lists(&lists);
  // T has a row for each system unknown, including those that no surface edge touches; their rows
  // stay empty. This lets T phi be subtracted directly from the full load vector.
  _MATRIX_PROFILE *pt = create_matrix_profile(unknown_count);
  pt->type = 0;
  lists = begin_profile_lists(unknown_count);
  for (int k = 0; k < no_s_elements; ++k) {
    _S_ELEMENT &s = s_elements[k];
    reset_connection(nodes_c);
    reset_connection(edges_c);
    for (int j = 0; j < s.type->no_nodes; ++j) add_connection(s.nodes[j]->potential, REGULARIZATION_NODE, nodes_c);
    // A face without edge records adds no entries to T, but its nodes still count in K.
    if (s.edges != nullptr)
      for (int j = 0; j < s.type->no_edges; ++j) add_connection(s.edges[j]->potential, A_EDGE, edges_c);
    put_numbers_in_list(edges_c, nodes_c, lists);
  }
  set_profile_index(pt, lists);
  end_profile_lists(&lists);
  free_connection_vector(&nodes_c);
  free_connection_vector(&edges_c);
  double *kv = real_allocate(pk->count > 0 ? pk->count : 1, "node_to_node_matrixn");
  double *tv = real_allocate(pt->count > 0 ? pt->count : 1, "node_to_edge_matrix");
  double *ke = real_allocate(kNodeToNode, "node_to_node_element_matrix");
  double *te = real_allocate(kNodeToEdge, "node_to_edge_element_matrix");
  for (int k = 0; k < no_s_elements; ++k) {
    _S_ELEMENT &s = s_elements[k];
    const int p = s.type->no_nodes, q = s.type->no_edges;
    regularization_element_matrices(&s, ke, te);
    for (int j = 0; j < p; ++j)
      for (int i = 0; i <= j; ++i) {
        const _POTENTIAL *a = s.nodes[j]->potential, *b = s.nodes[i]->potential;
        for (int x = 0; x < potential_count(a); ++x) {
          if (a->variables[x].type != REGULARIZATION_NODE) continue;
          for (int y = 0; y < potential_count(b); ++y) {
            if (b->variables[y].type != REGULARIZATION_NODE) continue;
            const _VARIABLE &u = a->variables[x], &v = b->variables[y];
            double value = ke[j * (j + 1) / 2 + i] * u.coefficient * v.coefficient;
            // Two different nodes of a face can share one unknown. The packed triangle has their
            // pair once, while the full matrix has it as (i, j) and (j, i), and both fall on the
            // same diagonal entry. An element value of -0.5 with coefficients 1 therefore adds -1.
            if (i != j && u.no == v.no) value *= 2.0;
            kv[location_in_symmetric_matrix(u.no, v.no, pk->row_head_pointers, pk->index)] += value;
          }
        }
      }
    if (s.edges == nullptr) continue;
    for (int e = 0; e < q; ++e) {
      // The element's edge functions follow the face's own edge directions, and the sign turns
      // them to the direction of the shared edge unknown. Without it the contributions of
      // neighbouring faces could cancel where they should add. K needs no such sign, as node
      // functions have no direction.
      const double sign = edge_sign(&s.edge_directions, e);
      for (int j = 0; j < p; ++j)
        add_element_to_system_matrix(sign * te[e * p + j], tv, pt->row_head_pointers, pt->index,
                                     s.edges[e]->potential, s.nodes[j]->potential, A_EDGE, REGULARIZATION_NODE);
    }
  }
  FREE(&ke, "node_to_node_element_matrix");
  FREE(&te, "node_to_edge_element_matrix");
  auto *K = CALLOC_T<_SPARSE_MATRIX>(1, "sparse_matrix");
  K->profile = pk;
  K->matrix_lower = kv;
  K->n = n;
  K->no_entries = K->allocated_entries = pk->count;
  K->scaling = w->cg->scaling;
  K->factorizable = 1;
  K->renumbered = 1;
  w->node_to_node = K;
  w->node_to_edge = tv;
  w->node_to_edge_profile = pt;
  if (cg_iteration != nullptr && cg_iteration->REGULARIZATION == 2) write_debug_mesh();
  return w;
}

// The order K, T profile, T values is the order in which the reader takes them. K goes out as
// assembled, before any node is held, and the held nodes are not stored: the reader finds them
// again from the values.
void write_regularization_matrices(_FFILE *file, _REGULARIZATION_WORK **work) {
  _REGULARIZATION_WORK *w = *work;
  write_sparse_matrix(file, w->node_to_node);
  write_matrix_profile(file, w->node_to_edge_profile);
  if (w->node_to_edge_profile->count > 0)
    blocked_write(w->node_to_edge, sizeof(double), w->node_to_edge_profile->count, file);
  free_regularization_matrices(work);
}

namespace {

// The node-to-edge profile record (int32 rows, int32 count, row starts,
// columns) of rows rows and columns up to columns; null when it does not fit.
_MATRIX_PROFILE *read_general_profile(_FFILE *file, int rows, int columns) {
  // The head starts at -1, so values that were not read cannot pass for a valid count.
  int32_t head[2] = {-1, -1};
  if (blocked_read(head, sizeof(int32_t), 2, file) == 0 || head[0] != rows || head[1] < 0) return nullptr;
  _MATRIX_PROFILE *p = create_matrix_profile(rows);
  p->type = 0;
  p->count = head[1];
  p->index = int_allocate(head[1] > 0 ? head[1] : 1, "index");
  bool sound = blocked_read(p->row_head_pointers, sizeof(int32_t), rows + 1UL, file) != 0 &&
               (head[1] == 0 || blocked_read(p->index, sizeof(int32_t), head[1], file) != 0);
  // Starts at 0, ends at the count and never falls in between: together these keep every row
  // inside the index array. For 2 rows and 3 entries, 0 2 3 passes and 0 4 3 is refused. Each
  // later test runs only while sound still holds, so nothing is checked on data that failed to
  // read.
  sound = sound && p->row_head_pointers[0] == 0 && p->row_head_pointers[rows] == head[1];
  for (int i = 0; sound && i < rows; ++i) sound = p->row_head_pointers[i + 1] >= p->row_head_pointers[i];
  for (int k = 0; sound && k < head[1]; ++k) sound = p->index[k] >= 1 && p->index[k] <= columns;
  if (!sound) free_matrix_profile(&p);
  return p;
}

}  // namespace

_REGULARIZATION_WORK *read_regularization_matrices(_FFILE *file, int unknown_count) {
  auto *w = CALLOC_T<_REGULARIZATION_WORK>(1, "REGULARIZATION_WORK");
  w->cg = regularization_controls();
  w->node_to_node = read_sparse_matrix(file, nullptr);
  w->node_to_node->profile->type = 1;
  w->n = w->node_to_node->n;
  // The size of K, just read, is the upper limit for the column numbers of T, which is why K has
  // to come first in the file.
  w->node_to_edge_profile = read_general_profile(file, unknown_count, w->n);
  _MATRIX_PROFILE *pt = w->node_to_edge_profile;
  if (pt == nullptr) {
    error_message("**** File %s is incorrect: its regularization matrices do not fit %d unknowns. Job is "
                  "stopped. ****\n",
                  file->name, unknown_count);
    EXIT(1);
  }
  w->node_to_edge = real_allocate(pt->count > 0 ? pt->count : 1, "n_e_matrix");
  if (pt->count > 0 && blocked_read(w->node_to_edge, sizeof(double), pt->count, file) == 0) {
    error_message("**** File %s is incorrect: it ends before its data is complete. Job is stopped. ****\n",
                  file->name);
    EXIT(1);
  }
  // Comes last and completes the record: it holds the floating parts and creates the equation
  // whose arrays the load routines use.
  make_solvable(w);
  return w;
}

// Adds to rhs and does not clear it, so that faces sharing a node sum up. The vector must
// therefore be cleared once per load, before the first face. Values at nodes without an unknown
// are dropped.
void regularization_load_vector(_S_ELEMENT *face, const double *node_values, double *rhs) {
  for (int j = 0; j < face->type->no_nodes; ++j) {
    const _POTENTIAL *p = face->nodes[j]->potential;
    for (int q = 0; q < potential_count(p); ++q)
      if (p->variables[q].type == REGULARIZATION_NODE)
        rhs[p->variables[q].no - 1] += node_values[j] * p->variables[q].coefficient;
  }
}

// Returns the equation's own array and not a copy. Filling it and passing it on to
// regularize_load_vector saves the copy there; the next call wipes it.
double *regularization_right_hand_side(_REGULARIZATION_WORK *work) {
  for (int i = 0; i < work->n; ++i) work->equation->RHS[i] = 0.0;
  return work->equation->RHS;
}

void regularize_load_vector(double *rhs, double *load, _REGULARIZATION_WORK *work) {
  _SYSTEM_EQUATION *e = work->equation;
  if (rhs != e->RHS)
    for (int i = 0; i < work->n; ++i) e->RHS[i] = rhs[i];
  // The previous phi is cleared so that nothing of it carries over into this load, and without
  // unknowns the solver is skipped.
  for (int i = 0; i < work->n; ++i) e->solution[i] = 0.0;
  // The rows of held nodes read phi = rhs after hold_floating_parts, so a zero here gives phi = 0.
  // This must follow the copy above, which would otherwise bring the node terms back.
  for (int k = 0; k < work->no_held; ++k) e->RHS[work->held[k]] = 0.0;
  print_out_printf("--- Calculation of regularization potential -----\n");
  if (work->n > 0) {
    work->node_to_node->factorized = 0;
    sparse_matrix_solver(work->node_to_node, e->RHS, e->solution, e, work->cg, nullptr);
  }
  print_out_printf("\n");
  work->potential = e->solution;
  const _MATRIX_PROFILE *pt = work->node_to_edge_profile;
  // Works on the load in place: a T entry of 0.5 with phi = 2 takes 1 off the load of that row.
  // Rows without entries keep their load.
  minus_product_of_matrix_and_vector_for_asymmetric_profile(pt->n, work->node_to_edge, pt->row_head_pointers,
                                                            pt->index, e->solution, load);
  if (cg_iteration != nullptr && cg_iteration->REGULARIZATION == 2) write_debug_step(e->solution);
}

// Goes over all nodes of the model and not just those of the surface elements. Call it after the
// last load, since regularization_load_vector finds its unknowns through these entries, and before
// a new numbering.
void remove_regularization_variable() {
  for (int i = 0; i < no_nodes; ++i) remove_variable(nodes[i].potential, REGULARIZATION_NODE);
}

void free_regularization_matrices(_REGULARIZATION_WORK **work) {
  if (work == nullptr || *work == nullptr) return;
  _REGULARIZATION_WORK *w = *work;
  // The equation and the record both point to K. Detaching it here leaves free_sparse_matrix as
  // the one place that releases it; otherwise K could be freed twice.
  if (w->equation != nullptr) w->equation->matrix = nullptr;
  system_equation_free(&w->equation);
  free_sparse_matrix(&w->node_to_node);
  FREE(&w->node_to_edge, "node_to_edge_matrix");
  free_matrix_profile(&w->node_to_edge_profile);
  FREE(&w->cg, "cg_for_regularization");
  FREE(&w->held, "held regularization nodes");
  FREE(work, "REGULARIZATION_WORK");
}
