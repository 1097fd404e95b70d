/*
 * Tests how extend_total_potential_region moves elements of a reduced region into the total
 * region, whose code is 0. The fixture points the global mesh arrays at its own vectors; a test
 * then sets the switch or adds a surface element and makes the call, and Region and Marked read
 * back the element flags and the node marks. The destructor resets the globals, since the vectors
 * end with the fixture.
 */
#include <vector>

#include <gtest/gtest.h>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/material_reader.h"
#include "mesh/meshed_model.h"
#include "mesh/total_potential_region.h"

namespace {

// Three tetrahedra in a row: the first in the total region; the second, in a
// reduced region, shares one node with it; the third shares nodes only with
// the second.
class TotalRegion : public ::testing::Test {
 public:
  TotalRegion() : nodes_(9), elements_(3) {
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    set_v_element_types_of_orders(1, 1, 0);
    set_s_element_types_of_orders(1, 1);
    for (int j = 0; j < 9; ++j) nodes_[j].x = j;
    // Elements 0 and 1 share node 3, elements 1 and 2 share nodes 4 to 6, and node 8 is in no
    // element.
    links_ = {{0, 1, 2, 3}, {3, 4, 5, 6}, {4, 5, 6, 7}};
    for (int e = 0; e < 3; ++e) {
      for (int j : links_[e]) ptr_[e].push_back(&nodes_[j]);
      elements_[e].type = TETRA_N4E6;
      elements_[e].nodes = ptr_[e].data();
      elements_[e].flags = static_cast<uint8_t>((e == 0 ? 0 : 1) << V_ELEMENT_FLAG_REGION_SHIFT);
    }
    nodes = nodes_.data();
    no_nodes = 9;
    v_elements = elements_.data();
    no_v_elements = 3;
    // No element holds node 8, so its mark goes only if the call clears old marks.
    nodes_[8].state = NODE_STATE_TOTAL_REGION;  // an old mark
  }
  ~TotalRegion() override {
    nodes = nullptr;
    v_elements = nullptr;
    input_s_elements = nullptr;
    no_nodes = no_v_elements = no_input_s_elements = no_thin_conductor_elements = 0;
    extend_total_potential_region_switch = 0;
  }
  int Region(int e) const { return (elements_[e].flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }
  std::vector<int> Marked() const {
    std::vector<int> m;
    for (int j = 0; j < 9; ++j)
      if (nodes_[j].state & NODE_STATE_TOTAL_REGION) m.push_back(j);
    return m;
  }
  std::vector<_NODE> nodes_;
  std::vector<_V_ELEMENT> elements_;
  std::vector<std::vector<int>> links_;
  std::vector<_NODE *> ptr_[3];
};

TEST_F(TotalRegion, NothingMovesWithoutACause) {
  extend_total_potential_region_switch = 0;
  extend_total_potential_region();
  EXPECT_EQ(Region(0), 0);
  EXPECT_EQ(Region(1), 1);
  EXPECT_EQ(Region(2), 1);
  EXPECT_TRUE(Marked().empty());
}

TEST_F(TotalRegion, OneLayerJoinsTheTotalRegion) {
  extend_total_potential_region_switch = 1;
  extend_total_potential_region();
  EXPECT_EQ(Region(1), 0);  // shares node 3 only
  EXPECT_EQ(Region(2), 1);  // two layers away
  EXPECT_EQ(Marked(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(TotalRegion, ThinConductorsPullTheirNeighboursIn) {
  // Only node 7 touches an element, the third; node 8 is repeated to fill the triangle.
  _NODE *tri[3] = {&nodes_[7], &nodes_[8], &nodes_[8]};
  _S_ELEMENT s{};
  s.type = TRIANGLE_N3E3;
  s.nodes = tri;
  s.property_type = S_ELEMENT_THIN_CONDUCTOR;
  input_s_elements = &s;
  no_input_s_elements = 1;
  no_thin_conductor_elements = 1;
  extend_total_potential_region();
  // Element 1 shares nodes 4 to 6 with element 2, yet stays: an element that joins does not pull
  // in others.
  EXPECT_EQ(Region(1), 1);
  EXPECT_EQ(Region(2), 0);
  EXPECT_EQ(Marked(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));  // the thin conductor keeps its marks
}

}  // namespace
