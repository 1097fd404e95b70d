/*
 * Writes control inputs as text, runs read_control_input on them and compares the global settings
 * it leaves behind with the expected values. A test starts from the cards of static_input, edits
 * them by name through Input, and the fixture writes the result to a scratch directory. Accepted
 * inputs are read in the test process; rejected ones run in a child process, because the reader
 * ends the process with status 1. The settings are globals that outlive a read, so SetUp clears
 * them and tests that read several inputs clear them again where leftovers would matter. Several
 * decoding helpers are also called directly, without a file.
 */
#include "input/control_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/time_periodic_correction.h"
#include "test_support.h"
#include "boundary/boundary_conditions_reader.h"
#include "boundary/cyclic.h"
#include "core/coordinate.h"
#include "core/files.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "materials/mat_property.h"
#include "materials/thin_element_region.h"
#include "mesh/planes.h"
#include "mesh_io/mesh_file_type.h"
#include "quantities/print_sections_reader.h"
#include "run/read_control_input.h"

namespace {

// A control input as named cards; each card is a heading line and its data
// line (no heading when the name is empty), so card k (from 0) ends on line
// 2k + 2 of the file.
struct Card {
  std::string name, data;
};

// The baseline that the tests vary: 35 cards, each with a heading, so 70 lines. Order matters
// because the reader takes cards by position; the names are handles for the tests and appear in
// the file just as heading text. Adding or removing a card here changes the counts of 70 and 66
// checked below, and the line numbers after it.
std::vector<Card> static_input() {
  return {{"release", "r12.0"},
          {"job1", "1 1"},
          {"job2", "1 1"},
          {"kind", "1 0 0 0 0 0 0 0"},
          {"potential", "0 0 0 0"},
          {"gauge", "0 0 0 0 0 0"},
          {"node", "1 1 0 0 0 0 1 0"},
          {"solver", "1.0e-6 1.0 1.2 10 0 0 0 0 0"},
          {"nonlinear", "1.0e-4 1.0 20 0 0 0 0 0"},
          {"gauss", "3 7 0"},
          {"initial", "-1 0 0 0"},
          {"step", "1 0.0 1.0 1 0 0 0 0 0 0"},
          {"output_steps", "1 1 1 0 0 0 0"},
          {"mesh", "2 1 0 0 0"},
          {"result", "2 1 1 0 0 0 0 0 0 0"},
          {"switch", "1 0 1 0 0 0 0 0 0 0 0 0"},
          {"print1", "0 0 0 0 0 0"},
          {"print2", "0 0 0 0"},
          {"print3", "0 0 1 0"},
          {"geometry", "0 0 0 0 0"},
          {"coordinate", "COORDINATE 0"},
          {"far", "0 0"},
          {"distance", "1.0e-4"},
          {"bn0", "0"},
          {"ht0", "0"},
          {"a0", "0"},
          {"cyclic", "0 0 0 0 0 0 0 0"},
          {"mat", "0 0 0"},
          {"source", "SOURCE"},
          {"source_end", "END"},
          {"time", "1 0"},
          {"time_id", "1 0"},
          {"time_coefficients", "1 0 0 0 0 0 0"},
          {"time_period", "0 0 0"},
          {"bh", "0 0 0 0 0"}};
}

// Holds its own copy of the baseline, so edits in one test never reach another. The editing
// methods return the object itself, which lets a test chain them.
struct Input {
  std::vector<Card> cards = static_input();

