// Tangential continuity across a face shared by two elements: the field of
// one set of global edge values, evaluated in both elements at points of the
// common face, has the same tangential part on both sides.
#include "element_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

void solve3(double M[3][3], double *r) {  // M x = r in place, Cramer's rule
  const double d = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                   M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                   M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
  double x[3];
  for (int c = 0; c < 3; c++) {
    double T[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) T[i][j] = j == c ? r[i] : M[i][j];
    x[c] = (T[0][0] * (T[1][1] * T[2][2] - T[1][2] * T[2][1]) -
            T[0][1] * (T[1][0] * T[2][2] - T[1][2] * T[2][0]) +
            T[0][2] * (T[1][0] * T[2][1] - T[1][1] * T[2][0])) / d;
  }
  for (int c = 0; c < 3; c++) r[c] = x[c];
}

// The affine map taking the four local points xi[k] to the global points X[k].
AffineMap map_through(const double xi[4][3], const double X[4][3]) {
  AffineMap m{};
  double D[3][3], Dx[3][3];
  for (int k = 0; k < 3; k++)
    for (int c = 0; c < 3; c++) {
      D[k][c] = xi[k + 1][c] - xi[0][c];
      Dx[k][c] = X[k + 1][c] - X[0][c];
    }
  for (int r = 0; r < 3; r++) {  // row r of A: D A_r = Dx[:, r]
    double M[3][3], rhs[3] = {Dx[0][r], Dx[1][r], Dx[2][r]};
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) M[i][j] = D[i][j];
    solve3(M, rhs);
    for (int c = 0; c < 3; c++) m.A[r][c] = rhs[c];
    m.b[r] = X[0][r] - (m.A[r][0] * xi[0][0] + m.A[r][1] * xi[0][1] + m.A[r][2] * xi[0][2]);
  }
  return m;
}

struct Pair {
  _V_ELEMENT_TYPE *a;
  int face_a;
  _V_ELEMENT_TYPE *b;
  int face_b;
};

}  // namespace

