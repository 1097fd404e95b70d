// Gap processing on a 2 x 2 x 2 block of hexahedra cut at z = 1 by a gap
// surface of four quadrilaterals: the surface's middle node is inside, the
// other eight lie on its rim. Each side of the gap gets its own copy of the
// middle node (numbered after the model's highest node number) and no
// volume element keeps the original; rim nodes stay shared; every gap
// element records the element above it as its upper side and the one below
// as its lower side, with the face nodes in the surface element's order.
// A gap surface on a periodic boundary finds its other side across that
// boundary, and the copies of its inside node and of that node's partner are
// partners within each side; only the copies that conducting elements hold
// conduct.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>

#include "boundary/gap_processing.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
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

// Gap elements of a gap material on the quadrilaterals of the plane z = zg
// of a 2 x 2 x nz block (node positions i + 3 (j + 3 k) + 1).
struct GapSurface {
  GapProperty gp{};
  _SMAT_PROPERTY material{};
  void add(_MESHED_MODEL *m, int k) {
    auto id = [](int i, int j, int kk) { return 1 + i + 3 * (j + 3 * kk); };
    std::vector<std::vector<int>> quads;
    for (int j = 0; j < 2; j++)
      for (int i = 0; i < 2; i++) quads.push_back({id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k)});
    topotest::add_input_s_elements(m, QUAD_N4E4, quads, S_ELEMENT_GAP);
    gp.mu = 1.2566370614359173e-06;
    gp.thick = 1e-3;
    material.id = 7;
    material.type = SMAT_GAP;
    material.prop.gap_prop = &gp;
    for (int i = 0; i < m->no_input_s_elements; i++) m->input_s_elements[i].property = &material;
  }
};

void free_gap_model(_MESHED_MODEL *m) {
  FREE(&m->new_gap_nodes, "new_gap_nodes");
  FREE(&m->coincident_nodes, "coincident_nodes");
  FREE_ptr(&m->gap_pool, "gap_face_nodes");
  FREE(&m->gap_elements, "gap_elements");
  topotest::free_model(m);
}

TEST_F(GapProcessing, InsideNodesAreCopiedPerSideAndSidesRecorded) {
  set_s_element_types_of_orders(1, 1);
  topotest::Block b = hex_block(2, 2, 2);
  _MESHED_MODEL *m = topotest::build_model(b.xyz, b.elements);
  auto id = [](int i, int j, int k) { return 1 + i + 3 * (j + 3 * k); };
  GapSurface surface;
  surface.add(m, 1);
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
  free_gap_model(m);
}

// A gap surface with a side in a reduced-potential region (potential-region
// bits of the element) is found, with that side; one between two
// total-potential regions is not.
TEST_F(GapProcessing, SideInAReducedRegionIsFound) {
  set_s_element_types_of_orders(1, 1);
  topotest::Block b = hex_block(2, 2, 2);
  _MESHED_MODEL *m = topotest::build_model(b.xyz, b.elements);
  GapSurface surface;
  surface.add(m, 1);
  topotest::prepare_edges(m);
  set_s_region(m);
  gap_processing(m);
  int side = -1;
  EXPECT_EQ(gap_element_in_reduced_region(m, &side), nullptr);
  for (int e = 0; e < m->no_v_elements; e++)
    if (centre_z(&m->v_elements[e]) > 1.0) m->v_elements[e].flags |= 1u << V_ELEMENT_FLAG_REGION_SHIFT;
  const _GAP_ELEMENT *g = gap_element_in_reduced_region(m, &side);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(side, GAP_UPPER);
  EXPECT_EQ(g, &m->gap_elements[0]);
  free_gap_model(m);
}

