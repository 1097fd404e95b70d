/*
 * Converts points, vectors and tensors between global axes and local frames and checks that the
 * way back returns the input. The frames are Cartesian for types 0 and 1 and cylindrical for type
 * 2, where the axes depend on the point, so conversions that belong together must be given the
 * same point. tilted() supplies an orthonormal frame with a shifted origin, and expect_vec
 * compares the results by component. The later tests build frames from a direction and check which
 * calls hand back an existing frame instead of a new one.
 */
#include "core/coordinate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The list's length decides how many components of a are read. k advances inside the assertion, so
// the message, built afterwards, subtracts 1.
void expect_vec(const double *a, std::initializer_list<double> b, double tol = 1e-12) {
  int k = 0;
  for (double v : b) EXPECT_NEAR(a[k++], v, tol) << "component " << k - 1;
}

// A tilted Cartesian frame and a cylindrical frame about a shifted axis.
_COORDINATE tilted(int type) {
  _COORDINATE c{};
  c.id = 3;
  c.type = type;
  c.origin[0] = 1.0;
  c.origin[1] = -2.0;
  c.origin[2] = 0.5;
  // s makes the axes unit vectors: EY has squared length 0.36 * 2 * s * s + 0.64 = 1. EX x EY
  // gives EZ, so the frame is right-handed, and the round trips rely on that orthonormality.
  const double s = 1.0 / std::sqrt(2.0);
  double ex[3] = {s, s, 0}, ey[3] = {-s * 0.6, s * 0.6, 0.8}, ez[3] = {s * 0.8, -s * 0.8, 0.6};
  for (int k = 0; k < 3; ++k) {
    c.EX[k] = ex[k];
    c.EY[k] = ey[k];
    c.EZ[k] = ez[k];
  }
  return c;
}

