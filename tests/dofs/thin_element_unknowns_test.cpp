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
