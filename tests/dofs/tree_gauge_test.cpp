#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "dofs/tree_gauge.h"
#include "input/calculation.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/gap_element.h"
#include "mesh/topology_test_support.h"

using namespace topotest;

namespace {

class TreeGaugeTest : public ::testing::Test {
 protected:
  TopologyRun run;
};

std::vector<int> tree_numbers() {
  std::vector<int> out;
  for (_EDGE *e : chain())
    if (e->flags & EDGE_FLAG_TREE) out.push_back(e->number);
  return out;
}

// Checks that the tree edges form a forest (no cycle) that spans every
// connected region of the given edge set: n - (number of regions) edges.
void expect_spanning_forest(const std::vector<_EDGE *> &eligible, int n) {
  std::vector<int> parent(n), tree_parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  std::iota(tree_parent.begin(), tree_parent.end(), 0);
  auto find = [](std::vector<int> &p, int a) {
    while (p[a] != a) a = p[a] = p[p[a]];
    return a;
  };
  int regions = n, tree_edges = 0;
  for (_EDGE *e : eligible) {
    int a = find(parent, static_cast<int>(e->start - nodes)), b = find(parent, static_cast<int>(e->end - nodes));
    if (a != b) parent[b] = a, regions--;
  }
  for (_EDGE *e : chain()) {
    if (!(e->flags & EDGE_FLAG_TREE)) continue;
    tree_edges++;
    int a = find(tree_parent, static_cast<int>(e->start - nodes)), b = find(tree_parent, static_cast<int>(e->end - nodes));
    ASSERT_NE(a, b) << "tree edge " << e->number << " closes a cycle";
    tree_parent[b] = a;
  }
  EXPECT_EQ(tree_edges, n - regions);
  // Same regions: nodes joined by the mesh are joined by the tree.
  for (int i = 0; i < n; i++)
    for (int j : {0, n / 2, n - 1})
      EXPECT_EQ(find(parent, i) == find(parent, j), find(tree_parent, i) == find(tree_parent, j));
}

// Union-find over the nodes and one more group, the root, at no_nodes.
struct NodeGroups {
  std::vector<int> parent;
  const int root = no_nodes;
  NodeGroups() : parent(static_cast<size_t>(no_nodes) + 1) { std::iota(parent.begin(), parent.end(), 0); }
  int find(int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  }
};

TEST_F(TreeGaugeTest, NoTreeClearsEveryMark) {
  Block b = hex_block(1, 1, 1);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  for (_EDGE *e : chain()) e->flags |= EDGE_FLAG_TREE;
  gauge_of_tree_edges = -1;
  identify_tree();
  EXPECT_TRUE(tree_numbers().empty());
  free_model(m);
}

struct TetraCase {
  int far_condition;
  std::vector<int> tree;
};

class TetraTreeTest : public TreeGaugeTest, public ::testing::WithParamInterface<TetraCase> {};

TEST_P(TetraTreeTest, OneTetrahedronAfterTheBoundaryPass) {
  _MESHED_MODEL *m = build_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{TETRA_N4E6, {1, 2, 3, 4}}});
  prepare_edges(m);
  std::map<int, int> tags;
  far_boundary_condition = GetParam().far_condition;
  define_surface(m, tags);
  gauge_of_tree_edges = 0;
  identify_tree();
  // Chain order: 1 = 4-2, 2 = 3-4, 3 = 2-3, 4 = 1-4, 5 = 1-3, 6 = 1-2.
  EXPECT_EQ(tree_numbers(), GetParam().tree);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(FarBoundary, TetraTreeTest,
                         ::testing::Values(TetraCase{1, {1, 2, 4}}, TetraCase{0, {}}, TetraCase{3, {}}));

TEST_F(TreeGaugeTest, SpanningForestOverAllEdgesOfTwoSeparateBlocks) {
  Block a = hex_block(3, 2, 2), c = hex_block(2, 2, 1);
  const int offset = static_cast<int>(a.xyz.size());
  for (auto &p : c.xyz) a.xyz.push_back({p[0] + 10, p[1], p[2]});
  for (auto e : c.elements) {
    for (int &k : e.nodes) k += offset;
    a.elements.push_back(e);
  }
  _MESHED_MODEL *m = build_model(a.xyz, a.elements);
  prepare_edges(m);
  gauge_of_tree_edges = 0;
  identify_tree();
  expect_spanning_forest(chain(), no_nodes);
  EXPECT_EQ(static_cast<int>(tree_numbers().size()), no_nodes - 2);
  free_model(m);
}

// The node groups a tree leaves apart where the mesh joins them: each one's
// gradient stays free among the edge unknowns. A 2x2x2 block has 27 nodes:
// the spanning tree reaches all; an axial tree joins only the nine lines of
// three nodes along its axis; once the outer surface is pre-joined (far
// boundary condition 0) those lines all end on it and every node is reached.
struct FreeGroupsCase {
  int gauge;
  bool far_surface;
  int free_groups;
};

class FreeGroupsTest : public TreeGaugeTest, public ::testing::WithParamInterface<FreeGroupsCase> {};

