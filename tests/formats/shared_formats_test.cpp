// Record layouts of the I-DEAS, PROSTAR, FEMAP, DUDIV, CADAS and HyperView
// writer sets, and the writer table of every format code.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "formats/femap_post.h"
#include "formats/ideas_post.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"

namespace shared_formats_test {

// Runs write on a memory stream and returns the text it produced. buffer and size are final only
// once the stream is closed, so the copy comes after fclose. The buffer is heap memory that the
// caller of open_memstream owns, hence the free. Building the string from size keeps it exact to
// the byte.
template <class F>
std::string written(F write) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buffer, &size);
  write(f);
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// These settings are globals that outlive a test, so each test calls this before it fills the
// writer table. Value-initializing post_file_out clears what an earlier test left, and WIDE is
// then the one field taken from an argument.
void settings(int code, int wide) {
  set_v_element_types_of_orders(1, 1, 0);
  post_data_file = code;
  post_file_out = _POST_FILE_OUT{};
  post_file_out.WIDE = wide;
}

// Each number is 101 plus its index, so a printed record shows which local node landed where: 109
// right after 101 means index 8 follows index 0.
int hexa20[20] = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
                  111, 112, 113, 114, 115, 116, 117, 118, 119, 120};

// The slots are called through pointers, so a single null one makes this false. The result does
// not tell which slot it was.
bool all_slots_filled(const _FILE_TYPE &t) {
  return t.write_file_header && t.write_file_footer && t.write_terminator && t.write_terminator2 &&
         t.write_node_header && t.write_node && t.write_v_element_header && t.write_v_element &&
         t.write_s_element && t.write_l_element && t.write_step && t.write_eval_header && t.write_nval_header &&
         t.write_DISP_header && t.write_nval_data && t.write_eval_data && t.write_disp_data && t.file_terminator &&
         t.post_data_output && t.set_stored_area && t.write_elem_data;
}


TEST(WriterSets, EverySlotOfEverySetIsFilled) {
  for (int code : {1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 15}) {
    settings(code, 0);
    set_output_file_type();
    EXPECT_TRUE(all_slots_filled(output_file_type)) << code;
    // set_PROSTAR_type runs on top of the table that code 11 has just selected, so the table is
    // checked both before and after it.
    if (code == 11) {
      set_PROSTAR_type();
      EXPECT_TRUE(all_slots_filled(output_file_type));
    }
  }
  // The sets of the refused codes, filled directly.
  for (void (*fill)() : {set_DUDIV_type, set_CADAS_type}) {
    // fill runs over the table of code 2. A slot it leaves alone keeps that table's pointer, so
    // the check covers the combined result.
    settings(2, 0);
    set_output_file_type();
    fill();
    EXPECT_TRUE(all_slots_filled(output_file_type));
  }
}

