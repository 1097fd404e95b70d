// Line elements of flux loops and the post-data blocks of magnetization and
// temperature files.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "core/allocate.h"
#include "input/control_input.h"
#include "mesh_io/read_VUZAV_post_data.h"
#include "mesh/mesh_test_support.h"

using meshtest::MeshRun;

namespace {

// Edges of a small test mesh, by node numbers.
std::set<std::pair<int, int>> test_edges;
// Matches share this one object, so a test can check only that an edge was found; which way a line
// runs shows in the direction alone.
_EDGE test_edge;

// Tries the pair as given, then reversed. With {3, 2} in test_edges, the nodes 2 and 3 give
// direction -1 and the nodes 3 and 2 give 1. For an unknown pair the result is null and *direction
// keeps its old value.
_EDGE *edge_of_nodes(int a, int b, int *direction) {
  if (test_edges.count({a, b})) {
    *direction = 1;
    return &test_edge;
  }
  if (test_edges.count({b, a})) {
    *direction = -1;
    return &test_edge;
  }
  return nullptr;
}

// A run with two mesh files, the stator model first and the rotor model linked after it, and with
// edge_of_nodes installed as the edge lookup of the flux loop reader.
struct SlidingRun : MeshRun {
  _MESHED_MODEL *first;
  SlidingRun() {
    calculation.sliding_motion = 1;
    number_of_meshes = 2;
    copy("loop_stator", "pre_geom");
    copy("loop_rotor", "rotor_mesh");
    first = set_meshed_model();
    // The offset can be set only once set_meshed_model has built the list, and must be in place
    // before lines are read: nodes 4 and 1 of the rotor file then become 2004 and 2001.
    first->next->node_no_offset = 2000;
    flux_loop_edge_of_nodes = edge_of_nodes;
  }
};

}  // namespace

TEST(LineData, ScanOfAllMeshFiles) {
  SlidingRun run;
  read_VUZAV_line_data(run.first);
  ASSERT_EQ(no_concs, 5);
  EXPECT_EQ(conc_list[0].number, 11);
  EXPECT_EQ(conc_list[3].mat_id, 8);
  // The rotor's line follows, its node numbers shifted like the rotor's nodes.
  EXPECT_EQ(conc_list[4].number, 2);
  EXPECT_EQ(conc_list[4].node_nos[0], 2004);
  EXPECT_EQ(conc_list[4].node_nos[1], 2001);
  EXPECT_EQ(conc_list[4].next, nullptr);
  free_VUZAV_line_data();
  // A null model list is valid input and leaves an empty line list, with the count back at 0
  // instead of 5.
  read_VUZAV_line_data(nullptr);
  EXPECT_EQ(no_concs, 0);
}

TEST(LineData, FluxLoopsGetTheirEdgesAndDirections) {
  SlidingRun run;
  // The rotor pair is entered with its shifted numbers, since the lookup happens after the offset
  // has been added.
  test_edges = {{1, 2}, {3, 2}, {3, 1}, {3, 4}, {2004, 2001}};
  _FLUX_LOOP_LINES loops[2] = {{7, 0, nullptr, nullptr}, {8, 0, nullptr, nullptr}};
  read_lines_of_flux_loops(2, loops, run.first);
  // A loop has one point more than it has lines: the five lines of the two files split into three
  // for loop 7 and two for loop 8, giving 4 and 3 points.
  EXPECT_EQ(loops[0].no_points, 4);
  ASSERT_NE(loops[0].edges, nullptr);
  EXPECT_EQ(loops[0].edges[0], &test_edge);
  EXPECT_EQ(loops[0].directions[0], 1);
  EXPECT_EQ(loops[0].directions[1], -1);
  EXPECT_EQ(loops[0].directions[2], 1);
  EXPECT_EQ(loops[1].no_points, 3);
  EXPECT_EQ(loops[1].directions[1], 1);
  // The reader allocates both arrays of each loop, and the caller has to free them.
  for (auto &l : loops) {
    FREE(&l.edges);
    FREE(&l.directions);
  }
}

