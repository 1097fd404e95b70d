// The static and transient time loop on hand-made systems: the theta-method
// recurrence, the step records, step-length changes between segments, the
// cyclic source loads and the solver statistics per step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/non_circuit_source_loads.h"
#include "analysis/solve_equation.h"
#include "analysis/step_records.h"
#include "json/tarn_json.h"
#include "sources/source_settings.h"
#include "time_loop_fixture.h"

namespace {

using qvloop::recorded;
using qvloop::TimeLoopTest;
using qvloop::Wave;

using qvloop::dense_solve;

double wave(const Wave &w, double t) { return w.c0 + w.c1 * t + w.c3 * std::sin(2 * M_PI * t / w.period); }

// The theta-method recurrence (theta H + C/dt) x_n = (C/dt - (1 - theta) H) x_{n-1}
// + (1 - theta) F(t_{n-1}) + theta F(t_n), F(t) = w(t) load, over the segments.
std::vector<std::vector<double>> reference(int n, const std::vector<double> &h, const std::vector<double> &c,
                                           const std::vector<double> &load, const Wave &w, double theta,
                                           double t0, const std::vector<std::pair<int, double>> &segments) {
  std::vector<std::vector<double>> out;
  std::vector<double> x(n, 0.0);
  double t = t0;
  for (auto &seg : segments)
    for (int k = 0; k < seg.first; k++) {
      const double dt = seg.second, t1 = t + dt;
      std::vector<double> a(n * n), b(n);
      for (int i = 0; i < n; i++) {
        b[i] = (1 - theta) * wave(w, t) * load[i] + theta * wave(w, t1) * load[i];
        for (int j = 0; j < n; j++) {
          a[i * n + j] = theta * h[i * n + j] + c[i * n + j] / dt;
          b[i] += (c[i * n + j] / dt - (1 - theta) * h[i * n + j]) * x[j];
        }
      }
      x = dense_solve(a, b);
      out.push_back(x);
      t = t1;
    }
  return out;
}

void expect_close(const std::vector<double> &a, const std::vector<double> &b, double rel) {
  ASSERT_EQ(a.size(), b.size());
  double scale = 0;
  for (double v : b) scale = std::max(scale, std::fabs(v));
  for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], rel * scale) << "entry " << i;
}

// One unknown, theta = 1: x_n = (c/dt x_{n-1} + f) / (h + c/dt) under a step source.
TEST_F(TimeLoopTest, OneUnknownFollowsTheImplicitRecurrenceToRounding) {
  const double h = 3.0, c = 0.5, f = 2.0, dt = 0.1;
  write_system(1, {h}, {c});
  add_source(SOURCE_COIL, {1.0}, Wave{f});
  transient(1.0);
  set_segments(0.0, {{6, dt}});
  transient_calculation();
  ASSERT_EQ(recorded.records.size(), 7u);
  double x = 0.0;
  for (int k = 1; k <= 6; k++) {
    x = (c / dt * x + f) / (h + c / dt);
    EXPECT_NEAR(recorded.records[k].x[0], x, 1e-13 * f / h) << "step " << k;
  }
}

// Before its first step the loop reduces the mesh to what the solve needs
// (here a system without a mesh: nothing is kept), except with PHI_OPTION;
// the steps do not change.
TEST_F(TimeLoopTest, MeshIsReducedBeforeTheSolveUnlessPhiOption) {
  const std::vector<double> h = {2, -1, -1, 3}, c = {1, 0, 0, 1}, load = {1, -1};
  std::vector<std::vector<double>> last;
  for (int phi : {0, 1}) {
    SCOPED_TRACE(phi);
    recorded = qvloop::Recorded{};
    data_compressed = 0;
    write_system(2, h, c);
    sources.clear();
    add_source(SOURCE_COIL, load, Wave{1.0, 2.0});
    static_run();
    set_segments(0.0, {{4, 0.1}});
    Phi_option = phi;
    transient_calculation();
    EXPECT_EQ(data_compressed, phi == 0 ? 1 : 0);
    ASSERT_EQ(recorded.records.size(), 4u);
    last.push_back(recorded.records.back().x);
  }
  Phi_option = 0;
  EXPECT_EQ(last[0], last[1]);
}

