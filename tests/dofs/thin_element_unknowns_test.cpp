// Thin-element unknowns on flat hexahedra: the long edges of the narrow
// faces are grouped, one unknown per group is added after the field
// unknowns, and in every element each accepted pair (a, b) receives it with
// the relation of the pair: in the element's own edge orientation edge b
// gets r times the share of edge a.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "elements/element_types.h"
#include "elements/long_edge_pairs.h"
#include "input/element_controls.h"
#include "materials/mat_property.h"
#include "materials/thin_element_region.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "mesh/edges.h"
#include "mesh/topology_test_support.h"
#include "mesh/unknowns_test_support.h"

using namespace topotest;

namespace {

struct ThinCase {
  const char *name;
  int layers;         // elements through the thickness
  double lx, ly, lz;  // extent of the block
  double criterion;
  int region_id;      // material id of the thin-element region (the elements have 7)
  int excluded_edge;  // index of an edge without an A unknown, -1 none
  std::vector<int> group_sizes;
};

double sign_of(const _V_ELEMENT &v, int i) {
  return ((v.edge_directions[i >> 5] >> (31 - (i & 31))) & 1u) ? 1.0 : -1.0;
}

// The coefficient of unknown no in the edge's list (0 when absent).
double coefficient(const _EDGE *e, int no) {
  double c = 0.0;
  for (int k = 0; e->potential != nullptr && k < e->potential->count; k++)
    if (e->potential->variables[k].no == no && e->potential->variables[k].type == A_EDGE)
      c += e->potential->variables[k].coefficient;
  return c;
}

class ThinElementUnknowns : public ::testing::TestWithParam<ThinCase> {
 protected:
  TopologyRun run;
};

TEST_P(ThinElementUnknowns, GroupsLongEdgesAndKeepThePairRelations) {
  const ThinCase &c = GetParam();
  Block b = hex_block(1, 1, c.layers);
  for (auto &p : b.xyz) p = {p[0] * c.lx, p[1] * c.ly, p[2] * c.lz / c.layers};
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  for (int e = 0; e < m->no_v_elements; e++) m->v_elements[e].material_id = 7;
  // Edges in one array, as the numbering sees them.
  meshtest::build_edges(m);
  meshtest::use_model(m);
  if (c.excluded_edge >= 0) m->edges[c.excluded_edge].flags |= EDGE_FLAG_EXCLUDED;
  int ids[1] = {c.region_id};
  _MAT_PROPERTY_REGION region{1, ids};
  _MAT_PROPERTY_REGION *saved_region = thin_element_region;
  const double saved_criterion = thin_element_criterion;
  thin_element_region = &region;
  thin_element_criterion = c.criterion;
  const int field_unknowns = 1000;
  const int last = add_unkowns_to_thin_elements(m->no_v_elements, m->v_elements, m->no_edges, m->edges, field_unknowns);
  const int groups = static_cast<int>(c.group_sizes.size());
  EXPECT_EQ(last, field_unknowns + groups);
  std::multiset<int> sizes;
  for (int g = field_unknowns + 1; g <= last; g++) {
    int n = 0;
    for (int e = 0; e < m->no_edges; e++) n += coefficient(&m->edges[e], g) != 0.0 ? 1 : 0;
    sizes.insert(n);
  }
  EXPECT_EQ(sizes, std::multiset<int>(c.group_sizes.begin(), c.group_sizes.end()));
  // Every accepted pair of every element keeps its relation; every entry is
  // +1 or -1 and no THIN_ELEMENT entry is left.
  for (int i = 0; i < m->no_v_elements; i++) {
    _V_ELEMENT &v = m->v_elements[i];
    double lengths[12];
    for (int k = 0; k < 12; k++) lengths[k] = edge_length(v.edges[k]);
    for (int j = 0; j < v.type->no_long_edge_pairs; j++) {
      int a = 0, bb = 0;
      const int r = v.type->long_edge_pair(lengths, j, &a, &bb);
      if (r == 0) continue;
      for (int g = field_unknowns + 1; g <= last; g++) {
        const double ca = sign_of(v, a) * coefficient(v.edges[a], g), cb = sign_of(v, bb) * coefficient(v.edges[bb], g);
        EXPECT_DOUBLE_EQ(cb, r * ca) << "element " << i << " pair " << j << " unknown " << g;
      }
    }
  }
  for (int e = 0; e < m->no_edges; e++)
    for (int k = 0; m->edges[e].potential != nullptr && k < m->edges[e].potential->count; k++) {
      const _VARIABLE &var = m->edges[e].potential->variables[k];
      EXPECT_NE(var.type, THIN_ELEMENT);
      if (var.no > field_unknowns) {
        EXPECT_DOUBLE_EQ(std::abs(var.coefficient), 1.0);
      }
    }
  thin_element_region = saved_region;
  thin_element_criterion = saved_criterion;
  free_potentials();
  meshtest::free_edges(m);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ThinElementUnknowns,
    ::testing::Values(ThinCase{"cube", 1, 1.0, 1.0, 1.0, 2.0, 7, -1, {}},
                      ThinCase{"layer_10x10x1", 1, 10.0, 10.0, 1.0, 5.0, 7, -1, {2, 2, 2, 2}},
                      ThinCase{"layer_too_thick_for_criterion", 1, 10.0, 10.0, 1.0, 11.0, 7, -1, {}},
                      ThinCase{"two_elements_through_thickness", 2, 10.0, 10.0, 1.0, 5.0, 7, -1, {3, 3, 3, 3}},
                      ThinCase{"material_outside_region", 1, 10.0, 10.0, 1.0, 5.0, 8, -1, {}},
                      ThinCase{"group_with_an_edge_without_unknown", 1, 10.0, 10.0, 1.0, 5.0, 7, 0, {2, 2, 2}}),
    [](const ::testing::TestParamInfo<ThinCase> &i) { return std::string(i.param.name); });

// A flat cell 10 x 10 x 1 periodic in x (first condition) and in y (second
// condition, periodic or antiperiodic): the long edges of its faces y = 0
// and y = 10 are partners under the second condition only, and must share
// one thin-element unknown (negated across an antiperiodic condition), as
// the faces x = 0 and x = 10 do under the first.
class ThinElementsUnderTwoConditions : public ::testing::TestWithParam<int> {
 protected:
  TopologyRun run;
};

TEST_P(ThinElementsUnderTwoConditions, EveryConditionTiesItsPartnerEdges) {
  const int second_symmetricity = GetParam();
  _CYCLIC conditions[2] = {};
  conditions[0].number = 0;
  conditions[0].kind = 1;
  conditions[0].DX = 10.0;
  conditions[1].number = 1;
  conditions[1].kind = 1;
  conditions[1].DY = 10.0;
  conditions[1].SYMMETRICITY = second_symmetricity;
  const _CYCLICS saved_cyclics = cyclics;
  cyclics = _CYCLICS{2, conditions};

  Block b = hex_block(1, 1, 1);
  for (auto &p : b.xyz) p = {p[0] * 10.0, p[1] * 10.0, p[2]};
  _MESHED_MODEL *m = build_model(b.xyz, b.elements);
  m->v_elements[0].material_id = 7;
  meshtest::build_edges(m);
  meshtest::use_model(m);
  // Nodes and edges of the faces x = 0 and y = 0 get their images.
  auto at = [&](double x, double y, double z) -> _NODE * {
    for (int i = 0; i < m->no_nodes; i++)
      if (m->nodes[i].x == x && m->nodes[i].y == y && m->nodes[i].z == z) return &m->nodes[i];
    return nullptr;
  };
  for (int i = 0; i < m->no_nodes; i++) {
    _NODE &n = m->nodes[i];
    if (n.x == 0.0) add_cyclic_node_index(&n, at(10.0, n.y, n.z), 0, 1, 1);
    if (n.y == 0.0) add_cyclic_node_index(&n, at(n.x, 10.0, n.z), 1, 1, 1);
  }
  auto image_edge = [&](const _EDGE &e, int c) -> _EDGE * {
    const _NODE *a = get_cyclic_node(e.start, c, 1), *z = get_cyclic_node(e.end, c, 1);
    for (int i = 0; i < m->no_edges; i++) {
      _EDGE &q = m->edges[i];
      if ((q.start == a && q.end == z) || (q.start == z && q.end == a)) return &q;
    }
    return nullptr;
  };
  for (int i = 0; i < m->no_edges; i++) {
    _EDGE &e = m->edges[i];
    if (e.start->x == 0.0 && e.end->x == 0.0) add_cyclic_edge_index(&e, image_edge(e, 0), 0);
    if (e.start->y == 0.0 && e.end->y == 0.0) add_cyclic_edge_index(&e, image_edge(e, 1), 1);
  }
  int ids[1] = {7};
  _MAT_PROPERTY_REGION region{1, ids};
  _MAT_PROPERTY_REGION *saved_region = thin_element_region;
  const double saved_criterion = thin_element_criterion;
  thin_element_region = &region;
  thin_element_criterion = 5.0;
  const int field_unknowns = 100;
  const int last = add_unkowns_to_thin_elements(m->no_v_elements, m->v_elements, m->no_edges, m->edges, field_unknowns);
  // Two groups: the four long x edges and the four long y edges.
  EXPECT_EQ(last, field_unknowns + 2);
  for (int i = 0; i < m->no_edges; i++) {
    _EDGE &e = m->edges[i];
    for (int c = 0; c < 2; c++) {
      int s = 1;
      _EDGE *p = get_cyclic_edge(&e, c, &s);
      if (p == nullptr) continue;
      const double d = s * (conditions[c].SYMMETRICITY == 1 ? -1.0 : 1.0);
      for (int g = field_unknowns + 1; g <= last; g++)
        EXPECT_DOUBLE_EQ(coefficient(p, g), d * coefficient(&e, g)) << "edge " << i << " condition " << c << " unknown " << g;
    }
  }
  thin_element_region = saved_region;
  thin_element_criterion = saved_criterion;
  cyclics = saved_cyclics;
  free_potentials();
  meshtest::free_edges(m);
  free_model(m);
}

INSTANTIATE_TEST_SUITE_P(SecondCondition, ThinElementsUnderTwoConditions, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::string(i.param == 1 ? "antiperiodic" : "periodic");
                         });

