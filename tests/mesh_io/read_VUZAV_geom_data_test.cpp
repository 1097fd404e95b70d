// The native mesh reader: units, comma form, split records, skipped codes,
// degenerate elements stored as pyramids, the node sort and lookup, and the
// reader's error stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/blocked_array.h"
#include "core/thread_settings.h"
#include "elements/jacobian.h"
#include "mesh/element_type_access.h"
#include "mesh/mesh_test_support.h"

using meshtest::MeshRun;
using meshtest::node_numbers;
using meshtest::read_native;

namespace {

// Volume of a trilinear hexahedron by the 2 x 2 x 2 Gauss rule, exact for
// the polynomial degree of its Jacobian determinant.
double hexahedron_volume(_V_ELEMENT *e) {
  double xyz[8][3];
  for (int i = 0; i < 8; i++) {
    xyz[i][0] = e->nodes[i]->x;
    xyz[i][1] = e->nodes[i]->y;
    xyz[i][2] = e->nodes[i]->z;
  }
  _V_ELEMENT_GEOMETRY g{};
  g.number = e->number;
  g.type = e->type;
  g.xyz = xyz;
  double g1 = 1.0 / std::sqrt(3.0), volume = 0.0;
  for (double u : {-g1, g1})
    for (double v : {-g1, g1})
      for (double w : {-g1, g1}) {
        double lg[27][3], inv[9];
        e->type->gradient_functions(u, v, w, lg);
        volume += v_jacobian(&g, u, v, w, lg, inv);
      }
  return volume;
}

}  // namespace

TEST(NativeReader, UnitCubeAsOneHexahedron) {
  MeshRun run;
  run.copy("unit_cube", "pre_geom");
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "pre_geom");
  ASSERT_EQ(m.no_nodes, 8);
  ASSERT_EQ(m.no_v_elements, 1);
  EXPECT_EQ(m.no_input_s_elements, 0);
  _V_ELEMENT *e = &m.v_elements[0];
  EXPECT_EQ(e->number, 1);
  EXPECT_EQ(e->type, HEXA_N8E12);
  EXPECT_EQ(e->material_id, 3);
  EXPECT_EQ(node_numbers(e->nodes, 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_DOUBLE_EQ(e->nodes[6]->x, 1.0);
  EXPECT_DOUBLE_EQ(e->nodes[6]->y, 1.0);
  EXPECT_DOUBLE_EQ(e->nodes[6]->z, 1.0);
  EXPECT_NEAR(hexahedron_volume(e), 1.0, 1e-14);
  EXPECT_EQ(m.min_node_no, 1);
  EXPECT_EQ(m.max_node_no, 8);
  EXPECT_EQ(m.min_element_no, 1);
  EXPECT_EQ(m.max_element_no, 1);
  EXPECT_NE(run.check_text().find("*** pre_geom file has been read ******************\n"
                                  "    Number of elements 1 : min 1 : max 1\n"
                                  "    Number of nodes    8 : min 1 : max 8\n\n"),
            std::string::npos);
  meshtest::free_model_arrays(&m);
}

TEST(NativeReader, TwoHexahedraInMillimetresShareTheirFaceNodes) {
  MeshRun run;
  run.copy("two_hexa_mm", "pre_geom");
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "pre_geom");
  // Twelve distinct nodes, sorted although the file lists node 12 first;
  // blank lines between the blocks do not end the reading.
  ASSERT_EQ(m.no_nodes, 12);
  for (int i = 0; i < 12; i++) EXPECT_EQ(m.nodes[i].number, i + 1);
  EXPECT_DOUBLE_EQ(m.nodes[11].x, 0.020);
  EXPECT_DOUBLE_EQ(m.nodes[11].y, 0.010);
  ASSERT_EQ(m.no_v_elements, 2);
  ASSERT_EQ(m.no_input_s_elements, 1);
  _V_ELEMENT *a = &m.v_elements[0], *b = &m.v_elements[1];
  EXPECT_EQ(a->material_id, 1);
  EXPECT_EQ(b->material_id, 2);
  // The shared face x = 10 mm: the same node records in both elements.
  EXPECT_EQ(a->nodes[1], b->nodes[0]);
  EXPECT_EQ(a->nodes[2], b->nodes[3]);
  EXPECT_EQ(a->nodes[5], b->nodes[4]);
  EXPECT_EQ(a->nodes[6], b->nodes[7]);
  EXPECT_NEAR(hexahedron_volume(a), 1e-6, 1e-20);
  EXPECT_NEAR(hexahedron_volume(b), 1e-6, 1e-20);
  _S_ELEMENT *s = &m.input_s_elements[0];
  EXPECT_EQ(s->number, 201);
  EXPECT_EQ(s->type, QUAD_N4E4);
  EXPECT_EQ(s->property_type, S_ELEMENT_PLAIN);
  EXPECT_EQ(s->property_id, 7);
  EXPECT_EQ(s->property, nullptr);
  EXPECT_EQ(node_numbers(s->nodes, 4), (std::vector<int>{1, 2, 6, 5}));
  EXPECT_EQ(m.min_element_no, 101);
  EXPECT_EQ(m.max_element_no, 201);
  EXPECT_NE(run.check_text().find("    Number of elements 3 : min 101 : max 201\n"
                                  "    Number of nodes    12 : min 1 : max 12\n"),
            std::string::npos);
  meshtest::free_model_arrays(&m);
}

