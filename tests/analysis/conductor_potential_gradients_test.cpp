#include "analysis/conductor_potential_gradients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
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


// Two meshes of two hexahedra each meeting at a sliding face y = 0, x from
// 0 to 2, z from 0 to 1: the stator above (cells S0, S1), the rotor below
// (R0, R1). Each face edge of the rotor takes the grid unknown of the
// stator's face edge where it stands, with weight `sign` (an anti-periodic
// image: -1). The stator's edges leaving the face nodes upwards take no
// unknown (the band's tree). R0 conducts with a nodal potential at each of
// its nodes; S0 is air or a conductor without nodal potentials.
class TwoMeshFace {
 public:
  TwoMeshFace(double sign, bool stator_conductor) {
    qv_test::ensure_element_types();
    const _V_ELEMENT_TYPE *type = HEXA_N8E12;
    // Nodes: mesh m (0 stator, 1 rotor), x 0..2, layer l (0 at the face).
    node_.resize(24);
    auto node_at = [](int m, int x, int l, int z) { return ((m * 3 + x) * 2 + l) * 2 + z; };
    for (int m = 0; m < 2; m++)
      for (int x = 0; x < 3; x++)
        for (int l = 0; l < 2; l++)
          for (int z = 0; z < 2; z++) {
            _NODE &n = node_[(size_t)node_at(m, x, l, z)];
            n = {};
            n.x = x, n.y = m == 0 ? l : -l, n.z = z;
          }
    int unknowns = 0;
    std::map<std::pair<int, int>, int> edge_of;
    std::map<std::pair<int, int>, int> grid_of;  // face edge (x, z ends) -> unknown
    potentials_.reserve(200);
    variables_.reserve(200);
    edge_.reserve(100);
    auto make_edge = [&](int m, int a, int b, bool conductor) -> _EDGE * {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto found = edge_of.find(key);
      if (found != edge_of.end()) {
        if (conductor) edge_[(size_t)found->second].flags |= EDGE_FLAG_CONDUCTOR;
        return &edge_[(size_t)found->second];
      }
      edge_.push_back({});
      _EDGE &e = edge_.back();
      e.start = &node_[(size_t)a], e.end = &node_[(size_t)b];
      if (conductor) e.flags |= EDGE_FLAG_CONDUCTOR;
      const bool face = e.start->y == 0.0 && e.end->y == 0.0;
      const bool tree = m == 0 && !face && (e.start->y == 0.0 || e.end->y == 0.0);
      int u = -1;
      double c = 1.0;
      if (face) {
        const auto g = std::make_pair(std::min(a % 12, b % 12), std::max(a % 12, b % 12));
        if (!grid_of.count(g)) grid_of[g] = 1000 + (int)grid_of.size();  // numbered after the rest
        u = grid_of[g];
        c = m == 1 ? sign : 1.0;
      } else if (!tree) {
        u = unknowns++;
      }
      potentials_.push_back({});
      if (u >= 0) {
        variables_.push_back({c, u + 1, A_EDGE});
        potentials_.back() = {1, &variables_.back(), nullptr, 0, 0, nullptr, nullptr};
      }
      e.potential = &potentials_.back();
      edge_of[key] = (int)edge_.size() - 1;
      return &e;
    };
    element_.resize(4);
    element_nodes_.resize(32);
    element_edges_.resize(48);
    // Local corners of HEXA_N8E12: the four of z = 0 counterclockwise, then z = 1.
    const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int k = 0; k < 4; k++) {
      const int m = k / 2, x0 = k % 2;
      const bool conductor = (m == 1 && x0 == 0) || (m == 0 && x0 == 0 && stator_conductor);
      for (int i = 0; i < 8; i++)
        element_nodes_[(size_t)(8 * k + i)] = &node_[(size_t)node_at(m, x0 + corner[i][0], corner[i][1], corner[i][2])];
      for (int j = 0; j < 12; j++) {
        const int a = (int)(element_nodes_[(size_t)(8 * k + type->edge_nodes[j][0] - 1)] - node_.data());
        const int b = (int)(element_nodes_[(size_t)(8 * k + type->edge_nodes[j][1] - 1)] - node_.data());
        element_edges_[(size_t)(12 * k + j)] = make_edge(m, a, b, conductor);
      }
      element_[(size_t)k] = {};
      element_[(size_t)k].type = const_cast<_V_ELEMENT_TYPE *>(type);
      element_[(size_t)k].nodes = &element_nodes_[(size_t)(8 * k)];
      element_[(size_t)k].edges = &element_edges_[(size_t)(12 * k)];
      conducting_[k] = conductor;
    }
    // Grid unknowns after the edges' own, then R0's nodal potentials.
    first_grid = unknowns;
    for (auto &v : variables_)
      if (v.no > 1000) v.no = v.no - 1000 + first_grid;
    unknowns += (int)grid_of.size();
    for (int x = 0; x < 2; x++)
      for (int l = 0; l < 2; l++)
        for (int z = 0; z < 2; z++) {
          potentials_.push_back({});
          variables_.push_back({1.0, ++unknowns, PHI_NODE});
          potentials_.back() = {1, &variables_.back(), nullptr, 0, 0, nullptr, nullptr};
          _NODE &n = node_[(size_t)node_at(1, x, l, z)];
          n.potential = &potentials_.back();
          if (l == 0) face_.nodal.push_back(unknowns - 1);
        }
    size = unknowns;
    nodes = node_.data(), no_nodes = 24, edges = edge_.data(), no_edges = (int)edge_.size();
    v_elements = element_.data(), no_v_elements = 4;
  }
  ~TwoMeshFace() {
    nodes = saved_nodes_, no_nodes = saved_no_nodes_, edges = saved_edges_, no_edges = saved_no_edges_;
    v_elements = saved_elements_, no_v_elements = saved_no_elements_;
  }
  // The largest violation of "no field, no current" by x: in a conductor
  // with nodal potentials c_e x_e + V(end) - V(start) on every edge (E = 0),
  // in a conductor without them c_e x_e (its edges carry the current), in
  // air the circulation of A round every cycle of the element's edges (B =
  // 0): A is then the gradient of a nodal function.
  double worst(const std::vector<double> &x) const {
    auto edge_value = [&](const _EDGE *e) {
      double v = 0.0;
      for (int a = 0; a < potential_count(e->potential); a++)
        v += e->potential->variables[a].coefficient * x[(size_t)e->potential->variables[a].no - 1];
      return v;
    };
    auto phi = [&](const _NODE *n) {
      return potential_count(n->potential) > 0 ? x[(size_t)n->potential->variables[0].no - 1] : 0.0;
    };
    double w = 0.0;
    for (int k = 0; k < 4; k++) {
      const _V_ELEMENT &v = element_[(size_t)k];
      const bool with_potential = potential_count(v.nodes[0]->potential) > 0;
      if (conducting_[k]) {
        for (int j = 0; j < 12; j++) {
          const _EDGE *e = v.edges[j];
          w = std::max(w, std::fabs(edge_value(e) + (with_potential ? phi(e->end) - phi(e->start) : 0.0)));
        }
        continue;
      }
      // Integrate A along the element's edges from its first node.
      std::map<const _NODE *, double> f;
      f[v.nodes[0]] = 0.0;
      for (int pass = 0; pass < 12; pass++)
        for (int j = 0; j < 12; j++) {
          const _EDGE *e = v.edges[j];
          const bool s = f.count(e->start) != 0, t = f.count(e->end) != 0;
          if (s && !t) f[e->end] = f[e->start] + edge_value(e);
          if (t && !s) f[e->start] = f[e->end] - edge_value(e);
          if (s && t) w = std::max(w, std::fabs(f[e->end] - f[e->start] - edge_value(e)));
        }
    }
    return w;
  }
  std::vector<double> vector_of(const FaceNullVectors &g, size_t k) const {
    std::vector<double> x((size_t)size, 0.0);
    for (int a = g.entry_heads[k]; a < g.entry_heads[k + 1]; a++) x[(size_t)g.unknown[(size_t)a]] = g.value[(size_t)a];
    return x;
  }
  int size = 0, first_grid = 0;
  ConductorGradients face_;

 private:
  _NODE *const saved_nodes_ = nodes;
  _EDGE *const saved_edges_ = edges;
  _V_ELEMENT *const saved_elements_ = v_elements;
  const int saved_no_nodes_ = no_nodes, saved_no_edges_ = no_edges, saved_no_elements_ = no_v_elements;
  std::vector<_NODE> node_;
  std::vector<_EDGE> edge_;
  std::vector<_VARIABLE> variables_;
  std::vector<_POTENTIAL> potentials_;
  std::vector<_V_ELEMENT> element_;
  std::vector<_NODE *> element_nodes_;
  std::vector<_EDGE *> element_edges_;
  bool conducting_[4] = {false, false, false, false};
};

