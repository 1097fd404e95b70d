// J x B forces on the eddy currents of thin conductors. J comes from the
// sheet's own electric field; the flux density at the sheet takes its normal
// part from the B of the volume elements beside it and its tangential part
// from mu0 times the mean of their H (none in a plane of the Bn = 0 or
// Ht = 0 condition).
#pragma once

struct _S_ELEMENT;
struct _V_ELEMENT;
struct _THIN_CONDUCTOR_ELEMENT;
struct _S_ELEMENT_TYPE;

// The local point of v at the local point (u, v) of a surface of type t that
// is face `face` of v: front when the face lists the surface's vertices the
// other way round, shift the vertex position where the lists meet (as
// same_s_element_and_surface_nodes gives them). Returns 1.
int side_face_point(const _S_ELEMENT_TYPE *t, _V_ELEMENT *v, int front, int face, int shift, double u, double w,
                    double *uvw);

// The local point of side (0 front, 1 back) of tc's volume element at the
// local point (u, v) of its surface element; 0 when that side is empty.
int thin_conductor_side_point(const _THIN_CONDUCTOR_ELEMENT *tc, int side, double u, double v, double *uvw);

// 3 values per node of tc's surface element (the integrals of f N_j over the
// sheet's volume, N) into forces, which holds 3m+1 values; forces[3m] and
// the surface element's area get its area.
void force_J_B_on_thin_conductor_element(_THIN_CONDUCTOR_ELEMENT *tc, double *forces);
// The element's total force (3 values); force holds 3m+1 values.
void force_J_B_on_thin_conductor(_THIN_CONDUCTOR_ELEMENT *tc, double *force);
// The integrands of the two (context: the thin-conductor element).
void d_J_B_of_thin_conductor_element(_S_ELEMENT *s, double u, double v, double *out, void *tc);
void d_J_B_of_thin_conductor(_S_ELEMENT *s, double u, double v, double *out, void *tc);