TEST(IdeasRecords, ElementsAndDataSets) {
  settings(1, 0);
  set_output_file_type();
  // 20-node brick: eight, eight and four nodes on the node lines.
  EXPECT_EQ(written([](FILE *f) { output_file_type.write_v_element(f, 5, HEXA_N20E12, hexa20, 3, 1.0); }),
            "         5       116         3         3        15        20\n"
            "       101       109       102       116       103       110       104       113\n"
            "       117       118       119       120       105       112       106       115\n"
            "       107       111       108       114\n");
  double xyz[3] = {1.0, -2.0, 0.5};
  // The node line holds four integers of 10 columns. The coordinates follow on their own line,
  // each in 25 columns with twelve decimals.
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_node(f, 7, xyz); }),
            "         7         0         0        15\n"
            "       1.000000000000e+00      -2.000000000000e+00       5.000000000000e-01\n");
  // The header writes the opening delimiter and write_terminator2 the closing one, so the three
  // calls must stay in this order. The step number 3 ends the second integer line. Four values go
  // in, but the record announces six and fills the last two with zeros.
  const std::string set = written([](FILE *f) {
    char label[] = "NODE - BX";
    double v[4] = {1.0, 2.0, 3.0, 4.0};
    output_file_type.write_nval_header(f, 3, data_B_N, 0.25, label, 4);
    output_file_type.write_nval_data(f, 9, 4, v);
    output_file_type.write_terminator2(f);
  });
  EXPECT_EQ(set,
            "    -1\n    55\nNODE - BX\nNode Data\n\n\n\n"
            "         1         4         3         8         2         6\n"
            "         2         1         4         3\n  2.50000e-01\n"
            "         9         6\n  1.00000e+00  2.00000e+00  3.00000e+00  4.00000e+00  0.00000e+00  0.00000e+00\n"
            "    -1\n");
  // A type without a descriptor stops the run naming it.
  int wedge15[15] = {};
  // The statement runs in a child process, so its exit(1) does not end the test program. The text
  // is matched as a pattern against what the child wrote to stderr, so the start of the message is
  // enough.
  EXPECT_EXIT(output_file_type.write_v_element(stdout, 1, PRISM_N15E9, wedge15, 1, 1.0),
              ::testing::ExitedWithCode(1), "I-DEAS result files: the element type PRISM_N15E9 has no I-DEAS");
}

TEST(ProstarRecords, ElementTablesAndNodeDatasets) {
  settings(11, 0);
  set_output_file_type();
  set_PROSTAR_type();
  // One run covers both kinds of output: element values become a START/END table, node values a
  // dataset 55. The expected text begins with START, so neither write_file_header nor write_step
  // adds anything here.
  const std::string text = written([](FILE *f) {
    char label[] = "ELEMENT - BX, BY, BZ, |B|";
    double v[4] = {0.5, -1.0, 2.0, 2.5};
    _FILE_TYPE &w = output_file_type;
    w.write_file_header(f, postfile_magnetic);  // no dataset 151
    w.write_step(f, 1, data_B_E, 1.5);
    w.write_eval_header(f, 1, data_B_E, 1.5, label, 4);
    w.write_eval_data(f, 12, 4, v, 8);
    // The same slot closes both kinds: it writes END after the element table and the -1 delimiter
    // after the node dataset. It therefore has to be called before the next header.
    w.write_terminator2(f);
    w.write_nval_header(f, 1, data_B_N, 1.5, label, 4);
    w.write_nval_data(f, 3, 4, v);
    w.write_terminator2(f);  // a dataset 55 ends with its delimiter
  });
  EXPECT_EQ(text,
            "START              1.5    4 ELEMENT - BX, BY, BZ, |B|\n"
            "       12              0.5               -1                2              2.5 \n"
            "END\n"
            "    -1\n    55\nELEMENT - BX, BY, BZ, |B|\nNode Data\n\n\n\n"
            "         1         4         3         8         2         6\n"
            "         2         1         4         1\n  1.50000e+00\n"
            "         3         6\n  5.00000e-01 -1.00000e+00  2.00000e+00  2.50000e+00  0.00000e+00  0.00000e+00\n"
            "    -1\n");
}

