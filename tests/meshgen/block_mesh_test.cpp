// The block-mesh section and the block mesh generators: the section's cards
// and card errors, the worked numberings of the generators, and for every
// element kind and split a valid, conforming mesh whose element volumes sum
// to the box and to the material box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "meshgen/block_data_reader.h"
#include "meshgen/generate_block_mesh.h"
#include "meshgen_test_support.h"

using mgtest::GenRun;
using mgtest::numbers_of;

namespace {

// An axis with the given bounds and counts; a negative count gets uniform weights.
void set_axis(mesh_of_block &a, std::array<double, 4> b, std::array<int, 3> n) {
  // The axes are globals, so everything is reset first and nothing of an earlier test remains.
  a = mesh_of_block{};
  a.air_lower = b[0];
  a.mat_lower = b[1];
  a.mat_upper = b[2];
  a.air_upper = b[3];
  a.div_air_lower = n[0];
  a.div_mat = n[1];
  a.div_air_upper = n[2];
  // The weights are sized by the absolute count, one for each division: -3 gives three of them,
  // which a test may then overwrite with graded ones.
  a.ratio_air_lower = division_ratio(std::abs(n[0]));
  a.ratio_mat = division_ratio(std::abs(n[1]));
  a.ratio_air_upper = division_ratio(std::abs(n[2]));
}

// Sets the globals that reading a section would set. The input mode stays 0 because the weights
// are put straight into the axes.
void set_kind(int type, int division, int hybrid_flag) {
  element_type = type;
  division_type = division;
  division_input = 0;
  hybrid = hybrid_flag;
}

// Both air zones have equal bounds and no divisions, so a single material cell of 1 x 2 x 3
// remains. The three different lengths make exchanged axes visible.
void one_cell_box() {
  set_axis(x_mesh, {0, 0, 1, 1}, {0, 1, 0});
  set_axis(y_mesh, {0, 0, 2, 2}, {0, 1, 0});
  set_axis(z_mesh, {0, 0, 3, 3}, {0, 1, 0});
}

// The generators allocate these two arrays and leave them to the caller.
void free_model(_MESHED_MODEL &m) {
  FREE(&m.nodes);
  FREE(&m.v_elements);
}

const char *const kSection =
    "* ELEMENT_TYPE * DIVISION_TYPE * RATIO_TYPE * HYBRID *\n"
    "%s\n"
    "* X *\n%s\n* Y *\n%s\n* Z *\n%s\n"
    "* XDIV *\n%s\n* YDIV *\n%s\n* ZDIV *\n%s\n"
    "%s";

// Each axis takes four bounds and three counts, in the order lower air, material, upper air. The
// text has to fit the buffer, as snprintf would cut off the end.
std::string section(const std::string &kind, const std::string &x, const std::string &y, const std::string &z,
                    const std::string &dx, const std::string &dy, const std::string &dz, const std::string &rest) {
  char buffer[2048];
  snprintf(buffer, sizeof(buffer), kSection, kind.c_str(), x.c_str(), y.c_str(), z.c_str(), dx.c_str(), dy.c_str(),
           dz.c_str(), rest.c_str());
  return buffer;
}

}  // namespace

// ---- the section --------------------------------------------------------------------