  // Finds the first card of that name; with repeated names such as "segment" or "ex" the later
  // ones cannot be reached. An unknown name records a test failure but still returns 0, so a
  // following set would then overwrite the release card.
  size_t index(const std::string &name) const {
    for (size_t k = 0; k < cards.size(); ++k)
      if (cards[k].name == name) return k;
    ADD_FAILURE() << "no card " << name;
    return 0;
  }
  Input &set(const std::string &name, const std::string &data) {
    cards[index(name)].data = data;
    return *this;
  }
  // Puts the new cards directly behind the named one, in the order given. An empty list leaves the
  // cards as they are.
  Input &insert_after(const std::string &name, std::vector<Card> more) {
    cards.insert(cards.begin() + static_cast<long>(index(name)) + 1, more.begin(), more.end());
    return *this;
  }
  Input &remove(const std::string &name) {
    cards.erase(cards.begin() + static_cast<long>(index(name)));
    return *this;
  }
  // The file line of a card's data line.
  int line_of(const std::string &name) const {
    int line = 0;
    for (const Card &c : cards) {
      line += c.name.empty() ? 1 : 2;
      if (c.name == name) return line;
    }
    return -1;
  }
  // An AC run: the frequency and phase cards replace the step cards.
  Input &ac(const std::string &kind, const std::string &frequency) {
    set("kind", kind);
    // Overwrites the step card and whatever stands right behind it, so it relies on output_steps
    // still following step. Call it before inserting cards after step. Afterwards the names "step"
    // and "output_steps" are gone and set can no longer find them.
    size_t k = index("step");
    cards[k] = {"frequency", frequency};
    cards[k + 1] = {"phase", "0 180 30"};
    return *this;
  }
  std::string text() const {
    std::string t;
    for (const Card &c : cards) {
      if (!c.name.empty()) t += "* " + c.name + " *\n";
      t += c.data + "\n";
    }
    return t;
  }
};

// Every setting back to its value before a control input is read.
void reset_settings() {
  job_task = {};
  calculation = {};
  frelease = 0;
  job_release = {};
  post_file_out = {};
  print_out = {};
  geometry_2D = {};
  time_controls = {};
  AC_output_steps = {};
  // Null pointers here let a test tell whether its own read created the object: the static run
  // expects omega_control to stay null, the AC run expects it to be set.
  omega_control = nullptr;
  fft_control = nullptr;
  time_periodic_correction = nullptr;
  multi_output_steps = {};
  theta_method = {};
  // The nine-digit value matters. The release 2.4 test expects exactly 0.666666667 to be left
  // after the read, while the AC test, under release 8, expects the full double 2/3. Writing 2.0 /
  // 3 here would break the first.
  theta_method_theta = 0.666666667;
  theta_network = 0.5;
  theta_motion = 0.5;
  order_of_node_shape_functions = order_of_edge_shape_functions = 1;
  high_order_element_edge_type = eliminate_higher_order_edges = high_order_element_biro_style = 0;
  no_gauss_points_of_tetra = 5;
  initial_solution_no = -1;
  initial_solution_type = 0;
  initial_solution_phase = 0;
  initial_solution_multi = 0;
  flux_loops = {};
  current_surfaces = {};
  coordinates = nullptr;
  no_coordinates = 0;
  pre_mesh_file = unit_of_pre_mesh = number_of_meshes = without_mesh = post_data_file = 0;
  number_of_mesh_symmetry = 1.0;
  metric_mod = 0;
}

class ControlInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal. Afterwards it holds the real directory name.
    char pattern[] = "/tmp/qv_control_input_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    qvtest::keep_scratch_dir_until_exit(pattern);
    // Points into the buffer of dir_, so dir_ must not be changed or destroyed while the reader
    // may use run_directory. The trailing slash added above lets a file name be appended directly.
    run_directory = dir_.data();
    name_control_input = "input";
    reset_settings();
  }
  void TearDown() override {
    qvtest::remove_live_scratch_dir();
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before anything reads it.
  void write(const Input &in) { std::ofstream(dir_ + "input") << in.text(); }
  // Kept apart from read so that the tests of rejected inputs can run it inside the child process,
  // together with read_control_input.
  void open() {
    ffile_set();
    ffile_open(ffile_check, "w");
  }
  // Reads the control input in this process.
  void read(const Input &in) {
    write(in);
    open();
    read_control_input();
    // The echo file is closed before returning so that check_text, which opens it through a stream
    // of its own, sees the complete text.
    ffile_close(ffile_check);
  }
  std::string check_text() const {
    std::ifstream f(dir_ + "check");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string dir_;
};

// A run of the reader in a child process that must stop with status 1 and
// the card error of the given line.
#define EXPECT_CARD_ERROR(in, line)                                                                     \
  do {                                                                                                  \
    write(in);                                                                                          \
    EXPECT_EXIT((open(), read_control_input()), ::testing::ExitedWithCode(1),                          \
                "Error in card No\\." + std::to_string(line) + " in file input\n Job stops\\.");        \
  } while (0)

// The reference case for the baseline input. Many cards hold 0, so a good part of what is checked
// is the value the reader supplies for a 0, such as renumbering 1, scaling 1 and time difference
// 3.
TEST_F(ControlInput, LinearMagnetostaticRun) {
  read(Input());
  EXPECT_EQ(frelease, 12.0);
  EXPECT_STREQ(job_release.release, "r12.0");
  EXPECT_EQ(get_release(nullptr), 12.0);
  EXPECT_EQ(job_task.PRE_PROCESSING + job_task.MAKE_SYSTEM_MATRICES + job_task.SOLVE_EQUATION +
                job_task.POST_PROCESSING,
            4);
  EXPECT_EQ(calculation.STATIC, 1);
  EXPECT_EQ(calculation.TRANSIENT, 0);
  EXPECT_EQ(calculation.PARALLEL_NO, 1);
  EXPECT_EQ(Phi_gauge, 1);
  EXPECT_EQ(gauge_of_tree_edges, 0);
  EXPECT_EQ(cg_iteration->renumbering, 1);
  EXPECT_EQ(cg_iteration->scaling, 1);
  EXPECT_EQ(cg_iteration->renew_rhs_norm, 1);
  EXPECT_EQ(matrix_asymmetry, 0);
  EXPECT_EQ(cg_iteration->ICCG_CONV, 1e-6);
  EXPECT_EQ(cg_iteration->accel_factor, 1.0);
  EXPECT_EQ(cg_iteration->accel_fixed, 0);
  EXPECT_EQ(cg_iteration->DIV_ITERATIONS, 10);
  EXPECT_EQ(cg_iteration->MAX_ITERATIONS, 0);
  EXPECT_EQ(theta_method_theta, 1.0);  // static runs
  EXPECT_EQ(theta_network, 0.5);
  EXPECT_EQ(theta_motion, 0.5);
  // The ratio is the linear solver's tolerance over the nonlinear one: 1e-6 / 1e-4 = 1e-2. The
  // transient test below gets 1e-7 / 1e-3 = 1e-4 in the same way.
  EXPECT_DOUBLE_EQ(non_linear_iteration->ICCG_CONV_RATIO, 1e-2);
  EXPECT_EQ(non_linear_iteration->NO_ITERATIONS, 20);
  EXPECT_EQ(no_gauss_points_of_1d, 3);
  EXPECT_EQ(no_gauss_points_of_tetra, 5);
  EXPECT_EQ(max_no_nodes_in_v_element, 8);
  EXPECT_EQ(initial_solution_no, -1);
  EXPECT_EQ(time_controls.NO_DATA, 1);
  EXPECT_EQ(time_controls.total_steps, 1);
  EXPECT_EQ(time_controls.TIME_DIFF, 3);
  EXPECT_EQ(multi_output_steps.count, 1);
  EXPECT_EQ(omega_control, nullptr);
  EXPECT_EQ(pre_mesh_file, 2);
  EXPECT_EQ(unit_of_pre_mesh, 1);
  // The third value of the mesh card is 0 and reset_settings left 0 here too, so the 1 comes from
  // the reader: no count given means one mesh.
  EXPECT_EQ(number_of_meshes, 1);
  EXPECT_EQ(number_of_mesh_symmetry, 1.0);
  EXPECT_EQ(input_mesh_file_type.INPUT_MESH_FILE, 2);
  EXPECT_EQ(input_mesh_file_type.UNIT, 1);
  EXPECT_EQ(post_data_file, 2);
  EXPECT_EQ(post_file_out.MESH, 1);
  EXPECT_EQ(post_file_out.MAGNETIC, 1);
  EXPECT_EQ(post_file_out.POST_COORDINATE, &GLOBAL_COORD);
  EXPECT_EQ(print_out.MAGNETIC_ENERGY, 1);
  EXPECT_EQ(geometry_2D.GEOMETRY, 0);
  EXPECT_EQ(geometry_2D.add_symmetry, 1);
  std::string check = check_text();
  EXPECT_NE(check.find("* File input start. *\n* RLS_NO *\nr12.0\n**** Execution module: "), std::string::npos);
  // The count is of lines, headings included: 35 cards of two lines make 70.
  EXPECT_NE(check.find("\n* File input end *  70 cards are read.\n"), std::string::npos);
}

TEST_F(ControlInput, TransientRunWithSegmentsAndPeriodicSettings) {
  Input in;
  in.set("kind", "0 0 0 1 0 1 0 0")
      .set("gauge", "0 0 -1 -1 1 0")
      .set("solver", "1e-7 -1.5 1.3 5 3 0.5 0 0.8 500")
      .set("nonlinear", "1e-3 0.5 30 1 0 -0.01 1 -1")
      .set("initial", "7 1 90 0")
      .set("step", "10 0.5 0.001 3 0 -4 2 0 -12 0")
      .insert_after("step", {{"segment", "5 0.002"}, {"segment", "7 0.003"}})
      .set("output_steps", "1 10 3 2 1 0 2")
      .insert_after("output_steps", {{"range", "10 20 5"}});
  // The stored solution the solve starts from must be there to be read.
  Input missing = in;
  // Run before old_solutions exists, so it must stop at the initial card. The same input is
  // accepted once the file is there; a single zero byte is enough for the control input to be
  // read.
  EXPECT_CARD_ERROR(missing, in.line_of("initial"));
  std::ofstream(dir_ + "old_solutions").put('\0');
  read(in);
  EXPECT_EQ(calculation.TRANSIENT, 1);
  EXPECT_EQ(calculation.nonlinear_solution, 1);
  // Here -1 on the gauge card switches renumbering and scaling off, while the 0 of the baseline
  // leaves both on.
  EXPECT_EQ(cg_iteration->renumbering, 0);
  EXPECT_EQ(cg_iteration->scaling, 0);
  // The sign on the card carries a second setting: -1.5 is stored as the factor 1.5 with
  // accel_fixed set. The flux-density check works alike below, where -0.01 becomes CHECK_B 0.01
  // with check_b_mode 1.
  EXPECT_EQ(cg_iteration->accel_factor, 1.5);
  EXPECT_EQ(cg_iteration->accel_fixed, 1);
  EXPECT_EQ(cg_iteration->SOLVER, 3);
  EXPECT_EQ(cg_iteration->MAX_ITERATIONS, 500);
  EXPECT_EQ(theta_method_theta, 0.5);
  EXPECT_EQ(theta_motion, 0.8);
  // theta is 0.5 on the solver card, and c2 is half of it, 0.25. The motion value 0.8 from the
  // same card does not enter c2 or c4.
  EXPECT_DOUBLE_EQ(theta_method.c2, 0.25);
  EXPECT_DOUBLE_EQ(theta_method.c4, 0.25);
  const _NON_LINEAR_ITERATION &nl = *non_linear_iteration;
  EXPECT_EQ(nl.RELAXATION, 1.0);  // line search on
  EXPECT_EQ(nl.LINE_SEARCH, 1);
  EXPECT_EQ(nl.CHECK_B, 0.01);
  EXPECT_EQ(nl.check_b_mode, 1);
  EXPECT_EQ(nl.method, 1);
  EXPECT_EQ(nl.fixed_point_vacuum, 1);
  EXPECT_EQ(nl.INIT_OPTION, 1);
  EXPECT_EQ(nl.DELTA_A, 1);
  EXPECT_DOUBLE_EQ(nl.ICCG_CONV_RATIO, 1e-4);
  EXPECT_EQ(initial_solution_no, 0);
  EXPECT_EQ(initial_solution_type, 1);
  EXPECT_DOUBLE_EQ(initial_solution_phase, M_PI / 2);
  const TIME_CONTROLS &t = time_controls;
  EXPECT_EQ(t.NO_DATA, 3);
  // The first segment comes from the step card and the other two from the inserted cards: 10 + 5 +
  // 7 = 22 steps.
  EXPECT_EQ(t.total_steps, 22);
  EXPECT_EQ(t.segments[2].NO_STEPS, 7);
  EXPECT_EQ(t.segments[2].DELTA_TIME, 0.003);
  EXPECT_EQ(t.INITIAL_TIME, 0.5);
  // Both periodic settings of the step card take their sign apart from their size: -12 gives
  // TP_STEP 12 with tp_sign -1, and -4 gives four corrections with sign -1.
  EXPECT_EQ(t.TP_STEP, 12);
  EXPECT_EQ(t.tp_sign, -1);
  EXPECT_EQ(t.CYCLE_OPTION, 1);
  EXPECT_EQ(t.TIME_DIFF, 2);
  ASSERT_NE(time_periodic_correction, nullptr);
  EXPECT_EQ(time_periodic_correction->n_correct, 4);
  EXPECT_EQ(time_periodic_correction->sign, -1);
  EXPECT_EQ(time_periodic_correction->n_back, 2);
  // The output_steps card holds the first range itself and announces two in its fourth value, so
  // exactly one "range" card has to follow it. Its 10 20 5 becomes steps[1].
  ASSERT_EQ(multi_output_steps.count, 2);
  EXPECT_EQ(multi_output_steps.steps[1].INITIAL_STEP, 10);
  EXPECT_EQ(multi_output_steps.RESTART_FILE_OPTION, 1);
}

TEST_F(ControlInput, NonlinearFixedPointPasses) {
  // NON_LINEAR 3: fixed-point passes with full solves, no line search and no
  // flux-density test, up to NO_ITERATIONS (at least one) to NON_LINEAR_CONV.
  const struct {
    const char *card;
    int passes;
  } cases[] = {{"1e-3 0.5 0 0 0 -0.01 0 0", 1}, {"1e-3 0.5 40 0 0 -0.01 0 0", 40}};
  for (const auto &c : cases) {
    Input in;
    in.set("kind", "1 0 0 0 0 3 0 0").set("gauge", "0 0 0 0 1 0").set("nonlinear", c.card);
    read(in);
    const _NON_LINEAR_ITERATION &nl = *non_linear_iteration;
    EXPECT_EQ(nl.NO_ITERATIONS, c.passes) << c.card;
    EXPECT_EQ(nl.method, 1);
    EXPECT_EQ(nl.LINE_SEARCH, 0);
    EXPECT_EQ(nl.NON_LINEAR_CONV, 1e-3);
    // With fixed-point passes the ratio is the solver card's 1e-6 as it stands, not 1e-6 / 1e-3 =
    // 1e-3 as the division in the other runs would give. CHECK_B likewise keeps its sign and
    // check_b_mode stays 0.
    EXPECT_EQ(nl.ICCG_CONV_RATIO, 1e-6);
    EXPECT_EQ(nl.CHECK_B, -0.01);
    EXPECT_EQ(nl.check_b_mode, 0);
  }
}

TEST_F(ControlInput, AcRunFrequencyAndPhases) {
  Input in;
  in.ac("0 0 1 0 0 0 0 0", "50 0 0 0").set("solver", "1e-6 1.0 1.2 10 1 0 0 0 0").set("initial", "3 2 0 0");
  in.set("release", "R8.0");
  std::ofstream(dir_ + "old_solutions").put('\0');  // the stored AC solution the solve starts from
  read(in);
  EXPECT_EQ(frelease, 8.0);
  EXPECT_EQ(calculation.AC, 1);
  // The card asks for solver 1; in an AC run the stored code is 12. Tests on SOLVER therefore have
  // to expect the translated code, not the one on the card.
  EXPECT_EQ(cg_iteration->SOLVER, 12);
  ASSERT_NE(omega_control, nullptr);
  EXPECT_EQ(omega_control->FREQUENCY, 50);
  // omega is 2 pi times the frequency: 2 x 3.14159... x 50 = 314.159...
  EXPECT_DOUBLE_EQ(omega_control->omega, 314.1592653589793);
  EXPECT_EQ(AC_output_steps.INITIAL_PHASE, 0);
  EXPECT_EQ(AC_output_steps.LAST_PHSE, 180);
  EXPECT_EQ(AC_output_steps.PHASE_INTERVAL, 30);
  EXPECT_EQ(time_controls.NO_DATA, 1);
  // An AC run still has one time segment, but with no steps in it, and no output step ranges; the
  // phases take their place.
  EXPECT_EQ(time_controls.segments[0].NO_STEPS, 0);
  EXPECT_EQ(multi_output_steps.count, 0);
  EXPECT_EQ(initial_solution_type, 1);
  EXPECT_EQ(initial_solution_no, 0);
  EXPECT_EQ(theta_method_theta, 0.6666666666666666);
}

// Each block reads a control input in the form of an older release. The settings are cleared
// between blocks because an old form may leave a setting unwritten, and a value from the previous
// block would then pass for one that was read.
TEST_F(ControlInput, ReleaseDependentCardForms) {
  {  // below 7.9: the one-value frequency card, nothing stored
    Input in;
    in.set("release", "r7.8").ac("0 0 1 0 0 0 0 0", "-3");
    read(in);
    EXPECT_EQ(omega_control->omega, 0.0);
  }
  reset_settings();
  {  // below 6: one-value result card, five-value output card (MAGNETIC 11)
    Input in;
    in.set("release", "r5.9").set("result", "2").set("switch", "1 1 11 1 0");
    read(in);
    EXPECT_EQ(post_file_out.NODE_OUT, 1);
    EXPECT_EQ(post_file_out.ELEM_OUT, 1);
    EXPECT_EQ(post_file_out.MAGNETIC, 11);
    EXPECT_EQ(post_file_out.CURRENT, 1);
    EXPECT_EQ(post_file_out.ELEM, 0);
    EXPECT_EQ(post_file_out.WIDE, 0);
  }
  reset_settings();
  {  // below 2.5: the raw old solver line, not counted, no nonlinear card
    Input in;
    in.set("release", "r2.4").set("result", "2").set("switch", "1 1 1 0 0").remove("nonlinear");
    // An empty name drops the heading, since this old solver line stands in the file by itself.
    // The card can no longer be found as "solver" afterwards.
    in.cards[in.index("solver")] = {"", "3  1e-7  15 1e-3 0.8"};
    read(in);
    EXPECT_EQ(cg_iteration->SOLVER, 3);
    EXPECT_EQ(cg_iteration->ICCG_CONV, 1e-7);
    EXPECT_EQ(non_linear_iteration->NO_ITERATIONS, 15);
    EXPECT_EQ(non_linear_iteration->NON_LINEAR_CONV, 1e-3);
    EXPECT_EQ(non_linear_iteration->RELAXATION, 0.8);
    EXPECT_EQ(theta_method_theta, 0.666666667);  // also in a static run
    EXPECT_EQ(theta_method.theta, 0.666666667);
    EXPECT_DOUBLE_EQ(theta_method.c2, 0.666666667 * 0.5);
    // From the 70 lines, two go with the nonlinear card and one with the solver heading, which
    // leaves 67 in the file. The raw solver line is not counted, so 66 are reported.
    EXPECT_NE(check_text().find("* File input end *  66 cards are read."), std::string::npos);
  }
  reset_settings();
  {  // 2.15 and below: no COORDINATE section; below 1.85 mesh code 1 is 3
    Input in;
    in.set("release", "r1.8").set("result", "2").set("switch", "1 1 1 0 0").remove("nonlinear").remove("coordinate");
    in.cards[in.index("solver")] = {"", "0 1e-6 10 1e-3 1"};
    in.set("mesh", "1");
    read(in);
    EXPECT_EQ(pre_mesh_file, 3);
    EXPECT_EQ(post_file_out.POST_COORDINATE, &GLOBAL_COORD);
  }
  reset_settings();
  {
    Input in;
    in.set("release", "r1.85").set("result", "2").set("switch", "1 1 1 0 0").remove("nonlinear").remove("coordinate");
    in.cards[in.index("solver")] = {"", "0 1e-6 10 1e-3 1"};
    in.set("mesh", "1");
    read(in);
    // Mesh code 1 is kept from release 1.85 on, while 1.8 above turns the same code into 3. The
    // two blocks hold the limit in place: 1.85 itself belongs to the newer side.
    EXPECT_EQ(pre_mesh_file, 1);
    EXPECT_STREQ(input_mesh_file_type.extension, ".unv");
  }
  reset_settings();
  {  // exactly 2.15: no COORDINATE section; exactly 2.5: solver and nonlinear cards
    Input in;
    in.set("release", "r2.15").set("result", "2").set("switch", "1 1 1 0 0").remove("nonlinear").remove("coordinate");
    in.cards[in.index("solver")] = {"", "0 1e-6 10 1e-3 1"};
    read(in);
    EXPECT_EQ(frelease, 2.15);
    reset_settings();
    Input at25;
    at25.set("release", "r2.5").set("result", "2").set("switch", "1 1 1 0 0");
    read(at25);
    EXPECT_EQ(non_linear_iteration->NO_ITERATIONS, 20);
    EXPECT_EQ(theta_method_theta, 1.0);
  }
  reset_settings();
  {  // the letter alone is release 0
    EXPECT_EQ(get_release("r"), 0.0);
    // The number is read from behind the letter as far as it goes, so trailing text is ignored;
    // text with no number at the start gives 0, as the next line expects.
    EXPECT_EQ(get_release("r2.5x"), 2.5);
    EXPECT_EQ(get_release("Rabc"), 0.0);
  }
}

TEST_F(ControlInput, OldSolverLineShiftsLaterCardNumbers) {
  Input in;
  in.set("release", "r2.4").set("result", "2").set("switch", "1 1 1 0 0").remove("nonlinear");
  in.cards[in.index("solver")] = {"", "3  1e-7  15 1e-3 0.8"};
  in.set("gauss", "11 7 0");
  EXPECT_CARD_ERROR(in, in.line_of("gauss") - 1);
}

TEST_F(ControlInput, ResultFileListsAndCoordinates) {
  Input in;
  in.set("result", "2 0 1 3 0 2 1 5 1 0")
      .insert_after("result", {{"mat_ids", "5 7"}, {"", "9"}})
      .set("coordinate", "coord 2")
      .insert_after("coordinate", {{"c1", "3 2 1 2 3"}, {"ex", "1 0 1"}, {"ez", "0 0 2"},
                                   {"c2", "5 1 0 0 0"}, {"ex", "0 1 0"}, {"ez", "1 0 0"}});
  read(in);
  // The result card announces three material ids. They are spread over two lines, and the second
  // has no heading, so this also checks that the list is continued on the next data line until
  // three are read.
  EXPECT_EQ(post_file_out.NUMBER_OUTPUT_MATS, 3);
  ASSERT_NE(post_file_out.mat_nos, nullptr);
  EXPECT_EQ(post_file_out.mat_nos[0], 5);
  EXPECT_EQ(post_file_out.mat_nos[2], 9);
  EXPECT_EQ(post_file_out.WIDE, 2);
  EXPECT_EQ(post_file_out.ELEM_OUT, 0);
  EXPECT_EQ(no_coordinates, 2);
  // The result card names the coordinate system by its id, 5, not by its place in the list; the
  // system with id 5 is the second, hence index 1.
  ASSERT_EQ(post_file_out.POST_COORDINATE, &coordinates[1]);
  EXPECT_EQ(coordinates[0].type, 2);
  // The axes on the cards need be neither unit length nor perpendicular. EZ (0, 0, 2) is scaled to
  // (0, 0, 1), and EX (1, 0, 1) loses its part along EZ to become (1, 0, 0). EY is EZ x EX = (0,
  // 1, 0). For the second system (1, 0, 0) x (0, 1, 0) gives (0, 0, 1).
  EXPECT_EQ(coordinates[0].EX[0], 1.0);
  EXPECT_EQ(coordinates[0].EX[2], 0.0);
  EXPECT_EQ(coordinates[0].EZ[2], 1.0);
  EXPECT_EQ(coordinates[0].EY[1], 1.0);
  EXPECT_EQ(coordinates[1].EY[2], 1.0);
}

TEST_F(ControlInput, OutputSwitchesAndPrintCards) {
  {
    Input in;
    in.set("switch", "1 1 2 1 -2 1 1 2 3 1 0 0").set("print1", "1 1 1 1 0 1").set("print2", "1 1 1 1");
    in.set("print3", "1 1 0 2").insert_after("print3", {{"loops", "0 0"}, {"surfaces", "0"}});
    read(in);
    const _POST_FILE_OUT &p = post_file_out;
    // The force switches use the sign for averaging: -2 gives FORCE_NODAL 2 with averaging, while
    // the J x B switch of 1 gives no averaging.
    EXPECT_EQ(p.FORCE_NODAL, 2);
    EXPECT_EQ(p.nodal_force_averaged, 1);
    EXPECT_EQ(p.FORCE_J_B, 1);
    EXPECT_EQ(p.jxb_force_averaged, 0);
    EXPECT_EQ(p.DISP, 0);  // no motion
    EXPECT_EQ(p.ELEM, 1);
    EXPECT_EQ(p.HEAT, 2);
    EXPECT_EQ(p.MAGNETIZATION, 3);
    EXPECT_EQ(p.E, 0);
    EXPECT_EQ(print_out.MESH, 1);
    EXPECT_EQ(print_out.B, 0);
    EXPECT_EQ(print_out.J_Q, 0);
    EXPECT_EQ(print_out.V, 0);          // static run
    EXPECT_EQ(print_out.Q_AVERAGE, 0);  // static run
    EXPECT_EQ(print_out.HEAT, 1);
    EXPECT_EQ(print_out.IRON_LOSS, 2);
    // The first two values of print3 ask for fluxes through loops and surfaces, which is why two
    // more cards are inserted. Both cards define none, and the requests are then turned off.
    EXPECT_EQ(flux_loops.MAG_FLUX, 0);  // no loops defined
    EXPECT_EQ(current_surfaces.CUR_FLUX, 0);
  }
  reset_settings();
  {  // electrostatic run without post files
    Input in;
    in.set("kind", "2 0 0 0 0 0 0 0").set("result", "0 1 1 0 0 0 0 0 0 0");
    in.set("switch", "1 1 2 -1 0 0 0 2 0 0 0 0").set("print1", "0 0 2 0 0 0").set("print2", "1 0 0 0");
    read(in);
    EXPECT_EQ(post_file_out.MESH, 0);
    EXPECT_EQ(post_file_out.CURRENT, 0);
    EXPECT_EQ(post_file_out.FORCE_J_B, 0);
    // The sign of the -1 switch is still recorded although the J x B output itself is dropped in
    // this run.
    EXPECT_EQ(post_file_out.jxb_force_averaged, 1);
    EXPECT_EQ(post_file_out.HEAT, 2);
    // Set although the run's own E switch, the eleventh value of the card, is 0.
    EXPECT_EQ(post_file_out.E, 1);
    EXPECT_EQ(print_out.V, 2);
    EXPECT_EQ(print_out.Q_AVERAGE, 0);
  }
  reset_settings();
  {  // a magnetic run solves for no electric field: its E switch stops the run
    Input in;
    in.set("switch", "1 1 2 1 -2 1 1 2 3 1 1 0").set("print1", "1 1 1 1 0 1").set("print2", "1 1 1 1");
    write(in);
    EXPECT_EXIT((open(), read_control_input()), ::testing::ExitedWithCode(1),
                "E output: the electric-field file of a magnetic run is not defined: .* written by CURRENT. Job stops.");
  }
}

TEST_F(ControlInput, FftCards) {
  Input in;
  in.set("kind", "0 0 0 1 0 0 0 0")
      .set("step", "12 0 0.001 1 0 0 0 0 0 0")
      .set("output_steps", "1 12 12 0 0 0 0")
      .set("result", "2 1 1 0 0 0 0 0 0 1")
      .insert_after("result", {{"fft", "50 3"}, {"phases", "0 90 45"}, {"orders", "1 2.7"}, {"", "5"}});
  read(in);
  ASSERT_NE(fft_control, nullptr);
  EXPECT_EQ(fft_control->FREQUENCY, 50);
  EXPECT_EQ(fft_control->NO_OUTPUT_FREQUENCY_ORDER, 3);
  // Orders are whole numbers, so 2.7 is cut to 2. The third order comes from the continuation
  // line, as the fft card announced three.
  EXPECT_EQ(fft_control->ORDERS[1], 2.0);
  EXPECT_EQ(fft_control->ORDERS[2], 5.0);
  EXPECT_EQ(AC_output_steps.LAST_PHSE, 90);
}

TEST_F(ControlInput, ElementOrdersGaussRulesAndGeometry) {
  Input in;
  in.set("node", "2 2 -1 0 1 1 8 1")
      .insert_after("node", {{"edge_type", "1 -1 0"}})
      .set("gauss", "12 -3 1")
      .set("geometry", "3 15 24 -1 0")
      .insert_after("mat", {})
      .set("mat", "0 0 0");
  in.set("mat", "0 1 0");
  // THIN_ELEM 1 asks the material section for the thin-element card and its
  // material ids; a criterion below 2 stops the run at that card.
  in.insert_after("mat", {{"thin", "5.5 2"}, {"thin_ids", "3 4"}});
  read(in);
  EXPECT_EQ(thin_element_criterion, 5.5);
  ASSERT_NE(thin_element_region, nullptr);
  EXPECT_EQ(thin_element_region->no_mat_ids, 2);
  EXPECT_EQ(in_mat_property_region(thin_element_region, 4), 1);
  EXPECT_EQ(in_mat_property_region(thin_element_region, 5), 0);
  in.set("thin", "1.5 2");
  write(in);
  EXPECT_EXIT((open(), read_control_input()), ::testing::ExitedWithCode(1), "Error in card No");
  // The thin-element cards and the sixth value of the node card go together. With that value set
  // back to 0 the reader no longer expects the cards, and any left in the file would be taken for
  // the next ones.
  in.remove("thin").remove("thin_ids");
  in.set("node", "2 2 -1 0 1 0 8 1");
  read(in);
  EXPECT_EQ(order_of_node_shape_functions, 2);
  EXPECT_EQ(order_of_edge_shape_functions, 2);
  EXPECT_EQ(high_order_element_edge_type, 1);
  // The edge_type card holds 1 -1 0: the -1 switches this setting off, whereas the 0 behind it
  // leaves the next one on, at 1.
  EXPECT_EQ(eliminate_higher_order_edges, 0);
  EXPECT_EQ(high_order_element_biro_style, 1);
  EXPECT_EQ(max_no_nodes_in_v_element, 27);
  EXPECT_EQ(max_no_edges_in_s_element, 12);
  EXPECT_EQ(no_gauss_points_of_1d, 12);
  EXPECT_EQ(no_gauss_points_of_triangle, -3);
  EXPECT_EQ(no_gauss_points_of_tetra, 4);
  EXPECT_EQ(use_mat_property_at_gauss_points, 1);
  EXPECT_EQ(calculate_COIL_inductance, 1);
  EXPECT_EQ(parallelOption, 1);
  EXPECT_EQ(geometry_2D.GEOMETRY, 3);
  // The card gives the sector in degrees: 15 x pi / 180 = 0.26179...
  EXPECT_DOUBLE_EQ(geometry_2D.DELTA_THETA, 0.2617993877991494);
  EXPECT_EQ(geometry_2D.NO_LAYERS, 24);
  EXPECT_EQ(geometry_2D.add_symmetry, 0);
  EXPECT_NE(check_text().find("**         priority : memory\n"), std::string::npos);
}

// Calls the setter directly, outside the fixture, so it clears geometry_2D itself before each
// case. The layer count 7 is not kept for this kind. The first twist is a tenth of a turn, 0.2 pi;
// a pitch of 0 means no twist, cosine 1 and sine 0.
TEST(Geometry2D, SlabWithTwistAndPitchZero) {
  geometry_2D = {};
  set_geometry_2D(1, 0.01, 7, 0, 0.1);
  EXPECT_EQ(geometry_2D.DELTA_Z, 0.01);
  EXPECT_EQ(geometry_2D.NO_LAYERS, 0);
  EXPECT_DOUBLE_EQ(geometry_2D.pitch_cos, cos(0.2 * M_PI));
  EXPECT_DOUBLE_EQ(geometry_2D.pitch_sin, sin(0.2 * M_PI));
  EXPECT_EQ(geometry_2D.add_symmetry, 1);
  geometry_2D = {};
  set_geometry_2D(1, 0.01, 0, 0, 0.0);
  EXPECT_EQ(geometry_2D.pitch_cos, 1.0);
  EXPECT_EQ(geometry_2D.pitch_sin, 0.0);
  geometry_2D = {};
  set_geometry_2D(4, 0, 0, 0, 0);
  EXPECT_EQ(geometry_2D.GEOMETRY, 4);
  EXPECT_EQ(geometry_2D.DELTA_THETA, 0.0);
}

// Bad values stop the run with the card error quoting the data line.
TEST_F(ControlInput, BadValuesStopWithTheirCardNumber) {
  // Each entry replaces one card of the accepted baseline, so an error can come from that card
  // alone. Since the reading happens in a child process, the globals of the test process stay as
  // they were and no reset is needed between entries.
  struct Case {
    const char *card, *data;
  } cases[] = {
      {"release", "9.8"},
      {"release", "r123456789"},
      {"job1", "2 0"},
      {"job2", "1 -1"},
      {"kind", "1 0 -1 0 0 0 0 0"},
      {"kind", "1 0 0 2 0 0 0 0"},
      {"potential", "5 0 0 0"},
      {"gauge", "5 0 0 0 0 0"},
      {"gauge", "0 0 0 1 0 0"},
      {"gauge", "0 0 2 0 0 0"},
      {"node", "1 1 0 0 0 0 -2 0"},
      {"solver", "1e-6 1.0 1.2 2 0 0 0 0 0"},
      {"solver", "1 1.0 1.2 10 0 0 0 0 0"},
      {"solver", "1e-6 1.0 0 10 0 0 0 0 0"},
      {"solver", "1e-6 1.0 1.2 10 5 0 0 0 0"},
      {"solver", "1e-6 1.0 1.2 10 10 0 0 0 0"},
      {"solver", "1e-6 1.0 1.2 10 0 1.5 0 0 0"},
      {"solver", "1e-6 1.0 1.2 10 0 0 0 0 -1"},
      {"solver", "1e-6 1.0 1.2 ten 0 0 0 0 0"},
      {"nonlinear", "1 1.0 20 0 0 0 0 0"},
      {"nonlinear", "1e-4 2.0001 20 0 0 0 0 0"},
      {"nonlinear", "1e-4 1 20 0 0 0 0 2"},
      {"gauss", "11 7 0"},
      {"gauss", ""},
      {"initial", "-2 0 0 0"},
      {"initial", "0 4 0 0"},
      {"step", "1 0.0 0 1 0 0 0 0 0 0"},
      {"step", "1 0.0 1.0 2 10 0 0 0 0 0"},
      {"step", "1 0.0 1.0 1 -1 0 0 0 0 0"},
      {"step", "1 0.0 1.0 1 0 0 0 2 0 0"},
      {"output_steps", "2 2 1 0 0 0 0"},
      {"mesh", "9 0 0 0 0"},
      {"mesh", "-1 0 0 0 0"},
      {"mesh", "2 3 0 0 0"},
      {"mesh", "2 0 0 2 4"},
      {"mesh", "2 0 0 0 -1"},
      {"result", "-1 1 1 0 0 0 0 0 0 0"},
      {"result", "16 1 1 0 0 0 0 0 0 0"},
      {"result", "2 1 1 0 0 0 0 -1 0 0"},
      {"switch", "1 0 11 0 0 0 0 0 0 0 0 0"},
      {"print1", "0 0 0 2 0 0"},
      {"print3", "0 0 0 -1"},
      {"geometry", "5 0 0 0 0"},
      {"geometry", "2 -5 0 0 0"},
      {"coordinate", "CORD 0"},
      {"coordinate", "COORDINATE 3"},  // the next data line is no system card
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.card) + ": " + c.data);
    Input in;
    in.set(c.card, c.data);
    int line = in.line_of(c.card);
    if (std::string(c.card) == "coordinate" && std::string(c.data) == "COORDINATE 3") line += 2;
    EXPECT_CARD_ERROR(in, line);
  }
}