TEST(FemapRecords, ElementSlotsAndValueRuns) {
  settings(5, 0);
  set_output_file_type();
  // Node values equal their one-based local numbers. The record has 20 node slots and a zero marks
  // an unused one: the fourth corner goes to slot 5, and the mid-side nodes 5, 8, 6, 7, 10, 9 to
  // slots 9, 10, 11, 13, 14, 15.
  int tetra10[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_v_element(f, 4, TETRA_N10E6, tetra10, 2, 1.0); }),
            "4,124,2,26,10,1,0,0,\n1,2,3,0,4,0,0,0,5,8,\n6,0,7,10,9,0,0,0,0,0,\n"
            "0.,0.,0.,\n0.,0.,0.,\n0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\n");
  // The second triangle starts at slot 5, leaving slot 4 zero, so both triangles begin a group of
  // four slots. Numbers from 11 up cannot be mistaken for slot positions.
  int wedge[6] = {11, 12, 13, 14, 15, 16};
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_v_element(f, 5, PRISM_N6E9, wedge, 2, 1.0); }),
            "5,124,2,25,7,1,0,0,\n11,12,13,0,14,15,16,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n"
            "0.,0.,0.,\n0.,0.,0.,\n0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\n");
  // Node rows 1, 2 and 5 of three values, vector kind 2: four vectors in two
  // runs each, the fourth the magnitudes defined from the first three.
  const std::string text = written([](FILE *f) {
    _FILE_TYPE &w = output_file_type;
    // The area must be sized before any row arrives: here no element rows, and three node rows of
    // three columns. The write_nval_data calls only store, and the text appears when
    // post_data_output runs.
    w.set_stored_area(0, 0, 3, 3, 0, 1);
    // The lengths come out whole: (3,4,0) gives 5, (0,0,1) gives 1 and (1,2,2) gives 3, the values
    // expected in the fourth vector.
    double a[3] = {3.0, 4.0, 0.0}, b[3] = {0.0, 0.0, 1.0}, c[3] = {1.0, 2.0, 2.0};
    w.write_nval_data(f, 1, 3, a);
    w.write_nval_data(f, 2, 3, b);
    w.write_nval_data(f, 5, 3, c);
    char tag[] = "BMAG";
    w.post_data_output(f, 7, tag, 30, 2, 0.0);
  });
  // With base 30 the vectors are numbered 31 to 34, and the fourth names 31, 32 and 33 as its
  // components. Nodes 1 and 2 are consecutive and share a run, while node 5 needs its own, written
  // 5,5. The line -1,0., ends the vector and the last -1 the whole block.
  const std::string fourth = "7, 34,1,\nBMAG-node-4\n0.,-1.,0.,\n31,32,33,0,0,0,0,0,0,0,\n"
                             "0,0,0,0,0,0,0,0,0,0,\n0,0,3,7,\n0,1,1,\n1,2,5.00000e+00,1.00000e+00,\n"
                             "5,5,3.00000e+00,\n-1,0.,\n   -1\n";
  EXPECT_EQ(text.substr(0, 15), "   -1\n  1051\n7,");
  EXPECT_NE(text.find("7, 31,1,\nBMAG-node-1\n0.,-1.,0.,\n31,0,0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n0,0,3,7,\n"
                      "0,1,1,\n1,2,3.00000e+00,0.00000e+00,\n5,5,1.00000e+00,\n-1,0.,\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - fourth.size()), fourth);
}

TEST(FemapRecords, RunsOfAThousandAndLineBreaks) {
  settings(5, 0);
  set_output_file_type();
  const std::string text = written([](FILE *f) {
    _FILE_TYPE &w = output_file_type;
    w.set_stored_area(2500, 1, 0, 0, 1, 0);
    // The numbers have no gaps, so only the limit of 1000 entries can split them, giving 1-1000,
    // 1001-2000 and 2001-2500.
    for (int i = 1; i <= 2500; ++i) {
      double v = 1.0;
      w.write_eval_data(f, i, 1, &v, 4);
    }
    char tag[] = "HEAT";
    w.post_data_output(f, 1, tag, 130, 0, 0.0);
  });
  // The leading newline ties the match to the start of a line, so digits inside a longer number
  // cannot satisfy it.
  EXPECT_NE(text.find("\n1,1000,1.00000e+00,"), std::string::npos);
  EXPECT_NE(text.find("\n1001,2000,"), std::string::npos);
  EXPECT_NE(text.find("\n2001,2500,"), std::string::npos);
  // 8 values on a run's first line, 10 on the next.
  const size_t start = text.find("\n1,1000,") + 1;
  const std::string first = text.substr(start, text.find('\n', start) - start);
  const size_t next = text.find('\n', start) + 1;
  const std::string second = text.substr(next, text.find('\n', next) - next);
  // The two run bounds take two of the ten fields of a line, which leaves eight for values.
  EXPECT_EQ(first, "1,1000," + std::string() + [] {
    std::string s;
    for (int i = 0; i < 8; ++i) s += "1.00000e+00,";
    return s;
  }());
  // Each value ends in a comma, so ten commas mean ten values.
  EXPECT_EQ(std::count(second.begin(), second.end(), ','), 10);
}

TEST(DudivRecords, ElementsIndexAndData) {
  settings(4, 0);
  set_DUDIV_type();
  int hexa8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Six nodes fit on the element line, and the other two go to an indented continuation line. The
  // six nodes of the wedge below fill the line exactly and must not start an empty second one.
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_v_element(f, 9, HEXA_N8E12, hexa8, 2, 1.0); }),
            "         9   308       2       2       1       2       3       4       5       6\n"
            "               7       8\n");
  int wedge[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_v_element(f, 9, PRISM_N6E9, wedge, 2, 1.0); }),
            "         9   306       2       2       1       2       3       4       5       6\n");
  const std::string text = written([](FILE *f) {
    _FILE_TYPE &w = output_file_type;
    // Element and node rows both have four columns. Set 95 prints the first three, so the 4.0 of
    // the element row is stored but does not appear.
    w.set_stored_area(1, 4, 1, 4, 1, 1);
    double v[4] = {1.0, 2.0, 3.0, 4.0};
    w.write_eval_data(f, 12, 4, v, 308);
    // None of the three components is zero, so the 0.0 read from column 3 can only be the padding.
    double d[3] = {0.5, 0.25, 0.125};
    w.write_disp_data(f, 6, d);
    DUDIV_write_index_header(f, data_B_E, 2.0, 95);
    DUDIV_write_95_data(f, 0);
    w.write_terminator(f);
    DUDIV_write_92_data(f, 3);  // the displacement row is padded with a zero
    w.post_data_output(f, 1, nullptr, 0, 0, 0.0);
  });
  EXPECT_EQ(text,
            "95       3 B -E-\n         1     4\n    2.00000e+00\n"
            "        12   308              1.00000e+00  2.00000e+00  3.00000e+00\n-1\n"
            "         6       0.00000e+00\n");
}

