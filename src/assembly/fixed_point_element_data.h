// The stored-H method of the nonlinear iteration: every evaluation point of
// an element with an isotropic B-H curve keeps a field strength H, advanced
// by one relaxed step per Newton-matrix pass along the inverse law B(H); the
// element routines assemble the tangent of the law about the stored H.
//
// Each element owns a fixed run of slots (one per point of its Gauss rule),
// found from the element itself, so passes on several threads never share a
// cursor: the slot of a point is the element's first slot plus the point.
#pragma once

struct _V_ELEMENT;

// Stored H, three doubles per slot ("FixPointElementData, data"); null when
// no store exists.
extern double *fixPointElementData;

// Counts one slot per Gauss point of every element of the n elements whose
// law is the isotropic B-H curve and allocates the store (all H zero).
void allocate_fix_point_element_data(int n, _V_ELEMENT *elements);
void free_fix_point_element_data();
// Number of slots of the store.
long fix_point_element_data_slots();

// Update of point `point` of the element: B (the flux density of the present
// solution, overwritten) moves the stored H by relaxation x dH/dB (B - B(H));
// on return H is the new stored H, B = B(H) and G = dH/dB there.
void renewal_BH_of_fix_point(const _V_ELEMENT *element, int point, double *B, double *H, double G[3][3]);
// The same point's stored H, B(H) and dH/dB, the store unchanged.
void H_and_dHdB_in_fix_point(const _V_ELEMENT *element, int point, double *B, double *H, double G[3][3]);
