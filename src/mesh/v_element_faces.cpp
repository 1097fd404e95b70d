#include "mesh/v_element_faces.h"

#include "core/bit_array.h"
#include "elements/element_types.h"

static const short *face_node_table(const _V_ELEMENT_TYPE *type, int face, FACE_DIRECTION direction) {
  return direction == FACE_OUTWARD ? type->outward_surface_nodes[face] : type->inward_surface_nodes[face];
}

static const short *face_edge_table(const _V_ELEMENT_TYPE *type, int face, FACE_DIRECTION direction) {
  return direction == FACE_OUTWARD ? type->outward_surface_edges[face] : type->inward_surface_edges[face];
}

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
    sign[i] = (b != 0) == (table[i] > 0) ? 1 : -1;
  }
  return t->no_edges;
}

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

static double cross2(const double *o, const double *p, const double *q) {
  return (p[0] - o[0]) * (q[1] - o[1]) - (p[1] - o[1]) * (q[0] - o[0]);
}

int cross_section_lines(double *a, double *b, double *c, double *d) {
  if (cross2(a, b, c) * cross2(a, b, d) > 0.0) return 0;
  if (cross2(c, d, a) * cross2(c, d, b) > 0.0) return 0;
  return 1;
}
