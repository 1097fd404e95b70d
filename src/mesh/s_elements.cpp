/*
 * Builds surface elements from the faces of volume elements, compares their node lists and
 * integrates products of their edge and gradient functions. Most comparisons end in
 * same_surface_verteces, which looks at corners and their order. For an integral, the integrand
 * calls s_element_functions at a local point and then reads the shared s_ arrays it filled.
 * Another evaluation between those two steps would replace the values, so the order matters.
 */
#include "mesh/s_elements.h"

#include <cmath>

#include "core/allocate.h"
#include "core/bit_array.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/element_geometry.h"
#include "mesh/mesh_pools.h"

double s_nodal_shape_function[9];
double s_local_gradient[9][2];
double s_local_edge_function[12][2];
double s_unit_normal[3];
double s_djacob;
double s_edge_shape_function[12][3];
// Refreshed only when s_element_functions is called with gradients non-zero; otherwise it keeps
// the values of an earlier call.
double s_gradients[9][3];

static _NODE *look_nodes[9];
static _EDGE *look_edges[12];

static void create_s_element_pools() {
  // Each pool is made on first need, and an existing one is kept.
  if (s_element_nodes_list == nullptr) s_element_nodes_list = create_blocked_array_list(sizeof(_NODE *));
  if (s_element_edges_list == nullptr) s_element_edges_list = create_blocked_array_list(sizeof(_EDGE *));
  if (s_elements_block_list == nullptr) s_elements_block_list = create_blocked_array_list(sizeof(_S_ELEMENT));
}

_S_ELEMENT make_s_element(_V_ELEMENT *element, int face, int direction, int keep) {
  create_s_element_pools();
  _S_ELEMENT s{};
  const _V_ELEMENT_TYPE *vt = element->type;
  _S_ELEMENT_TYPE *t = vt->s_element_types[face];
  // Any direction other than 1 selects the inward lists.
  const FACE_DIRECTION d = direction == 1 ? FACE_OUTWARD : FACE_INWARD;
  const short *nt = d == FACE_OUTWARD ? vt->outward_surface_nodes[face] : vt->inward_surface_nodes[face];
  const short *et = d == FACE_OUTWARD ? vt->outward_surface_edges[face] : vt->inward_surface_edges[face];
  s.type = t;
  s.nodes = keep ? static_cast<_NODE **>(get_element_from_blocked_array(s_element_nodes_list, t->no_nodes)) : look_nodes;
  for (int k = 0; k < t->no_nodes; k++) s.nodes[k] = element->nodes[nt[k] - 1];
  // Without an edge list on the volume element the result has null edges, which callers must
  // expect.
  if (element->edges == nullptr) {
    s.edges = nullptr;
    return s;
  }
  s.edges = keep ? static_cast<_EDGE **>(get_element_from_blocked_array(s_element_edges_list, t->no_edges)) : look_edges;
  for (int k = 0; k < t->no_edges; k++) {
    // Edge numbers start at 1 so that the sign can carry a direction. A value of -3 takes edges[2]
    // and inverts its direction bit, because the face runs along that edge the other way.
    int e = et[k];
    if (e >= 1) {
      s.edges[k] = element->edges[e - 1];
      set_bit(&s.edge_directions, k, get_bit(element->edge_directions, e - 1));
    } else {
      s.edges[k] = element->edges[-e - 1];
      set_bit(&s.edge_directions, k, !get_bit(element->edge_directions, -e - 1));
    }
  }
  return s;
}

// The type only sets the list lengths here. Setting s->type and filling both lists is left to the
// caller.
_S_ELEMENT *allocate_s_element(_S_ELEMENT_TYPE *type) {
  create_s_element_pools();
  auto *s = static_cast<_S_ELEMENT *>(get_element_from_blocked_array(s_elements_block_list, 1));
  s->nodes = static_cast<_NODE **>(get_element_from_blocked_array(s_element_nodes_list, type->no_nodes));
  s->edges = static_cast<_EDGE **>(get_element_from_blocked_array(s_element_edges_list, type->no_edges));
  return s;
}

// The element comes by value, so the caller's own copy still holds the old pointers afterwards.
void free_s_element(_S_ELEMENT element) {
  FREE(&element.nodes, "s_element.nodes");
  FREE(&element.edges, "s_element.edges");
}

void free_s_element_array(_S_ELEMENT *elements, int n) {
  // The lists go first, since their pointers live in the array freed last.
  for (int i = 0; i < n; i++) {
    FREE(&elements[i].nodes, "s_element->nodes");
    FREE(&elements[i].edges, "s_element->edges");
  }
  FREE(&elements, "s_elements");
}