TEST(EdgeFunctions, TangentialContinuityAcrossASharedFace) {
  ensure_element_types();
  const Pair pairs[] = {
      {TETRA_N4E6, 0, TETRA_N4E6, 2},       {TETRA_N10E18, 1, TETRA_N10E18, 3},
      {TETRA_N10E24, 3, TETRA_N10E24, 0},   {HEXA_N8E12, 3, HEXA_N8E12, 0},
      {HEXA_N20E36, 1, HEXA_N20E36, 4},     {HEXA_N27E54, 2, HEXA_N27E54, 5},
      {HEXA_N8E12, 1, PYRAMID_N5E8, 0},     {PRISM_N6E9, 1, TETRA_N4E6, 3},
      {PYRAMID_N5E8, 2, TETRA_N4E6, 1},     {PRISM_N6E9, 3, PYRAMID_N13E8, 0},
      {HEXA_N20E12, 0, PRISM_N15E9, 4},
  };
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const Pair &p : pairs) {
    SCOPED_TRACE(std::string(p.a->name) + " / " + p.b->name);
    TestElement A(p.a, skew_map());
    // B's face (outward walk) lies on A's face walked inward, B's centre on
    // the mirror image of A's centre.
    const short *fa = p.a->inward_surface_nodes[p.face_a], *fb = p.b->outward_surface_nodes[p.face_b];
    double xi[4][3], X[4][3], ca[3];
    for (int k = 0; k < 3; k++)
      for (int c = 0; c < 3; c++) {
        xi[k][c] = p.b->node_local_coordinates[fb[k] - 1][c];
        X[k][c] = A.xyz[fa[k] - 1][c];
      }
    skew_map()(p.a->center, ca);
    double e1[3], e2[3], n[3], fc[3];
    for (int c = 0; c < 3; c++) {
      e1[c] = X[1][c] - X[0][c];
      e2[c] = X[2][c] - X[0][c];
      fc[c] = (X[0][c] + X[1][c] + X[2][c]) / 3.0;
    }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double &c : n) c /= nn;
    const double depth = (ca[0] - fc[0]) * n[0] + (ca[1] - fc[1]) * n[1] + (ca[2] - fc[2]) * n[2];
    for (int c = 0; c < 3; c++) {
      xi[3][c] = p.b->center[c];
      X[3][c] = fc[c] - depth * n[c];
    }
    TestElement B(p.b, map_through(xi, X));
    // Global node ids by position; global edges run from the lower id to the higher.
    std::map<std::array<long, 3>, int> ids;
    auto id_of = [&](const double *x) {
      std::array<long, 3> key = {std::lround(x[0] * 1e9), std::lround(x[1] * 1e9), std::lround(x[2] * 1e9)};
      return ids.emplace(key, static_cast<int>(ids.size())).first->second;
    };
    std::map<std::pair<int, int>, double> edge_value;
    auto coefficients = [&](TestElement &el, double *a) {
      for (int e = 0; e < el.g.type->no_edges; e++) {
        const int i = id_of(el.xyz[el.g.type->edge_nodes[e][0] - 1]);
        const int j = id_of(el.xyz[el.g.type->edge_nodes[e][1] - 1]);
        auto key = std::make_pair(std::min(i, j), std::max(i, j));
        if (!edge_value.count(key)) edge_value[key] = value(random);
        a[e] = i < j ? edge_value[key] : -edge_value[key];
      }
    };
    double ka[54], kb[54];
    coefficients(A, ka);
    coefficients(B, kb);
    int shared = 0;
    for (int k = 0; k < p.a->s_element_types[p.face_a]->no_nodes; k++) {
      const int id = id_of(A.xyz[fa[k] - 1]);
      for (int m = 0; m < p.b->no_nodes; m++) shared += id_of(B.xyz[m]) == id;
    }
    ASSERT_EQ(shared, p.a->s_element_types[p.face_a]->no_nodes);  // the faces match node by node
    auto field = [](TestElement &el, const double *k, const double *x, double *E) {
      double uvw[3], lg[27][3], xj[9], F[54][3];
      EXPECT_EQ(local_coordinates_of_point(&el.g, x, uvw, 20, 1e-14), 1);
      el.g.type->gradient_functions(uvw[0], uvw[1], uvw[2], lg);
      v_jacobian_openmp(&el.g, uvw[0], uvw[1], uvw[2], lg, xj);
      el.g.type->edge_functions(uvw[0], uvw[1], uvw[2], xj, F);
      E[0] = E[1] = E[2] = 0.0;
      for (int e = 0; e < el.g.type->no_edges; e++)
        for (int c = 0; c < 3; c++) E[c] += k[e] * F[e][c];
    };
    const bool quad = p.a->s_element_types[p.face_a]->no_vertices == 4;
    const double pts[][2] = {{0.2, 0.3}, {0.5, 0.1}, {0.1, 0.6}};
    for (const auto &q : pts) {
      double loc[3], x[3], Ea[3], Eb[3];
      p.a->s_to_v_element_local(p.face_a, quad ? 2 * q[0] - 0.5 : q[0], quad ? q[1] - 0.4 : q[1], loc);
      global_position_in_v_element(&A.g, loc[0], loc[1], loc[2], x);
      field(A, ka, x, Ea);
      field(B, kb, x, Eb);
      double d[3] = {Ea[0] - Eb[0], Ea[1] - Eb[1], Ea[2] - Eb[2]};
      const double t[3] = {d[1] * n[2] - d[2] * n[1], d[2] * n[0] - d[0] * n[2], d[0] * n[1] - d[1] * n[0]};
      for (int c = 0; c < 3; c++) EXPECT_NEAR(t[c], 0.0, 1e-11);
      // The normal parts differ in general: the check is not empty.
    }
  }
}
