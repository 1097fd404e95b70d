// The native result format through the writer table, the post geometry file
// and the element listing, on small hexahedral, tetrahedral and prism meshes.
#include "post/geometry_output.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "formats/output_file_type.h"
#include "formats/vuzav_post.h"
#include "test_support.h"

namespace {

// The golden files sit beside this test in the source tree; ctest gives the
// tests directory (a compiler launcher may have made __FILE__ relative).
std::string golden_dir() {
  if (const char *root = getenv("QV_TEST_SOURCE_DIR")) return std::string(root) + "/post/golden/";
  std::string here = __FILE__;
  // Keeps the directory part of the path: tests/post/a.cpp gives tests/post/golden/.
  return here.substr(0, here.rfind('/')) + "/golden/";
}

// A hand-built model: nodes, volume elements of one type, input surface
// elements, materials with output flags.
struct Mesh {
  // Element node lists hold pointers into this vector, and a later push_back may move its storage.
  // All nodes must therefore be added before the first volume or surface.
  std::vector<_NODE> nodes;
  std::vector<_V_ELEMENT> v;
  std::vector<_S_ELEMENT> s;
  // One inner list per element, in the same order as v and s, so that done() can pair them by
  // index.
  std::vector<std::vector<_NODE *>> v_nodes, s_nodes;
  std::vector<std::vector<double>> centres;
  _MESHED_MODEL model{};

  void node(int number, double x, double y, double z) {
    _NODE n{};
    n.x = x;
    n.y = y;
    n.z = z;
    n.number = number;
    nodes.push_back(n);
  }
  // Searches by node number, not by position. An unknown number gives nullptr, which volume()
  // would dereference, so element lists may name only nodes already added.
  _NODE *at(int number) {
    for (_NODE &n : nodes)
      if (n.number == number) return &n;
    return nullptr;
  }
  // The centre is the mean of the element's nodes, while the volume is taken from the caller and
  // not computed. For element 1002 of the tetrahedral mesh, x is (1e-3 + 0 + 0 + 1e-3) / 4 = 5e-4.
  void volume(int number, _V_ELEMENT_TYPE *type, std::vector<int> ns, int material_id, _MAT_PROPERTY *m,
              double vol) {
    std::vector<_NODE *> list;
    std::vector<double> c(3, 0.0);
    for (int k : ns) {
      list.push_back(at(k));
      c[0] += at(k)->x / ns.size();
      c[1] += at(k)->y / ns.size();
      c[2] += at(k)->z / ns.size();
    }
    v_nodes.push_back(list);
    centres.push_back(c);
    // The nodes and centre pointers stay null here, because the vectors they will point into are
    // still growing; done() fills them in.
    _V_ELEMENT e{};
    e.number = number;
    e.type = type;
    e.material_id = material_id;
    e.material = m;
    e.volume = vol;
    v.push_back(e);
  }
  void surface(int number, _S_ELEMENT_TYPE *type, std::vector<int> ns, int kind, int id, _SMAT_PROPERTY *p) {
    std::vector<_NODE *> list;
    for (int k : ns) list.push_back(at(k));
    s_nodes.push_back(list);
    _S_ELEMENT e{};
    e.number = number;
    e.type = type;
    e.property_type = kind;
    e.property_id = id;
    e.property = p;
    s.push_back(e);
  }
  // Connects the elements to their lists and the model to the vectors, once nothing more is added.
  // Adding an element afterwards calls for another done(). The returned model is a member, so the
  // Mesh must outlive its use and must not be copied. The next pointer is left alone, so chaining
  // survives a repeated call.
  _MESHED_MODEL *done() {
    for (size_t i = 0; i < v.size(); ++i) {
      v[i].nodes = v_nodes[i].data();
      v[i].centre = centres[i].data();
    }
    for (size_t i = 0; i < s.size(); ++i) s[i].nodes = s_nodes[i].data();
    model.nodes = nodes.data();
    model.no_nodes = static_cast<int>(nodes.size());
    model.v_elements = v.data();
    model.no_v_elements = static_cast<int>(v.size());
    model.input_s_elements = s.data();
    model.no_input_s_elements = static_cast<int>(s.size());
    return &model;
  }
};

// These records are shared by all tests of the file, and their ids and flags are whatever
// flag_materials() set last. A test therefore sets them before it writes anything.
_MAT_PROPERTY iron{}, air{};
_SMAT_PROPERTY sheet{};

void flag_materials(bool iron_out, bool air_out, bool sheet_out) {
  // The ids repeat the material and property numbers that the mesh builders pass to volume() and
  // surface(); the two must agree.
  iron.id = 3;
  air.id = 1;
  sheet.id = 7;
  iron.flags = iron_out ? MAT_FLAG_OUTPUT : 0;
  air.flags = air_out ? MAT_FLAG_OUTPUT : 0;
  sheet.flags = sheet_out ? 1 : 0;
}

// Two hexahedra sharing a face, an impedance face (kind 2) and a plain face.
void hexa_mesh(Mesh &m) {
  // Numbers run along x first, then y, then z: the node at (i, j, k) has number 1 + i + 3j + 6k.
  // The last one, (2, 1, 1), is node 12 at (1.0, 0.25, 0.1).
  int n = 1;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) m.node(n++, 0.5 * i, 0.25 * j, 0.1 * k);
  // bottom 1 2 5 4 / top 7 8 11 10
  m.volume(11, HEXA_N8E12, {1, 2, 5, 4, 7, 8, 11, 10}, 3, &iron, 0.0125);
  // Nodes 2, 5, 8 and 11 are shared with element 11. Both boxes have the volume 0.5 * 0.25 * 0.1 =
  // 0.0125.
  m.volume(12, HEXA_N8E12, {2, 3, 6, 5, 8, 9, 12, 11}, 1, &air, 0.0125);
  m.surface(21, QUAD_N4E4, {1, 2, 5, 4}, S_ELEMENT_IMPEDANCE, 7, &sheet);
  // The end face of element 12 at x = 1. A plain face carries no property record, only its id.
  m.surface(22, QUAD_N4E4, {3, 6, 12, 9}, S_ELEMENT_PLAIN, 40, nullptr);
}

