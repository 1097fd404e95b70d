// Linear material coefficients (conductivity, permittivity, permeability of
// linear materials): isotropic or anisotropic in a coordinate system, real or
// complex, and their application to vectors.
#pragma once

struct _COORDINATE;

// Anisotropic real coefficient: factors along the axes of the system.
struct _LINEAR_ANISOTROPY {
  const _COORDINATE *coordinate;  // null: the global axes
  double fx, fy, fz;
};
// Isotropic complex coefficient.
struct _COMPLEX_VALUE {
  double re, im;
};
// Anisotropic complex coefficient: (re, im) per axis.
struct _COMPLEX_LINEAR_ANISOTROPY {
  const _COORDINATE *coordinate;  // null: the global axes
  double re_x, im_x, re_y, im_y, re_z, im_z;
};

struct _LinearProperty {
  int anisotropic;  // 0 isotropic
  int cylindrical;  // the system is cylindrical: callers pass the position
  int kind;         // 1 real, 2 complex
  union {
    double value;  // isotropic real
    _LINEAR_ANISOTROPY *anisotropy;
    _COMPLEX_VALUE *complex_value;
    _COMPLEX_LINEAR_ANISOTROPY *complex_anisotropy;
  };
};

// out = P v. pos: global position of the point (used by cylindrical systems).
void tensor_vector(const _LinearProperty *P, const double *v, const double *pos, double *out);
// out = Re(P^-1) v.
void inv_tensor_vector(const _LinearProperty *P, const double *v, const double *pos, double *out);
// out = v times im/(re^2 + im^2) per axis, complex properties only; a real
// property, and an isotropic one whose factor is 0, leave out untouched.
void inv_tensor_vector_imaginary_part(const _LinearProperty *P, const double *v, const double *pos,
                                      double *out);