TEST(BlockData, GradedZonesByRatioAndByList) {
  GenRun run;
  // RATIO_TYPE 1: x material -3 with ratio 4 (weights 1, 2, 4), z lower air
  // -1 still reads its ratio card.
  run.open_control_input(section("0 1 1 7", "-0.01 0 0.07 0.08", "0 0 1 1", "-1 0 1 2", "1 -3 1", "0 2 0", "-1 1 2",
                                 "* DIVISION_RATIO *\n4\n* DIVISION_RATIO *\n5\nNEXT\n"));
  read_block_data();
  EXPECT_EQ(element_type, 0);
  EXPECT_EQ(division_type, 1);
  EXPECT_EQ(division_input, 1);
  EXPECT_EQ(hybrid, 7);
  EXPECT_EQ(x_mesh.air_lower, -0.01);
  EXPECT_EQ(x_mesh.air_upper, 0.08);
  EXPECT_EQ(x_mesh.div_mat, -3);
  ASSERT_NE(x_mesh.ratio_mat, nullptr);
  // The ratio is that of the last weight to the first. Three divisions have two steps between
  // them, so each step multiplies by the square root of 4: 1, 2, 4.
  EXPECT_DOUBLE_EQ(x_mesh.ratio_mat[0], 1.0);
  EXPECT_DOUBLE_EQ(x_mesh.ratio_mat[1], 2.0);
  EXPECT_DOUBLE_EQ(x_mesh.ratio_mat[2], 4.0);
  // One division has nothing to grade and its weight is 1 whatever the ratio. Its card, the 5,
  // must still be consumed, or the cards after it would be read out of step.
  EXPECT_EQ(x_mesh.ratio_air_lower[0], 1.0);
  EXPECT_EQ(y_mesh.ratio_air_lower, nullptr);
  EXPECT_EQ(y_mesh.ratio_air_upper, nullptr);
  EXPECT_EQ(z_mesh.ratio_air_lower[0], 1.0);
  char word[16];
  // Finding NEXT here shows that the reader took exactly the two ratio cards and nothing beyond
  // them.
  KavIO::readInputFileLine(ffile_control_input, word);
  EXPECT_STREQ(word, "NEXT");
  // The generator, with the counts made absolute, spaces the graded zone
  // 0.01, 0.02, 0.04.
  x_mesh.div_mat = 3;
  // The axis has 1 + 3 + 1 = 5 divisions and so six coordinates, c[0] to c[5]. The material length
  // 0.07 is shared out by weight: 0.07 / (1 + 2 + 4) = 0.01 for the first division.
  double *c = one_d_coordinates(5, &x_mesh);
  EXPECT_NEAR(c[1], 0.0, 1e-15);
  EXPECT_NEAR(c[2] - c[1], 0.01, 1e-15);
  EXPECT_NEAR(c[3] - c[2], 0.02, 1e-15);
  EXPECT_NEAR(c[4] - c[3], 0.04, 1e-15);
  EXPECT_NEAR(c[5], 0.08, 1e-15);
  FREE(&c);
  ffile_close(ffile_control_input);
}

TEST(BlockData, ListedWeightsOverTwoLinesAndNoRatioCardsForPositiveCounts) {
  GenRun run;
  run.open_control_input(section("2 0 0 0", "0 1 2 3", "0 1 2 3", "0 1 2 3", "1 -5 1", "1 1 1", "1 1 1",
                                 "* DIVISION_RATIO *\n1 2 3\n* more *\n4 5\nNEXT\n"));
  // With RATIO_TYPE 0 the weights themselves are listed, and reading goes on over further lines
  // until all five are there. The zones with positive counts have no card, so NEXT must follow
  // directly.
  read_block_data();
  ASSERT_NE(x_mesh.ratio_mat, nullptr);
  for (int i = 0; i < 5; i++) EXPECT_EQ(x_mesh.ratio_mat[i], i + 1.0);
  char word[16];
  KavIO::readInputFileLine(ffile_control_input, word);
  EXPECT_STREQ(word, "NEXT");
  ffile_close(ffile_control_input);
}

TEST(BlockData, CardErrors) {
  struct Case {
    const char *what;
    std::string text;
    int line;
  };
  // Bounds that give all three zones a length, so a row fails only for the entry it changes.
  const std::string b = "0 1 2 3";
  const std::vector<Case> cases = {
      {"ELEMENT_TYPE 4", section("4 0 0 0", b, b, b, "1 1 1", "1 1 1", "1 1 1", ""), 2},
      {"DIVISION_TYPE 3", section("0 3 0 0", b, b, b, "1 1 1", "1 1 1", "1 1 1", ""), 2},
      {"RATIO_TYPE 2", section("0 0 2 0", b, b, b, "1 1 1", "1 1 1", "1 1 1", ""), 2},
      {"bounds not ascending", section("0 0 0 0", b, "0 2 1 3", b, "1 1 1", "1 1 1", "1 1 1", ""), 6},
      {"ratio 0", section("0 0 1 0", b, b, b, "1 -2 1", "1 1 1", "1 1 1", "*\n0\n"), 16},
      {"ratio card of a one-division zone missing", section("0 0 1 0", b, b, b, "-1 1 1", "1 1 1", "1 1 1", ""), 14},
      {"six listed weights for five", section("0 0 0 0", b, b, b, "1 -5 1", "1 1 1", "1 1 1", "*\n1 2 3\n4 5 6\n"), 17},
      {"listed weight 0", section("0 0 0 0", b, b, b, "1 -2 1", "1 1 1", "1 1 1", "*\n1 0\n"), 16},
      {"listed weight not a number", section("0 0 0 0", b, b, b, "1 -2 1", "1 1 1", "1 1 1", "*\n1 x\n"), 16},
      {"no divisions in a zone with length", section("0 0 0 0", b, b, b, "0 1 1", "1 1 1", "1 1 1", ""), 10},
      {"divisions in a zone without length", section("0 0 0 0", b, "0 0 2 3", b, "1 1 1", "1 1 1", "1 1 1", ""), 12},
      {"count without absolute value",
       section("0 0 0 0", b, b, b, "1 1 1", "1 1 1", "1 1 " + std::to_string(INT_MIN), ""), 14},
  };
  for (const Case &c : cases) {
    GenRun run;
    run.write("input", c.text);
    // The file is opened inside the tested statement, so this happens in the child process that
    // exits. The outer parentheses keep the macro from taking the comma as the end of an argument.
    EXPECT_EXIT((ffile_open(ffile_control_input, "r"), read_block_data()), testing::ExitedWithCode(1),
                "Error in card No\\." + std::to_string(c.line) + " in file .*input\n Job stops\\.")
        << c.what;
  }
}

