// Replay of stored solution records: window, time derivatives, centre rules,
// output-step selection and the end of the replay.
#include "post/transient_output.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/time_controls.h"
#include "post/json/tarn_json.h"
#include "post/output_steps.h"
#include "test_support.h"

namespace {

// Records of steps first..last at t = 0.1 step, with two unknowns
// x = (t^2, 3 t).
struct FakeRecords {
  static int next, last, truncate_at;
  static int open() { return 2; }
  static int read(int *step, double *time, int n, double *x) {
    if (next > last) return 0;
    if (next == truncate_at) return -1;
    *step = next;
    *time = 0.1 * next;
    EXPECT_EQ(n, 2);
    x[0] = *time * *time;
    x[1] = 3.0 * *time;
    ++next;
    return 1;
  }
  static void close() {}
};
int FakeRecords::next, FakeRecords::last, FakeRecords::truncate_at;

_OUTPUT_STEP_RANGE range;
_TIME_SEGMENT segment;

struct Replay {
  qvtest::RunDirectory run;
  Replay(int time_diff, int first, int last_record, int out_first, int out_last, int out_interval,
         int truncate_at = -1) {
    qvtest::write_text(run.path("input"), "* nothing\n");
    ffile_open(ffile_print_out, "w");
    ffile_open(ffile::print_json, "w");
    initTarnJson();
    calculation = CALCULATION{};
    calculation.TRANSIENT = 1;
    post_file_out = _POST_FILE_OUT{};
    print_out = _PRINT_OUT{};
    post_data_file = 0;
    time_controls.TIME_DIFF = time_diff;
    segment = {100, 0.1};
    time_controls.segments = &segment;
    range = {out_first, out_last, out_interval};
    multi_output_steps = {1, &range, 0, 0};
    FakeRecords::next = first;
    FakeRecords::last = last_record;
    FakeRecords::truncate_at = truncate_at;
    post_solution_reader = {FakeRecords::open, FakeRecords::read, FakeRecords::close};
  }
  ~Replay() {
    post_solution_reader = {};
    time_controls.segments = nullptr;
    multi_output_steps = {};
    post_replay = {};
    calculation = CALCULATION{};
  }
  std::string json() { return qvtest::read_text(run.path("output.json")); }
  std::string print() {
    fflush(ffile_print_out->fp);
    return qvtest::read_text(run.path("output"));
  }
};

std::string times_json(std::vector<double> times) {
  std::string s = "{\"STEP\":{\"TIME\":[";
  char buffer[32];
  for (size_t i = 0; i < times.size(); ++i) {
    snprintf(buffer, sizeof buffer, "%18.11e", times[i]);
    s += buffer;
    if (i + 1 < times.size()) s += ",";
  }
  return s + "]}}";
}

}  // namespace

TEST(TimeDifferentiation, Kinds) {
  double t[3] = {0.0, 0.5, 2.0};
  double a[2] = {1.0, 0.0}, b[2] = {2.0, 1.0}, c[2] = {5.0, 4.0};
  double *x[3] = {a, b, c};
  double d[2] = {-1.0, -1.0};
  time_differentiation(2, 2, t, x, d, nullptr);
  EXPECT_DOUBLE_EQ(d[0], 2.0);
  EXPECT_DOUBLE_EQ(d[1], 2.0);
  time_differentiation(3, 2, t, x, d, nullptr);
  EXPECT_DOUBLE_EQ(d[0], (2.0 + 2.0) * 0.5);
  EXPECT_DOUBLE_EQ(d[1], (2.0 + 2.0) * 0.5);
  unsigned char flags[2] = {1, 0};
  time_differentiation(1, 2, t, x, d, flags);
  EXPECT_DOUBLE_EQ(d[0], 2.0);
  EXPECT_DOUBLE_EQ(d[1], 1.0);  // a scalar potential keeps the newer value
  time_differentiation(3, 2, t, x, d, flags);
  EXPECT_DOUBLE_EQ(d[1], 2.5);  // mean of the centre and the next record
  d[0] = 7.0;
  time_differentiation(4, 2, t, x, d, nullptr);
  EXPECT_EQ(d[0], 7.0);
  time_differentiation_for_COIL_MOTION(1, 2, t, x, d);
  EXPECT_DOUBLE_EQ(d[0], 2.0);
}

