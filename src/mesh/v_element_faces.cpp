/*
 * Lists the nodes and edges of element faces and converts between local and global coordinates.
 * The face functions read the tables of the element type, whose entries count from 1, and pick the
 * outward or inward table by the direction. Two functions invert the local-to-global map:
 * get_local_coordinate hands a copied view of the element to the element library, while
 * v_element_holds_point runs its own Newton iteration on the straight-sided shape.
 * point_in_v_element goes the other way and overwrites the shared nodal_shape_functions.
 */
#include "mesh/v_element_faces.h"

#include <algorithm>
#include <cmath>

#include "core/bit_array.h"
#include "elements/element_types.h"

static const short *face_node_table(const _V_ELEMENT_TYPE *type, int face, FACE_DIRECTION direction) {
  return direction == FACE_OUTWARD ? type->outward_surface_nodes[face] : type->inward_surface_nodes[face];
}

static const short *face_edge_table(const _V_ELEMENT_TYPE *type, int face, FACE_DIRECTION direction) {
  return direction == FACE_OUTWARD ? type->outward_surface_edges[face] : type->inward_surface_edges[face];
}

// The walk begins at table entry start and wraps round: with three vertices and start 2 it takes
// entries 2, 0, 1. A negative start would index before the table, as % keeps the sign. The caller
// provides room in out for as many nodes as are asked for.
static _S_ELEMENT_TYPE *face_nodes_rotated(_V_ELEMENT *element, int face, int start, FACE_DIRECTION direction,
                                           _NODE **out, bool all_nodes) {
  _S_ELEMENT_TYPE *t = element->type->s_element_types[face];
  const short *table = face_node_table(element->type, face, direction);
  const int n = all_nodes ? t->no_nodes : t->no_vertices;
  for (int i = 0; i < n; i++) out[i] = element->nodes[table[(start + i) % n] - 1];
  return t;
}

_S_ELEMENT_TYPE *set_surface_vertecs(_V_ELEMENT *element, int face, int start, FACE_DIRECTION direction,
                                     _NODE **out) {
  return face_nodes_rotated(element, face, start, direction, out, false);
}

_S_ELEMENT_TYPE *set_surface_nodes(_V_ELEMENT *element, int face, int start, FACE_DIRECTION direction,
                                   _NODE **out) {
  return face_nodes_rotated(element, face, start, direction, out, true);
}

int get_surface_edges(_V_ELEMENT *element, int face, FACE_DIRECTION direction, _EDGE **out) {
  if (element->edges == nullptr) return 0;
  const _S_ELEMENT_TYPE *t = element->type->s_element_types[face];
  const short *table = face_edge_table(element->type, face, direction);
  for (int i = 0; i < t->no_edges; i++) {
    // The sign of an entry tells the walking direction and its size the edge, counted from 1, so
    // -3 means edges[2] walked backwards.
    int e = table[i] < 0 ? -table[i] : table[i];
    out[i] = element->edges[e - 1];
  }
  return t->no_edges;
}

int get_surface_edges_with_directions(_V_ELEMENT *element, int face, FACE_DIRECTION direction, _EDGE **out,
                                      int *sign) {
  if (element->edges == nullptr) return 0;
  const _S_ELEMENT_TYPE *t = element->type->s_element_types[face];
  const short *table = face_edge_table(element->type, face, direction);
  for (int i = 0; i < t->no_edges; i++) {
    int e = table[i] < 0 ? -table[i] : table[i];
    out[i] = element->edges[e - 1];
    int b = get_bit(element->edge_directions, e - 1);
    // Two directions are combined: the table sign relates the face edge to the element edge, and
    // the bit relates the element edge to the mesh edge, set when they run alike. Entry -3 with a
    // clear bit is reversed twice and gives +1; entry 3 with a clear bit gives -1.
    sign[i] = (b != 0) == (table[i] > 0) ? 1 : -1;
  }
  return t->no_edges;
}

// Nodes are compared by pointer, so both elements must refer to the same node array. An element
// node counts at most once, and the search ends as soon as the count reaches the nodes of the
// surface element.
int coinside_surface_in_a_v_element(_V_ELEMENT *element, _S_ELEMENT *s) {
  const int ns = s->type->no_nodes;
  const int nv = element->type->no_nodes;
  int count = 0;
  for (int i = 0; i < nv; i++) {
    for (int k = 0; k < ns; k++) {
      if (s->nodes[k] == element->nodes[i]) {
        if (++count == ns) return 1;
        break;
      }
    }
  }
  return 0;
}

// The returned view lives inside storage and points to its arrays, so it must not outlive storage.
// There is room for 27 nodes.
_V_ELEMENT_GEOMETRY *v_element_geometry(const _V_ELEMENT *element, V_ELEMENT_POSITIONS *storage) {
  const int n = element->type->no_nodes;
  for (int i = 0; i < n; i++) {
    const _NODE *p = element->nodes[i];
    storage->xyz[i][0] = p->x;
    storage->xyz[i][1] = p->y;
    storage->xyz[i][2] = p->z;
    storage->numbers[i] = p->number;
  }
  _V_ELEMENT_GEOMETRY *g = &storage->geometry;
  g->number = element->number;
  g->type = element->type;
  g->xyz = storage->xyz;
  g->node_numbers = storage->numbers;
  // The centre is null until define_v_elements has run; the view then gets zeros.
  for (int c = 0; c < 3; c++) g->centre[c] = element->centre ? element->centre[c] : 0.0;
  g->volume = element->volume;
  g->material = nullptr;
  return g;
}

