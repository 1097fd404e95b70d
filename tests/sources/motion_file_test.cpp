#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/allocate.h"
#include "core/table.h"
#include "dofs/solution_files.h"
#include "mesh_io/binary_check.h"
#include "input/solver_controls.h"
#include "motion/dynamic_motion.h"
#include "source_test_support.h"
#include "sources/equation_of_motion.h"
#include "sources/motion_file.h"
#include "test_constants.h"

namespace {

using qvtest::kPi;

// Mechanical systems read from a TIME section: body 1 of mass 1 (TIME_ID 1),
// body 2 of mass 2 (TIME_ID 2), both free.
const char *const kTwoBodies =
    "2 0\n"
    "1 3\n0 0 0 0 0 0 0 0\n-999 999 0 0\n1 0 0 0 0 0\n0 0 0\n1 1 0 0\n"
    "2 3\n1 0.5 0 0 0 0 0 0\n-999 999 0 0\n2 0 0 0 0 0\n0 0 0\n1 1 0 0\n";

class MotionFile : public qvtest::SourcesTest {
 protected:
  MotionFile() { Reset(); }
  ~MotionFile() override {
    ffile_close(ffile_motion);
    Reset();
  }
  void Reset() {
    clear_dynamic_motions();
    theta_motion = 0.5;
    initial_solution_no = -1;
    initial_solution_type = 0;
    calculation = CALCULATION{};
  }
  void ReadBodies(const char *text = kTwoBodies) {
    calculation.MOTION = 1;
    Input(text);
    read_time_variation();
    ffile_close(ffile_control_input);
  }
  _DYNAMIC_MOTION *body(int j) { return dynamic_motions.data[j]; }

  // The transient loop's order for explicit coupling: advance, solve, row,
  // then the new electromagnetic force, here Fm = the step's time (exact in
  // the file's digits for steps of 0.5 s).
  void RunSteps(int first_step, int last_step, double dt) {
    for (int s = first_step; s <= last_step; ++s) {
      double t = s * dt, h = dt;
      for (int j = 0; j < dynamic_motions.count; ++j) dynamic_evolution(t, h, body(j));
      for (int j = 0; j < dynamic_motions.count; ++j) output_motion_position(t, body(j), j);
      for (int j = 0; j < dynamic_motions.count; ++j) body(j)->force = (j + 1) * t;
    }
  }
  std::string MotionText() {
    if (ffile_motion->fp) fflush(ffile_motion->fp);
    return qvtest::read_text(run_.path("motion"));
  }
  static std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
  }
};
using MotionFileDeath = MotionFile;

// The file of a fresh run of two bodies: the count, the header block with
// the initial rows, then per step one row per body.
TEST_F(MotionFile, FreshRunLayout) {
  ReadBodies();
  write_motion_file_head(10, 0.0, 0);
  RunSteps(1, 10, 0.5);
  const std::vector<std::string> lines = Lines(MotionText());
  ASSERT_EQ(lines.size(), 2u + 2u + 1u + 20u);
  EXPECT_EQ(lines[0], "11");
  EXPECT_EQ(lines[1], "*  TIME         POSITION     VELOCITY       MAG_FORCE");
  EXPECT_EQ(lines[2], "  0.00000e+00    0.00000e+00    0.00000e+00");
  EXPECT_EQ(lines[3], "POSITION     VELOCITY       MAG_FORCE");
  EXPECT_EQ(lines[4], "    1.00000e+00    5.00000e-01");
  // Step 1: no force yet; body 1 moves with its velocity.
  EXPECT_EQ(lines[5], "  5.00000e-01    0.00000e+00    0.00000e+00    0.00000e+00");
  EXPECT_EQ(lines[6], "    1.25000e+00    5.00000e-01    0.00000e+00");
  ffile_close(ffile_motion);

  // With WIDE, and the force of a restart. After 10 steps under the force
  // of the previous step's time: v_k = 0.125 k (k - 1), so v = 11.25, and
  // x = 0.25 (2 sum v_k - v_10) = 17.8125; the force is t = 5.
  post_file_out.WIDE = 1;
  write_motion_file_head(3, 0.0, 1);
  EXPECT_EQ(Lines(MotionText())[2], "  0.00000000e+00    1.78125000e+01    1.12500000e+01    5.00000000e+00");
  post_file_out.WIDE = 0;
}

// A restart from the motion file continues each body's trajectory exactly
// as the uninterrupted run: explicit coupling takes the force of the row
// after the restart row, which drove the next step.
TEST_F(MotionFile, RestartContinuesTheUninterruptedRun) {
  ReadBodies();
  write_motion_file_head(12, 0.0, 0);
  RunSteps(1, 12, 0.5);
  const std::string whole = MotionText();
  const double x[2] = {body(0)->position, body(1)->position}, v[2] = {body(0)->velocity, body(1)->velocity};
  ffile_close(ffile_motion);
  qvtest::write_text(run_.path("old_motion"), whole);

  Reset();
  ReadBodies();
  initial_solution_no = 5;
  EXPECT_DOUBLE_EQ(set_dynamic_motion(body(0), 5), 0.5);
  set_dynamic_motion(body(1), 5);
  EXPECT_EQ(body(0)->force, 2.5);  // the force of the solution at t = 2.5
  EXPECT_EQ(body(1)->force, 5.0);
  RunSteps(6, 12, 0.5);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(body(j)->position, x[j]) << j;
    EXPECT_EQ(body(j)->velocity, v[j]) << j;
  }
  // Iterative coupling takes all four values from the restart row.
  Reset();
  ReadBodies();
  calculation.position_iteration = 1;
  initial_solution_no = 5;
  set_dynamic_motion(body(0), 5);
  EXPECT_EQ(body(0)->force, 2.0);
  // Row 0 of a fresh run holds no force: it stays as read (0) unless
  // explicit coupling takes row 1's.
  set_dynamic_motion(body(0), 0);
  EXPECT_EQ(body(0)->force, 2.0);
  EXPECT_EQ(set_dynamic_motion(body(0), 0), 0.0);
  calculation.position_iteration = 0;
  body(0)->force = 7.0;
  set_dynamic_motion(body(0), 0);
  EXPECT_EQ(body(0)->force, 0.0);
}