TEST(NativeReader, UnitOfTheCardAndOfTheFile) {
  struct Case {
    int card_unit;
    const char *unit_line;
    double x;
  } cases[] = {
      {0, "", 250.0}, {1, "", 0.25}, {2, "", 250.0e-6}, {0, "UNIT MM\n", 0.25}, {2, "Unit mm\n", 0.25},
      {1, "UNIT M\n", 0.25},  // another word leaves the factor of the card
  };
  for (const Case &c : cases) {
    MeshRun run;
    input_mesh_file_type.UNIT = c.card_unit;
    run.write("pre_geom", std::string(c.unit_line) + "GRID\n1 250.0 0 0\n-1\n");
    _MESHED_MODEL m = meshtest::make_model();
    read_native(&m, "pre_geom");
    ASSERT_EQ(m.no_nodes, 1);
    EXPECT_DOUBLE_EQ(m.nodes[0].x, c.x) << c.card_unit << " " << c.unit_line;
    meshtest::free_model_arrays(&m);
  }
}

TEST(NativeReader, CommaFormFromTheConcKeywordOn) {
  MeshRun run;
  run.copy("comma.csv", "pre_geom.csv");
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "pre_geom.csv");
  ASSERT_EQ(m.no_nodes, 5);
  EXPECT_DOUBLE_EQ(m.nodes[3].z, 1.0);
  ASSERT_EQ(m.no_v_elements, 2);
  EXPECT_EQ(m.v_elements[0].type, TETRA_N4E6);
  EXPECT_EQ(node_numbers(m.v_elements[0].nodes, 4), (std::vector<int>{1, 2, 3, 4}));
  // A record continued on the next line.
  EXPECT_EQ(node_numbers(m.v_elements[1].nodes, 4), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(m.v_elements[1].material_id, 2);
  ASSERT_EQ(m.no_input_s_elements, 1);
  EXPECT_EQ(m.input_s_elements[0].type, TRIANGLE_N3E3);
  meshtest::free_model_arrays(&m);

  // Plain GRID block, comma form from "CONC," on.
  run.write("mixed", "GRID\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n-1\nCONC,\n3, 304, 1, 1, 2, 3, 4,\n-1,\n");
  _MESHED_MODEL k = meshtest::make_model();
  read_native(&k, "mixed");
  EXPECT_EQ(k.no_v_elements, 1);
  meshtest::free_model_arrays(&k);
}

TEST(NativeReader, RecordsSplitOverLinesAndSkippedCodes) {
  MeshRun run;
  run.copy("split_records", "pre_geom");
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "pre_geom");
  ASSERT_EQ(m.no_v_elements, 1);  // the 312 record is read past and not counted
  _V_ELEMENT *e = &m.v_elements[0];
  EXPECT_EQ(e->number, 5);
  // Node order 1: the full node list with the first-order type.
  EXPECT_EQ(e->type, HEXA_N8E12);
  // File position k goes to element node VUZAV_nodes[k].
  const int *order = HEXA_QUAD->VUZAV_nodes;
  for (int k = 0; k < 20; k++) EXPECT_EQ(e->nodes[order[k] - 1]->number, k + 1) << k;
  EXPECT_EQ(m.max_element_no, 5);
  EXPECT_NE(run.check_text().find("    Number of elements 1 : min 5 : max 5\n"), std::string::npos);
  meshtest::free_model_arrays(&m);
}

