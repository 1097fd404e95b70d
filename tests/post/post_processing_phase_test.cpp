// The post-processing phase: its switch, the replay it chooses and the
// analyses whose replay is not part of this build.
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/phases.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "post/json/tarn_json.h"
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
  }
  ~Phase() { calculation = CALCULATION{}; }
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
  post_processing();
  EXPECT_EQ(qvtest::read_text(p.run.path("output.json")), "");
}

TEST(PostProcessingPhase, StaticRunWritesTheDocument) {
  Phase p;
  calculation.STATIC = 1;
  post_processing();
  EXPECT_EQ(qvtest::read_text(p.run.path("output.json")), "{}");
}

TEST(PostProcessingPhase, UnavailableReplaysAreRefused) {
  EXPECT_EXIT(
      {
        Phase p;
        calculation.AC = 1;
        post_processing();
      },
      ::testing::ExitedWithCode(1), "AC post-processing is not available");
  EXPECT_EXIT(
      {
        Phase p;
        calculation.TRANSIENT = 1;
        post_file_out.POST_FFT = 1;
        post_processing();
      },
      ::testing::ExitedWithCode(1), "POST_FFT: FFT post-processing is not available");
}
