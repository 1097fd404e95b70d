// Coincidence tests of points, nodes and edges under the geometric tolerance
// distance_for_judgement and the first periodic condition (the periodic image
// of a point), and two plane-geometry predicates of mesh points.
#pragma once
#include "mesh/meshed_model.h"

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