TEST_F(ControlInput, CoordinateAxesMustSpanAFrame) {
  // Two ways to fail with EX (1, 0, 1): an EZ of length zero has no direction, and (2, 0, 2) is
  // parallel to EX, so nothing is left of EX once its part along EZ is removed. The error is on
  // the EZ card, where both axes are known.
  for (const char *ez : {"0 0 0", "2 0 2"}) {
    Input in;
    in.set("coordinate", "COORD 1").insert_after("coordinate", {{"c1", "1 1 0 0 0"}, {"ex", "1 0 1"}, {"ez", ez}});
    EXPECT_CARD_ERROR(in, in.line_of("ez"));
  }
}

TEST_F(ControlInput, RulingsOnIterationsMeshesAndSolvers) {
  {  // NO_ITERATIONS below 1 in a nonlinear run
    Input in;
    in.set("kind", "1 0 0 0 0 1 0 0").set("nonlinear", "1e-4 1.0 0 0 0 0 0 0");
    EXPECT_CARD_ERROR(in, in.line_of("nonlinear"));
  }
  {  // ... but accepted in a linear run
    Input in;
    in.set("nonlinear", "1e-4 1.0 0 0 0 0 0 0");
    read(in);
    EXPECT_EQ(non_linear_iteration->NO_ITERATIONS, 0);
  }
  {  // more meshes than the mesh number holds, in a sliding-motion run
    Input in;
    in.set("kind", "0 0 0 1 2 0 0 0").set("mesh", "2 0 9 0 0");
    EXPECT_CARD_ERROR(in, in.line_of("mesh"));
  }
  {  // SOLVER 2 selects nothing for an AC run with an asymmetric matrix
    Input in;
    // The short frequency card plays no part here: the solver card comes before it, and the error
    // must carry the solver card's number.
    in.ac("0 0 1 0 0 0 0 0", "50").set("release", "r8.0").set("gauge", "0 0 0 0 0 1");
    in.set("solver", "1e-6 1.0 1.2 10 2 0 0 0 0");
    EXPECT_CARD_ERROR(in, in.line_of("solver"));
  }
  {  // codes 10 and 11 in an asymmetric real run select ILU-BiCGSTAB
    Input in;
    in.set("gauge", "0 0 0 0 0 1").set("solver", "1e-6 1.0 1.2 10 11 0 0 0 0");
    read(in);
    EXPECT_EQ(cg_iteration->SOLVER, 11);
    EXPECT_EQ(matrix_asymmetry, 1);
  }
}