// Two tetrahedra sharing a face.
void tetra_mesh(Mesh &m) {
  m.node(101, 0, 0, 0);
  m.node(102, 1e-3, 0, 0);
  m.node(103, 0, 1e-3, 0);
  m.node(104, 0, 0, 1e-3);
  m.node(105, 1e-3, 1e-3, 1e-3);
  // A corner tetrahedron with legs of 1e-3 has the volume 1e-9 / 6.
  m.volume(1001, TETRA_N4E6, {101, 102, 103, 104}, 3, &iron, 1.0 / 6.0e9);
  // The second tetrahedron is twice as large as the first, 1e-9 / 3, so that the two volumes
  // cannot be mixed up in a listing.
  m.volume(1002, TETRA_N4E6, {102, 103, 104, 105}, 1, &air, 1.0 / 3.0e9);
}

// One wedge and a gap face (kind 4) on its bottom triangle.
void prism_mesh(Mesh &m) {
  m.node(1, 0, 0, 0);
  m.node(2, 2, 0, 0);
  m.node(3, 0, 2, 0);
  m.node(4, 0, 0, -1.5);
  m.node(5, 2, 0, -1.5);
  m.node(6, 0, 2, -1.5);
  // The triangle with legs of 2 has area 2, and times the height 1.5 this gives the volume 3.
  // Nodes 4 to 6 lie below 1 to 3, at negative z.
  m.volume(123456, PRISM_N6E9, {1, 2, 3, 4, 5, 6}, 3, &iron, 3.0);
  m.surface(123457, TRIANGLE_N3E3, {1, 2, 3}, S_ELEMENT_GAP, 7, &sheet);
}

// Puts the output controls back to zero before setting its own, so a test must set further options
// such as SUF_OPTION after this call. The writer table is chosen last, when the code is in place.
// An elem of 2 gives the listing with the property number column, 1 the one without it.
void use_format(int code, int wide, int elem = 2) {
  set_v_element_types_of_orders(1, 1, 0);
  post_data_file = code;
  post_file_out = _POST_FILE_OUT{};
  post_file_out.MESH = 1;
  post_file_out.ELEM = elem;
  post_file_out.WIDE = wide;
  set_output_file_type();
}

// post_geom and elem of one model chain.
std::string geometry_of(qvtest::RunDirectory &run, _MESHED_MODEL *models) {
  ffile_post_set(post_data_file);
  output_geom_file(models, output_file_type);
  output_v_element_file(models);
  // Both files are read back at once, while they still hold the text of this model chain.
  std::string text = qvtest::read_text(run.path("post_geom"));
  text += qvtest::read_text(run.path("elem"));
  return text;
}

}  // namespace

