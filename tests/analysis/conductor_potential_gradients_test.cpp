#include "analysis/conductor_potential_gradients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "one_element_unknowns.h"

namespace {

// Two nodal unknowns (4 and 5) of a conductor whose nodes share edge 1:
// n_4 = (1 at 4; -1, +1, 0 at edges 0, 1, 2), n_5 = (1 at 5; 0, -1, +1).
ConductorGradients two_nodes() {
  ConductorGradients g;
  g.nodal = {4, 5};
  g.heads = {0, 2, 4};
  g.unknown = {0, 1, 1, 2};
  g.value = {-1.0, 1.0, -1.0, 1.0};
  return g;
}

// States that differ by a combination of the n_w (the same field, split
// differently between edges and nodes) are one state once folded; a state
// holding no nodal potential is left as it is.
TEST(FoldNodalPotentials, StatesOfOneFieldFoldToOneVector) {
  const ConductorGradients g = two_nodes();
  const std::vector<double> base = {0.3, -1.2, 0.7, 2.5, 0.0, 0.0};
  for (double a : {0.0, 1.5, -0.25})
    for (double b : {0.0, -2.0, 0.8}) {
      std::vector<double> x = base;
      x[4] += a;
      x[5] += b;
      x[0] -= a;
      x[1] += a - b;
      x[2] += b;
      fold_nodal_potentials(g, x.data());
      for (size_t i = 0; i < x.size(); i++) EXPECT_NEAR(x[i], base[i], 1e-15) << "a " << a << " b " << b << " i " << i;
    }
}

// A node whose gradient reaches a grid unknown of a sliding face (from
// first_grid on) goes to the face list, the others stay; each keeps its
// entries, so that the two lists together hold the same null vectors (a
// state folded by both is the state folded by the whole list).
TEST(SplitFaceNodes, NodesReachingTheGridMoveWithTheirEntries) {
  ConductorGradients g;
  g.nodal = {6, 7, 8};
  g.heads = {0, 2, 4, 6};
  g.unknown = {0, 1, 1, 4, 2, 3};  // node 7 reaches unknown 4, the first grid unknown
  g.value = {-1.0, 1.0, -1.0, 1.0, -1.0, 1.0};
  g.edge_scale = 0.5;
  const ConductorGradients whole = g;
  ConductorGradients face;
  split_face_nodes(g, 4, face);
  EXPECT_EQ(g.nodal, (std::vector<int>{6, 8}));
  EXPECT_EQ(g.heads, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(g.unknown, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(face.nodal, (std::vector<int>{7}));
  EXPECT_EQ(face.heads, (std::vector<int>{0, 2}));
  EXPECT_EQ(face.unknown, (std::vector<int>{1, 4}));
  EXPECT_EQ(face.value, (std::vector<double>{-1.0, 1.0}));
  EXPECT_EQ(g.edge_scale, 0.5);
  EXPECT_EQ(face.edge_scale, 0.5);
  const std::vector<double> x0 = {0.3, -1.2, 0.7, 2.5, 0.9, 0.0, 1.5, -2.0, 0.8};
  std::vector<double> split = x0, together = x0;
  fold_nodal_potentials(g, split.data());
  fold_nodal_potentials(face, split.data());
  fold_nodal_potentials(whole, together.data());
  for (size_t i = 0; i < x0.size(); i++) EXPECT_DOUBLE_EQ(split[i], together[i]) << i;
}

// A second-order tetrahedron whose edges and nodes each hold an unknown of
// their own (some coefficients other than 1): every listed n_w is a null
// field, sum c_e x_e f_e + grad sum c_n x_n N_n = 0 throughout the element.
// The 24 functions of TETRA_N10E24 hold the gradient of every quadratic node
// function, so each node has one; the 18 of TETRA_N10E18 hold only those of
// the corners' linear hats, whose n_w also raise the mid-side nodes beside
// them by half, and the mid-side nodes have none. Folding a state keeps its
// field (A / edge_scale + grad V) and clears the listed potentials; the
// completed nodal rows leave a change orthogonal to every n_w.
TEST(ConductorGradients, NullFieldsOfSecondOrderTetrahedra) {
  qv_test::ensure_element_types();
  struct Kind {
    _V_ELEMENT_TYPE *type;
    size_t listed;
  };
  const double points[3][3] = {{0.1, 0.2, 0.3}, {0.6, 0.15, 0.1}, {0.05, 0.05, 0.8}};
  for (const Kind &k : {Kind{TETRA_N10E24, 10}, Kind{TETRA_N10E18, 4}}) {
    SCOPED_TRACE(k.type->name);
    const int ne = k.type->no_edges;
    std::vector<double> coefficients((size_t)ne + 10, 1.0);
    coefficients[7] = 2.0, coefficients[(size_t)ne + 1] = -1.0, coefficients[(size_t)ne + 5] = 2.0;
    ConductorGradients g;
    std::vector<double> c;
    int size = 0;
    {
      const qv_test::OneElementUnknowns element(k.type, coefficients);
      c = element.c, size = element.size;
      conductor_gradients(g, size);
    }
    ASSERT_EQ(g.nodal.size(), k.listed);
    for (int w : g.nodal) EXPECT_LT(w, ne + (int)k.listed) << "a mid-side node listed";
    // A / scale + grad V at a point of the element, unknowns x.
    auto field = [&](const std::vector<double> &x, const double *p, double scale, double *out) {
      double E[24][3], G[10][3];
      qv_test::element_functions(k.type, p, E, G);
      for (int r = 0; r < 3; r++) {
        out[r] = 0.0;
        for (int e = 0; e < ne; e++) out[r] += c[(size_t)e] * x[(size_t)e] * E[e][r] / scale;
        for (int n = 0; n < 10; n++) out[r] += c[(size_t)(ne + n)] * x[(size_t)(ne + n)] * G[n][r];
      }
    };
    std::vector<std::vector<double>> vectors;
    for (size_t j = 0; j < g.nodal.size(); j++) {
      std::vector<double> x((size_t)size, 0.0);
      x[(size_t)g.nodal[j]] = 1.0;
      for (int a = g.heads[j]; a < g.heads[j + 1]; a++) x[(size_t)g.unknown[(size_t)a]] = g.value[(size_t)a];
      if (!g.node_heads.empty())
        for (int a = g.node_heads[j]; a < g.node_heads[j + 1]; a++)
          x[(size_t)g.node_unknown[(size_t)a]] = g.node_value[(size_t)a];
      for (const auto &p : points) {
        double f[3];
        field(x, p, 1.0, f);
        for (int r = 0; r < 3; r++) EXPECT_NEAR(f[r], 0.0, 1e-12) << "node unknown " << g.nodal[j];
      }
      vectors.push_back(x);
    }
    g.edge_scale = 0.5;
    std::vector<double> x((size_t)size), folded;
    for (int i = 0; i < size; i++) x[(size_t)i] = std::sin(1.7 * i + 0.3);
    folded = x;
    fold_nodal_potentials(g, folded.data());
    for (int w : g.nodal) EXPECT_EQ(folded[(size_t)w], 0.0);
    for (const auto &p : points) {
      double a[3], b[3];
      field(x, p, 0.5, a);
      field(folded, p, 0.5, b);
      for (int r = 0; r < 3; r++) EXPECT_NEAR(a[r], b[r], 1e-12);
    }
    // The change in every row but the listed nodal ones; n_w scaled as above.
    std::vector<signed char> rows((size_t)size, 1);
    for (int w : g.nodal) rows[(size_t)w] = 0;
    std::vector<double> change = x, rhs((size_t)size, 0.0);
    for (int w : g.nodal) change[(size_t)w] = 0.0;
    complete_nodal_rows(g, rows, change.data(), rhs.data());
    for (size_t j = 0; j < vectors.size(); j++) {
      double dot = 0.0;
      for (int i = 0; i < size; i++)
        dot += (i < ne ? 0.5 : 1.0) * vectors[j][(size_t)i] * (change[(size_t)i] + rhs[(size_t)i]);
      EXPECT_NEAR(dot, 0.0, 1e-12) << "node unknown " << g.nodal[j];
    }
  }
}

}  // namespace