TEST_P(FreeGroupsTest, GroupsTheTreeLeavesApart) {
  Block b = hex_block(2, 2, 2);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  if (GetParam().far_surface) {
    std::map<int, int> tags;
    far_boundary_condition = 0;
    define_surface(m, tags);
  }
  gauge_of_tree_edges = GetParam().gauge;
  EXPECT_EQ(identify_tree(), GetParam().free_groups);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Gauges, FreeGroupsTest,
                         ::testing::Values(FreeGroupsCase{0, false, 0}, FreeGroupsCase{1, false, 8},
                                           FreeGroupsCase{2, false, 8}, FreeGroupsCase{3, false, 8},
                                           FreeGroupsCase{3, true, 0}, FreeGroupsCase{-1, false, 0}));

TEST_F(TreeGaugeTest, AxialGaugeTakesOnlyEdgesNearTheAxis) {
  Block b = hex_block(2, 2, 2);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  gauge_of_tree_edges = 3;
  identify_tree();
  std::vector<_EDGE *> along_z;
  for (_EDGE *e : chain()) {
    const bool z_edge = e->start->x == e->end->x && e->start->y == e->end->y;
    if (z_edge) along_z.push_back(e);
    if (!z_edge) {
      EXPECT_FALSE(e->flags & EDGE_FLAG_TREE);
    }
  }
  // The z edges form 9 separate columns of 3 nodes: 2 tree edges each.
  EXPECT_EQ(tree_numbers().size(), 18u);
  expect_spanning_forest(along_z, no_nodes);
  free_model(m);
}

struct TiltCase {
  double degrees;
  bool tree;
};

class TiltTest : public TreeGaugeTest, public ::testing::WithParamInterface<TiltCase> {};

TEST_P(TiltTest, EdgeTiltedFromTheAxis) {
  const double t = GetParam().degrees * 3.141592653589793 / 180.0;
  _MESHED_MODEL *m =
      build_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {std::sin(t), 0, std::cos(t)}}, {{TETRA_N4E6, {1, 2, 3, 4}}});
  prepare_edges(m);
  gauge_of_tree_edges = 3;
  identify_tree();
  _EDGE *e = m->v_elements[0].edges[2];  // 1-4
  EXPECT_EQ((e->flags & EDGE_FLAG_TREE) != 0, GetParam().tree);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Angles, TiltTest, ::testing::Values(TiltCase{20.0, false}, TiltCase{10.0, true}));

TEST_F(TreeGaugeTest, ConductorEdgesFirstGivenAPreJoinedPartnersTogether) {
  _MESHED_MODEL *m = build_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{TETRA_N4E6, {1, 2, 3, 4}}});
  prepare_edges(m);
  gauge_of_tree_edges = 0;
  far_boundary_condition = 1;
  _EDGE **local = m->v_elements[0].edges;  // 1-2, 1-3, 1-4, 2-3, 3-4, 4-2
  local[0]->flags |= EDGE_FLAG_CONDUCTOR;  // 1-2
  local[3]->flags |= EDGE_FLAG_CONDUCTOR;  // 2-3
  identify_tree();
  EXPECT_TRUE(local[0]->flags & EDGE_FLAG_TREE);
  EXPECT_TRUE(local[3]->flags & EDGE_FLAG_TREE);
  EXPECT_FALSE(local[1]->flags & EDGE_FLAG_TREE);  // 1-3 closes the conductor triangle
  EXPECT_TRUE(local[5]->flags & EDGE_FLAG_TREE);   // 4-2, first in chain order
  // Given A on 4-2 pre-joins it. Node 4 is the partner of node 1 (node 3
  // its own), so 3-4 and 3-1 are one edge: it joins node 3 to the rest and
  // both sides are tree edges; nothing else joins.
  local[0]->flags = local[3]->flags = 0;
  local[5]->flags |= EDGE_FLAG_BN0;
  add_cyclic_node_index(&m->nodes[0], &m->nodes[3], 0, 1, 0);
  add_cyclic_node_index(&m->nodes[3], &m->nodes[0], 0, 0, 0);
  add_cyclic_edge_index(local[1], local[4], 0);
  identify_tree();
  EXPECT_FALSE(local[5]->flags & EDGE_FLAG_TREE);
  EXPECT_TRUE(local[4]->flags & EDGE_FLAG_TREE);
  EXPECT_TRUE(local[1]->flags & EDGE_FLAG_TREE);
  EXPECT_EQ(tree_numbers().size(), 2u);
  free_model(m);
}

// Edges of given A (and of a fixed far boundary) on two separate planes of
// a conducting block, where the scalar potential is held: the tree may not
// join the planes, or it would fix the line
// integral of A from one to the other. With every node on a fixed edge
// joined to one root, the tree edges form a spanning tree: no cycle through
// the root and one edge for every other node.
struct FixedPlanesCase {
  uint8_t top_flag;  // flag of the top plane's edges; the bottom has given A
  int far_condition;
  bool conductor;  // the whole block conducts: its edges go first
};

class FixedPlanesTest : public TreeGaugeTest, public ::testing::WithParamInterface<FixedPlanesCase> {};

