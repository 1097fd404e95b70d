// Whole solves through the driver: every symmetric solver code against a dense
// reference, the convergence control and the lines it writes.
#include <cstdlib>
#include <fstream>
#include <string>

#include "solver_fixture.h"
#include "solvers/iccg.h"
#include "solvers/matrix_dumps.h"
#include "solvers/solver_driver.h"

using namespace qv_test;

namespace {

struct Case {
  const char *name;
  qv_grid::LowerSystem (*make)();
};

qv_grid::LowerSystem lap1() { return laplacian_1d(40); }
qv_grid::LowerSystem lap3() { return laplacian_3d(6); }
// Curl-curl plus a conductivity term (the eddy-current step matrix).
qv_grid::LowerSystem curl_mass() { return qv_grid::assemble(qv_grid::EdgeGrid(4, 3, 5), false, 5.0); }
// Curl-curl with the tree gauge: symmetric positive definite without a mass term.
qv_grid::LowerSystem curl_tree() { return qv_grid::assemble(qv_grid::EdgeGrid(4, 4, 4), true, 0.0); }

const Case kCases[] = {{"laplacian_1d", lap1}, {"laplacian_3d", lap3}, {"curl_curl_mass", curl_mass},
                       {"curl_curl_tree_gauge", curl_tree}};
const int kCodes[] = {0, 1, 2, 3, 4, 12, 18};

class SolveTable : public SolverTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(SolveTable, MatchesDenseSolve) {
  const Case &c = kCases[std::get<0>(GetParam())];
  int code = std::get<1>(GetParam());
  qv_grid::LowerSystem S = c.make();
  ASSERT_GT(S.n, 10);
  std::vector<double> reference = dense_solve(to_dense(S), S.rhs);
  controls.MAX_ITERATIONS = 20 * S.n;
  _SYSTEM_EQUATION *system = make_system(S, code);
  _ICCGstatus status{};
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, &status);
  EXPECT_EQ(controls.status, 1) << c.name << " code " << code;
  EXPECT_EQ(status.converged, 1);
  EXPECT_LT(controls.residual, controls.ICCG_CONV);
  EXPECT_LT(relative_difference(reference, system->solution), 1e-6) << c.name << " code " << code;
  system_equation_free(&system);
}

INSTANTIATE_TEST_SUITE_P(SymmetricCodes, SolveTable,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::ValuesIn(kCodes)),
                         [](const auto &info) {
                           return std::string(kCases[std::get<0>(info.param)].name) + "_code" +
                                  std::to_string(std::get<1>(info.param));
                         });

using DriverTest = SolverTest;

TEST_F(DriverTest, IncompleteCholeskyOfTridiagonalIsExact) {
  for (int scaling : {0, 1}) {
    controls.scaling = scaling;
    controls.total_iterations = 0;
    qv_grid::LowerSystem S = laplacian_1d(50);
    _SYSTEM_EQUATION *system = make_system(S, 0);
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
    EXPECT_EQ(controls.status, 1);
    EXPECT_EQ(controls.iterations, 1);
    EXPECT_EQ(controls.total_iterations, 1);
    EXPECT_LT(relative_difference(dense_solve(to_dense(S), S.rhs), system->solution), 1e-12);
    system_equation_free(&system);
  }
}

TEST_F(DriverTest, ConjugateGradientsEndWithinDistinctEigenvalueCount) {
  // A = Q diag(lambda) Q^T with a Householder Q and three distinct eigenvalues.
  const int n = 12;
  const double lambda[3] = {1.0, 3.0, 7.0};
  std::vector<double> v(n);
  double vv = 0;
  for (int i = 0; i < n; i++) vv += (v[i] = 1.0 + 0.37 * i - 0.02 * i * i) * v[i];
  std::vector<std::vector<double>> a(n, std::vector<double>(n));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double s = 0;
      for (int k = 0; k < n; k++) {
        double qik = (i == k) - 2 * v[i] * v[k] / vv, qjk = (j == k) - 2 * v[j] * v[k] / vv;
        s += qik * lambda[k % 3] * qjk;
      }
      a[i][j] = s;
    }
  std::vector<double> b(n);
  for (int i = 0; i < n; i++) b[i] = 1.0 + i;
  controls.scaling = 0;  // scaling would change the eigenvalues
  controls.ICCG_CONV = 1e-9;
  _SYSTEM_EQUATION *system = make_system(from_dense(a, b), 2);
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_EQ(controls.status, 1);
  EXPECT_LE(controls.iterations, 3);
  EXPECT_LT(relative_difference(dense_solve(a, b), system->solution), 1e-8);
  system_equation_free(&system);
}