// A 2 x 2 x 4 block periodic along z (z = 0 the source face, z = 4 its
// image) with the gap surface on z = 0 or on z = 4, its normal along +z:
// the bottom layer lies above the gap, the top layer below it, one of them
// across the periodic boundary. The middle node of the surface and its
// image are inside nodes; each side copies both and keeps its copies as
// partners, so the two sides' potentials are free of each other while each
// stays periodic.
TEST_F(GapProcessing, GapOnEitherFaceOfAPeriodicPairFindsItsSideAcrossIt) {
  set_s_element_types_of_orders(1, 1);
  for (int kz : {0, 4}) {
  SCOPED_TRACE(kz == 0 ? "surface on the source face" : "surface on the image face");
  topotest::Block b = hex_block(2, 2, 4);
  _MESHED_MODEL *m = topotest::build_model(b.xyz, b.elements);
  _CYCLIC translation{};
  translation.kind = 1;
  translation.DZ = 4.0;
  cyclics.number = 1;
  cyclics.cyclic = &translation;
  GapSurface surface;
  surface.add(m, kz);
  topotest::prepare_edges(m);
  {
    topotest::FaceSink sink;
    std::map<int, int> tags;
    define_surface(m, tags);
  }
  set_s_region(m);
  ASSERT_EQ(m->no_gap_elements, 4);
  _NODE *p = topotest::node_at(m, 1, 1, kz), *q = topotest::node_at(m, 1, 1, 4 - kz);
  ASSERT_EQ(get_cyclic_node(p, 0, 2), q);
  _MAT_PROPERTY conductor{};
  conductor.flags = MAT_FLAG_CONDUCTOR;
  for (int e = 0; e < m->no_v_elements; e++) m->v_elements[e].material = &conductor;
  gap_processing(m);

  // Each side copies the inside node and its image.
  ASSERT_EQ(m->no_coincident_nodes, 4);
  std::multiset<_NODE *> copied(m->coincident_nodes, m->coincident_nodes + 4);
  EXPECT_EQ(copied, (std::multiset<_NODE *>{p, p, q, q}));
  std::set<_NODE *> bottom, top;
  for (int e = 0; e < m->no_v_elements; e++) {
    _V_ELEMENT *v = &m->v_elements[e];
    for (int k = 0; k < v->type->no_nodes; k++) {
      EXPECT_NE(v->nodes[k], p);
      EXPECT_NE(v->nodes[k], q);
      if (v->nodes[k] >= m->new_gap_nodes && v->nodes[k] < m->new_gap_nodes + 4)
        (centre_z(v) < 1.0 ? bottom : top).insert(v->nodes[k]);
    }
  }
  ASSERT_EQ(bottom.size(), 1u);
  ASSERT_EQ(top.size(), 1u);
  _NODE *above = *bottom.begin(), *below = *top.begin();
  EXPECT_EQ(above->z, 0.0);
  EXPECT_EQ(below->z, 4.0);
  // Partners: a copy of the other node of the same side, never the other
  // side's copy.
  for (int c = 0; c < 4; c++) {
    _NODE *copy = &m->new_gap_nodes[c];
    _NODE *partner = get_cyclic_node(copy, 0, 2);
    ASSERT_NE(partner, nullptr) << c;
    EXPECT_GE(partner, m->new_gap_nodes);
    EXPECT_LT(partner, m->new_gap_nodes + 4);
    EXPECT_NE(m->coincident_nodes[partner - m->new_gap_nodes], m->coincident_nodes[c]);
  }
  EXPECT_NE(get_cyclic_node(above, 0, 2), below);
  EXPECT_NE(get_cyclic_node(below, 0, 2), above);
  // A copy conducts when a conducting element holds it: the partner copied
  // beside a side's node belongs to no element of that side.
  for (int c = 0; c < 4; c++) {
    const _NODE *copy = &m->new_gap_nodes[c];
    EXPECT_EQ((copy->flags & NODE_FLAG_CONDUCTOR) != 0, copy == above || copy == below) << c;
  }
  // Sides: the bottom element directly, the top one through the image.
  for (int k = 0; k < m->no_gap_elements; k++) {
    const _GAP_ELEMENT &g = m->gap_elements[k];
    ASSERT_NE(g.side[GAP_UPPER].element, nullptr);
    ASSERT_NE(g.side[GAP_LOWER].element, nullptr);
    EXPECT_LT(centre_z(g.side[GAP_UPPER].element), 1.0);
    EXPECT_GT(centre_z(g.side[GAP_LOWER].element), 3.0);
    for (int j = 0; j < 4; j++) {
      const _NODE *s = g.surface->nodes[j];
      for (int side = 0; side < 2; side++) {
        const _NODE *f = g.side[side].face_nodes[j];
        EXPECT_DOUBLE_EQ(f->x, s->x);
        EXPECT_DOUBLE_EQ(f->y, s->y);
        EXPECT_DOUBLE_EQ(f->z, side == GAP_UPPER ? 0.0 : 4.0);
      }
      if (s == p) {
        EXPECT_EQ(g.side[GAP_UPPER].face_nodes[j], above);
        EXPECT_EQ(g.side[GAP_LOWER].face_nodes[j], below);
      }
    }
  }
  cyclics = _CYCLICS{0, nullptr};
  free_gap_model(m);
  }
}

