/*
 * Runs the mesh converters on small foreign texts and fixture files and checks the native mesh
 * text they write, the free-format tokenizer and the error reports. Input goes into a run
 * directory and through mesh_file_convertor or straight into one converter function; the native
 * text is parsed into a NativeMesh and compared with expected elements, a reference mesh or a
 * known volume. Bad input is judged by the error flag, the card text and the globals holding the
 * last error line and reason. The mesh file type, element orders, FEMAP version and thread count
 * are global too, so the order of set-up and conversion calls matters.
 */
#include "meshgen/mesh_converters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "elements/element_types.h"
#include "mesh/meshed_model.h"
#include "mesh/topology_services.h"
#include "core/thread_settings.h"
#include "meshgen/free_format.h"
#include "meshgen_test_support.h"
#include "mesh_io/mesh_file_type.h"
#include "test_support.h"

namespace {

// One element record of the native text. The last two digits of code give the number of nodes, so
// a 308 record has 8 nodes and a 320 record 20. Equality compares the node list position by
// position, so a wrong node order counts as a difference.
struct NativeElement {
  int number, code, material;
  std::vector<int> nodes;
  bool operator==(const NativeElement &o) const {
    return number == o.number && code == o.code && material == o.material && nodes == o.nodes;
  }
};

// Lets a failed comparison print the element in readable form, for instance {2 102 3 : 9 10} for
// number 2, code 102, material 3 and nodes 9 and 10.
std::ostream &operator<<(std::ostream &s, const NativeElement &e) {
  s << "{" << e.number << " " << e.code << " " << e.material << " :";
  for (int n : e.nodes) s << " " << n;
  return s << "}";
}

// The parsed native text. Nodes are keyed by number, so they iterate in ascending order and a
// repeated number keeps its last position; elements stay in the order of the text, which
// comparisons by index rely on.
struct NativeMesh {
  std::map<int, std::array<double, 3>> nodes;
  std::vector<NativeElement> elements;
  int grid_blocks = 0, conc_blocks = 0, terminators = 0;
};

// Reads the native text the converters write (wide or narrow form): each
// element record starts on a new line, values after it on its last line are
// passed over.
NativeMesh parse_native(const std::string &text) {
  // State is carried from line to line: block tells how a line is read, and pending gathers the
  // numbers of one element record until it is full. Lines ahead of the first heading are skipped
  // because block is still NONE.
  NativeMesh mesh;
  std::istringstream in(text);
  std::string line;
  enum { NONE, GRID, CONC } block = NONE;
  std::vector<long> pending;
  // A record is number, code, material and then code % 100 nodes, so code 308 is complete at 3 + 8
  // = 11 values and code 101 at 4. The size test has to come first, since pending[1] may not exist
  // yet.
  auto complete = [&]() { return pending.size() >= 3 && pending.size() == 3 + static_cast<size_t>(pending[1] % 100); };
  while (std::getline(in, line)) {
    // rfind with position 0 is a prefix test. The format that follows the bracket is not compared,
    // because the wide form has (I12,3E16.8) and the narrow form (I8,3E13.5) with trailing blanks.
    if (line.rfind("GRID    (", 0) == 0) {
      block = GRID;
      ++mesh.grid_blocks;
      continue;
    }
    if (line.rfind("CONC    (", 0) == 0) {
      block = CONC;
      ++mesh.conc_blocks;
      continue;
    }
    // The terminator is six blanks and -1 in both forms. The text may also end without one, as it
    // does after the last block of a NASTRAN conversion; the loop then just runs out of lines.
    if (line == "      -1") {
      block = NONE;
      ++mesh.terminators;
      continue;
    }
    std::istringstream fields(line);
    if (block == GRID) {
      int n;
      std::array<double, 3> x;
      fields >> n >> x[0] >> x[1] >> x[2];
      mesh.nodes[n] = x;
    } else if (block == CONC) {
      // pending outlives the line, so a record may run over several. Fullness is tested before
      // each extraction: when the DUDIV record 1 308 3 with nodes 1 to 8 has 6 7 8 3 on its second
      // line, the loop stops after the 8 and the closing 3 stays unread.
      long v;
      while (!complete() && fields >> v) pending.push_back(v);
      if (complete()) {
        NativeElement e{static_cast<int>(pending[0]), static_cast<int>(pending[1]), static_cast<int>(pending[2]), {}};
        for (size_t i = 3; i < pending.size(); ++i) e.nodes.push_back(static_cast<int>(pending[i]));
        mesh.elements.push_back(e);
        pending.clear();
      }
    }
  }
  return mesh;
}

std::string fixture(const std::string &name) {
  // Without the environment variable the path is relative, so it is resolved against the working
  // directory at the time of the call.
  const char *root = getenv("QV_TEST_SOURCE_DIR");
  return qvtest::read_text(std::string(root ? root : "tests") + "/meshgen/fixtures/" + name);
}

// Sets the element orders and the file type, the two globals a conversion starts from. Afterwards
// input_mesh_file_type holds the extension and the converter belonging to the code, for example 3
// for fixed-field and 9 for free-field NASTRAN.
void use_mesh_code(int code) {
  set_v_element_types_of_orders(1, 1, 0);
  set_input_mesh_file_type(code, 0);
}

// Converts a foreign file placed in the run directory under "pre_geom" plus
// the format's extension and returns the native text.
std::string convert(qvtest::RunDirectory &run, int code, const std::string &text) {
  // The code has to be set first, since the name of the input file is built from the extension it
  // selects.
  use_mesh_code(code);
  qvtest::write_text(run.path(std::string("pre_geom") + input_mesh_file_type.extension), text);
  mesh_file_convertor("pre_geom");
  return qvtest::read_text(run.path("pre_geom"));
}

// Calls one converter directly and returns its error flag. card must have room for
// MESH_CONVERTER_CARD_SIZE characters. The native text is read back only when a string is given;
// callers that expect an error pass null.
int convert_flag(qvtest::RunDirectory &run, MESH_FILE_CONVERTER converter, const std::string &text,
                 std::string *native, char *card) {
  qvtest::write_text(run.path("foreign"), text);
  // With -1 as the start value, a converter that leaves the flag unset fails the checks for 0 as
  // well as those for 1. Emptying card keeps the text of an earlier call from being taken for the
  // present one.
  int error = -1;
  card[0] = '\0';
  converter(const_cast<char *>("foreign"), const_cast<char *>("native"), &error, card);
  if (native) *native = qvtest::read_text(run.path("native"));
  return error;
}

using P = std::array<double, 3>;

// Signed volume: the triple product of the edges from a, divided by 6. It is positive when a, b, c
// run counter-clockwise as seen from d. The origin followed by the three unit points gives 1/6;
// exchanging b and c gives -1/6, which is how the tests detect an inverted element.
double tet_volume(const P &a, const P &b, const P &c, const P &d) {
  double u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = b[k] - a[k];
    v[k] = c[k] - a[k];
    w[k] = d[k] - a[k];
  }
  return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
          u[2] * (v[0] * w[1] - v[1] * w[0])) /
         6.0;
}

// Corner positions of the native node lists and the (corner, mid, corner)
// triples of the quadratic ones.
std::vector<int> corners_of(int code) {
  // Positions count from 0. In the quadratic codes mid nodes stand between the corners, so 310 has
  // its base corners at 0, 2 and 4 and its apex at 9. A code not listed gives an empty list, which
  // element_volume cannot work with.
  switch (code) {
    case 304: return {0, 1, 2, 3};
    case 308: return {0, 1, 2, 3, 4, 5, 6, 7};
    case 310: return {0, 2, 4, 9};
    case 320: return {0, 2, 4, 6, 12, 14, 16, 18};
  }
  return {};
}
// Codes other than 310 and 320 give no triples, so the mid-node loops of the tests do nothing for
// linear elements.
std::vector<std::array<int, 3>> mids_of(int code) {
  if (code == 310) return {{0, 1, 2}, {2, 3, 4}, {4, 5, 0}, {0, 6, 9}, {2, 7, 9}, {4, 8, 9}};
  if (code == 320) {
    std::vector<std::array<int, 3>> m;
    // Positions 0 to 7 are one ring of corners and mid nodes, 12 to 19 the opposite ring, and 8 to
    // 11 the mid nodes of the edges joining them. The remainder closes the rings: q = 3 gives 6,
    // 7, 0 and 18, 19, 12, with 6, 11, 18 as the joining edge.
    for (int q = 0; q < 4; ++q) {
      m.push_back({2 * q, 2 * q + 1, (2 * q + 2) % 8});
      m.push_back({12 + 2 * q, 12 + 2 * q + 1, 12 + (2 * q + 2) % 8});
      m.push_back({2 * q, 8 + q, 12 + 2 * q});
    }
    return m;
  }
  return {};
}

// Takes the volume from the corner nodes alone, so a quadratic element counts as straight-sided.
// The code must be one that corners_of lists, and at() throws if the mesh lacks one of the nodes.
double element_volume(const NativeMesh &mesh, const NativeElement &e) {
  std::vector<int> c = corners_of(e.code);
  std::vector<P> p;
  for (int i : c) p.push_back(mesh.nodes.at(e.nodes[static_cast<size_t>(i)]));
  if (p.size() == 4) return tet_volume(p[0], p[1], p[2], p[3]);
  // Six tetrahedra around the diagonal from corner 0 to corner 6. In a unit cube each has volume
  // 1/6 and together they give 1. All are positive for a well-oriented cube, so a reversed
  // hexahedron shows as a negative sum.
  static const int kuhn[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6}, {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
  double v = 0;
  for (const auto &t : kuhn) v += tet_volume(p[static_cast<size_t>(t[0])], p[static_cast<size_t>(t[1])],
                                             p[static_cast<size_t>(t[2])], p[static_cast<size_t>(t[3])]);
  return v;
}

}  // namespace

