// Operations on single surface elements: making one from a face of a volume
// element, the coincidence tests of node lists, the shape functions at a
// local point and the integrated products of the edge functions.
#pragma once

#include "mesh/meshed_model.h"
#include "mesh/v_element_faces.h"

// Shared scratch of the evaluations (single thread of control).
extern double s_nodal_shape_function[9];
extern double s_local_gradient[9][2];
extern double s_local_edge_function[12][2];
extern double s_unit_normal[3];
extern double s_djacob;
extern double s_edge_shape_function[12][3];
extern double s_gradients[9][3];

// The surface element of the face (0-based) of the volume element, inward
// (direction 0) or outward (1). keep non-zero: lists from the pools; keep 0:
// two fixed buffers that the next call with keep 0 overwrites.
_S_ELEMENT make_s_element(_V_ELEMENT *element, int face, int direction, int keep);
_S_ELEMENT *allocate_s_element(_S_ELEMENT_TYPE *type);
void free_s_element(_S_ELEMENT element);
void free_s_element_array(_S_ELEMENT *elements, int n);

int s_element_coinside(_S_ELEMENT *a, _S_ELEMENT *b);
int s_element_coinside_with_v_element_surface(_S_ELEMENT *s, _V_ELEMENT *v, int face, FACE_DIRECTION direction);
int s_element_coinside_with_v_element_surface2(_S_ELEMENT *s, _V_ELEMENT *v, int face, FACE_DIRECTION direction);
// 1 (same orientation), -1 (reversed) or 0; *shift written only for +-1.
int same_surface_verteces(_NODE **a, _S_ELEMENT_TYPE *ta, _NODE **b, _S_ELEMENT_TYPE *tb, int *shift);
int same_s_element_and_surface_nodes(_S_ELEMENT *s, _NODE **face_nodes, _S_ELEMENT_TYPE *t, int *shift);
int same_s_element_and_surface_nodes_in_cyclic(_S_ELEMENT *s, _NODE **face_nodes, _S_ELEMENT_TYPE *t, int *shift);

void position_in_s_element(_S_ELEMENT *s, double *N, double *xyz);
void s_element_functions(_S_ELEMENT *s, double u, double v, int gradients);
// Integrated products (packed edge-edge triangle, then, with Phi_gauge 0,
// edge-gradient and gradient-gradient terms); stores the area in s->area.
void NeiNej_and_area_of_s_element(_S_ELEMENT *s, double *out, int *count);
int count_s_element_proprty_type(int n, _S_ELEMENT *list, S_ELEMENT_PROPERTY_TYPE t);

// Weight of a thin-conductor element's integrand: y = P x at the global
// point xyz (the thin-conductor conductivity of its surface material).
void thin_conductor_weight(_S_ELEMENT *s, const double *xyz, const double *x, double *y);