void point_in_v_element(_V_ELEMENT *element, double u, double v, double w, double *xyz) {
  const _V_ELEMENT_TYPE *type = element->type;
  type->geometry_functions(u, v, w, nodal_shape_functions);
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  for (int i = 0; i < type->no_nodes; i++) {
    const _NODE *p = element->nodes[i];
    xyz[0] += nodal_shape_functions[i] * p->x;
    xyz[1] += nodal_shape_functions[i] * p->y;
    xyz[2] += nodal_shape_functions[i] * p->z;
  }
}

int get_local_coordinate(_V_ELEMENT *element, double *xyz, double *u, double *v, double *w) {
  V_ELEMENT_POSITIONS storage;
  _V_ELEMENT_GEOMETRY *g = v_element_geometry(element, &storage);
  double uvw[3];
  int ok = local_coordinates_of_point(g, xyz, uvw, GET_LOCAL_COORDINATE_MAX_ITERATIONS, 1.0e-6);
  *u = uvw[0];
  *v = uvw[1];
  *w = uvw[2];
  return ok;
}

bool v_element_holds_point(const _V_ELEMENT *element, const double p[3]) {
  const _V_ELEMENT &e = *element;
  // A linear type has fewer nodes, and the first n of the element's list are taken for them. The
  // list must therefore begin with the vertices in the order of the linear type.
  const _V_ELEMENT_TYPE *type = e.type->linear_type != nullptr ? e.type->linear_type : e.type;
  const int n = type->no_nodes;
  double N[27], G[27][3], uvw[3] = {type->center[0], type->center[1], type->center[2]};
  bool settled = false;
  // Each step solves J d = r, with r the distance still missing to p, and adds d to the local
  // point. The start is the centre of the reference shape. In a tetrahedron the map is linear, so
  // the first step arrives and the second one only confirms it.
  for (int it = 0; it < 30 && !settled; ++it) {
    type->geometry_functions(uvw[0], uvw[1], uvw[2], N);
    type->gradient_functions(uvw[0], uvw[1], uvw[2], G);
    double r[3] = {p[0], p[1], p[2]}, J[3][3] = {};  // J[c][a] = dx_c / du_a
    for (int i = 0; i < n; ++i) {
      const double x[3] = {e.nodes[i]->x, e.nodes[i]->y, e.nodes[i]->z};
      for (int c = 0; c < 3; ++c) {
        r[c] -= N[i] * x[c];
        for (int a = 0; a < 3; ++a) J[c][a] += G[i][a] * x[c];
      }
    }
    const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                       J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                       J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
    // A flattened element has no inverse map, and an infinite or NaN coordinate also ends here.
    if (!std::isfinite(det) || det == 0.0) return false;
    // Cramer's rule for J d = r.
    double d[3], step = 0.0;
    for (int a = 0; a < 3; ++a) {
      double M[3][3];
      for (int c = 0; c < 3; ++c)
        for (int b = 0; b < 3; ++b) M[c][b] = b == a ? r[c] : J[c][b];
      d[a] = (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
              M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0])) /
             det;
      if (!std::isfinite(d[a])) return false;
      uvw[a] += d[a];
      // The largest of the three corrections decides, so no single direction can stop the
      // iteration early.
      step = std::max(step, std::fabs(d[a]));
    }
    settled = step <= 1e-12;
  }
  if (!settled) return false;
  // The margin is in local units and wider than the 1e-12 of the iteration, so that a point on a
  // face is not lost to rounding. Such a point can be held by both neighbours.
  const double t = 1e-9, u = uvw[0], v = uvw[1], w = uvw[2];
  switch (n) {
    case 4:  // tetrahedron: u, v, w >= 0, u + v + w <= 1
      return u >= -t && v >= -t && w >= -t && u + v + w <= 1.0 + t;
    case 5:  // pyramid: apex at w = 1 over the square |u|, |v| <= 1 at w = 0
      // The square shrinks linearly towards the apex: at w = 0.5 the limit is 0.5, so u = 0.6 is
      // outside there although it is inside at w = 0.
      return w >= -t && w <= 1.0 + t && std::fabs(u) <= 1.0 - w + t && std::fabs(v) <= 1.0 - w + t;
    case 6:  // prism: a triangle in (u, v) along -1 <= w <= 1
      return u >= -t && v >= -t && u + v <= 1.0 + t && std::fabs(w) <= 1.0 + t;
    // Every other node count lands here, so a new element shape needs a case of its own.
    default:  // hexahedron: the cube [-1, 1]^3
      return std::fabs(u) <= 1.0 + t && std::fabs(v) <= 1.0 + t && std::fabs(w) <= 1.0 + t;
  }
}

// Twice the signed area of the triangle o, p, q: positive when q lies to the left of the line from
// o to p, zero when it lies on it.
static double cross2(const double *o, const double *p, const double *q) {
  return (p[0] - o[0]) * (q[1] - o[1]) - (p[1] - o[1]) * (q[0] - o[0]);
}

// Each segment must not have both ends of the other strictly on one side. For a (0,0), b (2,0), c
// (1,-1), d (1,1) the first pair of values is -2 and 2, the second 2 and -2; both products are -4
// and the result is 1. A zero product does not reject, so an end point on the other segment counts
// as touching.
int cross_section_lines(double *a, double *b, double *c, double *d) {
  if (cross2(a, b, c) * cross2(a, b, d) > 0.0) return 0;
  if (cross2(c, d, a) * cross2(c, d, b) > 0.0) return 0;
  return 1;
}