// Over the stator's air each of the rotor conductor's four face nodes has a
// null vector of its own, which takes the stator's node under it and its
// tree partner (chi of the image's sign); over a stator conductor without
// nodal potentials the four share one, the stator's block keeping one chi.
// Every vector changes no field and no current in any element, and one
// face node's own gradient alone (the vector without the stator's side)
// does.
TEST(FaceNullVectors, NoFieldAndNoCurrentAcrossTheFace) {
  for (const double sign : {1.0, -1.0})
    for (const bool stator_conductor : {false, true}) {
      SCOPED_TRACE(testing::Message() << "sign " << sign << (stator_conductor ? ", stator conductor" : ", stator air"));
      const TwoMeshFace model(sign, stator_conductor);
      FaceNullVectors g;
      face_null_vectors(model.face_, model.size, g);
      const size_t count = g.heads.size() - 1;
      ASSERT_EQ(count, stator_conductor ? 1u : 4u);
      for (size_t k = 0; k < count; k++) {
        ASSERT_EQ(g.heads[k + 1] - g.heads[k], stator_conductor ? 4 : 1);
        for (int a = g.heads[k]; a < g.heads[k + 1]; a++) EXPECT_EQ(g.chi[(size_t)a], 1.0);
        const std::vector<double> x = model.vector_of(g, k);
        EXPECT_LT(model.worst(x), 1e-14) << "vector " << k;
        // Only the rotor's side: the stator's face edges change, its tree
        // edges do not.
        std::vector<double> own = x;
        for (size_t i = 0; i < own.size(); i++)
          if ((int)i < model.first_grid && !(own[i] == 0.0)) {
            bool rotor = false;
            for (int e = 0; e < no_edges && !rotor; e++)
              rotor = potential_count(edges[e].potential) > 0 && edges[e].potential->variables[0].no == (int)i + 1 &&
                      edges[e].start->y < 0.0;
            if (!rotor) own[i] = 0.0;
          }
        EXPECT_GT(model.worst(own), 0.5) << "vector " << k;
      }
    }
}

}  // namespace
