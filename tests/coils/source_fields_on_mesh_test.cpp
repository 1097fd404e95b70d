#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coil_input_support.h"
#include "coil_test_util.h"
#include "coils/source_fields_on_mesh.h"
#include "coils/source_regularization.h"
#include "dofs/potential.h"
#include <map>
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "mesh/meshed_model.h"

namespace {

using coil_test::CoilInput;

// A COIL source of several kinds, off the faces below: a thick loop, a bar,
// an arc in a tilted system, a filament and a uniform field.
const char *const kSource =
    "LOOP 1000 0.3 0.0 0.02 0.04\n"
    "GCE 500\n-0.5 -0.4 0.6 0.5 -0.3 0.7\n0 0 0.02 0.02 0 0\n"
    "ARC 300\n0.1 0.2 -0.6 0.25 0.03 0.02\n20 30 -40 200\n"
    "FGCE 200\n0.7 -0.7 -0.3 0.6 0.8 -0.2\n"
    "UNIF 0.01 -0.02 0.03 0\n"
    "END\n";

class SourceOnMesh : public CoilInput {
 public:
  SourceOnMesh() {
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    set_v_element_types_of_orders(1, 1, 0);
    set_s_element_types_of_orders(1, 1);
    Input(kSource);
    source_ = Read(5);
  }
  // Another COIL body read from a new control input.
  _EXTERNAL_FIELD *More(const std::string &text, int n) {
    ffile_close(ffile_control_input);
    Input(text);
    return Read(n);
  }
  _EXTERNAL_FIELD *source_;
};

// Flux of the source B through the plane polygon p[0..n-1] (n = 3 or 4), by
// a fine tensor Gauss rule over the bilinear (or collapsed) map.
double flux_through(_EXTERNAL_FIELD *f, const std::vector<std::array<double, 3>> &p) {
  std::vector<double> x, w;
  coil_test::composite(0.0, 1.0, 4, 10, x, w);
  const auto &a = p[0], &b = p[1], &c = p[2], &d = p.size() == 4 ? p[3] : p[2];
  double flux = 0.0;
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < x.size(); ++j) {
      const double s = x[i], t = x[j];
      double q[3], ds[3], dt[3];
      for (int k = 0; k < 3; ++k) {
        q[k] = (1 - s) * (1 - t) * a[k] + s * (1 - t) * b[k] + s * t * c[k] + (1 - s) * t * d[k];
        ds[k] = -(1 - t) * a[k] + (1 - t) * b[k] + t * c[k] - t * d[k];
        dt[k] = -(1 - s) * a[k] - s * b[k] + s * c[k] + (1 - s) * d[k];
      }
      const double n[3] = {ds[1] * dt[2] - ds[2] * dt[1], ds[2] * dt[0] - ds[0] * dt[2], ds[0] * dt[1] - ds[1] * dt[0]};
      double B[3];
      B_source_field_at_a_point(f, q, B);
      flux += (B[0] * n[0] + B[1] * n[1] + B[2] * n[2]) * w[i] * w[j];
    }
  return flux;
}

double edge_integral(_EXTERNAL_FIELD *f, const std::array<double, 3> &a, const std::array<double, 3> &b,
                     GAUSSN *rule) {
  double pts[3][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {0, 0, 0}};
  return integral_source_A_on_edge(f, pts, 1, rule);
}