// The general theta form with a time-varying source on three coupled unknowns.
TEST_F(TimeLoopTest, ThreeUnknownsFollowTheThetaRecurrence) {
  const std::vector<double> h = {4, -1, 0, -1, 4, -1, 0, -1, 3};
  const std::vector<double> c = {2, 0.5, 0, 0.5, 2, 0.5, 0, 0.5, 1};
  const std::vector<double> load = {1, 0, -2};
  const Wave w{0.5, 3.0, 1.0, 0.4};
  for (double theta : {1.0, 0.5, 2.0 / 3.0}) {
    SCOPED_TRACE(theta);
    recorded = qvloop::Recorded{};
    write_system(3, h, c);
    sources.clear();
    add_source(SOURCE_COIL, load, w);
    transient(theta);
    set_segments(0.2, {{8, 0.05}});
    transient_calculation();
    auto ref = reference(3, h, c, load, w, theta, 0.2, {{8, 0.05}});
    ASSERT_EQ(recorded.records.size(), 9u);
    for (int k = 1; k <= 8; k++) expect_close(recorded.records[k].x, ref[k - 1], 1e-11);
  }
}

// Step records at initial_time + k dt; a transient run adds the step-0 record.
TEST_F(TimeLoopTest, StepRecordsAtTheirTimes) {
  struct Case {
    bool transient;
    int steps;
    double t0, dt;
  };
  for (const Case &k : {Case{true, 5, 0.25, 0.1}, Case{false, 3, 1.0, 0.5}}) {
    SCOPED_TRACE(k.transient);
    recorded = qvloop::Recorded{};
    calculation = CALCULATION{};
    write_system(2, {2, -1, -1, 2}, {1, 0, 0, 1});
    sources.clear();
    add_source(SOURCE_COIL, {1, 1}, Wave{1.0});
    set_segments(k.t0, {{k.steps, k.dt}});
    if (k.transient)
      transient(1.0);
    else
      static_run();
    transient_calculation();
    const int first = k.transient ? 0 : 1;
    ASSERT_EQ((int)recorded.records.size(), k.steps + 1 - first);
    for (int s = first; s <= k.steps; s++) {
      const auto &r = recorded.records[s - first];
      EXPECT_EQ(r.step, s);
      EXPECT_NEAR(r.time, k.t0 + s * k.dt, 1e-12);
    }
    EXPECT_EQ(time_controls.step, k.steps);
  }
}

// A static run: one step solves h x = f(t) load; one ICCG entry per step.
TEST_F(TimeLoopTest, StaticStepSolvesTheLoadAndReportsOneSolvePerStep) {
  write_system(2, {2, -1, -1, 2}, {0, 0, 0, 0});
  add_source(SOURCE_COIL, {1, 0}, Wave{0.0, 2.0});  // f(t) = 2 t
  add_source(SOURCE_WGMODE, {5, 5}, Wave{1.0});      // not a load of the static right-hand side
  static_run();
  set_segments(0.0, {{2, 1.5}});
  transient_calculation();
  ASSERT_EQ(recorded.records.size(), 2u);
  for (int k = 0; k < 2; k++) {
    const double f = 2.0 * 1.5 * (k + 1);
    expect_close(recorded.records[k].x, dense_solve({2, -1, -1, 2}, {f, 0}), 1e-12);
  }
  ASSERT_EQ(recorded.converged.size(), 2u);
  ASSERT_EQ(recorded.iterations.size(), 2u);
  ASSERT_EQ(recorded.residuals.size(), 2u);
  for (int k = 0; k < 2; k++) {
    EXPECT_EQ(recorded.converged[k], std::vector<bool>{true});
    ASSERT_EQ(recorded.iterations[k].size(), 1u);
    EXPECT_GE(recorded.iterations[k][0], 1);
    ASSERT_EQ(recorded.residuals[k].size(), 1u);
    EXPECT_LT(recorded.residuals[k][0], 1e-14);
  }
}

