// The mesh input driver: native, site-format and rotor meshes, MESHLESS,
// the helical twist, and the stops for mesh sources this build lacks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "mesh/mesh_test_support.h"
#include "mesh_io/input_mesh_data.h"
#include "mesh_io/mesh_file_type.h"
#include "mesh_io/other_mesh_formats.h"
#include "meshgen/mesh_converters.h"
#include "meshgen/mesh_generators.h"

using meshtest::MeshRun;
using meshtest::node_numbers;

TEST(InputMeshData, NativeFirstModel) {
  MeshRun run;
  run.copy("unit_cube", "pre_geom");
  _MESHED_MODEL *first = set_meshed_model();
  input_mesh_data(first, mesh_generators());
  EXPECT_EQ(first->no_nodes, 8);
  EXPECT_EQ(first->no_v_elements, 1);
  EXPECT_NE(run.check_text().find("*** pre_geom file has been read"), std::string::npos);
}

TEST(InputMeshData, CommaFormFileWithItsExtension) {
  MeshRun run;
  pre_mesh_file = 12;
  // The extension is set by hand here; the driver adds it to pre_geom, as the message below shows.
  snprintf(input_mesh_file_type.extension, sizeof(input_mesh_file_type.extension), ".csv");
  run.copy("comma.csv", "pre_geom.csv");
  _MESHED_MODEL *first = set_meshed_model();
  input_mesh_data(first, mesh_generators());
  EXPECT_EQ(first->no_v_elements, 2);
  EXPECT_NE(run.check_text().find("*** pre_geom.csv file has been read"), std::string::npos);
}

TEST(InputMeshData, RotorMeshesAreRenumberedAgainstTheModelBefore) {
  MeshRun run;
  calculation.sliding_motion = 1;
  // Mesh 0 is the stator and meshes 1 and 2 are rotors, reached from first through next in that
  // order.
  number_of_meshes = 3;
  run.copy("stator", "pre_geom");
  run.copy("rotor", "rotor_mesh");
  run.copy("rotor", "rotor_mesh2");
  _MESHED_MODEL *first = set_meshed_model();
  input_mesh_data(first, mesh_generators());
  _MESHED_MODEL *r1 = first->next, *r2 = r1->next;
  ASSERT_NE(r2, nullptr);
  // Stator: nodes up to 1500, element 10. Rotor 1: nodes 1..4 + 2000, elements 1..2 + 1000.
  EXPECT_EQ(r1->node_no_offset, 2000);
  // The offset is the next full thousand above the largest number of the mesh before: 1500 gives
  // 2000 for nodes and 10 gives 1000 for elements.
  EXPECT_EQ(r1->element_no_offset, 1000);
  EXPECT_EQ(r1->nodes[0].number, 2001);
  EXPECT_EQ(r1->v_elements[0].number, 1001);
  // Surface elements share the numbering with volume elements: number 2 in the file becomes 1002,
  // which is also the maximum that the next rotor must clear.
  EXPECT_EQ(r1->input_s_elements[0].number, 1002);
  // Rotor 2 against rotor 1 (max node 2004, max element 1002), not against the stator.
  EXPECT_EQ(r2->node_no_offset, 3000);
  EXPECT_EQ(r2->element_no_offset, 2000);
  EXPECT_EQ(r2->min_node_no, 3001);
  EXPECT_EQ(r2->max_element_no, 2002);
  std::string check = run.check_text();
  // This report shows the range 1 to 2 of the file itself, without the offset, and its count
  // includes the surface element.
  EXPECT_NE(check.find("*** rotor_mesh file has been read ******************\n"
                       "    Number of elements 2 : min 1 : max 2\n"),
            std::string::npos);
  EXPECT_NE(check.find("*** 2000 is added to node numbers of rotor mesh 1 ***\n"
                       "*** 1000 is added to element numbers of rotor mesh 1 ***\n"),
            std::string::npos);
  EXPECT_NE(check.find("*** rotor_mesh2 file has been read"), std::string::npos);
  EXPECT_NE(check.find("*** 3000 is added to node numbers of rotor mesh 2 ***\n"
                       "*** 2000 is added to element numbers of rotor mesh 2 ***\n"),
            std::string::npos);
}

