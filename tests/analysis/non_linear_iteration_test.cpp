// The nonlinear iteration on a one-curve magnetostatic model: Newton (with
// relaxation or line search) and the fixed-point method reach the exact
// discrete solution; Newton converges quadratically; the threaded assembly
// agrees with the serial one; the convergence report tells the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/non_linear_iteration.h"
#include "assembly/run_system.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "non_linear_model.h"
#include "json/tarn_json.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"
#include "sources/field_sources.h"

using qvnlmodel::NonLinearModelTest;

namespace {

// Step length table of the line search: projections at 0, 1/2 and 1.
// The rule the loop hands its linear solves: the inner tolerance ratio is
// ICCG_CONV_RATIO when given, otherwise the linear over the nonlinear
// tolerance, and 1 without a nonlinear tolerance.
TEST(NewtonStepTolerance, RuleFromTheNonlinearSettings) {
  struct Case {
    double ratio, conv;
    int b_mode, start_type;
    double want_ratio;
  };
  const double iccg = 1e-6;
  for (const Case &c : {Case{0.05, 1e-3, 0, 0, 0.05}, Case{0.0, 1e-3, 1, 3, 1e-3}, Case{0.0, 0.0, 0, 1, 1.0}}) {
    _NON_LINEAR_ITERATION nl{};
    nl.ICCG_CONV_RATIO = c.ratio;
    nl.NON_LINEAR_CONV = c.conv;
    nl.check_b_mode = c.b_mode;
    const int saved = initial_solution_type;
    initial_solution_type = c.start_type;
    NEWTON_STEP_TOLERANCE rule = newton_step_tolerance(&nl, iccg);
    initial_solution_type = saved;
    EXPECT_DOUBLE_EQ(rule.ratio, c.want_ratio);
    EXPECT_EQ(rule.outer_convergence, c.conv);
    EXPECT_EQ(rule.flux_density_test, c.b_mode);
    EXPECT_EQ(rule.restarted, c.start_type == 3 ? 1 : 0);
  }
  NEWTON_STEP_TOLERANCE none = newton_step_tolerance(nullptr, iccg);
  EXPECT_EQ(none.ratio, 1.0);
  EXPECT_EQ(none.flux_density_test, 0);
}

TEST(LineSearch, StepLengthTable) {
  struct Case {
    double r0, r_half, r1, tau;
  };
  const Case cases[] = {
      {1.0, -0.5, 0.0, 1.0 / 3.0},   // sign change before 1/2: interpolated zero
      {1.0, -20.0, 0.0, 1.0},        // far below zero: the full step
      {1.0, 0.6, 0.4, 2.0},          // decreasing: extrapolated to 2
      {1.0, 0.7, 0.69, 2.0},         // extrapolated to 35.5, clamped to 2
      {1.0, 0.99, 1.2, 1.0},         // not decreasing: the full step
      {-1.0, 0.5, 0.0, 1.0 / 3.0},   // negative start: mirrored
      {-1.0, -0.6, -0.4, 2.0},
      {1.0, 0.5, -1.0, 2.0 / 3.0},   // zero between 1/2 and 1
      {1.0, -0.01, 0.0, 0.5 / 1.01},
      {1.0, -5.0, 0.0, 0.5 / 6.0 < 0.1 ? 0.1 : 0.5 / 6.0},  // below 0.1: clamped to 0.1
  };
  for (const Case &c : cases)
    EXPECT_NEAR(line_search_step_length(c.r0, c.r_half, c.r1), c.tau, 1e-15)
        << c.r0 << " " << c.r_half << " " << c.r1;
}

// A stalled iteration: the last eight residuals of a step neither fall
// below half the best before them, nor grow, nor stand far from
// convergence. Sequences of 16 or more residuals (relative to the step's
// reference).
TEST(NewtonStall, ResidualSequenceTable) {
  auto geometric = [](double r0, double q, int n) {
    std::vector<double> r;
    for (int k = 0; k < n; k++) r.push_back(r0 * std::pow(q, k));
    return r;
  };
  auto cycling = [](std::vector<double> head, const std::vector<double> &cycle, int n) {
    for (size_t k = 0; head.size() < static_cast<size_t>(n); k++) head.push_back(cycle[k % cycle.size()]);
    return head;
  };
  const std::vector<double> start = {1.0, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6};
  struct Case {
    const char *name;
    std::vector<double> r;
    bool stalled;
  };
  const Case cases[] = {
      {"four-cycle about a jump", cycling(start, {1.3e-7, 2.9e-7, 1.9e-7, 1.5e-7}, 24), true},
      {"eight-cycle falling within it", cycling(start, {2.1e-7, 9.7e-8, 2.3e-8, 1.0e-8, 5.0e-9, 2.4e-9, 1.2e-9, 5.8e-10}, 30), true},
      {"steady at one level", cycling(start, {2.4e-8}, 20), true},
      {"converging tenfold", geometric(1.0, 0.1, 16), false},
      {"converging slowly", geometric(1e-3, 0.8, 24), false},
      {"growing off to another state",
       {1.0, 2.5e-2, 5.9e-4, 5.6e-5, 7.6e-6, 7.9e-6, 8e-6, 8.6e-6, 9.2e-6, 9.4e-6, 1.2e-5, 1.4e-5, 1.7e-5, 2.4e-5, 3.2e-5,
        5.2e-5},
       false},
      {"cycling far from convergence", cycling({1.0}, {0.3, 0.5}, 20), false},
      {"too few iterations", cycling(start, {1.3e-7, 2.9e-7}, 15), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(newton_residuals_stalled(c.r.data(), static_cast<int>(c.r.size()), kStallWindow), c.stalled) << c.name;
}

// The fixed point's stall: sixteen residuals with no new best, below
// kStallNear, rising at least twice (cycling about a jump of its residual).
// One that crawls down, or crawls down again after a jump, or cycles above
// kStallNear, has not stalled.
TEST(FixedPointStall, ResidualSequenceTable) {
  auto geometric = [](std::vector<double> r, double q, int n) {
    while (r.size() < static_cast<size_t>(n)) r.push_back(r.back() * q);
    return r;
  };
  auto cycling = [](std::vector<double> head, const std::vector<double> &cycle, int n) {
    for (size_t k = 0; head.size() < static_cast<size_t>(n); k++) head.push_back(cycle[k % cycle.size()]);
    return head;
  };
  const std::vector<double> start = {1.0, 0.3, 0.1, 3e-2, 1e-2, 3e-3, 1e-3, 3e-4, 1e-4, 5e-5};
  struct Case {
    const char *name;
    std::vector<double> r;
    bool stalled;
  };
  const Case cases[] = {
      {"three-cycle about a jump", cycling(start, {3.3e-6, 2.4e-6, 2.3e-6}, 60), true},
      {"four-cycle about a jump", cycling(start, {7.3e-5, 4.8e-5, 1.9e-5, 1.2e-5}, 60), true},
      {"cycling above 1e-4", cycling(start, {2.8e-4, 3.0e-4, 2.3e-4, 1.2e-4}, 60), false},
      {"crawling down", geometric({1e-3}, 0.9993, 200), false},
      {"crawling down after a jump", geometric({1e-3, 1.2e-4, 7e-4}, 0.9994, 200), false},
      {"cycling far from convergence", cycling({1.0}, {0.3, 0.5}, 60), false},
      {"too few iterations", cycling(start, {3.3e-6, 2.4e-6}, 31), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fixed_point_residuals_stalled(c.r.data(), static_cast<int>(c.r.size()), kFixedPointStallWindow,
                                            kStallNear),
              c.stalled)
        << c.name;
}

std::string json_of_run() { return toJSONTarnJson("%.6e"); }

// The "NEWTON" object of the JSON summary, as text.
std::string newton_entry(const std::string &json) {
  const size_t at = json.find("\"NEWTON\"");
  if (at == std::string::npos) return "";
  return json.substr(at, json.find('}', at) - at);
}

struct RunCase {
  const char *name;
  int method;
  int line_search;
  double relaxation;
};

class NonLinearRunTest : public NonLinearModelTest, public ::testing::WithParamInterface<RunCase> {};

// A whole static run through the time loop: the load enters as a source,
// the step's nonlinear iteration converges to the reference solution.
TEST_P(NonLinearRunTest, StaticRunConvergesToTheReference) {
  const RunCase &c = GetParam();
  nl.method = c.method;
  nl.LINE_SEARCH = c.line_search;
  nl.RELAXATION = c.relaxation;
  nl.NON_LINEAR_CONV = 1e-9;
  nl.ICCG_CONV_RATIO = 1e-4;
  initTarnJson();
  add_source(SOURCE_COIL, b, qvloop::Wave{1.0});
  static_run();
  set_segments(0.0, {{1, 1.0}});
  transient_calculation();
  ASSERT_EQ(qvloop::recorded.records.size(), 1u);
  EXPECT_LT(relative_difference(qvloop::recorded.records[0].x, x_ref), 1e-7) << c.name;
  const std::string newton = newton_entry(json_of_run());
  EXPECT_NE(newton.find("\"CONVERGE\":[true]"), std::string::npos) << newton;
  ASSERT_EQ(qvloop::recorded.converged.size(), 1u);
  EXPECT_GE(qvloop::recorded.converged[0].size(), 2u);
}

void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Methods, NonLinearRunTest,
                         ::testing::Values(RunCase{"newton", 0, 0, 1.0}, RunCase{"newton_line_search", 0, 1, 1.0},
                                           RunCase{"newton_relaxed", 0, 0, 0.8},
                                           RunCase{"fixed_point", 1, 0, 1.0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Direct calls of the loop on the model's system, from zero.
class NonLinearLoopTest : public NonLinearModelTest {
 protected:
  _SYSTEM_EQUATION *system = nullptr;
  std::vector<bool> converged;
  std::vector<int> iterations;
  std::vector<double> residuals;

  void SetUp() override {
    NonLinearModelTest::SetUp();
    static_run();
    system = system_equation_create(n, (int)index.size());
  }
  void TearDown() override {
    system_equation_free(&system);
    NonLinearModelTest::TearDown();
  }
  // Runs the loop with at most `limit` iterations; returns its result.
  int iterate(std::vector<double> &x, int limit, const std::vector<double> *start = nullptr) {
    nl.NO_ITERATIONS = limit;
    if (start != nullptr)
      x = *start;
    else
      x.assign(n, 0.0);
    std::vector<double> previous(n, 0.0);
    for (int i = 0; i < n; i++) system->RHS[i] = b[i];
    double time = 1.0, dt = 1.0;
    return loop_of_non_linear_iteration(n, n, system->RHS, x.data(), time, dt, 1.0, system, previous.data(),
                                        converged, iterations, residuals);
  }
};

// Newton with a tight linear tolerance: e_(k+1) <= C e_k^2 for the relative
// error of the iterates, while the error is above the rounding floor.
TEST_F(NonLinearLoopTest, NewtonConvergesQuadratically) {
  controls.ICCG_CONV = 1e-14;
  nl.ICCG_CONV_RATIO = 1e-13;
  nl.NON_LINEAR_CONV = 1e-15;
  std::vector<double> errors;
  std::vector<double> x;
  for (int k = 1; k <= 8; k++) {
    iterate(x, k);
    errors.push_back(relative_difference(x, x_ref));
  }
  // The linear solves (1e-14 relative residual) leave an error floor near
  // 1e-10 for this system: a pair whose bound falls below 1e-9 is not tested.
  const double C = 10.0, floor = 1e-9;
  int quadratic_steps = 0;
  for (size_t k = 0; k + 1 < errors.size(); k++) {
    if (C * errors[k] * errors[k] < floor) break;
    EXPECT_LE(errors[k + 1], C * errors[k] * errors[k]) << "iteration " << k + 1 << ": " << errors[k] << " -> "
                                                        << errors[k + 1];
    if (errors[k] < 0.1) quadratic_steps++;
  }
  EXPECT_GE(quadratic_steps, 2);
  EXPECT_LT(errors.back(), floor);
}

// The threaded Newton assembly agrees with the serial one to rounding, also
// with more threads than there are nonlinear elements.
TEST_F(NonLinearLoopTest, ThreadedAssemblyAgreesWithSerial) {
  std::vector<double> x(x_ref);
  for (double &v : x) v *= 0.9;
  solution = x.data();
  const long m = (long)index.size();
  auto assemble = [&](int threads, std::vector<double> &values, std::vector<double> &rhs,
                      std::vector<double> &res) {
    numthreads = threads;
    values.assign(m, 1.0);
    rhs.assign(n, 0.5);
    res.assign(n, 0.25);
    std::vector<double> copies((size_t)(threads - 1) * m, 0.0), rhs_copies((size_t)(threads - 1) * n, 7.0);
    _SPARSE_MATRIX M = *system->matrix;
    M.matrix_lower = values.data();
    assemble_non_linear_matrix_openmp(&M, rhs.data(), x.data(), 1.0, -1.0, rhs_copies.data(), n, copies.data(), m);
    for (double c : copies) EXPECT_EQ(c, 0.0);
    solver_thread_buffers_allocate(n);
    non_linear_residual_openmp(x.data(), res.data(), n);
    numthreads = 1;
  };
  for (int only : {0, 2}) {
    if (only) {  // two nonlinear elements for eight threads
      int kept = 0;
      for (auto &e : mesh.element)
        if (e.material == &iron.material && ++kept > only) e.material = &mesh.material;
    }
    std::vector<double> v1, r1, s1, vN, rN, sN;
    assemble(1, v1, r1, s1);
    assemble(only ? 8 : 3, vN, rN, sN);
    double scale = 0.0, rscale = 0.0;
    for (double v : v1) scale = std::max(scale, std::fabs(v));
    for (double v : r1) rscale = std::max(rscale, std::fabs(v));
    for (long p = 0; p < m; p++) EXPECT_NEAR(vN[p], v1[p], 1e-13 * scale);
    for (int i = 0; i < n; i++) {
      EXPECT_NEAR(rN[i], r1[i], 1e-13 * rscale);
      EXPECT_NEAR(sN[i], s1[i], 1e-13 * rscale);
    }
    // The serial passes give the same sums.
    std::vector<double> vs(m, 1.0), rs(n, 0.5), ss(n, 0.25);
    _SPARSE_MATRIX M = *system->matrix;
    M.matrix_lower = vs.data();
    assemble_non_linear_matrix(&M, rs.data(), x.data(), 1.0, -1.0);
    non_linear_residual(x.data(), ss.data());
    for (long p = 0; p < m; p++) EXPECT_NEAR(vs[p], v1[p], 1e-13 * scale);
    for (int i = 0; i < n; i++) {
      EXPECT_NEAR(rs[i], r1[i], 1e-13 * rscale);
      EXPECT_NEAR(ss[i], s1[i], 1e-13 * rscale);
    }
  }
}

// Unknowns of air-only edges keep their right-hand side in a residual pass.
TEST_F(NonLinearLoopTest, ResidualPassTouchesOnlyUnknownsOfNonlinearElements) {
  std::vector<char> in_iron(n, 0);
  for (auto &e : mesh.element) {
    if (e.material != &iron.material) continue;
    int eq[6];
    element_equations(e, eq);
    for (int q : eq)
      if (q) in_iron[q - 1] = 1;
  }
  std::vector<double> x(x_ref), res(n, 3.0);
  solution = x.data();
  non_linear_residual(x.data(), res.data());
  int untouched = 0;
  for (int i = 0; i < n; i++)
    if (!in_iron[i]) {
      EXPECT_EQ(res[i], 3.0);
      untouched++;
    }
  EXPECT_GT(untouched, 0);
}

// A linear tolerance that no solve reaches (ICCG_CONV 1e-30): every solve
// stops short and keeps its best iterate, and Newton still converges. Once
// the residual before an iteration is below NON_LINEAR_CONV the step has
// converged, although the solve of that iteration's update stopped short.
TEST_F(NonLinearLoopTest, StepPassingTheResidualTestConvergesWhenItsLastSolveStopsShort) {
  controls.ICCG_CONV = 1e-30;
  nl.ICCG_CONV_RATIO = 0.0;  // the inner ratio ICCG_CONV / NON_LINEAR_CONV
  nl.NON_LINEAR_CONV = 1e-8;
  initTarnJson();
  std::vector<double> x;
  EXPECT_EQ(iterate(x, 30), 1);
  ASSERT_GE(converged.size(), 2u);
  EXPECT_FALSE(converged.back()) << "the last solve reached 1e-30";
  EXPECT_LT(relative_difference(x, x_ref), 1e-8);
  const std::string newton = newton_entry(json_of_run());
  EXPECT_NE(newton.find("\"CONVERGE\":[true]"), std::string::npos) << newton;
  const std::string iteration = "\"ITERATION\":[" + std::to_string(converged.size() - 1) + "]";
  EXPECT_NE(newton.find(iteration), std::string::npos) << newton << " " << iteration;
  const size_t at = newton.find("\"RESIDUAL\":[");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::stod(newton.substr(at + 12)), 1e-8) << newton;
}

// The flux-density test judges the update itself: updates from solves cut
// short (two conjugate-gradient iterations) are smaller than the Newton
// steps and never converge the step, however loose CHECK_B is.
TEST_F(NonLinearLoopTest, SolvesCutShortNeverPassTheFluxDensityTest) {
  controls.SOLVER = 2;  // plain conjugate gradients, cut off after two iterations
  system->solver = 2;
  controls.MAX_ITERATIONS = 2;
  controls.ICCG_CONV = 1e-13;
  nl.ICCG_CONV_RATIO = 1e-12;
  nl.CHECK_B = 1e3;
  nl.check_b_mode = 1;
  initTarnJson();
  std::vector<double> x;
  EXPECT_EQ(iterate(x, 4), 0);
  EXPECT_EQ(converged.size(), 4u);
  for (bool c : converged) EXPECT_FALSE(c);
  const std::string newton = newton_entry(json_of_run());
  EXPECT_NE(newton.find("\"CONVERGE\":[false]"), std::string::npos) << newton;
  EXPECT_NE(newton.find("\"ITERATION\":[4]"), std::string::npos) << newton;
}

// One iteration allowed: one solve, not converged, reported as such.
TEST_F(NonLinearLoopTest, SingleIterationRunsOut) {
  initTarnJson();
  std::vector<double> x;
  EXPECT_EQ(iterate(x, 1), 0);
  EXPECT_EQ(converged.size(), 1u);
  const std::string newton = newton_entry(json_of_run());
  EXPECT_NE(newton.find("\"CONVERGE\":[false]"), std::string::npos) << newton;
  EXPECT_NE(newton.find("\"ITERATION\":[1]"), std::string::npos) << newton;
  ffile_close(ffile_print_out);
  EXPECT_NE(qvtest::read_text(this->run.path("output")).find("Max non_linear iteration.\n"), std::string::npos);
  ffile_open(ffile_print_out, "a");
}

// Converged steps report the corrections needed before the residual test
// passed; the solution is the reference.
TEST_F(NonLinearLoopTest, ConvergedStepReportsItsIterations) {
  nl.NON_LINEAR_CONV = 1e-8;
  initTarnJson();
  std::vector<double> x;
  EXPECT_EQ(iterate(x, 30), 1);
  EXPECT_LT(relative_difference(x, x_ref), 1e-8);
  const std::string newton = newton_entry(json_of_run());
  EXPECT_NE(newton.find("\"CONVERGE\":[true]"), std::string::npos) << newton;
  const std::string iteration = "\"ITERATION\":[" + std::to_string(converged.size() - 1) + "]";
  EXPECT_NE(newton.find(iteration), std::string::npos) << newton << " " << iteration;
}

// The same loop on the system held as an asymmetric one (both value arrays),
// whose steps keep their best iterate when they run out of iterations.
class NonLinearAsymmetricLoopTest : public NonLinearLoopTest {
 protected:
  void SetUp() override {
    NonLinearLoopTest::SetUp();
    matrix_asymmetry = 1;  // the fixture's set-up clears it
    system_equation_free(&system);
    system = system_equation_create(n, (int)index.size());
  }
  void TearDown() override {
    NonLinearLoopTest::TearDown();
    matrix_asymmetry = 0;
  }
  // |b - H x - N(x)| / |b|: the step's residual at x, relative to its load.
  double relative_residual(const std::vector<double> &x) {
    std::vector<double> r = air_product(x);
    for (int i = 0; i < n; i++) r[i] = b[i] - r[i];
    solution = const_cast<double *>(x.data());
    non_linear_residual(const_cast<double *>(x.data()), r.data());
    solution = nullptr;
    double rr = 0.0, bb = 0.0;
    for (int i = 0; i < n; i++) rr += r[i] * r[i], bb += b[i] * b[i];
    return std::sqrt(rr / bb);
  }
};

// A step that runs out of iterations. Diverging (over-relaxed updates, the
// error times -1.5 each): it returns the best of the iterates whose
// residuals were measured (the start and each iterate a solve started
// from), the field whose residual it reports, here the start. Converging:
// the iteration improved to its end and its last iterate stays, better than
// the last one measured (whose residual it reports).
TEST_F(NonLinearAsymmetricLoopTest, IterationLimitKeepsTheBestIterate) {
  struct Case {
    const char *name;
    double relaxation;
    bool diverging;
  };
  for (const Case &c : {Case{"diverging", 2.5, true}, Case{"converging", 1.0, false}}) {
    controls.scaling = 0;
    controls.ICCG_CONV = 1e-13;
    nl.ICCG_CONV_RATIO = 1e-12;
    nl.NON_LINEAR_CONV = 1e-30;  // never met
    nl.RELAXATION = c.relaxation;
    initTarnJson();
    std::vector<double> x;
    EXPECT_EQ(iterate(x, 3), 0) << c.name;
    const std::string newton = newton_entry(json_of_run());
    const size_t at = newton.find("\"RESIDUAL\":[");
    ASSERT_NE(at, std::string::npos) << newton;
    const double reported = std::stod(newton.substr(at + 12)), got = relative_residual(x);
    if (c.diverging) {
      EXPECT_NEAR(got, reported, 1e-9) << c.name << " " << newton;
      EXPECT_LE(got, 1.0 + 1e-12) << c.name << ": worse than the start";
    } else {
      EXPECT_LT(got, 0.1 * reported) << c.name << " " << newton;
    }
  }
}

}  // namespace

namespace {

// The explicit part of a theta-method step: -(1 - theta) x the element loads
// at the previous solution, which stays the current `solution`.
TEST_F(NonLinearLoopTest, ExplicitElementLoadsOfTheThetaMethod) {
  theta_method_theta = 0.25;
  std::vector<double> x(x_ref), explicit_part(n, 0.0), implicit_part(n, 0.0);
  update_RHS_element_vectors(explicit_part.data(), x.data());
  EXPECT_EQ(solution, x.data());
  non_linear_residual(x.data(), implicit_part.data());  // -theta x loads
  double scale = 0.0;
  for (double v : implicit_part) scale = std::max(scale, std::fabs(v));
  ASSERT_GT(scale, 0.0);
  for (int i = 0; i < n; i++) EXPECT_NEAR(explicit_part[i], 3.0 * implicit_part[i], 1e-12 * scale);
  theta_method_theta = 1.0;
}

}  // namespace

namespace {

// A periodic run from an earlier solution accepts a start that already
// satisfies the step, without a solve; a start that does not is iterated.
TEST_F(NonLinearLoopTest, PeriodicStartSatisfyingTheStepIsAccepted) {
  time_controls.TP_STEP = 2;
  time_controls.step = 3;
  initial_solution_no = 0;
  nl.NON_LINEAR_CONV = 1e-6;
  initTarnJson();
  std::vector<double> x;
  EXPECT_EQ(iterate(x, 10, &x_ref), 1);
  EXPECT_TRUE(converged.empty());
  EXPECT_EQ(x, x_ref);
  std::string newton = newton_entry(json_of_run());
  EXPECT_NE(newton.find("\"ITERATION\":[0]"), std::string::npos) << newton;
  std::vector<double> off(x_ref);
  for (double &v : off) v *= 0.9;
  EXPECT_EQ(iterate(x, 10, &off), 1);
  EXPECT_FALSE(converged.empty());
  EXPECT_LT(relative_difference(x, x_ref), 1e-5);
  time_controls.TP_STEP = 0;
  time_controls.step = 0;
  initial_solution_no = -1;
}

}  // namespace

namespace {

// CHECK_B < 0: convergence on the largest flux-density change of an
// iteration; the summary's residual is that change.
TEST_F(NonLinearLoopTest, FluxDensityChangeDecidesConvergence) {
  nl.CHECK_B = 1e-6;
  nl.check_b_mode = 1;
  nl.NON_LINEAR_CONV = 1e-30;  // never passes: the flux-density test decides
  initTarnJson();
  std::vector<double> x;
  EXPECT_EQ(iterate(x, 30), 1);
  EXPECT_LT(relative_difference(x, x_ref), 1e-6);
  const std::string newton = newton_entry(json_of_run());
  EXPECT_NE(newton.find("\"CONVERGE\":[true]"), std::string::npos) << newton;
  const size_t at = newton.find("\"RESIDUAL\":[");
  ASSERT_NE(at, std::string::npos);
  const double change = std::stod(newton.substr(at + 12));
  EXPECT_LT(change, 1e-6);
  EXPECT_GE(change, 0.0);
  ffile_close(ffile_print_out);
  EXPECT_NE(qvtest::read_text(this->run.path("output")).find("delta"), std::string::npos);
  ffile_open(ffile_print_out, "a");
}

}  // namespace

namespace {

class NonLinearLoopDeathTest : public NonLinearLoopTest {};

// A nonlinear element in the reduced-potential region of a coil source would
// see the reduced field only, without the coil's own field: the run stops.
TEST_F(NonLinearLoopDeathTest, NonlinearElementInCoilSourceRegionIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  _V_ELEMENT *iron_element = nullptr;
  for (auto &e : mesh.element)
    if (e.material == &iron.material) {
      iron_element = &e;
      break;
    }
  ASSERT_NE(iron_element, nullptr);
  iron_element->flags |= static_cast<uint8_t>(1u << V_ELEMENT_FLAG_REGION_SHIFT);
  _EXTERNAL_FIELD coil{};
  coil.potential = 1;
  _FIELD_SOURCE source{};
  source.type = SOURCE_COIL;
  source.field.external = &coil;
  _FIELD_SOURCE *table[1] = {&source};
  const _FIELD_SOURCES saved = field_sources;
  field_sources.no_field_sources = 1;
  field_sources.data = table;
  std::vector<double> x;
  EXPECT_EXIT(iterate(x, 3), testing::ExitedWithCode(1), "lies in the reduced-potential region 1 of a coil source");
  field_sources = saved;
  iron_element->flags &= static_cast<uint8_t>(~(3u << V_ELEMENT_FLAG_REGION_SHIFT));
}

}  // namespace

namespace {

// Backward-Euler steps of a model without conductors: every step's
// nonlinear iteration reaches the static solution of its load.
TEST_F(NonLinearModelTest, TransientStepsWithoutConductorsReachTheStaticSolution) {
  nl.NON_LINEAR_CONV = 1e-9;
  nl.ICCG_CONV_RATIO = 1e-4;
  add_source(SOURCE_COIL, b, qvloop::Wave{1.0});
  transient(1.0);
  set_segments(0.0, {{2, 0.5}});
  transient_calculation();
  ASSERT_EQ(qvloop::recorded.records.size(), 3u);  // the start and two steps
  for (int s = 1; s <= 2; s++) EXPECT_LT(relative_difference(qvloop::recorded.records[s].x, x_ref), 1e-7);
}

// Theta 2/3 without conductors: every step solves
// theta K(a_n) + (1 - theta) K(a_(n-1)) = b with K(a) = H a + F(a) (the
// implicit and the explicit element loads), from a_0 = 0.
TEST_F(NonLinearModelTest, ThetaStepsBalanceImplicitAndExplicitLoads) {
  const double theta = 2.0 / 3.0;
  nl.NON_LINEAR_CONV = 1e-10;
  nl.ICCG_CONV_RATIO = 1e-4;
  controls.ICCG_CONV = 1e-14;
  add_source(SOURCE_COIL, b, qvloop::Wave{1.0});
  transient(theta);
  set_segments(0.0, {{3, 0.5}});
  transient_calculation();
  ASSERT_EQ(qvloop::recorded.records.size(), 4u);
  auto K = [&](std::vector<double> a) {
    std::vector<double> y = air_product(a), res(n, 0.0);
    const double saved = theta_method_theta;
    theta_method_theta = 1.0;
    solution = a.data();
    non_linear_residual(a.data(), res.data());
    theta_method_theta = saved;
    solution = nullptr;
    for (int i = 0; i < n; i++) y[i] -= res[i];
    return y;
  };
  double scale = 0.0;
  for (double v : b) scale = std::max(scale, std::fabs(v));
  for (int s = 1; s <= 3; s++) {
    const std::vector<double> now = K(qvloop::recorded.records[s].x), before = K(qvloop::recorded.records[s - 1].x);
    for (int i = 0; i < n; i++)
      EXPECT_NEAR(theta * now[i] + (1.0 - theta) * before[i], b[i], 1e-7 * scale) << "step " << s << " row " << i;
  }
  // The steps approach the static solution (error factor -(1 - theta)/theta).
  EXPECT_LT(relative_difference(qvloop::recorded.records[3].x, x_ref),
            relative_difference(qvloop::recorded.records[1].x, x_ref));
}

}  // namespace
