// Sides of a cut surface that lie on thin-conductor sheets: every such side
// is counted once for the surface (its weights over the cut elements sharing
// it sum to 1) and its current is the mean over the sheet elements on it.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "boundary/thin_conductors.h"
#include "elements/element_types.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "quantities/sheet_current_crossings.h"

namespace {

struct Fixture {
  std::vector<_NODE> node;
  std::vector<std::vector<_NODE *>> lists;
  std::vector<_S_ELEMENT> elements;
  _LinearProperty sigma{};
  ThinConductorProperty sheet{};
  _SMAT_PROPERTY material{};

  explicit Fixture(const std::vector<std::array<double, 3>> &xyz) : node(xyz.size()) {
    for (size_t i = 0; i < xyz.size(); ++i) node[i].x = xyz[i][0], node[i].y = xyz[i][1], node[i].z = xyz[i][2];
    sigma.set_value(1e6);
    sheet.sigma = &sigma;
    sheet.thick = 1e-3;
    material.type = SMAT_THIN_CONDUCTOR;
    material.prop.thin_conductor = &sheet;
  }
  // A triangle of the given nodes, a thin conductor or a plain surface.
  void add(int a, int b, int c, bool thin) {
    lists.push_back({&node[a], &node[b], &node[c]});
    _S_ELEMENT s{};
    s.type = TRIANGLE_N3E3;
    s.property_type = thin ? S_ELEMENT_THIN_CONDUCTOR : S_ELEMENT_PROPERTY_TYPE{};
    s.property = thin ? &material : nullptr;
    elements.push_back(s);
  }
  void install() {
    for (size_t i = 0; i < elements.size(); ++i) elements[i].nodes = lists[i].data();
    input_s_elements = elements.data();
    no_input_s_elements = static_cast<int>(elements.size());
    no_thin_conductor_elements = 0;
    for (const _S_ELEMENT &s : elements) no_thin_conductor_elements += is_thin_conductor(s) ? 1 : 0;
  }
  ~Fixture() {
    input_s_elements = nullptr;
    no_input_s_elements = 0;
    no_thin_conductor_elements = 0;
  }
};

TEST(SheetCurrentCrossings, EachSideOnASheetCountsOnceAsTheMeanOfItsSheets) {
  set_s_element_types_of_orders(1, 1);
  // Sheet in z = 0: triangles 0 (nodes 0 1 2) and 1 (1 3 2) share the side
  // 1-2. Cut in the plane x + y = 1 through that side: triangle 2 above the
  // sheet (1 2 4), triangle 3 below it (2 1 5). Triangle 4 (0 1 6) stands
  // on the sheet's rim side 0-1; triangle 5 (4 6 7) touches no sheet.
  Fixture f({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5, 0.5, 1}, {0.5, 0.5, -1}, {0.5, 0, 1}, {0, 0, 2}});
  f.add(0, 1, 2, true);
  f.add(1, 3, 2, true);
  f.add(1, 2, 4, false);
  f.add(2, 1, 5, false);
  f.add(0, 1, 6, false);
  f.add(4, 6, 7, false);
  f.install();
  _S_ELEMENT *cut[4] = {&f.elements[2], &f.elements[3], &f.elements[4], &f.elements[5]};
  const std::vector<SheetCrossing> found = find_sheet_crossings(cut, 4);
  // Per side (by its sheet nodes): the sum of the weights, and the sheet
  // elements met.
  std::map<std::pair<const _NODE *, const _NODE *>, double> weight;
  std::map<std::pair<const _NODE *, const _NODE *>, std::vector<_S_ELEMENT *>> sheets;
  for (const SheetCrossing &c : found) {
    ASSERT_TRUE(c.face >= 0 && c.face < 3) << "the cut element off the sheet has no crossing";
    const _NODE *p = c.sheet->nodes[c.a], *q = c.sheet->nodes[c.b];
    const auto key = p < q ? std::make_pair(p, q) : std::make_pair(q, p);
    weight[key] += c.weight;
    sheets[key].push_back(c.sheet);
  }
  ASSERT_EQ(weight.size(), 2u);
  for (const auto &[key, w] : weight) EXPECT_NEAR(w, 1.0, 1e-15);
  const auto inner = std::make_pair(&f.node[1] < &f.node[2] ? &f.node[1] : &f.node[2],
                                    &f.node[1] < &f.node[2] ? &f.node[2] : &f.node[1]);
  // The inner side: both sheets, from both cut elements, a quarter each.
  EXPECT_EQ(sheets[inner].size(), 4u);
  for (const SheetCrossing &c : found)
    if (c.face < 2) {
      EXPECT_DOUBLE_EQ(c.weight, 0.25);
    } else {
      EXPECT_DOUBLE_EQ(c.weight, 1.0);
      EXPECT_EQ(c.sheet, &f.elements[0]);
    }
}

TEST(SheetCurrentCrossings, NoneWithoutThinConductors) {
  set_s_element_types_of_orders(1, 1);
  Fixture f({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  f.add(0, 1, 2, false);
  f.add(0, 1, 3, false);
  f.install();
  _S_ELEMENT *cut[1] = {&f.elements[1]};
  EXPECT_TRUE(find_sheet_crossings(cut, 1).empty());
}

}  // namespace