// Golden files: post_geom and elem of the three meshes, per code and WIDE.
// Each was checked by hand against the record layouts of the native format.
TEST(NativeGeometry, GoldenFiles) {
  // Any value of the variable, even an empty one, turns updating on. Each file is then rewritten
  // before the comparison, so such a run compares the new text with itself and the files need
  // checking by hand.
  const bool update = getenv("QV_UPDATE_GOLDEN") != nullptr;
  for (int code : {2, 12, 15}) {
    for (int wide : {0, 1, 2}) {
      // A new directory for each combination, so that no file from another code or width is read
      // back.
      qvtest::RunDirectory run;
      use_format(code, wide);
      flag_materials(true, true, true);
      Mesh hexa, tetra, prism;
      hexa_mesh(hexa);
      tetra_mesh(tetra);
      prism_mesh(prism);
      std::string text = geometry_of(run, hexa.done());
      text += geometry_of(run, tetra.done());
      text += geometry_of(run, prism.done());
      // Code 2 with WIDE 0, for example, reads geometry_code2_wide0.txt. The one file holds
      // post_geom and elem of the hexahedra, then of the tetrahedra, then of the prism.
      const std::string name = golden_dir() + "geometry_code" + std::to_string(code) + "_wide" +
                               std::to_string(wide) + ".txt";
      if (update) qvtest::write_text(name, text);
      EXPECT_EQ(text, qvtest::read_text(name)) << name;
    }
  }
}

TEST(NativeGeometry, TwoModelsInChainOrder) {
  qvtest::RunDirectory run;
  use_format(2, 0);
  flag_materials(true, true, true);
  Mesh hexa, tetra;
  hexa_mesh(hexa);
  tetra_mesh(tetra);
  // Both meshes go through done() here, and the link is made on the model inside hexa, the same
  // one that is passed on below.
  hexa.done()->next = tetra.done();
  ffile_post_set(post_data_file);
  output_geom_file(&hexa.model, output_file_type);
  const std::string text = qvtest::read_text(run.path("post_geom"));
  // node block, element block, node block, element block
  size_t g1 = text.find("GRID"), c1 = text.find("CONC"), g2 = text.find("GRID", g1 + 1),
         c2 = text.find("CONC", c1 + 1);
  EXPECT_LT(g1, c1);
  EXPECT_LT(c1, g2);
  // Were the second GRID missing, g2 would be npos, the largest size_t, and this comparison would
  // fail even though the one before it holds.
  EXPECT_LT(g2, c2);
  // A row of the second model: its elements keep their own numbers instead of counting on from the
  // first model.
  EXPECT_NE(text.find("    1001     304       3     101     102     103     104\n"), std::string::npos);
}

TEST(NativeGeometry, SurfaceOption) {
  for (int suf : {0, 1}) {
    qvtest::RunDirectory run;
    use_format(2, 0);
    post_file_out.SUF_OPTION = suf;
    flag_materials(true, true, true);
    Mesh hexa;
    hexa_mesh(hexa);
    ffile_post_set(post_data_file);
    output_geom_file(hexa.done(), output_file_type);
    const std::string text = qvtest::read_text(run.path("post_geom"));
    EXPECT_NE(text.find("      21     204       7       1       2       5       4\n"), std::string::npos);
    // Comparing two truth values checks both cases at once: the plain face 22 must be absent with
    // option 0 and present with option 1. The impedance face 21 is expected either way.
    EXPECT_EQ(text.find("      22     204      40       3       6      12       9\n") != std::string::npos, suf == 1);
  }
}

