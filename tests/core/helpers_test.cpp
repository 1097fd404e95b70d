/*
 * Checks the small numerical helpers on values worked out by hand or on identities that must hold:
 * vectors and rotations, eigenvalues of symmetric 3 x 3 matrices, complex numbers, polynomials and
 * a stop watch. The tests are independent of one another. Where a helper allocates a record, the
 * test releases it with FREE, inner arrays before the record that points to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/allocate.h"
#include "core/clock.h"
#include "core/complex.h"
#include "core/polynomial.h"
#include "core/vector.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(Vectors, ProductsLengthsAndArea) {
  double a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, c[3];
  // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
  vector_product(a, b, c);
  EXPECT_DOUBLE_EQ(c[0], -3);
  EXPECT_DOUBLE_EQ(c[1], 6);
  EXPECT_DOUBLE_EQ(c[2], -3);
  EXPECT_DOUBLE_EQ(scalar_product(c, a), 0);  // a x b is normal to a and b
  EXPECT_DOUBLE_EQ(scalar_product(c, b), 0);
  // A product written straight into a would use the new a[0] = -3 for the second component and
  // give 3*4 + 3*6 = 30 instead of 6.
  vector_product(a, b, a);  // output may alias an input
  EXPECT_DOUBLE_EQ(a[1], 6);
  double p[3] = {1, 1, 1}, q[3] = {4, 5, 1}, d[3];
  // The vector runs from p to q: (3, 4, 0), of length 5.
  points_vector(p, q, d);
  EXPECT_DOUBLE_EQ(d[0], 3);
  EXPECT_DOUBLE_EQ(point_distance(p, q), 5);
  normalize_vector(d);
  EXPECT_DOUBLE_EQ(vector_length(d), 1);
  double o[3] = {0, 0, 0}, x[3] = {3, 0, 0}, y[3] = {0, 4, 0};
  EXPECT_DOUBLE_EQ(points_area(o, x, y), 6);
  clear_vector(p);
  EXPECT_EQ(vector_length(p), 0);
  double arr[5] = {1, 2, 3, 4, 5};
  // The count is in elements, so the fifth one keeps its value.
  zero_clear(arr, 4);
  EXPECT_EQ(arr[3], 0);
  EXPECT_EQ(arr[4], 5);
}

TEST(Vectors, AxisComponentsAndAngles) {
  double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  EXPECT_DOUBLE_EQ(vector_product2D(a, b, 0), -3);
  EXPECT_DOUBLE_EQ(vector_product2D(a, b, 1), 6);
  EXPECT_DOUBLE_EQ(vector_product2D(a, b, 2), -3);
  // An axis number outside 0 to 2 is treated as axis 2; rotation does the same with axis 9 below.
  EXPECT_EQ(vector_product2D(a, b, 7), vector_product2D(a, b, 2));
  double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
  // The angle is signed: positive from the first vector to the second, counter-clockwise about the
  // axis.
  EXPECT_DOUBLE_EQ(local_angle(ex, ey, 2), kPi / 2);
  EXPECT_DOUBLE_EQ(local_angle(ey, ex, 2), -kPi / 2);
}

TEST(Vectors, RotationsFollowTheRightHandRule) {
  struct Case {
    int axis;
    double v[3];
    double expected[3];
  } cases[] = {
      {2, {1, 0, 0}, {0, 1, 0}},  {1, {1, 0, 0}, {0, 0, -1}}, {0, {0, 1, 0}, {0, 0, 1}},
      {9, {0, 1, 0}, {-1, 0, 0}}, {1, {0, 0, 1}, {1, 0, 0}},
  };
  for (auto &c : cases) {
    // The vector is rotated in place, which is why the loop takes the cases by reference.
    rotation(c.v, kPi / 2, c.axis);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.v[k], c.expected[k], 1e-15) << "axis " << c.axis << " k " << k;
  }
  double v[3] = {0.3, -1.2, 2.0};
  double length = vector_length(v);
  rotation(v, 0.7, 1);
  EXPECT_NEAR(vector_length(v), length, 1e-15);
}

// A matrix built from known eigenpairs (a rotated diagonal, with a repeated
// and a negative eigenvalue among the cases) is taken apart again: each
// returned column is a unit eigenvector, and the values are the given ones.
TEST(Vectors, SymmetricEigenRecoversRotatedDiagonals) {
  const double values_in[][3] = {{3.0, -1.0, 0.5}, {2.0, 2.0, 7.0}, {1e-9, 1.0, 1e6}, {4.0, 4.0, 4.0}};
  for (const auto &l : values_in) {
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The same three rotations applied to the unit rows keep them orthonormal, so the eigenvectors
    // are known in advance.
    for (int c = 0; c < 3; ++c) {
      rotation(R[c], 0.4, 0);
      rotation(R[c], -1.1, 1);
      rotation(R[c], 2.3, 2);
    }
    double S[3][3];  // R^T diag(l) R: the rows of R are the eigenvectors
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) {
        S[i][k] = 0.0;
        for (int e = 0; e < 3; ++e) S[i][k] += R[e][i] * l[e] * R[e][k];
      }
    double values[3], V[3][3];
    symmetric_eigen3(S, values, V);
    // Tolerances follow the largest eigenvalue. In the set with 1e6 the value 1e-9 is therefore
    // only checked to 1e-7.
    const double scale = std::max({std::fabs(l[0]), std::fabs(l[1]), std::fabs(l[2])});
    // No order of the returned values is assumed, so sorted copies are compared. The eigenvector
    // check below uses the unsorted values, because values[e] belongs to column e of V.
    double sorted_in[3] = {l[0], l[1], l[2]}, sorted_out[3] = {values[0], values[1], values[2]};
    std::sort(sorted_in, sorted_in + 3);
    std::sort(sorted_out, sorted_out + 3);
    for (int e = 0; e < 3; ++e) {
      EXPECT_NEAR(sorted_out[e], sorted_in[e], 1e-13 * scale);
      double column[3] = {V[0][e], V[1][e], V[2][e]}, Sv[3];
      EXPECT_NEAR(vector_length(column), 1.0, 1e-14);
      for (int i = 0; i < 3; ++i) Sv[i] = S[i][0] * column[0] + S[i][1] * column[1] + S[i][2] * column[2];
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(Sv[i], values[e] * column[i], 1e-13 * scale);
    }
  }
}

TEST(Complex, FieldIdentities) {
  COMPLEX a = {3, 4}, b = {1, -2};
  // (3 + 4i)(1 - 2i) = 3 + 8 + (4 - 6)i = 11 - 2i.
  COMPLEX p = complex_mult(a, b);
  EXPECT_DOUBLE_EQ(p.re, 11);
  EXPECT_DOUBLE_EQ(p.im, -2);
  COMPLEX q = complex_div(p, b);  // (a b) / b = a
  EXPECT_DOUBLE_EQ(q.re, 3);
  EXPECT_DOUBLE_EQ(q.im, 4);
  COMPLEX inv;
  COMPLEX_inv(a, &inv);
  COMPLEX one = complex_mult(a, inv);
  EXPECT_DOUBLE_EQ(one.re, 1);
  EXPECT_NEAR(one.im, 0, 1e-16);
  // The inverse is the conjugate over the squared modulus, 3*3 + 4*4 = 25.
  EXPECT_DOUBLE_EQ(inv.re, 3.0 / 25);
  EXPECT_DOUBLE_EQ(inv.im, -4.0 / 25);
  COMPLEX_scale(&a, -2);
  COMPLEX copy = {0, 0};
  COMPLEX_copy(&a, &copy);
  EXPECT_EQ(copy.re, -6);
  EXPECT_EQ(copy.im, -8);
  COMPLEX zero = {0, 0};
  // Inverting zero does not stop the run; the caller gets a value that is not finite.
  COMPLEX_inv(zero, &inv);
  EXPECT_FALSE(std::isfinite(inv.re));
}

TEST(Polynomial, ValueAndDerivative) {
  // Degree 2 means three coefficients, c[0] to c[2], which start at zero.
  _POLYNOMINAL *p = create_polynominal(2);
  EXPECT_EQ(p->n, 2);
  EXPECT_EQ(polynominal_get_value(p, 5), 0);
  p->c[0] = 1;
  p->c[1] = 2;
  p->c[2] = 3;
  // 1 + 2*2 + 3*4 = 17, and the derivative is 2 + 2*3*2 = 14.
  EXPECT_DOUBLE_EQ(polynominal_get_value(p, 2), 17);
  EXPECT_DOUBLE_EQ(polymominal_get_derivative(p, 2), 14);
  // The derivative agrees with a central difference (exact for a quadratic).
  double h = 0.5;
  EXPECT_DOUBLE_EQ(polymominal_get_derivative(p, -1.3),
                   (polynominal_get_value(p, -1.3 + h) - polynominal_get_value(p, -1.3 - h)) / (2 * h));
  // The coefficients go first, since they are reached through p.
  FREE(&p->c, "POLYNOMINAL->c");
  FREE(&p, "POLYNOMINAL");
  _POLYNOMINAL *constant = create_polynominal(0);
  constant->c[0] = 7;
  EXPECT_EQ(polynominal_get_value(constant, 3), 7);
  EXPECT_EQ(polymominal_get_derivative(constant, 3), 0);
  FREE(&constant->c, "POLYNOMINAL->c");
  FREE(&constant, "POLYNOMINAL");
}

TEST(StopWatch, CountsAndAccumulatesWholeSeconds) {
  _StopWatch *watch = createStopWatch();
  EXPECT_GT(watch->created, 0);
  EXPECT_EQ(watch->count, 0);
  // Calendar seconds: a start and stop in quick succession add 0 (or 1 when a
  // second boundary falls between them) and count one measurement.
  startWatch(watch);
  stopWatch(watch);
  EXPECT_EQ(watch->count, 1);
  EXPECT_GE(getUserTime(watch), 0);
  EXPECT_LE(getUserTime(watch), 1);
  EXPECT_EQ(getUserTime(watch), std::floor(getUserTime(watch)));
  EXPECT_EQ(getSystemTime(watch), 0);
  // A total set by hand makes the report predictable; the 1 in the text is the count of the
  // measurement above.
  watch->total = 2.5;
  char text[128] = "";
  FILE *stream = fmemopen(text, sizeof(text), "w");
  reportWatch(watch, stream, "ICCG");
  // Closing the stream flushes the report into text, so the comparison has to come after it.
  fclose(stream);
  EXPECT_STREQ(text, "**********  ICCG:1:     2.50000e+00 (sec)\n");
  FREE(&watch, "StopWatch");
}

}  // namespace
