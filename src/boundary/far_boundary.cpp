/*
 * Computes the energy matrices of the far-boundary elements, stores them in a scratch file and
 * later adds them to the global system matrix. Each element matrix combines surface integrals over
 * the face with closed-form radial factors, so no quadrature runs towards infinity.
 * write_boundary_matrices must run before assemble_boundary_h_matrix, with the same number of
 * terms and the same normal-term setting, because the reader checks each record against its
 * element. far_boundary_profile_connections must have put the couplings into the profile before
 * the values are added. Edge signs and equation numbers enter only at assembly; the file holds
 * matrices in local edge directions.
 */
#include "boundary/far_boundary.h"

#include <cmath>
#include <cstdint>

#include "dofs/profile_lists.h"
#include "boundary/boundary_conditions_reader.h"
#include "core/allocate.h"
#include "core/bit_array.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/vector.h"
#include "dofs/potential.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/element_controls.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "solvers/system_equation.h"

_FFILE *ffile_boundary_matrix = nullptr;

namespace {

constexpr double kMu0 = 1.2566370614359173e-06;
// Largest surface element: 12 edges and 9 nodes.
constexpr int kMaxEdges = 12;
constexpr int kMaxNodes = 9;
constexpr int kMaxEntities = kMaxEdges + kMaxNodes;

// Tangents a, b and the ray vector r at a point from the shape functions.
void point_frame(const _S_ELEMENT *element, const double (*dN)[2], const double *N, double *a, double *b, double *r) {
  for (int i = 0; i < 3; i++) a[i] = b[i] = r[i] = 0.0;
  for (int p = 0; p < element->type->no_nodes; p++) {
    const double x[3] = {element->nodes[p]->x, element->nodes[p]->y, element->nodes[p]->z};
    for (int i = 0; i < 3; i++) {
      a[i] += dN[p][0] * x[i];
      b[i] += dN[p][1] * x[i];
      r[i] += N[p] * x[i];
    }
  }
  // The sum above is the position of the point itself; subtracting the centre turns it into the
  // ray from BE_CENTER.
  for (int i = 0; i < 3; i++) r[i] -= boundary_element_center[i];
}

[[noreturn]] void face_through_center(const _S_ELEMENT *element) {
  error_message("**** far-boundary element %d: its face passes through BE_CENTER (%g, %g, %g) **** \n",
                element->number, boundary_element_center[0], boundary_element_center[1], boundary_element_center[2]);
  EXIT(1);
}

// Takes the name from ffile_boundary_matrix, so that must be set before any call.
[[noreturn]] void file_error(const char *what) {
  error_message("**** file %s: %s **** \n", ffile_boundary_matrix->name, what);
  EXIT(1);
}

}  // namespace

// The radial factor for a pair of P parts. It is used only for equal terms; the element matrix
// takes 0 for k != l.
double boundary_F_F(int k) { return 1.0 / (2 * k + 3); }
// Not symmetric, so the argument order matters: the first index is the term of the entity that
// supplies Q, the second that of the entity that supplies P. Examples: (1, 1) gives 2/5, (2, 0)
// gives 1 and (0, 2) gives 0.
double boundary_mF_dF(int k, int l) {
  if (k == l) return static_cast<double>(k + 1) / (2 * k + 3);
  return k > l ? 1.0 : 0.0;
}
// The radial factor for a pair of Q parts, symmetric in k and l. Off the diagonal only the smaller
// index counts: (1, 2) and (1, 5) both have m = 2 and give 5, while (1, 1) gives 4/5 + 3 = 3.8.
double boundary_dF_dF(int k, int l) {
  if (k == l) return static_cast<double>((k + 1) * (k + 1)) / (2 * k + 3) + k * (k + 2);
  const int m = (k < l ? k : l) + 1;
  return m * m + m - 1;
}

// With 2 terms, 4 edges and 4 nodes this gives 8 unknowns, or 16 with the normal term.
int boundary_element_unknowns(int n_edges, int n_nodes) {
  return no_boundary_terms * (n_edges + (normal_boundary_term == 1 ? n_nodes : 0));
}