// Continuation lines in the writers' layout (five node numbers after the
// head, then eight per line) whose numbers look like a record head of a
// known code are still the rest of the record: they hold no more numbers
// than the record misses.
TEST(NativeReader, ContinuationLinesThatLookLikeRecords) {
  MeshRun run;
  const int numbers[20] = {1, 2, 3, 4, 5, 6, 305, 8, 9, 10, 11, 12, 13, 14, 304, 16, 17, 18, 19, 20};
  std::string text = "GRID\n";
  for (int k = 0; k < 20; k++) text += std::to_string(numbers[k]) + " " + std::to_string(k) + " 0 0\n";
  text += "-1\nCONC\n9 320 1 1 2 3 4 5\n6 305 8 9 10 11 12 13\n14 304 16 17 18 19 20\n-1\n";
  run.write("pre_geom", text);
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "pre_geom");
  ASSERT_EQ(m.no_v_elements, 1);
  const int *order = HEXA_QUAD->VUZAV_nodes;
  for (int k = 0; k < 20; k++) EXPECT_EQ(m.v_elements[0].nodes[order[k] - 1]->number, numbers[k]) << k;
  meshtest::free_model_arrays(&m);
}

TEST(NativeReader, SecondOrderMeshKeepsTheQuadraticType) {
  MeshRun run;
  order_of_node_shape_functions = 2;
  run.copy("split_records", "pre_geom");
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "pre_geom");
  order_of_node_shape_functions = 1;
  ASSERT_EQ(m.no_v_elements, 1);
  EXPECT_EQ(m.v_elements[0].type, HEXA_QUAD);
  meshtest::free_model_arrays(&m);
}

TEST(NativeReader, DegeneratePrismsAndHexahedraBecomePyramids) {
  MeshRun run;
  run.copy("degenerate", "pre_geom");
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "pre_geom");
  ASSERT_EQ(m.no_v_elements, 5);
  _V_ELEMENT *e = m.v_elements;
  // Hexahedron 1 1 1 1 5 6 7 8: file nodes 1 8 5 1 7 6 of the pyramid; the
  // apex (element node 1) is node 1, the base 5 8 7 6.
  EXPECT_EQ(e[0].type, PYRAMID_N5E8_PH);
  EXPECT_EQ(node_numbers(e[0].nodes, 5), (std::vector<int>{1, 5, 8, 7, 6}));
  // Prism 1 2 3 4 2 6 (second vertical edge collapsed): 2 3 1 2 6 4.
  EXPECT_EQ(e[1].type, PYRAMID_N5E8_PH);
  EXPECT_EQ(node_numbers(e[1].nodes, 5), (std::vector<int>{2, 1, 3, 6, 4}));
  // Prism with its first vertical edge collapsed: unchanged order.
  EXPECT_EQ(e[2].type, PYRAMID_N5E8_PH);
  EXPECT_EQ(node_numbers(e[2].nodes, 5), (std::vector<int>{1, 3, 2, 5, 6}));
  EXPECT_EQ(e[3].type, HEXA_N8E12);
  EXPECT_EQ(e[4].type, PRISM_N6E9);
  EXPECT_EQ(node_numbers(e[4].nodes, 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  meshtest::free_model_arrays(&m);
}

TEST(NativeReader, PyramidConversionTables) {
  struct Case {
    std::vector<int> in;
    int result;
    std::vector<int> out;  // the first six file nodes after the conversion
  } hexa[] = {
      {{1, 1, 1, 1, 5, 6, 7, 8}, 1, {1, 8, 5, 1, 7, 6}},
      {{1, 2, 3, 4, 5, 5, 5, 5}, 1, {5, 1, 4, 5, 2, 3}},
      {{1, 1, 3, 4, 1, 1, 7, 8}, 1, {1, 4, 8, 1, 3, 7}},
      {{1, 2, 2, 4, 5, 2, 2, 8}, 1, {2, 1, 5, 2, 4, 8}},
      {{1, 2, 3, 3, 5, 6, 3, 3}, 1, {3, 2, 6, 3, 1, 5}},
      {{1, 2, 3, 1, 1, 6, 7, 1}, 1, {1, 3, 7, 1, 2, 6}},
      {{1, 2, 3, 1, 5, 6, 3, 5}, 1, {3, 1, 2, 3, 5, 6}},
      {{1, 2, 3, 4, 4, 6, 7, 4}, 0, {1, 2, 3, 4, 4, 6}},  // p4 = p8 = p5 but not p1
      {{1, 2, 3, 4, 5, 6, 7, 8}, 0, {1, 2, 3, 4, 5, 6}},
  };
  for (auto &c : hexa) {
    std::vector<int> nodes = c.in;
    _CONC_DATA r{nullptr, 1, nodes.data(), 308, 1};
    EXPECT_EQ(hexahedron_to_pyramid(&r), c.result);
    EXPECT_EQ(std::vector<int>(nodes.begin(), nodes.begin() + 6), c.out);
  }
  struct PrismCase {
    std::vector<int> in;
    int result;
    std::vector<int> out;
  } prisms[] = {
      {{1, 2, 3, 1, 5, 6}, 1, {1, 2, 3, 1, 5, 6}},
      {{1, 2, 3, 4, 2, 6}, 1, {2, 3, 1, 2, 6, 4}},
      {{1, 2, 3, 4, 5, 3}, 1, {3, 1, 2, 3, 4, 5}},
      {{1, 2, 3, 4, 5, 6}, 0, {1, 2, 3, 4, 5, 6}},
  };
  for (auto &c : prisms) {
    std::vector<int> nodes = c.in;
    _CONC_DATA r{nullptr, 1, nodes.data(), 306, 1};
    EXPECT_EQ(prism_to_pyramid(&r), c.result);
    EXPECT_EQ(nodes, c.out);
  }
  // Quadratic prism, corner q3 collapsed onto q12: rings rotated by two,
  // vertical mid-side nodes by one.
  std::vector<int> q = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 3, 13, 14, 15};
  _CONC_DATA r{nullptr, 1, q.data(), 315, 1};
  EXPECT_EQ(quadratic_prism_to_pyramid(&r), 1);
  EXPECT_EQ(q, (std::vector<int>{3, 4, 5, 6, 1, 2, 8, 9, 7, 3, 13, 14, 15, 10, 11}));
  std::vector<int> q5 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 5, 15};
  r.node_nos = q5.data();
  EXPECT_EQ(quadratic_prism_to_pyramid(&r), 1);
  EXPECT_EQ(q5, (std::vector<int>{5, 6, 1, 2, 3, 4, 9, 7, 8, 5, 15, 10, 11, 12, 13}));
  std::vector<int> plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  r.node_nos = plain.data();
  EXPECT_EQ(quadratic_prism_to_pyramid(&r), 0);
}

