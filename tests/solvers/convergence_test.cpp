// Convergence control details: the reference norm, the start-vector check,
// the iteration limits and messages of the unpreconditioned and BiCGSTAB solvers.
#include <unistd.h>

#include "solver_fixture.h"
#include "solvers/iccg.h"
#include "solvers/solver_driver.h"

using namespace qv_test;

namespace {

using ConvergenceTest = SolverTest;

TEST_F(ConvergenceTest, ReferenceNorm) {
  double b[2] = {3, 4}, other[2] = {1, 0};
  controls.renew_rhs_norm = 1;
  EXPECT_EQ(get_LHS_norm2(&controls, 2, b), 25);
  EXPECT_EQ(controls.rhs_norm2, 25);
  controls.norm_vector = other;
  EXPECT_EQ(get_LHS_norm2(&controls, 2, b), 1);
  controls.norm_vector = nullptr;
  controls.renew_rhs_norm = 0;
  controls.rhs_norm2 = 9;
  EXPECT_EQ(get_LHS_norm2(&controls, 2, b), 9);
  controls.renew_rhs_norm = 1;
  EXPECT_EQ(get_LHS_norm2_complex(&controls, 1, b), 25);
}

TEST_F(ConvergenceTest, StartVectorCheck) {
  qv_grid::LowerSystem S = laplacian_1d(6);
  controls.scaling = 0;
  _SYSTEM_EQUATION *system = make_system(S, 0);
  std::vector<double> x(S.n, 1e6), xp(S.n, 0.0);
  Initial_residual(system->matrix, S.rhs.data(), x.data(), xp.data(), system, &controls);
  for (double v : x) EXPECT_EQ(v, 0.0);  // relative residual above 1000
  std::vector<double> y(S.n, 10.0);
  Initial_residual(system->matrix, S.rhs.data(), y.data(), xp.data(), system, &controls);
  for (double v : y) EXPECT_EQ(v, 10.0);
  // A periodic candidate: taken when it halves the residual, never at exactly 1.
  controls.initial_solution = xp.data();
  controls.periodic_sign = 1;
  controls.time_step = 1;
  Initial_residual(system->matrix, S.rhs.data(), y.data(), xp.data(), system, &controls);
  for (double v : y) EXPECT_EQ(v, 10.0);  // xp = 0 has relative residual 1
  EXPECT_NE(check_text().find("   r_x = "), std::string::npos);
  std::vector<double> exact = dense_solve(to_dense(S), S.rhs);
  Initial_residual(system->matrix, S.rhs.data(), y.data(), exact.data(), system, &controls);
  for (int i = 0; i < S.n; i++) EXPECT_EQ(y[i], exact[i]);
  EXPECT_EQ(print_out_text(), "*** set periodic initial value ***\n");
  // |b - A x|^2
  EXPECT_NEAR(calculate_residual(system->matrix, S.rhs.data(), exact.data(), system, &controls), 0.0, 1e-20);
  std::vector<double> zero(S.n, 0.0);
  double bb = 0;
  for (double v : S.rhs) bb += v * v;
  EXPECT_DOUBLE_EQ(calculate_residual(system->matrix, S.rhs.data(), zero.data(), system, &controls), bb);
  system_equation_free(&system);
}

// Time-periodic start: the candidate is one period back times the sign of the
// periodicity, and is looked at only after TP_STEP x CYCLE_OPTION steps; until
// then a start vector far off is replaced by zero as in a plain run.
TEST_F(ConvergenceTest, PeriodicCandidateSignAndFirstPeriod) {
  qv_grid::LowerSystem S = laplacian_1d(6);
  controls.scaling = 0;
  _SYSTEM_EQUATION *system = make_system(S, 0);
  const std::vector<double> exact = dense_solve(to_dense(S), S.rhs);
  std::vector<double> minus_exact(exact);
  for (double &v : minus_exact) v = -v;
  controls.initial_solution = minus_exact.data();
  controls.periodic_after_step = 3;
  // Anti-periodic: the stored solution of one period back is -x, the start is x.
  controls.periodic_sign = -1;
  controls.time_step = 4;
  std::vector<double> xp(minus_exact), y(S.n, 10.0);
  Initial_residual(system->matrix, S.rhs.data(), y.data(), xp.data(), system, &controls);
  for (int i = 0; i < S.n; i++) EXPECT_DOUBLE_EQ(y[i], exact[i]);
  EXPECT_EQ(xp, minus_exact);  // the buffer stays as read
  // A second look at the same buffer (a step whose record of one period
  // back is not read again) is offered the same candidate and takes it.
  y.assign(S.n, 10.0);
  Initial_residual(system->matrix, S.rhs.data(), y.data(), xp.data(), system, &controls);
  for (int i = 0; i < S.n; i++) EXPECT_DOUBLE_EQ(y[i], exact[i]);
  // Anti-periodic with a rotor that repeats in its own frame: the flagged
  // unknowns of one period back already stand as they will, the others
  // change sign.
  std::vector<signed char> keep(S.n, 0);
  for (int i = 0; i < S.n; i += 2) keep[i] = 1;
  controls.periodic_keep = keep.data();
  for (int i = 0; i < S.n; i++) xp[i] = keep[i] != 0 ? exact[i] : -exact[i];
  y.assign(S.n, 10.0);
  Initial_residual(system->matrix, S.rhs.data(), y.data(), xp.data(), system, &controls);
  for (int i = 0; i < S.n; i++) EXPECT_DOUBLE_EQ(y[i], exact[i]);
  controls.periodic_keep = nullptr;
  // Periodic: the same stored vector is a poor candidate and is not taken.
  controls.periodic_sign = 1;
  xp = minus_exact;
  y.assign(S.n, 10.0);
  Initial_residual(system->matrix, S.rhs.data(), y.data(), xp.data(), system, &controls);
  for (double v : y) EXPECT_EQ(v, 10.0);
  // Within the first TP_STEP x CYCLE_OPTION steps no candidate is looked at,
  // and a start vector far off is reset although the buffer exists.
  for (int step : {1, 3}) {
    controls.periodic_sign = -1;
    controls.time_step = step;
    xp = minus_exact;
    std::vector<double> far(S.n, 1e6), near(S.n, 10.0);
    Initial_residual(system->matrix, S.rhs.data(), far.data(), xp.data(), system, &controls);
    for (double v : far) EXPECT_EQ(v, 0.0);
    Initial_residual(system->matrix, S.rhs.data(), near.data(), xp.data(), system, &controls);
    for (double v : near) EXPECT_EQ(v, 10.0);
    EXPECT_EQ(xp, minus_exact);
  }
  system_equation_free(&system);
}

TEST_F(ConvergenceTest, NewtonStepTolerance) {
  qv_grid::LowerSystem S = laplacian_3d(5);
  controls.nonlinear_mode = 1;
  controls.newton.ratio = 0.01;
  controls.ICCG_CONV = 0.5;
  for (int b_test : {0, 1}) {
    controls.newton.flux_density_test = b_test;
    _SYSTEM_EQUATION *system = make_system(S, 0);
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
    EXPECT_EQ(controls.status, 1);
    EXPECT_EQ(controls.initial_residual, 1.0);
    if (b_test) {
      EXPECT_LT(controls.residual, 0.01);  // min(0.2, 0.01) times res0, below ICCG_CONV
    } else {
      EXPECT_LT(controls.residual, 0.5);
      EXPECT_GT(controls.residual, 0.01);  // the larger tolerance holds
    }
    system_equation_free(&system);
  }
}

TEST_F(ConvergenceTest, PlainCGAtItsLimit) {
  qv_grid::LowerSystem S = laplacian_3d(4);
  controls.MAX_ITERATIONS = 2;
  _SYSTEM_EQUATION *system = make_system(S, 2);
  sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
  EXPECT_EQ(controls.status, 0);
  EXPECT_EQ(controls.iterations, 2);
  EXPECT_NE(check_text().find("*** ICCG not converged ***\n"), std::string::npos);
  EXPECT_NE(print_out_text().find("*** ICCG not converged ***\n\n"), std::string::npos);
  EXPECT_NE(check_text().find("*** ICCG doesn't converge ***\n"), std::string::npos);
  system_equation_free(&system);
}

// MAX_ITERATIONS bounds Bi-CGSTAB as every solver; 0 means the number of
// unknowns plus 10.
TEST_F(ConvergenceTest, BiCGSTABLimitIsMaxIterationsOrUnknownsPlusTen) {
  for (int max_iterations : {0, 3}) {
    const int limit = max_iterations != 0 ? max_iterations : 5 + 10;
    qv_grid::LowerSystem S = laplacian_1d(5);
    controls.ICCG_CONV = 0.0;
    controls.MAX_ITERATIONS = max_iterations;
    controls.total_iterations = 4;
    rewind(ffile_check->fp);
    ASSERT_EQ(ftruncate(fileno(ffile_check->fp), 0), 0);
    _SYSTEM_EQUATION *system = make_system(S, 4);
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
    EXPECT_EQ(controls.status, 0);
    EXPECT_EQ(controls.total_iterations, 4);  // this solver keeps no total
    std::string check = check_text();
    char last[32], beyond[32];
    snprintf(last, sizeof last, "\n     %5d", limit);
    snprintf(beyond, sizeof beyond, "\n     %5d", limit + 1);
    EXPECT_NE(check.find(last), std::string::npos) << max_iterations;
    EXPECT_EQ(check.find(beyond), std::string::npos) << max_iterations;
    EXPECT_NE(check.find("*** ICCG not converged ***\n"), std::string::npos);
    // The returned vector is the best iterate; after n + 10 iterations it solves the system.
    if (max_iterations == 0) {
      EXPECT_LT(relative_difference(dense_solve(to_dense(S), S.rhs), system->solution), 1e-8);
    }
    system_equation_free(&system);
  }
}

TEST_F(ConvergenceTest, NegativeLimitRunsNoIteration) {
  qv_grid::LowerSystem S = laplacian_1d(6);
  controls.MAX_ITERATIONS = -1;
  for (int threads : {1, 2}) {
    parallel_type = threads > 1;
    parallelFlag = threads > 1;
    numthreads = numBlockICCG = threads;
    controls.total_iterations = 0;
    _SYSTEM_EQUATION *system = make_system(S, 0);
    sparse_matrix_solver(system->matrix, system->RHS, system->solution, system, &controls, nullptr);
    EXPECT_EQ(controls.status, 0);
    EXPECT_EQ(controls.iterations, 0);
    EXPECT_EQ(controls.total_iterations, 0);
    EXPECT_EQ(controls.residual, controls.initial_residual);
    for (int i = 0; i < S.n; i++) EXPECT_EQ(system->solution[i], 0.0);
    system_equation_free(&system);
  }
}

}  // namespace