TEST(InputMeshData, MeshlessLeavesTheFirstModelEmptyButReadsRotors) {
  MeshRun run;
  calculation.sliding_motion = 1;
  number_of_meshes = 2;
  without_mesh = 1;
  // Only the rotor file is supplied, so the first model must be passed over without opening
  // pre_geom.
  run.copy("rotor", "rotor_mesh");
  _MESHED_MODEL *first = set_meshed_model();
  input_mesh_data(first, mesh_generators());
  EXPECT_EQ(first->no_nodes, 0);
  EXPECT_EQ(first->nodes, nullptr);
  EXPECT_EQ(first->v_elements, nullptr);
  EXPECT_EQ(first->next->no_nodes, 4);
  EXPECT_EQ(first->next->node_no_offset, 0);  // the empty model ends below the rotor numbers
}

TEST(InputMeshData, SiteFormatFirstModelAndNativeRotor) {
  MeshRun run;
  // Code 13 selects the site format for the first model only; the rotor file is read as native all
  // the same.
  pre_mesh_file = 13;
  calculation.sliding_motion = 1;
  number_of_meshes = 2;
  run.copy("zizoraded", "pre_geom");
  run.copy("rotor", "rotor_mesh");
  _MESHED_MODEL *first = set_meshed_model();
  input_mesh_data(first, mesh_generators());
  EXPECT_EQ(first->no_nodes, 6);
  EXPECT_EQ(first->next->no_v_elements, 1);
}

TEST(InputMeshData, HelicalTwistOfTheFirstPeriodicCondition) {
  MeshRun run;
  // Node 4 lies on the z axis. The heights 0, 0.25 and 0.5 of the other nodes, with a pitch of 1,
  // give turns of 0, 90 and 180 degrees.
  run.write("pre_geom", "GRID\n1 1 0 0\n2 1 0 0.25\n3 0 2 0.5\n4 0 0 0\n-1\nCONC\n1 304 1 1 2 3 4\n-1\n");
  _CYCLIC conditions[2] = {};
  conditions[0].kind = 4;
  // The twist needs the first condition to have kind 4 and DEFORM set. The angle is 2 pi z / PITCH
  // about the z axis, and z itself is kept.
  conditions[0].DEFORM = 1;
  conditions[0].PITCH = 1.0;
  cyclics = _CYCLICS{2, conditions};
  _MESHED_MODEL *first = set_meshed_model();
  input_mesh_data(first, mesh_generators());
  EXPECT_NEAR(first->nodes[0].x, 1.0, 1e-15);
  EXPECT_NEAR(first->nodes[1].x, 0.0, 1e-15);  // a quarter turn
  EXPECT_NEAR(first->nodes[1].y, 1.0, 1e-15);
  EXPECT_NEAR(first->nodes[2].x, 0.0, 1e-15);  // half a turn
  EXPECT_NEAR(first->nodes[2].y, -2.0, 1e-15);
  EXPECT_DOUBLE_EQ(first->nodes[2].z, 0.5);
  // Not the first condition, or no DEFORM flag: no twist.
  conditions[0].kind = 1;
  conditions[1].kind = 4;
  conditions[1].DEFORM = 1;
  conditions[1].PITCH = 1.0;
  // The returned value is 2 pi even though no node is moved, so it does not tell whether a twist
  // took place.
  EXPECT_DOUBLE_EQ(helical_deform(first), 2.0 * std::numbers::pi);
  // A second quarter turn would have taken node 2 from (0, 1) to (-1, 0), so y = 1 shows that it
  // stayed.
  EXPECT_NEAR(first->nodes[1].y, 1.0, 1e-15);
  // cyclics points at the local array conditions, so it must be cleared before that array ends.
  cyclics = _CYCLICS{0, nullptr};
}

TEST(InputMeshDataDeathTest, UnknownCodesAndMissingSourcesStop) {
  struct Case {
    int code, geometry, meshless;
    const char *message;
  } cases[] = {
      {16, 0, 0, "file pre_geom.msh cannot be opened"},
      {2, 1, 0, "file pre_geom2D cannot be opened"},
      {11, 0, 0, "Mesh input code 11 is not a mesh input code"},
      {3, 0, 0, "file pre_geom.bdf cannot be opened"},  // neither .nas nor .bdf is there
  };
  for (const Case &c : cases) {
    MeshRun run;
    pre_mesh_file = c.code;
    // This sets the extension that goes with the code, such as .msh for 16.
    set_input_mesh_file_type(c.code, 0);
    geometry_2D.GEOMETRY = c.geometry;
    without_mesh = c.meshless;
    _MESHED_MODEL *first = set_meshed_model();
    // The call runs in a child process, so its exit does not end the loop. The message is a
    // regular expression searched for in the standard error output.
    EXPECT_EXIT(input_mesh_data(first, mesh_generators()), testing::ExitedWithCode(1), c.message);
    // Set back by hand so that the 2D case does not reach the cases and tests that follow.
    geometry_2D.GEOMETRY = 0;
  }
}