// Takes the small-field NASTRAN file of each element family as the reference, checks it against
// the geometry of the box and then requires the large-field, free-field and universal files to
// give the same elements. Agreement alone would not show a mistake common to the formats; the
// volume and mid-node checks can.
TEST(MeshConverters, EveryFormatGivesTheSameBox) {
  qvtest::RunDirectory run;
  struct Family {
    const char *tag;
    int code;
    size_t elements;
  } families[] = {{"hex8", 308, 8}, {"hex20", 320, 8}, {"tet4", 304, 48}, {"tet10", 310, 48}};
  for (const Family &f : families) {
    SCOPED_TRACE(f.tag);
    std::string tag = f.tag;
    NativeMesh reference = parse_native(convert(run, 3, fixture("box_" + tag + "_small.nas")));
    ASSERT_EQ(reference.elements.size(), f.elements);
    double volume = 0;
    for (const NativeElement &e : reference.elements) {
      EXPECT_EQ(e.code, f.code);
      // The material alternates with the element number: odd elements have 2 and even ones 1, so a
      // property read from the wrong field or card shows.
      EXPECT_EQ(e.material, 1 + e.number % 2);
      double v = element_volume(reference, e);
      EXPECT_GT(v, 0.0) << "element " << e.number << " is inverted";
      volume += v;
      for (const auto &m : mids_of(e.code)) {
        const P &a = reference.nodes.at(e.nodes[static_cast<size_t>(m[0])]);
        const P &mid = reference.nodes.at(e.nodes[static_cast<size_t>(m[1])]);
        const P &b = reference.nodes.at(e.nodes[static_cast<size_t>(m[2])]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(mid[k], 0.5 * (a[k] + b[k]), 1e-12) << "element " << e.number;
      }
    }
    // As each volume was tested for its sign as well, a missing or wrongly connected element
    // cannot easily be balanced by another one in the sum.
    EXPECT_NEAR(volume, 8.0, 1e-12);
    struct Other {
      int code;
      std::string file;
    } others[] = {{3, "box_" + tag + "_large.nas"}, {9, "box_" + tag + "_free.nas"}, {1, "box_" + tag + ".unv"}};
    for (const Other &o : others) {
      SCOPED_TRACE(o.file);
      NativeMesh other = parse_native(convert(run, o.code, fixture(o.file)));
      // Numbers, codes, materials and node lists must agree exactly and in order; only the
      // coordinates have a tolerance. Equal node counts, together with at() for each reference
      // number, mean that both files define the same node numbers.
      EXPECT_EQ(other.elements, reference.elements);
      ASSERT_EQ(other.nodes.size(), reference.nodes.size());
      for (const auto &[n, x] : reference.nodes)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(other.nodes.at(n)[k], x[k], 1e-7);
    }
  }
}

// The cases pin down the separators. Two adjoining commas enclose an empty token, but with a blank
// before or between them they act as one separator, so 1, ,3 gives just 1 and 3. A comma opening
// the line gives no token, a tab is part of a token, and after a closing comma blank lines are
// skipped until one with text is found.
TEST(FreeFormat, TokenRules) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"1,,3\n", {"1", "", "3"}},
      {"1,,,4\n", {"1", "", "", "4"}},
      {"1, ,3\n", {"1", "3"}},
      {"1 ,,3\n", {"1", "3"}},
      {",2\n", {"2"}},
      {"a\tb c\n", {"a\tb", "c"}},
      {"1,2,\n\n  \n3\n", {"1", "2", "3"}},
      {std::string(300, '7') + ",8\n", {std::string(300, '7'), "8"}},
  };
  for (const Case &c : cases) {
    // fmemopen takes a writable buffer and reads from it while the stream is open, so this copy
    // has to live until fclose.
    std::string text = c.text;
    FILE *f = fmemopen(text.data(), text.size(), "r");
    // The reader keeps the stream between calls. The first line must be loaded with
    // freeFormatReadLine before a token is asked for; freeFormatReadString fetches the later lines
    // itself.
    freeFormatInit(f);
    freeFormatReadLine();
    for (const std::string &expected : c.tokens) EXPECT_EQ(freeFormatReadString(), expected) << c.text;
    // An empty token thus means either a skipped field or the end of the file, and the return
    // value alone does not tell them apart.
    EXPECT_STREQ(freeFormatReadString(), "") << "end of file gives the empty token";
    fclose(f);
  }
}

// freeFormatReadString_CheckEnd answers with an empty token once the line is used up and stays
// there on a repeated call, while freeFormatReadString moves on to the next line. The first line
// holds just the tokens 5 and 6: neither its closing comma nor the carriage return adds one.
TEST(FreeFormat, EndCheckAndNumbers) {
  const char text[] = "5, 6 ,\r\nnext\n";
  FILE *f = fmemopen(const_cast<char *>(text), strlen(text), "r");
  freeFormatInit(f);
  freeFormatReadLine();
  EXPECT_EQ(freeFormatReadInt(), 5);
  EXPECT_STREQ(freeFormatReadString_CheckEnd(), "6");
  EXPECT_STREQ(freeFormatReadString_CheckEnd(), "");
  EXPECT_STREQ(freeFormatReadString_CheckEnd(), "");  // the current line stays in place
  EXPECT_STREQ(freeFormatReadString(), "next");
  fclose(f);
  // parse_decimal_prefix takes the longest decimal number at the start of the text and gives 0 if
  // there is none. Unlike strtod it accepts no nan, inf or hexadecimal, so 0x10 gives 0 and not
  // 16. An exponent without digits is dropped, so 1e gives 1.
  struct Number {
    const char *text;
    double value;
  } numbers[] = {{"1.5e2", 150}, {"-2.5E-1x", -0.25}, {"", 0}, {"nan", 0}, {"inf", 0}, {"0x10", 0}, {".5", 0.5},
                 {"3.", 3}, {"+C1", 0}, {"1e", 1}};
  for (const Number &n : numbers) EXPECT_EQ(parse_decimal_prefix(n.text), n.value) << n.text;
}