// Divides by D without testing it, so the caller must pass a point where the ray does not lie in
// the tangent plane. The returned determinant is signed: it is positive when a x b points away
// from BE_CENTER.
double boundary_s_jacobian(_S_ELEMENT *element, double dN[][2], double *N, double *inverse) {
  double a[3], b[3], r[3], c[3];
  point_frame(element, dN, N, a, b, r);
  vector_product(a, b, c);
  const double D = scalar_product(c, r);
  // J has the columns a, b, r: the rows of its inverse are (b x r, r x a, a x b) / D.
  double br[3], ra[3];
  vector_product(b, r, br);
  vector_product(r, a, ra);
  for (int i = 0; i < 3; i++) {
    inverse[i] = br[i] / D;
    inverse[3 + i] = ra[i] / D;
    inverse[6 + i] = c[i] / D;
  }
  return D;
}

void boundary_element_matrix(_S_ELEMENT *element, double *matrix, int *size) {
  const _S_ELEMENT_TYPE *type = element->type;
  const int T = no_boundary_terms;
  const int ne = type->no_edges, nn = type->no_nodes;
  const int n_entities = ne + (normal_boundary_term == 1 ? nn : 0);
  const int N = T * n_entities;
  *size = N * (N + 1) / 2;
  // Without terms or entities the size is already 0 and the matrix stays untouched.
  if (N == 0) return;

  // Sums over the Gauss points of omega X_a . Y_b (b <= a) for the two vector
  // parts P and Q of every entity: an edge has P = u_e and Q = v_e, a node
  // P = v_n and Q = 0.
  double PP[kMaxEntities][kMaxEntities] = {}, PQ[kMaxEntities][kMaxEntities] = {};
  // Only the part with y <= x of these tables is filled. QP cannot be had from PQ by symmetry
  // there, since that would need the entry with x and y exchanged.
  double QP[kMaxEntities][kMaxEntities] = {}, QQ[kMaxEntities][kMaxEntities] = {};
  double Nv[kMaxNodes], dN[kMaxNodes][2], E[kMaxEdges][2], R[kMaxEdges];
  double P[kMaxEntities][3], Q[kMaxEntities][3];

  const GAUSSN *rule = *type->gauss;
  for (int g = 0; g < rule->no_points; g++) {
    const double u = rule->p[0][g], v = rule->p[1][g];
    type->shape_functions(u, v, Nv);
    type->gradient_functions(u, v, dN);
    type->edge_functions(u, v, E);
    type->rotation_functions(u, v, R);
    double a[3], b[3], r[3], axb[3];
    point_frame(element, dN, Nv, a, b, r);
    vector_product(a, b, axb);
    const double D = scalar_product(axb, r);
    // |D| / |a x b| is the distance of the face's tangent plane from BE_CENTER.
    if (!(std::fabs(D) > distance_for_judgement * std::sqrt(scalar_product(axb, axb)))) face_through_center(element);
    for (int e = 0; e < ne; e++) {
      for (int i = 0; i < 3; i++) {
        P[e][i] = R[e] * r[i] / D;
        Q[e][i] = (E[e][0] * b[i] - E[e][1] * a[i]) / D;
      }
    }
    // The bound is the node count with the normal term and 0 without it, so no node parts are made
    // then.
    for (int p = 0; p < n_entities - ne; p++) {
      for (int i = 0; i < 3; i++) {
        P[ne + p][i] = (dN[p][1] * a[i] - dN[p][0] * b[i]) / D;
        Q[ne + p][i] = 0.0;
      }
    }
    // P and Q each carry 1/D and omega carries D, so every contribution scales with 1/D and has
    // its sign. Diagonal entries of PP and QQ are therefore positive only where a x b points away
    // from BE_CENTER.
    const double omega = D * rule->w[g];
    for (int x = 0; x < n_entities; x++) {
      for (int y = 0; y <= x; y++) {
        PP[x][y] += omega * scalar_product(P[x], P[y]);
        // For two nodes both Q parts are zero, so the three other sums keep their initial 0.
        if (x < ne || y < ne) {
          PQ[x][y] += omega * scalar_product(P[x], Q[y]);
          QP[x][y] += omega * scalar_product(Q[x], P[y]);
          QQ[x][y] += omega * scalar_product(Q[x], Q[y]);
        }
      }
    }
  }

  // This order is the storage format, and add_boundary_element_matrix walks the same loops; change
  // both together. Two entities with 2 terms give blocks of 3, 4 and 3 values, which is 4 * 5 / 2
  // = 10.
  int pos = 0;
  for (int x = 0; x < n_entities; x++) {
    for (int y = 0; y <= x; y++) {
      for (int k = 0; k < T; k++) {
        const int l_end = y == x ? k + 1 : T;
        for (int l = 0; l < l_end; l++) {
          // The factor indices are swapped between the mixed terms because Q belongs to y (term l)
          // in PQ and to x (term k) in QP.
          double m = (k == l ? boundary_F_F(k) * PP[x][y] : 0.0) - boundary_mF_dF(l, k) * PQ[x][y] -
                     boundary_mF_dF(k, l) * QP[x][y] + boundary_dF_dF(k, l) * QQ[x][y];
          matrix[pos++] = m / kMu0;
        }
      }
    }
  }
}

