// Replay of stored solution records: window, time derivatives, centre rules,
// output-step selection and the end of the replay.
#include "post/transient_output.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_values.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/time_controls.h"
#include "materials/material_reader.h"
#include "mesh/meshed_model.h"
#include "json/tarn_json.h"
#include "motion/motion.h"
#include "quantities/B_integration.h"
#include "quantities/print_sections_reader.h"
#include "test_support.h"

namespace {

// A "solutions" file of a run with two unknowns (a map without lists, the
// solution header, then records of steps first..last at t = 0.1 step with
// x = (t^2, 3 t)); with cut > 0 that many bytes are taken off its end.
void write_solutions(const std::string &path, int first, int last, int cut = 0) {
  std::string bytes;
  auto put = [&](const void *p, size_t n) { bytes.append(static_cast<const char *>(p), n); };
  const int map[6] = {2, 2, 0, 0, 0, 9};
  put(map, sizeof map);
  const int header[2] = {0, 0};
  put(header, sizeof header);
  for (int step = first; step <= last; ++step) {
    const double t = 0.1 * step, x[2] = {t * t, 3.0 * t};
    put(&step, sizeof step);
    put(&t, sizeof t);
    put(x, sizeof x);
  }
  bytes.resize(bytes.size() - static_cast<size_t>(cut));
  qvtest::write_text(path, bytes);
}

_OUTPUT_STEP_RANGE range;
_TIME_SEGMENT segment;

struct Replay {
  qvtest::RunDirectory run;
  Replay(int time_diff, int first, int last_record, int out_first, int out_last, int out_interval, int cut = 0) {
    qvtest::write_text(run.path("input"), "* nothing\n");
    write_solutions(run.path("solutions"), first, last_record, cut);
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
    saved_solution = solution;
    saved_t_dot = t_dot_of_solution;
    total_no_unknowns = 2;  // the map of variables of the run
  }
  ~Replay() {
    time_controls.segments = nullptr;
    multi_output_steps = {};
    solution = saved_solution;
    t_dot_of_solution = saved_t_dot;
    calculation = CALCULATION{};
    total_no_unknowns = 0;
  }
  double *saved_solution, *saved_t_dot;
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
  EXPECT_NEAR(t_dot_of_solution[0], 2 * 0.4, 1e-12);
  EXPECT_NEAR(t_dot_of_solution[1], 3.0, 1e-12);
  EXPECT_NEAR(solution[0], 0.16, 1e-15);
  EXPECT_NEAR(segment.DELTA_TIME, 0.1, 1e-12);
}

// TIME_DIFF 2: midpoint time and solution, the difference quotient.
TEST(TransientReplay, MidpointWindowOfTwo) {
  Replay r(2, 1, 5, 1, 5, 1);
  transient_output_control();
  EXPECT_EQ(r.json(), times_json({0.15, 0.25, 0.35, 0.45}));
  EXPECT_EQ(r.print().find("cannot be read"), std::string::npos);
  EXPECT_NEAR(solution[0], (0.16 + 0.25) / 2, 1e-15);
  EXPECT_NEAR(t_dot_of_solution[0], (0.25 - 0.16) / 0.1, 1e-12);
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
  t_dot_of_solution = nullptr;
  transient_output_control();
  EXPECT_EQ(r.json(), times_json({0.1, 0.2, 0.3}));
  EXPECT_EQ(t_dot_of_solution, nullptr);
  EXPECT_NEAR(solution[1], 0.9, 1e-15);
}

// A record cut short stops the run naming the file; a file that ends while
// the window is still being filled names the slot.
TEST(TransientReplay, TruncatedFileIsAnError) {
  EXPECT_EXIT(
      {
        Replay r(3, 1, 5, 1, 5, 1, 3);
        transient_output_control();
      },
      ::testing::ExitedWithCode(1), "file solutions does not fit this run: its last step record is cut short");
  EXPECT_EXIT(
      {
        Replay r(3, 1, 1, 1, 5, 1);
        transient_output_control();
      },
      ::testing::ExitedWithCode(1), "time step 1 cannot be read from file_solutions");
  EXPECT_EXIT(
      {
        Replay r(1, 1, 0, 1, 5, 1);
        calculation.TRANSIENT = 0;
        qvtest::write_text(r.run.path("solutions"), std::string(22, '\0'));  // the map, half a header
        transient_output_control();
      },
      ::testing::ExitedWithCode(1), "file solutions does not fit this run");
  EXPECT_EXIT(
      {
        Replay r(3, 1, 5, 1, 5, 1);
        total_no_unknowns = 3;
        transient_output_control();
      },
      ::testing::ExitedWithCode(1), "file solutions does not fit this run: its records hold 2 unknowns, the map "
                                    "of variables of the run 3");
}

// A global motion with no coil motion (which the motion input never gives)
// leaves a moving mesh that no motion places: an internal error.
TEST(TransientReplay, UnplacedMovingMeshIsAnInternalError) {
  EXPECT_EXIT(
      {
        Replay r(3, 1, 5, 1, 5, 1);
        post_data_file = 2;
        post_file_out.MAGNETIC = 1;
        calculation.MOTION = 1;
        static _MOTION carrying{};
        global_motion = &carrying;
        transient_output_control();
      },
      ::testing::ExitedWithCode(1),
      "Internal error: MAGNETIC output: field vectors of moving meshes, but no motion of the run places them");
}

// What the run gives no meaning to, or this build does not form, is refused
// by its switch at the start of the replay: iron loss without period
// averages, the magnetic law of hysteresis materials in harmonic replays and
// in AC one-cycle averages (not defined: no history), and the Joule heat of
// electrostatic runs (not defined).
TEST(TransientReplay, OutputsWithoutTheirQuantitiesAreRefusedByName) {
  struct Case {
    void (*set)();
    const char *message;
  };
  const Case cases[] = {
      {[] { post_file_out.IRON_LOSS = 1; },
       "IRON_LOSS output: the iron loss of a transient run without AVERAGE is not defined: it is the loss of the B "
       "waveform over a period"},
      {[] {
         J_A_flag = 1;
         post_file_out.POST_FFT = 1;
         print_out.MAGNETIC_ENERGY = 1;
       },
       "print MAGNETIC_ENERGY output: the magnetic law of hysteresis materials in a harmonic replay \\(POST_FFT\\) is "
       "not defined: .* Set POST_FFT 0 to have it at the stored steps. Job stops."},
      {[] {
         PlayModelFlag = 1;
         calculation.TRANSIENT = 1;
         post_file_out.FORCE_NODAL = 0;
         post_file_out.AVERAGE = 1;
         post_file_out.POST_FFT = 1;
         print_out.IRON_LOSS = 3;
       },
       "print IRON_LOSS output: the play-model iron loss \\(print IRON_LOSS 3\\) of a harmonic replay \\(POST_FFT\\) is "
       "not defined"},
      {[] {
         J_A_flag = 1;
         calculation.AC = 1;
         post_file_out.AVERAGE = 1;
         print_out.MAGNETIC_ENERGY = 1;
       },
       "print MAGNETIC_ENERGY output: the magnetic law of hysteresis materials in the one-cycle averages of an AC "
       "solution \\(AVERAGE\\) is not defined: .* Set AVERAGE 0 to have it at the phases of the cycle. Job stops."},
      {[] { calculation.electro_static = 1; },
       "HEAT output: the Joule heat of an electrostatic run \\(STATIC 2\\) is not defined: its materials have a "
       "permittivity and no conductivity, so no current flows. .* run the current-flow analysis \\(STATIC 3\\)"},
      {[] {
         calculation.electro_static = 1;
         calculation.AC = 1;
       },
       "HEAT output: the Joule heat of an AC electrostatic run \\(STATIC 2 with AC\\) is not defined: .* The power "
       "density J.E of its conducting materials is written with their current density \\(CURRENT\\)."},
  };
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          Replay r(3, 1, 5, 1, 5, 1);
          post_data_file = 2;
          post_file_out.HEAT = 1;
          post_file_out.FORCE_NODAL = 1;
          c.set();
          transient_output_control();
        },
        ::testing::ExitedWithCode(1), c.message);
  }
}

// The potential tables of a printed step: A on edges always when asked, V at
// nodes only outside static runs.
TEST(TransientReplay, PotentialTablesOfAPrintedStep) {
  const char *a_table = "***    A ( Line integral of magnetic vector potential along edges )";
  const char *v_table = "***    V (  Electric scalar potential at nodes    )";
  no_edges = 0;  // tables of no entries
  no_nodes = 0;
  {
    Replay r(3, 1, 3, 2, 2, 1);
    print_out.A = 1;
    print_out.V = 1;
    transient_output_control();
    const std::string print = r.print();
    EXPECT_NE(print.find(a_table), std::string::npos);
    EXPECT_NE(print.find(v_table), std::string::npos);
    print_out = _PRINT_OUT{};
  }
  {
    Replay r(1, 1, 3, 2, 2, 1);
    calculation.TRANSIENT = 0;
    calculation.STATIC = 1;
    print_out.V = 1;
    transient_output_control();
    const std::string print = r.print();
    EXPECT_EQ(print.find(v_table), std::string::npos);
    EXPECT_EQ(print.find(a_table), std::string::npos);
    print_out = _PRINT_OUT{};
  }
}
