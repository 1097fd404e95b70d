// Linear coefficients applied to vectors: isotropic, anisotropic along the
// global axes, complex; the inverse and its imaginary part.
#include "materials/tensor.h"

#include "core/coordinate.h"

#include <gtest/gtest.h>

namespace {

const double v[3] = {1.0, -2.0, 4.0};

void expect_vector(const double *out, double x, double y, double z) {
  EXPECT_DOUBLE_EQ(out[0], x);
  EXPECT_DOUBLE_EQ(out[1], y);
  EXPECT_DOUBLE_EQ(out[2], z);
}

}  // namespace

TEST(LinearCoefficients, IsotropicReal) {
  _LinearProperty p{};
  p.set_value(2.0);
  double out[3] = {7, 7, 7};
  tensor_vector(&p, v, nullptr, out);
  expect_vector(out, 2.0, -4.0, 8.0);
  inv_tensor_vector(&p, v, nullptr, out);
  expect_vector(out, 0.5, -1.0, 2.0);
  out[0] = out[1] = out[2] = 7.0;
  inv_tensor_vector_imaginary_part(&p, v, nullptr, out);  // a real property: untouched
  expect_vector(out, 7.0, 7.0, 7.0);
}

TEST(LinearCoefficients, IsotropicComplex) {
  COMPLEX c{3.0, 4.0};  // 1/(3 + 4i) = (3 - 4i)/25
  _LinearProperty p{};
  p.set_complex_value(&c);
  double out[3];
  inv_tensor_vector(&p, v, nullptr, out);
  expect_vector(out, 3.0 / 25, -6.0 / 25, 12.0 / 25);
  inv_tensor_vector_imaginary_part(&p, v, nullptr, out);
  expect_vector(out, 4.0 / 25, -8.0 / 25, 16.0 / 25);
  c.im = 0.0;  // no imaginary part: v / re, and the imaginary output untouched
  inv_tensor_vector(&p, v, nullptr, out);
  expect_vector(out, 1.0 / 3, -2.0 / 3, 4.0 / 3);
  out[0] = out[1] = out[2] = 7.0;
  inv_tensor_vector_imaginary_part(&p, v, nullptr, out);
  expect_vector(out, 7.0, 7.0, 7.0);
}

TEST(LinearCoefficients, AnisotropicAlongTheGlobalAxes) {
  LinearAnisotropy a{nullptr, 2.0, 4.0, 8.0};
  _LinearProperty p{};
  p.set_anisotropy(&a);
  double out[3];
  tensor_vector(&p, v, nullptr, out);
  expect_vector(out, 2.0, -8.0, 32.0);
  inv_tensor_vector(&p, v, nullptr, out);
  expect_vector(out, 0.5, -0.5, 0.5);
  ComplexLinearAnisotropy ca{nullptr, {1.0, 1.0}, {2.0, 0.0}, {0.0, 2.0}};
  _LinearProperty q{};
  q.set_complex_anisotropy(&ca);
  inv_tensor_vector(&q, v, nullptr, out);
  expect_vector(out, 0.5, -1.0, 0.0);
  out[1] = 7.0;
  inv_tensor_vector_imaginary_part(&q, v, nullptr, out);
  expect_vector(out, 0.5, 0.0, 2.0);  // written also where im is 0
}

// In a local system the factors act along its axes: a Cartesian system
// turned by 90 degrees about z exchanges the x and y factors; in a
// cylindrical system the circumferential factor acts on the tangential
// component at the point.
TEST(LinearCoefficients, AnisotropicInLocalSystems) {
  const _COORDINATE turned = {5, 1, {1.0, 2.0, 3.0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  LinearAnisotropy a{&turned, 2.0, 4.0, 8.0};
  _LinearProperty p{};
  p.set_anisotropy(&a);
  double out[3];
  tensor_vector(&p, v, nullptr, out);
  expect_vector(out, 4.0, -4.0, 32.0);
  const _COORDINATE axis = {6, 2, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  LinearAnisotropy c{&axis, 2.0, 4.0, 8.0};
  p.set_anisotropy(&c);
  const double x[3] = {1.0, 0.0, 0.0}, at[3] = {0.0, 3.0, 0.0};
  tensor_vector(&p, x, at, out);  // x is circumferential at (0, 3, 0)
  EXPECT_NEAR(out[0], 4.0, 1e-15);
  EXPECT_NEAR(out[1], 0.0, 1e-15);
  EXPECT_NEAR(out[2], 0.0, 1e-15);
  inv_tensor_vector(&p, x, at, out);
  EXPECT_NEAR(out[0], 0.25, 1e-15);
}