TEST_P(FixedPlanesTest, TreeNeverJoinsTwoFixedSurfaces) {
  Block b = hex_block(2, 3, 2);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  const FixedPlanesCase &c = GetParam();
  far_boundary_condition = c.far_condition;
  gauge_of_tree_edges = 0;
  NodeGroups groups;
  std::vector<int> &parent = groups.parent;
  const int root = groups.root;
  auto find = [&](int a) { return groups.find(a); };
  int fixed_nodes = 0;
  for (_EDGE *e : chain()) {
    if (c.conductor) e->flags |= EDGE_FLAG_CONDUCTOR;
    const double y0 = e->start->y, y1 = e->end->y;
    if (y0 == 0.0 && y1 == 0.0) e->flags |= EDGE_FLAG_BN0;
    if (y0 == 3.0 && y1 == 3.0) e->flags |= c.top_flag;
  }
  for (int i = 0; i < no_nodes; i++)
    if (nodes[i].y == 0.0 || nodes[i].y == 3.0) parent[i] = root, fixed_nodes++;
  identify_tree();
  int tree = 0;
  for (_EDGE *e : chain()) {
    if (!(e->flags & EDGE_FLAG_TREE)) continue;
    tree++;
    int a = find(static_cast<int>(e->start - nodes)), z = find(static_cast<int>(e->end - nodes));
    ASSERT_NE(a, z) << "tree edge " << e->number << " closes a loop through the fixed planes";
    if (a == root) std::swap(a, z);
    parent[a] = z;
  }
  EXPECT_EQ(tree, no_nodes - fixed_nodes);
  free_model(m);
}

// Without conductors the potential is held nowhere: one tree path between
// the two planes is a gauge and is kept.
TEST_F(TreeGaugeTest, TreeJoinsFixedSurfacesOutsideConductors) {
  Block b = hex_block(2, 3, 2);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  gauge_of_tree_edges = 0;
  int fixed_nodes = 0;
  for (_EDGE *e : chain())
    if ((e->start->y == 0.0 && e->end->y == 0.0) || (e->start->y == 3.0 && e->end->y == 3.0))
      e->flags |= EDGE_FLAG_BN0;
  for (int i = 0; i < no_nodes; i++) fixed_nodes += nodes[i].y == 0.0 || nodes[i].y == 3.0 ? 1 : 0;
  identify_tree();
  EXPECT_EQ(static_cast<int>(tree_numbers().size()), no_nodes - fixed_nodes + 1);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(
    Planes, FixedPlanesTest,
    ::testing::Values(FixedPlanesCase{EDGE_FLAG_BN0, 0, true}, FixedPlanesCase{EDGE_FLAG_FAR_BOUNDARY, 0, true},
                      FixedPlanesCase{EDGE_FLAG_FAR_BOUNDARY, 3, true}));

// Node a lists b and c (two conditions), b and c list a: the three are one
// node, whatever the order of the lists.
TEST_F(TreeGaugeTest, PeriodicPartnersAreOneNode) {
  _MESHED_MODEL *m = build_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{TETRA_N4E6, {1, 2, 3, 4}}});
  prepare_edges(m);
  _NODE *a = &m->nodes[0], *b = &m->nodes[1], *c = &m->nodes[2];
  add_cyclic_node_index(a, b, 0, 1, 0);
  add_cyclic_node_index(a, c, 1, 1, 0);
  add_cyclic_node_index(b, a, 0, 0, 0);
  add_cyclic_node_index(c, a, 1, 0, 0);
  gauge_of_tree_edges = 0;
  identify_tree();
  // Chain: 1 = d-b joins d to {a, b, c}; every other edge closes.
  EXPECT_EQ(tree_numbers(), (std::vector<int>{1}));
  free_model(m);
}

// A block made periodic along x (and y): the nodes and edges of the face
// x = 0 (y = 0) have those of the opposite face as partners. The tree must
// be a spanning tree of the reduced graph, where partners are one node and
// one edge: a tree path from a node to its partner would fix the line
// integral of A across the period, which is a flux, not a gauge. Fixed
// edges on the conducting bottom are one root.
struct PeriodicBlockCase {
  bool along_y;    // a second condition along y
  bool conductor;  // the whole block conducts
  bool fixed_bottom;
};

class PeriodicBlockTest : public TreeGaugeTest, public ::testing::WithParamInterface<PeriodicBlockCase> {};

