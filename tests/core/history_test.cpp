/*
 * Runs the history output from the input section to the written table: set_history_file reads the
 * requested terms, set_hist_term ties them to variables of the run, and output_history appends a
 * line with their current values. The state is global (the history record, the material lookup and
 * the file table), so the fixture resets it for each test. Terms that cannot be bound stop the
 * run, in a child process of the test.
 */
#include "core/history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/files.h"
#include "test_support.h"

namespace {

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/qv_history_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    qvtest::keep_scratch_dir_until_exit(pattern);
    run_directory = dir_.data();
    name_control_input = "input";
    ffile_set();
    ffile_open(ffile_check, "w");
    history = nullptr;
    history_material_index = nullptr;
  }
  // The streams are closed before their directory is removed.
  void TearDown() override {
    free_history();
    ffile_close(ffile_history);
    ffile_close(ffile_control_input);
    ffile_close(ffile_check);
    qvtest::remove_live_scratch_dir();
  }
  void write(const std::string &text) { std::ofstream(dir_ + "input") << text; }
  std::string history_text() {
    // The history file is still open, so its latest lines may sit in the stream's buffer.
    fflush(ffile_history->fp);
    std::ifstream f(dir_ + "history");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string dir_;
};

TEST_F(History, SectionGivesHeaderUnitsAndOneLinePerStep) {
  // Terms may spread over several lines up to END; the 9 9 behind it is not read as a term.
  write("r12.0\n1 1\nhistory of the run\nTIME QT\nFORCZT END\n9 9\n");
  ASSERT_EQ(set_history_file(), 1);
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->count, 3);
  double time = 0.5, heat = 2.0, force[3] = {1.0, 2.0, -3.0};
  set_hist_term(&time, "TIME");
  set_hist_term(&heat, "QT");
  // FORCZT is served by the array bound as FORCT and takes its z component, force[2].
  set_hist_term(force, "FORCT");
  output_history();
  // The variable's address was bound, so the next line shows the new time without another
  // set_hist_term.
  time = 1.0;
  output_history();
  EXPECT_EQ(history_text(),
            "TIME         QT           FORCZT       \n"
            "sec          W            N            \n"
            " 5.00000e-01  2.00000e+00 -3.00000e+00 \n"
            " 1.00000e+00  2.00000e+00 -3.00000e+00 \n");
}

TEST_F(History, PerMaterialTermsUseTheMaterialTable) {
  // Material 5 has index 1 and material 12 index 0. FORCZ5 is forces[1*3 + 2] = 15, FORCX12 is
  // forces[0] = 10 and Q5 is heat[1] = 8.
  history_material_index = [](int id) { return id == 5 ? 1 : (id == 12 ? 0 : -1); };
  write("HISTORY\nFORCZ5 FORCX12 Q5\nEND\n");
  ASSERT_EQ(set_history_file(), 1);
  double forces[6] = {10, 11, 12, 13, 14, 15}, heat[2] = {7, 8};
  set_hist_term(forces, "FORC");
  set_hist_term(heat, "Q");
  output_history();
  EXPECT_EQ(history_text(),
            "FORCZ5       FORCX12      Q5           \n"
            "N            N            W            \n"
            " 1.50000e+01  1.00000e+01  8.00000e+00 \n");
}

TEST_F(History, EmptySectionAndNoSection) {
  write("HISTORY\nEND\n");
  ASSERT_EQ(set_history_file(), 1);
  EXPECT_EQ(history->count, 0);
  output_history();
  output_history();
  // An empty header line, an empty units line and one empty line for each of the two steps.
  EXPECT_EQ(history_text(), "\n\n\n\n");
  free_history();
  EXPECT_EQ(history, nullptr);
  write("r12.0\n  HISTORY\nTIME END\n");
  EXPECT_EQ(set_history_file(), 0);  // leading blanks: no section
  EXPECT_EQ(history, nullptr);
  // Without a section both calls do nothing, so callers need not ask first.
  set_hist_term(nullptr, "TIME");
  output_history();
}

TEST_F(History, TermsNothingCanBindAreCardErrors) {
  struct Case {
    const char *text;
    int line;
  } cases[] = {{"HISTORY\nTIME\nFOO END\n", 3},
               {"HISTORY\nTIME TIME\nEND\n", 2},
               {"HISTORY\n* a heading *\nEND\n", 2},
               {"HISTORY\nFORCZ5 END\n", 2},  // no material with id 5
               {"HISTORY\nFORCWT END\n", 2}};
  for (const Case &c : cases) {
    // SetUp left history_material_index null, so FORCZ5 has no table to find its material in.
    write(c.text);
    EXPECT_EXIT(set_history_file(), ::testing::ExitedWithCode(1),
                "Error in card No\\." + std::to_string(c.line) + " in file input")
        << c.text;
  }
}

TEST_F(History, TermLeftUnboundStopsAtTheFirstOutput) {
  write("HISTORY\nTIME FORCXT\nEND\n");
  ASSERT_EQ(set_history_file(), 1);
  double time = 0;
  set_hist_term(&time, "TIME");
  // FORCXT is a valid term, so reading accepts it; that nothing bound it shows at the first
  // output.
  EXPECT_EXIT(output_history(), ::testing::ExitedWithCode(1), "History term FORCXT is not computed in this run");
}

}  // namespace