// CADAS: the control data with the totals, all nodes of both models, then
// all elements; volume and surface elements of a model by ascending number
// (the volume element first at equal numbers), nodes in the CADAS order.
TEST(CadasGeometry, NodesFirstThenElementsMergedByNumber) {
  qvtest::RunDirectory run;
  use_format(6, 0);
  post_file_out.SUF_OPTION = 1;
  post_file_out.COIL_OPTION = 1;
  max_no_nodes_in_v_element = 8;
  flag_materials(true, true, true);
  Mesh hexa, tetra;
  hexa_mesh(hexa);
  tetra_mesh(tetra);
  // Gives a volume and a surface element the same number, for the tie rule. Surface 21 then falls
  // between the volumes 11 and 30, so writing volumes first and surfaces after would not match.
  hexa.v[1].number = 30;
  hexa.s[1].number = 30;
  hexa.done()->next = tetra.done();
  ffile_post_set(post_data_file);
  output_geom_file(&hexa.model, output_file_type);
  // The title line is 80 characters long: 18 of text, 58 blanks and 4 letters. Below it, 17 is 12
  // + 5 nodes, and 6 is two volumes and two faces of the hexahedral mesh plus two tetrahedra.
  std::string want = "QUORVANE-MJ OUTPUT" + std::string(58, ' ') + "EXPA\n" +
                     "      17       6       8     999       0       2       1\n";
  char line[64];
  // The node rows are built from the meshes themselves, in chain order and in the order the nodes
  // were added.
  for (Mesh *m : {&hexa, &tetra})
    for (const _NODE &n : m->nodes) {
      snprintf(line, sizeof line, "%8d%13.5e%13.5e%13.5e\n", n.number, n.x, n.y, n.z);
      want += line;
    }
  // In this order a hexahedron lists its second four nodes first: 1 2 5 4 7 8 11 10 becomes 7 8 11
  // 10 1 2 5 4. A tetrahedron swaps its last two nodes.
  want +=
      "      11    3080       3\n       7       8      11      10       1       2       5       4\n"
      "      21    2040       7\n       1       2       5       4\n"
      "      30    3080       1\n       8       9      12      11       2       3       6       5\n"
      "      30    2040      40\n       3       6      12       9\n"
      "    1001    3040       3\n     101     102     104     103\n"
      "    1002    3040       1\n     102     103     105     104\n";
  EXPECT_EQ(qvtest::read_text(run.path("post_geom")), want);
}

// With an output-material list only the selected materials' elements and
// their nodes are written, with the mesh's own numbers.
TEST(NativeGeometry, OutputMaterialsOnly) {
  qvtest::RunDirectory run;
  use_format(2, 0);
  post_file_out.NUMBER_OUTPUT_MATS = 1;
  // Only air is selected, so element 11, the faces 21 and 22 and the nodes 1, 4, 7 and 10, which
  // belong to element 11 alone, must all be gone.
  flag_materials(false, true, false);
  Mesh hexa;
  hexa_mesh(hexa);
  ffile_post_set(post_data_file);
  output_geom_file(hexa.done(), output_file_type);
  output_v_element_file(&hexa.model);
  const std::string text = qvtest::read_text(run.path("post_geom"));
  // The CONC record has 3 leading integers and 8 nodes. At 8 integers a line, the first line ends
  // after five nodes and the other three follow on the next.
  EXPECT_EQ(text,
            "GRID    (I8,3E13.5)\n"
            "       2  5.00000e-01  0.00000e+00  0.00000e+00\n"
            "       3  1.00000e+00  0.00000e+00  0.00000e+00\n"
            "       5  5.00000e-01  2.50000e-01  0.00000e+00\n"
            "       6  1.00000e+00  2.50000e-01  0.00000e+00\n"
            "       8  5.00000e-01  0.00000e+00  1.00000e-01\n"
            "       9  1.00000e+00  0.00000e+00  1.00000e-01\n"
            "      11  5.00000e-01  2.50000e-01  1.00000e-01\n"
            "      12  1.00000e+00  2.50000e-01  1.00000e-01\n"
            "      -1\n"
            "CONC    (8I8)\n"
            "      12     308       1       2       3       6       5       8\n"
            "       9      12      11\n"
            "      -1\n");
  // The centre of element 12 is the middle of the box from x = 0.5 to 1.0, hence 0.75.
  EXPECT_EQ(qvtest::read_text(run.path("elem")),
            "      No   Prop.No  Volume(m**3)    X(m)         Y(m)        Z(m)\n"
            "      12        1  1.25000e-02  7.50000e-01  1.25000e-01  5.00000e-02\n");
  // No material selected: the listing holds only its header line.
  flag_materials(false, false, false);
  // The second call replaces the listing written above instead of adding to it.
  output_v_element_file(&hexa.model);
  EXPECT_EQ(qvtest::read_text(run.path("elem")), "      No   Prop.No  Volume(m**3)    X(m)         Y(m)        Z(m)\n");
}

