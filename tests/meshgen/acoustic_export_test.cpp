/*
 * Runs the four converters that turn a universal file into a mesh or force file for acoustics, the
 * 3-D ones by mirroring the model in the plane z = 0, the 2-D mesh one by keeping what lies on
 * that plane. A test composes its input from the record writers, run_conversion passes it through
 * a converter by way of files in the run directory, and parse_universal turns the output back into
 * maps that are compared by number. The converters also report through globals, such as the error
 * reason and line, the largest numbers and the stator length, so these are read right after the
 * conversion they belong to.
 */
#include "meshgen/acoustic_export.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "meshgen/mesh_converters.h"
#include "test_support.h"

namespace {

// Nodes and elements are keyed by number, so their order in the file is lost and a repeated number
// would replace the earlier entry. Each force dataset gets a map of its own, in file order.
struct Universal {
  std::map<int, std::array<double, 3>> nodes;
  std::map<int, std::vector<int>> elements;  // number -> descriptor, material, labels...
  std::vector<std::map<int, std::array<double, 3>>> forces;
  bool units = false;
};

// Reads fixed columns rather than words, because neighbouring fields of full width may touch. The
// same marker line opens and closes a dataset, so each branch must read up to and including the
// closing one; otherwise the outer loop would take it for the start of the next dataset.
Universal parse_universal(const std::string &text) {
  Universal u;
  std::istringstream in(text);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line != "    -1") continue;
    if (!std::getline(in, name)) break;
    if (name == "   164") u.units = true;
    // Datasets of other kinds are passed over up to their closing marker. Of the units dataset
    // only its presence is recorded.
    if (name != "  2411" && name != "  2412" && name != "  2414") {
      while (std::getline(in, line) && line != "    -1") {
      }
    } else if (name == "  2411") {
      while (std::getline(in, line) && line != "    -1") {
        int n = std::stoi(line.substr(0, 10));
        std::getline(in, line);
        u.nodes[n] = {std::stod(line.substr(0, 25)), std::stod(line.substr(25, 25)), std::stod(line.substr(50, 25))};
      }
    } else if (name == "  2412") {
      while (std::getline(in, line) && line != "    -1") {
        int number = std::stoi(line.substr(0, 10)), fe = std::stoi(line.substr(10, 10));
        // The sixth field gives the number of labels and the fourth the material.
        int n = std::stoi(line.substr(50, 10));
        std::vector<int> e = {fe, std::stoi(line.substr(30, 10))};
        // Descriptors 11 and 21 are beams, which have an extra record before the labels. Without
        // this step its numbers would be read as node labels.
        if (fe == 11 || fe == 21) std::getline(in, line);
        for (int i = 0; i < n; ++i) {
          // Labels stand eight to a line, so a new line is fetched at i = 0, 8, 16 and so on;
          // label 9 is the second field of the second line.
          if (i % 8 == 0) std::getline(in, line);
          e.push_back(std::stoi(line.substr(static_cast<size_t>(10 * (i % 8)), 10)));
        }
        u.elements[number] = e;
      }
    } else if (name == "  2414") {
      // Thirteen header lines come before the first node record of a force dataset.
      for (int i = 0; i < 13; ++i) std::getline(in, line);
      u.forces.emplace_back();
      while (std::getline(in, line) && line != "    -1") {
        int n = std::stoi(line.substr(0, 10));
        std::getline(in, line);
        u.forces.back()[n] = {std::stod(line.substr(0, 13)), std::stod(line.substr(13, 13)), std::stod(line.substr(26, 13))};
      }
    }
  }
  return u;
}

// Sixteen decimals in exponent form bring a double back unchanged, which lets the tests compare
// coordinates for equality.
std::string node_records(const std::vector<std::pair<int, std::array<double, 3>>> &nodes) {
  std::string text = "    -1\n  2411\n";
  char line[128];
  for (const auto &[n, x] : nodes) {
    snprintf(line, sizeof line, "%10d         1         1        11\n%25.16e%25.16e%25.16e\n", n, x[0], x[1], x[2]);
    text += line;
  }
  return text + "    -1\n";
}

// The first three entries of a row are not labels, so {4, 111, 2, 17, 18, 500, 20} has 7 - 3 = 4
// of them.
std::string element_records(const std::vector<std::vector<int>> &elements) {
  std::string text = "    -1\n  2412\n";
  char line[128];
  for (const std::vector<int> &e : elements) {  // number, descriptor, material, labels
    const int n = static_cast<int>(e.size()) - 3;
    snprintf(line, sizeof line, "%10d%10d%10d%10d%10d%10d\n", e[0], e[1], 1, e[2], 7, n);
    text += line;
    if (e[1] == 11 || e[1] == 21) text += "         0         1         1\n";
    for (int i = 0; i < n; ++i) {
      snprintf(line, sizeof line, "%10d", e[static_cast<size_t>(3 + i)]);
      text += line;
      // The second condition ends a partly filled line. With exactly eight labels both hold at i =
      // 7 and still only one line end is written.
      if (i % 8 == 7 || i == n - 1) text += "\n";
    }
  }
  return text + "    -1\n";
}