void write_boundary_matrices(_S_ELEMENT *first, int n) {
  if (ffile_boundary_matrix == nullptr) ffile_boundary_matrix = ffile_create("boundary_matrix", FFILE_BINARY);
  ffile_open(ffile_boundary_matrix, "w");
  // Room for the largest element under the present settings, so one buffer serves the whole chain.
  // The extra value keeps the request above zero when there are no unknowns.
  const int N_max = boundary_element_unknowns(kMaxEdges, kMaxNodes);
  double *values = double_allocate(static_cast<unsigned long>(N_max * (N_max + 1) / 2 + 1),
                                   "element_matrix in write_boundary_matrices");
  _S_ELEMENT *element = first;
  // A chain shorter than n ends the loop early; the reader then finds the end mark before its
  // expected count and stops the run.
  for (int k = 0; k < n && element != nullptr; k++, element = element->next) {
    int size = 0;
    boundary_element_matrix(element, values, &size);
    const int32_t header[2] = {k + 1, size};
    blocked_write(header, sizeof(int32_t), 2, ffile_boundary_matrix);
    if (size > 0) blocked_write(values, sizeof(double), static_cast<unsigned long>(size), ffile_boundary_matrix);
  }
  const int32_t end_mark = -1;
  blocked_write(&end_mark, sizeof(int32_t), 1, ffile_boundary_matrix);
  ffile_close(ffile_boundary_matrix);
  FREE(&values, "element_matrix in write_boundary_matrices");
}

void add_boundary_element_matrix(const double *values, int n_edges, int n_nodes, int T, const int *eq,
                                 const double *coef, const double *sign, const _MATRIX_PROFILE *profile, double *H) {
  const int n_entities = n_edges + n_nodes;
  int pos = 0;
  for (int x = 0; x < n_entities; x++) {
    for (int y = 0; y <= x; y++) {
      for (int k = 0; k < T; k++) {
        const int l_end = y == x ? k + 1 : T;
        for (int l = 0; l < l_end; l++, pos++) {
          const int i = eq[x * T + k], j = eq[y * T + l];
          // pos advances in the loop header, so skipping an unknown without an equation keeps the
          // later values aligned.
          if (i == 0 || j == 0) continue;
          const int at = location_in_symmetric_matrix(i, j, profile->row_head_pointers, profile->index);
          // An entry off the element's diagonal stands for itself and its
          // mirror; when both unknowns share one equation (periodic partners
          // in one element) both land on the diagonal of H.
          const double twice = (i == j && (x != y || k != l)) ? 2.0 : 1.0;
          H[at] += twice * values[pos] * sign[x] * sign[y] * coef[x * T + k] * coef[y * T + l];
        }
      }
    }
  }
}

