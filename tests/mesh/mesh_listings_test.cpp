// The mesh tables of the print-out file.
#include <gtest/gtest.h>

#include "core/bit_array.h"
#include "mesh/mesh_listings.h"
#include "mesh_test_support.h"

using meshtest::MeshRun;

namespace {

// Returns the whole print-out so far, not just the latest listing, so a test that prints twice has
// to skip the first part itself. The test must have opened ffile_print_out for writing before it
// calls this.
std::string print_out_text(MeshRun &run) {
  // The file is still open, and text left in the stream's buffer would be absent when the file is
  // read by its path.
  fflush(ffile_print_out->fp);
  return qvtest::read_text(run.path("output"));
}

}  // namespace

TEST(MeshListings, NodeTableWithPartners) {
  MeshRun run;
  ffile_open(ffile_print_out, "w");
  _NODE list[3] = {};
  for (int i = 0; i < 3; i++) list[i].number = 10 + i;
  list[0].x = 1.5;
  list[0].flags = NODE_FLAG_CONDUCTOR;
  list[0].Bn0 = 2;
  // The state packs a boundary bit and an interface number above the shift; the row for node 10
  // shows them apart, as 1 under bnd and 3 under int.
  list[0].state = NODE_STATE_FAR_BOUNDARY | (3u << NODE_STATE_INTERFACE_SHIFT);
  add_cyclic_node_index(&list[0], &list[1], 0, 1, 0);
  // Both links are added to node 10 alone. Its row ends with partners 11 and 12, while the row of
  // node 11 ends with a dash.
  add_cyclic_node_index(&list[0], &list[2], 1, 0, 0);
  _MESHED_MODEL m{};
  m.nodes = list;
  m.no_nodes = 3;
  print_nodes(&m);
  std::string text = print_out_text(run);
  EXPECT_NE(text.find("*\t\t\t   NODE\t\tnumber of nodes =      3                                *\n"), std::string::npos);
  EXPECT_NE(text.find("        No.         X (m)         Y (m)         Z (m)      cnd  Bn0  Ht0  bnd  int related\n"),
            std::string::npos);
  EXPECT_NE(text.find("        10:   1.50000e+00   0.00000e+00   0.00000e+00       1    2    0    1    3        11        12\n"),
            std::string::npos);
  EXPECT_NE(text.find("        11:   0.00000e+00   0.00000e+00   0.00000e+00       0    0    0    0    0        - \n"),
            std::string::npos);
}

TEST(MeshListings, VolumeElementTablesWithEdgeSigns) {
  MeshRun run;
  ffile_open(ffile_print_out, "w");
  run.copy("unit_cube", "pre_geom");
  _MESHED_MODEL m = meshtest::make_model();
  meshtest::read_native(&m, "pre_geom");
  _EDGE edge_array[12] = {};
  _EDGE *edge_list[12];
  for (int i = 0; i < 12; i++) {
    edge_array[i].number = i + 1;
    edge_list[i] = &edge_array[i];
  }
  _V_ELEMENT *e = &m.v_elements[0];
  e->edges = edge_list;
  // A set bit prints the edge number as positive, a clear one as negative. Bits 0, 2, 4 and so on
  // are set, so edge 1 stays 1 and edge 2 becomes -2.
  for (int i = 0; i < 12; i++) set_bit(e->edge_directions, i, i % 2 == 0);
  double centre[3] = {0.5, 0.5, 0.5};
  e->centre = centre;
  e->volume = 1.0;
  print_v_elements(&m);
  std::string text = print_out_text(run);
  EXPECT_NE(text.find("*                        Volume elements        no_v_elements =     1                           *\n"),
            std::string::npos);
  EXPECT_NE(text.find("        1:       H1      0      3      5.00000e-01    5.00000e-01    5.00000e-01    1.00000e+00\n"),
            std::string::npos);
  EXPECT_NE(text.find("        1:       1       2       3       4       5       6       7       8\n"), std::string::npos);
  EXPECT_NE(text.find("        1:      1     -2      3     -4      5     -6      7     -8      9    -10     11    -12\n"),
            std::string::npos);
  meshtest::free_model_arrays(&m);
}