TEST_F(DriverTest, IterationLimitZeroMeansUnknownsPlusTen) {
  controls.ICCG_CONV = 0.0;  // never reached
  controls.MAX_ITERATIONS = 0;
  controls.total_iterations = 7;
  qv_grid::LowerSystem S = laplacian_1d(5);
  _SYSTEM_EQUATION *system = make_system(S, 1);
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_EQ(controls.status, 0);
  EXPECT_EQ(controls.total_iterations, 7 + 15);
  EXPECT_LE(controls.iterations, 15);
  EXPECT_TRUE(std::isfinite(controls.residual));
  // The returned vector is the best iterate: its residual is the one reported.
  EXPECT_LT(relative_difference(dense_solve(to_dense(S), S.rhs), system->solution), 1e-8);
  system_equation_free(&system);
}

// Each symmetric solver code, with the tolerance out of reach and no
// diverging count to end it, stops at MAX_ITERATIONS and says so.
TEST_F(DriverTest, EveryCodeStopsAtItsIterationLimit) {
  for (int code : kCodes) {
    controls.ICCG_CONV = 1e-300;
    controls.DIV_ITERATIONS = 1000000;
    controls.MAX_ITERATIONS = 4;
    controls.total_iterations = 0;
    qv_grid::LowerSystem S = laplacian_3d(6);
    _SYSTEM_EQUATION *system = make_system(S, code);
    _ICCGstatus status{};
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, &status);
    EXPECT_NE(controls.status, 1) << "code " << code;
    EXPECT_EQ(status.converged, 0) << "code " << code;
    EXPECT_LE(controls.total_iterations, 4) << "code " << code;
    EXPECT_LE(controls.iterations, 4) << "code " << code;
    system_equation_free(&system);
  }
}

TEST_F(DriverTest, CheckAndPrintOutLinesOfAConvergedSolve) {
  qv_grid::LowerSystem S = laplacian_3d(3);
  _SYSTEM_EQUATION *system = make_system(S, 0);
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  ASSERT_EQ(controls.status, 1);
  std::string check = check_text();
  std::string expected_check = "shift =1.000000\n*** ICCG iteration **\n       No.       Error\n";
  ASSERT_EQ(check.substr(0, expected_check.size()), expected_check);
  // Residual lines 0 .. k, each "     %5d  %12.5e\n", then the outcome.
  std::string rest = check.substr(expected_check.size());
  int lines = 0;
  for (;;) {
    size_t end = rest.find('\n');
    if (end != 24 || rest.compare(0, 5, "     ") != 0) break;
    int number = -1;
    double value = -1;
    ASSERT_EQ(sscanf(rest.c_str(), "%d %lf", &number, &value), 2);
    char again[32];
    snprintf(again, sizeof again, "     %5d  %12.5e\n", number, value);
    EXPECT_EQ(rest.substr(0, 25), again);
    EXPECT_EQ(number, lines);
    lines++;
    rest = rest.substr(25);
  }
  char tail[64];
  snprintf(tail, sizeof tail, "*** ICCG converges ***\n     %5d  %12.5e\n\n", controls.iterations, controls.residual);
  EXPECT_EQ(rest, tail);
  std::string out = print_out_text();
  char res0[64];
  snprintf(res0, sizeof res0, "     %5d  %12.5e\n", 0, controls.initial_residual);
  EXPECT_EQ(out, std::string("*** ICCG iteration ***\n       No.       Error\n") + res0 + tail);
  system_equation_free(&system);
}