// Mesh files that give no mesh, or lose an element, stop the run with a
// message naming the file and what is wrong.
TEST(InputMeshDataDeathTest, EmptyFilesAndLostElementsStop) {
  // Code 2 reads pre_geom as it is; code 3 first converts pre_geom.nas. A .nas file with one node
  // and no element passes the converter, and the reader then stops on the converted mesh, which is
  // why that message names pre_geom. An unknown card stops the converter itself, since passing it
  // over could lose an element.
  struct Case {
    int code;
    const char *file, *text, *message;
  } cases[] = {
      {2, "pre_geom", "", "Mesh file pre_geom has no volume elements \\(0 nodes read\\): it is empty or not a mesh file"},
      {2, "pre_geom", "garbage \x01\x02\nmore text\n", "Mesh file pre_geom has no volume elements"},
      {2, "pre_geom", "GRID\n1 0 0 0\n2 1 0 0\n-1\n", "Mesh file pre_geom has no volume elements \\(2 nodes read\\)"},
      {3, "pre_geom.nas", "", "Error in File pre_geom.nas near data .*\n.*\n\\*\\* the file holds no GRID and no element card"},
      {3, "pre_geom.nas", "$ comments only\nPARAM    POST    -1\n", "the file holds no GRID and no element card"},
      {3, "pre_geom.nas", "GRID           1             0.0     0.0     0.0\n",
       "Mesh file pre_geom has no volume elements \\(1 nodes read\\)"},
      {3, "pre_geom.nas",
       "GRID           1             0.0     0.0     0.0\n"
       "CTETRX         7       5       1       2       3       4\n",
       "\\*\\* LINE \\*\\* 2: card CTETRX is not known to the converter: it may carry an element"},
      {3, "pre_geom.nas", "GRID,1,,0.0,0.0,0.0\nCWEDGE,7,5,1,1,1,1,1,1\n",
       "\\*\\* LINE \\*\\* 2: card CWEDGE is not known to the converter"},
  };
  for (const Case &c : cases) {
    MeshRun run;
    pre_mesh_file = c.code;
    set_input_mesh_file_type(c.code, 0);
    qvtest::write_text(run.path(c.file), c.text);
    _MESHED_MODEL *first = set_meshed_model();
    EXPECT_EXIT(input_mesh_data(first, mesh_generators()), testing::ExitedWithCode(1), c.message) << c.text;
  }
}

TEST(InputMeshData, ForeignFirstModelIsConvertedThenRead) {
  MeshRun run;
  pre_mesh_file = 3;
  // The driver converts the file to the native format and then reads the result. The line that
  // starts with + continues the CORD2R card above it and must be passed over together with it.
  set_input_mesh_file_type(3, 0);
  // Comments, parameters and coordinate systems carry no element and are passed over.
  qvtest::write_text(run.path("pre_geom.nas"),
                     "$ a comment\n"
                     "PARAM    POST    -1\n"
                     "CORD2R         1       0     0.0     0.0     0.0     0.0     0.0     1.0\n"
                     "+             1.0     0.0     0.0\n"
                     "GRID           1             0.0     0.0     0.0\n"
                     "GRID           2             1.0     0.0     0.0\n"
                     "GRID           3             0.0     1.0     0.0\n"
                     "GRID           4             0.0     0.0     1.0\n"
                     "CTETRA         7       5       1       2       3       4\n");
  _MESHED_MODEL *first = set_meshed_model();
  input_mesh_data(first, mesh_generators());
  ASSERT_EQ(first->no_nodes, 4);
  ASSERT_EQ(first->no_v_elements, 1);
  // On the CTETRA card 7 is the element number and 5, the next field, becomes the material.
  EXPECT_EQ(first->v_elements[0].material_id, 5);
  EXPECT_DOUBLE_EQ(first->nodes[1].x, 1.0);
}

TEST(InputMeshData, MeshlessCodeZeroNeedsNoGenerator) {
  MeshRun run;
  pre_mesh_file = 0;
  // With without_mesh set, code 0 is accepted although no file is supplied, and the first model is
  // left empty.
  without_mesh = 1;
  _MESHED_MODEL *first = set_meshed_model();
  input_mesh_data(first, mesh_generators());
  EXPECT_EQ(first->no_nodes, 0);
}