// Stokes: the edge integrals of the source A around a face add up to the flux
// of the source B through it.
TEST_F(SourceOnMesh, EdgeIntegralsAroundAFaceGiveTheFluxThroughIt) {
  const std::vector<std::vector<std::array<double, 3>>> faces = {
      {{0.0, 0.0, 0.1}, {0.05, 0.0, 0.1}, {0.05, 0.05, 0.1}, {0.0, 0.05, 0.1}},      // small square over the loop
      {{0.36, -0.1, -0.1}, {0.45, -0.1, -0.1}, {0.45, 0.1, 0.1}, {0.36, 0.1, 0.1}},  // tilted, beside the loop
      {{-0.2, -0.2, 0.3}, {0.2, -0.2, 0.3}, {0.0, 0.25, 0.35}},                      // triangle
      {{0.4, 0.4, -0.2}, {0.6, 0.45, -0.25}, {0.55, 0.6, -0.1}},                     // triangle near the filament
      {{-0.1, 0.3, 0.5}, {0.1, 0.3, 0.5}, {0.1, 0.3, 0.8}, {-0.1, 0.3, 0.8}},        // vertical, beside the bar
  };
  GAUSSN *rule = create_1d_gauss(12);
  for (size_t i = 0; i < faces.size(); ++i) {
    SCOPED_TRACE(i);
    const auto &p = faces[i];
    double circulation = 0.0;
    for (size_t k = 0; k < p.size(); ++k) circulation += edge_integral(source_, p[k], p[(k + 1) % p.size()], rule);
    const double flux = flux_through(source_, p);
    EXPECT_NEAR(circulation, flux, 1e-7 * std::fabs(flux) + 1e-15);
    EXPECT_GT(std::fabs(flux), 1e-8);
  }
  free_gaussN(rule);
}

TEST_F(SourceOnMesh, EdgeIntegralRules) {
  GAUSSN *rule = create_1d_gauss(8);
  double pts[3][3] = {{0.1, 0.0, 0.2}, {0.2, 0.1, 0.25}, {0.15, 0.05, 0.225}};
  const double straight = integral_source_A_on_edge(source_, pts, 1, rule);
  // A quadratic edge through its straight mid point is the straight edge.
  EXPECT_NEAR(integral_source_A_on_edge(source_, pts, 2, rule), straight, 1e-12 * std::fabs(straight));
  // Reversed, the integral changes sign.
  double reversed[3][3] = {{0.2, 0.1, 0.25}, {0.1, 0.0, 0.2}, {0.15, 0.05, 0.225}};
  EXPECT_NEAR(integral_source_A_on_edge(source_, reversed, 1, rule), -straight, 1e-15);
  GAUSSN empty{1, 0, nullptr, nullptr};
  EXPECT_EQ(integral_source_A_on_edge(source_, pts, 1, &empty), 0.0);
  // A curved (quadratic) edge: integral of A along the parabola, against a fine sum.
  double bent[3][3] = {{0.1, 0.0, 0.2}, {0.2, 0.1, 0.25}, {0.16, 0.04, 0.24}};
  const double curved = integral_source_A_on_edge(source_, bent, 2, rule);
  double fine = 0.0;
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    const double s0 = -1 + 2.0 * i / n, s1 = -1 + 2.0 * (i + 1) / n, s = 0.5 * (s0 + s1);
    auto at = [&](double p, double *x) {
      for (int c = 0; c < 3; ++c)
        x[c] = -p * (1 - p) / 2 * bent[0][c] + p * (1 + p) / 2 * bent[1][c] + (1 - p * p) * bent[2][c];
    };
    double x0[3], x1[3], xm[3], A[3];
    at(s0, x0), at(s1, x1), at(s, xm);
    A_source_field_at_a_point(source_, xm, A);
    fine += A[0] * (x1[0] - x0[0]) + A[1] * (x1[1] - x0[1]) + A[2] * (x1[2] - x0[2]);
  }
  EXPECT_NEAR(curved, fine, 1e-6 * std::fabs(fine));
  free_gaussN(rule);
}

// A surface element of the given type on the given node positions.
struct Face {
  std::vector<_NODE> nodes;
  std::vector<_NODE *> pointers;
  _S_ELEMENT element{};
  Face(_S_ELEMENT_TYPE *type, const std::vector<std::array<double, 3>> &xyz) : nodes(xyz.size()) {
    for (size_t j = 0; j < xyz.size(); ++j) {
      nodes[j].x = xyz[j][0], nodes[j].y = xyz[j][1], nodes[j].z = xyz[j][2];
      pointers.push_back(&nodes[j]);
    }
    element.type = type;
    element.nodes = pointers.data();
  }
};