TEST(LongEdgePairs, TheTablesOfTheFlatHexahedronAndTheSliverPrism) {
  const double saved = thin_element_criterion;
  thin_element_criterion = 5.0;
  // Hexahedron 10 x 10 x 1: edges 0-7 long, 8-11 short.
  double hexa[12] = {10, 10, 10, 10, 10, 10, 10, 10, 1, 1, 1, 1};
  std::set<int> accepted;
  for (int j = 0; j < 12; j++) {
    int a = -1, b = -1;
    const int r = long_edge_pair_in_HEXA_N8E12(hexa, j, &a, &b);
    if (r != 0) {
      EXPECT_EQ(r, 1);
      accepted.insert(j);
    }
  }
  EXPECT_EQ(accepted, (std::set<int>{1, 3, 4, 6}));
  // Prism whose triangle edge 2 (and 5) is a sliver: tests 0 and 3 accept
  // with -1 (the two long edges run opposite ways round the triangle).
  double prism[9] = {10, 10, 1, 10, 10, 1, 3, 3, 3};
  std::map<int, int> results;
  for (int j = 0; j < 12; j++) {
    int a = -1, b = -1;
    const int r = long_edge_pair_in_PRISM_N6E9(prism, j, &a, &b);
    if (r != 0) results[j] = r;
  }
  EXPECT_EQ(results, (std::map<int, int>{{0, -1}, {3, -1}}));
  int a = 0, b = 0;
  EXPECT_EQ(long_edge_pair_default(hexa, 0, &a, &b), 0);
  EXPECT_EQ(TETRA_N4E6->no_long_edge_pairs, 0);
  EXPECT_EQ(HEXA_N20E12->no_long_edge_pairs, 0);
  thin_element_criterion = saved;
}

}  // namespace
