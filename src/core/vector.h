// Operations on 3-vectors (arrays of three doubles x, y, z).
#pragma once

void clear_vector(double *v);
double vector_length(const double *v);
// v / |v| in place; a zero vector gives non-finite components.
void normalize_vector(double *v);
// out = b - a.
void points_vector(const double *a, const double *b, double *out);
// out = a x b (out may be a or b). Inline: the element and coil kernels call
// both in their innermost loops.
inline void vector_product(const double *a, const double *b, double *out) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
inline double scalar_product(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double point_distance(const double *a, const double *b);
void zero_clear(double *array, unsigned long n);
// Area of the triangle a, b, c.
double points_area(const double *a, const double *b, const double *c);
// Component of a x b: axis 0 x, 1 y, any other value z.
double vector_product2D(const double *a, const double *b, int axis);
// Signed angle from a to b seen along the axis (as vector_product2D).
double local_angle(const double *a, const double *b, int axis);
// Rotates v in place by the angle (rad) about axis 0 (x), 1 (y) or other (z).
void rotation(double *v, double angle, int axis);
// Eigen-decomposition of a real symmetric 3 x 3 matrix by cyclic Jacobi
// rotations: S = V diag(values) V^T, the eigenvectors the columns of V
// (unordered). Stops when the off-diagonal squares fall below 1e-30 of the
// diagonal's or after 30 sweeps.
void symmetric_eigen3(const double S[3][3], double values[3], double vectors[3][3]);