int same_surface_verteces(_NODE **a, _S_ELEMENT_TYPE *ta, _NODE **b, _S_ELEMENT_TYPE *tb, int *shift) {
  // Types are compared by address, so equal types must share one object.
  if (ta != tb) return 0;
  const int n = ta->no_vertices;
  int i = 0;
  while (i < n && b[i] != a[0]) i++;
  if (i == n) return 0;
  bool same = true;
  // Only corners are compared, going forward from the place of a[0] in b. For a = A B C D and b =
  // C D A B, i is 2, the walk matches and shift is 2.
  for (int j = 1; j < n && same; j++) same = b[(i + j) % n] == a[j];
  if (same) {
    *shift = i;
    return 1;
  }
  bool reverse = true;
  // The same walk backward. Adding n keeps the index non-negative, as % of a negative number is
  // not positive in C++. For a = A B C D and b = B A D C, i is 1 and shift becomes 3.
  for (int j = 1; j < n && reverse; j++) reverse = b[((i - j) % n + n) % n] == a[j];
  if (reverse) {
    *shift = (n - i) % n;
    return -1;
  }
  return 0;
}

int s_element_coinside(_S_ELEMENT *a, _S_ELEMENT *b) {
  int shift;
  // A reversed match gives -1 and so counts as no coincidence here.
  return same_surface_verteces(a->nodes, a->type, b->nodes, b->type, &shift) == 1 ? 1 : 0;
}

int s_element_coinside_with_v_element_surface(_S_ELEMENT *s, _V_ELEMENT *v, int face, FACE_DIRECTION direction) {
  _NODE *list[9];
  _S_ELEMENT_TYPE *t = set_surface_nodes(v, face, 0, direction, list);
  int shift;
  return same_surface_verteces(s->nodes, s->type, list, t, &shift) == 1 ? 1 : 0;
}

int s_element_coinside_with_v_element_surface2(_S_ELEMENT *s, _V_ELEMENT *v, int face, FACE_DIRECTION direction) {
  _NODE *list[9];
  _S_ELEMENT_TYPE *t = set_surface_nodes(v, face, 0, direction, list);
  // Compares all nodes, not just corners, and in any order, so neither the starting node nor the
  // orientation affects the result.
  if (t != s->type) return 0;
  for (int i = 0; i < t->no_nodes; i++) {
    bool found = false;
    for (int k = 0; k < s->type->no_nodes && !found; k++) found = s->nodes[k] == list[i];
    if (!found) return 0;
  }
  return 1;
}

int same_s_element_and_surface_nodes(_S_ELEMENT *s, _NODE **face_nodes, _S_ELEMENT_TYPE *t, int *shift) {
  return same_surface_verteces(s->nodes, s->type, face_nodes, t, shift);
}

int same_s_element_and_surface_nodes_in_cyclic(_S_ELEMENT *s, _NODE **face_nodes, _S_ELEMENT_TYPE *t, int *shift) {
  if (s->type != t) return 0;
  // Room for corners only, which is all the comparison reads. A single corner without a cyclic
  // partner rules out the match.
  _NODE *images[4];
  for (int i = 0; i < s->type->no_vertices; i++) {
    images[i] = get_cyclic_node(s->nodes[i], 0, 1);
    if (images[i] == nullptr) return 0;
  }
  return same_surface_verteces(images, s->type, face_nodes, t, shift);
}

void position_in_s_element(_S_ELEMENT *s, double *N, double *xyz) {
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  for (int i = 0; i < s->type->no_nodes; i++) {
    xyz[0] += N[i] * s->nodes[i]->x;
    xyz[1] += N[i] * s->nodes[i]->y;
    xyz[2] += N[i] * s->nodes[i]->z;
  }
}