TEST(BlockData, EqualBoundsAndZeroCountsAccepted) {
  GenRun run;
  // An empty zone is valid if its bounds are equal and its count is 0. On x both air zones are
  // empty, on z the material zone between them. Empty zones get no weights.
  run.open_control_input(section("0 0 0 0", "0 0 1 1", "0 0 1 2", "0 1 1 2", "0 2 0", "0 1 1", "1 0 1", ""));
  read_block_data();
  EXPECT_EQ(x_mesh.ratio_air_lower, nullptr);
  EXPECT_EQ(x_mesh.ratio_air_upper, nullptr);
  EXPECT_EQ(z_mesh.ratio_mat, nullptr);
  ffile_close(ffile_control_input);
}

// ---- node blocks and materials --------------------------------------------------------

TEST(BlockMesh, SecondOrderTetrahedraNodeBlocks) {
  GenRun run(2);
  one_cell_box();
  set_kind(2, 0, 1);  // HYBRID plays no part
  _MESHED_MODEL m{};
  generate_block_mesh(&m);
  // The 8 corners come first, then the middle nodes of the 4 edges along x, 4 along y and 4 along
  // z, then 2 face centres for each direction: 8 + 12 + 6 = 26. The face centres are needed as
  // middle nodes of the diagonals that split the faces.
  ASSERT_EQ(m.no_nodes, 26);
  // Node numbers start at 1, array positions at 0.
  auto at = [&](int number) {
    return std::array<double, 3>{m.nodes[number - 1].x, m.nodes[number - 1].y, m.nodes[number - 1].z};
  };
  EXPECT_EQ(at(9), (std::array<double, 3>{0.5, 0, 0}));     // first x-edge mid-node
  EXPECT_EQ(at(13), (std::array<double, 3>{0, 1, 0}));      // first y-edge mid-node
  EXPECT_EQ(at(17), (std::array<double, 3>{0, 0, 1.5}));    // first z-edge mid-node
  EXPECT_EQ(at(21), (std::array<double, 3>{0, 1, 1.5}));    // x-face centre
  EXPECT_EQ(at(24), (std::array<double, 3>{0.5, 2, 1.5}));  // y-face centre
  EXPECT_EQ(at(26), (std::array<double, 3>{0.5, 1, 3}));    // z-face centre
  for (int e = 0; e < 5; e++) {
    EXPECT_EQ(m.v_elements[e].type, TETRA_N10E6);
    // Every mid-node lies halfway between its two corners.
    static const int edges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {1, 3}};
    // Row k of the table holds the corners of node 4 + k, so node 8 lies between corners 2 and 3.
    // The halved coordinates are exact in binary, which allows comparison for equality.
    _NODE **n = m.v_elements[e].nodes;
    for (int k = 0; k < 6; k++) {
      EXPECT_EQ(n[4 + k]->x, (n[edges[k][0]]->x + n[edges[k][1]]->x) / 2);
      EXPECT_EQ(n[4 + k]->y, (n[edges[k][0]]->y + n[edges[k][1]]->y) / 2);
      EXPECT_EQ(n[4 + k]->z, (n[edges[k][0]]->z + n[edges[k][1]]->z) / 2);
    }
  }
  free_model(m);
}