double *assemble_boundary_h_matrix(_MATRIX_PROFILE *profile, double *H) {
  if (ffile_boundary_matrix == nullptr) ffile_boundary_matrix = ffile_create("boundary_matrix", FFILE_BINARY);
  ffile_open(ffile_boundary_matrix, "r");
  const int T = no_boundary_terms;
  // Must come before the loop, because eq and coef are fixed arrays sized for MAX_BOUNDARY_TERMS.
  if (T < 0 || T > MAX_BOUNDARY_TERMS) file_error("NO_BE_TERMS is beyond the far-boundary tables");
  const bool normal = normal_boundary_term == 1;
  const int N_max = boundary_element_unknowns(max_no_edges_in_s_element, max_no_nodes_in_s_element);
  const long buffer_size = static_cast<long>(N_max) * (N_max + 1) / 2;
  double *values = double_allocate(static_cast<unsigned long>(buffer_size + 1),
                                   "element_matrix in assemble_boundary_h_matrix");
  int eq[kMaxEntities * MAX_BOUNDARY_TERMS];
  double coef[kMaxEntities * MAX_BOUNDARY_TERMS], sign[kMaxEntities];
  int k = 0;
  for (;;) {
    int32_t counter = 0;
    // The counter is read alone, since the end mark is a single integer with no count after it.
    if (blocked_read(&counter, sizeof(int32_t), 1, ffile_boundary_matrix) == 0)
      file_error("ends without its end mark");
    if (counter == -1) break;
    // Records carry no other identity than their position, so the chain that was written must have
    // the order of the boundary_elements array.
    if (k >= no_boundary_elements || counter != k + 1) file_error("record does not match the far-boundary elements");
    const _S_ELEMENT *element = &boundary_elements[k];
    const int ne = element->type->no_edges, nn = normal ? element->type->no_nodes : 0;
    const int N = T * (ne + nn);
    int32_t count = 0;
    if (blocked_read(&count, sizeof(int32_t), 1, ffile_boundary_matrix) == 0) file_error("ends inside a record");
    // Checked before the values are read, so a record of the wrong size cannot run past the
    // buffer.
    if (count != N * (N + 1) / 2 || count > buffer_size) file_error("element matrix size does not match its element");
    if (count > 0 && blocked_read(values, sizeof(double), static_cast<unsigned long>(count), ffile_boundary_matrix) == 0)
      file_error("ends inside a record");
    for (int e = 0; e < ne; e++) {
      // A set direction bit gives +1, a clear one -1. Nodes have no direction and take +1 below.
      sign[e] = get_bit(&element->edge_directions, e) ? 1.0 : -1.0;
      boundary_entity_variables(element->edges[e]->potential, T, &eq[e * T], &coef[e * T]);
    }
    for (int p = 0; p < nn; p++) {
      sign[ne + p] = 1.0;
      boundary_entity_variables(element->nodes[p]->potential, T, &eq[(ne + p) * T], &coef[(ne + p) * T]);
    }
    add_boundary_element_matrix(values, ne, nn, T, eq, coef, sign, profile, H);
    k++;
  }
  if (k != no_boundary_elements) file_error("holds fewer records than far-boundary elements");
  ffile_close(ffile_boundary_matrix);
  FREE(&values, "element_matrix in assemble_boundary_h_matrix");
  return H;
}

void far_boundary_profile_connections(_CONNECTION_VECTOR *c, _LINKED_LIST_INT *lists) {
  const bool normal = normal_boundary_term == 1;
  for (int k = 0; k < no_boundary_elements; k++) {
    const _S_ELEMENT &s = boundary_elements[k];
    // Starting afresh for each element couples only variables that share an element.
    reset_connection(c);
    if (s.edges != nullptr)
      for (int j = 0; j < s.type->no_edges; j++) add_connection(s.edges[j]->potential, A_EDGE, c);
    // Node variables are also added as A_EDGE, the kind that boundary_entity_variables looks for
    // at assembly.
    if (normal)
      for (int j = 0; j < s.type->no_nodes; j++) add_connection(s.nodes[j]->potential, A_EDGE, c);
    symmetric_put_numbers_in_list(c, lists);
  }
}
