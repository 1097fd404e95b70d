// Record layouts of the NASTRAN and ABAQUS writer sets, line by line.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "formats/abaqus_post.h"
#include "formats/nastran_post.h"
#include "formats/output_file_type.h"

namespace {

// The text one call writes.
template <class F>
std::string written(F write) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buffer, &size);
  write(f);
  // open_memstream guarantees buffer and size after a flush or close, so the stream is closed
  // before they are read. The buffer then belongs to the caller and is freed once copied.
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// Selects a writer set through the globals: the tests use code 3 for NASTRAN and 7 for ABAQUS, and
// wide = 1 asks for large-field cards. The output controls are reset first, so nothing carries
// over from an earlier test. set_output_file_type comes last because it sets up output_file_type
// from these values.
void use(int code, int wide) {
  set_v_element_types_of_orders(1, 1, 0);
  post_data_file = code;
  post_file_out = _POST_FILE_OUT{};
  post_file_out.WIDE = wide;
  set_output_file_type();
}

// Each number is 100 plus the node's one-based place in the element, so a printed 116 is the
// sixteenth node and reorderings can be read off directly.
int nodes20[20] = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
                   111, 112, 113, 114, 115, 116, 117, 118, 119, 120};

}  // namespace

// A label is a two-character prefix and a base-36 number, right-aligned to eight columns. 10
// becomes "A", and 36 * 36 + 35 becomes "10Z". 1679616 is 36 to the fourth power, "10000": with
// the flag true the number is left blank, with false it is written.
TEST(NastranCards, ContinuationLabels) {
  char field[9];
  NASTRAN_continuation_field(field, "*G", 10, true);
  EXPECT_STREQ(field, "*G     A");
  NASTRAN_continuation_field(field, "+E", 36 * 36 + 35, false);
  EXPECT_STREQ(field, "+E   10Z");
  NASTRAN_continuation_field(field, "*E", 1679616, true);  // five base-36 digits
  EXPECT_STREQ(field, "*E      ");
  NASTRAN_continuation_field(field, "+E", 1679616, false);
  EXPECT_STREQ(field, "+E 10000");
}

TEST(NastranCards, GridSmallAndLargeField) {
  use(3, 0);
  // With five decimals each of these values fits eight columns; -2.25000 and 99.99999 fill theirs
  // completely, so neighbouring fields touch without a blank.
  double inside[3] = {1.5, -2.25, 99.99999};
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_node(f, 7, inside); }),
            "GRID           7       0 1.50000-2.2500099.99999       0       0\n");
  // A coordinate that needs a ninth column takes the large-field card.
  double outside[3] = {0.5, -10.0, 0.0};
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_node(f, 10, outside); }),
            "GRID*                 10               0   5.0000000e-01  -1.0000000e+01*G     A\n"
            "*G     A   0.0000000e+00               0\n");
  // WIDE forces the large-field card even for coordinates that would fit the small one. Two of
  // them stand on the first line and the third on the continuation, which repeats the label ending
  // the first line.
  use(3, 1);
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_node(f, 10, inside); }),
            "GRID*                 10               0   1.5000000e+00  -2.2500000e+00*G     A\n"
            "*G     A   9.9999990e+01               0\n");
}

TEST(NastranCards, ElementContinuations) {
  use(3, 0);
  // The label comes from the element number, 37 = 1 * 36 + 1, hence "11". Both continuations of
  // the element share it.
  const std::string hexa = written([&](FILE *f) {
    output_file_type.write_v_element(f, 37, HEXA_N20E12, nodes20, 4, 1.0);
  });
  // Corners, then the mid-side nodes of the bottom, the vertical and the top
  // edges; six, eight and six nodes on the three lines.
  EXPECT_EQ(hexa,
            "CHEXA         37       4     101     102     103     104     105     106+E    11\n"
            "+E    11     107     108     109     116     110     113     117     118+E    11\n"
            "+E    11     119     120     112     115     111     114\n");
  int wedge[6] = {1, 2, 3, 4, 5, 6};
  // Number, material and six nodes fill the eight fields of the first line exactly, yet the
  // continuation line is still written, holding just its label.
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_v_element(f, 5, PRISM_N6E9, wedge, 2, 1.0); }),
            "CPENTA         5       2       1       2       3       4       5       6+E     5\n+E     5\n");
  use(3, 1);
  int tetra[4] = {11, 12, 13, 14};
  // A large-field line has four data fields, so two nodes follow the element number and the
  // material, and the other two move to the continuation. Element 36 gives the label "10".
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_v_element(f, 36, TETRA_N4E6, tetra, 2, 1.0); }),
            "CTETRA*               36               2              11              12*E    10\n"
            "*E    10              13              14\n");
}