// Fixed-field cards are read by column, with fields of 8 characters, or 16 on cards marked with an
// asterisk. The blanks inside the texts below therefore matter: adding or removing one moves
// values into other fields.
TEST(NastranFixedField, CardRules) {
  qvtest::RunDirectory run;
  use_mesh_code(3);
  char card[MESH_CONVERTER_CARD_SIZE];
  std::string out;
  // Large-field node with a blank-led continuation; cylindrical node; lower-case names.
  ASSERT_EQ(convert_flag(run, NASTRAN_to_VUZAV,
                         "GRID*                  7               0             1.0             2.0*A\n"
                         "*A                   3.0\n"
                         "GRID           8       1     2.0    90.0     5.0\n"
                         "grid           9               0.0     0.0     1.0\n",
                         &out, card),
            0);
  NativeMesh m = parse_native(out);
  // The third coordinate stands on the continuation line, so the value 3 shows that the two lines
  // were joined.
  EXPECT_DOUBLE_EQ(m.nodes.at(7)[2], 3.0);
  // Node 8 is given in system 1 as radius 2, angle 90 degrees and height 5, that is (0, 2, 5). The
  // cosine of 90 degrees does not come out as exactly 0 in floating point, hence the tolerance for
  // x.
  EXPECT_NEAR(m.nodes.at(8)[0], 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(m.nodes.at(8)[1], 2.0);
  EXPECT_DOUBLE_EQ(m.nodes.at(8)[2], 5.0);
  EXPECT_EQ(m.nodes.count(9), 1u);

  // Twelve nodes with blank coordinates, enough for the numbers the element cards below refer to.
  // Each number is right-aligned in its field of 8: seven blanks before 1, six before 12.
  std::string grids;
  for (int n = 1; n <= 12; ++n) grids += "GRID    " + std::string(8 - std::to_string(n).size(), ' ') +
                                         std::to_string(n) + "                                \n";
  // CHEXA with G9 blank is linear although its continuation is present; a
  // CTETRA with G5 blank reads no continuation; a six-node CPENTA followed by
  // another card and by ENDDATA; CONM2.
  ASSERT_EQ(convert_flag(run, NASTRAN_to_VUZAV,
                         grids +
                             "CHEXA          1       3       1       2       3       4       5       6+H1\n"
                             "+H1            7       8                                                \n"
                             "CTETRA         2       4       1       2       3       4\n"
                             "+T2            9      10      11      12\n"
                             "CPENTA         3       5       1       2       3       4       5       6\n"
                             "CPENTA         4       5       7       8       9      10      11      12\n"
                             "ENDDATA\n"
                             "CONM2         55       6\n",
                         &out, card),
            0);
  m = parse_native(out);
  // The count includes the CONM2 after ENDDATA, so reading goes on past that card. The +T2 line
  // adds nothing, because the CTETRA before it asked for no continuation.
  ASSERT_EQ(m.elements.size(), 5u);
  EXPECT_EQ(m.elements[0], (NativeElement{1, 308, 3, {1, 2, 3, 4, 5, 6, 7, 8}}));
  EXPECT_EQ(m.elements[1], (NativeElement{2, 304, 4, {1, 2, 3, 4}}));
  EXPECT_EQ(m.elements[2], (NativeElement{3, 306, 5, {1, 2, 3, 4, 5, 6}}));
  EXPECT_EQ(m.elements[3], (NativeElement{4, 306, 5, {7, 8, 9, 10, 11, 12}}));
  // A CONM2 card becomes a point element with number 0: its first field, 55, is taken as the
  // material and its second, 6, as the node.
  EXPECT_EQ(m.elements[4], (NativeElement{0, 101, 55, {6}}));
  EXPECT_EQ(m.grid_blocks, 1);
  EXPECT_EQ(m.conc_blocks, 1);

  // Without GRID cards only the element block is written.
  ASSERT_EQ(convert_flag(run, NASTRAN_to_VUZAV, "CROD           1       2       3       4\n", &out, card), 0);
  // The CROD names nodes 3 and 4 without any definition and still converts: references are not
  // checked when the file has no GRID cards.
  m = parse_native(out);
  EXPECT_EQ(m.grid_blocks, 0);
  EXPECT_EQ(m.elements[0], (NativeElement{1, 102, 2, {3, 4}}));
}

TEST(NastranFixedField, ErrorsKeepTheLine) {
  qvtest::RunDirectory run;
  use_mesh_code(3);
  char card[MESH_CONVERTER_CARD_SIZE];
  const std::string grids = "GRID           1\nGRID           2\nGRID           3\nGRID           4\n";
  struct Case {
    std::string text;
    // The flag is 2 when another card stands where a required continuation should be. A line that
    // looks like a continuation but bears the wrong mark gives 1, as do the other cases.
    int flag;
    // Null where the text of the card is not compared, as for the over-long line.
    const char *card;
    int line;
  } cases[] = {
      // A six-node CPENTA followed by a comment line.
      {grids + "CPENTA         3       5       1       2       3       4       5       6\n$ note\n", 1, "$ note", 6},
      // Property number missing.
      {grids + "CTRIA3         1               1       2       3\n", 1, "CTRIA3         1               1       2       3", 5},
      // Required continuation missing (the line in its place is a card).
      {grids + "CHEXA          1       3       1       2       3       4       1       2+H1\nGRID           9\n", 2,
       "GRID           9", 6},
      // A continuation mark compared as written: case counts.
      {grids + "CHEXA          1       3       1       2       3       4       1       2+h1\n+H1            3       4\n",
       1, "+H1            3       4", 6},
      // Node not defined by a GRID card, and a missing corner.
      {grids + "CTRIA3         1       1       1       2       7\n", 1, "CTRIA3         1       1       1       2       7", 5},
      {grids + "CQUAD4         1       1       1       2               4\n", 1,
       "CQUAD4         1       1       1       2               4", 5},
      // Coordinate system that is not supported, unknown element card, over-long line.
      {"GRID           1       5     1.0     2.0     3.0\n", 1, "GRID           1       5     1.0     2.0     3.0", 1},
      {grids + "CQUADR         1       1       1       2       3       4\n", 1,
       "CQUADR         1       1       1       2       3       4", 5},
      {grids + "CTRIA3         1       1       1       2       3" + std::string(40, ' ') + "99\n", 1, nullptr, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(convert_flag(run, NASTRAN_to_VUZAV, c.text, nullptr, card), c.flag);
    if (c.card) {
      EXPECT_STREQ(card, c.card);
    }
    EXPECT_EQ(mesh_converter_error_line, c.line);
  }
}

// In free field an empty field keeps its place: in GRID,7,,1.,2.,3. the coordinate system is left
// out and the three coordinates still land where they belong.
TEST(NastranFreeField, CardRules) {
  qvtest::RunDirectory run;
  use_mesh_code(9);
  char card[MESH_CONVERTER_CARD_SIZE];
  std::string out;
  ASSERT_EQ(convert_flag(run, NASTRAN_to_VUZAV,
                         "$ free field\n"
                         "GRID,7,,1.,2.,3.\n"
                         "GRID,1,,0,0,0\nGRID,2,,1,0,0\nGRID,3,,0,1,0\nGRID,4,,0,0,1\nGRID,5,,1,1,1\nGRID,6,,2,2,2\n"
                         "GRID,8,,3,3,3\n"
                         "CTETRA,1,2,1,2,3,4\n"
                         "CHEXA,2,2,1,2,3,4,5,6,+X\n"
                         "+X,7,8\n"
                         "CPENTA,3,4,1,2,3,4,5,6\n"
                         "CTRIA3,4,5,1,2,3\n"
                         "CTRIA6,5,5,1,2,3,4,5,6\n",
                         &out, card),
            0);
  NativeMesh m = parse_native(out);
  EXPECT_EQ(m.nodes.at(7), (P{1, 2, 3}));
  ASSERT_EQ(m.elements.size(), 5u);
  EXPECT_EQ(m.elements[0], (NativeElement{1, 304, 2, {1, 2, 3, 4}}));
  EXPECT_EQ(m.elements[1], (NativeElement{2, 308, 2, {1, 2, 3, 4, 5, 6, 7, 8}}));
  EXPECT_EQ(m.elements[2], (NativeElement{3, 306, 4, {1, 2, 3, 4, 5, 6}}));
  EXPECT_EQ(m.elements[3], (NativeElement{4, 203, 5, {1, 2, 3}}));
  // The CTRIA6 card lists the corners first and the mid nodes after them; the native list
  // alternates the two around the triangle, so 1 2 3 4 5 6 becomes 1 4 2 5 3 6.
  EXPECT_EQ(m.elements[4], (NativeElement{5, 206, 5, {1, 4, 2, 5, 3, 6}}));
  // The terminator line has nine characters, namely six blanks, -1 and the line end, so the last
  // nine characters of the text are compared.
  EXPECT_NE(out.substr(out.size() - 9), "      -1\n") << "no terminator after the last block";

  // A card cut short, so that the next card's name stands where a node belongs.
  EXPECT_EQ(convert_flag(run, NASTRAN_to_VUZAV, "GRID,1,,0,0,0\nGRID,2,,1,0,0\nCTRIA3,1,1,1,2\nCTRIA3,2,1,1,2,1\n",
                         nullptr, card),
            1);
  EXPECT_STREQ(card, "CTRIA3,1,1,1,2");
  EXPECT_EQ(mesh_converter_error_line, 3);
}

// Element references are checked against the GRID numbers of the file,
// whether the numbers fill their range (checked by a mark per number) or lie
// far apart (checked by a search): each reference inside, below, above or in
// a gap of the defined numbers.
TEST(NastranFreeField, ElementNodesMustBeDefined) {
  qvtest::RunDirectory run;
  use_mesh_code(9);
  char card[MESH_CONVERTER_CARD_SIZE];
  const std::string dense = "GRID,3,,0,0,0\nGRID,4,,1,0,0\nGRID,5,,0,1,0\nGRID,6,,0,0,1\nGRID,8,,1,1,1\n";
  // The span from 3 to 2000000000 is too wide for a mark per number, which leaves the search. The
  // last case asks for 2147483647, the largest 32-bit int, to try the upper end of the range.
  const std::string sparse = "GRID,3,,0,0,0\nGRID,4,,1,0,0\nGRID,5,,0,1,0\nGRID,2000000000,,0,0,1\n";
  struct Case {
    // A reference, so dense and sparse must outlive the table; both are locals declared before it.
    const std::string &grids;
    const char *tetra;
    int flag;
  } cases[] = {
      {dense, "CTETRA,1,1,3,4,5,6\n", 0},
      {dense, "CTETRA,1,1,8,4,5,6\n", 0},
      {dense, "CTETRA,1,1,3,4,5,7\n", 1},   // in a gap
      {dense, "CTETRA,1,1,2,4,5,6\n", 1},   // below the first
      {dense, "CTETRA,1,1,3,4,5,9\n", 1},   // above the last
      {sparse, "CTETRA,1,1,3,4,5,2000000000\n", 0},
      {sparse, "CTETRA,1,1,3,4,5,6\n", 1},
      {sparse, "CTETRA,1,1,3,4,5,1999999999\n", 1},
      {sparse, "CTETRA,1,1,3,4,5,2147483647\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.grids + c.tetra);
    EXPECT_EQ(convert_flag(run, NASTRAN_to_VUZAV, c.grids + c.tetra, nullptr, card), c.flag);
    if (c.flag) {
      EXPECT_STREQ(card, std::string(c.tetra, strlen(c.tetra) - 1).c_str());
    }
  }
}

// A universal file is a row of datasets, each enclosed in lines of -1. Node datasets 15 and 2411,
// text dataset 151 and element datasets 2412 and 780 are joined into one file, and one node block
// is expected with the elements in file order. Dataset 151 carries the mark that reverses the
// hexahedra of dataset 2412.
TEST(IdeasUniversal, DatasetsAndOrientation) {
  qvtest::RunDirectory run;
  char card[MESH_CONVERTER_CARD_SIZE];
  std::string out;
  // An empty file gives the two empty blocks.
  ASSERT_EQ(convert_flag(run, IDEAS_to_VUZAV, "", &out, card), 0);
  EXPECT_EQ(out, "GRID    (I12,3E16.8)\n      -1\nCONC    (8I12)\n      -1\n");

  std::string nodes15 = "    -1\n    15\n";
  for (int n = 1; n <= 4; ++n)
    nodes15 += std::string(9, ' ') + std::to_string(n) + std::string(30, ' ') + "   0.0000E+00   1.0000E+00   2.0000E+00\n";
  nodes15 += "    -1\n";
  // Nodes 5 to 12, two lines each with the coordinates on the second. The padding drops from nine
  // blanks to eight at node 10, so that the number stays right-aligned in its field of 10.
  std::string nodes2411 = "    -1\n  2411\n";
  for (int n = 5; n <= 12; ++n)
    nodes2411 += (n < 10 ? std::string(9, ' ') : std::string(8, ' ')) + std::to_string(n) +
                 "         1         1        11\n   1.0000000000000000E+00   2.0000000000000000E+00   3.0000000000000000E+00\n";
  nodes2411 += "    -1\n";
  const std::string tosca = "    -1\n   151\nmodel\nTOSCA written\n    -1\n";
  // In the first line of a record the fourth number becomes the material and the last is the node
  // count. The element of type 11 has an extra line, 0 1 1, ahead of its nodes; read as the node
  // list it would give 0 and 1 in place of 9 and 10.
  const std::string hex2412 =
      "    -1\n  2412\n"
      "         1       115         1         2         7         8\n"
      "         1         2         3         4         5         6         7         8\n"
      "         2        11         1         3         7         2\n"
      "         0         1         1\n"
      "         9        10\n"
      "         3       111         1         3         7         4\n"
      "         1         2         3         4\n"
      "    -1\n";
  // Dataset 780 has the material as the sixth number of the record, here 4, and not as the fourth.
  const std::string hex780 =
      "    -1\n   780\n"
      "         4       115         1         1         1         4         7         8\n"
      "         1         2         3         4         5         6         7         8\n"
      "    -1\n";
  ASSERT_EQ(convert_flag(run, IDEAS_to_VUZAV, nodes15 + nodes2411 + tosca + hex2412 + hex780, &out, card), 0);
  NativeMesh m = parse_native(out);
  EXPECT_EQ(m.grid_blocks, 1);
  EXPECT_EQ(m.nodes.size(), 12u);
  EXPECT_EQ(m.nodes.at(2), (P{0, 1, 2}));
  EXPECT_EQ(m.nodes.at(12), (P{1, 2, 3}));
  ASSERT_EQ(m.elements.size(), 4u);
  // Reversal keeps nodes 1, 3, 5 and 7 and exchanges 2 with 4 and 6 with 8, so both faces run the
  // other way round. The tetrahedron of the same dataset keeps its order.
  EXPECT_EQ(m.elements[0], (NativeElement{1, 308, 2, {1, 4, 3, 2, 5, 8, 7, 6}}));  // reversed by the mark
  EXPECT_EQ(m.elements[1], (NativeElement{2, 102, 3, {9, 10}}));
  EXPECT_EQ(m.elements[2], (NativeElement{3, 304, 3, {1, 2, 3, 4}}));
  EXPECT_EQ(m.elements[3], (NativeElement{4, 308, 4, {1, 2, 3, 4, 5, 6, 7, 8}}));  // dataset 780: unchanged

  // The mark of one file does not reach the next conversion.
  ASSERT_EQ(convert_flag(run, IDEAS_to_VUZAV, nodes15 + nodes2411 + hex2412, &out, card), 0);
  EXPECT_EQ(parse_native(out).elements[0].nodes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));

  struct Case {
    std::string text;
    const char *card;
    int line;
  } errors[] = {
      {nodes15 + "    -1\n  2412\n         1       111         1         0         7         4\n"
                 "         1         2         3         4\n    -1\n",
       "         1       111         1         0         7         4", 10},
      {nodes15 + "    -1\n  2412\n         1        44         1         1         7         4\n"
                 "         1         2         3         4\n    -1\n",
       "         1        44         1         1         7         4", 10},
      {nodes15 + "    -1\n  2412\n         1       111         1         1         7         4\n"
                 "         1         2         3        99\n    -1\n",
       "         1         2         3        99", 11},
      {nodes15 + "    -1\n  2412\n         1       111         1         1         7         5\n"
                 "         1         2         3         4\n    -1\n",
       "         1       111         1         1         7         5", 10},
  };
  for (const Case &c : errors) {
    EXPECT_EQ(convert_flag(run, IDEAS_to_VUZAV, c.text, nullptr, card), 1);
    EXPECT_STREQ(card, c.card);
    EXPECT_EQ(mesh_converter_error_line, c.line);
  }
}

// EXPECT_EXIT runs the statement in a child process and matches its stderr against a regular
// expression, hence the escaped asterisks. The exit and any change to globals stay in the child,
// so the test can go on with the next file.
TEST(MeshConvertersDeath, ConversionErrorNamesFileAndLine) {
  qvtest::RunDirectory run;
  use_mesh_code(3);
  qvtest::write_text(run.path("pre_geom.nas"), "GRID           1\nCTRIA3         1       1       1       2       3\n");
  EXPECT_EXIT(mesh_file_convertor("pre_geom"), testing::ExitedWithCode(1),
              "\\*\\*\\*\\* Error in File pre_geom.nas near data \\*\\*\\*\\*\n"
              "\\*\\* CARD \\*\\* CTRIA3         1       1       1       2       3\n"
              "\\*\\* LINE \\*\\* 2: node 2 of element 1 is not defined by a GRID card\n");
  use_mesh_code(7);
  qvtest::write_text(run.path("pre_geom.inp"), "h\n*NODE, NSET=A\n1, 0., 0., 0.\n2, 0., 0., 1.x\n");
  EXPECT_EXIT(mesh_file_convertor("pre_geom"), testing::ExitedWithCode(1),
              "Error in File pre_geom.inp near data \\*\\*\\*\\*\n\\*\\* CARD \\*\\* 2, 0., 0., 1.x\n"
              "\\*\\* LINE \\*\\* 4: z is not a number: \"1.x\"\n");
  // A converter that opens its files itself names a missing file.
  use_mesh_code(4);
  EXPECT_EXIT(mesh_file_convertor("pre_geom"), testing::ExitedWithCode(1), "pre_geom.ksw cannot be opened");
}

TEST(MeshConverters, BdfFallbackAndCodesWithoutConverter) {
  qvtest::RunDirectory run;
  use_mesh_code(3);
  qvtest::write_text(run.path("pre_geom.bdf"), "GRID           1\n");
  mesh_file_convertor("pre_geom");
  // With no .nas file present, code 3 takes the .bdf file and records that extension in the global
  // file type.
  EXPECT_STREQ(input_mesh_file_type.extension, ".bdf");
  EXPECT_EQ(parse_native(qvtest::read_text(run.path("pre_geom"))).nodes.size(), 1u);
  for (int code : {2, 12}) {
    use_mesh_code(code);
    EXPECT_EQ(input_mesh_file_type.converter, nullptr);
    mesh_file_convertor("pre_geom");  // nothing happens
  }
  // Code 12 is the last one of the loop, so this is the extension that belongs to it.
  EXPECT_STREQ(input_mesh_file_type.extension, ".csv");
}

// Meshes written by gmsh 4.8.4 from tests/meshgen/fixtures/box.geo (the box
// [0,2]^3):
//   gmsh box.geo -3 -format bdf -o box_gmsh.bdf
//   gmsh box.geo -3 -order 2 -format bdf -o box_gmsh_order2.bdf
//   gmsh box.geo -3 -format inp -o box_gmsh.inp
TEST(MeshConverters, GmshBulkDataFillsTheBox) {
  qvtest::RunDirectory run;
  struct Case {
    const char *file;
    int code;
  } cases[] = {{"box_gmsh.bdf", 304}, {"box_gmsh_order2.bdf", 310}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    NativeMesh mesh = parse_native(convert(run, 3, fixture(c.file)));
    // The number of tetrahedra depends on the mesher, so just a lower bound is asked. Code,
    // orientation, mid nodes and total volume can be checked without knowing the mesh.
    ASSERT_GT(mesh.elements.size(), 10u);
    double volume = 0;
    for (const NativeElement &e : mesh.elements) {
      // A failure ends the test here, because element_volume needs a code that corners_of lists.
      ASSERT_EQ(e.code, c.code);
      double v = element_volume(mesh, e);
      EXPECT_GT(v, 0.0) << "element " << e.number;
      volume += v;
      for (const auto &m : mids_of(e.code))
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(mesh.nodes.at(e.nodes[static_cast<size_t>(m[1])])[k],
                      0.5 * (mesh.nodes.at(e.nodes[static_cast<size_t>(m[0])])[k] +
                             mesh.nodes.at(e.nodes[static_cast<size_t>(m[2])])[k]),
                      1e-5);
    }
    EXPECT_NEAR(volume, 8.0, 1e-4);  // coordinates carry 7 digits
  }
}

namespace {

// The same nodes and elements; the order of the elements counts unless
// sorted is set.
void expect_same_mesh(NativeMesh mesh, NativeMesh reference, bool sorted = false) {
  // Both meshes are passed by value, so sorting them by element number does not disturb the
  // caller's meshes.
  if (sorted)
    for (NativeMesh *m : {&mesh, &reference})
      std::sort(m->elements.begin(), m->elements.end(),
                [](const NativeElement &a, const NativeElement &b) { return a.number < b.number; });
  EXPECT_EQ(mesh.elements, reference.elements);
  // Equal sizes and the presence of each reference number together mean that the node numbers are
  // the same. A failed ASSERT returns from this helper alone; the calling test carries on.
  ASSERT_EQ(mesh.nodes.size(), reference.nodes.size());
  for (const auto &[n, x] : reference.nodes) {
    ASSERT_EQ(mesh.nodes.count(n), 1u) << "node " << n;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh.nodes.at(n)[k], x[k], 1e-12) << "node " << n;
  }
}

}  // namespace

// The mixed block (hexahedra, prisms, pyramids, tetrahedra; fixtures from
// make_mixed_fixtures.py) converts from every format to the native mesh of
// its NASTRAN version: same nodes, same element codes, node lists and
// materials.
TEST(MeshConverters, EveryFormatGivesTheMixedBlock) {
  qvtest::RunDirectory run;
  NativeMesh mixed = parse_native(convert(run, 3, fixture("mixed.nas")));
  ASSERT_EQ(mixed.elements.size(), 11u);
  struct Case {
    int code;
    const char *file;
  } cases[] = {{7, "mixed.inp"}, {5, "mixed.neu"}, {6, "mixed.cad"}, {4, "mixed.ksw"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    expect_same_mesh(parse_native(convert(run, c.code, fixture(c.file))), mixed);
  }
  // The conversion of mixed.neu leaves the version it read in this global, where it stays for
  // later FEMAP conversions.
  EXPECT_EQ(FEMAPVersionNo, 11.0);
  SCOPED_TRACE("Marc");
  // One connectivity block per material: the elements come grouped.
  expect_same_mesh(parse_native(convert(run, 8, fixture("hexprism.dat"))),
                   parse_native(convert(run, 3, fixture("hexprism.nas"))), true);
  NativeMesh tets = parse_native(convert(run, 3, fixture("box_tet4_small.nas")));
  expect_same_mesh(parse_native(convert(run, 8, fixture("box_tet4.dat"))), tets, true);
  // ADVENTURE numbers the nodes 1.. in the order of the file, which lists the
  // box's nodes in ascending order.
  std::map<int, int> number_of_index;
  // Gives the k-th smallest node number the index k. The key is worked out before the entry is
  // inserted, so the first one is 0 + 1 = 1; nodes 5 and 9, for example, would be stored under 1
  // and 2.
  for (const auto &[n, x] : tets.nodes) number_of_index[static_cast<int>(number_of_index.size()) + 1] = n;
  for (int code : {10, 16}) {
    SCOPED_TRACE(code);
    NativeMesh adventure = parse_native(convert(run, code, fixture("box_tet4.msh")));
    ASSERT_EQ(adventure.nodes.size(), tets.nodes.size());
    ASSERT_EQ(adventure.elements.size(), tets.elements.size());
    for (const auto &[k, x] : adventure.nodes) EXPECT_EQ(x, tets.nodes.at(number_of_index.at(k)));
    // The element is a copy, so its indices can be turned back into the box's node numbers without
    // changing the mesh. Element numbers start at 1 and follow the reference order, which makes
    // number - 1 the position there.
    for (NativeElement e : adventure.elements) {
      for (int &node : e.nodes) node = number_of_index.at(node);
      EXPECT_EQ(e, tets.elements[static_cast<size_t>(e.number - 1)]);
    }
  }
}

// Malformed files of every format stop with the line and the reason.
TEST(MeshConverters, MalformedFilesNameTheLine) {
  qvtest::RunDirectory run;
  set_v_element_types_of_orders(1, 1, 0);
  const std::string abaqus_nodes = "heading\n*NODE, NSET=N\n1, 0., 0., 0.\n2, 1., 0., 0.\n3, 0., 1., 0.\n4, 0., 0., 1.\n";
  const std::string femap_nodes = "   -1\n   403\n1,0,0,1,46,0,0,0,0,0,0,0.,0.,0.,0,\n2,0,0,1,46,0,0,0,0,0,0,1.,0.,0.,0,\n"
                                  "3,0,0,1,46,0,0,0,0,0,0,0.,1.,0.,0,\n4,0,0,1,46,0,0,0,0,0,0,0.,0.,1.,0,\n   -1\n";
  // Adds the lines that follow the slots, so that only the head or the slots can be at fault. In
  // the head the third number is the property and the fifth the topology. Topology 6, a
  // tetrahedron, uses slots 0, 1, 2 and 4, which is why the lists have a 0 between the third and
  // the fourth node.
  auto femap_tet = [](const std::string &head, const std::string &slots) {
    return "   -1\n   404\n" + head + "\n" + slots + "\n0,0,0,0,0,0,0,0,0,0,\n0.,0.,0.,0.,0.,0.,0.,0.,0.,\n"
           "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\n   -1\n";
  };
  const std::string marc_nodes = "title\ncoordinates\n 3 4\n1 0. 0. 0.\n2 1. 0. 0.\n3 0. 1. 0.\n4 0. 0. 1.\n";
  std::string cadas_head = std::string(80, ' ') + "\n       4       1\n";
  for (const char *n : {"       1  0.00000e+00  0.00000e+00  0.00000e+00\n", "       2  1.00000e+00  0.00000e+00  0.00000e+00\n",
                        "       3  0.00000e+00  1.00000e+00  0.00000e+00\n", "       4  0.00000e+00  0.00000e+00  1.00000e+00\n"})
    cadas_head += n;
  const std::string dudiv_nodes =
      "12\n         1                                0.00000e+00  0.00000e+00  0.00000e+00\n"
      "         2                                1.00000e+00  0.00000e+00  0.00000e+00\n-1\n";
  struct Case {
    MESH_FILE_CONVERTER converter;
    std::string text;
    int line;
    // Just a part of the message, looked up with find, so the words around it may change without
    // breaking the case.
    const char *reason;
  } cases[] = {
      // ABAQUS: truncated element, unknown type, missing node, non-numeric
      // field, node keyword without comma, set without material, short node.
      {ABAQUS_to_VUZAV, abaqus_nodes + "*ELEMENT, TYPE=C3D4, ELSET=P1\n1, 1, 2, 3\n", 8, "has 3 node numbers, its type needs 4"},
      {ABAQUS_to_VUZAV, abaqus_nodes + "*ELEMENT, TYPE=C3D10, ELSET=P1\n", 7, "element type \"TYPE=C3D10\" has no native"},
      {ABAQUS_to_VUZAV, abaqus_nodes + "*ELEMENT, TYPE=C3D4, ELSET=P1\n1, 1, 2, 3, 9\n", 8, "node 9 of element 1 is not defined"},
      {ABAQUS_to_VUZAV, abaqus_nodes + "*ELEMENT, TYPE=C3D4, ELSET=P1\n1, 1, 2, 3, x4\n", 8, "is not an integer: \"x4\""},
      {ABAQUS_to_VUZAV, "heading\n*NODE\n1, 0., 0., 0.\n*ELEMENT, TYPE=C3D4, ELSET=P1\n1, 1, 1, 1, 1\n", 2,
       "reads \"*NODE,\" in upper case, followed by its comma"},
      {ABAQUS_to_VUZAV, abaqus_nodes + "*Element, type=C3D4, elset=P1\n1, 1, 2, 3, 4\n", 7, "reads \"*ELEMENT,\""},
      {ABAQUS_to_VUZAV, "heading\n*NODE OUTPUT\n*ELEMENT, TYPE=C3D4, ELSET=P1\n1, 1, 1, 1, 1\n", 3,
       "elements before the \"*NODE,\" block"},
      {ABAQUS_to_VUZAV, abaqus_nodes + "*ELEMENT, TYPE=C3D4, ELSET=PART1\n", 7, "gives no material number"},
      {ABAQUS_to_VUZAV, "heading\n*NODE, NSET=N\n1, 0., 0.\n", 3, "the line ends before z"},
      {ABAQUS_to_VUZAV, abaqus_nodes + "*ELEMENT, TYPE=C3D4, ELSET=P1\n1, 1, 2, 3, 4, 4\n", 8, "more node numbers"},
      // FEMAP: truncated record, unknown topology, missing node, non-numeric.
      {FEMAP_to_VUZAV, femap_nodes + "   -1\n   404\n1,124,1,25,6,1,0,0,\n1,2,3,0,4,0,0\n   -1\n", 12,
       "the record ends before"},
      {FEMAP_to_VUZAV, femap_nodes + femap_tet("1,124,1,25,13,1,0,0,", "1,2,3,0,4,0,0,0,0,0,"), 10, "topology 13 has no"},
      {FEMAP_to_VUZAV, femap_nodes + femap_tet("1,124,1,25,6,1,0,0,", "1,2,3,0,7,0,0,0,0,0,"), 10, "node 7 of element 1"},
      {FEMAP_to_VUZAV, femap_nodes + femap_tet("1,124,1,25,6,1,0,0,", "1,2,3,0,4,0,zz,0,0,0,"), 11, "not an integer"},
      {FEMAP_to_VUZAV, femap_nodes + femap_tet("1,124,0,25,6,1,0,0,", "1,2,3,0,4,0,0,0,0,0,"), 10, "no property number"},
      {FEMAP_to_VUZAV, "   -1\n   403\n1,0,0,1,46,0,0,0,0,0,0,0.,1.5.,0.,\n   -1\n", 3, "y is not a number"},
      // A node record short of the value after z takes the next node's number.
      {FEMAP_to_VUZAV, "   -1\n   403\n1,0,0,1,46,0,0,0,0,0,0,0.,1.,0.,\n2,0,0,1,46,0,0,0,0,0,0,1.,0.,0.,\n   -1\n", 4,
       "node 1 has fewer values than a record of version 4.5: it runs into the next record"},
      // Marc: truncated coordinates, unknown element type, missing node,
      // non-numeric field.
      {MARC_to_VUZAV, "title\ncoordinates\n 3 4\n1 0. 0. 0.\n", 4, "the file ends after 1 of the 4 nodes"},
      {MARC_to_VUZAV, marc_nodes + "connectivity\n 0 0 1 0 0 1\n1 7 1 2 3 4 1 2 3 4\n", 10, "Marc element type 7 has no"},
      {MARC_to_VUZAV, marc_nodes + "connectivity\n 0 0 1 0 0 1\n1 229 1 2 3 8\n", 10, "node 8 of element 1 is not"},
      {MARC_to_VUZAV, marc_nodes + "connectivity\n 0 0 1 0 0 1\n1 229 1 2 3\nno print\n", 11, "has 3 node numbers"},
      {MARC_to_VUZAV, "title\ncoordinates\n 3 1\n1 0. 0. zero\n", 4, "z is not a number"},
      {MARC_to_VUZAV, "title\ncoordinates\n 3 -4\n", 3, "the node count -4 is outside"},
      {MARC_to_VUZAV, marc_nodes + "Connectivity\n 0 0 1 0 0 1\n1 229 1 2 3 4\n", 8, "reads \"connectivity\" in lower"},
      // ADVENTURE: truncated, index outside the nodes, group element outside,
      // non-numeric field, count too large.
      {Adventture_TetMesh_to_VUZAV, "1\n0 1 2 3\n4\n0 0 0\n1 0 0\n", 5, "the file ends before node 2"},
      {Adventture_TetMesh_to_VUZAV, "1\n0 1 2 4\n4\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1\n1\n0\n", 2, "node 4 of element 0 is outside"},
      {Adventture_TetMesh_to_VUZAV, "1\n0 1 2 3\n4\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1\n1\n1\n", 10, "element 1 of group 1 is outside"},
      {Adventture_TetMesh_to_VUZAV, "1\n0 1 2 3\n4\n0 0 0\n1 O 0\n", 5, "y of node 1 is not a number"},
      {Adventture_TetMesh_to_VUZAV, "999999999\n", 1, "the element count 999999999 is outside"},
      // CADAS: truncated, unknown type, missing node, non-numeric field.
      {CADAS_to_VUZAV, cadas_head + "       1    3041       1\n       1       2       3\n", 8, "node 4 of element 1 is missing"},
      {CADAS_to_VUZAV, cadas_head + "       1    3071       1\n", 7, "CADAS type 3071 has no native element"},
      {CADAS_to_VUZAV, cadas_head + "       1    3041       1\n       1       2       3       5\n", 8, "node 5 of element 1 is not def"},
      {CADAS_to_VUZAV, cadas_head + "       1    30x1       1\n", 7, "the element type is not an integer"},
      {CADAS_to_VUZAV, cadas_head, 6, "the file ends before element 1 of 1"},
      // DUDIV: truncated block, unknown element type, missing node,
      // non-numeric field, a block code that is no number.
      {DUDIV_to_VUZAV, dudiv_nodes + "13\n         1   304       1       1       1       2       1       2\n", 6, "ends inside the element"},
      {DUDIV_to_VUZAV, dudiv_nodes + "13\n         1   309       1       1       1       2\n-1\n", 6, "element type 309 has no"},
      {DUDIV_to_VUZAV, dudiv_nodes + "13\n         1   102       1       1       1       3\n-1\n", 6, "node 3 of element 1 is not"},
      {DUDIV_to_VUZAV, "12\n         1                                0.00000e+00  0.0000Xe+00  0.00000e+00\n-1\n", 2,
       "coordinate 2 of node 1 is not a number"},
      {DUDIV_to_VUZAV, dudiv_nodes + "xx\n", 5, "the block code"},
  };
  char card[MESH_CONVERTER_CARD_SIZE];
  // An earlier FEMAP conversion may have left another version in this global. With 4.5 a node
  // record needs a value after z, which is what the last FEMAP case lacks.
  FEMAPVersionNo = 4.5;  // the files below have no header block
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // DUDIV opens the names as given: give it the run directory.
    if (c.converter == DUDIV_to_VUZAV) {
      qvtest::write_text(run.path("foreign"), c.text);
      int error = -1;
      // The converter takes writable names, so it is given the buffers of two strings that live
      // until the call is over.
      std::string in = run.path("foreign"), native = run.path("native");
      DUDIV_to_VUZAV(in.data(), native.data(), &error, card);
      EXPECT_EQ(error, 1);
    } else {
      EXPECT_EQ(convert_flag(run, c.converter, c.text, nullptr, card), 1);
    }
    EXPECT_EQ(mesh_converter_error_line, c.line);
    EXPECT_NE(mesh_converter_error_reason.find(c.reason), std::string::npos) << mesh_converter_error_reason;
  }
}

namespace {

// Nodes 1..n at distinct positions, in the native text of a converter's
// element tests: "n, x, y, z" lines.
std::string numbered_nodes(int n, const char *format) {
  // format must take one int and three doubles, in that order. Node i lies at (0.5 i, 1, 2), so
  // node 3 is at (1.5, 1, 2), the point that the ABAQUS and CADAS tests look up.
  std::string text;
  char line[160];
  for (int i = 1; i <= n; ++i) {
    snprintf(line, sizeof line, format, i, 0.5 * i, 1.0, 2.0);
    text += line;
  }
  return text;
}

std::vector<int> iota_from(int first, int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(first + i);
  return v;
}

// Picks entries by position counted from 1: from the list 20, 19, 18 down to 1, the order 1, 9, 2
// picks 20, 12, 19.
std::vector<int> positions(const std::vector<int> &listed, const std::vector<int> &order) {
  std::vector<int> v;
  for (int p : order) v.push_back(listed[static_cast<size_t>(p - 1)]);
  return v;
}

// The expected 20-node record, written as positions in the foreign node list for use with
// positions().
const std::vector<int> kHex20Native = {1, 9, 2, 10, 3, 11, 4, 12, 13, 14, 15, 16, 5, 17, 6, 18, 7, 19, 8, 20};

}  // namespace

TEST(AbaqusInput, KeywordsTypesAndNodeOrders) {
  qvtest::RunDirectory run;
  char card[MESH_CONVERTER_CARD_SIZE];
  std::string out;
  const std::string nodes = "*NODE, NSET=ALL\n" + numbered_nodes(20, "%d, %g, %g, %g\n");
  ASSERT_EQ(convert_flag(run, ABAQUS_to_VUZAV,
                         "*NODE, the heading is never examined\n" + nodes +
                             "*ELEMENT, type=c3d20, ELSET=P12\n"
                             "7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15\n16, 17, 18, 19, 20\n"
                             "** a comment inside the block\n"
                             "8, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,\n5, 4, 3, 2, 1\n"
                             "*ELSET, ELSET=P12\n7, 8\n"
                             "*ELEMENT, TYPE=S8R, ELSET=P3\n9, 1, 2, 3, 4, 5, 6, 7, 8\n"
                             "*ELEMENT, TYPE=MASS, ELSET=P4\n10,\n5\n*ELEMENT, TYPE=B31, ELSET=P4\n11, 5, 6\n",
                         &out, card),
            0);
  NativeMesh m = parse_native(out);
  EXPECT_EQ(m.nodes.size(), 20u);
  EXPECT_EQ(m.nodes.at(3), (P{1.5, 1, 2}));
  ASSERT_EQ(m.elements.size(), 5u);
  EXPECT_EQ(m.elements[0], (NativeElement{7, 320, 12, positions(iota_from(1, 20), kHex20Native)}));
  // In a list running from 20 down to 1 no node number equals its position, so a reordering that
  // confused numbers with positions would show here though not in element 7.
  std::vector<int> reversed;
  for (int i = 20; i >= 1; --i) reversed.push_back(i);
  EXPECT_EQ(m.elements[1], (NativeElement{8, 320, 12, positions(reversed, kHex20Native)}));
  EXPECT_EQ(m.elements[2], (NativeElement{9, 208, 3, {1, 5, 2, 6, 3, 7, 4, 8}}));
  EXPECT_EQ(m.elements[3], (NativeElement{10, 101, 4, {5}}));
  EXPECT_EQ(m.elements[4], (NativeElement{11, 102, 4, {5, 6}}));
  // A node keyword in lower case does not start the node block: it stops.
  EXPECT_EQ(convert_flag(run, ABAQUS_to_VUZAV, "h\n*node, nset=a\n1, 0., 0., 0.\n", nullptr, card), 1);
  EXPECT_NE(mesh_converter_error_reason.find("reads \"*NODE,\" in upper case"), std::string::npos);
  EXPECT_EQ(convert_flag(run, ABAQUS_to_VUZAV, "h\n*NSET, NSET=A\n1\n", nullptr, card), 1);
  EXPECT_EQ(mesh_converter_error_reason, "the file holds no \"*NODE,\" block");
}

TEST(FemapNeutral, VersionsTopologiesAndSlots) {
  qvtest::RunDirectory run;
  set_v_element_types_of_orders(1, 1, 0);
  char card[MESH_CONVERTER_CARD_SIZE];
  std::string out;
  // Builds a neutral file with a version block, nodes 100 to 119 whose x equals their number, and
  // numbered elements of property 5. The two extra counts add the values by which node and element
  // records differ between versions. Each element gets twenty slots, a short list being filled up
  // with 0.
  auto file = [](const char *version, int extra_node_values, int extra_element_values,
                 const std::vector<std::pair<int, std::vector<int>>> &elements) {
    std::string text = std::string("   -1\n   100\n<NULL>\n") + version + ",\n   -1\n   -1\n   403\n";
    for (int n = 100; n < 120; ++n) {
      text += std::to_string(n) + ",0,0,1,46,0,0,0,0,0,0," + std::to_string(n) + ".,0.,0.,";
      for (int k = 0; k < extra_node_values; ++k) text += "0,";
      text += "\n";
    }
    text += "   -1\n   -1\n   404\n";
    int number = 0;
    for (const auto &[topology, slots] : elements) {
      text += std::to_string(++number) + ",124,5,25," + std::to_string(topology) + ",1,0,0,";
      for (int k = 0; k < extra_element_values; ++k) text += "0,";
      text += "\n";
      for (int s = 0; s < 20; ++s) text += std::to_string(s < static_cast<int>(slots.size()) ? slots[s] : 0) + ",";
      text += "\n0.,0.,0.,0.,0.,0.,0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,0,0,\n0,0,0,0,\n";
    }
    return text + "   -1\n";
  };
  // Slot s of every element holds node 100 + s (empty slots too: only the
  // slots of the topology are read).
  const std::vector<int> all = iota_from(100, 20);
  // slots names the slots a topology uses, in native order. Topology 6 uses 0, 1, 2 and 4, so its
  // expected nodes are 100, 101, 102 and 104.
  struct Volume {
    int topology, code;
    std::vector<int> slots;
  } volumes[] = {{6, 304, {0, 1, 2, 4}},
                 {7, 306, {0, 1, 2, 4, 5, 6}},
                 {8, 308, {0, 1, 2, 3, 4, 5, 6, 7}},
                 {10, 310, {0, 8, 1, 9, 2, 10, 12, 13, 14, 4}},
                 {11, 315, {0, 8, 1, 9, 2, 10, 12, 13, 14, 4, 16, 5, 17, 6, 18}},
                 {12, 320, {0, 8, 1, 9, 2, 10, 3, 11, 12, 13, 14, 15, 4, 16, 5, 17, 6, 18, 7, 19}},
                 {14, 305, {0, 1, 2, 3, 4}},
                 {19, 313, {4, 13, 1, 8, 0, 12, 9, 11, 14, 2, 10, 3, 15}},
                 {3, 206, {0, 4, 1, 5, 2, 6}},
                 {5, 208, {0, 4, 1, 5, 2, 6, 3, 7}},
                 {0, 102, {0, 1}},
                 {9, 101, {0}}};
  std::vector<std::pair<int, std::vector<int>>> elements;
  for (const Volume &v : volumes) elements.push_back({v.topology, all});
  // Version 12: 19 more integers before the slots; nodes with the value after z.
  ASSERT_EQ(convert_flag(run, FEMAP_to_VUZAV, file("12.", 1, 19, elements), &out, card), 0) << mesh_converter_error_reason;
  NativeMesh m = parse_native(out);
  ASSERT_EQ(m.elements.size(), std::size(volumes));
  for (size_t i = 0; i < std::size(volumes); ++i) {
    std::vector<int> expected;
    for (int s : volumes[i].slots) expected.push_back(100 + s);
    EXPECT_EQ(m.elements[i], (NativeElement{static_cast<int>(i + 1), volumes[i].code, 5, expected}));
  }
  EXPECT_EQ(m.nodes.at(107), (P{107, 0, 0}));
  // Version 4.4: node records end with z, element records keep the four
  // integers after the reals.
  ASSERT_EQ(convert_flag(run, FEMAP_to_VUZAV, file("4.4", 0, 0, {{8, all}}), &out, card), 0)
      << mesh_converter_error_reason;
  EXPECT_EQ(parse_native(out).elements.size(), 1u);
  EXPECT_EQ(parse_native(out).nodes.size(), 20u);
}

TEST(MarcInput, BlocksOrdersAndServoLinks) {
  mgtest::GenRun run;
  char card[MESH_CONVERTER_CARD_SIZE];
  std::string out;
  const std::string coordinates = "coordinates\n 3 20 0 1\n" + numbered_nodes(20, "%d %g %g %g\n");
  // The connectivity block before the coordinates; lists running over lines.
  ASSERT_EQ(convert_flag(run, MARC_to_VUZAV,
                         "title\nconnectivity\n 0 0 1 0 0 7\n"
                         "1 236 1 2 3 4 5 6 7 8 9 10\n 11 12 13 14 15 16 17 18 19 20\n"
                         "2 133 1 2 3 4 5 6 7 8 9 10\n3 234 1 2 3 4 5 6 7 8\n4 228 1 2 3\n" +
                             coordinates,
                         &out, card),
            0)
      << mesh_converter_error_reason;
  NativeMesh m = parse_native(out);
  // Blocks are written in the order of the file, so the elements come before the nodes here.
  EXPECT_EQ(out.rfind("CONC    (8I12)\n", 0), 0u);
  ASSERT_EQ(m.elements.size(), 4u);
  EXPECT_EQ(m.elements[0], (NativeElement{1, 320, 7, positions(iota_from(1, 20), kHex20Native)}));
  EXPECT_EQ(m.elements[1], (NativeElement{2, 310, 7, {1, 5, 2, 6, 3, 7, 8, 9, 10, 4}}));
  EXPECT_EQ(m.elements[2], (NativeElement{3, 208, 7, {1, 5, 2, 6, 3, 7, 4, 8}}));
  EXPECT_EQ(m.elements[3], (NativeElement{4, 203, 7, {1, 2, 3}}));
  EXPECT_EQ(m.nodes.size(), 20u);
  // A second connectivity block after the coordinates keeps its elements.
  ASSERT_EQ(convert_flag(run, MARC_to_VUZAV,
                         "title\nconnectivity\n 0 0 1 0 0 7\n4 228 1 2 3\n" + coordinates +
                             "connectivity\n 0 0 1 0 0 8\n5 228 3 2 1\n",
                         &out, card),
            0);
  m = parse_native(out);
  ASSERT_EQ(m.elements.size(), 2u);
  // The last number of a connectivity block's control line becomes the material of its elements: 7
  // in the first block and 8 in this one.
  EXPECT_EQ(m.elements[1], (NativeElement{5, 203, 8, {3, 2, 1}}));

  // Servo links: two ties of two retained nodes each, read back from the
  // file of the last conversion.
  const std::string marc = "title\n" + coordinates +
                           "servo link\n 2\n 2 1 3\n 1 5 1 6\n 0.5 0.5\n 2 1 4\n 1 7\n 1 8\n 0.25\n 0.75\n";
  qvtest::write_text(run.path("ties.dat"), marc);
  FREE(&input_mesh_file_type.input_file_name, "input_file_name");
  FREE(&input_mesh_file_type.model_file_name, "model_file_name");
  // readNodeConnection gets the file name from the global file type, so the name is replaced
  // there, using the allocator that FREE belongs to. The 9 bytes copied are the eight characters
  // of ties.dat and the closing zero.
  input_mesh_file_type.input_file_name = static_cast<char *>(CALLOC(10, 1, "input_file_name"));
  memcpy(input_mesh_file_type.input_file_name, "ties.dat", 9);
  std::vector<_NODE> nodes(20);
  for (int i = 0; i < 20; ++i) nodes[static_cast<size_t>(i)] = _NODE{};
  for (int i = 0; i < 20; ++i) nodes[static_cast<size_t>(i)].number = i + 1;
  _CYCLIC cyclic{};
  cyclic.number = 0;
  int *marks = readNodeConnection(&cyclic, 20, nodes.data());
  // The returned array is the global periodic_nodes itself, so freeing the global further down
  // ends the life of marks too.
  ASSERT_EQ(marks, periodic_nodes);
  for (int i = 0; i < 20; ++i) {
    // The tied nodes 3 and 4 are marked 1 and have two partners each, the retained nodes 5 to 8
    // are marked 2 and have one, and the others are marked 0 and have none.
    int expected = (i + 1 == 3 || i + 1 == 4) ? 1 : (i + 1 >= 5 && i + 1 <= 8) ? 2 : 0;
    EXPECT_EQ(marks[i], expected) << "node " << i + 1;
    int partners = expected == 1 ? 2 : expected == 2 ? 1 : 0;
    EXPECT_EQ(nodes[static_cast<size_t>(i)].cyclic ? nodes[static_cast<size_t>(i)].cyclic->no_entries : 0, partners);
  }
  EXPECT_EQ(get_cyclic_node(&nodes[2], 0, 0)->number, 5);
  EXPECT_NE(run.check_text().find("no nodes in servo link = 2\n"), std::string::npos);
  FREE(&periodic_nodes, "periodic_nodes");
  // A tie naming a node the mesh does not have stops the run.
  qvtest::write_text(run.path("ties.dat"), "title\nservo link\n 1\n 1 1 3\n 1 99\n 1.0\n");
  // Clears the links made by the first read, so that the second starts from unlinked nodes.
  for (_NODE &n : nodes) n.cyclic = nullptr;
  EXPECT_EXIT(readNodeConnection(&cyclic, 20, nodes.data()), testing::ExitedWithCode(1),
              "LINE \\*\\* 5: the retained node 99 is not a node of the mesh");
}

TEST(CadasMesh, FormsTypesAndNodeOrders) {
  qvtest::RunDirectory run;
  // These orders differ from the 1, 1, 0 used elsewhere and are set back in the last line, because
  // the setting is global and outlasts the test.
  set_v_element_types_of_orders(2, 1, 0);
  char card[MESH_CONVERTER_CARD_SIZE];
  std::string out;
  std::string elements;
  char line[64];
  // Appends one element of material 2 in fields of 8, with nine nodes to a line: 20 nodes take
  // lines of 9, 9 and 2. The second half of the condition closes a last line that is not full; as
  // both halves share one test, a list of exactly nine still gets a single line end.
  auto record = [&](int number, int type, const std::vector<int> &nodes) {
    snprintf(line, sizeof line, "%8d%8d%8d\n", number, type, 2);
    elements += line;
    for (size_t i = 0; i < nodes.size(); ++i) {
      snprintf(line, sizeof line, "%8d", nodes[i]);
      elements += line;
      if (i % 9 == 8 || i + 1 == nodes.size()) elements += "\n";
    }
  };
  record(1, 3080, iota_from(1, 8));
  record(2, 3081, iota_from(1, 8));
  record(3, 3201, iota_from(1, 20));
  record(4, 2081, iota_from(1, 8));
  record(5, 1020, {3, 4});
  record(6, 3041, {1, 2, 3, 4});
  record(7, 3061, iota_from(1, 6));
  const std::string counts = "      20       7\n";
  // Standard form: 13-column coordinates (the marker is not EX8D).
  std::string standard = std::string(76, ' ') + "EXPA\n" + counts + numbered_nodes(20, "%8d%13.5e%13.5e%13.5e\n");
  ASSERT_EQ(convert_flag(run, CADAS_to_VUZAV, standard + elements, &out, card), 0) << mesh_converter_error_reason;
  NativeMesh m = parse_native(out);
  ASSERT_EQ(m.elements.size(), 7u);
  EXPECT_EQ(m.nodes.at(3), (P{1.5, 1, 2}));
  // The native list begins with the face that comes second in the record, 5 to 8, and then takes 1
  // to 4. The prism below is turned over in the same way, while the tetrahedron exchanges its last
  // two nodes.
  EXPECT_EQ(m.elements[0], (NativeElement{1, 308, 2, {5, 6, 7, 8, 1, 2, 3, 4}}));
  EXPECT_EQ(m.elements[1], (NativeElement{2, 308, 2, {5, 6, 7, 8, 1, 2, 3, 4}}));  // last digit ignored
  EXPECT_EQ(m.elements[2], (NativeElement{3, 320, 2, {5, 13, 6, 14, 7, 15, 8, 16, 17, 18, 19, 20, 1, 9, 2, 10, 3, 11, 4, 12}}));
  EXPECT_EQ(m.elements[3], (NativeElement{4, 208, 2, {1, 5, 2, 6, 3, 7, 4, 8}}));
  EXPECT_EQ(m.elements[4], (NativeElement{5, 102, 2, {3, 4}}));
  EXPECT_EQ(m.elements[5], (NativeElement{6, 304, 2, {1, 2, 4, 3}}));
  EXPECT_EQ(m.elements[6], (NativeElement{7, 306, 2, {4, 5, 6, 1, 2, 3}}));
  // Wide form: 24-column coordinates.
  std::string wide = std::string(76, ' ') + "EX8D\n" + counts + numbered_nodes(20, "%8d%24.15e%24.15e%24.15e\n");
  ASSERT_EQ(convert_flag(run, CADAS_to_VUZAV, wide + elements, &out, card), 0) << mesh_converter_error_reason;
  EXPECT_EQ(parse_native(out).nodes.at(3), (P{1.5, 1, 2}));
  EXPECT_EQ(parse_native(out).elements, m.elements);
  set_v_element_types_of_orders(1, 1, 0);
}

TEST(DudivMesh, NarrowTextAndBlocks) {
  qvtest::RunDirectory run;
  use_mesh_code(4);
  std::string nodes;
  char line[120];
  for (int n = 1; n <= 20; ++n) {
    // Node 1 has more digits than %13.5e keeps; the input therefore says 1.23457e+00, and the
    // native line is expected to show the same digits.
    snprintf(line, sizeof line, "  %8d       0       0  000000       %13.5e%13.5e%13.5e\n", n, n == 1 ? 1.234567891 : 0.5,
             -12.5, 0.0);
    nodes += line;
    if (n == 1) nodes += "\n";  // a blank line is no node
  }
  // Blocks with other codes, holding blank lines and plain text, stand before block 12. They have
  // to be passed over without yielding nodes or elements.
  const std::string text = " 1\n\n  HEAD\n 2\nX\n 5\n a\n\n -1\n 9\n 1 2\n-1\n12\n" + nodes +
                           "-1\n13\n"
                           "         1   308       3       3       1       2       3       4       5       6\n"
                           "               7       8\n"
                           "         2   320       4       4       1       2       3       4       5       6\n"
                           "               7       8       9      10      11      12      13      14      15\n"
                           "              16      17      18      19      20\n"
                           "         3   305       5       5       1       2       3       4       5\n"
                           "-1\n";
  std::string native = convert(run, 4, text);
  // Both headings are filled with blanks to 48 characters: 19 + 29 here and 13 + 35 for CONC.
  const std::string expected_head = "GRID    (I8,3E13.5)" + std::string(29, ' ') + "\n" +
                                    "       1  1.23457E+00 -1.25000E+01  0.00000E+00\n" +
                                    "       2  5.00000E-01 -1.25000E+01  0.00000E+00\n";
  EXPECT_EQ(native.substr(0, expected_head.size()), expected_head);
  // Elements 1 and 2 repeat their material, 3 and 4, after the last node, where the line still has
  // room. Element 3 has 3 + 5 = 8 numbers, which fill its line, and nothing follows. Such repeated
  // values are what parse_native passes over.
  const std::string expected_elements = "CONC    (8I8)" + std::string(35, ' ') + "\n" +
                                        "       1     308       3       1       2       3       4       5\n"
                                        "       6       7       8       3\n"
                                        "       2     320       4       1       2       3       4       5\n"
                                        "       6       7       8       9      10      11      12      13\n"
                                        "      14      15      16      17      18      19      20       4\n"
                                        "       3     305       5       1       2       3       4       5\n"
                                        "      -1\n";
  ASSERT_NE(native.find(expected_elements), std::string::npos) << native;
  NativeMesh m = parse_native(native);
  ASSERT_EQ(m.elements.size(), 3u);
  EXPECT_EQ(m.elements[1], (NativeElement{2, 320, 4, iota_from(1, 20)}));
  EXPECT_EQ(m.elements[2], (NativeElement{3, 305, 5, {1, 2, 3, 4, 5}}));
  EXPECT_EQ(m.nodes.size(), 20u);
  // The blank line after node 1 would show up as an extra node, such as 0, had it been read as
  // one.
  EXPECT_EQ(m.nodes.count(0), 0u);
}

// gmsh writes its ABAQUS node keyword without a comma and names the element
// set after the volume: the file is refused with the reason. With the
// keyword "*NODE," and the set P1 it converts to the mesh of the NASTRAN file
// gmsh wrote from the same geometry.
TEST(MeshConverters, GmshAbaqusInputMatchesItsBulkData) {
  qvtest::RunDirectory run;
  std::string inp = fixture("box_gmsh.inp");
  char card[MESH_CONVERTER_CARD_SIZE];
  EXPECT_EQ(convert_flag(run, ABAQUS_to_VUZAV, inp, nullptr, card), 1);
  EXPECT_NE(mesh_converter_error_reason.find("reads \"*NODE,\" in upper case"), std::string::npos);
  // The lengths 6 and 13 are those of *NODE with its line end and of ELSET=Volume1. If the fixture
  // lacked either text, find would give npos and replace would throw.
  inp.replace(inp.find("*NODE\n"), 6, "*NODE, NSET=NALL\n");
  inp.replace(inp.find("ELSET=Volume1"), 13, "ELSET=P1");
  NativeMesh reference = parse_native(convert(run, 3, fixture("box_gmsh.bdf")));
  ASSERT_GT(reference.elements.size(), 10u);
  NativeMesh abaqus = parse_native(convert(run, 7, inp));
  EXPECT_EQ(abaqus.elements, reference.elements);
  ASSERT_EQ(abaqus.nodes.size(), reference.nodes.size());
  for (const auto &[n, x] : reference.nodes)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(abaqus.nodes.at(n)[k], x[k], 1e-5);  // the bulk data carries 7 digits
}

// A free-field file of about a megabyte (a block of cubes, five tetrahedra
// each, with a layer of triangles) is converted in pieces on the threads.
// One and eight threads must write the same native text, and that text must
// be what the reader of one line at a time writes: a node card continued on
// a second line at the end sends the whole file to that reader, whose text
// is then the same followed by the extra node. An element with a node no
// GRID card defines, and a second bad card after it, give the same card and
// line on one thread, on eight, and from the one-line reader.
namespace {

std::string block_bulk_data(int n) {
  // Writes (n + 1)^3 nodes, five tetrahedra for each of n^3 cubes, and n^2 triangles. Node numbers
  // run fastest in i; for n = 18 the last one is 1 + 18 + 19 * (18 + 19 * 18) = 6859.
  std::string text = "$ block of cubes\n";
  char line[160];
  auto node = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        // Fixed, exponent and %g notation each serve one coordinate, so the number reader meets
        // all three. The negative y mirrors the block, which reverses the orientation of the
        // tetrahedra.
        snprintf(line, sizeof(line), "GRID,%d,0,%.6f,%.6E,%g\n", node(i, j, k), 0.01 * i, -0.01 * j, 0.01 * k);
        text += line;
      }
  int e = 0;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int c[8] = {node(i, j, k),         node(i + 1, j, k),         node(i + 1, j + 1, k),
                          node(i, j + 1, k),     node(i, j, k + 1),         node(i + 1, j, k + 1),
                          node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)};
        // Four tetrahedra cut off at corners, each 1/6 of the cube, and a middle one of 2/6, which
        // together fill the cube.
        static const int tets[5][4] = {{0, 1, 3, 4}, {1, 2, 3, 6}, {1, 4, 5, 6}, {3, 4, 6, 7}, {1, 3, 4, 6}};
        for (const auto &t : tets) {
          snprintf(line, sizeof(line), "CTETRA,%d,%d,%d,%d,%d,%d\n", ++e, 1 + (i + j + k) % 2, c[t[0]], c[t[1]],
                   c[t[2]], c[t[3]]);
          text += line;
        }
      }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      snprintf(line, sizeof(line), "CTRIA3,%d,7,%d,%d,%d\n", ++e, node(i, j, 0), node(i + 1, j, 0), node(i, j + 1, 0));
      text += line;
    }
  return text + "ENDDATA\n";
}