TEST(NativeReader, NodesOnlyModeKeepsFileOrderWithoutCheck) {
  MeshRun run;
  run.write("points", "GRID\n5 0 0 0\n2 1 0 0\n5 2 0 0\n-1\nCONC\n1 304 1 7 8 9 10\n-1\n");
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "points", 1);
  ASSERT_EQ(m.no_nodes, 3);
  EXPECT_EQ(m.nodes[0].number, 5);
  EXPECT_EQ(m.nodes[1].number, 2);
  EXPECT_EQ(m.min_node_no, 2);
  EXPECT_EQ(m.max_node_no, 5);
  EXPECT_EQ(m.no_v_elements, 0);
  EXPECT_EQ(run.check_text().find("Number of elements"), std::string::npos);
  meshtest::free_model_arrays(&m);
}

// Node numbers far apart and out of order are found by their numbers.
TEST(NativeReader, SparseNodeNumbers) {
  MeshRun run;
  run.write("pre_geom", "GRID\n2000000000 0 0 1\n7 0 0 0\n1000 1 0 0\n3 0 1 0\n-1\nCONC\n1 304 2 7 1000 3 2000000000\n-1\n");
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "pre_geom");
  ASSERT_EQ(m.no_v_elements, 1);
  _NODE **nodes = m.v_elements[0].nodes;
  std::vector<int> numbers = node_numbers(nodes, 4);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int>{3, 7, 1000, 2000000000}));
  for (int k = 0; k < 4; k++) {
    const double expected[4][3] = {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const int at = static_cast<int>(std::find(numbers.begin(), numbers.end(), nodes[k]->number) - numbers.begin());
    EXPECT_EQ(nodes[k]->x, expected[at][0]);
    EXPECT_EQ(nodes[k]->y, expected[at][1]);
    EXPECT_EQ(nodes[k]->z, expected[at][2]);
  }
  meshtest::free_model_arrays(&m);
}

