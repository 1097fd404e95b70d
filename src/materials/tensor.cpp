#include "materials/tensor.h"

#include "core/coordinate.h"

// out = T v with T given by its factors along the axes of the system c: per
// axis directly in the global system, else through the system's transforms
// (at the point pos for a cylindrical system).
static void scale_in_system(const _COORDINATE *c, const double f[3], const double *v,
                            const double *pos, double *out) {
  if (c == nullptr || c->type == 0) {
    for (int k = 0; k < 3; k++) out[k] = f[k] * v[k];
    return;
  }
  double l[3];
  local_vector(c, v, l, pos);
  for (int k = 0; k < 3; k++) l[k] *= f[k];
  global_vector(c, l, out, pos);
}

static double inverse_real_part(double re, double im) { return re / (re * re + im * im); }
static double inverse_imaginary_part(double re, double im) { return im / (re * re + im * im); }

void tensor_vector(const _LinearProperty *P, const double *v, const double *pos, double *out) {
  if (!P->anisotropic) {
    for (int k = 0; k < 3; k++) out[k] = P->value * v[k];
    return;
  }
  const _LINEAR_ANISOTROPY *a = P->anisotropy;
  const double f[3] = {a->fx, a->fy, a->fz};
  scale_in_system(a->coordinate, f, v, pos, out);
}

void inv_tensor_vector(const _LinearProperty *P, const double *v, const double *pos, double *out) {
  if (!P->anisotropic) {
    const double f = P->kind == 2 ? inverse_real_part(P->complex_value->re, P->complex_value->im)
                                  : 1.0 / P->value;
    for (int k = 0; k < 3; k++) out[k] = f * v[k];
    return;
  }
  if (P->kind == 2) {
    const _COMPLEX_LINEAR_ANISOTROPY *a = P->complex_anisotropy;
    const double f[3] = {inverse_real_part(a->re_x, a->im_x), inverse_real_part(a->re_y, a->im_y),
                         inverse_real_part(a->re_z, a->im_z)};
    scale_in_system(a->coordinate, f, v, pos, out);
  } else {
    const _LINEAR_ANISOTROPY *a = P->anisotropy;
    const double f[3] = {1.0 / a->fx, 1.0 / a->fy, 1.0 / a->fz};
    scale_in_system(a->coordinate, f, v, pos, out);
  }
}

void inv_tensor_vector_imaginary_part(const _LinearProperty *P, const double *v, const double *pos,
                                      double *out) {
  if (P->kind != 2) return;
  if (!P->anisotropic) {
    const double g = inverse_imaginary_part(P->complex_value->re, P->complex_value->im);
    if (g == 0.0) return;
    for (int k = 0; k < 3; k++) out[k] = g * v[k];
    return;
  }
  const _COMPLEX_LINEAR_ANISOTROPY *a = P->complex_anisotropy;
  const double f[3] = {inverse_imaginary_part(a->re_x, a->im_x),
                       inverse_imaginary_part(a->re_y, a->im_y),
                       inverse_imaginary_part(a->re_z, a->im_z)};
  scale_in_system(a->coordinate, f, v, pos, out);
}