// out must not be a or b, whose components are still read after out[0] is written.
static void cross(const double *a, const double *b, double *out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void s_element_functions(_S_ELEMENT *s, double u, double v, int gradients) {
  const _S_ELEMENT_TYPE *t = s->type;
  t->shape_functions(u, v, s_nodal_shape_function);
  t->gradient_functions(u, v, s_local_gradient);
  t->edge_functions(u, v, s_local_edge_function);
  double tu[3] = {0, 0, 0}, tv[3] = {0, 0, 0};
  for (int i = 0; i < t->no_nodes; i++) {
    const double x[3] = {s->nodes[i]->x, s->nodes[i]->y, s->nodes[i]->z};
    for (int c = 0; c < 3; c++) {
      tu[c] += x[c] * s_local_gradient[i][0];
      tv[c] += x[c] * s_local_gradient[i][1];
    }
  }
  double n[3];
  cross(tu, tv, n);
  // J is the global area per unit of local area. It divides everything below, so the two tangents
  // must not be parallel.
  const double J = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  s_djacob = J;
  for (int c = 0; c < 3; c++) s_unit_normal[c] = n[c] / J;
  for (int i = 0; i < t->no_edges; i++) {
    double w[3];
    // Turns local components into a global vector tangent to the surface, without a 3D inverse.
    // With tu = (2,0,0) and tv = (0,1,0), J is 2; local (1,0) gives w = (0,0.5,0), and its cross
    // product with the normal (0,0,1) is (0.5,0,0).
    for (int c = 0; c < 3; c++) w[c] = (s_local_edge_function[i][0] * tv[c] - s_local_edge_function[i][1] * tu[c]) / J;
    cross(w, s_unit_normal, s_edge_shape_function[i]);
  }
  if (!gradients) return;
  for (int i = 0; i < t->no_nodes; i++) {
    double w[3];
    for (int c = 0; c < 3; c++) w[c] = (s_local_gradient[i][0] * tv[c] - s_local_gradient[i][1] * tu[c]) / J;
    cross(w, s_unit_normal, s_gradients[i]);
  }
}

void thin_conductor_weight(_S_ELEMENT *s, const double *xyz, const double *x, double *y) {
  const _SMAT_PROPERTY *m = s->property;
  // The tests run from the outside in, so no null pointer is followed before the message and the
  // exit.
  if (m == nullptr || m->type != SMAT_THIN_CONDUCTOR || m->prop.thin_conductor == nullptr ||
      m->prop.thin_conductor->sigma == nullptr) {
    error_message("*** Error: thin-conductor element %d has no thin-conductor surface material. Job stops.\n",
                  s->number);
    EXIT(1);
  }
  tensor_vector(m->prop.thin_conductor->sigma, x, xyz, y);
}

static double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static void dNeiNej_and_ds_of_s_element(_S_ELEMENT *s, double u, double v, double *out, void *) {
  const int with_gradients = Phi_gauge == 0;
  s_element_functions(s, u, v, with_gradients);
  const int k = s->type->no_edges, m = s->type->no_nodes;
  const bool weighted = s->property_type == S_ELEMENT_THIN_CONDUCTOR;
  double xyz[3] = {0, 0, 0};
  // The global position serves only the weight, and it relies on the shape values just computed
  // above.
  if (weighted) position_in_s_element(s, s_nodal_shape_function, xyz);
  const double J = s_djacob;
  double PN[12][3], Pg[9][3];
  // The weight is applied once per function and to one factor only, then reused in the products
  // below.
  for (int r = 0; r < k; r++) {
    if (weighted) thin_conductor_weight(s, xyz, s_edge_shape_function[r], PN[r]);
    else for (int c = 0; c < 3; c++) PN[r][c] = s_edge_shape_function[r][c];
  }
  int p = 0;
  // Packed lower triangle: row r, column c sits at r(r+1)/2 + c, so (2,1) is entry 4. Storing one
  // half stands for the full matrix only if the weight is symmetric.
  for (int r = 0; r < k; r++)
    for (int c = 0; c <= r; c++) out[p++] = dot(s_edge_shape_function[c], PN[r]) * J;
  if (with_gradients) {
    for (int j = 0; j < m; j++) {
      if (weighted) thin_conductor_weight(s, xyz, s_gradients[j], Pg[j]);
      else for (int c = 0; c < 3; c++) Pg[j][c] = s_gradients[j][c];
    }
    // Each node j appends its k edge terms and then j + 1 gradient terms. With 3 edges and 3
    // nodes, node 0 starts at entry 6 and node 1 at entry 10.
    for (int j = 0; j < m; j++) {
      for (int e = 0; e < k; e++) out[p++] = dot(s_edge_shape_function[e], Pg[j]) * J;
      for (int i = 0; i <= j; i++) out[p++] = dot(s_gradients[i], Pg[j]) * J;
    }
  }
  // J alone goes last, so its integral is the element area.
  out[p] = J;
}

void NeiNej_and_area_of_s_element(_S_ELEMENT *s, double *out, int *count) {
  const int k = s->type->no_edges, m = s->type->no_nodes;
  int c = k * (k + 1) / 2;
  if (Phi_gauge == 0) c += k * m + m * (m + 1) / 2;
  // Sized for 12 edges and 9 nodes: 78 + 108 + 45 products plus one entry for the area make 232.
  double result[232], work[232];
  s_element_integration(s, dNeiNej_and_ds_of_s_element, c + 1, result, work, nullptr);
  // out needs room for c values; the area is kept out of it and goes to the element.
  for (int i = 0; i < c; i++) out[i] = result[i];
  *count = c;
  s->area = result[c];
}

int count_s_element_proprty_type(int n, _S_ELEMENT *list, S_ELEMENT_PROPERTY_TYPE t) {
  int count = 0;
  for (int i = 0; i < n; i++)
    if (list[i].property_type == t) count++;
  return count;
}