// A second segment with a new step length rebuilds the step matrices: its
// steps follow the recurrence of the new length.
TEST_F(TimeLoopTest, NewSegmentLengthRebuildsTheStepMatrices) {
  const std::vector<double> h = {3, -1, -1, 2}, c = {1, 0, 0, 2}, load = {1, 0.5};
  const Wave w{1.0, 0.0, 0.5, 0.3};
  write_system(2, h, c);
  add_source(SOURCE_COIL, load, w);
  transient(0.5);
  const std::vector<std::pair<int, double>> segs = {{4, 0.1}, {5, 0.02}, {3, 0.07}};
  set_segments(0.0, segs);
  transient_calculation();
  auto ref = reference(2, h, c, load, w, 0.5, 0.0, segs);
  ASSERT_EQ(recorded.records.size(), 13u);
  for (int k = 1; k <= 12; k++) expect_close(recorded.records[k].x, ref[k - 1], 1e-11);
}

// Changing the step length between segments reaches the field of a run with
// the new length throughout, within the time-discretisation error.
TEST_F(TimeLoopTest, ChangedStepLengthAgreesWithUniformRunAtCommonTime) {
  // c dx/dt + h x = f: x(t) = f/h (1 - exp(-h t / c)).
  const double h = 2.0, c = 1.0, f = 1.0;
  auto run_to_one = [&](const std::vector<std::pair<int, double>> &segs) {
    recorded = qvloop::Recorded{};
    write_system(1, {h}, {c});
    sources.clear();
    add_source(SOURCE_COIL, {1.0}, Wave{f});
    transient(1.0);
    set_segments(0.0, segs);
    transient_calculation();
    EXPECT_NEAR(recorded.records.back().time, 1.0, 1e-12);
    return recorded.records.back().x[0];
  };
  const double changed = run_to_one({{20, 0.02}, {120, 0.005}});
  const double uniform = run_to_one({{200, 0.005}});
  const double exact = f / h * (1 - std::exp(-h / c));
  // Backward Euler: error about (dt/2) |x''| t, here below 0.01 f/h for dt = 0.02.
  EXPECT_NEAR(uniform, exact, 0.005 * f / h);
  EXPECT_NEAR(changed, uniform, 0.01 * f / h);
  EXPECT_GT(std::fabs(changed - uniform), 0.0);  // the first segment's error is still in it
}

// With CYCLE the loads of the first period are stored and read back; for a
// source of that period the results equal those of the plain run, also for theta < 1.
TEST_F(TimeLoopTest, CyclicSourceLoadsMatchThePlainRun) {
  const std::vector<double> h = {2, -1, -1, 3}, c = {1, 0, 0, 1}, load = {1, -1};
  const double dt = 0.1;
  const Wave w{0.2, 0.0, 1.0, 4 * dt};  // period of CYCLE = 4 steps
  for (double theta : {1.0, 0.5}) {
    SCOPED_TRACE(theta);
    std::vector<std::vector<double>> runs[2];
    for (int cycle : {0, 4}) {
      recorded = qvloop::Recorded{};
      write_system(2, h, c);
      sources.clear();
      add_source(SOURCE_COIL, load, w);
      transient(theta);
      set_segments(0.0, {{10, dt}});
      time_controls.CYCLE = cycle;
      transient_calculation();
      for (auto &r : recorded.records) runs[cycle ? 1 : 0].push_back(r.x);
    }
    ASSERT_EQ(runs[0].size(), 11u);
    ASSERT_EQ(runs[1].size(), 11u);
    for (int k = 1; k <= 10; k++) expect_close(runs[1][k], runs[0][k], 1e-11);
  }
}

// A source whose load differs from period to period shows that steps after
// CYCLE take the stored loads of the first period: step s uses the load of
// step ((s - 1) mod CYCLE) + 1.
TEST_F(TimeLoopTest, CyclicRunRepeatsTheFirstPeriodLoads) {
  const double h = 1.0, c = 1.0, dt = 1.0;
  write_system(1, {h}, {c});
  add_source(SOURCE_COIL, {1.0}, Wave{0.0, 1.0});  // f(t) = t, not periodic
  transient(1.0);
  set_segments(0.0, {{10, dt}});
  time_controls.CYCLE = 4;
  transient_calculation();
  double x = 0.0;
  for (int s = 1; s <= 10; s++) {
    const double f = ((s - 1) % 4 + 1) * dt;
    x = (c / dt * x + f) / (h + c / dt);
    EXPECT_NEAR(recorded.records[s].x[0], x, 1e-13) << "step " << s;
  }
}