TEST_F(ControlInput, MessagesOfTheAnalysisAndSolverCards) {
  Input in;
  in.set("kind", "2 0 0 1 0 0 0 0");
  write(in);
  EXPECT_EXIT((open(), read_control_input()), ::testing::ExitedWithCode(1),
              "does not allow 'STATIC=1 and TRANSIENT=1' calculations");
  Input ac;
  ac.ac("0 0 1 0 0 0 0 0", "50").set("solver", "1e-6 1.0 1.2 10 10 0 0 0 0");
  write(ac);
  // The expected message is that of a build without the Intel MKL library.
  EXPECT_EXIT((open(), read_control_input()), ::testing::ExitedWithCode(1), "PARDISO needs to link Intel MKL library!");
  Input fft;
  fft.set("result", "2 1 1 0 0 0 0 0 0 1");
  write(fft);
  EXPECT_EXIT((open(), read_control_input()), ::testing::ExitedWithCode(1), "Too few STEP_INTERVAL to convert FFT!");
}

TEST_F(ControlInput, EndOfFileAndMissingFile) {
  Input in;
  in.cards.resize(in.index("gauss"));
  write(in);
  // The card number of a missing card is the number of lines in the file.
  EXPECT_EXIT((open(), read_control_input()), ::testing::ExitedWithCode(1),
              "Error in card No." + std::to_string(in.line_of("nonlinear")) + " in file input");
  name_control_input = "nothing_here";
  EXPECT_EXIT((open(), read_control_input()), ::testing::ExitedWithCode(1), "file nothing_here cannot be opened");
  name_control_input = "input";  // the later tests of the process read "input"
}