// Values keep only five decimals of the mantissa, so forces that a test compares for equality need
// few digits, such as 10 or 30.
std::string force_dataset(const std::vector<std::pair<int, std::array<double, 3>>> &records) {
  std::string text = "    -1\n  2414\n";
  for (int i = 0; i < 13; ++i) text += "header " + std::to_string(i) + "\n";
  char line[128];
  for (const auto &[n, v] : records) {
    snprintf(line, sizeof line, "%10d\n%13.5e%13.5e%13.5e\n", n, v[0], v[1], v[2]);
    text += line;
  }
  return text + "    -1\n";
}

class AcousticExport : public testing::Test {
 protected:
  void SetUp() override {
    // The integration tables are global and outlive a test, so they are created only once. The
    // element types are set before each test, as another test may have chosen other orders.
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    set_v_element_types_of_orders(1, 1, 0);
    set_s_element_types_of_orders(1, 1);
  }
  // The file names are relative, so the converter works in the directory that run provides. They
  // are passed as arrays because the entry points take non-const pointers.
  std::string run_conversion(void (*entry)(char *, char *, int *, int), const std::string &text, int flag,
                             int *error) {
    qvtest::write_text(run.path("result.unv"), text);
    // Starting from -1 tells a converter that never sets the flag from one that reports 0 or 1.
    char in[] = "result.unv", out[] = "acoustic.unv";
    *error = -1;
    entry(in, out, error, flag);
    return qvtest::read_text(run.path("acoustic.unv"));
  }
  qvtest::RunDirectory run;
};

// Nodes 17 and 20 off the plane (z = 0.05), 18 on it (z = 5e-7), 500 on it:
// the largest node number 500 and the largest element number 300.
const std::string kMesh =
    node_records({{17, {0, 0, 0.05}}, {18, {1, 0, 5e-7}}, {500, {0, 1, 0}}, {20, {1, 1, 0.05}}, {21, {2, 2, 0}},
                  {22, {3, 2, 0}}, {23, {3, 3, 0}}, {24, {2, 3, 0}}}) +
    "    -1\n  9999\nanything\n    -1\n" +
    element_records({{4, 111, 2, 17, 18, 500, 20},
                     {300, 113, 3, 17, 18, 500, 20, 21},
                     {5, 115, 4, 21, 22, 23, 24, 17, 18, 500, 20},
                     {6, 94, 5, 21, 22, 23, 24},
                     {7, 11, 6, 17, 21}});

}  // namespace

TEST_F(AcousticExport, MirroredMeshKeepsPlaneNodesAndReversesFaces) {
  int error;
  Universal u = parse_universal(run_conversion(convert3D_mesh_file_for_Actran, kMesh, 0, &error));
  ASSERT_EQ(error, 0) << mesh_converter_error_reason;
  EXPECT_EQ(max_node_id, 500);
  EXPECT_EQ(max_element_id, 300);
  EXPECT_FALSE(u.units);
  // A mirrored node gets its number + the largest node number + 10000, here 10517 and 10520, which
  // lies above the numbers read. Elements follow the same rule with their largest number 300, so
  // element 4 becomes 10304.
  const int m17 = 17 + 500 + 10000, m20 = 20 + 500 + 10000;
  EXPECT_EQ(u.nodes.size(), 8u + 2u);  // only 17 and 20 are mirrored
  EXPECT_EQ(u.nodes.at(m17), (std::array<double, 3>{0, 0, -0.05}));
  // Node 18 has z = 5e-7, which is close enough to count as on the plane, so the mirrored half
  // uses the node itself.
  EXPECT_EQ(u.nodes.count(18 + 500 + 10000), 0u);
  // Elements as read (labels in the order of the file, the pyramid too),
  // then their mirrors with plane nodes shared and one or two label pairs
  // exchanged.
  EXPECT_EQ(u.elements.at(4), (std::vector<int>{111, 2, 17, 18, 500, 20}));
  EXPECT_EQ(u.elements.at(300), (std::vector<int>{113, 3, 17, 18, 500, 20, 21}));
  // Mirroring turns an element inside out, and exchanging labels restores its orientation: the
  // second and third for the tetrahedron, the second and fourth of each quadrilateral for the
  // pyramid and the hexahedron, both ends for the line.
  EXPECT_EQ(u.elements.at(4 + 300 + 10000), (std::vector<int>{111, 2, m17, 500, 18, m20}));
  EXPECT_EQ(u.elements.at(300 + 300 + 10000), (std::vector<int>{113, 3, m17, m20, 500, 18, 21}));
  EXPECT_EQ(u.elements.at(5 + 300 + 10000), (std::vector<int>{115, 4, 21, 24, 23, 22, m17, m20, 500, 18}));
  EXPECT_EQ(u.elements.at(6 + 300 + 10000), (std::vector<int>{94, 5, 21, 24, 23, 22}));
  EXPECT_EQ(u.elements.at(7 + 300 + 10000), (std::vector<int>{11, 6, 21, m17}));
  EXPECT_EQ(u.elements.size(), 10u);
}