TEST(BlockMesh, TwoCellsShareTheirFaceCentre) {
  GenRun run(2);
  set_axis(x_mesh, {0, 0, 2, 2}, {0, 2, 0});
  set_axis(y_mesh, {0, 0, 1, 1}, {0, 1, 0});
  set_axis(z_mesh, {0, 0, 1, 1}, {0, 1, 0});
  set_kind(2, 0, 0);
  _MESHED_MODEL m{};
  generate_block_mesh(&m);
  // Two separate cells would have 2 * 26 = 52 nodes. The common face has 4 corners, 4 edge nodes
  // and its centre, and counting these 9 once leaves 43.
  EXPECT_EQ(m.no_nodes, 43);
  EXPECT_EQ(m.no_v_elements, 10);
  EXPECT_NEAR(mgtest::check_model(m), 2.0, 1e-12);
  free_model(m);
}

TEST(BlockMesh, MaterialOnlyInTheCentreCell) {
  GenRun run;
  for (mesh_of_block *a : {&x_mesh, &y_mesh, &z_mesh}) set_axis(*a, {0, 1, 2, 3}, {1, 1, 1});
  set_kind(0, 0, 0);
  _MESHED_MODEL m{};
  generate_block_mesh(&m);
  ASSERT_EQ(m.no_v_elements, 27);
  // Elements are numbered cell by cell, so the middle one of 3 x 3 x 3 has index 9 + 3 + 1 = 13.
  // Material 1 is the inner box and 2 the air around it.
  for (int e = 0; e < 27; e++) EXPECT_EQ(m.v_elements[e].material_id, e == 13 ? 1 : 2) << e;
  free_model(m);
}

TEST(BlockMesh, GradedCountsBecomeAbsoluteAndAnEmptyAxisGivesAPlane) {
  GenRun run;
  set_axis(x_mesh, {0, 1, 2, 3}, {-2, -1, -3});
  set_axis(y_mesh, {0, 1, 2, 3}, {1, 1, 1});
  set_axis(z_mesh, {0, 0, 0, 0}, {0, 0, 0});
  set_kind(0, 0, 0);
  _MESHED_MODEL m{};
  generate_block_mesh(&m);
  // The generator writes the absolute counts back into the axis, so the signs are gone after the
  // call.
  EXPECT_EQ(x_mesh.div_air_lower, 2);
  EXPECT_EQ(x_mesh.div_mat, 1);
  EXPECT_EQ(x_mesh.div_air_upper, 3);
  // Six divisions along x give 7 nodes and three along y give 4. The empty z axis still has one
  // coordinate, which makes a single plane of 28 nodes without volume elements.
  EXPECT_EQ(m.no_nodes, 7 * 4);
  EXPECT_EQ(m.no_v_elements, 0);
  free_model(m);
}

TEST(BlockMesh, TooLargeAMeshStopsBeforeAllocating) {
  GenRun run;
  // Each axis has 1000002 divisions, so there would be about 1e18 nodes, far more than an int can
  // count.
  for (mesh_of_block *a : {&x_mesh, &y_mesh, &z_mesh}) set_axis(*a, {0, 1, 2, 3}, {1, 1000000, 1});
  set_kind(1, 0, 1);
  _MESHED_MODEL m{};
  EXPECT_EXIT(generate_block_mesh(&m), testing::ExitedWithCode(1),
              "block mesh of .* nodes and .* elements is too large");
}

// ---- every kind and split ---------------------------------------------------------------