// The grouping form on the 2 x 2 x 2 block: a gap over the whole plane
// z = 1 cuts the block in two, so every node of the plane gets one copy per
// half; a gap over one quadrilateral that ends inside the block leaves its
// sides joined around it except at the corner on the block's edge, the only
// node whose elements meet through the gap face alone.
struct GroupCase {
  const char *name;
  std::vector<std::array<int, 2>> quads;  // lower corners (i, j) of the gap faces
  int copies;
  std::vector<std::array<int, 2>> copied;  // plane nodes (i, j) that get copies
};

class GapNodeGroups : public GapProcessing, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GapNodeGroups, GroupsHoldingOneSideGetACopy) {
  const GroupCase &c = GetParam();
  set_s_element_types_of_orders(1, 1);
  topotest::Block b = hex_block(2, 2, 2);
  _MESHED_MODEL *m = topotest::build_model(b.xyz, b.elements);
  auto id = [](int i, int j, int k) { return 1 + i + 3 * (j + 3 * k); };
  GapSurface surface;
  surface.add(m, 1);
  // Keep only the faces of the case.
  int kept = 0;
  for (int q = 0; q < m->no_input_s_elements; q++) {
    const _S_ELEMENT &s = m->input_s_elements[q];
    for (const auto &corner : c.quads)
      if (s.nodes[0] == &m->nodes[id(corner[0], corner[1], 1) - 1]) m->input_s_elements[kept++] = s;
  }
  m->no_input_s_elements = kept;
  topotest::prepare_edges(m);
  set_s_region(m);
  ASSERT_EQ(m->no_gap_elements, static_cast<int>(c.quads.size()));
  const int highest = m->max_node_no;
  gap_processing2(m);

  auto *copies = static_cast<_GAP_NODE_COPIES *>(m->gap_node_list);
  ASSERT_NE(copies, nullptr);
  EXPECT_EQ(copies->count, c.copies);
  EXPECT_EQ(m->max_node_no, highest + c.copies);
  EXPECT_EQ(m->no_coincident_nodes, 0);
  int listed = 0, number = highest;
  for (_LINKABLE *l = get_first(&copies->list); l != nullptr; l = get_next(l), listed++)
    EXPECT_EQ(static_cast<_NODE *>(l->value)->number, ++number);
  EXPECT_EQ(listed, c.copies);
  // A copied node is held by no element any more; the elements above and
  // below it hold two different copies at its place. Other nodes stay.
  for (int j = 0; j <= 2; j++)
    for (int i = 0; i <= 2; i++) {
      _NODE *p = &m->nodes[id(i, j, 1) - 1];
      const bool copied = std::count(c.copied.begin(), c.copied.end(), std::array<int, 2>{i, j}) > 0;
      std::set<_NODE *> above, below;
      for (int e = 0; e < m->no_v_elements; e++) {
        _V_ELEMENT *v = &m->v_elements[e];
        for (int k = 0; k < v->type->no_nodes; k++)
          if (v->nodes[k]->x == p->x && v->nodes[k]->y == p->y && v->nodes[k]->z == p->z)
            (centre_z(v) > 1.0 ? above : below).insert(v->nodes[k]);
      }
      if (copied) {
        ASSERT_EQ(above.size(), 1u) << c.name << " " << i << " " << j;
        ASSERT_EQ(below.size(), 1u);
        EXPECT_NE(*above.begin(), p);
        EXPECT_NE(*below.begin(), p);
        EXPECT_NE(*above.begin(), *below.begin());
      } else {
        EXPECT_EQ(above, (std::set<_NODE *>{p})) << c.name << " " << i << " " << j;
        EXPECT_EQ(below, (std::set<_NODE *>{p}));
      }
    }
  // The listing: both sides of every gap element found.
  const std::string check = run.check_text();
  EXPECT_NE(check.find("\n Node no: Connecting Gap_elements\n"), std::string::npos);
  EXPECT_NE(check.find("\n Node no: Connecting Volume_elements\n"), std::string::npos);
  EXPECT_NE(check.find("\n Gap element : Upper, sufNo, rot : Lower, sufNo, rot"), std::string::npos);
  EXPECT_NE(check.find("\nVolume element group , Node no: No groups(Groups) :Element no (Groupe no) \n"),
            std::string::npos);
  EXPECT_EQ(check.find(" No element : "), std::string::npos);
  free_gap_node_copies(m);
  EXPECT_EQ(m->gap_node_list, nullptr);
  FREE(&m->gap_elements, "gap_elements");
  topotest::free_model(m);
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, GapNodeGroups,
    ::testing::Values(GroupCase{"whole_plane", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 18,
                                {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}},
                      GroupCase{"one_face", {{0, 0}}, 2, {{0, 0}}}),
    [](const ::testing::TestParamInfo<GroupCase> &info) { return std::string(info.param.name); });

}  // namespace