TEST(NativeGeometry, ElementListingNativeRows) {
  qvtest::RunDirectory run;
  // WIDE 1 brings eight decimals instead of five, and the last argument drops the property number
  // column.
  use_format(2, 1, 1);
  flag_materials(true, true, true);
  Mesh tetra;
  tetra_mesh(tetra);
  ffile_post_set(post_data_file);
  output_v_element_file(tetra.done());
  EXPECT_EQ(qvtest::read_text(run.path("elem")),
            "      No  Volume(m**3)    X(m)         Y(m)        Z(m)\n"
            "    1001  1.66666667e-10  2.50000000e-04  2.50000000e-04  2.50000000e-04\n"
            "    1002  3.33333333e-10  5.00000000e-04  5.00000000e-04  5.00000000e-04\n");
}

TEST(NativeRecords, TwentyNodeHexahedronAndDegeneratePrism) {
  int nodes[20];
  // Each node number equals its local position, so the expected rows show directly how the writer
  // reorders the nodes.
  for (int i = 0; i < 20; ++i) nodes[i] = i + 1;
  char buffer[4096];
  // Selects the format anew for each record, since the writers are reached through the table that
  // use_format() fills. The buffer needs no clearing: closing the stream ends the text with a null
  // byte.
  auto record = [&](int code, int wide, auto write) {
    use_format(code, wide);
    FILE *f = fmemopen(buffer, sizeof buffer, "w");
    write(f);
    fclose(f);
    return std::string(buffer);
  };
  const std::string three = record(2, 0, [&](FILE *f) {
    output_file_type.write_v_element(f, 5, HEXA_N20E12, nodes, 2, 1.0);
  });
  // The 20 nodes are spread as 5 + 8 + 7 over three lines, because the first line also carries
  // number, type and material.
  EXPECT_EQ(three,
            "       5     320       2       1       9       2      16       3\n"
            "      10       4      13      17      18      19      20       5\n"
            "      12       6      15       7      11       8      14\n");
  const std::string one = record(15, 0, [&](FILE *f) {
    output_file_type.write_v_element(f, 5, HEXA_N20E12, nodes, 2, 1.0);
  });
  // Code 15 keeps the node order but writes one long line, with the volume argument 1.0 in fourth
  // place.
  EXPECT_EQ(one,
            "       5     320       2 1.00000e+00       1       9       2      16       3      10       4      13"
            "      17      18      19      20       5      12       6      15       7      11       8      14\n");
  const std::string pyramid = record(2, 0, [&](FILE *f) {
    output_file_type.write_v_element(f, 9, PYRAMID_N5E8_PH, nodes, 4, 1.0);
  });
  // The five nodes are written as a prism of six, 1 3 2 and 1 4 5. Node 1 stands in both
  // triangles, which closes one edge to a point.
  EXPECT_EQ(pyramid, "       9     306       4       1       3       2       1       4\n       5\n");
  const std::string comma = record(12, 0, [&](FILE *f) {
    output_file_type.write_v_element(f, 9, TETRA_N4E6, nodes, 4, 1.0);
    int line[2] = {7, 8};
    output_file_type.write_l_element(f, 3, line, 6);
  });
  // In the comma form each node is followed by a comma and a blank, also the last one. For the
  // line element the id 6 is the last argument but comes before the nodes.
  EXPECT_EQ(comma, "9, 304, 4,1, 2, 3, 4, \n3, 102, 6,7, 8, \n");
}

