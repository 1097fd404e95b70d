// Gap processing on a 2 x 2 x 2 block of hexahedra cut at z = 1 by a gap
// surface of four quadrilaterals: the surface's middle node is inside, the
// other eight lie on its rim. Each side of the gap gets its own copy of the
// middle node (numbered after the model's highest node number) and no
// volume element keeps the original; rim nodes stay shared; every gap
// element records the element above it as its upper side and the one below
// as its lower side, with the face nodes in the surface element's order.
#include <gtest/gtest.h>

#include <set>

#include "boundary/gap_processing.h"
#include "materials/mat_property.h"
#include "mesh/gap_element.h"
#include "mesh/topology_test_support.h"

namespace {

using topotest::hex_block;

class GapProcessing : public ::testing::Test {
 protected:
  topotest::TopologyRun run;
};

double centre_z(const _V_ELEMENT *v) {
  double z = 0;
  for (int k = 0; k < v->type->no_nodes; k++) z += v->nodes[k]->z;
  return z / v->type->no_nodes;
}

TEST_F(GapProcessing, InsideNodesAreCopiedPerSideAndSidesRecorded) {
  set_s_element_types_of_orders(1, 1);
  topotest::Block b = hex_block(2, 2, 2);
  _MESHED_MODEL *m = topotest::build_model(b.xyz, b.elements);
  auto id = [](int i, int j, int k) { return 1 + i + 3 * (j + 3 * k); };
  std::vector<std::vector<int>> quads;
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 2; i++) quads.push_back({id(i, j, 1), id(i + 1, j, 1), id(i + 1, j + 1, 1), id(i, j + 1, 1)});
  topotest::add_input_s_elements(m, QUAD_N4E4, quads, S_ELEMENT_GAP);
  GapProperty gp{};
  gp.mu = 1.2566370614359173e-06;
  gp.thick = 1e-3;
  _SMAT_PROPERTY material{};
  material.id = 7;
  material.type = SMAT_GAP;
  material.prop.gap_prop = &gp;
  for (int i = 0; i < m->no_input_s_elements; i++) m->input_s_elements[i].property = &material;
  topotest::prepare_edges(m);
  set_s_region(m);
  ASSERT_EQ(m->no_gap_elements, 4);

  _NODE *middle = &m->nodes[id(1, 1, 1) - 1];
  const int highest = m->max_node_no;
  gap_processing(m);

  ASSERT_EQ(m->no_coincident_nodes, 2);
  EXPECT_EQ(m->coincident_nodes[0], middle);
  EXPECT_EQ(m->coincident_nodes[1], middle);
  std::set<int> numbers = {m->new_gap_nodes[0].number, m->new_gap_nodes[1].number};
  EXPECT_EQ(numbers, (std::set<int>{highest + 1, highest + 2}));
  EXPECT_EQ(m->max_node_no, highest + 2);
  for (int c = 0; c < 2; c++) {
    EXPECT_DOUBLE_EQ(m->new_gap_nodes[c].x, middle->x);
    EXPECT_DOUBLE_EQ(m->new_gap_nodes[c].z, middle->z);
  }
  // Every element at the middle node holds one copy, the same one on each side.
  std::set<_NODE *> above, below;
  for (int e = 0; e < m->no_v_elements; e++) {
    _V_ELEMENT *v = &m->v_elements[e];
    for (int k = 0; k < v->type->no_nodes; k++) {
      EXPECT_NE(v->nodes[k], middle);
      if (v->nodes[k] == &m->new_gap_nodes[0] || v->nodes[k] == &m->new_gap_nodes[1])
        (centre_z(v) > 1.0 ? above : below).insert(v->nodes[k]);
    }
  }
  ASSERT_EQ(above.size(), 1u);
  ASSERT_EQ(below.size(), 1u);
  EXPECT_NE(*above.begin(), *below.begin());
  // Rim nodes: marked and shared.
  for (int j = 0; j <= 2; j++)
    for (int i = 0; i <= 2; i++) {
      const _NODE *p = &m->nodes[id(i, j, 1) - 1];
      EXPECT_EQ((p->state & NODE_STATE_GAP_DUPLICATE) != 0, p != middle) << i << " " << j;
    }
  for (int k = 0; k < m->no_gap_elements; k++) {
    const _GAP_ELEMENT &g = m->gap_elements[k];
    ASSERT_NE(g.side[GAP_UPPER].element, nullptr);
    ASSERT_NE(g.side[GAP_LOWER].element, nullptr);
    EXPECT_GT(centre_z(g.side[GAP_UPPER].element), 1.0);
    EXPECT_LT(centre_z(g.side[GAP_LOWER].element), 1.0);
    for (int side = 0; side < 2; side++)
      for (int j = 0; j < 4; j++) {
        const _NODE *f = g.side[side].face_nodes[j], *s = g.surface->nodes[j];
        EXPECT_DOUBLE_EQ(f->x, s->x);
        EXPECT_DOUBLE_EQ(f->y, s->y);
        EXPECT_DOUBLE_EQ(f->z, s->z);
        if (s == middle) {
          EXPECT_EQ(f, side == GAP_UPPER ? *above.begin() : *below.begin());
        }
      }
  }
  FREE(&m->new_gap_nodes, "new_gap_nodes");
  FREE(&m->coincident_nodes, "coincident_nodes");
  FREE_ptr(&m->gap_pool, "gap_face_nodes");
  FREE(&m->gap_elements, "gap_elements");
  topotest::free_model(m);
}

}  // namespace