TEST_F(ControlInput, SourceCardsThatCannotBeReadStop) {
  struct Case {
    const char *card, *data, *message;
  } cases[] = {
      {"source_end", "MPOTSUF 3 0 1", "Error in card No\\."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.card);
    Input in;
    in.set(c.card, c.data);
    write(in);
    EXPECT_EXIT((open(), read_control_input()), ::testing::ExitedWithCode(1), c.message);
  }
  Input unknown;
  // An unknown word in place of END must be reported on its own line. For MPOTSUF above just the
  // start of the message is checked, not the card number.
  unknown.set("source_end", "COILS");
  EXPECT_CARD_ERROR(unknown, unknown.line_of("source_end"));
}

TEST_F(ControlInput, BoundarySectionIsReadInItsPlace) {
  Input in;
  in.set("far", "2 0").insert_after("far", {{"be", "4 0 0 0.5 -1"}});
  in.set("bn0", "1").insert_after("bn0", {{"plane", "0 0 2 0 1"}});
  in.set("cyclic", "2 1 0 0 0 0 0 0").insert_after("cyclic", {{"angle", "90"}});
  read(in);
  EXPECT_EQ(far_boundary_condition, 2);
  EXPECT_EQ(no_boundary_terms, 4);
  EXPECT_EQ(normal_boundary_term, 0);
  ASSERT_EQ(Bn0_planes->no_planes, 1);
  // The plane's normal (0, 0, 2) is scaled to unit length, so c is stored as 1.
  EXPECT_DOUBLE_EQ(Bn0_planes->planes[0].c, 1.0);
  ASSERT_EQ(cyclics.number, 1);
  EXPECT_EQ(cyclics.cyclic[0].kind, 2);
  EXPECT_EQ(no_A_fixed_lines, 1);
  // A Bn=0 plane card that does not convert is a card error on its line.
  Input bad;
  bad.set("bn0", "1").insert_after("bn0", {{"plane", "0 0 x 0 0"}});
  EXPECT_CARD_ERROR(bad, bad.line_of("plane"));
}