// Result blocks: step, element values, node values and displacements.
TEST(NativeRecords, ResultBlocks) {
  // One whole output per code and width, so the order of the blocks is checked together with their
  // number formats. The closing -1 row looks the same in all four.
  struct Case {
    int code, wide;
    const char *text;
  } cases[] = {
      {2, 0,
       "STEP    (2I5,E11.0)\n    3    1  1.500e-03\nEVAL   3(I8,6E13.0)\n      12  1.00000e+00 -2.50000e-01\n"
       "      -1\nSTRE   3(I8,6E13.0)\n       4  1.00000e+00 -2.50000e-01\n      -1\nDISP    (I8,3E13.0)\n"
       "       4  1.00000e+00 -2.50000e-01  0.00000e+00\n"},
      {2, 1,
       "STEP    (2I5,E17.0)\n    3    1  1.500000000e-03\nEVAL   3(I8,6E16.0)\n      12  1.00000000e+00 "
       "-2.50000000e-01\n      -1\nSTRE   3(I8,6E16.0)\n       4  1.00000000e+00 -2.50000000e-01\n      -1\n"
       "DISP    (I8,3E16.0)\n       4  1.00000000e+00 -2.50000000e-01  0.00000000e+00\n"},
      {15, 2,
       "STEP    (2I5,E17.0)\n    3    1  1.500000000e-03\nEVAL   3(I12,6E16.0)\n          12  1.00000000e+00 "
       "-2.50000000e-01\n      -1\nSTRE   3(I12,6E16.0)\n           4  1.00000000e+00 -2.50000000e-01\n      -1\n"
       "DISP    (I12,3E16.0)\n           4  1.00000000e+00 -2.50000000e-01  0.00000000e+00\n"},
      {12, 0,
       "STEP,\n3, 1,   1.500e-03,\nEVAL, 3,\n12,   1.00000000e+00,  -2.50000000e-01, \n      -1\nSTRE, 3,\n"
       "4,   1.00000000e+00,  -2.50000000e-01, \n      -1\nDISP, 3,\n4,  1.00000000e+00, -2.50000000e-01,  "
       "0.00000000e+00,\n"},
  };
  for (const Case &c : cases) {
    // Must come before the calls below, which go through the table it fills.
    use_format(c.code, c.wide);
    char buffer[4096];
    FILE *f = fmemopen(buffer, sizeof buffer, "w");
    double values[2] = {1.0, -0.25};
    double d[3] = {1.0, -0.25, 0.0};
    // The label is passed to the writers, but none of the four expected texts contains it.
    char label[] = "ELEMENT - BX, BY";
    _FILE_TYPE &w = output_file_type;
    w.set_stored_area(1, 2, 1, 2, 1, 1);
    w.write_step(f, 3, data_B_E, 1.5e-3);
    w.write_eval_header(f, 3, data_B_E, 1.5e-3, label, 2);
    w.write_eval_data(f, 12, 2, values, 8);
    w.write_terminator2(f);
    w.write_nval_header(f, 3, data_B_N, 1.5e-3, label, 2);
    w.write_nval_data(f, 4, 2, values);
    w.write_terminator2(f);
    w.write_DISP_header(f, 3, data_Displacement_N, 1.5e-3, label, 3);
    w.write_disp_data(f, 4, d);
    // Adds nothing to the text in these formats: each expected output ends with the displacement
    // row. That block has no -1 row because no terminator is written after it.
    w.post_data_output(f, 3, label, 0, 0, 1.5e-3);
    fclose(f);
    EXPECT_EQ(std::string(buffer), c.text) << c.code << " " << c.wide;
  }
}

TEST(ElementDataRows, WidthsAndCommaForm) {
  struct Case {
    int wide, comma;
    const char *text;
  } cases[] = {
      {0, 0, "       7        3  1.00000e+00 -2.00000e-03\n"},
      {1, 0, "       7        3  1.00000000e+00 -2.00000000e-03\n"},
      {2, 0, "           7            3  1.00000000e+00 -2.00000000e-03\n"},
      {0, 1, "       7,        3,  1.00000e+00, -2.00000e-03\n"},  // one field per value, none after
      {2, 1, "           7,            3,  1.00000000e+00, -2.00000000e-03\n"},
  };
  for (const Case &c : cases) {
    // The row writer is called directly and not through the table, so the width is the only global
    // set here.
    post_file_out.WIDE = c.wide;
    char buffer[512] = {};
    FILE *f = fmemopen(buffer, sizeof buffer, "w");
    double v[2] = {1.0, -2e-3};
    // Negative zero compares equal to zero, so it does not make the row count as filled.
    double zeros[3] = {0.0, -0.0, 0.0};
    write_elem_data(f, 7, 3, 2, v, c.comma);
    write_elem_data(f, 8, 3, 3, zeros, c.comma);  // all zero: no row
    write_elem_data(f, 9, 3, 0, v, c.comma);      // no value: no row
    fclose(f);
    EXPECT_EQ(std::string(buffer), c.text) << c.wide << c.comma;
  }
}

