// Output steps: the cards and the queries.
#include "input/output_steps.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "input/time_controls.h"
#include "test_support.h"

namespace {

// Reads the output-step cards from a control input holding the given lines,
// with a run of total_steps steps.
void read_cards(qvtest::RunDirectory &run, const std::string &lines, int total_steps = 100) {
  // The leading "*" line stands in front of the number cards, and the tests show the reader passes
  // over it.
  qvtest::write_text(run.path("input"), "* output steps\n" + lines);
  // Set before reading, because the cards are checked against it: with 100 steps, a first range
  // starting at 101 is an error.
  time_controls.total_steps = total_steps;
  ffile_open(ffile_control_input, "r");
  read_output_steps();
  ffile_close(ffile_control_input);
}

// Scans from step 0, so an unwanted output at step 0 would show up too.
std::vector<int> steps_up_to(int last) {
  std::vector<int> out;
  for (int s = 0; s <= last; ++s)
    if (is_output_step(s)) out.push_back(s);
  return out;
}

}  // namespace

TEST(OutputSteps, OneRange) {
  qvtest::RunDirectory run;
  read_cards(run, "1 10 3 0 0 0 0\n");
  EXPECT_EQ(multi_output_steps.count, 1);
  EXPECT_EQ(steps_up_to(30), (std::vector<int>{1, 4, 7, 10}));
  EXPECT_EQ(time_controls.TIME_DIFF, 3);
  EXPECT_EQ(get_output_last_step(), 10);
  EXPECT_EQ(total_output_steps(0, 10), 4);
  EXPECT_EQ(total_output_steps(5, 4), 0);
}

// From 2 by 4 gives 2, 6, 10; the next, 14, passes 11, so the last output step is 10, not the
// card's 11.
TEST(OutputSteps, LastStepOffTheGrid) {
  qvtest::RunDirectory run;
  read_cards(run, "2 11 4 2 1 5 1\n");
  EXPECT_EQ(steps_up_to(30), (std::vector<int>{2, 6, 10}));
  EXPECT_EQ(get_output_last_step(), 10);
  EXPECT_EQ(time_controls.TIME_DIFF, 2);
  EXPECT_EQ(multi_output_steps.RESTART_FILE_OPTION, 1);
  EXPECT_EQ(multi_output_steps.ALL_STEP_OUTPUT, 5);
}

// The final 2 asks for a second range card. Step 10 ends one range and starts the next, yet is
// listed once. The fourth field, 5, exceeds the interval 3, and TIME_DIFF becomes 3.
TEST(OutputSteps, ContinuationRanges) {
  qvtest::RunDirectory run;
  read_cards(run, "1 10 3 5 0 0 2\n* next\n10 20 5\n", 5);
  EXPECT_EQ(multi_output_steps.count, 2);
  EXPECT_EQ(steps_up_to(40), (std::vector<int>{1, 4, 7, 10, 15, 20}));
  EXPECT_EQ(is_output_step(5), 0);
  EXPECT_EQ(get_output_last_step(), 20);
  EXPECT_EQ(time_controls.TIME_DIFF, 3);
}

TEST(OutputSteps, CardErrors) {
  const char *bad[] = {
      "1 10 3 0 2 0 0\n", "1 10 3 0 -1 0 0\n", "1 10 3 0 0 -1 0\n", "1 10 3 0 0 0 -1\n",
      "1 10 0 0 0 0 0\n", "0 10 1 0 0 0 0\n",  "101 200 1 0 0 0 0\n", "5 4 1 0 0 0 0\n",
      "1 10 3 0 0 0 2\n9 20 5\n", "1 x 3\n",
  };
  for (const char *lines : bad) {
    // The statement runs in a child process, so the exit does not end the test program.
    EXPECT_EXIT(
        {
          qvtest::RunDirectory run;
          read_cards(run, lines);
        },
        ::testing::ExitedWithCode(1), "Error in card No")
        << lines;
  }
}

// The ranges are global, so the saved copy is put back for later tests.
TEST(OutputSteps, NoRangesMeansNoOutputStep) {
  _MULTI_OUTPUT_STEPS saved = multi_output_steps;
  multi_output_steps.count = 0;
  EXPECT_EQ(is_output_step(1), 0);
  multi_output_steps = saved;
}

// Both ends count: 0, 30, 60, 90 make 4. An end short of 90 by 0.00005 still counts, one short by
// 1 does not.
TEST(OutputSteps, OutputPhases) {
  EXPECT_EQ(total_output_phases(0, 90, 30), 4);
  EXPECT_EQ(total_output_phases(0, 89.99995, 30), 4);
  EXPECT_EQ(total_output_phases(0, 0, 10), 1);
  EXPECT_EQ(total_output_phases(0, 89, 30), 3);
}