TEST_F(DriverTest, ZeroRightHandSideGivesZeroAndConverged) {
  qv_grid::LowerSystem S = laplacian_1d(6);
  for (double &b : S.rhs) b = 0;
  _SYSTEM_EQUATION *system = make_system(S, 0);
  for (int i = 0; i < S.n; i++) system->solution[i] = 3.0;
  controls.status = 0;
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_EQ(controls.status, 1);
  EXPECT_EQ(controls.iterations, 0);
  for (int i = 0; i < S.n; i++) EXPECT_EQ(system->solution[i], 0.0);
  EXPECT_NE(check_text().find(" *** warning *** RHS of equation=0. \n"), std::string::npos);
  char tail[64];
  snprintf(tail, sizeof tail, "*** ICCG converges ***\n     %5d  %12.5e\n\n", 0, 0.0);
  EXPECT_NE(check_text().find(tail), std::string::npos);
  system_equation_free(&system);
}

TEST_F(DriverTest, EveryExitSetsStatusAndIterations) {
  // A start vector that solves the system exactly: converged with 0 iterations,
  // whatever an earlier solve left in the controls.
  qv_grid::LowerSystem S = laplacian_1d(8);
  std::vector<double> x = dense_solve(to_dense(S), S.rhs);
  for (int code : {0, 12, 18}) {
    controls.scaling = 0;
    _SYSTEM_EQUATION *system = make_system(S, code);
    // rhs = A x exactly for an integer x
    std::vector<double> xi(S.n);
    for (int i = 0; i < S.n; i++) xi[i] = i - 3;
    for (int i = 0; i < S.n; i++) {
      double s = 2 * xi[i];
      if (i > 0) s -= xi[i - 1];
      if (i + 1 < S.n) s -= xi[i + 1];
      system->RHS[i] = s;
      system->solution[i] = xi[i];
    }
    controls.status = 0;
    controls.iterations = 99;
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
    EXPECT_EQ(controls.status, 1) << code;
    EXPECT_EQ(controls.iterations, 0) << code;
    system_equation_free(&system);
  }
  // A start residual that is not finite: not converged, 0 iterations.
  S.values[0] = NAN;
  controls.scaling = 0;
  _SYSTEM_EQUATION *system = make_system(S, 0);
  system->matrix->factorized = 1;  // keep the factorisation out of it
  for (int i = 0; i < S.n; i++) system->matrix->Diag[i] = 1.0;
  controls.status = 1;
  controls.iterations = 99;
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_EQ(controls.status, 0);
  EXPECT_EQ(controls.iterations, 0);
  EXPECT_NE(check_text().find("*** ICCG doesn't converge ***\n"), std::string::npos);
  system_equation_free(&system);
}

TEST_F(DriverTest, NonlinearModeWithinToleranceNeedsNoIteration) {
  qv_grid::LowerSystem S = laplacian_1d(8);
  controls.nonlinear_mode = 1;
  controls.ICCG_CONV = 1e-3;
  _SYSTEM_EQUATION *system = make_system(S, 0);
  std::vector<double> x = dense_solve(to_dense(S), S.rhs);
  for (int i = 0; i < S.n; i++) system->solution[i] = x[i] * (1 + 1e-6);
  _ICCGstatus status{};
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, &status);
  EXPECT_EQ(controls.status, -1);
  EXPECT_EQ(status.iterations, 0);
  EXPECT_EQ(status.converged, 1);
  EXPECT_NE(check_text().find("*** No ICCG iteration ***\n"), std::string::npos);
  EXPECT_NE(print_out_text().find("*** No ICCG iteration ***\n\n"), std::string::npos);
  system_equation_free(&system);
}

// A 6 x 6 grid Laplacian shifted far into indefiniteness, with its load.
void shifted_grid(std::vector<std::vector<double>> &a, std::vector<double> &b) {
  const int m = 6, n = m * m;
  a.assign(n, std::vector<double>(n, 0.0));
  b.resize(n);
  for (int i = 0; i < n; i++) {
    a[i][i] = -1.3;
    if (i % m > 0) a[i][i - 1] = a[i - 1][i] = -1.0;
    if (i >= m) a[i][i - m] = a[i - m][i] = -1.0;
    b[i] = 1.0 + (i % 3);
  }
}