TEST(LineDataDeathTest, UnmatchedLineStopsNamingFileAndLine) {
  SlidingRun run;
  // The same edges as in the test before, less the rotor pair, so the lookup returns null for that
  // line alone.
  test_edges = {{1, 2}, {3, 2}, {3, 1}, {3, 4}};
  _FLUX_LOOP_LINES loops[1] = {{8, 0, nullptr, nullptr}};
  // The expected text is a regular expression, hence the escaped asterisks. The message gives the
  // shifted node numbers, but the line is counted within the rotor's own file.
  EXPECT_EXIT(read_lines_of_flux_loops(1, loops, run.first), testing::ExitedWithCode(1),
              "\\*\\*\\*\\* Line in flux loops with 2004 and 2001 nodes is omotted. \\*\\*\\*\\*\n"
              "\\*\\*\\*\\* in file rotor_mesh at line 11");
}

TEST(PostData, MultistepMagnetization) {
  MeshRun run;
  run.copy("magnetization", "exmag");
  _FFILE *f = ffile_create("exmag", FFILE_TEXT);
  MULTISTEP_EXTERNAL_MAGNETIZATIONS mags{};
  // The file object is passed unopened here, while the temperature tests open theirs before
  // calling the reader.
  read_VUZAV_magnetization_data_for_EXMAG_FIELD(&mags, f);
  ASSERT_EQ(mags.no_steps, 2);
  ASSERT_EQ(mags.no_records, 3);
  EXPECT_EQ(mags.steps[0][2].element, 3);
  EXPECT_DOUBLE_EQ(mags.steps[0][2].values[2], 1.0);
  // Steps are indexed first, then records. The same record may name another element in the next
  // step: record 2 is element 3 in the first step and 4 in the second, and the maximum of 4 in the
  // check file covers both.
  EXPECT_EQ(mags.steps[1][2].element, 4);
  EXPECT_DOUBLE_EQ(mags.steps[1][1].values[1], 2.0);
  EXPECT_DOUBLE_EQ(mags.steps[1][1].values[3], 0.5);
  EXPECT_NE(run.check_text().find("*** exmag file has been read ******************\n"
                                  "    Number of elements    3 : min 1 : max 4\n\n"),
            std::string::npos);
}

TEST(PostDataDeathTest, MagnetizationBlocksOfUnequalLength) {
  MeshRun run;
  // A record is an element number and four values, and -1 ends a block. The first block has two
  // records and the second only one.
  run.write("exmag", "EVAL\n1 1 0 0 0\n2 1 0 0 0\n-1\nEVAL\n1 1 0 0 0\n-1\n");
  _FFILE *f = ffile_create("exmag", FFILE_TEXT);
  MULTISTEP_EXTERNAL_MAGNETIZATIONS mags{};
  EXPECT_EXIT(read_VUZAV_magnetization_data_for_EXMAG_FIELD(&mags, f), testing::ExitedWithCode(1),
              "EVAL block 2 of file exmag has 1 records, the first has 2");
  // The exit above happened in a child process, so f and mags are unchanged here and can serve
  // again. This record has three values instead of four.
  run.write("exmag", "EVAL\n1 1 0 0\n-1\n");
  EXPECT_EXIT(read_VUZAV_magnetization_data_for_EXMAG_FIELD(&mags, f), testing::ExitedWithCode(1),
              "Missing value in file exmag at line 2");
}

TEST(PostData, TemperatureStepsAndRecords) {
  MeshRun run;
  run.copy("temperature", "temperature.dat");
  _FFILE *f = ffile_create("temperature.dat", FFILE_TEXT);
  ffile_open(f, "r");
  _TempeartureData data{};
  // The counts passed in must agree with the file: 2 steps of 2 records. The 5 comes back as
  // data.n.
  read_VUZAV_temperature_data(f, &data, 2, 2, 5, 1, 0, 0);
  ffile_close(f);
  EXPECT_EQ(data.n, 5);
  EXPECT_EQ(data.no_steps, 2);
  EXPECT_EQ(data.no_ids, 2);
  EXPECT_DOUBLE_EQ(data.times[1], 0.5);
  EXPECT_DOUBLE_EQ(data.values[0], 20.0);
  // Values are stored step by step, at id index + number of ids * step: 1 + 2 * 1 = 3 is the
  // second id in the second step.
  EXPECT_DOUBLE_EQ(data.values[1 + 2 * 1], 31.5);
  EXPECT_EQ(data.time_ids[1], 11);
  std::string check = run.check_text();
  EXPECT_NE(check.find("TIME     5.00000000e-01\n"), std::string::npos);
  EXPECT_NE(check.find("11   3.15000000e+01\n"), std::string::npos);
}