// The end of a writer's step: the data sets asked for, each from its first
// column of the stored rows, then the store is released.
TEST(DudivRecords, EndOfStepWritesTheAskedSetsFromTheStore) {
  settings(4, 0);
  set_DUDIV_type();
  _FILE_TYPE &w = output_file_type;
  const std::string text = written([&](FILE *f) {
    w.set_stored_area(0, 0, 2, 5, 0, 1);
    double a[5] = {1.0, 2.0, 3.0, 4.0, 5.0}, b[5] = {-1.0, -2.0, -3.0, -4.0, -5.0};
    w.write_nval_data(f, 7, 5, a);
    w.write_nval_data(f, 8, 5, b);
    // An entry holds whether the set is asked for, its data type, its set number and its first
    // column. Set 95 is switched off and leaves no text. Set 93 takes columns 0 to 2, and set 92
    // the single column 4, which gives 5 and -5.
    DUDIV_end_step(f, 0.5, {{false, data_B_E, 95, 0}, {true, data_B_N, 93, 0}, {true, data_Phi_N, 92, 4}});
    // A set asked for with no stored rows still gets its header and its closing -1, with nothing
    // between.
    DUDIV_end_step(f, 0.5, {{true, data_B_N, 93, 0}});  // the store is empty now
  });
  EXPECT_EQ(text,
            "93       4 B -N-\n         1     4\n    5.00000e-01\n"
            "         7       1.00000e+00  2.00000e+00  3.00000e+00\n"
            "         8      -1.00000e+00 -2.00000e+00 -3.00000e+00\n-1\n"
            "92     101 Phi -N-\n         1     4\n    5.00000e-01\n"
            "         7       5.00000e+00\n         8      -5.00000e+00\n-1\n"
            "93       4 B -N-\n         1     4\n    5.00000e-01\n-1\n");
}

