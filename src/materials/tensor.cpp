/*
 * Multiplies a vector by a linear material coefficient or by its inverse, which may be a scalar or
 * a diagonal tensor in a coordinate system. Scalars scale the components directly. Tensors go
 * through scale_in_system, which rotates into the local axes, scales there and rotates back. For
 * complex coefficients, separate functions handle the real and imaginary contributions of the
 * inverse.
 */
#include "materials/tensor.h"

#include "core/coordinate.h"

// out = T (factors per local axis) applied in the system c (null or the
// global system: the global axes).
static void scale_in_system(const _COORDINATE *c, const double f[3], const double *v, const double *pos,
                            double *out) {
  if (c == nullptr || c->type == 0) {
    for (int k = 0; k < 3; k++) out[k] = f[k] * v[k];
    return;
  }
  // Working on copies leaves v and pos untouched and lets out be the same array as v.
  double in[3] = {v[0], v[1], v[2]}, l[3];
  double p[3] = {0.0, 0.0, 0.0};
  // A missing position is passed on as null rather than as the origin.
  const double *pp = nullptr;
  if (pos != nullptr) {
    p[0] = pos[0];
    p[1] = pos[1];
    p[2] = pos[2];
    pp = p;
  }
  local_vector(c, in, l, pp);
  for (int k = 0; k < 3; k++) l[k] *= f[k];
  global_vector(c, l, out, pp);
}

// Real part of 1/z, which depends on both parts of z: for z = 3 - 4j it is 3/25 = 0.12, not 1/3.
static double tensor_inverse_real_part(const COMPLEX &z) { return z.re / (z.re * z.re + z.im * z.im); }
static double inverse_imaginary_part(const COMPLEX &z) { return z.im / (z.re * z.re + z.im * z.im); }

void tensor_vector(const _LinearProperty *P, const double *v, const double *pos, double *out) {
  if (!P->anisotropic()) {
    const double f = P->value();
    for (int k = 0; k < 3; k++) out[k] = f * v[k];
    return;
  }
  const LinearAnisotropy *a = P->anisotropy();
  const double f[3] = {a->fx, a->fy, a->fz};
  scale_in_system(a->coordinate, f, v, pos, out);
}

void inv_tensor_vector(const _LinearProperty *P, const double *v, const double *pos, double *out) {
  if (!P->anisotropic()) {
    // Kind 2 marks a complex coefficient; any other kind is inverted as a real number.
    const double f = P->kind() == 2 ? tensor_inverse_real_part(*P->complex_value()) : 1.0 / P->value();
    for (int k = 0; k < 3; k++) out[k] = f * v[k];
    return;
  }
  if (P->kind() == 2) {
    const ComplexLinearAnisotropy *a = P->complex_anisotropy();
    const double f[3] = {tensor_inverse_real_part(a->x), tensor_inverse_real_part(a->y), tensor_inverse_real_part(a->z)};
    scale_in_system(a->coordinate, f, v, pos, out);
  } else {
    const LinearAnisotropy *a = P->anisotropy();
    const double f[3] = {1.0 / a->fx, 1.0 / a->fy, 1.0 / a->fz};
    scale_in_system(a->coordinate, f, v, pos, out);
  }
}

void inv_tensor_vector_imaginary_part(const _LinearProperty *P, const double *v, const double *pos,
                                      double *out) {
  // For a coefficient that is not complex, out is not written, nor is it for a complex scalar with
  // zero imaginary part. The caller must therefore set out beforehand if it reads it afterwards.
  if (P->kind() != 2) return;
  if (!P->anisotropic()) {
    const double g = inverse_imaginary_part(*P->complex_value());
    if (g == 0.0) return;
    for (int k = 0; k < 3; k++) out[k] = g * v[k];
    return;
  }
  const ComplexLinearAnisotropy *a = P->complex_anisotropy();
  const double f[3] = {inverse_imaginary_part(a->x), inverse_imaginary_part(a->y), inverse_imaginary_part(a->z)};
  scale_in_system(a->coordinate, f, v, pos, out);
}