TEST_P(PeriodicBlockTest, TreeSpansTheReducedGraphWithoutCycles) {
  const PeriodicBlockCase &c = GetParam();
  const int nx = 3, ny = 2, nz = 2;
  Block b = hex_block(nx, ny, nz);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  gauge_of_tree_edges = 0;
  auto at = [&](double x, double y, double z) {
    for (int i = 0; i < no_nodes; i++)
      if (nodes[i].x == x && nodes[i].y == y && nodes[i].z == z) return &nodes[i];
    return static_cast<_NODE *>(nullptr);
  };
  auto edge_between = [&](const _NODE *p, const _NODE *q) {
    for (_EDGE *e : chain())
      if ((e->start == p && e->end == q) || (e->start == q && e->end == p)) return e;
    return static_cast<_EDGE *>(nullptr);
  };
  NodeGroups groups;
  std::vector<int> &parent = groups.parent;
  const int root = groups.root;
  auto find = [&](int a) { return groups.find(a); };
  auto join = [&](int a, int z) { parent[find(a)] = find(z); };
  auto image = [&](const _NODE *n, int cond) {
    return cond == 0 ? at(n->x + nx, n->y, n->z) : at(n->x, n->y + ny, n->z);
  };
  std::vector<std::pair<_EDGE *, _EDGE *>> pairs;
  for (int cond = 0; cond < (c.along_y ? 2 : 1); cond++) {
    auto on_source = [&](const _NODE *n) { return cond == 0 ? n->x == 0.0 : n->y == 0.0; };
    for (int i = 0; i < no_nodes; i++)
      if (on_source(&nodes[i])) {
        _NODE *t = image(&nodes[i], cond);
        add_cyclic_node_index(&nodes[i], t, cond, 1, 0);
        add_cyclic_node_index(t, &nodes[i], cond, 0, 0);
        join(i, static_cast<int>(t - nodes));
      }
    for (_EDGE *e : chain())
      if (on_source(e->start) && on_source(e->end)) {
        _EDGE *q = edge_between(image(e->start, cond), image(e->end, cond));
        ASSERT_NE(q, nullptr);
        add_cyclic_edge_index(e, q, cond);
        pairs.emplace_back(e, q);
      }
  }
  for (_EDGE *e : chain()) {
    if (c.conductor) e->flags |= EDGE_FLAG_CONDUCTOR;
    if (c.fixed_bottom && e->start->z == 0.0 && e->end->z == 0.0) e->flags |= EDGE_FLAG_BN0;
  }
  if (c.fixed_bottom)
    for (int i = 0; i < no_nodes; i++)
      if (nodes[i].z == 0.0) join(i, root);
  identify_tree();
  for (auto [e, q] : pairs) EXPECT_EQ(e->flags & EDGE_FLAG_TREE, q->flags & EDGE_FLAG_TREE) << "edge " << e->number;
  int reduced = 0;
  for (int i = 0; i <= no_nodes; i++) reduced += find(i) == i ? 1 : 0;
  if (!c.fixed_bottom) reduced--;  // the root stands alone
  // One tree edge of each partner class.
  std::vector<_EDGE *> counted;
  for (_EDGE *e : chain()) {
    if (!(e->flags & EDGE_FLAG_TREE)) continue;
    bool image_of_counted = false;
    for (auto [s, q] : pairs)
      if (q == e && (s->flags & EDGE_FLAG_TREE)) image_of_counted = true;
    if (image_of_counted) continue;
    int a = find(static_cast<int>(e->start - nodes)), z = find(static_cast<int>(e->end - nodes));
    ASSERT_NE(a, z) << "tree edge " << e->number << " closes a loop of the reduced graph";
    parent[a] = z;
    counted.push_back(e);
  }
  EXPECT_EQ(static_cast<int>(counted.size()), reduced - 1);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Conditions, PeriodicBlockTest,
                         ::testing::Values(PeriodicBlockCase{false, false, false}, PeriodicBlockCase{true, false, false},
                                           PeriodicBlockCase{false, true, false}, PeriodicBlockCase{true, true, true}));

TEST_F(TreeGaugeTest, ZeroLengthEdgeJoinsOnlyForTheFullGauge) {
  _MESHED_MODEL *m = build_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{TETRA_N4E6, {1, 2, 3, 4}}});
  prepare_edges(m);
  _EDGE *zero = m->v_elements[0].edges[2];  // 1-4
  gauge_of_tree_edges = 1;
  identify_tree();
  EXPECT_FALSE(zero->flags & EDGE_FLAG_TREE);
  gauge_of_tree_edges = 0;
  identify_tree();
  expect_spanning_forest(chain(), no_nodes);
  free_model(m);
}

}  // namespace