TEST(CadasRecords, ElementsAndValueBlocks) {
  settings(6, 0);
  set_CADAS_type();
  int hexa8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The face of nodes 5 to 8 is written before the face of nodes 1 to 4.
  EXPECT_EQ(written([&](FILE *f) { output_file_type.write_v_element(f, 9, HEXA_N8E12, hexa8, 2, 1.0); }),
            "       9    3080       2\n       5       6       7       8       1       2       3       4\n");
  // The line is 80 columns wide: 18 of text, 58 blanks and the 4 of the closing word.
  EXPECT_EQ(written([](FILE *f) { output_file_type.write_file_header(f, postfile_magnetic); }),
            "QUORVANE-MJ OUTPUT" + std::string(58, ' ') + "EXPA\n");
  const std::string text = written([](FILE *f) {
    _FILE_TYPE &w = output_file_type;
    w.set_stored_area(7, 3, 0, 0, 1, 0);
    for (int i = 1; i <= 7; ++i) {
      double v[3] = {3.0, 4.0, 0.0};
      w.write_eval_data(f, i, 3, v, 8);
    }
    char tag[] = "BMAG";
    w.post_data_output(f, 1, tag, 30, 2, 0.0);
  });
  // Four blocks (the fourth the magnitude), lines of 3, 3 and 1 entries.
  std::string want;
  // Labels are padded to eight columns. The B-SQR block carries the length itself, 5 for (3,4,0),
  // and not its square 25.
  const char *labels[4] = {"B-X     ", "B-Y     ", "B-Z     ", "B-SQR   "};
  const char *values[4] = {"  3.00000e+00", "  4.00000e+00", "  0.00000e+00", "  5.00000e+00"};
  for (int c = 0; c < 4; ++c) {
    want += std::string(labels[c]) + "        11  0.00000e+00\n";
    for (int i = 1; i <= 7; ++i) {
      char entry[32];
      snprintf(entry, sizeof entry, "%8d%s", i, values[c]);
      want += entry;
      // The second condition ends the short last line after entry 7. The newline added after the
      // loop then leaves a blank line that closes the block.
      if (i % 3 == 0 || i == 7) want += "\n";
    }
    want += "\n";
  }
  EXPECT_EQ(text, want);
}

TEST(HyperviewRecords, BlocksOfAStep) {
  settings(9, 0);
  set_HYPERVIEW_type();
  const std::string text = written([](FILE *f) {
    _FILE_TYPE &w = output_file_type;
    char label[] = "ELEMENT";
    double v[4] = {1.0, 0.0, 0.0, 1.0};
    // write_step leaves no text of its own. Each header repeats the time instead, so a block can
    // be read by itself.
    w.write_step(f, 1, data_B_E, 0.5);
    // The four columns are the three vector components followed by the magnitude, matching the two
    // names on the result type line. The potential header further down has no such line.
    w.write_eval_header(f, 1, data_B_E, 0.5, label, 4);
    w.write_eval_data(f, 3, 4, v, 8);
    w.write_nval_header(f, 1, data_RegPotential_N, 0.5, label, 1);
  });
  EXPECT_EQ(text,
            "$BINDING = ELEMENT\n$COLUMN_INFO = ENTITY_ID\n$RESULT_TYPE = B-elem(v), B-elem-abs(s)\n"
            "$TIME =    5.000e-01\n"
            "       3    1.00000e+00   0.00000e+00   0.00000e+00   1.00000e+00\n"
            "$BINDING = NODE\n$COLUMN_INFO = ENTITY_ID\n$TIME =    5.000e-01\n");
}

}  // namespace shared_formats_test