TEST_F(AcousticExport, PlaneMeshTakesTheFacesOfTheVolumes) {
  int error;
  Universal u = parse_universal(run_conversion(convert2D_mesh_file_for_Actran, kMesh, 1, &error));
  ASSERT_EQ(error, 0) << mesh_converter_error_reason;
  EXPECT_TRUE(u.units);
  EXPECT_EQ(u.nodes.size(), 6u);  // 18 (z = 5e-7), 500, 21 .. 24
  EXPECT_EQ(u.nodes.count(18), 1u);
  ASSERT_EQ(u.elements.size(), 2u);
  // Nodes 21 to 24 of hexahedron 5 all lie on the plane, so this face becomes a quadrilateral with
  // the number and material of the volume. Quadrilateral 6 likewise becomes a line along its first
  // edge.
  EXPECT_EQ(u.elements.at(5), (std::vector<int>{94, 4, 21, 22, 23, 24}));
  EXPECT_EQ(u.elements.at(6), (std::vector<int>{11, 5, 21, 22}));
}

TEST_F(AcousticExport, NodalForcesAreMirroredOrScaled) {
  const std::string text = kMesh + force_dataset({{17, {10, 20, 30}}, {500, {1, 2, 3}}});
  int error;
  Universal u = parse_universal(run_conversion(convert3D_post_file_for_Actran, text, 0, &error));
  ASSERT_EQ(error, 0) << mesh_converter_error_reason;
  ASSERT_EQ(u.forces.size(), 1u);
  EXPECT_EQ(u.forces[0].at(17), (std::array<double, 3>{10, 20, 30}));
  // The mirrored force keeps x and y and changes the sign of z.
  EXPECT_EQ(u.forces[0].at(17 + 500 + 10000), (std::array<double, 3>{10, 20, -30}));
  EXPECT_EQ(u.forces[0].size(), 3u);  // 500 lies on the plane
  u = parse_universal(run_conversion(convert2D_post_file_for_Actran, text, 0, &error));
  ASSERT_EQ(error, 0) << mesh_converter_error_reason;
  // The stator length comes from the height of the nodes, z = 0.05. The in-plane components are
  // divided by it, 10 / 0.05 = 200 and 20 / 0.05 = 400, while z stays 30.
  EXPECT_DOUBLE_EQ(stator_length, 0.05);
  EXPECT_NEAR(u.forces[0].at(17)[0], 200, 1e-9);
  EXPECT_NEAR(u.forces[0].at(17)[1], 400, 1e-9);
  EXPECT_EQ(u.forces[0].at(17)[2], 30);
  // Flag 2 counts the plane nodes (six) and lists them.
  run_conversion(convert2D_post_file_for_Actran, text, 2, &error);
  EXPECT_EQ(no_output_surface_nodes, 6);
  EXPECT_EQ(output_surface_node_id[0], 18);
}

TEST_F(AcousticExport, FaultsStopWithTheLine) {
  // The reason is a part of the expected message. It differs from row to row, so text left over
  // from the row before cannot satisfy the check.
  struct Case {
    void (*entry)(char *, char *, int *, int);
    std::string text;
    const char *reason;
  } cases[] = {
      // Every node on the plane: the 2-D forces have no stator length.
      {convert2D_post_file_for_Actran, node_records({{1, {0, 0, 0}}}) + force_dataset({{1, {1, 1, 1}}}),
       "without a stator length"},
      {convert3D_mesh_file_for_Actran, node_records({{1, {0, 0, 1}}}) + element_records({{1, 111, 0, 1, 1, 1, 1}}),
       "element 1 has no material number"},
      {convert3D_mesh_file_for_Actran, node_records({{1, {0, 0, 1}}}) + element_records({{1, 111, 1, 1, 1, 1, 9}}),
       "node 9 of element 1 is not in the node datasets"},
      {convert3D_mesh_file_for_Actran, node_records({{1, {0, 0, 1}}}) + element_records({{1, 118, 1, 1, 1, 1, 1}}),
       "FE descriptor 118 is not converted"},
      {convert3D_mesh_file_for_Actran, "    -1\n  2411\n         1\n", "the dataset ends inside node 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int error;
    run_conversion(c.entry, c.text, 0, &error);
    EXPECT_EQ(error, 1);
    EXPECT_GT(mesh_converter_error_line, 0);
    EXPECT_NE(mesh_converter_error_reason.find(c.reason), std::string::npos) << mesh_converter_error_reason;
  }
}