namespace {

// Tree gauge 4: in the band of elements along a sliding face, each edge that
// leaves a face node for a node not reached yet joins the tree; nothing
// else does. On a block whose bottom is the face, the band is the bottom
// layer and every node above the face is reached once.
TEST_F(TreeGaugeTest, SlidingBandTreeLeavesTheFace) {
  Block b = hex_block(2, 2, 2);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  for (int i = 0; i < no_nodes; i++) nodes[i].sliding_face = nodes[i].z == 0.0 ? 1 : 0;
  for (_EDGE *e : chain()) e->sliding_face = e->start->z == 0.0 && e->end->z == 0.0 ? 1 : 0;
  for (int k = 0; k < no_v_elements; k++) {
    _V_ELEMENT &v = v_elements[k];
    v.flags &= static_cast<uint8_t>(~V_ELEMENT_FLAG_SLIDING);
    for (int j = 0; j < 12; j++)
      if (v.edges[j]->sliding_face != 0) v.flags |= V_ELEMENT_FLAG_SLIDING;
  }
  for (_EDGE *e : chain()) e->flags |= EDGE_FLAG_TREE;
  gauge_of_tree_edges = 4;
  identify_tree();
  int expected = 0, tree = 0;
  for (_EDGE *e : chain()) {
    const bool leaves = e->start->z == 0.0 && e->end->z != 0.0;
    expected += leaves ? 1 : 0;
    const bool in_tree = (e->flags & EDGE_FLAG_TREE) != 0;
    tree += in_tree ? 1 : 0;
    EXPECT_EQ(in_tree, leaves) << "edge " << e->number;
  }
  EXPECT_GT(expected, 0);
  EXPECT_EQ(tree, expected);
}

// The same band on hexahedra and on tetrahedra (each cube cut into six
// along a main diagonal), whose nodes above the face meet several face
// nodes, also with a conductor as the upper layer. A tree edge is the gauge
// of one node's gradient, so a part of the tree (k edges, k + 1 nodes) may
// hold at most one node that has none to give: a conductor's node off the
// face (its gradient drives current). A face node's gradient is the grid's.
// The tree edges leave the face, form a forest, and no part of it holds two
// conductor nodes, which a face node with edges to two of them would.
// A block of 2 x 2 x 2 cells, as hexahedra or each cut into six
// tetrahedra, whose face z = 0 is a sliding face.
_MESHED_MODEL *band_model(bool tetrahedra) {
  Block b = hex_block(2, 2, 2);
  std::vector<ElementSpec> elements;
  for (const ElementSpec &h : b.elements) {
    if (!tetrahedra) {
      elements.push_back(h);
      continue;
    }
    // Corner (i, j, k) of the cube is node i + 2 j + 4 k of the hexahedron's
    // bottom-then-top numbering (0 1 3 2 / 4 5 7 6).
    const int at[8] = {0, 1, 3, 2, 4, 5, 7, 6};
    for (const auto &order : std::vector<std::array<int, 3>>{{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}) {
      int p = 0;
      ElementSpec t{TETRA_N4E6, {h.nodes[0]}};
      for (int axis : order) {
        p |= 1 << axis;
        t.nodes.push_back(h.nodes[(size_t)at[p]]);
      }
      elements.push_back(t);
    }
  }
  _MESHED_MODEL *m = build_model(b.xyz, elements);
  prepare_edges(m);
  for (int i = 0; i < no_nodes; i++) nodes[i].sliding_face = nodes[i].z == 0.0 ? 1 : 0;
  for (_EDGE *e : chain()) e->sliding_face = e->start->z == 0.0 && e->end->z == 0.0 ? 1 : 0;
  return m;
}

struct BandCase {
  bool tetrahedra;
  bool conductor;  // the upper layer's elements
};
class BandTreeTest : public TreeGaugeTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BandTreeTest, EachPartOfTheTreeHoldsOneNodeWithoutAGradient) {
  const BandCase c = GetParam();
  _MESHED_MODEL *m = band_model(c.tetrahedra);
  for (int k = 0; k < no_v_elements; k++) {
    _V_ELEMENT &v = v_elements[k];
    double z = 0.0;
    for (int j = 0; j < v.type->no_nodes; j++) z = std::max(z, v.nodes[j]->z);
    for (int j = 0; j < v.type->no_edges; j++) {
      if (v.edges[j]->sliding_face != 0) v.flags |= V_ELEMENT_FLAG_SLIDING;
      if (c.conductor && z > 1.5) v.edges[j]->flags |= EDGE_FLAG_CONDUCTOR;
    }
    for (int j = 0; j < v.type->no_nodes && c.conductor && z > 1.5; j++) v.nodes[j]->flags |= NODE_FLAG_CONDUCTOR;
  }
  gauge_of_tree_edges = 4;
  identify_tree();
  NodeGroups parts;
  int tree = 0;
  for (_EDGE *e : chain()) {
    if (!(e->flags & EDGE_FLAG_TREE)) continue;
    tree++;
    EXPECT_TRUE(e->start->z == 0.0 && e->end->z == 1.0) << "tree edge " << e->number << " does not leave the face";
    const int a = parts.find((int)(e->start - nodes)), z = parts.find((int)(e->end - nodes));
    ASSERT_NE(a, z) << "tree edge " << e->number << " closes a cycle";
    parts.parent[(size_t)z] = a;
  }
  std::map<int, int> held;
  for (int i = 0; i < no_nodes; i++)
    if ((nodes[i].flags & NODE_FLAG_CONDUCTOR) && nodes[i].sliding_face == 0) held[parts.find(i)]++;
  for (const auto &[part, n] : held) EXPECT_LE(n, 1) << "conductor nodes in the tree's part of node " << part;
  EXPECT_GE(tree, 9);  // every node above the face is reached
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Elements, BandTreeTest,
                         ::testing::Values(BandCase{false, false}, BandCase{true, false}, BandCase{true, true}));

// A conductor with nodes on the face (the lower layer's elements at x < 1,
// on hexahedra and on tetrahedra): without scalar potentials in the
// conductors (POTENTIAL 0) no tree edge touches a conductor's node (a
// gradient gauged there reaches a conductor's node on the face where the
// rotor brings it, and drives its current); the air nodes above the face
// are still reached. With the scalar potential the tree may reach them.
struct FaceConductorCase {
  bool tetrahedra;
  int phi_gauge;  // 1: no scalar potential in the conductors
};
class BandTreeFaceConductorTest : public TreeGaugeTest, public ::testing::WithParamInterface<FaceConductorCase> {};

TEST_P(BandTreeFaceConductorTest, KeepsAwayFromConductorsWithoutPotential) {
  const FaceConductorCase c = GetParam();
  _MESHED_MODEL *m = band_model(c.tetrahedra);
  for (int k = 0; k < no_v_elements; k++) {
    _V_ELEMENT &v = v_elements[k];
    double x = 0.0, z = 0.0;
    for (int j = 0; j < v.type->no_nodes; j++) x = std::max(x, v.nodes[j]->x), z = std::max(z, v.nodes[j]->z);
    const bool conductor = x < 1.5 && z < 1.5;
    for (int j = 0; j < v.type->no_edges; j++) {
      if (v.edges[j]->sliding_face != 0) v.flags |= V_ELEMENT_FLAG_SLIDING;
      if (conductor) v.edges[j]->flags |= EDGE_FLAG_CONDUCTOR;
    }
    for (int j = 0; j < v.type->no_nodes && conductor; j++) v.nodes[j]->flags |= NODE_FLAG_CONDUCTOR;
  }
  const int kept_phi_gauge0 = Phi_gauge0;
  Phi_gauge0 = c.phi_gauge;
  gauge_of_tree_edges = 4;
  identify_tree();
  Phi_gauge0 = kept_phi_gauge0;
  NodeGroups parts;
  int tree = 0;
  for (_EDGE *e : chain()) {
    if (!(e->flags & EDGE_FLAG_TREE)) continue;
    tree++;
    EXPECT_TRUE(e->start->z == 0.0 && e->end->z == 1.0) << "tree edge " << e->number << " does not leave the face";
    if (c.phi_gauge == 1)
      EXPECT_FALSE((e->start->flags & NODE_FLAG_CONDUCTOR) || (e->end->flags & NODE_FLAG_CONDUCTOR))
          << "tree edge " << e->number << " touches a conductor's node";
    const int a = parts.find((int)(e->start - nodes)), z = parts.find((int)(e->end - nodes));
    ASSERT_NE(a, z) << "tree edge " << e->number << " closes a cycle";
    parts.parent[(size_t)z] = a;
  }
  int at_conductor = 0;
  for (_EDGE *e : chain())
    if ((e->flags & EDGE_FLAG_TREE) && ((e->start->flags | e->end->flags) & NODE_FLAG_CONDUCTOR)) at_conductor++;
  if (c.phi_gauge == 0) EXPECT_GT(at_conductor, 0);
  // The air nodes of the middle layer (x = 2) are reached: 3 of them.
  EXPECT_GE(tree, 3);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Elements, BandTreeFaceConductorTest,
                         ::testing::Values(FaceConductorCase{false, 1}, FaceConductorCase{true, 1},
                                           FaceConductorCase{false, 0}));

}  // namespace