namespace {

// Faces of the elements as sorted node-number sets: each is used by at most
// two elements, and a face used once lies on the outer boundary of the box.
void check_conforming(const _MESHED_MODEL &m, const double lo[3], const double hi[3]) {
  // Counts how often each face occurs. If two neighbours split their common face differently,
  // their faces do not match and turn up inside the box with a single use.
  std::map<std::vector<int>, int> faces;
  for (int e = 0; e < m.no_v_elements; e++) {
    const _V_ELEMENT *el = &m.v_elements[e];
    for (int f = 0; f < el->type->no_faces; f++) {
      const _S_ELEMENT_TYPE *ft = el->type->s_element_types[f];
      // Only the corners identify a face, so middle nodes play no part. Types that give no vertex
      // count use all their nodes.
      const int vertices = ft->no_vertices > 0 ? ft->no_vertices : ft->no_nodes;
      std::vector<int> key;
      // The face table counts local nodes from 1, hence the -1.
      for (int a = 0; a < vertices; a++) key.push_back(el->nodes[el->type->outward_surface_nodes[f][a] - 1]->number);
      // Neighbours list the nodes of a common face in different orders, and sorting gives both the
      // same key.
      std::sort(key.begin(), key.end());
      faces[key]++;
    }
  }
  for (const auto &[key, uses] : faces) {
    EXPECT_LE(uses, 2);
    if (uses != 1) continue;
    bool on_boundary = false;
    for (int d = 0; d < 3 && !on_boundary; d++)
      for (double plane : {lo[d], hi[d]}) {
        // All corners must lie in the same plane of the box; corners spread over different outer
        // planes do not make an outer face. The comparison is exact, so the generator has to
        // reproduce the outer bounds without rounding.
        bool all = true;
        for (int number : key) {
          const _NODE &n = m.nodes[number - 1];
          const double v = d == 0 ? n.x : (d == 1 ? n.y : n.z);
          all = all && v == plane;
        }
        on_boundary = on_boundary || all;
      }
    EXPECT_TRUE(on_boundary) << "inner face used once, first node " << key[0];
  }
}

}  // namespace

TEST(BlockMesh, EveryKindFillsTheBoxWithPositiveVolumes) {
  // The per_cell count holds for air cells and per_material_cell for cells of the material box.
  // They differ only in the hybrid rows, where a material cell stays one element and an air cell
  // becomes six; there the faces are not compared.
  struct Case {
    const char *what;
    int order, type, division, hybrid;
    bool quadratic_27;  // the 27-node variant, called directly
    int per_cell, per_material_cell;
    bool conforming;
  };
  const std::vector<Case> cases = {
      {"hexahedra", 1, 0, 0, 0, false, 1, 1, true},
      {"prisms", 1, 1, 0, 0, false, 2, 2, true},
      {"prisms whatever HYBRID says", 1, 1, 0, 1, false, 2, 2, true},
      {"five tetrahedra", 1, 2, 0, 0, false, 5, 5, true},
      {"six tetrahedra around a diagonal", 1, 2, 1, 0, false, 6, 6, true},
      {"six tetrahedra alternating", 1, 2, 2, 0, false, 6, 6, true},
      {"pyramids and tetrahedra", 1, 3, 0, 0, false, 4, 4, true},
      {"hybrid of hexahedra", 1, 0, 0, 1, false, 6, 1, false},
      {"hybrid of tetrahedra", 1, 2, 2, 1, false, 6, 1, false},
      {"hybrid of pyramids", 1, 3, 0, 1, false, 6, 1, false},
      {"20-node hexahedra", 2, 0, 0, 1, false, 1, 1, true},
      {"10-node tetrahedra", 2, 2, 0, 1, false, 5, 5, true},
      {"second order, six tetrahedra (first-order elements)", 2, 2, 1, 0, false, 6, 6, true},
      {"second order, pyramids (first-order elements)", 2, 3, 0, 0, false, 4, 4, true},
      {"27-node hexahedra", 2, 0, 0, 0, true, 1, 1, true},
  };
  // All three zones have a length on each axis, so the material box is surrounded by air. The
  // volumes are 3 * 2 * 0.25 = 1.5 for the whole box and 1 * 0.5 * 0.15 = 0.075 for the material.
  const double lo[3] = {-1.0, -0.5, 0.0}, hi[3] = {2.0, 1.5, 0.25};
  const double mat_lo[3] = {0.0, 0.0, 0.05}, mat_hi[3] = {1.0, 0.5, 0.2};
  for (const Case &c : cases) {
    GenRun run(c.order);
    set_axis(x_mesh, {lo[0], mat_lo[0], mat_hi[0], hi[0]}, {2, -3, 1});
    set_axis(y_mesh, {lo[1], mat_lo[1], mat_hi[1], hi[1]}, {1, 2, -2});
    set_axis(z_mesh, {lo[2], mat_lo[2], mat_hi[2], hi[2]}, {1, 1, 2});
    // Graded material zone along x.
    x_mesh.ratio_mat[0] = 1.0, x_mesh.ratio_mat[1] = 2.0, x_mesh.ratio_mat[2] = 4.0;
    set_kind(c.type, c.division, c.hybrid);
    _MESHED_MODEL m{};
    if (c.quadratic_27)
      generate_block_mesh_Q_hexa2(&m);
    else
      generate_block_mesh(&m);
    // The counts are taken without sign: 2 + 3 + 1, 1 + 2 + 2 and 1 + 1 + 2. Of the 120 cells 6
    // are material, so a hybrid mesh has 6 * 1 + 114 * 6 = 690 elements.
    const int cells = 6 * 5 * 4, mat_cells = 3 * 2 * 1;
    EXPECT_EQ(m.no_v_elements, mat_cells * c.per_material_cell + (cells - mat_cells) * c.per_cell) << c.what;
    const double box = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    const double mat_box = (mat_hi[0] - mat_lo[0]) * (mat_hi[1] - mat_lo[1]) * (mat_hi[2] - mat_lo[2]);
    EXPECT_NEAR(mgtest::check_model(m), box, 1e-12) << c.what;
    // The total volume would not show an element with the wrong material, so the material elements
    // are summed on their own.
    double material = 0.0;
    for (int e = 0; e < m.no_v_elements; e++)
      if (m.v_elements[e].material_id == 1) material += mgtest::element_volume(&m.v_elements[e]).volume;
    EXPECT_NEAR(material, mat_box, 1e-12) << c.what;
    // The volumes can add up even where faces do not match, which is why the faces are checked
    // separately.
    if (c.conforming) check_conforming(m, lo, hi);
    free_model(m);
  }
}

