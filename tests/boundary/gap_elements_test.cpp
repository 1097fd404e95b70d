// The reluctance matrix of a gap element: for the vector potential of a
// uniform field B, A = B x r / 2, the form a^T K a over the edges' line
// integrals is the layer's energy t/mu B_n^2 times the area, whatever the
// tangential part of B and the shape and tilt of the surface; the flux
// density in the gap from those edge values is B_n along the unit normal.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "boundary/gap_processing.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/mat_property.h"
#include "mesh/gap_element.h"
#include "dofs/solution_values.h"
#include "dofs/variables.h"
#include "vector3_support.h"
#include "test_constants.h"

namespace {

using qvtest::kMu0;

using qvtest::cross;
using qvtest::dot;
using qvtest::P3;
using qvtest::sub;

struct GapCase {
  const char *name;
  _S_ELEMENT_TYPE *const *type;
  std::vector<P3> xyz;
};

// Line integral of A = B x r / 2 along the straight edge p -> q.
double edge_integral(const P3 &B, const P3 &p, const P3 &q) {
  const P3 mid = {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2};
  const P3 A = cross(B, mid);
  return 0.5 * dot(A, sub(q, p));
}

TEST(GapElementMatrix, FormIsTheLayerEnergyOfTheNormalFlux) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_s_element_types_of_orders(1, 1);
  const std::vector<GapCase> cases = {
      {"triangle tilted", &TRIANGLE_N3E3, {{0.1, 0.0, 0.0}, {0.4, 0.1, 0.2}, {0.0, 0.3, 0.1}}},
      {"triangle reversed", &TRIANGLE_N3E3, {{0.0, 0.3, 0.1}, {0.4, 0.1, 0.2}, {0.1, 0.0, 0.0}}},
      {"square in x-y", &QUAD_N4E4, {{0, 0, 0}, {0.02, 0, 0}, {0.02, 0.02, 0}, {0, 0.02, 0}}},
      {"parallelogram tilted", &QUAD_N4E4, {{0, 0, 0}, {0.3, 0.0, 0.1}, {0.4, 0.2, 0.2}, {0.1, 0.2, 0.1}}},
  };
  const double thick = 0.002, mu_r = 2.0;
  GapProperty gp{};
  gp.mu = mu_r * kMu0;
  gp.thick = thick;
  _SMAT_PROPERTY material{};
  material.type = SMAT_GAP;
  material.prop.gap_prop = &gp;
  const P3 B = {0.3, -0.7, 1.1};
  for (const GapCase &c : cases) {
    SCOPED_TRACE(c.name);
    _S_ELEMENT_TYPE *type = *c.type;
    std::vector<_NODE> records(c.xyz.size());
    std::vector<_NODE *> list;
    for (size_t i = 0; i < c.xyz.size(); i++) {
      records[i] = _NODE{};
      records[i].x = c.xyz[i][0], records[i].y = c.xyz[i][1], records[i].z = c.xyz[i][2];
      list.push_back(&records[i]);
    }
    _S_ELEMENT s{};
    s.type = type;
    s.nodes = list.data();
    s.property = &material;
    s.property_type = S_ELEMENT_GAP;
    _GAP_ELEMENT gap{};
    gap.surface = &s;
    const int n = type->no_edges;
    std::vector<double> K(static_cast<size_t>(n * (n + 1) / 2), -1.0);
    int count = -1;
    ASSERT_EQ(gap_element_h_matrix(&gap, K.data(), &count), 1);
    ASSERT_EQ(count, n * (n + 1) / 2);
    std::vector<double> a(static_cast<size_t>(n));
    for (int k = 0; k < n; k++)
      a[k] = edge_integral(B, c.xyz[type->edge_nodes[k][0] - 1], c.xyz[type->edge_nodes[k][1] - 1]);  // 1-based
    double form = 0.0;
    int pos = 0;
    for (int k = 0; k < n; k++)
      for (int l = 0; l <= k; l++, pos++) form += (k == l ? 1.0 : 2.0) * K[pos] * a[k] * a[l];
    // Planar surfaces: the normal and area from two diagonals.
    const size_t last = c.xyz.size() - 1;
    const P3 m = cross(sub(c.xyz[last == 2 ? 1 : 2], c.xyz[0]), sub(c.xyz[last], c.xyz[last == 2 ? 0 : 1]));
    const double m2 = dot(m, m), area = std::sqrt(m2) / 2;
    const double Bn2 = dot(B, m) * dot(B, m) / m2;
    EXPECT_NEAR(form, thick / (mu_r * kMu0) * Bn2 * area, 1e-9 * thick / (mu_r * kMu0) * Bn2 * area);
    // The flux density in the gap from the same edge values as a solution:
    // the normal part of B along the unit normal, at any point.
    std::vector<_EDGE> edge_records(static_cast<size_t>(n));
    std::vector<_EDGE *> edge_list;
    std::vector<double> values(a);
    for (int k = 0; k < n; k++) {
      edge_records[k] = _EDGE{};
      edge_records[k].potential = set_variable(nullptr, A_EDGE, k + 1, 1.0);
      edge_list.push_back(&edge_records[k]);
    }
    s.edges = edge_list.data();
    s.edge_directions = 0xffffffffu;
    double *saved = solution;
    solution = values.data();
    const double points[2][2] = {{type->center[0], type->center[1]}, {0.2, 0.1}};
    for (const auto &pt : points) {
      double Bg[3], at[2] = {pt[0], pt[1]};
      B_in_a_gap_element(&gap, at, Bg);
      for (int d = 0; d < 3; d++) EXPECT_NEAR(Bg[d], dot(B, m) * m[d] / m2, 1e-12);
    }
    solution = saved;
    free_potentials();
  }
}