TEST(NastranCards, SurfaceCardsListCornersFirst) {
  use(3, 0);
  // Own order: corners 1-4, mid-sides 5 (1-2), 6 (3-4), 7 (4-1), 8 (2-3).
  int quad[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The card takes the mid-side nodes going round the element: edges 1-2, 2-3, 3-4 and 4-1. In our
  // own numbering these are 5, 8, 6 and 7.
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_s_element(f, 9, QUAD_N8E4, quad, 3); }),
            "CQUAD8         9       3       1       2       3       4       5       8+E     9\n"
            "+E     9       6       7\n");
  int tri[6] = {1, 2, 3, 4, 5, 6};
  // The three types differ in their edges but have the same six nodes, so they must give the same
  // card.
  for (_S_ELEMENT_TYPE *type : {TRIANGLE_N6E6, TRIANGLE_N6E3, TRIANGLE_N6E9})
    EXPECT_EQ(written([&](FILE *f) { output_file_type.write_s_element(f, 9, type, tri, 3); }),
              "CTRIA6         9       3       1       2       3       4       5       6+E     9\n+E     9\n");
}

TEST(NastranCards, PropertiesHeatAndEnd) {
  use(3, 0);
  // The keys are materials and the values act as dimensions. Cards come out from dimension 3 down
  // to 1, with ascending material numbers within each: 2 and 3, then 1 and 7, then 5. Dimension 3
  // gets PSOLID and dimension 2 PSHELL, while material 5, of dimension 1, gets a MAT1 card alone.
  const std::map<int, int> map = {{1, 2}, {3, 3}, {5, 1}, {7, 2}, {2, 3}};
  EXPECT_EQ(written([&](FILE *f) { NASTRAN_write_property_data(f, map); }),
            "MAT1       2\nMAT1       3\nMAT1       1\nMAT1       7\nMAT1       5\n"
            "PSOLID         2       2\nPSOLID         3       3\nPSHELL         1       1\nPSHELL         7       7\n");
  EXPECT_EQ(written([&](FILE *f) { NASTRAN_QVAL_data_output(f, 2, 17, 1.25e6); }),
            "QVOL*                  2  1.25000000e+06               0              17\n");
  // The caller passes a set and a node but no temperature; the writer supplies the constant 20.
  EXPECT_EQ(written([&](FILE *f) { NASTRAN_dummy_TEMP_data_output(f, 2, 40); }),
            "TEMP*                  2              40  2.00000000e+01\n");
}

TEST(AbaqusRecords, SectionsNodesAndLongElements) {
  use(7, 0);
  const std::string text = written([&](FILE *f) {
    _FILE_TYPE &w = output_file_type;
    w.write_file_header(f, postfile_geom);
    w.write_node_header(f);
    double xyz[3] = {1.0, -0.5, 2e-3};
    w.write_node(f, 3, xyz);
    w.write_terminator(f);
    w.write_node_header(f);  // an empty node list opens no section
    w.write_terminator(f);
    w.write_v_element_header(f);
    int tetra[4] = {1, 2, 3, 4};
    w.write_v_element(f, 1, TETRA_N4E6, tetra, 1, 1.0);
    // ABAQUS wants the mid-side nodes of the bottom, then the top, then the vertical edges, unlike
    // the NASTRAN card, where the vertical ones come second. The first line ends after the element
    // number and 15 nodes, leaving five for the next.
    w.write_v_element(f, 2, HEXA_N20E12, nodes20, 1, 1.0);
    w.write_v_element(f, 3, TETRA_N4E6, tetra, 2, 1.0);  // another material: its own section
    // Element 4 is printed directly below element 1 and ahead of 2 and 3. Elements are thus
    // gathered by type and material and written out when the terminator is called, so leaving that
    // call out would lose them.
    w.write_v_element(f, 4, TETRA_N4E6, tetra, 1, 1.0);
    w.write_terminator(f);
  });
  EXPECT_EQ(text,
            "**\n*NODE, NSET=GLOBAL\n       3,  1.00000e+00, -5.00000e-01,  2.00000e-03\n"
            "*ELEMENT, TYPE=C3D4, ELSET=P1\n       1,       1,       2,       3,       4\n"
            "       4,       1,       2,       3,       4\n"
            "*ELEMENT, TYPE=C3D20, ELSET=P1\n"
            "       2,     101,     102,     103,     104,     105,     106,     107,     108,     109,     116,"
            "     110,     113,     112,     115,     111,\n"
            "     114,     117,     118,     119,     120\n"
            "*ELEMENT, TYPE=C3D4, ELSET=P2\n       3,       1,       2,       3,       4\n");
}