// The centred difference is exact for a quadratic in time.
TEST(TransientReplay, CentredWindowOfThree) {
  Replay r(3, 1, 5, 1, 10, 1);
  transient_output_control();
  EXPECT_EQ(r.json(), times_json({0.2, 0.3, 0.4}));
  EXPECT_NE(r.print().find("\n****  time step 5 cannot be read from file_solutions ****\n"), std::string::npos);
  EXPECT_EQ(time_controls.step, 4);
  EXPECT_NEAR(time_controls.time, 0.4, 1e-15);
  EXPECT_NEAR(post_replay.t_dot_of_solution[0], 2 * 0.4, 1e-12);
  EXPECT_NEAR(post_replay.t_dot_of_solution[1], 3.0, 1e-12);
  EXPECT_NEAR(post_replay.solution[0], 0.16, 1e-15);
  EXPECT_NEAR(segment.DELTA_TIME, 0.1, 1e-12);
}

// TIME_DIFF 2: midpoint time and solution, the difference quotient.
TEST(TransientReplay, MidpointWindowOfTwo) {
  Replay r(2, 1, 5, 1, 5, 1);
  transient_output_control();
  EXPECT_EQ(r.json(), times_json({0.15, 0.25, 0.35, 0.45}));
  EXPECT_EQ(r.print().find("cannot be read"), std::string::npos);
  EXPECT_NEAR(post_replay.solution[0], (0.16 + 0.25) / 2, 1e-15);
  EXPECT_NEAR(post_replay.t_dot_of_solution[0], (0.25 - 0.16) / 0.1, 1e-12);
}

TEST(TransientReplay, StopsAfterTheLastOutputStep) {
  Replay r(1, 1, 20, 2, 10, 4);
  transient_output_control();
  EXPECT_EQ(r.json(), times_json({0.2, 0.6, 1.0}));
  const std::string print = r.print();
  EXPECT_EQ(print.find("cannot be read"), std::string::npos);
  EXPECT_NE(print.find("Step No.     6    Time   6.0000000000e-01 sec"), std::string::npos);
}

TEST(TransientReplay, AllStepOutputPrintsEveryStep) {
  Replay r(3, 1, 6, 3, 3, 1);
  multi_output_steps.ALL_STEP_OUTPUT = 1;
  transient_output_control();
  EXPECT_EQ(r.json(), times_json({0.2, 0.3}));
}

TEST(TransientReplay, StaticRunTakesEachRecord) {
  Replay r(1, 1, 3, 1, 3, 1);
  calculation.TRANSIENT = 0;
  calculation.STATIC = 1;
  transient_output_control();
  EXPECT_EQ(r.json(), times_json({0.1, 0.2, 0.3}));
  EXPECT_EQ(post_replay.t_dot_of_solution, nullptr);
}

TEST(TransientReplay, TruncatedFileIsAnError) {
  EXPECT_EXIT(
      {
        Replay r(3, 1, 5, 1, 5, 1, 4);
        transient_output_control();
      },
      ::testing::ExitedWithCode(1), "file solutions ends inside a solution record");
  EXPECT_EXIT(
      {
        Replay r(3, 1, 1, 1, 5, 1);
        transient_output_control();
      },
      ::testing::ExitedWithCode(1), "time step 1 cannot be read from file_solutions");
}

TEST(TransientReplay, WithoutReaderOnlyTheDocumentIsWritten) {
  Replay r(3, 1, 5, 1, 5, 1);
  post_solution_reader = {};
  _addTarnJson_TagTag2("STEP", "PERIOD", 1.0);
  transient_output_control();
  EXPECT_EQ(r.json(), "{\"STEP\":{\"PERIOD\":[ 1.00000000000e+00]}}");
}

TEST(TransientReplay, UnderivedOutputsAreRefusedByName) {
  EXPECT_EXIT(
      {
        Replay r(3, 1, 5, 1, 5, 1);
        post_data_file = 2;
        post_file_out.MAGNETIC = 1;
        transient_output_control();
      },
      ::testing::ExitedWithCode(1), "MAGNETIC output: flux density in elements is not available");
}