TEST(PostDataDeathTest, TemperatureFilesThatDoNotFitTheCard) {
  // The steps and no_data fields are the counts announced to the reader, and text is what the file
  // really holds. Each row breaks one rule of how the two must fit.
  struct Case {
    const char *text;
    int steps, no_data;
    const char *message;
  } cases[] = {
      {"EVAL\n1 2.0\n-1\n", 1, 1, "EVAL block before the first STEP block in file temp"},
      {"STEP\n1 1 0.0\nSTEP\n2 1 1.0\n", 1, 1, "File temp has more STEP blocks than NO_STEPS 1"},
      {"STEP\n1 1 0.0\nEVAL\n1 2.0\n2 3.0\n-1\n", 1, 1, "EVAL block of file temp has more records than NO_DATA 1"},
      {"STEP\n1 1 0.0\nEVAL\n1 2.0\n-1\n", 1, 2, "EVAL block of STEP block 1 of file temp has 1 records; NO_DATA is 2"},
      {"STEP\n1 1 0.0\nEVAL\n1 2.0\n-1\nEVAL\n1 2.0\n-1\n", 1, 1, "STEP block 1 of file temp holds a second EVAL"},
      {"STEP\n1 1 0.0\nSTEP\n2 1 1.0\nEVAL\n1 2.0\n-1\n", 2, 1, "STEP block 1 of file temp has no EVAL block"},
      {"STEP\n1 1 0.0\nEVAL\n1 2.0\n-1\n", 2, 1, "File temp has 1 STEP blocks; NO_STEPS is 2"},
      {"STEP\n1 1 0.0\nEVAL\n1 2.0\n2 2.0\n-1\nSTEP\n2 1 1.0\nEVAL\n2 2.0\n1 2.0\n-1\n", 2, 2,
       "Record 1 of STEP block 2 of file temp has id 2; the first STEP block has id 1"},
      {"STEP\n1 1 0.0\nEVAL\n0 2.0\n-1\n", 1, 1, "Id 0 in file temp: ids are at least 1"},
  };
  // The reader exits in a child process, so the parent still holds the open file and closes it
  // itself at the end of each round.
  for (const Case &c : cases) {
    MeshRun run;
    run.write("temp", c.text);
    _FFILE *f = ffile_create("temp", FFILE_TEXT);
    ffile_open(f, "r");
    _TempeartureData data{};
    EXPECT_EXIT(read_VUZAV_temperature_data(f, &data, c.steps, c.no_data, c.no_data, 0, 0, 1), testing::ExitedWithCode(1),
                c.message);
    ffile_close(f);
  }
}

// A card-style "temperature.dat" of FORMAT 1 read through the run's reader:
// element data whose records come in any order end up sorted by element, as
// the id list and rows of FORMAT 0 do.
TEST(PostData, TemperatureDatOfTheResultFormatGivesSortedElementData) {
  MeshRun run;
  frelease = 12.0;
  // The ids come as 30, 10, 20 in both steps. The order may be arbitrary but has to be the same in
  // each step, as the reader compares the ids of later steps with the first one record by record.
  run.write("temperature.dat",
            "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n2 0 3 0 1 1\n"
            "STEP\n1 1 0.0\nEVAL\n30 3.0\n10 1.0\n20 2.0\n-1\n"
            "STEP\n2 1 2.0\nEVAL\n30 6.0\n10 4.0\n20 5.0\n-1\n");
  set_result_format_temperature_reader(read_VUZAV_temperature_data);
  _TempeartureData *d = CALLOC_T<_TempeartureData>(1, "temperature_data");
  read_temperature(3, 0, d);
  // The reader is a global hook, so it is cleared to keep it from acting in later tests.
  set_result_format_temperature_reader(nullptr);
  ASSERT_EQ(d->type, 0);
  ASSERT_EQ(d->no_steps, 2);
  EXPECT_DOUBLE_EQ(d->times[1], 2.0);
  // Sorting has to move the values along with their ids in each step: id 30 is read first with 3.0
  // and 6.0 and ends at index 2, its values at 2 and 3 + 2 = 5.
  for (int j = 0; j < 3; j++) {
    EXPECT_EQ(d->ids[j], 10 * (j + 1));
    EXPECT_DOUBLE_EQ(d->values[j], j + 1.0);
    EXPECT_DOUBLE_EQ(d->values[3 + j], j + 4.0);
  }
  // REDIRECT 1: nothing of the values in the check file.
  EXPECT_EQ(run.check_text().find("TIME "), std::string::npos);
}