TEST(NodeSort, SortAndFind) {
  std::vector<_NODE> list(6);
  int numbers[] = {40, 10, 30, 20, 60, 50};
  for (int i = 0; i < 6; i++) list[i].number = numbers[i];
  sort_nodes(list.data(), 6);
  for (int i = 0; i < 6; i++) EXPECT_EQ(list[i].number, 10 * (i + 1));
  EXPECT_EQ(find_node(list.data(), 0, 5, 30), 2);
  EXPECT_EQ(find_node(list.data(), 0, 5, 35), 3);  // first number at least 35
  EXPECT_EQ(find_node(list.data(), 0, 5, 5), 0);
  EXPECT_EQ(find_node(list.data(), 0, 5, 61), -1);
  EXPECT_EQ(lookup_node(list.data(), 6, 35), nullptr);
  EXPECT_EQ(lookup_node(list.data(), 6, 60), &list[5]);
  EXPECT_EQ(lookup_node(list.data(), 0, 60), nullptr);
}

// Each reader error: the exact message, the file and line, status 1.
TEST(NativeReaderDeathTest, ErrorsStopWithTheirMessage) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"GRID\n1 0 0 0\n2 0 0 0\n1 1 1 1\n-1\n",
       "\\*\\*\\*\\* Node No.1 is input in double \\*\\*\\*\\*\n\\*\\*\\*\\* in file pre_geom at line 4"},
      {"GRID\n1 0 0 0\n2 1 0 0\n3 0 1 0\n-1\nCONC\n7 304 1 1 2 3 9\n-1\n",
       "\\*\\*\\*\\* Node 9 is not found for element No. 7\\*\\*\\*\\*\n\\*\\*\\*\\* in file pre_geom at line 7"},
      // Unknown node numbers in a gap and below dense numbers, and between
      // numbers far apart.
      {"GRID\n1 0 0 0\n2 1 0 0\n4 0 1 0\n5 0 0 1\n-1\nCONC\n7 304 1 1 2 3 5\n-1\n",
       "Node 3 is not found for element No. 7\\*\\*\\*\\*\n\\*\\*\\*\\* in file pre_geom at line 8"},
      {"GRID\n2 0 0 0\n3 1 0 0\n4 0 1 0\n5 0 0 1\n-1\nCONC\n7 304 1 2 3 4 1\n-1\n",
       "Node 1 is not found for element No. 7"},
      {"GRID\n1 0 0 0\n2 1 0 0\n3 0 1 0\n2000000000 0 0 1\n-1\nCONC\n7 304 1 1 2 3 1999999999\n-1\n",
       "Node 1999999999 is not found for element No. 7"},
      {"GRID\n1 0 0 0\n-1\nCONC\n8 304 0 1 1 1 1\n-1\n",
       "\\*\\*\\*\\* mat_id is not defined in element No. 8\\*\\*\\*\\*\n\\*\\*\\*\\* in file pre_geom at line 5"},
      {"GRID\n1 0 0\n-1\n", "\\*\\*\\*\\* Missing value in file pre_geom at line 2 \\*\\*\\*\\*"},
      {"GRID\n1 0 x 0\n-1\n", "\\*\\*\\*\\* Invalid real value in file pre_geom at line 2 \\*\\*\\*\\*"},
      // Short records: the end of the file, the end of the block, or a line
      // that is a record of its own where the missing numbers should be.
      {"GRID\n1 0 0 0\n-1\nCONC\n8 304 1 1 1\n",
       "Element No. 8 has 2 node numbers: its type code 304 asks for 4 \\*\\*\\*\\*\n\\*\\*\\*\\* in file pre_geom at line 5"},
      {"GRID\n1 0 0 0\n-1\nCONC\n8 304 1 1 1 1\n-1\n", "Element No. 8 has 3 node numbers: its type code 304 asks for 4"},
      {"GRID\n1 0 0 0\n-1\nCONC\n8 304 1 1 1 1\n9 304 1 1 1 1 1\n-1\n",
       "Element No. 8 has 3 node numbers: its type code 304 asks for 4 \\*\\*\\*\\*\n\\*\\*\\*\\* in file pre_geom at line 5"},
      {"GRID\n1 0 0 0\n-1\nCONC\n8 312 1 1 1 1\n-1\n", "Element No. 8 has 3 node numbers: its type code 312"},
      // A code that is no element code at all.
      {"GRID\n1 0 0 0\n-1\nCONC\n8 999 1 1 1 1\n-1\n",
       "Element No. 8 has the type code 999, which is no element type code .*\n\\*\\*\\*\\* in file pre_geom at line 5"},
      {"GRID\n1 0 0 0\n-1\nCONC\n8 300 1\n-1\n", "Element No. 8 has the type code 300, which is no element type code"},
      {"GRID\n1.5 0 0 0\n-1\n", "Invalid integer value in file pre_geom at line 2"},
  };
  for (const Case &c : cases) {
    MeshRun run;
    run.write("pre_geom", c.text);
    _MESHED_MODEL m = meshtest::make_model();
    EXPECT_EXIT(read_native(&m, "pre_geom"), testing::ExitedWithCode(1), c.message) << c.text;
  }
}