// A conducting block fed through terminal faces on y = 0 and y = 3 (input
// surface elements of ids 5 and 6): the scalar potential of their nodes is
// held, so no tree path may join two of them, on one face or from one face
// to the other; the tree is a spanning tree with all terminal nodes as one
// root. Without the terminal ids a tree path runs from face to face.
TEST_F(TreeGaugeTest, TreeNeverJoinsTwoNodesOfTerminalFaces) {
  Block b = hex_block(2, 3, 2);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  gauge_of_tree_edges = 0;
  far_boundary_condition = 1;
  for (_EDGE *e : chain()) e->flags |= EDGE_FLAG_CONDUCTOR;
  for (int i = 0; i < no_nodes; i++) nodes[i].flags |= NODE_FLAG_CONDUCTOR;
  std::map<std::vector<double>, _NODE *> at;
  for (int i = 0; i < no_nodes; i++) at[{nodes[i].x, nodes[i].y, nodes[i].z}] = &nodes[i];
  std::vector<_S_ELEMENT> faces;
  std::vector<std::vector<_NODE *>> lists;
  for (double y : {0.0, 3.0})
    for (double x = 0; x < 2; x++)
      for (double z = 0; z < 2; z++)
        lists.push_back({at[{x, y, z}], at[{x + 1, y, z}], at[{x + 1, y, z + 1}], at[{x, y, z + 1}]});
  faces.resize(lists.size());
  for (size_t k = 0; k < lists.size(); k++) {
    faces[k].type = QUAD_N4E4;
    faces[k].property_id = lists[k][0]->y == 0.0 ? 5 : 6;
    faces[k].nodes = lists[k].data();
  }
  _S_ELEMENT *saved = input_s_elements;
  const int saved_count = no_input_s_elements;
  input_s_elements = faces.data();
  no_input_s_elements = static_cast<int>(faces.size());
  identify_tree();
  EXPECT_EQ(static_cast<int>(tree_numbers().size()), no_nodes - 1);  // one path from face to face
  identify_tree_at_terminals({5, 6});
  NodeGroups groups;
  int fixed_nodes = 0;
  for (int i = 0; i < no_nodes; i++)
    if (nodes[i].y == 0.0 || nodes[i].y == 3.0) groups.parent[i] = groups.root, fixed_nodes++;
  int tree = 0;
  for (_EDGE *e : chain()) {
    if (!(e->flags & EDGE_FLAG_TREE)) continue;
    tree++;
    int a = groups.find(static_cast<int>(e->start - nodes)), z = groups.find(static_cast<int>(e->end - nodes));
    ASSERT_NE(a, z) << "tree edge " << e->number << " joins two terminal nodes";
    if (a == groups.root) std::swap(a, z);
    groups.parent[a] = z;
  }
  EXPECT_EQ(tree, no_nodes - fixed_nodes);
  input_s_elements = saved;
  no_input_s_elements = saved_count;
  free_model(m);
}

