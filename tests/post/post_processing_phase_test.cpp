// The post-processing phase: its switch, the replay it chooses and the
// analyses whose replay is not part of this build.
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/time_controls.h"
#include "json/tarn_json.h"
#include "run/phases.h"
#include "test_support.h"

namespace {

struct Phase {
  qvtest::RunDirectory run;
  Phase() {
    qvtest::write_text(run.path("input"), "* nothing\n");
    ffile_open(ffile_print_out, "w");
    ffile_open(ffile::print_json, "w");
    initTarnJson();
    calculation = CALCULATION{};
    post_file_out = _POST_FILE_OUT{};
    job_task.MAKE_SYSTEM_MATRICES = 1;
    job_task.SOLVE_EQUATION = 1;
    job_task.POST_PROCESSING = 1;
    time_controls.TIME_DIFF = 3;
    multi_output_steps = {1, &range, 0, 0};
  }
  ~Phase() {
    calculation = CALCULATION{};
    multi_output_steps = {};
  }
  _OUTPUT_STEP_RANGE range{1, 1, 1};
  std::string json() {
    ffile::close(0);
    return qvtest::read_text(run.path("output.json"));
  }
};

}  // namespace

TEST(PostProcessingPhase, SwitchedOffWritesNothing) {
  Phase p;
  job_task.POST_PROCESSING = 0;
  calculation.STATIC = 1;
  _addTarnJson_TagTag2("STEP", "TIME", 1.0);
  post_processing(run_context().post_processing());
  EXPECT_EQ(qvtest::read_text(p.run.path("output.json")), "");
}

// A static run without unknowns whose solution file holds one record at
// t = 0: the replay reports the step's time and writes the document.
TEST(PostProcessingPhase, StaticRunReplaysItsSolutions) {
  Phase p;
  calculation.STATIC = 1;
  std::string bytes;
  const int head[8] = {0, 0, 0, 0, 0, 9, 0, 0};  // map without lists, solution header
  bytes.append(reinterpret_cast<const char *>(head), sizeof head);
  const int step = 1;
  const double time = 0.0;
  bytes.append(reinterpret_cast<const char *>(&step), sizeof step);
  bytes.append(reinterpret_cast<const char *>(&time), sizeof time);
  qvtest::write_text(p.run.path("solutions"), bytes);
  post_processing(run_context().post_processing());
  EXPECT_EQ(qvtest::read_text(p.run.path("output.json")), "{\"STEP\":{\"TIME\":[ 0.00000000000e+00]}}");
}

TEST(PostProcessingPhase, MissingSolutionsStopTheRun) {
  EXPECT_EXIT(
      {
        Phase p;
        calculation.STATIC = 1;
        post_processing(run_context().post_processing());
      },
      ::testing::ExitedWithCode(1), "file solutions cannot be opened");
}

// POST_FFT takes the harmonic replay: a solution file that ends before the
// period of STEP_INTERVAL samples is complete stops it with a message, and
// no harmonic record is formed from the short series.
void replay_two_of_four_steps() {
  Phase p;
  calculation.STATIC = 1;
  post_file_out.POST_FFT = 1;
  p.range = {1, 4, 4};
  _FFT_CONTROL fft{};
  fft_control = &fft;
  std::string bytes;
  const int head[8] = {0, 0, 0, 0, 0, 9, 0, 0};
  bytes.append(reinterpret_cast<const char *>(head), sizeof head);
  for (int step = 1; step <= 2; ++step) {
    const double time = step;
    bytes.append(reinterpret_cast<const char *>(&step), sizeof step);
    bytes.append(reinterpret_cast<const char *>(&time), sizeof time);
  }
  qvtest::write_text(p.run.path("solutions"), bytes);
  post_processing(run_context().post_processing());
}

TEST(PostProcessingPhase, HarmonicReplayOfAShortSeriesStops) {
  EXPECT_EXIT(replay_two_of_four_steps(), ::testing::ExitedWithCode(1),
              "holds 2 of the 4 steps from step 1 on that one period needs");
}
