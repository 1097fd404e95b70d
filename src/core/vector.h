// Operations on 3-vectors (arrays of three doubles x, y, z), coincidence
// tests of points, nodes and edges under the geometric tolerance
// distance_for_judgement and the first periodic condition, and two
// plane-geometry predicates.
#pragma once
#include "mesh/meshed_model.h"

void clear_vector(double *v);
double vector_length(const double *v);
// v / |v| in place; a zero vector gives non-finite components.
void normalize_vector(double *v);
// out = b - a.
void points_vector(const double *a, const double *b, double *out);
// out = a x b (out may be a or b). Inline: the element and coil kernels call
// both in their innermost loops.
inline void vector_product(const double *a, const double *b, double *out) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
inline double scalar_product(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double point_distance(const double *a, const double *b);
void zero_clear(double *array, unsigned long n);
// Area of the triangle a, b, c.
double points_area(const double *a, const double *b, const double *c);
// Component of a x b: axis 0 x, 1 y, any other value z.
double vector_product2D(const double *a, const double *b, int axis);
// Signed angle from a to b seen along the axis (as vector_product2D).
double local_angle(const double *a, const double *b, int axis);
// Rotates v in place by the angle (rad) about axis 0 (x), 1 (y) or other (z).
void rotation(double *v, double angle, int axis);

// 1 when |a - b| <= distance_for_judgement, else 0.
int nearly_equal_double(double a, double b);
// 1 when the points coincide directly or through the first periodic
// condition (the image of q is compared with p), else 0.
int nearly_equal_MY_POINTS(const MY_POINT *p, const MY_POINT *q);
int nearly_equal_NODE(const _NODE *p, const _NODE *q);
// +1 or -1 when the edges coincide (the sign tells their relative direction,
// reversed once more when a periodic image was needed), 0 otherwise.
int nearly_equal_EDGE(const _EDGE *a, const _EDGE *b);

// 1 and the crossing point in out when segment p1-p2 meets segment p3-p4 in
// the x-y plane, else 0. Coordinates of p1 and p2 within 7e-8 of those of p3
// or p4 are snapped to them in place.
int cross_lineVSline2D(MY_POINT *p1, MY_POINT *p2, const MY_POINT *p3, const MY_POINT *p4, MY_POINT *out, double);
// Sign of det[p2 - p1, p3 - p1, p4 - p1]: 1, -1 or 0.
int determineGeometricPredicates(const MY_POINT *p1, const MY_POINT *p2, const MY_POINT *p3, const MY_POINT *p4);
