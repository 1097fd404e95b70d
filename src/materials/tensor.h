// Application of linear material coefficients (conductivity, permittivity,
// the permeability of linear materials) to vectors: isotropic or anisotropic
// in a coordinate system, real or complex. The coefficient record itself is
// _LinearProperty (materials/linear_property.h).
#pragma once

#include "materials/linear_property.h"

// out = P v. pos: global position of the point (used by cylindrical systems).
void tensor_vector(const _LinearProperty *P, const double *v, const double *pos, double *out);
// out = Re(P^-1) v.
void inv_tensor_vector(const _LinearProperty *P, const double *v, const double *pos, double *out);
// out = v times im/(re^2 + im^2) per axis, complex properties only; a real
// property, and an isotropic one whose factor is 0, leave out untouched.
void inv_tensor_vector_imaginary_part(const _LinearProperty *P, const double *v, const double *pos,
                                      double *out);
