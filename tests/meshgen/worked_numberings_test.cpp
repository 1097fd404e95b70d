// The worked numberings of the generators as one table: the one-cell
// hexahedron, the 20-node hexahedron, the 26-node tetrahedral split and the
// layered-model (GEOMETRY 4) example, each with its node numbers, leading
// element lists and a few node positions.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "meshgen/block_data_reader.h"
#include "meshgen/generate_block_mesh.h"
#include "meshgen/layers.h"
#include "meshgen/translate_2D_to_3D.h"
#include "meshgen_test_support.h"

using mgtest::Element;
using mgtest::GenRun;
using mgtest::Native;

namespace {

// The one cell [0, 1] x [0, 2] x [0, 3], all material.
void one_cell(int type, int division) {
  mesh_of_block *axes[3] = {&x_mesh, &y_mesh, &z_mesh};
  // Each axis is cleared first, so the fields left unset, lower bounds included, are zero. The
  // upper bounds become 1, 2 and 3 for x, y and z, and air_upper equals mat_upper, which leaves no
  // air beyond the material.
  for (int d = 0; d < 3; d++) {
    *axes[d] = mesh_of_block{};
    axes[d]->mat_upper = axes[d]->air_upper = d + 1.0;
    axes[d]->div_mat = 1;
    axes[d]->ratio_mat = division_ratio(1);
  }
  element_type = type;
  division_type = division;
  hybrid = 0;
}

// A generated model in the form of a parsed native file.
Native generated(int type, int division) {
  one_cell(type, division);
  _MESHED_MODEL m{};
  // The generator takes its input from the globals that one_cell has just set, so that call must
  // come first.
  generate_block_mesh(&m);
  EXPECT_GT(mgtest::check_model(m), 0.0);
  Native n;
  for (int i = 0; i < m.no_nodes; i++) {
    n.node_order.push_back(m.nodes[i].number);
    n.nodes[m.nodes[i].number] = {m.nodes[i].x, m.nodes[i].y, m.nodes[i].z};
  }
  for (int e = 0; e < m.no_v_elements; e++) {
    const _V_ELEMENT &el = m.v_elements[e];
    n.elements.push_back(
        {el.number, el.type->VUZAV_type, el.material_id, mgtest::numbers_of(el.nodes, el.type->no_nodes)});
  }
  // The numbers and coordinates are already copied into n, so the model's arrays can be released
  // here.
  FREE(&m.nodes);
  FREE(&m.v_elements);
  return n;
}

// The layers must be read before the translation uses them. The heights 0, 0.01 and 0.02 bound two
// layers over one quadrilateral: nodes 1 to 4 recur as 1001 to 1004 and 2001 to 2004, and material
// 5 gives way to 7 in the second layer.
Native layered(const GenRun &run) {
  reset_read_layers_for_test();
  geometry_2D.GEOMETRY = 4;
  run.write("2D_to_3D", "* control *\n2 1 1 0 0 0 0\n0\n0.01\n0.02\n* BASE *\n5\n* FROM *\n2 2 7\n");
  read_layers();
  run.write("pre_geom2D", "GRID\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n-1\nCONC\n10 204 5 1 2 3 4\n-1\n");
  translate_2D_to_3D("pre_geom2D", "pre_geom", 0);
  free_layers();
  geometry_2D = _GEOMETRY_2D{};
  return mgtest::parse(qvtest::read_text(run.path("pre_geom")));
}

std::vector<int> one_to(int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; i++) v.push_back(i);
  return v;
}

}  // namespace

TEST(WorkedNumberings, Table) {
  struct Case {
    const char *what;
    int node_order;
    std::function<Native(const GenRun &)> make;
    std::vector<int> nodes;
    std::vector<Element> leading;  // the first elements, in order
    int no_elements;
    std::vector<std::pair<int, std::array<double, 3>>> positions;
  };
  // The 20-node case counts along x, then y, then z, mid-edge nodes included: 1, 2, 3 lie on the
  // first edge, 4 at y = 1 and 9 at z = 1.5. The tetrahedral split numbers its 8 corners first,
  // then 12 edge and 6 face-diagonal midpoints; node 25 at (0.5, 1, 0) halves the diagonal from 2
  // to 3.
  const std::vector<Case> cases = {
      {"one-cell hexahedron",
       1,
       [](const GenRun &) { return generated(0, 0); },
       one_to(8),
       {{1, 308, 1, {1, 2, 4, 3, 5, 6, 8, 7}}},
       1,
       {{1, {0, 0, 0}}, {2, {1, 0, 0}}, {3, {0, 2, 0}}, {4, {1, 2, 0}}, {5, {0, 0, 3}}, {8, {1, 2, 3}}}},
      {"20-node hexahedron",
       2,
       [](const GenRun &) { return generated(0, 0); },
       one_to(20),
       {{1, 320, 1, {1, 3, 8, 6, 13, 15, 20, 18, 2, 7, 19, 14, 4, 16, 17, 5, 9, 10, 12, 11}}},
       1,
       {{2, {0.5, 0, 0}}, {4, {0, 1, 0}}, {9, {0, 0, 1.5}}, {20, {1, 2, 3}}}},
      {"26-node tetrahedral split",
       2,
       [](const GenRun &) { return generated(2, 0); },
       one_to(26),
       {{1, 310, 1, {1, 2, 3, 5, 9, 13, 17, 25, 21, 23}}},
       5,
       {{9, {0.5, 0, 0}},
        {13, {0, 1, 0}},
        {17, {0, 0, 1.5}},
        {21, {0, 1, 1.5}},
        {23, {0.5, 0, 1.5}},
        {25, {0.5, 1, 0}}}},
      {"GEOMETRY 4",
       1,
       layered,
       {1, 2, 3, 4, 1001, 1002, 1003, 1004, 2001, 2002, 2003, 2004},
       {{10, 204, 5, {1, 2, 3, 4}},
        {11, 308, 5, {1, 2, 3, 4, 1001, 1002, 1003, 1004}},
        {12, 308, 7, {1001, 1002, 1003, 1004, 2001, 2002, 2003, 2004}}},
       3,
       {{1003, {1, 1, 0.01}}, {2004, {0, 1, 0.02}}}},
  };
  for (const Case &c : cases) {
    // The run comes before make because its constructor sets the element types for this node order
    // and creates the mesh pools.
    GenRun run(c.node_order);
    Native m = c.make(run);
    EXPECT_EQ(m.node_order, c.nodes) << c.what;
    // A wrong count ends the test here, since the next line indexes the elements directly.
    ASSERT_EQ(static_cast<int>(m.elements.size()), c.no_elements) << c.what;
    for (size_t k = 0; k < c.leading.size(); k++) EXPECT_EQ(m.elements[k], c.leading[k]) << c.what;
    // Positions are compared exactly. A number absent from the map would read as zeros, so it is
    // the node_order check that reveals a missing node.
    for (const auto &[number, xyz] : c.positions) EXPECT_EQ(m.nodes[number], xyz) << c.what << " node " << number;
  }
}