// A step formed again within its position iteration (a mechanical system
// fitted its length to an iterate) keeps the old level of its first forming
// and its own cyclic record: within the first cycle the record takes the
// load of the step's final time, and the later steps take back the loads
// their first-cycle steps settled on. f(t) = t, CYCLE 2; each step is formed
// at a guessed end time, then again at a second guess and at its final one.
TEST_F(TimeLoopTest, CyclicLoadsOfAStepFormedAgainAreThoseOfItsFinalTime) {
  add_source(SOURCE_COIL, {1.0}, Wave{0.0, 1.0});
  transient(0.5);
  time_controls.CYCLE = 2;
  ffile_open(ffile_cyclic_source, "w+");
  struct Step {
    int step;
    double start, guess, end, old_load, new_load;
  };
  const Step steps[] = {{1, 0.0, 1.0, 1.5, 0.0, 1.5},
                        {2, 1.5, 2.0, 2.5, 1.5, 2.5},
                        {3, 2.5, 3.0, 3.25, 2.5, 1.5},  // the loads of steps 2 and 1
                        {4, 3.25, 4.0, 4.5, 1.5, 2.5},
                        {5, 4.5, 5.0, 5.75, 2.5, 1.5}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.step);
    double old_load = 0.0, new_load = 0.0;
    cyclic_source_loads_at_old_time(1, &old_load, s.step, s.start, s.guess - s.start, 1.0);
    cyclic_source_loads_at_new_time(1, &new_load, s.step, s.guess, s.guess - s.start, 1.0);
    cyclic_source_form_step_again(true);
    for (const double t : {0.5 * (s.guess + s.end), s.end}) {
      old_load = new_load = 0.0;
      cyclic_source_loads_at_old_time(1, &old_load, s.step, s.start, t - s.start, 1.0);
      cyclic_source_loads_at_new_time(1, &new_load, s.step, t, t - s.start, 1.0);
    }
    cyclic_source_form_step_again(false);
    EXPECT_DOUBLE_EQ(old_load, s.old_load);
    EXPECT_DOUBLE_EQ(new_load, s.new_load);
  }
  ffile_close(ffile_cyclic_source);
  free_cyclic_load_buffer();
}

// Only sources of type COIL, MAGNET, SUFCUR and MPOTSUF that no circuit drives
// load the steps with their time functions, the conductor sources with their
// own currents.
TEST_F(TimeLoopTest, NonCircuitSourcesByType) {
  // Factor of the unit load: the time function's 3.0, the constant 1.0 of an
  // ELMCUR, DCCURR or PHICOIL source (its own CURRENT is in the load), or
  // nothing.
  struct Case {
    int type;
    short in_circuit;
    double factor;
  };
  const Case cases[] = {{SOURCE_COIL, 0, 3.0},    {SOURCE_MAGNET, 0, 3.0},  {SOURCE_SUFCUR, 0, 3.0},
                        {SOURCE_MPOTSUF, 0, 3.0}, {SOURCE_ELMCUR, 0, 1.0}, {SOURCE_DCCURR, 0, 1.0},
                        {SOURCE_PHICOIL, 0, 1.0}, {SOURCE_COIL, 1, 0.0},   {SOURCE_DCCURR, 1, 0.0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.type);
    sources.clear();
    add_source(k.type, {0, 2.0}, Wave{0.0, 1.0}, k.in_circuit);
    double rhs[2] = {1.0, 1.0};
    RHS_vector_by_non_circuit_sources(rhs, 3.0, 0.1, 0.5);
    EXPECT_EQ(rhs[0], 1.0);
    EXPECT_EQ(rhs[1], 1.0 + 0.5 * k.factor * 2.0);
  }
  double rhs[2] = {1.0, 1.0};
  sources.clear();
  add_source(SOURCE_COIL, {0, 2.0}, Wave{1.0});
  RHS_vector_by_non_circuit_sources(rhs, 3.0, 0.1, 0.0);  // weight 0 adds nothing
  EXPECT_EQ(rhs[1], 1.0);
}