TEST(MeshListings, EdgeAndSurfaceTables) {
  MeshRun run;
  ffile_open(ffile_print_out, "w");
  _NODE n[8] = {};
  for (int i = 0; i < 8; i++) n[i].number = i + 1;
  _EDGE edge_array[4] = {};
  for (int i = 0; i < 4; i++) {
    edge_array[i].number = i + 1;
    edge_array[i].start = &n[i];
    // The modulo closes the loop: the fourth edge runs from node 4 back to node 1.
    edge_array[i].end = &n[(i + 1) % 4];
  }
  // Conductor and tree are single bits, and the interface number 2 sits above them. In the
  // expected row each has its own column, with the sliding face 3 after the interface and the
  // partner edge 3 at the end.
  edge_array[0].flags = EDGE_FLAG_CONDUCTOR | EDGE_FLAG_TREE | (2u << EDGE_FLAG_INTERFACE_SHIFT);
  edge_array[0].sliding_face = 3;
  _EDGE_CYCLIC partner = {&edge_array[2], 0};
  _EDGE_CYCLICS partners = {&partner, 1};
  edge_array[0].cyclic = &partners;
  _NODE *quad[4] = {&n[0], &n[1], &n[2], &n[3]};
  _NODE *eight[8] = {&n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7]};
  _EDGE *quad_edges[4] = {&edge_array[0], &edge_array[1], &edge_array[2], &edge_array[3]};
  _S_ELEMENT s[3] = {};
  s[0].number = 1, s[0].type = QUAD_N4E4, s[0].nodes = quad, s[0].edges = quad_edges;
  // Only the first edge gets its bit. The others stay clear from the zero initialisation, hence 1,
  // -2, -3, -4 in the edge table.
  set_bit(&s[0].edge_directions, 0, 1);
  s[1].number = 2, s[1].type = QUAD_N8E4, s[1].nodes = eight;
  // The triangle borrows the node list of the quadrilateral; its row shows just the first three
  // nodes.
  s[2].number = 3, s[2].type = TRIANGLE_N3E3, s[2].nodes = quad;
  _MESHED_MODEL m{};
  m.edges = edge_array;
  m.no_edges = 4;
  m.s_elements = s;
  m.no_s_elements = 3;
  print_edges(&m);
  print_s_elements(&m);
  std::string text = print_out_text(run);
  EXPECT_NE(text.find("       1:          1          2       1       0       0       2       3       0       1        3\n"),
            std::string::npos);
  EXPECT_NE(text.find("       2:          2          3       0       0       0       0       0       0       0        - \n"),
            std::string::npos);
  // Surface elements from the last to the first; no label for QUAD_N8E4.
  size_t third = text.find("        3:       LP        1       2       3\n");
  size_t second = text.find("        2:       1       2       3       4       5       6       7       8\n");
  size_t first = text.find("        1:       LQ        1       2       3       4\n");
  // npos is the largest size_t, so a missing first row would still pass the order checks below.
  // All three rows must be found before they are compared.
  ASSERT_NE(third, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(third, second);
  EXPECT_LT(second, first);
  EXPECT_NE(text.find("        1:       1      -2      -3      -4\n"), std::string::npos);
  // None of the three elements is given any impedance data, so no such heading may appear.
  EXPECT_EQ(text.find("Impedance"), std::string::npos);
}

TEST(MeshListings, SummaryAlwaysMaterialsAndTablesWithTheMeshSwitch) {
  MeshRun run;
  ffile_open(ffile_print_out, "w");
  run.copy("unit_cube", "pre_geom");
  _MESHED_MODEL *first = set_meshed_model();
  meshtest::read_native(first, "pre_geom");
  // With the switch off the listing stops after the summary: neither the material table nor the
  // node table may follow.
  print_out.MESH = 0;
  print_mesh_data(first);
  std::string summary_only = print_out_text(run);
  EXPECT_NE(summary_only.find("                      *****************  Summary of mesh  ***************** \n\n"
                              "                         total number of nodes                   =      8\n"),
            std::string::npos);
  EXPECT_EQ(summary_only.find("Material properties"), std::string::npos);
  EXPECT_EQ(summary_only.find("NODE"), std::string::npos);
  print_out.MESH = 1;
  print_mesh_data(first);
  // print_out is global, so the switch is turned off again for the tests that come after.
  print_out.MESH = 0;
  std::string text = print_out_text(run);
  // The second listing: its summary, then the material table, then the tables.
  const size_t summary = text.find("Summary of mesh", summary_only.size());
  // The search starts at the second summary, so a match also proves that the material table comes
  // after it.
  const size_t materials = text.find("*                     Material properties           no_mat_propertie =", summary);
  ASSERT_NE(summary, std::string::npos);
  ASSERT_NE(materials, std::string::npos);
  // Searching from the start of the text is enough here, since the first listing was shown above
  // to hold no NODE.
  EXPECT_LT(materials, text.find("NODE"));
  EXPECT_NE(text.find("number of nodes =      8"), std::string::npos);
  EXPECT_NE(text.find("no_v_elements =     1"), std::string::npos);
  // The model was only read from its file and no edges were built, so the edge table appears with
  // a count of zero.
  EXPECT_NE(text.find("no_edges =     0"), std::string::npos);
}
