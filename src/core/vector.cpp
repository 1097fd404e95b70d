/*
 * Basic geometry on 3-vectors, and an eigenvalue solver for symmetric 3 x 3 matrices. Distances
 * and triangle areas are built from the difference of two points, which then goes through the
 * length or the inline vector product of the header. No state is kept: results are returned or
 * written to the caller's arrays.
 */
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

// Half the length of the product of two sides from a. Sides (1,0,0) and (0,1,0) give n = (0,0,1)
// and the area 0.5; collinear points give 0.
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

// Only the sine part is taken along the axis, the cosine part is the full scalar product, so the
// result is the true angle only for vectors normal to the axis. For a = x, b = y, axis 2 it is
// atan2(1, 0) = pi/2.
double local_angle(const double *a, const double *b, int axis) {
  return std::atan2(vector_product2D(a, b, axis), scalar_product(a, b));
}

void rotation(double *v, double angle, int axis) {
  double c = std::cos(angle), s = std::sin(angle);
  // Copies, because the second assignment of each branch still needs the component that the first
  // one overwrites.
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

void symmetric_eigen3(const double S[3][3], double values[3], double vectors[3][3]) {
  double a[3][3];
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) {
      a[i][k] = S[i][k];
      vectors[i][k] = i == k ? 1.0 : 0.0;
    }
  for (int sweep = 0; sweep < 30; sweep++) {
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    const double diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
    // Written as a negation so that NaN entries end the loop too; a zero matrix stops here at
    // once.
    if (!(off > 1e-30 * diag)) break;
    for (int p = 0; p < 2; p++)
      for (int q = p + 1; q < 3; q++) {
        // An entry that is already zero needs no rotation and would divide by zero in theta.
        if (a[p][q] == 0.0) continue;
        const double theta = 0.5 * (a[q][q] - a[p][p]) / a[p][q];
        // The smaller root of t^2 + 2 theta t - 1 = 0, so the rotation never exceeds 45 degrees.
        // Diagonals 2, 2 with off-diagonal 1 give theta = 0, t = 1 and the values 1 and 3.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; k++) {  // columns p, q
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; k++) {  // rows p, q
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; k++) {
          const double vkp = vectors[k][p], vkq = vectors[k][q];
          vectors[k][p] = c * vkp - s * vkq;
          vectors[k][q] = s * vkp + c * vkq;
        }
      }
  }
  for (int i = 0; i < 3; i++) values[i] = a[i][i];
}