TEST(BlockMesh, TwentySevenNodeHexahedronLattice) {
  GenRun run(2);
  one_cell_box();
  set_kind(0, 0, 0);
  _MESHED_MODEL m{};
  generate_block_mesh_Q_hexa2(&m);
  ASSERT_EQ(m.no_nodes, 27);
  ASSERT_EQ(m.no_v_elements, 1);
  EXPECT_EQ(m.v_elements[0].type, HEXA_N27E54);
  // Lattice numbering K outer, J, I inner: corners 1, 3, 9, 7, 19, 21, 27, 25;
  // the face centres bottom 5, top 23, lowest x 13, highest x 15, lowest y 11,
  // highest y 17; the centre 14.
  EXPECT_EQ(numbers_of(m.v_elements[0].nodes, 27),
            (std::vector<int>{1,  3, 9,  7,  19, 21, 27, 25, 2,  8,  26, 20, 4, 22,
                              24, 6, 10, 12, 18, 16, 5,  23, 13, 15, 11, 17, 14}));
  // With i, j, k counted from 0 the number is 1 + i + 3j + 9k, so the centre is 1 + 1 + 3 + 9 =
  // 14, stored at index 13.
  EXPECT_EQ(m.nodes[13].x, 0.5);
  EXPECT_EQ(m.nodes[13].y, 1.0);
  EXPECT_EQ(m.nodes[13].z, 1.5);
  // The element's local node coordinates map onto the lattice positions.
  for (int a = 0; a < 27; a++) {
    // Local coordinates run from -1 to 1 and are mapped to 0 up to the side lengths 1, 2 and 3; a
    // local 0 gives the middle, such as 1.5 along z. This ties the node order of the element type
    // to the order the generator uses.
    const double *l = HEXA_N27E54->node_local_coordinates[a];
    EXPECT_EQ(m.v_elements[0].nodes[a]->x, (l[0] + 1) / 2 * 1.0);
    EXPECT_EQ(m.v_elements[0].nodes[a]->y, (l[1] + 1) / 2 * 2.0);
    EXPECT_EQ(m.v_elements[0].nodes[a]->z, (l[2] + 1) / 2 * 3.0);
  }
  free_model(m);
}

TEST(BlockMesh, SetVElementNodesCopiesTheTypesNodeCount) {
  GenRun run;
  _NODE list[4] = {};
  _NODE *pointers[4] = {&list[0], &list[1], &list[2], &list[3]};
  // One slot more than the four nodes of the type: the last must stay null, which shows that
  // copying stops at the type's node count.
  _NODE *slots[5] = {};
  _V_ELEMENT e{};
  // The element needs its pointer array before the call, since the nodes are written into these
  // slots.
  e.nodes = slots;
  set_v_element_nodes(&e, TETRA_N4E6, 9, 2, pointers);
  EXPECT_EQ(e.number, 9);
  EXPECT_EQ(e.type, TETRA_N4E6);
  EXPECT_EQ(e.material_id, 2);
  for (int a = 0; a < 4; a++) EXPECT_EQ(slots[a], &list[a]);
  EXPECT_EQ(slots[4], nullptr);
}