// With RESTART_FILE_OPTION 1 the output steps are stored with the steps
// their replay's window reads: a transient step's backward difference (and
// midpoint) the step before, TIME_DIFF 2 and 3 the step after; moving coils
// in the direct-current form the step before alone, whatever TIME_DIFF; a
// static step and one of standing sources in that form nothing else. Every
// step is stored otherwise.
TEST_F(TimeLoopTest, OutputStepWindow) {
  solve_phase_services.is_output_step = [](int step) { return step == 5 ? 1 : 0; };
  struct Case {
    int option, time_diff, is_static, direct_current, coil_motion;
    std::vector<int> stored;  // of steps 3 .. 7
  };
  const Case cases[] = {{0, 1, 0, 0, 0, {3, 4, 5, 6, 7}}, {1, 1, 0, 0, 0, {4, 5}}, {1, 3, 0, 0, 0, {4, 5, 6}},
                        {1, 2, 0, 0, 0, {4, 5, 6}},       {1, 3, 1, 0, 0, {5}},    {1, 1, 0, 0, 1, {4, 5}},
                        {1, 3, 0, 1, 0, {5}},             {1, 1, 0, 1, 1, {4, 5}}, {1, 3, 0, 1, 1, {4, 5}}};
  const int kept_direct_current = Direct_Current;
  for (const Case &k : cases) {
    multi_output_steps.RESTART_FILE_OPTION = k.option;
    time_controls.TIME_DIFF = k.time_diff;
    calculation = CALCULATION{};
    calculation.STATIC = k.is_static;
    calculation.TRANSIENT = !k.is_static;
    calculation.coil_motion = k.coil_motion;
    Direct_Current = k.direct_current;
    std::vector<int> stored;
    for (int s = 3; s <= 7; s++)
      if (IsOutputStep(s)) stored.push_back(s);
    EXPECT_EQ(stored, k.stored) << "option " << k.option << " TIME_DIFF " << k.time_diff << " direct current "
                                << k.direct_current << " coil motion " << k.coil_motion;
  }
  Direct_Current = kept_direct_current;
}

// The solve phase returns at once when it is switched off.
TEST_F(TimeLoopTest, SolvePhaseSwitchedOff) {
  job_task.SOLVE_EQUATION = 0;
  calculation.TRANSIENT = 1;
  solve_equation();
  EXPECT_TRUE(recorded.records.empty());
  EXPECT_EQ(recorded.heads, 0);
}

using TimeLoopDeathTest = TimeLoopTest;

// A load that is not a number: the run stops with "Residual have NaN" on
// standard error and in the check file, followed by the step and time whose
// solve broke down, and no record of it is stored.
TEST_F(TimeLoopDeathTest, NaNResidualStopsTheRunBeforeStoring) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  write_system(2, {2, -1, -1, 2}, {1, 0, 0, 1});
  add_source(SOURCE_COIL, {NAN, 1.0}, Wave{1.0});
  transient(1.0);
  set_segments(0.0, {{3, 0.1}});
  solve_phase_services.file_solutions_write_1 = [](int step, double, int count, double *x, _FFILE *) {
    for (int i = 0; i < count; i++)
      if (!std::isfinite(x[i])) {
        fprintf(stderr, "NaN stored at step %d\n", step);
        _exit(3);
      }
  };
  EXPECT_EXIT(transient_calculation(), testing::ExitedWithCode(1),
              "Residual have NaN\n    The linear solve of step 1 \\(time 0.1 s\\) broke down");
  EXPECT_NE(run.check_text().find("Residual have NaN"), std::string::npos);
}

// A map of variables that does not fit "system_matrices" stops the run
// before the system is made.
TEST_F(TimeLoopDeathTest, MapOfAnotherSystemStopsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  write_system(2, {2, -1, -1, 3}, {1, 0, 0, 1});
  write_meshless_run_files(3);
  transient(1.0);
  set_segments(0.0, {{1, 0.1}});
  EXPECT_EXIT(transient_calculation(), testing::ExitedWithCode(1), "potentials gives 3 unknowns");
}