TEST(NativeReader, LightReaderForInitialMagnetization) {
  MeshRun run;
  run.write("initial_magnetization.dat",
            "GRID\n3 0 0 1\n1 0 0 0\n2 1 0 0\n4 0 1 0\n-1\n\nCONC\n1 304 2 1 2 4 3\n2 204 1 1 2 3 4\n"
            "3 306 5 1 2 4 3\n 3 3\n-1\n");
  _FFILE *f = ffile_create("initial_magnetization.dat", FFILE_TEXT);
  SIMPLE_MESHED_MODEL m{};
  read_VUZAV_geom_data_simple(f, &m);
  ASSERT_EQ(m.no_nodes, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(m.nodes[i].number, i + 1);
  EXPECT_DOUBLE_EQ(m.nodes[2].z, 1.0);
  ASSERT_EQ(m.no_v_elements, 2);  // the surface record is passed over
  EXPECT_EQ(m.v_elements[0].mat_id, 2);
  EXPECT_EQ(m.v_elements[1].number, 3);
  EXPECT_EQ(m.v_elements[1].code, 306);
  EXPECT_EQ(std::vector<int>(m.v_elements[1].node_nos, m.v_elements[1].node_nos + 6),
            (std::vector<int>{1, 2, 4, 3, 3, 3}));
  EXPECT_NE(run.check_text().find("\n* Start initial_magnetization.dat file *\n"), std::string::npos);
  FREE(&m.nodes);
  FREE(&m.v_elements);
  FREE(&m.node_numbers);
  free_blocked_array_list(&input_v_element_nodes_list);
}

// A native file of about three megabytes (a block of cubes, five tetrahedra
// each, and a layer of triangles) is read in pieces on the threads. One and
// eight threads must give the same nodes and elements in the same order, and
// the reader of one line at a time the same again: a record continued on a
// second line, in a CONC block of its own at the end, sends the whole file to
// that reader, which then gives one element more. A bad value late in the
// file stops the run naming the same line on one thread and on eight.
namespace {

std::string block_native_text(int n) {
  std::string text = "GRID    (I12,3E16.8)\n";
  char line[200];
  auto node = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        snprintf(line, sizeof(line), "%12d %15.8e %15.8e %15.8e\n", node(i, j, k), 0.01 * i, 0.01 * j, 0.01 * k);
        text += line;
      }
  text += "      -1\n\nCONC    (8I12)\n";
  int e = 0;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int c[8] = {node(i, j, k),     node(i + 1, j, k),     node(i + 1, j + 1, k),     node(i, j + 1, k),
                          node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)};
        static const int tets[5][4] = {{0, 1, 3, 4}, {1, 2, 3, 6}, {1, 4, 5, 6}, {3, 4, 6, 7}, {1, 3, 4, 6}};
        for (const auto &t : tets) {
          snprintf(line, sizeof(line), "%12d%12d%12d%12d%12d%12d%12d\n", ++e, 304, 1 + (i + j + k) % 2, c[t[0]],
                   c[t[1]], c[t[2]], c[t[3]]);
          text += line;
        }
      }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      snprintf(line, sizeof(line), "%d 203 7 %d %d %d\n", ++e, node(i, j, 0), node(i + 1, j, 0), node(i, j + 1, 0));
      text += line;
    }
  return text + "      -1\n";
}

