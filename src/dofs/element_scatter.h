// Element-level operations: the scatter of a packed element matrix (lower
// triangle by rows, entry (i, j), j <= i, at i(i+1)/2 + j; the first ns local
// unknowns signed by the element's edge-direction bits, the following nu
// unsigned) into a global lower-profile matrix through the variable lists of
// the local unknowns, and quadratic forms of packed element matrices.
#pragma once
#include "dofs/potential.h"

// Sign of local edge i: +1 when bit i of the direction words is set (bits
// counted from the most significant bit of the first 32-bit word), else -1.
inline double edge_sign(const unsigned int *bits, int i) {
  return ((bits[i >> 5] >> (31 - (i & 31))) & 1u) ? 1.0 : -1.0;
}

// Doubling factor: 2 when two different variable entries carry one equation number.
inline double doubling_factor(int eq_a, int eq_b, bool same_entry) {
  return eq_a == eq_b && !same_entry ? 2.0 : 1.0;
}

void add_element_matrix_to_system_matrix(const double *K, double *values, const int *row_head_pointers,
                                         const int *index, _POTENTIAL *const *signed_potentials,
                                         _POTENTIAL *const *unsigned_potentials, const unsigned int *edge_bits,
                                         int ns, int nu, _VARIABLE_TYPE t1, _VARIABLE_TYPE t2);
// The same times the complex factor (re, im); values hold (re, im) per position.
void add_element_matrix_to_system_matrix_complex(const double *K, double re, double im, double *values,
                                                 const int *row_head_pointers, const int *index,
                                                 _POTENTIAL *const *signed_potentials,
                                                 _POTENTIAL *const *unsigned_potentials,
                                                 const unsigned int *edge_bits, int ns, int nu, _VARIABLE_TYPE t1,
                                                 _VARIABLE_TYPE t2);
// x c_a c_b at (eq_a, eq_b) of a full-row profile for a of p (type tp), b of q (type tq).
void add_element_to_system_matrix(double x, double *values, const int *row_head_pointers, const int *index,
                                  const _POTENTIAL *p, const _POTENTIAL *q, _VARIABLE_TYPE tp, _VARIABLE_TYPE tq);
// v^T K v with v = (signed x, y); zero values are skipped.
double element_integral_quantity(const double *K, const double *x, const double *y, const unsigned int *edge_bits,
                                 int ns, int nu);
// Complex values as (re, im) pairs; the products are re*re + im*im.
double element_integral_quantity_complex(const double *K, const double *x, const double *y,
                                         const unsigned int *edge_bits, int ns, int nu);

struct _V_ELEMENT;
struct _LinearProperty;
// Packed nodal matrix of grad N_j . grad N_k over the element (first Gauss
// rule of its type); *volume = the element volume. Returns nn(nn+1)/2.
int grad_grad_matrix(const _V_ELEMENT *element, double *matrix, double *volume);
// The same with the property's tensor: entry (j, k) = grad N_k . (P grad N_j).
int grad_grad_matrix_tensor(const _V_ELEMENT *element, const _LinearProperty *P, double *matrix, double *volume);
// Packed curl-curl matrix over the ne edges with 1/mu of the element's linear
// law; *count = ne(ne+1)/2.
void isotropic_linear_element_h_matrix(const _V_ELEMENT *element, double *matrix, int *count);
// The same with the element's own linear law, isotropic or a real tensor in
// its coordinate system (entry (j, k) = curl w_k . mu^-1 curl w_j); any other
// law stops the run naming the element.
void linear_element_h_matrix(const _V_ELEMENT *element, double *matrix, int *count);
// load[j] = integral of curl w_j . curl A / mu over the element for the
// present values of its edge unknowns (the element's curl-curl matrix times
// them); ne values.
void isotropic_linear_element_load(const _V_ELEMENT *element, double *load);
