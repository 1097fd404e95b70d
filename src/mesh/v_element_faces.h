// Faces of volume elements (their nodes, vertices and edges in a chosen
// orientation and starting position) and the maps between the local
// coordinates of a volume element and global positions.
#pragma once

#include "elements/jacobian.h"
#include "mesh/meshed_model.h"

// 1 selects the outward face tables (normal out of the element by the
// right-hand rule over the walking order), every other value the inward ones.
typedef int FACE_DIRECTION;
constexpr FACE_DIRECTION FACE_INWARD = 0;
constexpr FACE_DIRECTION FACE_OUTWARD = 1;

// The element's vertices of one face (face 0-based), rotated by start.
_S_ELEMENT_TYPE *set_surface_vertecs(_V_ELEMENT *element, int face, int start, FACE_DIRECTION direction,
                                     _NODE **out);
// All nodes of one face, mid-side nodes included, rotated by start.
_S_ELEMENT_TYPE *set_surface_nodes(_V_ELEMENT *element, int face, int start, FACE_DIRECTION direction,
                                   _NODE **out);
// The face's edges in the face type's edge order; 0 (out untouched) when the
// element has no edge list, else the count.
int get_surface_edges(_V_ELEMENT *element, int face, FACE_DIRECTION direction, _EDGE **out);
// The same with sign[i] = +1 when face edge i runs like the mesh edge.
int get_surface_edges_with_directions(_V_ELEMENT *element, int face, FACE_DIRECTION direction, _EDGE **out,
                                      int *sign);
// 1 when every node of the surface element is a node of the volume element.
int coinside_surface_in_a_v_element(_V_ELEMENT *element, _S_ELEMENT *s);

// The element-library view of a mesh element: node positions and numbers
// copied into caller-owned storage.
struct V_ELEMENT_POSITIONS {
  double xyz[27][3];
  int numbers[27];
  _V_ELEMENT_GEOMETRY geometry;
};
_V_ELEMENT_GEOMETRY *v_element_geometry(const _V_ELEMENT *element, V_ELEMENT_POSITIONS *storage);

// Global position of the local point (u, v, w); writes nodal_shape_functions.
void point_in_v_element(_V_ELEMENT *element, double u, double v, double w, double *xyz);
// Local coordinates of a global point by Newton iteration from the element
// centre, stopping when every correction is at most 1e-6 (local units).
// Returns 1 on convergence; after GET_LOCAL_COORDINATE_MAX_ITERATIONS steps,
// or with a singular Jacobian, it returns 0 with the last iterate in u, v, w.
constexpr int GET_LOCAL_COORDINATE_MAX_ITERATIONS = 50;
int get_local_coordinate(_V_ELEMENT *element, double *xyz, double *u, double *v, double *w);

// Whether the element holds the point p (inside or on its boundary, within
// a rounding margin): the local coordinates of p in the element's
// straight-sided shape (its vertices and the linear type's functions), by
// Newton iteration, tested against the reference shape. Neighbours' shapes
// meet on their shared faces without gap or overlap, so a point lies in one
// element or on the faces of those that share it. A point the iteration does
// not settle on counts as outside. Allocates nothing.
bool v_element_holds_point(const _V_ELEMENT *element, const double p[3]);

// 1 when the segments a-b and c-d cross or touch in the x-y plane.
int cross_section_lines(double *a, double *b, double *c, double *d);