// A block made periodic along x whose far boundaries y = 0 and y = 2 each
// run from one periodic face to the other. Under an antiperiodic condition
// the gauge function takes -psi on the image face while the far boundary
// holds one psi along it: both boundaries have psi = 0, and a tree path
// from one to the other would fix the flux between them. Under a periodic
// condition that path is a gauge and the tree takes it.
class AntiperiodicBoundariesTest : public TreeGaugeTest, public ::testing::WithParamInterface<int> {};

TEST_P(AntiperiodicBoundariesTest, TreeJoinsTwoFarBoundariesOnlyWhenPeriodic) {
  const int symmetricity = GetParam();
  const int nx = 3, ny = 2, nz = 2;
  Block b = hex_block(nx, ny, nz);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  _CYCLIC condition{};
  condition.kind = 1;
  condition.SYMMETRICITY = symmetricity;
  const _CYCLICS saved = cyclics;
  cyclics = {1, &condition};
  gauge_of_tree_edges = 0;
  far_boundary_condition = 0;
  std::map<std::vector<double>, _NODE *> at;
  for (int i = 0; i < no_nodes; i++) at[{nodes[i].x, nodes[i].y, nodes[i].z}] = &nodes[i];
  NodeGroups groups;
  auto join = [&](const _NODE *p, const _NODE *q) {
    groups.parent[groups.find(static_cast<int>(p - nodes))] = groups.find(static_cast<int>(q - nodes));
  };
  for (int i = 0; i < no_nodes; i++)
    if (nodes[i].x == 0.0) {
      _NODE *t = at[{double(nx), nodes[i].y, nodes[i].z}];
      add_cyclic_node_index(&nodes[i], t, 0, 1, 0);
      add_cyclic_node_index(t, &nodes[i], 0, 0, 0);
      join(&nodes[i], t);
    }
  for (_EDGE *e : chain()) {
    if (e->start->x == 0.0 && e->end->x == 0.0) {
      for (_EDGE *q : chain())
        if (q->start == at[{double(nx), e->start->y, e->start->z}] && q->end == at[{double(nx), e->end->y, e->end->z}])
          add_cyclic_edge_index(e, q, 0);
    }
    const double y = e->start->y;
    if (y == e->end->y && (y == 0.0 || y == ny)) {
      e->flags |= EDGE_FLAG_FAR_BOUNDARY;
      join(e->start, e->end);
    }
  }
  identify_tree();
  for (_EDGE *e : chain())
    if (e->flags & EDGE_FLAG_TREE) join(e->start, e->end);
  const int low = groups.find(static_cast<int>(at[{0.0, 0.0, 0.0}] - nodes));
  const int high = groups.find(static_cast<int>(at[{0.0, double(ny), 0.0}] - nodes));
  EXPECT_EQ(low == high, symmetricity == 0);
  cyclics = saved;
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Symmetricity, AntiperiodicBoundariesTest, ::testing::Values(0, 1));

// A square ring of conducting cells in the plane y = const (a frame of 3 x 3
// cells round a hole of one, in a 5 x 1 x 5 block of air), cut across its
// left leg at z = 2 by gap terminal 3 (normal +z: the upper side is fed,
// the lower held) and, in the second case, across its right leg by gap
// terminal 4 (normal -z: the lower side fed). On the fed and held faces the
// scalar potential of a layer node is shared or held, so the gauge function
// psi is one value over a cut's nodes, that of the part its held side lies
// in: cut once, the ring is one part and a tree path between two of its
// layer nodes would fix the flux through the ring; cut twice, the two
// parts' values are free against each other, and exactly one tree path
// between the two cuts is a gauge. Each cut's nodes are one group: the tree
// must be a spanning tree of the graph with each group as one node, no
// cycle through a group and one edge fewer than there are groups and free
// nodes. Joining both cuts into one group (one edge fewer) leaves a free
// gauge vector in the gauged system.
struct RingCutsCase {
  const char *name;
  bool right_cut;
};

class GapTerminalRingTest : public TreeGaugeTest, public ::testing::WithParamInterface<RingCutsCase> {};

