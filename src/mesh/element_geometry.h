// What the element library computes for the elements of a mesh: the
// geometry record of a volume element, node gradients at a point, the type
// counters and the rule sum over a surface element.
#pragma once

#include "elements/jacobian.h"

struct _V_ELEMENT;
struct _S_ELEMENT;

// Points g at a mesh element: its number, type and centre, its node
// positions copied into xyz and its node numbers into node_numbers (both
// caller-owned, room for 27 nodes). The material is left to the caller.
void v_element_geometry_of(const _V_ELEMENT *element, _V_ELEMENT_GEOMETRY *g, double (*xyz)[3],
                           int *node_numbers);
// Global gradients of the node shape functions of a volume element at local
// point (u, v, w): grad[i] for each of its nodes (at most 27). Reentrant.
void node_gradients_in_v_element(const _V_ELEMENT *element, double u, double v, double w,
                                 double (*grad)[3]);
// Element counters per type: reset every type's no_elements, then count the
// n elements of the array.
void count_no_of_v_element_type(int n, const _V_ELEMENT *elements);
void count_no_of_s_element_type(int n, const _S_ELEMENT *elements);
// Sum over the current rule of the surface element's type; the integrand
// includes any area factor itself.
void s_element_integration(_S_ELEMENT *s,
                           void (*f)(_S_ELEMENT *s, double u, double v, double *out, void *context),
                           int n, double *result, double *work, void *context);
