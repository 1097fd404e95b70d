// Nodal shape functions of every volume and surface kind: Kronecker property,
// partition of unity, reproduction of the local coordinates and gradients
// equal to central differences.
#include "element_test_support.h"

#include <gtest/gtest.h>

namespace {

// Tests shape functions through identities that hold at any point, so the probes need not lie
// inside the element. Two loops, over volume and surface kinds, take the same steps: values at the
// nodes, sums at the probes, then gradients against differences of the shape functions themselves,
// which needs no second set of formulas. The surface loop uses the first two numbers of a probe.
// The pyramid apex has its own test, because the pyramid functions divide by 1 - w.
const double probe[][3] = {{0.13, 0.21, 0.34}, {-0.4, 0.25, 0.1}, {0.7, -0.6, 0.05},
                           {1.7, -2.2, 0.9}, {0.02, 0.03, 0.97}};  // also outside

}  // namespace

TEST(NodalShapeFunctions, EveryVolumeKind) {
  for (_V_ELEMENT_TYPE *t : all_volume_types()) {
    SCOPED_TRACE(t->name);
    const int n = t->no_nodes;
    double N[27], G[27][3], Np[27], Nm[27];
    for (int i = 0; i < n; i++) {
      const double *x = t->node_local_coordinates[i];
      // For a pyramid this includes the apex, so the functions must cope with w = 1.
      t->shape_functions(x[0], x[1], x[2], N);
      for (int j = 0; j < n; j++) EXPECT_NEAR(N[j], i == j ? 1.0 : 0.0, 1e-14) << i << " " << j;
    }
    for (const auto &p : probe) {
      t->shape_functions(p[0], p[1], p[2], N);
      double sum = 0.0, x[3] = {0.0, 0.0, 0.0};
      for (int i = 0; i < n; i++) {
        sum += N[i];
        for (int k = 0; k < 3; k++) x[k] += N[i] * t->node_local_coordinates[i][k];
      }
      EXPECT_NEAR(sum, 1.0, 1e-12);  // the far outside probe carries large terms
      for (int k = 0; k < 3; k++) EXPECT_NEAR(x[k], p[k], 1e-12);
      t->gradient_functions(p[0], p[1], p[2], G);
      // Differences err by about h^2 = 1e-12 from truncation and 1e-16 / h = 1e-10 from rounding,
      // well inside the allowance, which grows with large gradients.
      const double h = 1e-6;
      for (int k = 0; k < 3; k++) {
        double a[3] = {p[0], p[1], p[2]}, b[3] = {p[0], p[1], p[2]};
        a[k] += h;
        b[k] -= h;
        t->shape_functions(a[0], a[1], a[2], Np);
        t->shape_functions(b[0], b[1], b[2], Nm);
        for (int i = 0; i < n; i++)
          EXPECT_NEAR(G[i][k], (Np[i] - Nm[i]) / (2 * h), 1e-7 * std::max(1.0, std::fabs(G[i][k]))) << i << " " << k;
      }
    }
  }
}

TEST(NodalShapeFunctions, EverySurfaceKind) {
  for (_S_ELEMENT_TYPE *t : all_surface_types()) {
    SCOPED_TRACE(t->name);
    const int n = t->no_nodes;
    double N[9], G[9][2], Np[9], Nm[9];
    for (int i = 0; i < n; i++) {
      const double *x = t->node_local_coordinates[i];
      t->shape_functions(x[0], x[1], N);
      for (int j = 0; j < n; j++) EXPECT_NEAR(N[j], i == j ? 1.0 : 0.0, 1e-14);
    }
    for (const auto &p : probe) {
      t->shape_functions(p[0], p[1], N);
      double sum = 0.0, x[2] = {0.0, 0.0};
      for (int i = 0; i < n; i++) {
        sum += N[i];
        for (int k = 0; k < 2; k++) x[k] += N[i] * t->node_local_coordinates[i][k];
      }
      EXPECT_NEAR(sum, 1.0, 1e-13);
      for (int k = 0; k < 2; k++) EXPECT_NEAR(x[k], p[k], 1e-13);
      t->gradient_functions(p[0], p[1], G);
      const double h = 1e-6;
      for (int k = 0; k < 2; k++) {
        double a[2] = {p[0], p[1]}, b[2] = {p[0], p[1]};
        a[k] += h;
        b[k] -= h;
        t->shape_functions(a[0], a[1], Np);
        t->shape_functions(b[0], b[1], Nm);
        for (int i = 0; i < n; i++) EXPECT_NEAR(G[i][k], (Np[i] - Nm[i]) / (2 * h), 1e-8);
      }
    }
  }
}

TEST(NodalShapeFunctions, PyramidApex) {
  ensure_element_types();
  for (_V_ELEMENT_TYPE *t : {PYRAMID_N5E8, PYRAMID_N13E8}) {
    double N[13], G[13][3];
    // Off the axis at w = 1 the quotient u / (1 - w) has no value, yet the result must be exactly
    // that of the apex.
    t->shape_functions(0.3, -0.2, 1.0, N);
    EXPECT_EQ(N[0], 1.0);
    for (int i = 1; i < t->no_nodes; i++) EXPECT_EQ(N[i], 0.0);
    t->gradient_functions(0.0, 0.0, 1.0, G);
    for (int i = 0; i < t->no_nodes; i++)
      for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(G[i][k]));
    // The limit along the axis: the gradients just below the apex.
    double Gb[13][3];
    t->gradient_functions(0.0, 0.0, 1.0 - 1e-9, Gb);
    for (int i = 0; i < t->no_nodes; i++)
      for (int k = 0; k < 3; k++) EXPECT_NEAR(G[i][k], Gb[i][k], 1e-7);
  }
  double N[13], G[5][3];
  PYRAMID_N13E8->shape_functions(0.0, 0.0, 0.25, N);
  // Along the axis the apex function is w(2w - 1): 0.25 * -0.5 = -0.125.
  EXPECT_DOUBLE_EQ(N[0], -0.125);
  PYRAMID_N5E8->gradient_functions(0.1, 0.2, 0.3, G);
  EXPECT_EQ(G[0][2], 1.0);
  // Base function 1 is (1 - w)(1 - s)(1 - t) / 4 with s = u / (1 - w) and t = v / (1 - w). Here s
  // = 1/7 and t = 2/7, so its u derivative is -5/28 and its w derivative (2/49 - 1) / 4 = -47/196.
  const double s = 0.1 / 0.7, t = 0.2 / 0.7;
  EXPECT_NEAR(G[1][0], -(1 - t) / 4, 1e-15);
  EXPECT_NEAR(G[1][2], (s * t - 1) / 4, 1e-15);
}