TEST_F(DriverTest, DivergenceStopIsNotReportedAsConvergence) {
  // Symmetric but indefinite: BiCGSTAB with no improvement allowed stops by
  // the divergence count.
  std::vector<std::vector<double>> a;
  std::vector<double> b;
  shifted_grid(a, b);
  controls.scaling = 0;
  controls.DIV_ITERATIONS = 0;
  controls.DIV_FACTOR = 1.0;
  controls.ICCG_CONV = 1e-300;
  controls.accel_factor = 5.0;  // no shift loop
  _SYSTEM_EQUATION *system = make_system(from_dense(a, b), 4);
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_EQ(controls.status, 0);
  std::string check = check_text();
  EXPECT_EQ(check.find("*** ICCG converged ***"), std::string::npos);
  EXPECT_NE(check.find("*** ICCG does not converge***\n"), std::string::npos) << check;
  system_equation_free(&system);
}

// A solve that stops on divergence keeps its best iterate and says how far
// it went: the kept iterate's residual is that of the returned vector (b - A x
// by dense products), and the iterations run and the residual of the last
// are reported beside it, the last at or above DIV_FACTOR times the best.
// Two indefinite systems: a diagonal one whose first search direction b =
// (1, 0.999, ...) has a Rayleigh quotient near zero against the eigenvalues
// 1 and -1, so that the first step of plain conjugate gradients overshoots,
// r1 = b - (b.b / b.A b) A b, about a thousand times |b|, and no iterate
// betters the start x = 0 (residual 1 at iteration 0); and the 6 x 6 grid
// Laplacian shifted into indefiniteness of the test above, through the
// preconditioned codes and the threaded block form.
TEST_F(DriverTest, DivergedSolveReportsItsIterationsAndLastResidual) {
  std::vector<std::vector<double>> grid;
  std::vector<double> grid_b;
  shifted_grid(grid, grid_b);
  std::vector<std::vector<double>> diagonal(4, std::vector<double>(4, 0.0));
  const double eigen[4] = {1.0, -1.0, 2.0, -3.0};
  for (int i = 0; i < 4; i++) diagonal[(size_t)i][(size_t)i] = eigen[i];
  const std::vector<double> diagonal_b = {1.0, 0.999, 1e-3, 1e-3};
  struct Row {
    bool on_grid;
    int code, threads;
  };
  for (const Row &row : {Row{false, 2, 1}, Row{true, 2, 1}, Row{true, 0, 1}, Row{true, 4, 1}, Row{true, 0, 2}}) {
    SCOPED_TRACE(std::string(row.on_grid ? "grid" : "diagonal") + " code " + std::to_string(row.code) + " threads " +
                 std::to_string(row.threads));
    const auto &a = row.on_grid ? grid : diagonal;
    const auto &b = row.on_grid ? grid_b : diagonal_b;
    const int n = (int)b.size();
    parallel_type = parallelFlag = row.threads > 1 ? 1 : 0;
    numthreads = numBlockICCG = row.threads;
    controls.scaling = 0;
    controls.DIV_ITERATIONS = 0;
    controls.DIV_FACTOR = 2.0;
    controls.ICCG_CONV = 1e-12;
    controls.MAX_ITERATIONS = 50;
    controls.accel_factor = 5.0;  // no shift loop
    _SYSTEM_EQUATION *system = make_system(from_dense(a, b), row.code);
    _ICCGstatus status{};
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, &status);
    EXPECT_EQ(status.converged, 0);
    auto residual = [&](const std::vector<double> &x) {
      double rr = 0.0, bb = 0.0;
      for (int i = 0; i < n; i++) {
        double r = b[(size_t)i];
        for (int j = 0; j < n; j++) r -= a[(size_t)i][(size_t)j] * x[(size_t)j];
        rr += r * r, bb += b[(size_t)i] * b[(size_t)i];
      }
      return std::sqrt(rr / bb);
    };
    EXPECT_NEAR(status.error, residual(std::vector<double>(system->solution, system->solution + n)), 1e-9);
    EXPECT_GT(status.iterations_done, status.iterations);
    EXPECT_GE(status.last_residual, controls.DIV_FACTOR * status.error);
    if (!row.on_grid) {
      // The first conjugate-gradient step, by hand.
      double bAb = 0.0, bb = 0.0;
      for (int i = 0; i < n; i++) bAb += eigen[i] * b[(size_t)i] * b[(size_t)i], bb += b[(size_t)i] * b[(size_t)i];
      std::vector<double> x1(b);
      for (double &v : x1) v *= bb / bAb;
      EXPECT_EQ(status.iterations, 0);
      EXPECT_DOUBLE_EQ(status.error, 1.0);
      EXPECT_EQ(status.iterations_done, 1);
      EXPECT_NEAR(status.last_residual / residual(x1), 1.0, 1e-9);
      EXPECT_GT(status.last_residual, 900.0);
    }
    const std::string figures = unconverged_solve_figures(status);
    char best[120], last[120];
    snprintf(best, sizeof best, ": relative residual %12.5e at iteration %d", status.error, status.iterations);
    snprintf(last, sizeof last, ", the best of %d iterations, the last at residual %12.5e", status.iterations_done,
             status.last_residual);
    EXPECT_EQ(figures, std::string(best) + last);
    system_equation_free(&system);
  }
  // A solve whose last iterate is the kept one: its figures only.
  _ICCGstatus done{};
  done.iterations = done.iterations_done = 7;
  done.error = done.last_residual = 1e-9;
  EXPECT_EQ(unconverged_solve_figures(done), ": relative residual  1.00000e-09 at iteration 7");
}