TEST_F(SourceOnMesh, SurfaceIntegralNodeTerms) {
  struct Case {
    _S_ELEMENT_TYPE *type;
    std::vector<std::array<double, 3>> xyz;
  };
  const Case cases[] = {
      {QUAD_N4E4, {{0.0, 0.0, 0.1}, {0.05, 0.0, 0.1}, {0.05, 0.05, 0.1}, {0.0, 0.05, 0.1}}},
      {QUAD_N4E4, {{0.36, -0.1, -0.1}, {0.45, -0.1, -0.1}, {0.45, 0.1, 0.1}, {0.36, 0.1, 0.1}}},
      {TRIANGLE_N3E3, {{-0.2, -0.2, 0.3}, {0.2, -0.2, 0.3}, {0.0, 0.25, 0.35}}},
  };
  const int saved = Potential_in_reduced_region;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type->name);
    Face f(c.type, c.xyz);
    const int n = c.type->no_nodes, m = c.type->no_edges;
    std::vector<double> e(m, 9.0), v(n, 9.0), g(n, 9.0);
    Potential_in_reduced_region = 0;
    surface_integration_of_external_field(source_, &f.element, 0, e.data(), v.data(), g.data());
    for (int j = 0; j < n; ++j) EXPECT_EQ(v[j] + g[j], 0.0);  // cleared, not computed
    Potential_in_reduced_region = 1;
    surface_integration_of_external_field(source_, &f.element, 1, e.data(), v.data(), g.data());
    // The node flux terms share out the flux through the face (the rule of the
    // type is exact only for smooth fields, so the tolerance is loose).
    double total = 0.0, reg = 0.0;
    for (int j = 0; j < n; ++j) total += v[j], reg += g[j];
    const double flux = flux_through(source_, c.xyz) / SOURCE_MU0;
    EXPECT_NEAR(total, flux, 2e-3 * std::fabs(flux));
    // The regularization terms of a constant potential cancel.
    EXPECT_NEAR(reg, 0.0, 1e-12 * std::fabs(flux) + 1e-9);
    // Edge and node terms agree on gradients: circulations of a nodal
    // potential phi along the edges give the node terms weighted by phi.
    const double phi[4] = {0.3, -1.2, 2.5, 0.7};
    double by_edges = 0.0, by_nodes = 0.0;
    for (int k = 0; k < m; ++k) {
      const int a = c.type->edge_nodes[k][0] - 1, b = c.type->edge_nodes[k][1] - 1;
      by_edges += (phi[b] - phi[a]) * e[k];
    }
    for (int j = 0; j < n; ++j) by_nodes += phi[j] * g[j];
    EXPECT_NEAR(by_edges, by_nodes, 1e-10 * (std::fabs(by_nodes) + 1.0));
  }
  Potential_in_reduced_region = saved;
}