TEST(Coordinate, RoundTripsPositionsVectorsAndTensors) {
  const double p[3] = {0.3, 2.0, -1.1}, v[3] = {1.5, -0.25, 4.0};
  for (int type : {0, 1, 2}) {
    _COORDINATE c = tilted(type);
    double q[3], back[3];
    local_position(&c, p, q);
    global_position(&c, q, back);
    expect_vec(back, {p[0], p[1], p[2]});
    // The vector conversions accept a null point; the round trip and the length must hold either
    // way.
    for (const double *point : {p, static_cast<const double *>(nullptr)}) {
      local_vector(&c, v, q, point);
      EXPECT_NEAR(std::hypot(q[0], q[1], q[2]), std::hypot(v[0], v[1], v[2]), 1e-12);
      global_vector(&c, q, back, point);
      expect_vec(back, {v[0], v[1], v[2]});
    }
    // A tensor given along the local axes maps a local vector to the local
    // image: global_matrix(M) * global(w) == global(M w).
    const double M[3][3] = {{2, 0.5, 0}, {0.5, 3, -1}, {0, -1, 7}};
    double G[3][3];
    global_matrix(&c, M, G, p);
    const double w[3] = {0.2, -0.7, 1.3};
    double Mw[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Mw[i] += M[i][j] * w[j];
    double gw[3], gMw[3], Ggw[3] = {0, 0, 0};
    global_vector(&c, w, gw, p);
    global_vector(&c, Mw, gMw, p);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Ggw[i] += G[i][j] * gw[j];
    // G, gw and gMw were all taken at p. With type 2 another point would turn the axes and the two
    // sides would differ.
    expect_vec(Ggw, {gMw[0], gMw[1], gMw[2]});
  }
}

TEST(Coordinate, CylindricalComponentsAreRadialCircumferentialAxial) {
  _COORDINATE c{};
  c.type = 2;
  c.origin[0] = 1.0;
  c.EX[0] = 1.0;
  c.EY[1] = 1.0;
  c.EZ[2] = 1.0;
  // At the point (1, 2, 0) the radial direction is +y, circumferential -x.
  const double p[3] = {1.0, 2.0, 0.0}, v[3] = {3.0, 5.0, 7.0};
  double out[3];
  // Radial is v's y component, 5, and circumferential is minus its x component, -3.
  local_vector(&c, v, out, p);
  expect_vec(out, {5.0, -3.0, 7.0});
  // On the axis the frame is the local Cartesian one.
  const double on_axis[3] = {1.0, 0.0, 4.0};
  local_vector(&c, v, out, on_axis);
  expect_vec(out, {3.0, 5.0, 7.0});
  // Positions stay Cartesian; translate_xyz_to_rtz gives (r, theta, z).
  local_position(&c, p, out);
  // The origin is subtracted: (1, 2, 0) - (1, 0, 0).
  expect_vec(out, {0.0, 2.0, 0.0});
  double q[3] = {p[0], p[1], p[2]};
  translate_xyz_to_rtz(&c, q);
  expect_vec(q, {2.0, M_PI / 2, 0.0});
  // Both translations work in place, and this one adds the origin back.
  translate_rtz_to_xyz(&c, q);
  expect_vec(q, {1.0, 2.0, 0.0});
}

TEST(Coordinate, PointerOfIdZeroIsGlobalAndUnknownIdStops) {
  EXPECT_EQ(coordinate_pointer(0), &GLOBAL_COORD);
  EXPECT_EXIT(coordinate_pointer(7), testing::ExitedWithCode(1), "Coordinate ID 7 is not found");
}

TEST(Coordinate, FrameWithZAxis) {
  EXPECT_EQ(create_coordinate_with_z_axis(0, 0, 0, 0, 0, 1), &GLOBAL_COORD);
  const _COORDINATE *f = create_coordinate_with_z_axis(0, 0, 0, 1, 0, 0);
  ASSERT_NE(f, &GLOBAL_COORD);
  expect_vec(f->EZ, {1, 0, 0});
  expect_vec(f->EX, {0, 1, 0});
  expect_vec(f->EY, {0, 0, 1});
  EXPECT_EQ(f->type, 0);
  // The direction is normalized, -2 becoming -1. EX stays global x, and EY = EZ x EX = (0, -1, 0).
  const _COORDINATE *g = create_coordinate_with_z_axis(1, 2, 3, 0, 0, -2);
  expect_vec(g->EZ, {0, 0, -1});
  expect_vec(g->EX, {1, 0, 0});
  expect_vec(g->EY, {0, -1, 0});
}

TEST(Coordinate, FramesOfADirection) {
  _COORDINATE c = tilted(1);
  double d[3] = {0, 0, 1};
  const _COORDINATE *f = to_local_coordinate_of_a_direction(&c, d);
  expect_vec(f->EZ, {c.EZ[0], c.EZ[1], c.EZ[2]});
  expect_vec(f->origin, {c.origin[0], c.origin[1], c.origin[2]});
  // d is input and output: the call has replaced (0, 0, 1) by (1, 0, 1).
  expect_vec(d, {1, 0, 1});
  EXPECT_EQ(f->type, 1);
  // Orthonormal, right-handed.
  double cr[3] = {f->EZ[1] * f->EX[2] - f->EZ[2] * f->EX[1], f->EZ[2] * f->EX[0] - f->EZ[0] * f->EX[2],
                  f->EZ[0] * f->EX[1] - f->EZ[1] * f->EX[0]};
  expect_vec(cr, {f->EY[0], f->EY[1], f->EY[2]});
  EXPECT_NEAR(f->EX[0] * f->EZ[0] + f->EX[1] * f->EZ[1] + f->EX[2] * f->EZ[2], 0.0, 1e-12);

  _COORDINATE cyl = tilted(2);
  double e[3] = {0.6, 0, 0.8};
  // A cylindrical frame is returned itself and leaves the direction untouched.
  EXPECT_EQ(to_local_coordinate_of_a_direction(&cyl, e), &cyl);
  expect_vec(e, {0.6, 0, 0.8});

  _COORDINATE out{};
  out.id = 9;
  const double dir[3] = {0, 0.6, 0.8};
  // Without a base frame the direction counts as global. The result goes into the caller's record,
  // whose id is kept while its type becomes 1.
  local_coordinate_of_a_direction(nullptr, dir, &out, nullptr);
  expect_vec(out.EZ, {0, 0.6, 0.8});
  expect_vec(out.EX, {1, 0, 0});
  EXPECT_EQ(out.type, 1);
  EXPECT_EQ(out.id, 9);
}

}  // namespace