// Sets the global thread count for one scope. saved takes the old value before the constructor
// body overwrites it, and the destructor restores it even when a failed ASSERT leaves the test
// early.
struct ThreadCount {
  int saved = numthreads;
  explicit ThreadCount(int n) { numthreads = n; }
  ~ThreadCount() { numthreads = saved; }
};

}  // namespace

TEST(NastranFreeField, PiecesOnThreadsWriteTheOneLineReadersText) {
  qvtest::RunDirectory run;
  use_mesh_code(9);
  char card[MESH_CONVERTER_CARD_SIZE];
  const std::string bulk = block_bulk_data(18);  // 6,859 nodes, 29,160 tetrahedra: about 1.2 MB
  ASSERT_GT(bulk.size(), 1000000u);
  std::string one, eight, line_reader;
  {
    ThreadCount t(1);
    ASSERT_EQ(convert_flag(run, NASTRAN_to_VUZAV, bulk, &one, card), 0);
  }
  {
    ThreadCount t(8);
    ASSERT_EQ(convert_flag(run, NASTRAN_to_VUZAV, bulk, &eight, card), 0);
    ASSERT_EQ(convert_flag(run, NASTRAN_to_VUZAV, bulk + "GRID,99999,0,1.,2.\n3.\n", &line_reader, card), 0);
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing two very long texts.
  EXPECT_TRUE(one == eight) << "one and eight threads write different native text";
  ASSERT_GT(line_reader.size(), eight.size());
  EXPECT_TRUE(line_reader.compare(0, eight.size(), eight) == 0) << "the one-line reader writes other text";
  // The extra node comes after the elements, so it opens a second GRID block. The terminator
  // before it closes the element block and is written only because another block follows.
  EXPECT_EQ(line_reader.substr(eight.size()),
            "      -1\nGRID    (I12,3E16.8)\n       99999  1.00000000e+00  2.00000000e+00  3.00000000e+00\n");
  const NativeMesh mesh = parse_native(eight);
  EXPECT_EQ(mesh.nodes.size(), 6859u);
  ASSERT_EQ(mesh.elements.size(), 29160u + 324u);
  // The tetrahedra fill the block: the coordinates and node lists survived.
  double volume = 0;
  // The mirrored block gives negative signed volumes, so absolute values are summed. The test on
  // the code leaves out the triangles, which element_volume cannot handle.
  for (const NativeElement &e : mesh.elements)
    if (e.code == 304) volume += std::fabs(element_volume(mesh, e));
  EXPECT_NEAR(volume, 0.18 * 0.18 * 0.18, 1e-12);

  // Errors: the first in file order wins, reported alike in every mode.
  std::string bad = bulk;
  const size_t at = bad.find("CTETRA,20000,");
  ASSERT_NE(at, std::string::npos);
  bad.insert(at, "CTETRA,90001,1,1,2,3,777777\n");
  // This card, with property 0, lies further on in the text, so at still points to the first bad
  // card. The line number is one more than the count of line ends before that point.
  bad.insert(bad.find("CTETRA,25000,"), "CTETRA,90002,0,1,2,3,4\n");
  const long line = 1 + std::count(bad.begin(), bad.begin() + static_cast<long>(at), '\n');
  for (int threads : {1, 8}) {
    // The second text ends with a node card on two lines and so goes to the one-line reader; both
    // readers are tried with each thread count.
    for (const std::string &text : {bad, bad + "GRID,99999,0,1.,2.\n3.\n"}) {
      ThreadCount t(threads);
      SCOPED_TRACE(threads);
      EXPECT_EQ(convert_flag(run, NASTRAN_to_VUZAV, text, nullptr, card), 1);
      EXPECT_STREQ(card, "CTETRA,90001,1,1,2,3,777777");
      EXPECT_EQ(mesh_converter_error_line, line);
      EXPECT_EQ(mesh_converter_error_reason, "node 777777 of element 90001 is not defined by a GRID card");
    }
  }
}