TEST(SiteFormats, TriangleLayerBecomesPrisms) {
  MeshRun run;
  run.copy("zizoraded", "pre_geom");
  _MESHED_MODEL m = meshtest::make_model();
  _FFILE *f = ffile_create("pre_geom", FFILE_TEXT);
  // The plane triangles are raised into one layer: the three nodes at z = 0 are repeated at z = 1,
  // and the prism lists its lower corners first.
  read_ZIZORADED_geom_data(&m, f, 0);
  ASSERT_EQ(m.no_nodes, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(m.nodes[i].number, i + 1);
    EXPECT_DOUBLE_EQ(m.nodes[i].z, i < 3 ? 0.0 : 1.0);
  }
  EXPECT_DOUBLE_EQ(m.nodes[1].x, 0.25);
  ASSERT_EQ(m.no_v_elements, 1);
  EXPECT_EQ(m.v_elements[0].type, PRISM_N6E9);
  EXPECT_EQ(m.v_elements[0].material_id, 1);
  EXPECT_EQ(node_numbers(m.v_elements[0].nodes, 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_NE(run.check_text().find("    Number of elements 1 : min 1 : max 1\n"
                                  "    Number of nodes    6 : min 1 : max 6\n"),
            std::string::npos);
  meshtest::free_model_arrays(&m);

  run.copy("zizoraded_materials", "two");
  _MESHED_MODEL k = meshtest::make_model();
  _FFILE *g = ffile_create("two", FFILE_TEXT);
  read_ZIZORADED_geom_data(&k, g, 0);
  ASSERT_EQ(k.no_v_elements, 2);
  EXPECT_EQ(k.v_elements[0].material_id, 3);  // listed for 2, then for 3: the later list holds
  EXPECT_EQ(k.v_elements[1].material_id, 2);
  // This mesh has four nodes in the plane, so an upper node is the lower number plus 4: 1 3 4
  // gives 5 7 8.
  EXPECT_EQ(node_numbers(k.v_elements[1].nodes, 6), (std::vector<int>{1, 3, 4, 5, 7, 8}));
  meshtest::free_model_arrays(&k);
}

TEST(SiteFormats, NumberedNodeAndElementList) {
  MeshRun run;
  run.copy("zid", "pre_geom");
  _MESHED_MODEL m = meshtest::make_model();
  _FFILE *f = ffile_create("pre_geom", FFILE_TEXT);
  read_ZID_geom_data(&m, f, 0);
  ASSERT_EQ(m.no_v_elements, 2);
  EXPECT_EQ(m.v_elements[0].number, 7);
  EXPECT_EQ(m.v_elements[0].material_id, 3);
  EXPECT_EQ(m.v_elements[0].type, HEXA_N8E12);
  EXPECT_EQ(m.v_elements[1].type, TETRA_N4E6);
  EXPECT_EQ(node_numbers(m.v_elements[1].nodes, 4), (std::vector<int>{5, 6, 8, 9}));
  // Element numbers are kept from the file, gaps included: two elements span 7 to 11, so the count
  // cannot be had from the range.
  EXPECT_EQ(m.min_element_no, 7);
  EXPECT_EQ(m.max_element_no, 11);
  meshtest::free_model_arrays(&m);
}

TEST(SiteFormats, HexahedraWithMaterialRanges) {
  MeshRun run;
  run.copy("zadezur", "hexa");
  _MESHED_MODEL m = meshtest::make_model();
  _FFILE *f = ffile_create("hexa", FFILE_TEXT);
  read_ZADEZUR_geom_data(&m, f, 0);
  ASSERT_EQ(m.no_v_elements, 1);
  // Record 5 6 7 8 1 2 3 4: native node list 1 2 3 4 5 6 7 8.
  EXPECT_EQ(node_numbers(m.v_elements[0].nodes, 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(m.v_elements[0].material_id, 6);
  EXPECT_DOUBLE_EQ(m.nodes[6].x, 1.0);
  meshtest::free_model_arrays(&m);

  // The converter writes a native file that reads back to the same mesh.
  ZADEZUR_to_VUZAV("hexa", "converted", nullptr, nullptr);
  _MESHED_MODEL k = meshtest::make_model();
  meshtest::read_native(&k, "converted");
  ASSERT_EQ(k.no_v_elements, 1);
  // The same list as after the direct read: the converter has already put the nodes in native
  // order, so the two faces must not be swapped again.
  EXPECT_EQ(node_numbers(k.v_elements[0].nodes, 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(k.v_elements[0].material_id, 6);
  EXPECT_DOUBLE_EQ(k.nodes[6].y, 1.0);
  meshtest::free_model_arrays(&k);
}

TEST(SiteFormatsDeathTest, ErrorsNameTheFileAndLine) {
  // In the second case a material list names element 2 while the mesh has one element; the 2
  // stands on the seventh line of the text, hence the line in the message.
  struct Case {
    int format;  // 13, 14 or 15 (hexahedron format)
    const char *text;
    const char *message;
  } cases[] = {
      {13, "3 1\n0 0\n1 0\n0 1\n1 2 4\n0 0\n0 0\n", "Node 4 is not found for element No. 1"},
      {13, "3 1\n0 0\n1 0\n0 1\n1 2 3\n0 1\n2\n0 0\n", "Element No. 2 is not in the mesh in file pre_geom at line 7"},
      {13, "-1 0\n-3 1\n", "Invalid number of nodes"},
      {14, "1\n1 0 0 0 0\n1 0 0\n1 5 1 0 1 1 1 1 1\n", "Element No. 1 has 5 nodes"},
      {14, "1\n1 0 0 0 0\n1 0 0\n1 4 1 0 1 1 1 2\n", "Node 2 is not found for element No. 1"},
      {14, "2\n1 0 0 0 0\n1 0 1 1 1\n0 0 0\n", "Node No.1 is input in double"},
      {15, "8 1 1 0\n", "Length unit divisor 0"},
      {15, "1 1 0 1\n1 1 1 1 1 1 1 2\n0 0 0\n", "Node 2 is not found for element No. 1"},
      {14, "2\n1 0 0 0 0\n", "Missing value at the end of the file"},
  };
  for (const Case &c : cases) {
    MeshRun run;
    run.write("pre_geom", c.text);
    _MESHED_MODEL m = meshtest::make_model();
    _FFILE *f = ffile_create("pre_geom", FFILE_TEXT);
    // The reader runs in the child process, so m stays empty here and needs no freeing.
    if (c.format == 13)
      EXPECT_EXIT(read_ZIZORADED_geom_data(&m, f, 0), testing::ExitedWithCode(1), c.message);
    else if (c.format == 14)
      EXPECT_EXIT(read_ZID_geom_data(&m, f, 0), testing::ExitedWithCode(1), c.message);
    else
      EXPECT_EXIT(read_ZADEZUR_geom_data(&m, f, 0), testing::ExitedWithCode(1), c.message);
  }
}

TEST(InputMeshData, TriangleOnQuad) {
  // The nodes are all zero, so only their addresses tell them apart; n[4] is the one outside the
  // quadrilateral.
  _NODE n[5] = {};
  _NODE *quad[4] = {&n[0], &n[1], &n[2], &n[3]};
  struct Case {
    // expected is the position k for which tri[k] and the node after it form a diagonal of the
    // quadrilateral: in 1 0 3 the diagonal runs from 3 back to 1, so k = 2. The matching triangles
    // run round opposite to the quadrilateral; 1 2 3 runs the same way and gives -1, as does the
    // triangle with the outside node.
    int a, b, c, expected;
  } cases[] = {
      {1, 0, 3, 2}, {1, 0, 2, 1}, {1, 3, 2, 0}, {0, 3, 2, 2}, {0, 3, 1, 1}, {1, 2, 3, -1}, {4, 0, 1, -1},
  };
  for (const Case &c : cases) {
    _NODE *tri[3] = {&n[c.a], &n[c.b], &n[c.c]};
    EXPECT_EQ(triangle_on_quad_nodes(tri, quad), c.expected) << c.a << c.b << c.c;
  }
}

TEST(Files, MeshFileNames) {
  struct Case {
    int n;
    const char *name;
  } cases[] = {{0, "pre_geom"}, {1, "rotor_mesh"}, {2, "rotor_mesh2"}, {3, "rotor_mesh3"}, {12, "rotor_mesh12"}};
  for (const Case &c : cases) {
    // Number 0 is the first model, 1 gets no digit, and higher numbers are appended to the name.
    // The handle comes back closed, so no mesh file has to exist.
    _FFILE *f = get_VUZAV_mesh_ffile(c.n);
    EXPECT_STREQ(f->name, c.name);
    EXPECT_EQ(f->state, FFILE_CLOSED);
    // The name is a separate allocation and must go first, while f is still valid.
    FREE(&f->name);
    FREE(&f);
  }
}
