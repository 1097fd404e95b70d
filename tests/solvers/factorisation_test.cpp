// Scaling and incomplete Cholesky factorisation with the diagonal shift loop.
#include "solver_fixture.h"
#include "solvers/ic_factorisation.h"

using namespace qv_test;

namespace {

// [[1, 1], [1, 1 + eps]]: the second pivot is eps times the shift.
qv_grid::LowerSystem nearly_singular(double eps) { return from_dense({{1, 1}, {1, 1 + eps}}, {1, 1}); }

class ShiftTest : public SolverTest {
 protected:
  _SYSTEM_EQUATION *system = nullptr;
  void factorise(const qv_grid::LowerSystem &S) {
    controls.scaling = 0;
    system = make_system(S, 0);
    sparse_matrix_preconditioning(system->matrix, system, &controls);
  }
  void TearDown() override {
    system_equation_free(&system);
    SolverTest::TearDown();
  }
};

TEST_F(ShiftTest, NoRaiseNeededWritesShiftOne) {
  for (double accel : {0.0, 0.5, 1.0}) {
    controls.accel_factor = accel;
    factorise(laplacian_1d(4));
    EXPECT_EQ(controls.accel_factor, 1.0);
    system_equation_free(&system);
  }
  EXPECT_EQ(check_text(), "shift =1.000000\nshift =1.000000\nshift =1.000000\n");
  EXPECT_EQ(print_out_text(), "");
}

TEST_F(ShiftTest, StartsFromTheGivenFactor) {
  controls.accel_factor = 3.0;
  factorise(laplacian_1d(4));
  EXPECT_EQ(controls.accel_factor, 3.0);
  // Pivots of diag(2) * 3 minus the couplings.
  EXPECT_DOUBLE_EQ(1.0 / system->matrix->Diag[0], 6.0);
  EXPECT_DOUBLE_EQ(1.0 / system->matrix->Diag[1], 6.0 - 1.0 / 6.0);
  EXPECT_EQ(print_out_text(), "");
}

TEST_F(ShiftTest, SmallPivotRaisesTheShift) {
  controls.accel_factor = 1.0;
  factorise(nearly_singular(5e-7));
  EXPECT_NEAR(controls.accel_factor, 1.01, 1e-12);
  EXPECT_EQ(print_out_text(), "*** Accelation facter = 1.01 ***\n");
  EXPECT_EQ(check_text(), "shift =1.010000\n");
}

TEST_F(ShiftTest, FixedShiftIsNeverRaised) {
  controls.accel_factor = 2.0;  // ACCEL_FACTOR -2
  controls.accel_fixed = 1;
  factorise(nearly_singular(-0.4));  // pivot 2 * 0.6 - 1 = 0.2 at the fixed shift
  EXPECT_EQ(controls.accel_factor, 2.0);
  EXPECT_NEAR(1.0 / system->matrix->Diag[1], 2 * 0.6 - 0.5, 1e-12);
}

TEST_F(ShiftTest, ShiftAtFiveIsNotRaised) {
  controls.accel_factor = 5.0;
  factorise(from_dense({{1, 2.2}, {2.2, 1}}, {1, 1}));  // pivot 5 - 4.84/5 > 0 anyway
  EXPECT_EQ(controls.accel_factor, 5.0);
  system_equation_free(&system);
  controls.accel_factor = 5.0;
  factorise(from_dense({{1, 5.1}, {5.1, 1}}, {1, 1}));  // pivot 5 - 26.01/5 < 0: used as it is
  EXPECT_EQ(controls.accel_factor, 5.0);
  EXPECT_NEAR(1.0 / system->matrix->Diag[1], 5 - 26.01 / 5, 1e-12);
}

TEST_F(ShiftTest, NegativeDiagonalIsNeitherShiftedNorRaising) {
  controls.accel_factor = 2.0;
  factorise(from_dense({{4, 0}, {0, -3}}, {1, 1}));
  EXPECT_EQ(controls.accel_factor, 2.0);
  EXPECT_DOUBLE_EQ(system->matrix->Diag[1], -1.0 / 3.0);
  EXPECT_DOUBLE_EQ(system->matrix->Diag[0], 1.0 / 8.0);
}

TEST_F(ShiftTest, ZeroPivotStopsTheRun) {
  controls.accel_fixed = 1;
  controls.accel_factor = 1.0;
  EXPECT_EXIT(factorise(nearly_singular(0.0)), ::testing::ExitedWithCode(1),
              "Zero division Incomplete Cholesky Dicomposition at  2\\.");
  // A zero pivot of a row that may not be shifted (zero diagonal) is not inverted either.
  controls.accel_fixed = 0;
  EXPECT_EXIT(factorise(from_dense({{0, 0}, {0, 1}}, {1, 1})), ::testing::ExitedWithCode(1),
              "Zero division Incomplete Cholesky Dicomposition at  1\\.");
}

TEST_F(ShiftTest, UnchangedMatrixIsNotFactorisedAgain) {
  factorise(laplacian_1d(5));
  sparse_matrix_preconditioning(system->matrix, system, &controls);
  EXPECT_EQ(check_text(), "shift =1.000000\n");
}

TEST_F(ShiftTest, ParallelFormWithOneBlockDropsNothing) {
  qv_grid::LowerSystem S = laplacian_3d(3);
  controls.scaling = 0;
  system = make_system(S, 0);
  _SYSTEM_EQUATION *serial = make_system(S, 0);
  numthreads = numBlockICCG = 1;
  icdcmp_openmp(S.n, system->matrix, &controls);
  EXPECT_EQ(check_text(), "No. of dropping elements =0\n");
  icdcmp_sequential(S.n, serial->matrix, &controls);
  for (int i = 0; i < S.n; i++) EXPECT_DOUBLE_EQ(system->matrix->Diag[i], serial->matrix->Diag[i]);
  for (int p = 0; p < (int)S.index.size(); p++) EXPECT_DOUBLE_EQ(system->matrix->L[p], serial->matrix->L[p]);
  system_equation_free(&serial);
}

TEST_F(ShiftTest, ParallelAndOneThreadBlockFormsAgree) {
  qv_grid::LowerSystem S = qv_grid::assemble(qv_grid::EdgeGrid(3, 3, 4), false, 1.0);
  controls.scaling = 0;
  system = make_system(S, 0);
  _SYSTEM_EQUATION *one = make_system(S, 0);
  numthreads = numBlockICCG = 3;
  icdcmp_openmp(S.n, system->matrix, &controls);
  controls.accel_factor = 1.0;
  icdcmp_c_block(S.n, one->matrix, &controls);
  std::string check = check_text();
  size_t first = check.find("No. of dropping elements =");
  ASSERT_NE(first, std::string::npos);
  std::string line = check.substr(first, check.find('\n', first) - first + 1);
  EXPECT_NE(line, "No. of dropping elements =0\n");
  EXPECT_EQ(check, line + line);  // both count the same dropped couplings
  for (int i = 0; i < S.n; i++) EXPECT_DOUBLE_EQ(system->matrix->Diag[i], one->matrix->Diag[i]);
  system_equation_free(&one);
}

// Three blocks of the nearly singular pair, coupled across the block cuts: the
// first pass raises the shift, and the count printed is that of the pass whose
// factors are kept (two couplings cross the cuts).
TEST_F(ShiftTest, DroppedCountIsThatOfTheKeptPass) {
  const double e = 5e-7, c = 0.1;
  qv_grid::LowerSystem S = from_dense({{1, 1, 0, 0, 0, 0},
                                       {1, 1 + e, c, 0, 0, 0},
                                       {0, c, 1, 1, 0, 0},
                                       {0, 0, 1, 1 + e, c, 0},
                                       {0, 0, 0, c, 1, 1},
                                       {0, 0, 0, 0, 1, 1 + e}},
                                      {1, 1, 1, 1, 1, 1});
  controls.scaling = 0;
  system = make_system(S, 0);
  _SYSTEM_EQUATION *one = make_system(S, 0);
  numthreads = numBlockICCG = 3;
  controls.accel_factor = 1.0;
  icdcmp_openmp(S.n, system->matrix, &controls);
  double raised = controls.accel_factor;
  ASSERT_GT(raised, 1.0);
  std::string retried = check_text();
  controls.accel_factor = raised;  // one pass at the kept shift
  controls.accel_fixed = 1;
  icdcmp_c_block(S.n, one->matrix, &controls);
  std::string check = check_text();
  std::string once = check.substr(retried.size());
  ASSERT_EQ(once.rfind("No. of dropping elements =", 0), 0u);
  EXPECT_EQ(once, "No. of dropping elements =2\n");
  EXPECT_EQ(retried, once);
  for (int i = 0; i < S.n; i++) EXPECT_DOUBLE_EQ(system->matrix->Diag[i], one->matrix->Diag[i]);
  system_equation_free(&one);
}

TEST_F(ShiftTest, ScalingGivesUnitDiagonal) {
  controls.scaling = 1;
  system = make_system(from_dense({{4, 1, 0}, {1, -4, 2}, {0, 2, 9}}, {1, 1, 1}), 0);
  sparse_matrix_preconditioning(system->matrix, system, &controls);
  _SPARSE_MATRIX *A = system->matrix;
  EXPECT_EQ(A->scaled, 1);
  EXPECT_EQ(A->factorized, 1);
  EXPECT_DOUBLE_EQ(A->D[0], 0.5);
  EXPECT_DOUBLE_EQ(A->D[1], 0.5);
  EXPECT_DOUBLE_EQ(A->matrix_lower[0], 1.0);
  EXPECT_DOUBLE_EQ(A->matrix_lower[2], -1.0);
  EXPECT_DOUBLE_EQ(A->matrix_lower[1], 0.25);
}

TEST_F(ShiftTest, GaussSeidelCodeKeepsTheDiagonal) {
  controls.scaling = 0;
  system = make_system(laplacian_1d(4), 1);
  EXPECT_EQ(system->matrix->factorizable, 0);
  sparse_matrix_preconditioning(system->matrix, system, &controls);
  for (int i = 0; i < 4; i++) EXPECT_EQ(system->matrix->Diag[i], 2.0);
  EXPECT_EQ(check_text(), "");
}

TEST_F(ShiftTest, VariantsWithoutCallers) {
  qv_grid::LowerSystem S = laplacian_3d(3);
  controls.scaling = 0;
  system = make_system(S, 0);
  _SYSTEM_EQUATION *ref = make_system(S, 0);
  icdcmp_sequential(S.n, ref->matrix, &controls);
  // The pivots alone of a diagonal-coupling factorisation.
  dicdcmp_sequential(S.n, system->matrix, &controls);
  EXPECT_DOUBLE_EQ(system->matrix->Diag[0], 6.0);
  EXPECT_DOUBLE_EQ(system->matrix->Diag[1], 6.0 - 1.0 / 6.0);
  // The iterative block forms reach the sequential factor on one block.
  numthreads = numBlockICCG = 1;
  controls.accel_factor = 1.0;
  controls.accel_fixed = 0;
  icdcmp_block_iterative(S.n, system->matrix, &controls);
  for (int i = 0; i < S.n; i++) EXPECT_NEAR(system->matrix->Diag[i], ref->matrix->Diag[i], 1e-14);
  EXPECT_NE(check_text().find("shift =1.000000, count =4\n"), std::string::npos);
  numthreads = numBlockICCG = 2;
  controls.accel_factor = 1.0;
  controls.accel_fixed = 0;
  icdcmp_openmp_iterative(S.n, system->matrix, &controls);
  for (int i = 0; i < S.n; i++) EXPECT_TRUE(std::isfinite(system->matrix->Diag[i]));
  system_equation_free(&ref);
}

}  // namespace
