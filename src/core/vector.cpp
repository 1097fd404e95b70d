#include "core/vector.h"

#include <cmath>


void clear_vector(double *v) { v[0] = v[1] = v[2] = 0.0; }

double vector_length(const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void normalize_vector(double *v) {
  double length = vector_length(v);
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

void points_vector(const double *a, const double *b, double *out) {
  out[0] = b[0] - a[0];
  out[1] = b[1] - a[1];
  out[2] = b[2] - a[2];
}

double point_distance(const double *a, const double *b) {
  double d[3];
  points_vector(a, b, d);
  return vector_length(d);
}

void zero_clear(double *array, unsigned long n) {
  for (unsigned long i = 0; i < n; ++i) array[i] = 0.0;
}

double points_area(const double *a, const double *b, const double *c) {
  double ab[3], ac[3], n[3];
  points_vector(a, b, ab);
  points_vector(a, c, ac);
  vector_product(ab, ac, n);
  return 0.5 * vector_length(n);
}

double vector_product2D(const double *a, const double *b, int axis) {
  if (axis == 0) return a[1] * b[2] - a[2] * b[1];
  if (axis == 1) return a[2] * b[0] - a[0] * b[2];
  return a[0] * b[1] - a[1] * b[0];
}

double local_angle(const double *a, const double *b, int axis) {
  return std::atan2(vector_product2D(a, b, axis), scalar_product(a, b));
}

void rotation(double *v, double angle, int axis) {
  double c = std::cos(angle), s = std::sin(angle);
  double x = v[0], y = v[1], z = v[2];
  if (axis == 0) {
    v[1] = y * c - z * s;
    v[2] = y * s + z * c;
  } else if (axis == 1) {
    v[2] = z * c - x * s;
    v[0] = z * s + x * c;
  } else {
    v[0] = x * c - y * s;
    v[1] = x * s + y * c;
  }
}
