// The 2-D to 3-D extrusion and the elements on the rotation axis: the worked
// numberings, the layer offsets, orientation, units, the layered model with
// its materials and surface elements, and extruded meshes read back by the
// native reader with positive element volumes summing to the swept region.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/coordinate.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/s_element_geometry.h"
#include "mesh_io/read_VUZAV_geom_data.h"
#include "meshgen/layers.h"
#include "meshgen/translate_2D_to_3D.h"
#include "meshgen_test_support.h"

using mgtest::Element;
using mgtest::GenRun;
using mgtest::Native;
using mgtest::parse;

namespace extrusion_test {

// Puts the layered-model and numbering globals back to a start state before each run, so that
// max_grid_no, max_grid_no0 and element_no of an earlier test cannot shift the expected numbers.
// The destructor releases the layers and clears geometry_2D, which the tests set after
// construction.
struct ExtrusionRun : GenRun {
  ExtrusionRun() {
    reset_read_layers_for_test();
    layers = nullptr;
    max_grid_no = max_grid_no0 = element_no = 0;
  }
  ~ExtrusionRun() {
    free_layers();
    geometry_2D = _GEOMETRY_2D{};
  }
  // The caller must have set geometry_2D, and for layered models called read_layers, before this,
  // because the translation takes its settings from those globals. The result is the parsed text
  // of "pre_geom", which stays in the run directory for read_back.
  Native extrude(const std::string &mesh2D, int model = 0) {
    write("pre_geom2D", mesh2D);
    translate_2D_to_3D("pre_geom2D", "pre_geom", model);
    return parse(qvtest::read_text(path("pre_geom")));
  }
  // Reads the extruded file back as the mesh input does.
  _MESHED_MODEL read_back() {
    // Zero-initialised, so the counts and array pointers start empty before the reader fills them.
    _MESHED_MODEL m{};
    _FFILE *file = ffile_create("pre_geom", FFILE_TEXT);
    read_VUZAV_geom_data(&m, file, 0, 0, v_element_nodes_list);
    // The name is released first because it is reached through the file structure freed next.
    FREE(&file->name);
    FREE(&file);
    return m;
  }
};

// Releases the arrays that read_back obtained. Call it after the last check on the model, since
// the surface elements refer to their nodes by pointer.
void free_model(_MESHED_MODEL &m) {
  FREE(&m.nodes);
  FREE(&m.v_elements);
  FREE(&m.input_s_elements);
}

void translation(double dz, double pitch = 0.0) {
  geometry_2D = _GEOMETRY_2D{};
  geometry_2D.GEOMETRY = 1;
  geometry_2D.DELTA_Z = dz;
  geometry_2D.PITCH = pitch;
  // What the control input leaves in the twist fields; the extrusion resets them.
  geometry_2D.pitch_cos = 0.3;
  geometry_2D.pitch_sin = 0.7;
}

// Takes the layer angle in degrees and stores it in radians. With kind 3, no_layers = 0 asks for
// the full circle, while kind 2 gives one layer centred on the section.
void rotation(int kind, double degrees, int no_layers) {
  geometry_2D = _GEOMETRY_2D{};
  geometry_2D.GEOMETRY = kind;
  geometry_2D.DELTA_THETA = degrees * std::numbers::pi / 180.0;
  geometry_2D.NO_LAYERS = no_layers;
}

// Unit square at z = 0, listed counter-clockwise, as element 10 with code 204 and material 5. The
// last two digits of a code are the number of nodes.
const char *const kSquare =
    "GRID    (I12,3E16.8)\n"
    "1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n      -1\n"
    "CONC    (8I12)\n"
    "10 204 5 1 2 3 4\n      -1\n";

// Puts the heading card and the control card in front of the remaining cards. The control values
// follow the order of the heading, so "2 1 1 0 0 0 0" means two layers, one base material, one
// layer record and listed positions.
std::string layers_file(const std::string &control, const std::string &rest) {
  return "* NO_LAYERS * NO_BASE_MAT * NO_LAYER_DATA* NO_Z_DATA * COORD_ID * NO_SURFS * EX_DIREC *\n" + control + "\n" +
         rest;
}


// ---- numberings ------------------------------------------------------------------------

TEST(Extrusion, LayerOffsetFromTheLargestNodeNumber) {
  // The offset is the next multiple of 1000 strictly above the largest number. 1000 itself must
  // give 2000, because with an offset of 1000 the copy of node 0 + 1000 would leave no room above
  // the base numbers.
  const std::vector<std::pair<int, int>> cases = {{999, 1000}, {1000, 2000}, {1500, 2000}, {2, 1000}};
  for (auto [largest, offset] : cases) {
    ExtrusionRun run;
    translation(0.1);
    const std::string mesh = "GRID\n1 0 0 0\n" + std::to_string(largest) + " 1 0 0\n-1\nCONC\n1 102 3 1 " +
                             std::to_string(largest) + "\n-1\n";
    Native m = run.extrude(mesh);
    EXPECT_EQ(max_grid_no, offset) << largest;
    EXPECT_EQ(max_grid_no0, offset) << largest;
    // The line becomes a quadrilateral that runs back along the upper copy. For largest = 1000 its
    // nodes are 1, 1000, 3000 and 2001, and its number 2 follows the 2-D element's 1.
    EXPECT_EQ(m.elements.back(), (Element{2, 204, 3, {1, largest, largest + offset, 1 + offset}})) << largest;
  }
}

TEST(Extrusion, NodeNumbersBeyondThirtyTwoBitsStop) {
  ExtrusionRun run;
  // The angles add up to 300 degrees, less than a full turn, so the numbering is what stops the
  // run: 3000000 layers with an offset of 1000 need about 3e9, above the 32-bit limit of
  // 2147483647.
  rotation(3, 0.0001, 3000000);
  run.write("pre_geom2D", "GRID\n1 1 0 0\n2 2 0 0\n-1\nCONC\n1 102 3 1 2\n-1\n");
  EXPECT_EXIT(translate_2D_to_3D("pre_geom2D", "pre_geom", 0), testing::ExitedWithCode(1),
              "Node numbers of the extruded mesh exceed");
}

// Turning keeps the first node and reverses the rest, 1 2 3 4 to 1 4 3 2. Both the 2-D element and
// the two faces of the hexahedron must show it, otherwise the swept volume would be negative.
TEST(Extrusion, ClockwiseQuadrilateralIsTurnedInEveryCopy) {
  ExtrusionRun run;
  translation(0.5);
  Native m = run.extrude("GRID\n1 0 0 0\n2 0 1 0\n3 1 1 0\n4 1 0 0\n-1\nCONC\n7 204 2 1 2 3 4\n-1\n");
  const std::vector<Element> expected = {{7, 204, 2, {1, 4, 3, 2}}, {8, 308, 2, {1, 4, 3, 2, 1001, 1004, 1003, 1002}}};
  EXPECT_EQ(m.elements, expected);
  // The control input's twist fields do not turn an untwisted translation.
  EXPECT_EQ(m.nodes[1002], (std::array<double, 3>{0, 1, 0.5}));
}

TEST(Extrusion, TwistedTranslation) {
  ExtrusionRun run;
  translation(0.25, 1.0);  // a quarter turn over the layer
  Native m = run.extrude(kSquare);
  // Node 2 starts at (1, 0, 0) and is carried by the quarter turn to (0, 1) at z = 0.25, while its
  // base copy stays unturned.
  EXPECT_NEAR(m.nodes[1002][0], 0.0, 1e-12);
  EXPECT_NEAR(m.nodes[1002][1], 1.0, 1e-12);
  EXPECT_NEAR(m.nodes[1002][2], 0.25, 1e-12);
  EXPECT_EQ(m.nodes[2], (std::array<double, 3>{1, 0, 0}));
}

// Checks how many node and element layers a rotation writes. An open sweep has one more node layer
// than element layers; a closed one has equal counts, because the last element layer joins the
// first node layer.
TEST(Extrusion, RotationLayerCounts) {
  struct Case {
    int kind;
    double degrees;
    int no_layers, node_layers, element_layers;
    bool closed;
  };
  // Thirty degrees closes after 360 / 30 = 12 layers, whether the count is left at 0 or given as
  // 12. Three layers stay open and need four node layers.
  const std::vector<Case> cases = {
      {2, 10, 0, 2, 1, false}, {3, 30, 0, 12, 12, true}, {3, 30, 12, 12, 12, true}, {3, 30, 3, 4, 3, false}};
  for (const Case &c : cases) {
    ExtrusionRun run;
    rotation(c.kind, c.degrees, c.no_layers);
    Native m = run.extrude("GRID\n1 1 0 0\n2 2 0 0\n3 2 0 1\n4 1 0 1\n-1\nCONC\n1 204 1 1 2 3 4\n-1\n");
    EXPECT_EQ(static_cast<int>(m.nodes.size()), 4 * c.node_layers) << c.kind << " " << c.no_layers;
    EXPECT_EQ(static_cast<int>(m.elements.size()), 1 + c.element_layers);
    const Element &last = m.elements.back();
    // Index 4 is the first node of the hexahedron's upper face. In an open sweep of three layers
    // it is 3001; in a closed ring it is node 1 again.
    const int top = c.closed ? 0 : c.element_layers * 1000;
    EXPECT_EQ(last.nodes[4], 1 + top) << c.kind << " " << c.no_layers;
    // The single layer is centred on the section, so 10 degrees puts the base nodes at -5 and the
    // upper ones at +5.
    if (c.kind == 2) {
      // Nine digits are written.
      EXPECT_NEAR(std::atan2(m.nodes[1][1], m.nodes[1][0]) * 180 / std::numbers::pi, -5.0, 1e-7);
      EXPECT_NEAR(std::atan2(m.nodes[1001][1], m.nodes[1001][0]) * 180 / std::numbers::pi, 5.0, 1e-7);
    }
  }
}

// Node 1 at x = 0.00005 is close enough to the axis to count as on it, so 1001 and 2001 are not
// written. The loop over the elements then makes sure that none refers to such a left-out copy.
TEST(Extrusion, NodeOnTheAxisWrittenOnce) {
  ExtrusionRun run;
  rotation(3, 90, 2);
  Native m = run.extrude("GRID\n1 0.00005 0 0\n2 1 0 0\n3 1 0 1\n-1\nCONC\n1 203 1 1 2 3\n-1\n");
  EXPECT_EQ(m.node_order, (std::vector<int>{1, 2, 3, 1002, 1003, 2002, 2003}));
  for (const Element &e : m.elements)
    for (int n : e.nodes) EXPECT_TRUE(m.nodes.count(n)) << e;
}

// ---- elements on the axis -----------------------------------------------------------------

TEST(AxisElements, SweptElementsAndCuts) {
  // Sweeps one element of each kind that touches the axis. The names of the triangle, line and
  // quadrilateral cases count corners from 0, so "nodes 0 and 2" are the grid nodes 1 and 3.
  struct Case {
    const char *what;
    std::string grid;  // nodes 1 .. n in (x, z)
    int code;
    std::vector<Element> expected;  // the 2-D part and one element layer
  };
  // The 2-D elements below are given in the orientation the extrusion keeps;
  // the first element layer has B = 0 and T = 1000.
  const std::vector<Case> cases = {
      {"triangle with nodes 0 and 2 on the axis",
       "1 0 0 1\n2 1 0 0.5\n3 0 0 0\n",
       203,
       {{1, 203, 4, {1, 2, 3}}, {2, 304, 4, {3, 2, 1002, 1}}}},
      {"triangle with only node 1 on the axis",
       "1 1 0 0\n2 0 0 0.5\n3 1 0 1\n",
       203,
       {{1, 203, 4, {1, 2, 3}}, {2, 306, 4, {2, 3, 1, 2, 1003, 1001}}}},
      {"line with node 1 on the axis", "1 1 0 0\n2 0 0 0\n", 102, {{1, 102, 4, {1, 2}}, {2, 203, 4, {2, 1001, 1}}}},
      {"line on the axis sweeps nothing", "1 0 0 0\n2 0 0 1\n", 102, {{1, 102, 4, {1, 2}}}},
      {"quadrilateral with only corner 0 on the axis, equal diagonals",
       "1 0 0 1\n2 1 0 2\n3 2 0 1\n4 1 0 0\n",
       204,
       {{1, 203, 4, {1, 2, 3}}, {2, 203, 4, {1, 3, 4}}}},
      {"quadrilateral with only corner 2 on the axis, shorter diagonal 1-3",
       "1 2 0 1\n2 1 0 0.6\n3 0 0 1\n4 1 0 1.4\n",
       204,
       {{1, 203, 4, {3, 4, 2}}, {2, 203, 4, {4, 1, 2}}}},
  };

  for (const Case &c : cases) {
    // A fresh run for each case restarts the element numbering, on which the expected numbers
    // depend.
    ExtrusionRun run;
    rotation(3, 90, 1);
    std::string mesh = "GRID\n" + c.grid + "-1\nCONC\n1 " + std::to_string(c.code) + " 4";
    // The code modulo 100 gives the number of nodes to list, for example 3 for 203.
    for (int a = 1; a <= c.code % 100; a++) mesh += " " + std::to_string(a);
    mesh += "\n-1\n";
    Native m = run.extrude(mesh);
    // The leading elements: the 2-D part, then the first swept element.
    ASSERT_GE(m.elements.size(), c.expected.size()) << c.what;
    // Compares the leading part of the output because a cut quadrilateral also sweeps its two
    // triangles into elements that follow the expected ones.
    for (size_t k = 0; k < c.expected.size(); k++) EXPECT_EQ(m.elements[k], c.expected[k]) << c.what;
  }
}

// Calls the axis treatment directly on a mesh loaded by read_2D_data, which must come first so
// that first_2D_element has something to return. A result of 1 means the element was written here;
// 0 leaves it to the ordinary sweep.
TEST(AxisElements, WorkedPrismOfAQuadrilateralEdge) {
  ExtrusionRun run;
  rotation(3, 90, 1);
  run.write("pre_geom2D", "GRID\n1 0 0 0\n2 1 0 0\n3 1 0 1\n4 0 0 1\n-1\nCONC\n1 204 4 1 2 3 4\n-1\n");
  _NODE *list;
  int n, max_element;
  read_2D_data("pre_geom2D", &list, &n, &max_element);
  FILE *out = tmpfile();
  // The last number in use, so the prism is written as element 2.
  element_no = 1;
  // Unoriented, as given: the search from node 0 finds node 3.
  EXPECT_EQ(element_contacting_z_axis(out, first_2D_element(), 0, 1000, 4), 1);
  // The stream was just written, and it must be repositioned before it may be read.
  rewind(out);
  char text[512] = {};
  // Reads one byte less than the zeroed buffer holds, which keeps the text terminated.
  fread(text, 1, sizeof(text) - 1, out);
  fclose(out);
  // The element lines come without a heading, so the CONC card is put in front for the parser.
  Native m = parse(std::string("CONC    (8I12)\n") + text);
  ASSERT_EQ(m.elements.size(), 1u);
  // Nodes 1 and 4 lie on the axis. The prism therefore has the triangle 4 3 1003 at one end and 1
  // 2 1002 at the other, with the axis edge 4-1 between them.
  EXPECT_EQ(m.elements[0], (Element{2, 306, 4, {4, 3, 1003, 1, 2, 1002}}));
  // Translation kinds leave every element to the ordinary rule.
  geometry_2D.GEOMETRY = 1;
  // No output is expected for a translation, so no stream is needed.
  EXPECT_EQ(element_contacting_z_axis(nullptr, first_2D_element(), 0, 1000, 4), 0);
  translate_2D_to_3D("pre_geom2D", "pre_geom", 0);  // releases the 2-D mesh
}

// Two cases bypass the cut to reach the messages of the axis treatment itself; the third goes
// through the whole extrusion. Corners are counted from 0 in the names.
TEST(AxisElements, ElementsThatCannotBeSwept) {
  struct Case {
    const char *what, *grid, *message;
    bool direct;  // the axis treatment called on the element as read, without the cut
  };
  const std::vector<Case> cases = {
      {"corners 1 and 3 on the axis", "1 1 0 0\n2 0 0 1\n3 1 0 2\n4 0 0 3\n",
       "Element No\\.1, type 204 is not allowable\\. \\*\\*\\*", true},
      {"one corner on the axis without the cut", "1 0 0 1\n2 1 0 2\n3 2 0 1\n4 1 0 0\n",
       "Element No\\.1, type 204 is not allowable\\. The element contacting to the axis in one point\\.", true},
      {"three corners on the axis", "1 0 0 0\n2 1 0 0\n3 0 0 2\n4 0 0 1\n", "Element No\\.1, type 204 is not allowable",
       false},
  };
  for (const Case &c : cases) {
    ExtrusionRun run;
    rotation(3, 90, 1);
    run.write("pre_geom2D", std::string("GRID\n") + c.grid + "-1\nCONC\n1 204 4 1 2 3 4\n-1\n");
    if (c.direct) {
      _NODE *list;
      int n, max_element;
      read_2D_data("pre_geom2D", &list, &n, &max_element);
      // The exit happens in a child process, so the mesh loaded above is still held by the test
      // process afterwards. The call that follows runs in the test process itself and must
      // therefore get through with the same mesh.
      EXPECT_EXIT(element_contacting_z_axis(stdout, first_2D_element(), 0, 1000, 4), testing::ExitedWithCode(1),
                  c.message)
          << c.what;
      translate_2D_to_3D("pre_geom2D", "pre_geom", 0);  // releases the 2-D mesh
    } else {
      EXPECT_EXIT(translate_2D_to_3D("pre_geom2D", "pre_geom", 0), testing::ExitedWithCode(1), c.message) << c.what;
    }
  }
}

// ---- volumes after reading back -------------------------------------------------------------

TEST(Extrusion, RotatedSectionsGiveThePolygonalRing) {
  struct Case {
    const char *what;
    int kind, no_layers;
    double degrees;
    int element_layers;
    double r1;
    std::string mesh;  // section [r1, 1] x [0, 0.5] in (x, z)
  };
  // The section from x = 0.5 to 1 in two quadrilaterals that meet at 0.75.
  const std::string ring =
      "GRID\n1 0.5 0 0\n2 0.75 0 0\n3 1 0 0\n4 0.5 0 0.5\n5 0.75 0 0.5\n6 1 0 0.5\n-1\n"
      "CONC\n1 204 1 1 2 5 4\n2 204 1 2 3 6 5\n-1\n";
  const std::string disc_quads =
      "GRID\n1 0 0 0\n2 0.5 0 0\n3 1 0 0\n4 0 0 0.5\n5 0.5 0 0.5\n6 1 0 0.5\n-1\n"
      "CONC\n1 204 1 1 2 5 4\n2 204 1 2 3 6 5\n-1\n";
  const std::string disc_triangles =
      "GRID\n1 0 0 0\n2 1 0 0\n3 1 0 0.5\n4 0 0 0.5\n-1\n"
      "CONC\n1 203 1 1 2 3\n2 203 1 1 3 4\n-1\n";
  // A quadrilateral with one corner on the axis (cut into two triangles) and
  // a triangle with an edge on the axis.
  const std::string disc_cut =
      "GRID\n1 0 0 0\n2 1 0 0\n3 1 0 0.5\n4 0.4 0 0.5\n5 0 0 0.5\n-1\n"
      "CONC\n1 204 1 1 2 3 4\n2 203 1 1 4 5\n-1\n";
  const std::vector<Case> cases = {
      {"ring of hexahedra, closed", 3, 0, 30, 12, 0.5, ring},
      {"ring of hexahedra, three layers", 3, 3, 30, 3, 0.5, ring},
      {"ring of hexahedra, one centred layer", 2, 0, 20, 1, 0.5, ring},
      {"disc: quadrilaterals with an edge on the axis", 3, 0, 45, 8, 0.0, disc_quads},
      {"disc: triangles with an edge or a corner on the axis", 3, 0, 60, 6, 0.0, disc_triangles},
      {"disc: a cut quadrilateral", 3, 4, 30, 4, 0.0, disc_cut},
  };
  for (const Case &c : cases) {
    ExtrusionRun run;
    rotation(c.kind, c.degrees, c.no_layers);
    run.extrude(c.mesh);
    _MESHED_MODEL m = run.read_back();
    const double dtheta = c.degrees * std::numbers::pi / 180.0;
    // Between two node layers the section sweeps a flat-sided wedge of area sin(dtheta) / 2 * (1 -
    // r1 * r1), times the height 0.5. Twelve layers of 30 degrees with r1 = 0.5 give 12 * 0.25 *
    // 0.75 * 0.5 = 1.125, below the 1.178 of the true annulus.
    const double expected = c.element_layers * std::sin(dtheta) / 2 * (1.0 - c.r1 * c.r1) * 0.5;
    // The native file holds nine significant digits of each coordinate.
    EXPECT_NEAR(mgtest::check_model(m), expected, 1e-8 * expected) << c.what;
    free_model(m);
  }
}

TEST(Extrusion, ClosedRingsWithTheCylindricalMetricGiveTheAnnulus) {
  // With the cylindrical metric of the rotation kinds the elements follow the
  // arcs, so the layers of a closed ring fill the annulus exactly, also those
  // whose nodes lie on both sides of the negative x axis. Layer angles that
  // put nodes exactly on it (180 degrees) and that do not.
  for (const double degrees : {30.0, 45.0, 40.0}) {
    ExtrusionRun run;
    rotation(3, degrees, 0);
    run.extrude(
        "GRID\n1 0.5 0 0\n2 0.75 0 0\n3 1 0 0\n4 0.5 0 0.5\n5 0.75 0 0.5\n6 1 0 0.5\n-1\n"
        "CONC\n1 204 1 1 2 5 4\n2 204 1 2 3 6 5\n-1\n");
    _MESHED_MODEL m = run.read_back();
    // The metric is a global choice that check_model works with, so it is set before the check and
    // put back to the Cartesian one before the next pass or test.
    set_cylindrical_metric_matrix();
    const double annulus = std::numbers::pi * (1.0 - 0.25) * 0.5;
    EXPECT_NEAR(mgtest::check_model(m), annulus, 1e-8 * annulus) << degrees;
    metric_matrix = metric_matrix_in_Cartecian;
    free_model(m);
  }
}

TEST(Extrusion, SlabWithSurfaceElementsOnTheLayerBoundaries) {
  ExtrusionRun run;
  geometry_2D.GEOMETRY = 4;
  // Three layers; surfaces of the base material on boundary 1, on boundary 2
  // reversed and on the top boundary 4.
  run.write("2D_to_3D", layers_file("3 1 1 1 0 3 0",
                                    "1 0 1 0\n4 0.3 0 0\n* BASE *\n5\n* FROM *\n3 3 6\n"
                                    "* SURF *\n5 21 1\n5 22 -2\n5 23 4\n"));
  // Must follow the writing of "2D_to_3D" and precede the extrusion, which takes its boundaries
  // from the layers read here.
  read_layers();
  Native text = run.extrude(kSquare);
  const std::vector<Element> surfaces(text.elements.end() - 3, text.elements.end());
  // Boundary k carries the node offset (k - 1) * 1000, so boundary 4 uses 3001 to 3004. The minus
  // sign of -2 reverses the node order. The numbers start at 14 because the three volumes take 11
  // to 13.
  const std::vector<Element> expected = {
      {14, 204, 21, {1, 2, 3, 4}}, {15, 204, 22, {1004, 1003, 1002, 1001}}, {16, 204, 23, {3001, 3002, 3003, 3004}}};
  EXPECT_EQ(surfaces, expected);
  _MESHED_MODEL m = run.read_back();
  EXPECT_EQ(m.no_v_elements, 3);
  // The unit square over a height of 0.3. The record "3 3 6" gives the third layer material 6.
  EXPECT_NEAR(mgtest::check_model(m), 0.3, 1e-12);
  EXPECT_EQ(m.v_elements[2].material_id, 6);
  // The 2-D quadrilateral and the three copies are the model's surface elements.
  ASSERT_EQ(m.no_input_s_elements, 4);
  // Ratio 1 divides 0 to 0.3 evenly, which puts boundary 2 at 0.1 and boundary 4 at 0.3. The first
  // entry is the 2-D element itself.
  const double z[4] = {0.0, 0.0, 0.1, 0.3};
  const int ids[4] = {5, 21, 22, 23};
  for (int s = 0; s < 4; s++) {
    EXPECT_EQ(m.input_s_elements[s].property_id, ids[s]);
    for (int a = 0; a < 4; a++) EXPECT_NEAR(m.input_s_elements[s].nodes[a]->z, z[s], 1e-15) << s;
  }
  free_model(m);
}

TEST(Extrusion, LayeredMaterialsGapsAndForeignMaterials) {
  ExtrusionRun run;
  geometry_2D.GEOMETRY = 4;
  run.write("2D_to_3D", layers_file("2 1 1 0 0 0 0", "0\n1\n2\n* BASE *\n5\n* FROM *\n1 1 0\n"));
  read_layers();
  Native m = run.extrude(
      "GRID\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 2 0 0\n-1\nCONC\n10 204 5 1 2 3 4\n11 203 8 2 5 3\n-1\n");
  // The first layer has material 0 and is left as a gap, and material 8 is not among the base
  // materials, so element 11 is not swept. What remains is the second layer above element 10,
  // between the offsets 1000 and 2000.
  const std::vector<Element> expected = {{10, 204, 5, {1, 2, 3, 4}},
                                         {11, 203, 8, {2, 5, 3}},
                                         {12, 308, 5, {1001, 1002, 1003, 1004, 2001, 2002, 2003, 2004}}};
  EXPECT_EQ(m.elements, expected);
}

TEST(Extrusion, LayeredRotationInACoordinateSystemWithUnits) {
  ExtrusionRun run;
  // System 7 has its origin 0.002 m up the z axis. It has to be registered before read_layers,
  // whose control card names it as COORD_ID.
  _COORDINATE frame{7, 1, {0, 0, 0.002}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  coordinates = &frame;
  no_coordinates = 1;
  input_mesh_file_type.UNIT = 1;  // the mesh is in millimetres
  geometry_2D.GEOMETRY = 4;
  run.write("2D_to_3D", layers_file("2 1 1 0 7 0 1", "0\n90\n180\n* BASE *\n5\n* FROM *\n1 2 5\n"));
  read_layers();
  Native m = run.extrude("GRID\n1 0 0 0\n2 10 0 0\n3 10 0 5\n-1\nCONC\n1 203 5 1 2 3\n-1\n");
  // Angles are degrees; the origin moves into millimetres; the axis node stays once.
  EXPECT_NEAR(m.nodes[1002][0], 0.0, 1e-12);
  // Node 2 at radius 10 is turned by 90 degrees to (0, 10), and the origin adds 0.002 m = 2 mm to
  // its z.
  EXPECT_NEAR(m.nodes[1002][1], 10.0, 1e-12);
  EXPECT_NEAR(m.nodes[1002][2], 2.0, 1e-12);
  EXPECT_NEAR(m.nodes[2003][0], -10.0, 1e-12);
  EXPECT_EQ(m.nodes.count(1001), 0u);
  // The frame is a local variable, so the global pointer must be cleared before it goes out of
  // scope.
  coordinates = nullptr;
  no_coordinates = 0;
}

TEST(Extrusion, UnitOfTheTwoDimensionalFileAppliedOnce) {
  struct Case {
    int card_unit;
    double written_x, metres_x, written_z;
  };
  // A "UNIT MM" 2-D file: x = 20 mm, extruded by DELTA_Z = 0.01 m.
  const std::vector<Case> cases = {{0, 0.02, 0.02, 0.01}, {1, 20.0, 0.02, 10.0}, {2, 20000.0, 0.02, 10000.0}};
  for (const Case &c : cases) {
    ExtrusionRun run;
    input_mesh_file_type.UNIT = c.card_unit;
    translation(0.01);
    Native m = run.extrude("UNIT MM\nGRID\n1 0 0 0\n2 20 0 0\n3 20 10 0\n-1\nCONC\n1 203 1 1 2 3\n-1\n");
    EXPECT_NEAR(m.nodes[1002][0], c.written_x, 1e-9 * c.written_x) << c.card_unit;
    EXPECT_NEAR(m.nodes[1002][2], c.written_z, 1e-9 * c.written_z) << c.card_unit;
    _MESHED_MODEL back = run.read_back();
    // Index 4 is the upper copy of node 2, as the six nodes are stored as 1, 2, 3, 1001, 1002,
    // 1003. Whatever unit was written, the reader must return metres.
    EXPECT_NEAR(back.nodes[4].x, c.metres_x, 1e-15) << c.card_unit;
    EXPECT_NEAR(back.nodes[4].z, 0.01, 1e-15) << c.card_unit;
    free_model(back);
  }
}

// Blank lines stand between nodes, between blocks and inside an element record whose nodes follow
// on a later line. All three nodes must still arrive, giving six after one layer.
TEST(Extrusion, BlankLinesDoNotEndTheFile) {
  ExtrusionRun run;
  translation(1.0);
  Native m = run.extrude("GRID\n1 0 0 0\n\n2 1 0 0\n   \n3 0 1 0\n-1\n\nCONC\n\n1 203 1\n\n 1 2 3\n-1\n");
  EXPECT_EQ(m.nodes.size(), 6u);
  ASSERT_EQ(m.elements.size(), 2u);
  EXPECT_EQ(m.elements[1], (Element{2, 306, 1, {1, 2, 3, 1001, 1002, 1003}}));
}

TEST(Extrusion, InputErrors) {
  struct Case {
    const char *what, *mesh, *message;
  };
  const std::vector<Case> cases = {
      {"missing node", "GRID\n1 0 0 0\n2 1 0 0\n-1\nCONC\n5 203 1 1 2 3\n-1\n",
       "Node 3 is not found for element No\\. 5 in translate_2D_to_3D"},
      {"repeated node", "GRID\n1 0 0 0\n1 1 0 0\n-1\n", "Node No\\.1 is input in double"},
      {"quadratic element", "GRID\n1 0 0 0\n2 1 0 0\n3 0 1 0\n-1\nCONC\n4 206 1 1 2 3 1 2 3\n-1\n",
       "Element No\\.4, type 206 is not allowable"},
  };
  for (const Case &c : cases) {
    ExtrusionRun run;
    translation(1.0);
    run.write("pre_geom2D", c.mesh);
    // Each error ends a child process with code 1, so the loop can go on to the next case.
    EXPECT_EXIT(translate_2D_to_3D("pre_geom2D", "pre_geom", 0), testing::ExitedWithCode(1), c.message) << c.what;
  }
}

// The deformed file names just node 2, which on its own would give an offset of 1000. Its copy
// must be 2002, so the offset 2000 from the mesh's largest number 1200 has to be kept; the mesh is
// therefore extruded first.
TEST(Extrusion, DeformedMeshNodesTakeTheMeshNumbers) {
  ExtrusionRun run;
  translation(0.5);
  run.extrude("GRID\n1 0 0 0\n2 1 0 0\n1200 0 1 0\n-1\nCONC\n1 203 1 1 2 1200\n-1\n");
  ASSERT_EQ(max_grid_no0, 2000);
  run.write("deform_mesh2D", "GRID\n2 1.5 0 0\n-1\n");
  translate_nodes_2D_to_3D("deform_mesh2D", "deform_mesh");
  const std::string text = qvtest::read_text(run.path("deform_mesh"));
  Native m = parse(text);
  EXPECT_EQ(m.node_order, (std::vector<int>{2, 2002}));
  EXPECT_EQ(m.nodes[2002], (std::array<double, 3>{1.5, 0, 0.5}));
  EXPECT_TRUE(m.elements.empty());
  // The heading of the element block is written even though there are no elements.
  EXPECT_NE(text.find("CONC    (8I12)\n"), std::string::npos);
}

}  // namespace extrusion_test