// Uniform B on a flat unit square: each edge term is the field component
// across its edge times half the face, over mu0.
TEST_F(SourceOnMesh, SurfaceIntegralOfAUniformField) {
  _EXTERNAL_FIELD *uniform = More("UNIF 0.3 -0.5 0.7 0\nEND\n", 1);
  Face f(QUAD_N4E4, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
  double e[4], v[4], g[4];
  surface_integration_of_external_field(uniform, &f.element, 0, e, v, g);
  for (int k = 0; k < 4; ++k) {
    const int a = QUAD_N4E4->edge_nodes[k][0] - 1, b = QUAD_N4E4->edge_nodes[k][1] - 1;
    const double along_x = std::fabs(f.nodes[b].y - f.nodes[a].y) < 1e-12;
    // (n x W) . B over the face: |W| integrates to half the face area over the edge length.
    const double expected = (along_x ? 0.5 : 0.3) * (4.0 / 2.0 / 2.0) / SOURCE_MU0;
    EXPECT_NEAR(std::fabs(e[k]), expected, 1e-9 * expected) << k;
  }
}

TEST_F(SourceOnMesh, VolumeIntegralIsBlindToGradients) {
  std::vector<_NODE> nodes(8);
  const double xyz[8][3] = {{0, 0, 0}, {0.1, 0, 0}, {0.1, 0.1, 0}, {0, 0.1, 0},
                            {0, 0, 0.12}, {0.1, 0, 0.1}, {0.1, 0.1, 0.1}, {0, 0.1, 0.1}};
  std::vector<_NODE *> ptr;
  for (int j = 0; j < 8; ++j) {
    nodes[j].x = xyz[j][0] + 0.05, nodes[j].y = xyz[j][1], nodes[j].z = xyz[j][2] + 0.1;
    ptr.push_back(&nodes[j]);
  }
  _V_ELEMENT e{};
  e.type = HEXA_N8E12;
  e.nodes = ptr.data();
  double values[12];
  volume_integration_of_source(source_, &e, values);
  const double phi[8] = {1.0, -0.5, 2.0, 0.25, -1.5, 0.75, 3.0, -2.0};
  double sum = 0.0, size = 0.0;
  for (int k = 0; k < 12; ++k) {
    const int a = HEXA_N8E12->edge_nodes[k][0] - 1, b = HEXA_N8E12->edge_nodes[k][1] - 1;
    sum += (phi[b] - phi[a]) * values[k];
    size += std::fabs(values[k]);
  }
  EXPECT_GT(size, 0.0);
  EXPECT_NEAR(sum, 0.0, 1e-10 * size);
  // The mid point of a local edge is the mean of its end nodes for a straight element.
  double mid[3];
  edge_center_location(&e, 0, mid);
  const int a = HEXA_N8E12->edge_nodes[0][0] - 1, b = HEXA_N8E12->edge_nodes[0][1] - 1;
  EXPECT_NEAR(mid[0], 0.5 * (nodes[a].x + nodes[b].x), 1e-15);
  EXPECT_NEAR(mid[2], 0.5 * (nodes[a].z + nodes[b].z), 1e-15);
}

// A curved patch of quadrilaterals and triangles above the source: the
// regularization matrices of each face satisfy K = D^T T (D the node-edge
// incidence of the face), and the corrected load has no discrete surface
// divergence at the nodes that carry a regularization unknown.
TEST_F(SourceOnMesh, RegularizedLoadIsDivergenceFree) {
  const int m = 5;  // nodes per side
  std::vector<_NODE> grid(m * m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      _NODE &n = grid[i * m + j];
      n.x = -0.2 + 0.1 * j + 0.01 * i;
      n.y = -0.2 + 0.1 * i;
      n.z = 0.25 + 0.3 * (n.x * n.x - 0.5 * n.y * n.y);
    }
  struct F {
    _S_ELEMENT_TYPE *type;
    std::vector<int> ids;
  };
  std::vector<F> faces;
  for (int i = 0; i + 1 < m; ++i)
    for (int j = 0; j + 1 < m; ++j) {
      const int a = i * m + j, b = a + 1, c = a + m + 1, d = a + m;
      if ((i + j) % 2 == 0)
        faces.push_back({QUAD_N4E4, {a, b, c, d}});
      else
        faces.push_back({TRIANGLE_N3E3, {a, b, c}}), faces.push_back({TRIANGLE_N3E3, {a, c, d}});
    }
  // Global edges from the faces' local edges, oriented from the lower node number.
  std::map<std::pair<int, int>, int> edge_of;
  auto global_edge = [&](int a, int b) {
    auto key = std::make_pair(std::min(a, b), std::max(a, b));
    auto it = edge_of.find(key);
    if (it != edge_of.end()) return it->second;
    const int id = static_cast<int>(edge_of.size());
    edge_of[key] = id;
    return id;
  };
  for (F &f : faces)
    for (int k = 0; k < f.type->no_edges; ++k) global_edge(f.ids[f.type->edge_nodes[k][0] - 1], f.ids[f.type->edge_nodes[k][1] - 1]);
  const int ne = static_cast<int>(edge_of.size()), nn = m * m;
  std::vector<double> load(ne, 0.0), rhs(nn, 0.0), K(nn * nn, 0.0), T(ne * nn, 0.0), D(ne * nn, 0.0);
  const int saved = Potential_in_reduced_region;
  Potential_in_reduced_region = 0;
  for (F &f : faces) {
    std::vector<_NODE *> ptr;
    for (int id : f.ids) ptr.push_back(&grid[id]);
    _S_ELEMENT s{};
    s.type = f.type;
    s.nodes = ptr.data();
    const int p = f.type->no_nodes, q = f.type->no_edges;
    double e[12], v[9], g[9], kk[45], tt[108];
    surface_integration_of_external_field(source_, &s, 1, e, v, g);
    regularization_element_matrices(&s, kk, tt);
    // K = D^T T on the face.
    for (int i = 0; i < p; ++i)
      for (int j = 0; j <= i; ++j) {
        double dt = 0.0;
        for (int k = 0; k < q; ++k) {
          const int a = f.type->edge_nodes[k][0] - 1, b = f.type->edge_nodes[k][1] - 1;
          const double dki = (i == b) - (i == a);
          dt += dki * tt[k * p + j];
        }
        EXPECT_NEAR(kk[i * (i + 1) / 2 + j], dt, 1e-12 * (std::fabs(dt) + 1.0));
      }
    for (int k = 0; k < q; ++k) {
      const int a = f.type->edge_nodes[k][0] - 1, b = f.type->edge_nodes[k][1] - 1;
      const int ga = f.ids[a], gb = f.ids[b];
      const int E = global_edge(ga, gb);
      const double sign = ga < gb ? 1.0 : -1.0;
      load[E] += sign * e[k];
      for (int j = 0; j < p; ++j) T[E * nn + f.ids[j]] += sign * tt[k * p + j];
      D[E * nn + std::min(ga, gb)] = -1.0;
      D[E * nn + std::max(ga, gb)] = 1.0;
    }
    for (int i = 0; i < p; ++i) {
      rhs[f.ids[i]] += g[i];
      for (int j = 0; j < p; ++j)
        K[f.ids[i] * nn + f.ids[j]] += kk[std::max(i, j) * (std::max(i, j) + 1) / 2 + std::min(i, j)];
    }
  }
  Potential_in_reduced_region = saved;
  // Unknowns on the interior nodes (the patch's rim plays the outer boundary).
  std::vector<int> unknown;
  for (int i = 1; i + 1 < m; ++i)
    for (int j = 1; j + 1 < m; ++j) unknown.push_back(i * m + j);
  const int nu = static_cast<int>(unknown.size());
  std::vector<double> M(nu * nu), phi(nu);
  for (int a = 0; a < nu; ++a) {
    phi[a] = rhs[unknown[a]];
    for (int b = 0; b < nu; ++b) M[a * nu + b] = K[unknown[a] * nn + unknown[b]];
  }
  for (int c = 0; c < nu; ++c)  // Gaussian elimination, K is positive definite here
    for (int r = c + 1; r < nu; ++r) {
      const double f = M[r * nu + c] / M[c * nu + c];
      for (int k = c; k < nu; ++k) M[r * nu + k] -= f * M[c * nu + k];
      phi[r] -= f * phi[c];
    }
  for (int r = nu - 1; r >= 0; --r) {
    for (int k = r + 1; k < nu; ++k) phi[r] -= M[r * nu + k] * phi[k];
    phi[r] /= M[r * nu + r];
  }
  std::vector<double> corrected = load;
  for (int E = 0; E < ne; ++E)
    for (int a = 0; a < nu; ++a) corrected[E] -= T[E * nn + unknown[a]] * phi[a];
  double before = 0.0, scale = 0.0;
  for (int a = 0; a < nu; ++a) {
    double div = 0.0, div0 = 0.0;
    for (int E = 0; E < ne; ++E) {
      div += D[E * nn + unknown[a]] * corrected[E];
      div0 += D[E * nn + unknown[a]] * load[E];
    }
    EXPECT_NEAR(div0, rhs[unknown[a]], 1e-9 * (std::fabs(rhs[unknown[a]]) + 1.0));
    before = std::max(before, std::fabs(div0));
    scale = std::max(scale, std::fabs(div));
  }
  EXPECT_GT(before, 1e-3);
  EXPECT_LT(scale, 1e-9 * before);
}

// Two tetrahedra sharing a face: the first in a reduced region, the second in
// the total region; source tables follow the MAGNETIC rule.
class SourceTables : public SourceOnMesh {
 public:
  SourceTables() : mesh_nodes_(5), elements_(2) {
    const double xyz[5][3] = {{0, 0, 0}, {0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, {0.1, 0.1, 0.1}};
    for (int j = 0; j < 5; ++j) mesh_nodes_[j].x = xyz[j][0], mesh_nodes_[j].y = xyz[j][1], mesh_nodes_[j].z = xyz[j][2];
    links_[0] = {&mesh_nodes_[0], &mesh_nodes_[1], &mesh_nodes_[2], &mesh_nodes_[3]};
    links_[1] = {&mesh_nodes_[1], &mesh_nodes_[2], &mesh_nodes_[3], &mesh_nodes_[4]};
    for (int e = 0; e < 2; ++e) {
      elements_[e].type = TETRA_N4E6;
      elements_[e].nodes = links_[e].data();
    }
    elements_[0].flags = 1u << V_ELEMENT_FLAG_REGION_SHIFT;
    nodes = mesh_nodes_.data();
    no_nodes = 5;
    v_elements = elements_.data();
    no_v_elements = 2;
  }
  ~SourceTables() override {
    for (int i = 0; i < field_sources.no_field_sources; ++i) {
      _FIELD_SOURCE *s = field_sources.data[i];
      if (s->type == SOURCE_COIL) {
        FREE(&s->field.external->B_source, "external->B_source");
        FREE(&s->field.external->B_source_at_nodes, "external->B_source_at_nodes");
        s->field.external = nullptr;  // the fixture owns the records
      }
    }
    clear_field_sources();
    nodes = nullptr;
    v_elements = nullptr;
    no_nodes = no_v_elements = 0;
    post_file_out = _POST_FILE_OUT{};
  }
  _FIELD_SOURCE *Add(int type, _EXTERNAL_FIELD *f) {
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = type;
    s->field.external = f;
    s->amplitude = 2.0;
    return s;
  }
  std::vector<_NODE> mesh_nodes_;
  std::vector<_V_ELEMENT> elements_;
  std::array<std::vector<_NODE *>, 2> links_;
};

TEST_F(SourceTables, CentreAndNodeTablesFollowTheMagneticRule) {
  _EXTERNAL_FIELD *second = More("LOOP 100 0.2 0.05 0 0\nEND\n", 1);
  Add(SOURCE_COIL, source_);
  Add(SOURCE_MPOTSUF, nullptr);
  Add(SOURCE_COIL, second);
  for (int magnetic : {0, -1}) {
    SCOPED_TRACE(magnetic);
    post_file_out.MAGNETIC = magnetic;
    source_B_at_element_centers();
    source_B_at_nodes();
    const int taken = magnetic < 0 ? 1 : 0;
    for (_EXTERNAL_FIELD *f : {source_, second}) {
      ASSERT_NE(f->B_source, nullptr);
      double c[3] = {0, 0, 0}, B[3];
      for (int j = 0; j < 4; ++j) {
        c[0] += links_[taken][j]->x / 4, c[1] += links_[taken][j]->y / 4, c[2] += links_[taken][j]->z / 4;
      }
      B_source_field_at_a_point(f, c, B);
      for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(f->B_source[3 * taken + k], B[k]);
      for (int j = 0; j < 4; ++j) {
        const long n = links_[taken][j] - nodes;
        double x[3] = {nodes[n].x, nodes[n].y, nodes[n].z};
        B_source_field_at_a_point(f, x, B);
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(f->B_source_at_nodes[3 * n + k], B[k]);
      }
    }
  }
  // Node 0 belongs to the reduced element only, node 4 to the total one; both were visited once.
  double B[3], x4[3] = {0.1, 0.1, 0.1};
  B_source_field_at_a_point(second, x4, B);
  EXPECT_DOUBLE_EQ(second->B_source_at_nodes[12], B[0]);
  // All sources together on an edge: amplitude 2 times each source's integral.
  _EDGE edge{};
  edge.start = &mesh_nodes_[0];
  edge.end = &mesh_nodes_[4];
  double pts[3][3] = {{0, 0, 0}, {0.1, 0.1, 0.1}, {0, 0, 0}};
  const double expected = 2.0 * (integral_source_A_on_edge(source_, pts, 1, global_gauss->line) +
                                 integral_source_A_on_edge(second, pts, 1, global_gauss->line));
  EXPECT_NEAR(source_A_on_an_edge(&edge), expected, 1e-15 * std::fabs(expected) + 1e-20);
}

TEST_F(SourceTables, SourcePotentialOnTheInterfaceEdges) {
  // Global edges of the two tetrahedra, oriented from the lower node; every
  // edge but the third carries one source variable (numbered in edge order)
  // after an ordinary edge unknown; the edge 0-1 is not an interface edge.
  std::map<std::pair<int, int>, int> id;
  std::vector<std::pair<int, int>> pairs;
  std::vector<_NODE *> local[2];
  for (int e = 0; e < 2; ++e)
    for (int k = 0; k < 6; ++k) {
      int a = static_cast<int>(links_[e][TETRA_N4E6->edge_nodes[k][0] - 1] - nodes);
      int b = static_cast<int>(links_[e][TETRA_N4E6->edge_nodes[k][1] - 1] - nodes);
      auto key = std::make_pair(std::min(a, b), std::max(a, b));
      if (!id.count(key)) id[key] = static_cast<int>(pairs.size()), pairs.push_back(key);
    }
  const int ne = static_cast<int>(pairs.size());
  std::vector<_EDGE> mesh_edges(ne);
  std::vector<_POTENTIAL> lists(ne);
  std::vector<std::array<_VARIABLE, 2>> vars(ne);
  for (int i = 0; i < ne; ++i) {
    mesh_edges[i].start = &mesh_nodes_[pairs[i].first];
    mesh_edges[i].end = &mesh_nodes_[pairs[i].second];
    mesh_edges[i].flags = (pairs[i] == std::make_pair(0, 1)) ? 0 : (1u << EDGE_FLAG_INTERFACE_SHIFT);
    vars[i][0] = _VARIABLE{1.0, 100 + i, A_EDGE};
    vars[i][1] = _VARIABLE{-1.0, i + 1, A_EDGE_SOURCE};
    lists[i].count = i != 2 ? 2 : 1;
    lists[i].variables = vars[i].data();
    mesh_edges[i].potential = &lists[i];
  }
  std::array<std::vector<_EDGE *>, 2> element_edges;
  for (int e = 0; e < 2; ++e) {
    for (int k = 0; k < 6; ++k) {
      int a = static_cast<int>(links_[e][TETRA_N4E6->edge_nodes[k][0] - 1] - nodes);
      int b = static_cast<int>(links_[e][TETRA_N4E6->edge_nodes[k][1] - 1] - nodes);
      element_edges[e].push_back(&mesh_edges[id[{std::min(a, b), std::max(a, b)}]]);
    }
    elements_[e].edges = element_edges[e].data();
  }
  edges = mesh_edges.data();
  no_edges = ne;
  // Both elements in reduced region 1; only the first is an interface element.
  elements_[0].flags = (1u << V_ELEMENT_FLAG_REGION_SHIFT) | (1u << V_ELEMENT_FLAG_SOURCE_SHIFT);
  elements_[1].flags = 1u << V_ELEMENT_FLAG_REGION_SHIFT;
  std::vector<int> flags(ne, 7);
  std::vector<double> A(ne, -99.0);
  source_->potential = 2;
  external_field_source_A_on_edges(source_, A.data(), flags.data());
  for (int i = 0; i < ne; ++i) EXPECT_EQ(A[i], -99.0);  // no element of region 2
  source_->potential = 1;
  external_field_source_A_on_edges(source_, A.data(), flags.data());
  for (int i = 0; i < ne; ++i) {
    SCOPED_TRACE(i);
    const bool in_first = pairs[i].second <= 3;
    const bool filled = in_first && pairs[i] != std::make_pair(0, 1) && i != 2;
    if (!filled) {
      EXPECT_EQ(A[i], -99.0);
      continue;
    }
    double pts[3][3] = {{mesh_edges[i].start->x, mesh_edges[i].start->y, mesh_edges[i].start->z},
                        {mesh_edges[i].end->x, mesh_edges[i].end->y, mesh_edges[i].end->z},
                        {0, 0, 0}};
    EXPECT_EQ(A[i], integral_source_A_on_edge(source_, pts, 1, global_gauss->line));
    EXPECT_NE(A[i], 0.0);
    EXPECT_EQ(flags[i], 0);
  }
  edges = nullptr;
  no_edges = 0;
}

TEST_F(SourceTables, NoCoilSourceGivesNoEdgeValue) {
  _EDGE edge{};
  edge.start = &mesh_nodes_[0];
  edge.end = &mesh_nodes_[4];
  EXPECT_EQ(source_A_on_an_edge(&edge), 0.0);
}

}  // namespace