// Post-processing replays the stored positions: every mechanical system's
// time function becomes the table of its rows; a run stopped early gives
// the rows it wrote.
TEST_F(MotionFile, ReplayFollowsTheStoredPositions) {
  ReadBodies();
  write_motion_file_head(10, 0.0, 0);
  RunSteps(1, 4, 0.5);
  std::vector<double> stored = {body(0)->position, body(1)->position};
  ffile_close(ffile_motion);
  read_motion_table();
  for (int id = 1; id <= 2; ++id) {
    _TIME_EVOLUTION *e = time_evolution_pointer(id);
    ASSERT_EQ(e->type, TIME_EVOLUTION_TABLE);
    EXPECT_EQ(e->form.time_table->n, 5);
    EXPECT_NEAR(time_function(2.0, e, 0), stored[id - 1], 1e-5 * std::fabs(stored[id - 1]));
  }
  EXPECT_DOUBLE_EQ(time_function(0.0, time_evolution_pointer(2), 0), 1.0);
}

// With position iteration each body's state follows a time-periodic record
// in binary; a short record leaves the body as it was, and a solution
// record written behind it is read after it.
TEST_F(MotionFile, TimePeriodicRecordsRoundTrip) {
  ReadBodies();
  _FFILE *f = ffile_create("tp_test", FFILE_BINARY);
  body(1)->position = 0.125, body(1)->velocity = -3.5, body(1)->force = 42.0;
  ffile_open(f, "w");
  write_dynamic_motion_position(body(1), f);  // explicit coupling: nothing
  calculation.position_iteration = 1;
  write_dynamic_motion_position(body(1), f);
  ffile_close(f);
  EXPECT_EQ(std::filesystem::file_size(run_.path("tp_test")), 24u);
  ffile_open(f, "r");
  EXPECT_EQ(read_dynamic_motion_position(body(0), f), 1);
  EXPECT_EQ(body(0)->position, 0.125);
  EXPECT_EQ(body(0)->velocity, -3.5);
  EXPECT_EQ(body(0)->force, 42.0);
  body(0)->position = 9.0;
  EXPECT_EQ(read_dynamic_motion_position(body(0), f), 0);
  EXPECT_EQ(body(0)->position, 9.0);
  bin_end(f);
  ffile_close(f);
  // Step records of two unknowns, each followed by the body's record, read
  // in turn to the end of the file.
  ffile_open(f, "w");
  for (int step = 1; step <= 2; ++step) {
    double values[2] = {1.0 * step, -1.0 * step};
    file_solutions_write_1(step, 0.5 * step, 2, values, f);
    body(1)->position = 10.0 * step;
    write_dynamic_motion_position(body(1), f);
  }
  ffile_close(f);
  ffile_open(f, "r");
  for (int expected = 1; expected <= 2; ++expected) {
    int step = 0;
    double time = 0.0, values[2] = {0.0, 0.0};
    ASSERT_EQ(file_solutions_read_1(&step, &time, 2, values, f), 1);
    EXPECT_EQ(step, expected);
    EXPECT_EQ(values[1], -1.0 * expected);
    ASSERT_EQ(read_dynamic_motion_position(body(0), f), 1);
    EXPECT_EQ(body(0)->position, 10.0 * expected);
  }
  int step = 0;
  double time = 0.0, values[2];
  EXPECT_EQ(file_solutions_read_1(&step, &time, 2, values, f), 0);
  bin_end(f);
  ffile_close(f);
  FREE(&f->name, "ffile->name");
  FREE(&f, "ffile");
}

// A mass table gives the mass at the restart position, per degree for a
// rotation.
TEST_F(MotionFile, RestartTakesTheTableMassPerDegree) {
  ReadBodies("1 0\n1 3\n10 0 0 0 0 0 0 0\n-999 999 0 0\n-1 0 0 0 0 0\n2 0\n0 1\n100 3\n0 0 0\n1 1 0 0\n");
  body(0)->direction = 4;
  qvtest::write_text(run_.path("old_motion"), "3\n* heading\n0 10 0\n0.1 50 2 0.5\n");
  initial_solution_no = 1;
  set_dynamic_motion(body(0), 1);
  EXPECT_EQ(body(0)->position, 50.0);
  EXPECT_DOUBLE_EQ(body(0)->system->mass, 2.0 * kPi / 180);
}

TEST_F(MotionFileDeath, RestartWithoutItsRowStops) {
  ReadBodies();
  initial_solution_no = 3;
  EXPECT_EXIT(set_dynamic_motion(body(0), 3), testing::ExitedWithCode(1), "file .*old_motion cannot be opened");
  qvtest::write_text(run_.path("old_motion"), "11\n* heading\n0 0 0\nPOSITION\n1 0.5\n0.5 0 0 0\n1.25 0.5 0\n");
  EXPECT_EXIT(set_dynamic_motion(body(0), 3), testing::ExitedWithCode(1),
              "initial_solution cannot be read from file old_motion");
  // A restart from stored solutions keeps the last row instead.
  initial_solution_type = 3;
  EXPECT_EQ(set_dynamic_motion(body(1), 3), 0.0);
  EXPECT_EQ(body(1)->position, 1.25);
  EXPECT_EQ(body(1)->velocity, 0.5);
}

}  // namespace