TEST(WriterTable, NoWriterSetAndRefusedFormats) {
  for (int code : {0, 8, 10, 13, 14}) {
    post_data_file = code;
    set_output_file_type();
    EXPECT_FALSE(result_writers_built());
    // The element data writer does not depend on the format, so it must be in the table even when
    // the result writers are not.
    EXPECT_EQ(output_file_type.write_elem_data, write_elem_data);
    // No slot is null: a writer of the format stops the run naming the code.
    const std::string message = "POST_DATA_FILE " + std::to_string(code) + ": result files of this format";
    double xyz[3] = {};
    // The statement runs in a child process, so the exit does not end the test. The message is
    // matched as a pattern against what the child wrote to stderr.
    EXPECT_EXIT(output_file_type.write_node(stdout, 1, xyz), ::testing::ExitedWithCode(1), message);
    EXPECT_EXIT(output_file_type.write_step(stdout, 1, data_B_E, 0.0), ::testing::ExitedWithCode(1), message);
    EXPECT_EXIT(output_file_type.set_stored_area(1, 1, 1, 1, 1, 1), ::testing::ExitedWithCode(1), message);
  }
  // Together with the five codes above, these cover 0 to 15 without a gap.
  for (int code : {1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 15}) {
    post_data_file = code;
    set_output_file_type();
    EXPECT_TRUE(result_writers_built());
  }
}

TEST(WriterTable, OpenAndCloseResultFile) {
  qvtest::RunDirectory run;
  use_format(2, 0);
  _FFILE *file = ffile_create("magnetic", FFILE_TEXT);
  post_file_open(file, postfile_magnetic);
  fputs("x\n", file->fp);
  // The close call hands back a null pointer, and assigning it keeps the old handle from being
  // used again. The file is read only after this, when its text has been written out.
  file = post_file_close(file);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(qvtest::read_text(run.path("magnetic")), "x\n");
}

// "t_r_interface": per model the nodes of its boundary surface elements, in
// node order, and those elements with their surface ids, numbered on after
// the boundary surface elements of the models before.
TEST(NativeGeometry, InterfaceFileNumbersTheModelsOnwards) {
  qvtest::RunDirectory run;
  use_format(2, 0);
  ffile_post_set(post_data_file);
  Mesh stator, rotor;
  hexa_mesh(stator);
  tetra_mesh(rotor);
  // These faces are numbered 1 and 2 in their own model and must come out as 3 and 4: the offset
  // is the number of faces before them, 2, and not their highest number, 22.
  rotor.surface(1, TRIANGLE_N3E3, {101, 102, 103}, S_ELEMENT_PLAIN, 1, nullptr);
  rotor.surface(2, TRIANGLE_N3E3, {102, 103, 105}, S_ELEMENT_PLAIN, 1, nullptr);
  for (Mesh *m : {&stator, &rotor}) {
    m->done();
    // The boundary surface elements are simply the input ones here. done() has to run first,
    // because it sets the input list that is copied.
    m->model.s_elements = m->model.input_s_elements;
    m->model.no_s_elements = m->model.no_input_s_elements;
  }
  stator.model.next = &rotor.model;
  output_T_R_interface(&stator.model, output_file_type);
  // Nodes that no surface element touches are left out: 7, 8, 10 and 11 of the first model and 104
  // of the second.
  EXPECT_EQ(qvtest::read_text(run.path("t_r_interface")),
            "GRID    (I8,3E13.5)\n"
            "       1  0.00000e+00  0.00000e+00  0.00000e+00\n"
            "       2  5.00000e-01  0.00000e+00  0.00000e+00\n"
            "       3  1.00000e+00  0.00000e+00  0.00000e+00\n"
            "       4  0.00000e+00  2.50000e-01  0.00000e+00\n"
            "       5  5.00000e-01  2.50000e-01  0.00000e+00\n"
            "       6  1.00000e+00  2.50000e-01  0.00000e+00\n"
            "       9  1.00000e+00  0.00000e+00  1.00000e-01\n"
            "      12  1.00000e+00  2.50000e-01  1.00000e-01\n      -1\n"
            "CONC    (8I8)\n"
            "      21     204       7       1       2       5       4\n"
            "      22     204      40       3       6      12       9\n      -1\n"
            "GRID    (I8,3E13.5)\n"
            "     101  0.00000e+00  0.00000e+00  0.00000e+00\n"
            "     102  1.00000e-03  0.00000e+00  0.00000e+00\n"
            "     103  0.00000e+00  1.00000e-03  0.00000e+00\n"
            "     105  1.00000e-03  1.00000e-03  1.00000e-03\n      -1\n"
            "CONC    (8I8)\n"
            "       3     203       1     101     102     103\n"
            "       4     203       1     102     103     105\n      -1\n");
}