std::string model_text(const _MESHED_MODEL &m) {
  std::string s;
  char line[200];
  for (int i = 0; i < m.no_nodes; ++i) {
    snprintf(line, sizeof(line), "%d %a %a %a\n", m.nodes[i].number, m.nodes[i].x, m.nodes[i].y, m.nodes[i].z);
    s += line;
  }
  for (int i = 0; i < m.no_v_elements; ++i) {
    const _V_ELEMENT &e = m.v_elements[i];
    s += std::to_string(e.number) + " " + std::to_string(e.material_id) + " " + e.type->name + ":";
    for (int k = 0; k < e.type->no_nodes; ++k) s += " " + std::to_string(e.nodes[k]->number);
    s += "\n";
  }
  for (int i = 0; i < m.no_input_s_elements; ++i) {
    const _S_ELEMENT &e = m.input_s_elements[i];
    s += std::to_string(e.number) + " " + std::to_string(e.property_id) + ":";
    for (int k = 0; k < e.type->no_nodes; ++k) s += " " + std::to_string(e.nodes[k]->number);
    s += "\n";
  }
  return s;
}

struct Threads {
  int saved = numthreads;
  explicit Threads(int n) { numthreads = n; }
  ~Threads() { numthreads = saved; }
};

std::string read_with_threads(MeshRun &run, const std::string &text, int threads) {
  Threads t(threads);
  run.write("pre_geom", text);
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "pre_geom");
  std::string s = model_text(m);
  meshtest::free_model_arrays(&m);
  return s;
}

}  // namespace

TEST(NativeReader, PiecesOnThreadsGiveTheOneLineReadersModel) {
  MeshRun run;
  const std::string text = block_native_text(18);  // 6,859 nodes, 29,160 tetrahedra, 324 triangles
  ASSERT_GT(text.size(), 2000000u);
  const std::string one = read_with_threads(run, text, 1), eight = read_with_threads(run, text, 8);
  EXPECT_TRUE(one == eight) << "one and eight threads read different models";
  // The one-line reader's model is the same with the extra tetrahedron after the others.
  Threads t(8);
  run.write("pre_geom", text + "CONC\n99999 304 1 1 2 3\n4\n-1\n");
  _MESHED_MODEL m = meshtest::make_model();
  read_native(&m, "pre_geom");
  ASSERT_EQ(m.no_nodes, 6859);
  ASSERT_EQ(m.no_v_elements, 29161);
  ASSERT_EQ(m.no_input_s_elements, 324);
  EXPECT_EQ(m.v_elements[29160].number, 99999);
  EXPECT_EQ(node_numbers(m.v_elements[29160].nodes, 4), (std::vector<int>{1, 2, 3, 4}));
  m.no_v_elements = 29160;
  EXPECT_TRUE(model_text(m) == one) << "the one-line reader reads another model";
  m.no_v_elements = 29161;
  // The tetrahedra fill the block: coordinates and node lists survived.
  double volume = 0;
  for (int i = 0; i < 29160; ++i) {
    _NODE **p = m.v_elements[i].nodes;
    const double a[3] = {p[1]->x - p[0]->x, p[1]->y - p[0]->y, p[1]->z - p[0]->z};
    const double b[3] = {p[2]->x - p[0]->x, p[2]->y - p[0]->y, p[2]->z - p[0]->z};
    const double c[3] = {p[3]->x - p[0]->x, p[3]->y - p[0]->y, p[3]->z - p[0]->z};
    volume += std::fabs(a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                        a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0;
  }
  EXPECT_NEAR(volume, 0.18 * 0.18 * 0.18, 1e-12);
  meshtest::free_model_arrays(&m);
}

TEST(NativeReaderDeathTest, ErrorLateInTheFileNamesTheSameLineOnAnyThreads) {
  std::string text = block_native_text(18);
  // A node record with a bad value in the second half of the GRID block and a second fault after it.
  const size_t at = text.find("        5000 ");
  ASSERT_NE(at, std::string::npos);
  text.replace(text.find(' ', at + 12) + 1, 1, "x");
  text.replace(text.find(' ', text.find("        6000 ") + 12) + 1, 1, "y");
  const long line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n');
  const std::string message = "Invalid real value in file pre_geom at line " + std::to_string(line) + " ";
  for (int threads : {1, 8}) {
    MeshRun run;
    Threads t(threads);
    run.write("pre_geom", text);
    _MESHED_MODEL m = meshtest::make_model();
    EXPECT_EXIT(read_native(&m, "pre_geom"), testing::ExitedWithCode(1), message) << threads << " threads";
  }
}
