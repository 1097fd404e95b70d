// Jacobians, global gradients, positions and the local coordinates of a point.
#include "element_test_support.h"

#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"

#include <gtest/gtest.h>

// Checks the map from local to global coordinates: determinant, gradients, positions and the
// search back from a global point to local ones. TestElement puts a type's nodes through a chosen
// map, so an affine map gives known answers: the determinant is det(A), and a stretch by 2 halves
// the gradients along that axis. Jacobian_and_gradients leaves results in the shared djacob,
// xjacob and local_gradients, which hold the last call's values, so the checks read them right
// after it. The openmp and struct variants hand results back through the caller's storage instead.
TEST(Jacobians, UndistortedAndScaledElements) {
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    TestElement ref(t, identity_map());
    AffineMap stretch = identity_map();
    stretch.A[0][0] = 2.0;
    TestElement wide(t, stretch);
    for (const auto &p : interior_points(t)) {
      double grad[27][3];
      EXPECT_NEAR(Jacobian_and_gradients(&ref.g, p[0], p[1], p[2], grad), 1.0, 1e-13);
      EXPECT_NEAR(djacob, 1.0, 1e-13);
      for (int a = 0; a < 3; a++)
        for (int r = 0; r < 3; r++) EXPECT_NEAR(xjacob[a][r], a == r, 1e-13);
      for (int i = 0; i < t->no_nodes; i++)
        for (int k = 0; k < 3; k++) EXPECT_NEAR(grad[i][k], local_gradients[i][k], 1e-13);
      EXPECT_NEAR(Jacobian_and_gradients(&wide.g, p[0], p[1], p[2], grad), 2.0, 1e-13);
      for (int i = 0; i < t->no_nodes; i++) EXPECT_NEAR(grad[i][0], local_gradients[i][0] / 2.0, 1e-13);
      double x[3];
      global_position_in_v_element(&wide.g, p[0], p[1], p[2], x);
      EXPECT_NEAR(x[0], 2.0 * p[0], 1e-13);
      EXPECT_NEAR(x[1], p[1], 1e-13);
      EXPECT_NEAR(x[2], p[2], 1e-13);
    }
  }
}

TEST(Jacobians, ReentrantVariantsAgreeAndLeaveTheSharedArrays) {
  const AffineMap A = skew_map();
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    TestElement el(t, A);
    el.xyz[0][0] += 0.05;  // not affine
    for (const auto &p : interior_points(t)) {
      double R1[54][3], R2[54][3];
      const double d1 = Jacobian_and_rotations(&el.g, p[0], p[1], p[2], R1);
      // Taken after the version that fills the shared arrays, and compared again once the two
      // others have run.
      const double keep = djacob, keep_x = xjacob[1][2];
      const double d2 = Jacobian_and_rotations_openmp(&el.g, p[0], p[1], p[2], R2);
      V_ELEMENT_SHAPE_FUNCTION sf;
      const double d3 = Jacobian_and_rotations_struct(&el.g, p[0], p[1], p[2], &sf);
      // Exact equality is meant: changing the order of arithmetic in one variant alone can alter
      // the last bits and fail here.
      EXPECT_EQ(d1, d2);
      EXPECT_EQ(d1, d3);
      EXPECT_EQ(djacob, keep);
      EXPECT_EQ(xjacob[1][2], keep_x);
      for (int i = 0; i < t->no_edges; i++)
        for (int k = 0; k < 3; k++) {
          EXPECT_EQ(R1[i][k], R2[i][k]);
          EXPECT_EQ(R1[i][k], sf.rotations[i][k]);
        }
      double x1[3], x2[3];
      global_position_in_v_element(&el.g, p[0], p[1], p[2], x1);
      global_position_in_v_element_struct(&el.g, p[0], p[1], p[2], x2, &sf);
      for (int k = 0; k < 3; k++) EXPECT_EQ(x1[k], x2[k]);
      double inv[9];
      // Needs local gradients already evaluated at this same point, here those held in sf; its
      // nine results lie row by row like sf.xjacob.
      const double d4 = v_jacobian_openmp(&el.g, p[0], p[1], p[2], sf.local_gradients, inv);
      EXPECT_EQ(d4, v_jacobian_struct(&el.g, p[0], p[1], p[2], &sf));
      for (int k = 0; k < 9; k++) EXPECT_EQ(inv[k], (&sf.xjacob[0][0])[k]);
    }
  }
}