TEST(AbaqusRecords, DataSetsAndRows) {
  use(7, 0);
  const std::string text = written([&](FILE *f) {
    _FILE_TYPE &w = output_file_type;
    char label[] = "ELEMENT - BX";
    w.set_stored_area(1, 2, 0, 0, 1, 0);
    w.write_step(f, 1, data_B_E, 0.5);
    w.write_eval_header(f, 1, data_B_E, 0.5, label, 2);
    double v[2] = {1.5, -2.0};
    // Two values are given, but a row has room for six: the missing ones are written as zeros,
    // three numbers on the first line and three on the "-CONT-" line.
    w.write_eval_data(f, 12, 2, v, 8);
    w.set_stored_area(0, 0, 1, 1, 0, 1);  // the next data set counts from 1
    w.write_nval_header(f, 1, data_RegPotential_N, 0.5, label, 1);
  });
  // Pads the text to 72 columns and appends the line counter in the last eight, as in an 80-column
  // card. The text must not exceed 72 characters, since the unsigned difference would wrap to a
  // huge length.
  auto line = [](const std::string &t, long n) {
    char counter[16];
    snprintf(counter, sizeof counter, "%8ld", n);
    return t + std::string(72 - t.size(), ' ') + counter + "\n";
  };
  // The element header has eight lines. The nodal one has no "$ELEMENT TYPE" line, and its line
  // for the quantity is blank but still counted, which leaves seven.
  std::string want = line("$TITLE = MAGNETIC ANALYSIS BY QUORVANE", 1) + line("$SUBTITLE = ELEMENT - BX", 2) +
                     line("$LABEL", 3) + line("$MAGNETIC", 4) + line("$REAL OUTPUT", 5) +
                     line("$SUBCASE ID = 1", 6) + line("$ELEMENT TYPE = 0", 7) +
                     line("$TIME STEP =   5.00000e-01", 8) +
                     line("          12           G     1.50000e+00    -2.00000e+00     0.00000e+00", 9) +
                     line("-CONT-" + std::string(18, ' ') + "     0.00000e+00     0.00000e+00     0.00000e+00", 10) +
                     line("$TITLE = MAGNETIC ANALYSIS BY QUORVANE", 1) + line("$SUBTITLE = ELEMENT - BX", 2) +
                     line("$LABEL", 3) + line("", 4) + line("$REAL OUTPUT", 5) + line("$SUBCASE ID = 1", 6) +
                     line("$TIME STEP =   5.00000e-01", 7);
  EXPECT_EQ(text, want);
}

TEST(OtherFormats, ElementTypeWithoutCodeStops) {
  use(3, 0);
  // A copy of a real type, so that the missing code is the sole reason to stop and the shared
  // table entry stays unchanged.
  _S_ELEMENT_TYPE odd = *QUAD_N4E4;
  odd.VUZAV_type = 0;
  odd.name = "ODD_TYPE";
  int quad[4] = {1, 2, 3, 4};
  // The call runs in a child process, because the writer ends the program with exit code 1. The
  // parent compares the child's stderr with the message and goes on, which lets the second writer
  // be tested in the same body.
  EXPECT_EXIT(output_file_type.write_s_element(stdout, 1, &odd, quad, 1), ::testing::ExitedWithCode(1),
              "NASTRAN result files: the element type ODD_TYPE has no NASTRAN element code");
  use(7, 0);
  EXPECT_EXIT(output_file_type.write_s_element(stdout, 1, &odd, quad, 1), ::testing::ExitedWithCode(1),
              "ABAQUS result files: the element type ODD_TYPE has no ABAQUS element code");
}
