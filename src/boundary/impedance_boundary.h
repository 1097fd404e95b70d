// Surface-impedance boundaries of AC analyses: a good conductor left out of
// the mesh is replaced on its surface by the admittance Y that ties the
// tangential field to the tangential vector potential, H_t = -Y A_t
// (phasors of Re[X e^{+j w t}]).
#pragma once

#include "core/complex.h"

struct _S_ELEMENT;

// Admittance of an impedance element. Linear surface material:
// Y = (1 + j) sqrt(w sigma / (2 mu)) = j w / Z_s, Z_s = (1 + j) / (sigma delta).
// Nonlinear material: Y = j w / Z(|A_t|) at the tangential vector potential of
// the complex solution x at the element's centre (boundary/nonlinear_impedance).
// Returns 0 (Y unchanged) for other surface materials. omega is the supply's;
// a surface of a sliding rotor in an AC run takes w = its slip times omega.
int get_surface_admittance(double omega, _S_ELEMENT *s, double *x, COMPLEX *Y);

// The complex tangential vector potential sum_k s_k a_k N_k at the local
// point (u, v) of s from the complex values x (null: the stored solution).
void AcrossN_in_an_impedance_element(double omega, double *x, _S_ELEMENT *s, double *point, double *A_re,
                                     double *A_im);

// Adds Y times the integrated products of the element's tangential shape
// functions (edge terms; with Phi_gauge 0 also the node terms) into the
// complex matrix values H (re, im pairs on the profile
// row_head_pointers/index): mode 0 the elements of linear surface material,
// mode 1 those of nonlinear material with Y at the complex solution x.
double *assemble_impedance_matrix(double omega, double *H, int *row_head_pointers, int *index, int mode, double *x);

// Surface current density (A/m) at the local point (u, v) of impedance
// element s from the stored solution (real part `solution`, imaginary part
// `t_dot_of_solution` / -omega): J = -Re(Y (A_t + grad V)), the nodal term
// only with Phi_gauge 0; the value at the phase the stored solution holds.
void J_in_an_impedance_element(double omega, _S_ELEMENT *s, double *point, double *J);

// One-cycle average Joule loss (W) of the impedance elements of the complex
// solution x: 1/2 w Im(Y) |A_t|^2 integrated (w of the element, as in
// get_surface_admittance). Per surface material, per
// input surface element and per area of the element; returns the total.
double Q_in_impedance_elements(double omega, double *x, double *Q_by_material, double *Q_by_element, double *Q_density);