// Runs that need a part of the loop this build lacks stop with a message naming it.
TEST_F(TimeLoopDeathTest, UnbuiltFeaturesStopTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    void (*set)();
    const char *message;
  };
  const Case cases[] = {
      {[] { calculation.NON_LINEAR = 2; }, "nonlinear surface impedance"},
      {[] {
         calculation.STEADY_CURRENT = 1;
         Direct_Current = 1;
       },
       "steady-current analysis with the direct-current source form"},
      {[] {
         calculation.MOTION = 1;
         Direct_Current = 1;
       },
       "Internal error: motion with the direct-current source form"},
      {[] { time_controls.TP_STEP = 2; }, "TP_STEP"},  // without a reader of step records (internal)
      {[] { solve_phase_services.file_solutions_write_1 = nullptr; }, "\"solutions\""},
  };
  for (const Case &k : cases) {
    write_system(1, {1}, {1});
    transient(1.0);
    set_segments(0.0, {{1, 0.1}});
    EXPECT_EXIT(
        {
          k.set();
          transient_calculation();
        },
        testing::ExitedWithCode(1), k.message);
  }
}

}  // namespace

namespace {

// A solution value that is not a number is never written to "solutions".
TEST_F(TimeLoopDeathTest, StepRecordWithNaNStopsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  solve_phase_services.file_solutions_write_1 = [](int, double, int, double *, _FFILE *) { _exit(3); };
  double x[3] = {1.0, NAN, 2.0};
  EXPECT_EXIT(store_step_record(4, 0.4, 3, x), testing::ExitedWithCode(1), "solution of step 4 is not a number");
  double y[3] = {1.0, INFINITY, 2.0};
  EXPECT_EXIT(store_step_record(5, 0.5, 3, y), testing::ExitedWithCode(1), "solution of step 5 is not a number");
}

}  // namespace

namespace {

// TP_STEP P: the steps of each period are kept on the alternating files, and
// from step P x CYCLE_OPTION + 1 on, step n reads the solution of step n - P
// as its start candidate; the results are those of the plain run.
TEST_F(TimeLoopTest, PeriodicStartVectorsComeFromOnePeriodBack) {
  const std::vector<double> h = {2, -1, -1, 3}, c = {1, 0, 0, 1}, load = {1, -1};
  const double dt = 0.1;
  const Wave w{0.0, 0.0, 1.0, 3 * dt};
  solve_phase_services.file_solutions_write_1 = qvloop::file_write;
  solve_phase_services.file_solutions_read_1 = qvloop::file_read;
  const auto ref = reference(2, h, c, load, w, 1.0, 0.0, {{10, dt}});
  for (int option : {1, 2}) {
    SCOPED_TRACE(option);
    recorded = qvloop::Recorded{};
    write_system(2, h, c);
    sources.clear();
    add_source(SOURCE_COIL, load, w);
    transient(1.0);
    set_segments(0.0, {{10, dt}});
    time_controls.TP_STEP = 3;
    time_controls.CYCLE_OPTION = option;
    transient_calculation();
    std::vector<std::pair<int, int>> expected;
    for (int n = 3 * option + 1; n <= 10; n++) expected.push_back({n, n - 3});
    EXPECT_EQ(recorded.periodic_reads, expected);
    ASSERT_EQ(recorded.records.size(), 11u);
    for (int k = 1; k <= 10; k++) expect_close(recorded.records[k].x, ref[k - 1], 1e-11);
    EXPECT_EQ(cg_iteration->initial_solution, nullptr);
  }
}

// A negative TP_STEP (anti-periodic): step n starts from minus the solution
// of step n - P. Without conduction (c = 0) each step is h x = f(t) with f
// anti-periodic over P steps, so the candidate is the solution itself and is
// taken from step P + 1 on; the solution of one period back with its own sign
// would be the worst start.
TEST_F(TimeLoopTest, AntiPeriodicStartTakesMinusTheSolutionOfOnePeriodBack) {
  const std::vector<double> h = {2, -1, -1, 3}, c = {0, 0, 0, 0}, load = {1, -1};
  const double dt = 0.1;
  solve_phase_services.file_solutions_write_1 = qvloop::file_write;
  solve_phase_services.file_solutions_read_1 = qvloop::file_read;
  write_system(2, h, c);
  add_source(SOURCE_COIL, load, Wave{0.0, 0.0, 1.0, 6 * dt});
  transient(1.0);
  set_segments(0.05, {{9, dt}});  // f(t) = sin(pi / 6 + k pi / 3) is never 0
  time_controls.TP_STEP = 3;
  time_controls.tp_sign = -1;
  time_controls.CYCLE_OPTION = 1;
  transient_calculation();
  fflush(ffile_print_out->fp);
  const std::string text = qvtest::read_text(run.path("output"));
  size_t taken = 0;
  for (size_t at = text.find("*** set periodic initial value ***"); at != std::string::npos;
       at = text.find("*** set periodic initial value ***", at + 1))
    taken++;
  EXPECT_EQ(taken, 6u);  // steps 4 to 9
  const auto ref = reference(2, h, c, load, Wave{0.0, 0.0, 1.0, 6 * dt}, 1.0, 0.05, {{9, dt}});
  ASSERT_EQ(recorded.records.size(), 10u);
  for (int k = 1; k <= 9; k++) expect_close(recorded.records[k].x, ref[k - 1], 1e-11);
}

}  // namespace