TEST(Jacobians, InverseStepAndPositions) {
  const AffineMap A = skew_map();
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    TestElement el(t, A);
    double lg[27][3], x[3];
    t->gradient_functions(0.1, 0.2, 0.3, lg);
    const double v[3] = {0.3, -0.7, 1.1};
    double rhs[3];
    // rhs is A v, so the solve must return v. The map is affine, so its Jacobian is the same
    // everywhere and (0.1, 0.2, 0.3) is an arbitrary choice.
    for (int r = 0; r < 3; r++) rhs[r] = A.A[r][0] * v[0] + A.A[r][1] * v[1] + A.A[r][2] * v[2];
    jacobian_inverse(&el.g, 0.1, 0.2, 0.3, lg, x, rhs);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(x[k], v[k], 1e-13);
    EXPECT_NEAR(djacob, A.det(), 1e-13);
    for (int i = 0; i < t->no_nodes; i++) {
      const double *n = t->node_local_coordinates[i];
      // At its own node a shape function is 1 and the others are 0, so the mapped point is the
      // node itself.
      global_position_in_v_element(&el.g, n[0], n[1], n[2], x);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(x[k], el.xyz[i][k], 1e-13);
    }
  }
  for (_V_ELEMENT_TYPE *t : {PYRAMID_N5E8, PYRAMID_N13E8}) {
    TestElement el(t, skew_map());
    double x[3];
    // At w = 1 the pyramid has shrunk to its apex, node 0, whatever u and v are.
    global_position_in_v_element(&el.g, 0.7, -0.4, 1.0, x);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(x[k], el.xyz[0][k], 1e-14);
  }
}

TEST(Jacobians, LocalCoordinatesOfAPoint) {
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    TestElement el(t, skew_map());
    el.xyz[t->no_nodes - 1][1] += 0.1;  // curved
    for (const auto &p : interior_points(t)) {
      double x[3], uvw[3];
      global_position_in_v_element(&el.g, p[0], p[1], p[2], x);
      ASSERT_EQ(local_coordinates_of_point(&el.g, x, uvw, 20, 1e-12), 1);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(uvw[k], p[k], 1e-10);
    }
  }
  // A flat element has no inverse: reported as a failure, not a point.
  TestElement flat(HEXA_N8E12, [](const double *xi, double *x) {
    x[0] = xi[0];
    x[1] = xi[1];
    x[2] = 0.0;
  });
  double x[3] = {0.1, 0.2, 0.0}, uvw[3];
  // The point lies in the element's plane, so the failure comes from the zero determinant, not
  // from a point out of reach.
  EXPECT_EQ(local_coordinates_of_point(&flat.g, x, uvw, 20, 1e-12), 0);
  // The iteration cap is honoured.
  TestElement el(HEXA_N20E12, skew_map());
  // Moving a mid-side node makes the map nonlinear; an affine one could be solved in a single
  // Newton step and would not reach the cap.
  el.xyz[8][1] += 0.3;
  double far[3] = {40.0, -30.0, 25.0};
  EXPECT_EQ(local_coordinates_of_point(&el.g, far, uvw, 2, 1e-14), 0);
}

// A mesh element seen by the element library: positions and numbers of its
// nodes in the type's order.
TEST(Jacobians, GeometryOfAMeshElement) {
  ensure_element_types();
  _NODE nodes[4] = {};
  _NODE *refs[4];
  const double at[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}};
  for (int i = 0; i < 4; i++) {
    nodes[i].x = at[i][0];
    nodes[i].y = at[i][1];
    nodes[i].z = at[i][2];
    nodes[i].number = 50 + i;
    refs[i] = &nodes[i];
  }
  double centre[3] = {0.5, 0.75, 1.0};
  _V_ELEMENT e{};
  e.number = 9;
  e.type = TETRA_N4E6;
  e.nodes = refs;
  e.centre = centre;
  _V_ELEMENT_GEOMETRY g{};
  double xyz[27][3];
  int numbers[27];
  v_element_geometry_of(&e, &g, xyz, numbers);
  EXPECT_EQ(g.number, 9);
  EXPECT_EQ(numbers[3], 53);
  EXPECT_EQ(g.centre[1], 0.75);
  double grad[27][3];
  // The edges along the axes are 2, 3 and 4 long, so the determinant is 2 * 3 * 4 at any local
  // point.
  EXPECT_NEAR(Jacobian_and_gradients(&g, 0.2, 0.2, 0.2, grad), 24.0, 1e-14);  // 6 V
}
