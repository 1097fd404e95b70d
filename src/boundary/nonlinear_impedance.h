// Nonlinear surface impedance of a saturating conductor (steel) left out of
// the mesh: its impedance Z = R + jX at a point (H, B) of its B-H curve, for
// angular frequency w, is one of four approximations:
//   penetration depth delta = sqrt(2 H / (sigma w AGARWAL B)), d = sigma delta;
//   1: R = 16 / (3 pi d), X = R / 2;
//   2: R = 1.786 / d, X = 4 / (3 pi) R;
//   3, 4: the linear impedance e = 1 / (sigma delta_lin) (delta_lin =
//      sqrt(2 / (mu sigma w))) blended with 1 (for 3) or 2 (for 4) by
//      g = 1 / (1 + K H / HK): R = g e + (1 - g) R_k, X = g e + (1 - g) X_k.
// The A-H relation of a curve, A_i = H_i |Z(H_i, B_i)| / w (A_0 = 0), gives
// the amplitude of the tangential vector potential at which the surface field
// is H_i (|E_t| = w |A_t| = |Z| H). Each material has its own table, also
// when several materials name one curve; a surface at another frequency (a
// sliding rotor's at its slip) reads it scaled, |Z| going as sqrt(w).
#pragma once

#include "core/complex.h"

struct B_H_CURVE;
struct NonlinearImpedanceProperty;
struct _SMAT_PROPERTY;

// Z of one point of the curve (R, X); zero for other IMP_TYPE values.
void nonlinear_surface_impedance(double omega, const NonlinearImpedanceProperty *p, double H, double B, double *R,
                                 double *X);

// Builds the A table of every nonlinear impedance material, in the
// order of the surface materials (nothing without impedance boundaries).
void set_impedance_properties(double omega);
void set_A_H_relation(double omega, const NonlinearImpedanceProperty *p);
// The A table of a material (its curve's n values), null before it is built.
const double *A_H_relation_of(const NonlinearImpedanceProperty *p);
// Releases the tables.
void free_A_H_relations();

// Y = j w / Z of a nonlinear impedance material at the tangential vector
// potential A_re + j A_im: Z at the largest length a over the period of
// Re((A_re + j A_im) e^{j w t}), the curve point (H, B) interpolated in the A
// table (the first segment takes the curve's first point after the origin;
// beyond the table the last segment is extended).
void get_nonlinear_surface_admittance(double omega, const _SMAT_PROPERTY *material, const double *A_re,
                                      const double *A_im, COMPLEX *Y);