namespace {

// Two threads: per-thread buffers are prepared and the parallel solver runs
// inside the step's window; the steps follow the same recurrence.
TEST_F(TimeLoopTest, TwoThreadsFollowTheSameRecurrence) {
  const int n = 6;
  std::vector<double> h(n * n, 0.0), c(n * n, 0.0), load(n, 0.0);
  for (int i = 0; i < n; i++) {
    h[i * n + i] = 4.0;
    if (i + 1 < n) h[i * n + i + 1] = h[(i + 1) * n + i] = -1.0;
    c[i * n + i] = 1.0 + 0.1 * i;
    load[i] = i % 2 ? 1.0 : -0.5;
  }
  const Wave w{1.0, 2.0};
  numthreads = numBlockICCG = 2;
  parallel_type = 1;
  write_system(n, h, c);
  add_source(SOURCE_COIL, load, w);
  transient(0.5);
  set_segments(0.0, {{5, 0.05}});
  transient_calculation();
  EXPECT_EQ(parallelFlag, 0);  // the parallel window is closed after each solve
  const auto ref = reference(n, h, c, load, w, 0.5, 0.0, {{5, 0.05}});
  ASSERT_EQ(recorded.records.size(), 6u);
  for (int k = 1; k <= 5; k++) expect_close(recorded.records[k].x, ref[k - 1], 1e-11);
  numthreads = numBlockICCG = 1;
  parallel_type = 0;
}

}  // namespace

namespace {

// The build's output ranges and JSON summary: a static run of two steps
// leaves one array per step under each "ICCG" key.
TEST_F(TimeLoopTest, SolverStatisticsReachTheJsonSummary) {
  solve_phase_services.json_iccg_converge = saved_services.json_iccg_converge;
  solve_phase_services.json_iccg_iteration = saved_services.json_iccg_iteration;
  solve_phase_services.json_iccg_residual = saved_services.json_iccg_residual;
  ASSERT_NE(solve_phase_services.json_iccg_converge, nullptr);
  EXPECT_NE(saved_services.is_output_step, nullptr);
  initTarnJson();
  write_system(2, {2, -1, -1, 2}, {0, 0, 0, 0});
  add_source(SOURCE_COIL, {1, 0}, Wave{1.0});
  static_run();
  set_segments(0.0, {{2, 1.0}});
  transient_calculation();
  const std::string json = toJSONTarnJson("%.6e");
  const size_t iccg = json.find("\"ICCG\"");
  ASSERT_NE(iccg, std::string::npos) << json;
  for (const char *key : {"\"CONVERGE\"", "\"ITERATION\"", "\"RESIDUAL\""}) {
    const size_t at = json.find(key, iccg);
    ASSERT_NE(at, std::string::npos) << key << " in " << json;
    // An array of two one-entry arrays.
    const size_t open = json.find('[', at), close = json.find("]]", at);
    ASSERT_NE(close, std::string::npos);
    const std::string value = json.substr(open, close + 2 - open);
    EXPECT_EQ(std::count(value.begin(), value.end(), '['), 3) << value;
  }
  initTarnJson();
}

}  // namespace