TEST(GapElementMatrix, DegenerateSurfaceIsRefused) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_s_element_types_of_orders(1, 1);
  GapProperty gp{};
  gp.mu = kMu0;
  gp.thick = 0.001;
  _SMAT_PROPERTY material{};
  material.type = SMAT_GAP;
  material.prop.gap_prop = &gp;
  std::vector<_NODE> records(3);
  for (int i = 0; i < 3; i++) records[i] = _NODE{}, records[i].x = i;  // collinear
  std::vector<_NODE *> list = {&records[0], &records[1], &records[2]};
  _S_ELEMENT s{};
  s.type = TRIANGLE_N3E3;
  s.nodes = list.data();
  s.property = &material;
  _GAP_ELEMENT gap{};
  gap.surface = &s;
  double K[6];
  int count = -1;
  EXPECT_EQ(gap_element_h_matrix(&gap, K, &count), 0);
  EXPECT_EQ(count, 0);
}

}  // namespace

// A layer in a reduced-potential region: with a uniform jump c of the
// scaled scalar potential (mu0 times the potential) from the lower side to
// the upper one, the permeance form over the two sides' nodes is the
// layer's -mu/(mu0^2 t) c^2 times the area (the region's scaling), and the
// flux density in the layer is mu_r (B_s,n - c/t) along the unit normal.
TEST(GapLayerInReducedRegion, PermeanceFormAndLayerFluxOfAUniformJump) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_s_element_types_of_orders(1, 1);
  const std::vector<GapCase> cases = {
      {"triangle tilted", &TRIANGLE_N3E3, {{0.1, 0.0, 0.0}, {0.4, 0.1, 0.2}, {0.0, 0.3, 0.1}}},
      {"parallelogram tilted", &QUAD_N4E4, {{0, 0, 0}, {0.3, 0.0, 0.1}, {0.4, 0.2, 0.2}, {0.1, 0.2, 0.1}}},
  };
  const double thick = 0.002, mu_r = 7.0, c = 3.0e-4;
  GapProperty gp{};
  gp.mu = mu_r * kMu0;
  gp.thick = thick;
  _SMAT_PROPERTY material{};
  material.type = SMAT_GAP;
  material.prop.gap_prop = &gp;
  const P3 Bs = {0.3, -0.7, 1.1};
  for (const GapCase &gc : cases) {
    SCOPED_TRACE(gc.name);
    const int n = static_cast<int>(gc.xyz.size());
    std::vector<_NODE> records(static_cast<size_t>(3 * n));
    std::vector<_NODE *> surface, upper, lower;
    std::vector<double> values(static_cast<size_t>(2 * n));
    for (int i = 0; i < n; i++)
      for (int copy = 0; copy < 3; copy++) {
        _NODE &r = records[static_cast<size_t>(3 * i + copy)];
        r = _NODE{};
        r.x = gc.xyz[i][0], r.y = gc.xyz[i][1], r.z = gc.xyz[i][2];
        if (copy == 0) surface.push_back(&r);
        if (copy == 1) {  // upper side: unknown i + 1, value 0.5 + c
          r.potential = set_variable(nullptr, OMEGA_NODE, i + 1, 1.0);
          values[i] = 0.5 + c;
          upper.push_back(&r);
        }
        if (copy == 2) {  // lower side: unknown n + i + 1, value 0.5
          r.potential = set_variable(nullptr, OMEGA_NODE, n + i + 1, 1.0);
          values[n + i] = 0.5;
          lower.push_back(&r);
        }
      }
    _S_ELEMENT s{};
    s.type = *gc.type;
    s.nodes = surface.data();
    s.property = &material;
    s.property_type = S_ELEMENT_GAP;
    _V_ELEMENT up{}, low{};
    up.flags = low.flags = static_cast<uint8_t>(1u << V_ELEMENT_FLAG_REGION_SHIFT);
    _GAP_ELEMENT gap{};
    gap.surface = &s;
    gap.side[GAP_UPPER] = {&up, upper.data(), 0, 0, 0};
    gap.side[GAP_LOWER] = {&low, lower.data(), 0, 0, 0};
    ASSERT_EQ(gap_layer_reduced_region(gap), 1);
    double M[MAX_GAP_LAYER_NODES][MAX_GAP_LAYER_NODES];
    ASSERT_EQ(gap_layer_permeance_matrix(gap, M), n);
    double form = 0.0;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) form += M[i][j] * c * c;
    const size_t last = gc.xyz.size() - 1;
    const P3 m = cross(sub(gc.xyz[last == 2 ? 1 : 2], gc.xyz[0]), sub(gc.xyz[last], gc.xyz[last == 2 ? 0 : 1]));
    const double m2 = dot(m, m), area = std::sqrt(m2) / 2;
    const double expected = -mu_r / (kMu0 * thick) * c * c * area;
    EXPECT_NEAR(form, expected, 1e-12 * std::fabs(expected));
    EXPECT_NEAR(gap_layer_source_factor(gap), -(mu_r - 1.0), 1e-12);
    double *saved = solution;
    solution = values.data();
    const double points[2][2] = {{s.type->center[0], s.type->center[1]}, {0.2, 0.1}};
    const double Bn = mu_r * (dot(Bs, m) / std::sqrt(m2) - c / thick);
    for (const auto &pt : points) {
      double B[3];
      const double at[2] = {pt[0], pt[1]}, bs[3] = {Bs[0], Bs[1], Bs[2]};
      B_in_a_reduced_gap_element(gap, at, bs, B);
      for (int d = 0; d < 3; d++) EXPECT_NEAR(B[d], Bn * m[d] / std::sqrt(m2), 1e-12 * std::fabs(Bn));
    }
    solution = saved;
    // A side in the total region: no layer of the scalar potential.
    low.flags = 0;
    EXPECT_EQ(gap_layer_reduced_region(gap), 0);
    free_potentials();
  }
}
