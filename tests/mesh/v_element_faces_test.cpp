// Whether a volume element holds a point: for each element shape, points
// placed by the forward map of a distorted element from local coordinates
// inside and outside the reference shape must be found where they were put.
#include "mesh/v_element_faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "mesh_test_support.h"

namespace {

// The reference shapes in local coordinates, written out independently of
// the element library.
bool in_tetra(const double *q) { return q[0] >= 0 && q[1] >= 0 && q[2] >= 0 && q[0] + q[1] + q[2] <= 1; }
bool in_pyramid(const double *q) {
  return q[2] >= 0 && q[2] <= 1 && std::fabs(q[0]) <= 1 - q[2] && std::fabs(q[1]) <= 1 - q[2];
}
bool in_prism(const double *q) { return q[0] >= 0 && q[1] >= 0 && q[0] + q[1] <= 1 && std::fabs(q[2]) <= 1; }
bool in_hexa(const double *q) { return std::fabs(q[0]) <= 1 && std::fabs(q[1]) <= 1 && std::fabs(q[2]) <= 1; }
// Distance of q from the shape's boundary is at least this much, by the
// same predicate with every bound moved in and out.
bool clear_of_boundary(const std::function<bool(const double *)> &in, const double *q) {
  const double d = 1e-3;
  for (int a = 0; a < 3; ++a)
    for (double s : {-d, d}) {
      double r[3] = {q[0], q[1], q[2]};
      r[a] += s;
      if (in(r) != in(q)) return false;
    }
  return true;
}

struct Shape {
  const char *name;
  _V_ELEMENT_TYPE *const *type;
  bool (*in)(const double *);
};

TEST(VElementHoldsPoint, PointsPlacedFromLocalCoordinatesAreFoundWhereTheyWerePut) {
  meshtest::ensure_element_types();
  const Shape shapes[] = {{"tetrahedron", &TETRA_N4E6, in_tetra},   {"10-node tetrahedron", &TETRA_N10E6, in_tetra},
                          {"pyramid", &PYRAMID_N5E8, in_pyramid},   {"prism", &PRISM_N6E9, in_prism},
                          {"15-node prism", &PRISM_N15E9, in_prism}, {"hexahedron", &HEXA_N8E12, in_hexa},
                          {"20-node hexahedron", &HEXA_N20E12, in_hexa}};
  for (const Shape &shape : shapes) {
    const _V_ELEMENT_TYPE *type = *shape.type;
    const _V_ELEMENT_TYPE *linear = type->linear_type;
    const int nv = linear->no_nodes;
    // The vertices: an affine image of the reference vertices (sheared,
    // scaled, far from the origin), the last vertex pushed off it so that
    // the map of the non-simplex shapes is not affine.
    std::vector<_NODE> nodes(type->no_nodes);
    std::vector<_NODE *> pointers(type->no_nodes);
    auto affine = [](const double *q, double *x) {
      x[0] = 2.0 + 0.03 * q[0] + 0.01 * q[1] - 0.004 * q[2];
      x[1] = -1.0 + 0.002 * q[0] + 0.025 * q[1] + 0.006 * q[2];
      x[2] = 0.5 - 0.005 * q[0] + 0.003 * q[1] + 0.02 * q[2];
    };
    for (int i = 0; i < type->no_nodes; ++i) {
      double x[3];
      affine(type->node_local_coordinates[i], x);
      nodes[i] = _NODE{};
      nodes[i].x = x[0], nodes[i].y = x[1], nodes[i].z = x[2];
      pointers[i] = &nodes[i];
    }
    if (nv > 4) nodes[nv - 1].x += 0.004, nodes[nv - 1].z -= 0.003;
    _V_ELEMENT e{};
    e.number = 1;
    e.type = const_cast<_V_ELEMENT_TYPE *>(type);
    e.nodes = pointers.data();
    int inside = 0, outside = 0;
    for (double u = -1.3; u <= 1.31; u += 0.1)
      for (double v = -1.3; v <= 1.31; v += 0.1)
        for (double w = -1.3; w <= 1.31; w += 0.1) {
          const double q[3] = {u + 0.0137, v - 0.0071, w + 0.0049};
          if (!clear_of_boundary(shape.in, q)) continue;
          // The forward map of the straight-sided element.
          double N[27], p[3] = {0.0, 0.0, 0.0};
          linear->geometry_functions(q[0], q[1], q[2], N);
          for (int i = 0; i < nv; ++i) {
            p[0] += N[i] * nodes[i].x;
            p[1] += N[i] * nodes[i].y;
            p[2] += N[i] * nodes[i].z;
          }
          const bool expected = shape.in(q);
          // Outside points only near the shape: far out, the map of a
          // distorted element folds over and places them anywhere.
          if (!expected && (std::fabs(u) > 1.15 || std::fabs(v) > 1.15 || std::fabs(w) > 1.15)) continue;
          // Above a pyramid's apex the map folds back onto the element.
          if (shape.in == in_pyramid && q[2] > 1.0) continue;
          (expected ? inside : outside) += 1;
          EXPECT_EQ(v_element_holds_point(&e, p), expected)
              << shape.name << " at local (" << q[0] << ", " << q[1] << ", " << q[2] << ")";
        }
    EXPECT_GT(inside, 20) << shape.name;
    EXPECT_GT(outside, 20) << shape.name;
  }
}

// Two tetrahedra sharing a face: a point on the face is held by both, a
// point off it by exactly one.
TEST(VElementHoldsPoint, SharedFaceBelongsToBothNeighbours) {
  meshtest::ensure_element_types();
  _NODE n[5] = {};
  const double xyz[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.4, 0.4, -1}};
  for (int i = 0; i < 5; ++i) n[i].x = xyz[i][0], n[i].y = xyz[i][1], n[i].z = xyz[i][2];
  _NODE *above[4] = {&n[0], &n[1], &n[2], &n[3]}, *below[4] = {&n[0], &n[2], &n[1], &n[4]};
  _V_ELEMENT a{}, b{};
  a.type = b.type = TETRA_N4E6;
  a.nodes = above, b.nodes = below;
  const double on_face[3] = {0.3, 0.2, 0.0}, over[3] = {0.3, 0.2, 1e-6}, under[3] = {0.3, 0.2, -1e-6};
  EXPECT_TRUE(v_element_holds_point(&a, on_face));
  EXPECT_TRUE(v_element_holds_point(&b, on_face));
  EXPECT_TRUE(v_element_holds_point(&a, over));
  EXPECT_FALSE(v_element_holds_point(&b, over));
  EXPECT_FALSE(v_element_holds_point(&a, under));
  EXPECT_TRUE(v_element_holds_point(&b, under));
}

}  // namespace
