// The COIL sources drawn into the post files: points and elements per kind,
// numbering above the mesh, property ids per source, counts that match what
// is written.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coil_input_support.h"
#include "coils/coil_geometry_output.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"

namespace {

using coil_test::CoilInput;

// What the writer slots receive.
struct Recorded {
  std::map<int, std::vector<double>> nodes;
  struct Element {
    int number, property, corners;
    std::vector<int> nodes;
  };
  std::vector<Element> elements;
  int headers = 0, terminators = 0;
};
Recorded recorded;

_FILE_TYPE recording_writers() {
  _FILE_TYPE w{};
  w.write_node_header = [](FILE *) { ++recorded.headers; };
  w.write_v_element_header = [](FILE *) { ++recorded.headers; };
  w.write_terminator = [](FILE *) { ++recorded.terminators; };
  w.write_node = [](FILE *, int number, double xyz[3]) {
    recorded.nodes[number] = {xyz[0], xyz[1], xyz[2]};
  };
  w.write_v_element = [](FILE *, int number, _V_ELEMENT_TYPE *, int *nodes, int property, double) {
    recorded.elements.push_back({number, property, 8, std::vector<int>(nodes, nodes + 8)});
  };
  w.write_l_element = [](FILE *, int number, int nodes[2], int property) {
    recorded.elements.push_back({number, property, 2, std::vector<int>(nodes, nodes + 2)});
  };
  return w;
}

class CoilGeometry : public CoilInput {
 public:
  CoilGeometry() {
    recorded = Recorded{};
    // One mesh model whose largest node number is 1500 and largest element 999.
    model_nodes_[0].number = 7;
    model_nodes_[1].number = 1500;
    model_.nodes = model_nodes_;
    model_.no_nodes = 2;
    model_elements_[0].number = 999;
    model_.v_elements = model_elements_;
    model_.no_v_elements = 1;
    global_model = &model_;
    materials_[0].id = 4;
    materials_[1].id = 10;
    mat_properties = materials_;
    no_mat_properties = 2;
  }
  ~CoilGeometry() override {
    ClearSources();
    global_model = nullptr;
    mat_properties = nullptr;
    no_mat_properties = 0;
  }
  // The fixture owns the COIL records: they are detached before the table is cleared.
  static void ClearSources() {
    for (int i = 0; i < field_sources.no_field_sources; ++i) field_sources.data[i]->field.external = nullptr;
    clear_field_sources();
  }
  void AddCoil(_EXTERNAL_FIELD *f) {
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = SOURCE_COIL;
    s->field.external = f;
    field_sources.has_coil = 1;
  }
  _EXTERNAL_FIELD *Body(const std::string &text, int n) {
    if (ffile_control_input && ffile_control_input->fp) ffile_close(ffile_control_input);
    Input(text);
    return Read(n);
  }
  _MESHED_MODEL model_{};
  _NODE model_nodes_[2]{};
  _V_ELEMENT model_elements_[1]{};
  _MAT_PROPERTY materials_[2]{};
};

// Per kind: points and elements, table of cases.
TEST_F(CoilGeometry, PointsAndElementsOfEachKind) {
  struct Case {
    const char *body;
    int points, elements, corners;
  };
  const Case cases[] = {
      {"LOOP 100 0.2 0.1 0.02 0.03\n", 100, 24, 8},
      {"GCE 5\n0 0 0 1 0 0\n0 0.01 0 0 0 0.02\n", 8, 1, 8},
      {"FGCE 5\n0 0 0 1 0 0\n", 2, 1, 2},
      // 20 degrees: 2 steps of 15, then s/n = 10 gives 4, then 8 segments.
      {"ARC 3\n0 0 0 0.25 0.03 0.02\n0 0 0 20\n", 36, 8, 8},
      {"FARC 3\n0 0 0 0.25\n0 0 0 360\n", 25, 24, 2},
      {"UNIF 0.01 0 0 0\n", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    recorded = Recorded{};
    ClearSources();
    AddCoil(Body(std::string(c.body) + "END\n", 1));
    int elements = -1, nodes = -1;
    count_coil_data(&elements, &nodes);
    EXPECT_EQ(nodes, c.points);
    EXPECT_EQ(elements, c.elements);
    POST_PROPERTY_MAP map;
    output_coil_geom(nullptr, recording_writers(), 1, 1, map);
    EXPECT_EQ(static_cast<int>(recorded.nodes.size()), c.points);
    ASSERT_EQ(static_cast<int>(recorded.elements.size()), c.elements);
    for (const auto &e : recorded.elements) {
      EXPECT_EQ(e.corners, c.corners);
      for (int n : e.nodes) EXPECT_TRUE(recorded.nodes.count(n)) << "element " << e.number << " node " << n;
    }
    if (c.elements > 0) {
      EXPECT_EQ(map.at(recorded.elements[0].property), c.corners == 8 ? 3 : 1);
    }
  }
}

// The loop is drawn on its circle: every point lies at the loop's radius
// plus or minus half the radial width, within half the axial width of its
// plane.
TEST_F(CoilGeometry, LoopIsDrawnWhereItIs) {
  AddCoil(Body("LOOP 100 0.2 0.1 0.02 0.04\nEND\n", 1));
  POST_PROPERTY_MAP map;
  output_coil_geom(nullptr, recording_writers(), 0, 1, map);
  ASSERT_EQ(recorded.nodes.size(), 100u);
  for (const auto &[number, x] : recorded.nodes) {
    const double rho = std::hypot(x[0], x[1]);
    EXPECT_NEAR(std::fabs(rho - 0.2), 0.01, 1e-12) << number;
    EXPECT_NEAR(std::fabs(x[2] - 0.1), 0.02, 1e-12) << number;
  }
}

// Numbers start at the next multiple of 1000 above the mesh's largest, plus
// one; property ids count from the largest material id, once per COIL
// source in every pass, so elements written with their nodes in one call
// carry ids above those written alone.
TEST_F(CoilGeometry, NumberingAndPropertyIds) {
  AddCoil(Body("GCE 5\n0 0 0 1 0 0\n0 0.01 0 0 0 0.02\nEND\n", 1));
  AddCoil(Body("FGCE 5\n0 0 0 1 0 0\nEND\n", 1));
  POST_PROPERTY_MAP map;
  output_coil_geom(nullptr, recording_writers(), 1, 0, map);
  ASSERT_EQ(recorded.elements.size(), 2u);
  EXPECT_EQ(recorded.elements[0].number, 1001);
  EXPECT_EQ(recorded.elements[1].number, 1002);
  EXPECT_EQ(recorded.elements[0].property, 11);
  EXPECT_EQ(recorded.elements[1].property, 12);
  EXPECT_EQ(recorded.elements[0].nodes[0], 2001);
  EXPECT_EQ(recorded.elements[1].nodes, (std::vector<int>{2009, 2010}));
  recorded = Recorded{};
  output_coil_geom(nullptr, recording_writers(), 1, 1, map);
  EXPECT_EQ(recorded.nodes.begin()->first, 2001);
  EXPECT_EQ(recorded.nodes.rbegin()->first, 2010);
  EXPECT_EQ(recorded.elements[0].property, 13);
  EXPECT_EQ(recorded.elements[1].property, 14);
  EXPECT_EQ(map.at(13), 3);
  EXPECT_EQ(map.at(14), 1);
  EXPECT_EQ(recorded.headers, 2);
  EXPECT_EQ(recorded.terminators, 2);
}

// A COIL source of every element kind and the "-" variants: the counts equal
// what is written, every element refers to written nodes, each kind adds
// what its drawing gives, and the rectangular and racetrack coils are drawn.
TEST_F(CoilGeometry, EveryKindIsDrawn) {
  const char *const kinds[] = {
      "UNIF 0.1 0.2 0.3 2\n", "DIPO 0.5\n", "LINE 100\n0 1 2 0 0 2\n", "LOOP 10 0.1 0.2 0.01 0.02\n",
      "loop- 100 0.1 0 0 0\n0 0 0 0\n", "GCE 5\n0 0 0 1 0 0\n0 0.01 0 0 0 0.02\n",
      "GCE- 5\n0 0 0 1 0 0\n0 0.01 0 0 0 0.02\n2 4 3 0\n", "ARC 7\n1 2 3 0.5 0.02 0.01\n10 20 0 90\n",
      "ARC- 7\n0 0 0 0.5 0.02 0.01\n0 0 0 100\n1 0 0 0\n", "FGCE 3\n0 0 0 0 0 1\n",
      "FARC 4\n0 0 1 0.3\n0 0 -45 45\n", "CONSTA 1 2 3\n", "RECT 50 0\n0 0 0 0.2 0.1 0.05 0.02 0.03\n",
      "RACE 60\n0 0 0.1 0.3 0.1 0.02 0.04\n",
      "BRICK 20\n0 0 0 1 0 0 1 1 0 0 1 0\n0 0 1 1 0 1 1 1 1 0 1 1\n"};
  // Points and elements per kind; -1: as the assembly draws itself (more than 0).
  const int points[] = {0, 0, 0, 100, 100, 8, 8, 28, 32, 2, 7, 0, -1, -1, 8};
  const int elements[] = {0, 0, 0, 24, 24, 1, 1, 6, 7, 1, 6, 0, -1, -1, 1};
  int total_points = 0, total_elements = 0;
  std::string body;
  for (int k = 0; k < 15; ++k) {
    SCOPED_TRACE(kinds[k]);
    ClearSources();
    AddCoil(Body(std::string(kinds[k]) + "END\n", 1));
    int e = 0, n = 0;
    count_coil_data(&e, &n);
    if (points[k] >= 0) {
      EXPECT_EQ(n, points[k]);
      EXPECT_EQ(e, elements[k]);
    } else {
      EXPECT_GT(n, 0);
      EXPECT_GT(e, 0);
    }
    total_points += n;
    total_elements += e;
    body += kinds[k];
  }
  ClearSources();
  AddCoil(Body(body + "END\n", 15));
  int e = 0, n = 0;
  count_coil_data(&e, &n);
  EXPECT_EQ(n, total_points);
  EXPECT_EQ(e, total_elements);
  POST_PROPERTY_MAP map;
  output_coil_geom(nullptr, recording_writers(), 1, 1, map);
  EXPECT_EQ(static_cast<int>(recorded.nodes.size()), total_points);
  EXPECT_EQ(static_cast<int>(recorded.elements.size()), total_elements);
  for (const auto &element : recorded.elements)
    for (int node : element.nodes) EXPECT_TRUE(recorded.nodes.count(node)) << element.number << " " << node;
}

TEST_F(CoilGeometry, NothingWithoutCoils) {
  int elements = -1, nodes = -1;
  count_coil_data(&elements, &nodes);
  EXPECT_EQ(elements, 0);
  EXPECT_EQ(nodes, 0);
  POST_PROPERTY_MAP map;
  output_coil_geom(nullptr, recording_writers(), 1, 1, map);
  EXPECT_EQ(recorded.headers, 0);
  EXPECT_TRUE(map.empty());
}

TEST_F(CoilGeometry, CurrentValuesPerRecord) {
  const _POST_FILE_OUT saved = post_file_out;
  post_file_out.CURRENT = 0;
  EXPECT_EQ(output_current_data_no(), 0);
  post_file_out.CURRENT = 1;
  post_file_out.ELEM_OUT = 1;
  post_file_out.NODE_OUT = 0;
  EXPECT_EQ(output_current_data_no(), 5);
  post_file_out.NODE_OUT = 1;
  EXPECT_EQ(output_current_data_no(), 10);
  post_file_out = saved;
}

}  // namespace