TEST_F(DriverTest, EmptySystemReturnsAtOnce) {
  qv_grid::LowerSystem S;
  S.row_head_pointers = {0};
  _SYSTEM_EQUATION *system = make_system(S, 0);
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_EQ(check_text(), "");
  EXPECT_EQ(print_out_text(), "");
  system_equation_free(&system);
}

TEST_F(DriverTest, CodesWithoutSolverAreRefusedAtCreation) {
  controls.SOLVER = 9;
  EXPECT_EXIT(system_equation_create(4, 4, 0, 0, cg_iteration), ::testing::ExitedWithCode(1), "SOLVER code 9 has no solver");
  controls.SOLVER = 2;  // asymmetric 2 is GPBiCG, which has no complex form
  EXPECT_EXIT(system_equation_create(4, 4, 1, 1, cg_iteration), ::testing::ExitedWithCode(1),
              "SOLVER code 7 has no solver for a complex asymmetric");
  controls.SOLVER = 1;  // symmetric 1 becomes the conjugate residual code 12
  _SYSTEM_EQUATION *system = system_equation_create(4, 4, 0, 0, cg_iteration);
  EXPECT_EQ(system->solver, 12);
  EXPECT_EQ(controls.SOLVER, 12);
  system_equation_free(&system);
  // Every code of the card has a solver for real matrices of both kinds.
  for (int asymmetric = 0; asymmetric <= 1; asymmetric++)
    for (int card = 0; card <= 4; card++) {
      controls.SOLVER = card;
      system = system_equation_create(4, 4, asymmetric, 0, cg_iteration);
      EXPECT_TRUE(solver_code_has_solver(system->solver, asymmetric, 0)) << card << " " << asymmetric;
      system_equation_free(&system);
    }
}