TEST_P(GapTerminalRingTest, OneTreePathBetweenTheCutsAndNoneWithinOne) {
  const bool right_cut = GetParam().right_cut;
  Block b = hex_block(5, 1, 5);
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  prepare_edges(m);
  gauge_of_tree_edges = 0;
  far_boundary_condition = 1;
  _LinearProperty sigma{};
  _MAT_PROPERTY copper{};
  copper.sigma = &sigma;
  copper.flags = MAT_FLAG_CONDUCTOR;
  for (int e = 0; e < no_v_elements; e++) {
    _V_ELEMENT &v = v_elements[e];
    const int i = static_cast<int>(v.nodes[0]->x), k = static_cast<int>(v.nodes[0]->z);
    if (!(i >= 1 && i <= 3 && k >= 1 && k <= 3 && !(i == 2 && k == 2))) continue;
    v.material = &copper;
    for (int j = 0; j < v.type->no_nodes; j++) v.nodes[j]->flags |= NODE_FLAG_CONDUCTOR;
    for (int j = 0; j < v.type->no_edges; j++) v.edges[j]->flags |= EDGE_FLAG_CONDUCTOR;
  }
  std::map<std::vector<double>, _NODE *> at;
  for (int i = 0; i < no_nodes; i++) at[{nodes[i].x, nodes[i].y, nodes[i].z}] = &nodes[i];
  // Counter-clockwise seen from +z: normal +z.
  std::vector<std::vector<_NODE *>> lists = {{at[{1, 0, 2}], at[{2, 0, 2}], at[{2, 1, 2}], at[{1, 1, 2}]}};
  if (right_cut) lists.push_back({at[{3, 0, 2}], at[{3, 1, 2}], at[{4, 1, 2}], at[{4, 0, 2}]});
  std::vector<_S_ELEMENT> faces(lists.size());
  std::vector<_GAP_ELEMENT> gaps(lists.size());
  for (size_t k = 0; k < lists.size(); k++) {
    faces[k].type = QUAD_N4E4;
    faces[k].property_type = S_ELEMENT_GAP;
    faces[k].property_id = 3 + static_cast<int>(k);
    faces[k].nodes = lists[k].data();
    gaps[k].surface = &faces[k];
  }
  _S_ELEMENT *saved = input_s_elements;
  const int saved_count = no_input_s_elements;
  input_s_elements = faces.data();
  no_input_s_elements = static_cast<int>(faces.size());
  gap_elements = gaps.data();
  no_gap_elements = static_cast<int>(gaps.size());
  identify_tree_at_terminals({3, 4});
  // Each cut's nodes one group, every other node its own.
  std::vector<int> group(static_cast<size_t>(no_nodes));
  std::iota(group.begin(), group.end(), 0);
  int count = no_nodes;
  for (const auto &list : lists) {
    for (_NODE *p : list) group[static_cast<size_t>(p - nodes)] = static_cast<int>(list[0] - nodes);
    count -= static_cast<int>(list.size()) - 1;
  }
  std::vector<int> parent(group);
  auto find = [&](int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  int tree = 0;
  for (_EDGE *e : chain()) {
    if (!(e->flags & EDGE_FLAG_TREE)) continue;
    tree++;
    const int a = find(group[e->start - nodes]), z = find(group[e->end - nodes]);
    ASSERT_NE(a, z) << "tree edge " << e->number << " closes a loop through a cut";
    parent[a] = z;
  }
  EXPECT_EQ(tree, count - 1);
  if (right_cut) {
    EXPECT_EQ(find(group[lists[0][0] - nodes]), find(group[lists[1][0] - nodes]));
  }
  input_s_elements = saved;
  no_input_s_elements = saved_count;
  gap_elements = nullptr;
  no_gap_elements = 0;
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(Cuts, GapTerminalRingTest,
                         ::testing::Values(RingCutsCase{"one_cut", false}, RingCutsCase{"two_cuts", true}),
                         [](const ::testing::TestParamInfo<RingCutsCase> &info) { return info.param.name; });

// Second-order tetrahedra (two sharing a face, far boundary free): the 24
// functions of TETRA_N10E24 hold the gradient of every quadratic node
// function, and the tree spans all corner and mid-side nodes; the 18 of
// TETRA_N10E18 hold the gradients of the corners' linear hats only, so the
// tree spans the corners on the corner edges and no edge at a mid-side node
// (a segment between two of them) is a tree edge, whose unknown is a field
// of its own.
TEST_F(TreeGaugeTest, SecondOrderTetrahedraTreeOnTheEdgesThatCarryNodeGradients) {
  order_of_node_shape_functions = 2;
  order_of_edge_shape_functions = 2;
  const std::vector<std::array<double, 3>> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, 0.4, -1}};
  const int tets[2][4] = {{1, 2, 3, 4}, {1, 3, 2, 5}};
  const int mid_ends[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {3, 1}};
  for (_V_ELEMENT_TYPE *type : {TETRA_N10E24, TETRA_N10E18}) {
    std::vector<std::array<double, 3>> xyz = corners;
    std::map<std::pair<int, int>, int> middle;
    std::vector<ElementSpec> elements;
    for (const auto &t : tets) {
      ElementSpec element{type, {t[0], t[1], t[2], t[3]}};
      for (const auto &m : mid_ends) {
        const int a = std::min(t[m[0]], t[m[1]]), b = std::max(t[m[0]], t[m[1]]);
        auto it = middle.find({a, b});
        if (it == middle.end()) {
          const auto &p = xyz[(size_t)a - 1], &q = xyz[(size_t)b - 1];
          xyz.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2});
          it = middle.emplace(std::make_pair(a, b), (int)xyz.size()).first;
        }
        element.nodes.push_back(it->second);
      }
      elements.push_back(element);
    }
    _MESHED_MODEL *m = build_model(xyz, elements);
    prepare_edges(m);
    gauge_of_tree_edges = 0;
    identify_tree();
    const bool full = type == TETRA_N10E24;
    const int n_corners = (int)corners.size(), n_all = (int)xyz.size();
    std::vector<_EDGE *> eligible;
    for (_EDGE *e : chain())
      if (full || (e->start - nodes < n_corners && e->end - nodes < n_corners)) eligible.push_back(e);
    for (_EDGE *e : chain()) {
      if (full || !(e->flags & EDGE_FLAG_TREE)) continue;
      EXPECT_TRUE(e->start - nodes < n_corners && e->end - nodes < n_corners)
          << "tree edge " << e->number << " at a mid-side node of TETRA_N10E18";
    }
    expect_spanning_forest(eligible, full ? n_all : n_corners);
    free_model(m);
  }
}