TEST(AnalysisKind, DecodingTable) {
  struct Case {
    // Some rows ask for two kinds at once and show which one the decoder keeps: STATIC 1 with AC 1
    // becomes AC, STATIC 1 with AC 2 stays static, and a card of zeros becomes transient. A 3 for
    // TRANSIENT, or a negative AC value, also sets dielectric: -4 gives AC with dielectric 4.
    int card[8];
    int STATIC, electro_static, thermal_static, AC, TRANSIENT, dielectric, ac_type4, NON_LINEAR, nonlinear_solution;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 1, 0, 0, 0, 0},
      {{1, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {{1, 0, 2, 0, 0, 1, 0, 0}, 1, 0, 0, 0, 0, 0, 0, 1, 1},
      {{2, 0, 2, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {{1, 0, 4, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0, 0, 1, 0, 0},
      {{1, 0, -5, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0, 5, 0, 0, 0},
      {{0, 0, 1, 0, 0, 0, 0, 1}, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {{0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0, 0, 1, 0, 0, 0, 0},
      {{0, 0, 1, 1, 0, 0, 0, 0}, 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {{0, 0, 0, 3, 0, 0, 0, 0}, 0, 0, 0, 0, 1, 1, 0, 0, 0},
      {{0, 0, 1, 3, 0, 0, 0, 0}, 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {{0, 0, -4, 0, 0, 0, 0, 0}, 0, 0, 0, 1, 0, 4, 0, 0, 0},
      {{3, 0, 0, 0, 0, 1, 0, 0}, 1, 2, 0, 0, 0, 0, 0, 0, 0},
      {{4, 0, 0, 0, 0, 1, 0, 0}, 1, 0, 1, 0, 0, 0, 0, 1, 1},
      {{0, 0, 2, 0, 0, 0, 0, 0}, 0, 0, 0, 2, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    calculation = {};
    decode_analysis_kind(c.card);
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(c.card, c.card + 8)));
    EXPECT_EQ(calculation.STATIC, c.STATIC);
    EXPECT_EQ(calculation.electro_static, c.electro_static);
    EXPECT_EQ(calculation.thermal_static, c.thermal_static);
    EXPECT_EQ(calculation.AC, c.AC);
    EXPECT_EQ(calculation.TRANSIENT, c.TRANSIENT);
    EXPECT_EQ(calculation.dielectric, c.dielectric);
    EXPECT_EQ(calculation.ac_type4, c.ac_type4);
    EXPECT_EQ(calculation.NON_LINEAR, c.NON_LINEAR);
    EXPECT_EQ(calculation.nonlinear_solution, c.nonlinear_solution);
  }
  // The flags are not cleared between the passes, so set_motion_type has to write zeros as well as
  // ones: going from 1 to 2 must turn coil_motion off again. Motion 4 sets both coil and mesh
  // motion.
  for (int motion = 0; motion <= 4; ++motion) {
    set_motion_type(motion);
    EXPECT_EQ(calculation.coil_motion, motion == 1 || motion == 4);
    EXPECT_EQ(calculation.sliding_motion, motion == 2);
    EXPECT_EQ(calculation.mesh_motion, motion >= 3);
    EXPECT_EQ(calculation.MOTION, motion > 0);
  }
}

// Kinds the card asks for together that one run cannot carry out, and a card
// that asks for none: card errors of the analysis-kind card.
TEST_F(ControlInput, AnalysisKindsThatDropEachOtherAreCardErrors) {
  // Most of these cards also appear in the decoding table above, where decode_analysis_kind
  // settles them without complaint. The refusal therefore has to come from the reader around it,
  // and the two tests together keep that division.
  for (const char *kind : {"0 0 0 0 0 0 0 0", "1 0 1 0 0 0 0 0", "0 0 1 1 0 0 0 0", "0 0 2 3 0 0 0 0",
                           "2 0 2 0 0 0 0 0", "3 0 2 0 0 0 0 0", "0 0 1 0 0 0 0 1"}) {
    SCOPED_TRACE(kind);
    Input in;
    in.set("kind", kind);
    EXPECT_CARD_ERROR(in, in.line_of("kind"));
  }
}

TEST(AnalysisKind, PotentialCard) {
  calculation = {};
  decode_potential(4, 1, 1, 1);
  EXPECT_EQ(Direct_Current, 1);
  EXPECT_EQ(Phi_gauge, 0);
  EXPECT_EQ(Phi_gauge0, 0);
  EXPECT_EQ(Phi_option, 0);  // no steady current, no dielectric terms
  EXPECT_EQ(nodal_force_option, 1);
  EXPECT_EQ(asymmetric_formula, 1);
  decode_potential(1, 0, 0, 0);
  EXPECT_EQ(Phi_gauge, 1);
  EXPECT_EQ(Potential_in_reduced_region, 1);
  EXPECT_EQ(Direct_Current, 0);
  // Phi_option depends on calculation as well as on the card: with dielectric set, a card of zeros
  // still gives 1. The analysis kind must therefore be decoded before the potential card, which is
  // also their order in the file.
  calculation.dielectric = 3;
  decode_potential(0, 0, 0, 0);
  EXPECT_EQ(Phi_option, 1);
  calculation = {};
  calculation.STEADY_CURRENT = 1;
  decode_potential(2, 0, 1, 0);
  EXPECT_EQ(Phi_option, 1);
}

TEST(ThreadRule, ThreadsByProcessorCount) {
  struct Case {
    // -1 takes all processors and counts as parallel even with one; 0 and 1 run serially. A larger
    // number is capped by the processors, so 8 on 4 gives 4 threads, and 8 on 1 gives one thread
    // with parallel off.
    int parallel_no, procs, threads, parallel;
  } cases[] = {{-1, 4, 4, 1}, {-1, 1, 1, 1}, {0, 4, 1, 0}, {1, 4, 1, 0}, {8, 4, 4, 1}, {8, 1, 1, 0}, {3, 8, 3, 1}};
  for (const Case &c : cases) {
    // Starts at -1, which no case expects, so a call that fails to write the flag is noticed.
    int parallel = -1;
    EXPECT_EQ(thread_count(c.parallel_no, c.procs, &parallel), c.threads) << c.parallel_no << " " << c.procs;
    EXPECT_EQ(parallel, c.parallel) << c.parallel_no << " " << c.procs;
  }
}

TEST(ThetaMethod, Coefficients) {
  // The members are filled in order: the kind, theta and two further weights, then c1 to c4. For
  // kind 0, c2 is theta times a weight: 2/3 x 0.5 = 1/3.
  THETA_METHOD t{0, 2.0 / 3, 0.5, 0.5, 0, 0, 0, 0};
  set_theta_method(&t);
  EXPECT_DOUBLE_EQ(t.c1, 2.0 / 3);
  EXPECT_DOUBLE_EQ(t.c2, 1.0 / 3);
  EXPECT_DOUBLE_EQ(t.c3, 2.0 / 3);
  EXPECT_DOUBLE_EQ(t.c4, 1.0 / 3);
  // Just the kind changes; theta and the weights stay. c2 is now 0.5 without the factor theta, and
  // c3 is 2/3 - 1 = -1/3.
  t.kind = 1;
  set_theta_method(&t);
  EXPECT_DOUBLE_EQ(t.c2, 0.5);
  EXPECT_DOUBLE_EQ(t.c3, -1.0 / 3);
  // The coefficients start at 9 to show that an unknown kind, 5, leaves c1 untouched.
  t = {5, 1, 1, 1, 9, 9, 9, 9};
  set_theta_method(&t);
  EXPECT_EQ(t.c1, 9);
}

}  // namespace