TEST_F(DriverTest, ParallelBlockICCGWithOneThreadEqualsSerial) {
  qv_grid::LowerSystem S = qv_grid::assemble(qv_grid::EdgeGrid(5, 4, 4), false, 2.0);
  _SYSTEM_EQUATION *serial = make_system(S, 0);
  sparse_matrix_solver(serial->matrix, serial->RHS, serial->solution, serial, &controls, nullptr);
  int serial_iterations = controls.iterations;
  parallel_type = 1;
  parallelFlag = 1;
  numthreads = numBlockICCG = 1;
  _SYSTEM_EQUATION *block = make_system(S, 0);
  sparse_matrix_solver(block->matrix, block->RHS, block->solution, block, &controls, nullptr);
  EXPECT_EQ(controls.status, 1);
  EXPECT_EQ(controls.iterations, serial_iterations);
  for (int i = 0; i < S.n; i++) EXPECT_DOUBLE_EQ(block->solution[i], serial->solution[i]);
  system_equation_free(&serial);
  system_equation_free(&block);
}

TEST_F(DriverTest, ParallelBlockICCGConvergesOnSeveralThreads) {
  qv_grid::LowerSystem S = qv_grid::assemble(qv_grid::EdgeGrid(5, 4, 6), true, 0.0);
  std::vector<double> reference = dense_solve(to_dense(S), S.rhs);
  for (int code : {0, 1})
    for (int threads : {2, 4}) {
      parallel_type = 1;
      parallelFlag = 1;
      numthreads = numBlockICCG = threads;
      controls.MAX_ITERATIONS = 10 * S.n;
      _SYSTEM_EQUATION *system = make_system(S, code);
      sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
      EXPECT_EQ(controls.status, 1) << threads;
      EXPECT_LT(relative_difference(reference, system->solution), 1e-6) << threads;
      // Same thread count, same iterates.
      _SYSTEM_EQUATION *again = make_system(S, code);
      int iterations = controls.iterations;
      sparse_matrix_solver(again->matrix, again->RHS, again->solution, again, &controls, nullptr);
      EXPECT_EQ(controls.iterations, iterations);
      for (int i = 0; i < S.n; i++) EXPECT_EQ(again->solution[i], system->solution[i]);
      system_equation_free(&system);
      system_equation_free(&again);
    }
}

TEST_F(DriverTest, ParallelBlockICCGWithEmptyTrailingBlock) {
  // n = 5 on 4 threads: blocks of 2, 2, 1 and an empty one.
  qv_grid::LowerSystem S = laplacian_1d(5);
  parallel_type = 1;
  parallelFlag = 1;
  numthreads = numBlockICCG = 4;
  _SYSTEM_EQUATION *system = make_system(S, 0);
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_EQ(controls.status, 1);
  EXPECT_LT(relative_difference(dense_solve(to_dense(S), S.rhs), system->solution), 1e-8);
  system_equation_free(&system);
}

TEST_F(DriverTest, OneDimensionalEntryIsSilent) {
  char dir[] = "/tmp/qv_solver1d_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string prefix = std::string(dir) + "/";
  char *saved = run_directory;
  run_directory = prefix.data();
  reset_matrix_dumps();
  qv_grid::LowerSystem S = laplacian_1d(9);
  _SYSTEM_EQUATION *system = make_system(S, 18);
  sparse_matrix_solver1D(system->matrix, system->RHS, system->solution, system, &controls);
  EXPECT_EQ(controls.status, 1);
  EXPECT_EQ(print_out_text(), "");
  EXPECT_EQ(check_text(), "shift =1.000000\n");
  EXPECT_LT(relative_difference(dense_solve(to_dense(S), S.rhs), system->solution), 1e-8);
  // A second solve (the next column) does not add to the dumps.
  sparse_matrix_solver1D(system->matrix, system->RHS, system->solution, system, &controls);
  EXPECT_EQ(controls.status, 1);
  for (const char *name : {"matrix_mm.mtx", "RHS_mm.mtx"}) {
    std::ifstream in(prefix + name);
    ASSERT_TRUE(in.good()) << name;
    std::string line;
    int headers = 0;
    while (std::getline(in, line)) headers += line.rfind("%%MatrixMarket", 0) == 0;
    EXPECT_EQ(headers, 1) << name;
  }
  run_directory = saved;
  system_equation_free(&system);
  std::string cmd = "rm -rf " + std::string(dir);
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
