// Scaling and incomplete Cholesky factorisation with the diagonal shift loop.
#include <complex>

#include "solver_fixture.h"
#include "solvers/ic_factorisation.h"

using namespace qv_test;

namespace {

// [[1, 1], [1, 1 + eps]]: the second pivot is eps times the shift.
qv_grid::LowerSystem nearly_singular(double eps) { return from_dense({{1, 1}, {1, 1 + eps}}, {1, 1}); }

// Fixture that owns one system per test. factorise overwrites the pointer without freeing what it
// held, so a test that factorises twice has to free the system in between; TearDown frees the last
// one before the base class cleans up.
class ShiftTest : public SolverTest {
 protected:
  _SYSTEM_EQUATION *system = nullptr;
  // Scaling is switched off so that the pivots follow directly from the matrix entries and the
  // shift; with it on, the entries would first be rescaled and the worked numbers below would not
  // hold.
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
  // Start factors below 1 are brought up to 1, and doing so does not count as a raise: the
  // print-out stays empty while the check text gets its one line per factorisation.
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
  // The factor in controls is both input and output: it is read as the first shift to try and
  // holds the shift of the kept factors afterwards.
  EXPECT_EQ(controls.accel_factor, 3.0);
  // Pivots of diag(2) * 3 minus the couplings.
  EXPECT_DOUBLE_EQ(1.0 / system->matrix->Diag[0], 6.0);
  // Diag holds reciprocal pivots, hence the inversion. The first pivot is 3 * 2 = 6; the coupling
  // of size 1 then takes 1 * 1 / 6 from the shifted diagonal 6 of the second row.
  EXPECT_DOUBLE_EQ(1.0 / system->matrix->Diag[1], 6.0 - 1.0 / 6.0);
  EXPECT_EQ(print_out_text(), "");
}

TEST_F(ShiftTest, SmallPivotRaisesTheShift) {
  controls.accel_factor = 1.0;
  // At shift 1 the second pivot is 1 + 5e-7 - 1 = 5e-7, which is too small. One step to 1.01 gives
  // about 1.01 - 1 / 1.01 = 0.0199, which passes, so the loop ends there and the check text shows
  // only the final shift.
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
  // The first pivot is the shifted diagonal 2, so the coupling takes 1 / 2 from the second: 1.2 -
  // 0.5 = 0.7.
  EXPECT_NEAR(1.0 / system->matrix->Diag[1], 2 * 0.6 - 0.5, 1e-12);
}

TEST_F(ShiftTest, ShiftAtFiveIsNotRaised) {
  controls.accel_factor = 5.0;
  factorise(from_dense({{1, 2.2}, {2.2, 1}}, {1, 1}));  // pivot 5 - 4.84/5 > 0 anyway
  EXPECT_EQ(controls.accel_factor, 5.0);
  system_equation_free(&system);
  controls.accel_factor = 5.0;
  // 26.01 / 5 = 5.202 leaves a pivot of -0.202. At a shift of 5 the loop accepts even a negative
  // pivot, so Diag is finite but negative and the factor comes back unchanged.
  factorise(from_dense({{1, 5.1}, {5.1, 1}}, {1, 1}));  // pivot 5 - 26.01/5 < 0: used as it is
  EXPECT_EQ(controls.accel_factor, 5.0);
  EXPECT_NEAR(1.0 / system->matrix->Diag[1], 5 - 26.01 / 5, 1e-12);
}

// The shift multiplies positive diagonals only: 4 becomes 8 and Diag 1 / 8, while -3 stays -3 and
// Diag is -1 / 3. A negative pivot in such a row does not ask for a larger shift, since raising it
// could not change the row's own diagonal.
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
  // With eps 0 the second pivot is 1 - 1 / 1 = 0 and the fixed shift rules out a retry. The row in
  // the message counts from 1. EXPECT_EXIT runs the statement in a child process, so the system
  // pointer of this process stays null.
  EXPECT_EXIT(factorise(nearly_singular(0.0)), ::testing::ExitedWithCode(1),
              "Zero division Incomplete Cholesky Dicomposition at  2\\.");
  // A zero pivot of a row that may not be shifted (zero diagonal) is not inverted either.
  controls.accel_fixed = 0;
  EXPECT_EXIT(factorise(from_dense({{0, 0}, {0, 1}}, {1, 1})), ::testing::ExitedWithCode(1),
              "Zero division Incomplete Cholesky Dicomposition at  1\\.");
}

TEST_F(ShiftTest, UnchangedMatrixIsNotFactorisedAgain) {
  factorise(laplacian_1d(5));
  // The check text accumulates over calls, so a second factorisation would show as a second shift
  // line; a single line proves that this call reused the factors.
  sparse_matrix_preconditioning(system->matrix, system, &controls);
  EXPECT_EQ(check_text(), "shift =1.000000\n");
}

TEST_F(ShiftTest, ParallelFormWithOneBlockDropsNothing) {
  qv_grid::LowerSystem S = laplacian_3d(3);
  controls.scaling = 0;
  system = make_system(S, 0);
  _SYSTEM_EQUATION *serial = make_system(S, 0);
  // The thread count and the block count are globals read by the block forms, and they are set
  // together. One block spans every row, so no coupling can cross a cut and the factors have to
  // match the sequential ones.
  numthreads = numBlockICCG = 1;
  icdcmp_openmp(S.n, system->matrix, &controls);
  // Read before the sequential form runs, so that the text holds the output of the parallel form
  // alone.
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
  // The first factorisation may have left another shift in controls; resetting it makes both forms
  // start from the same one.
  controls.accel_factor = 1.0;
  icdcmp_c_block(S.n, one->matrix, &controls);
  std::string check = check_text();
  size_t first = check.find("No. of dropping elements =");
  ASSERT_NE(first, std::string::npos);
  // Cuts out the first count line including its newline. Comparing the whole text with this line
  // twice also shows that neither form writes anything else there.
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
  // Three blocks of two rows cut the matrix between rows 2 and 3 and between rows 4 and 5, exactly
  // where the couplings c sit. Without them each block is the pair whose second pivot is 5e-7 at
  // shift 1, so a raise is certain.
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
  // Starting at the raised shift and fixing it makes the one-thread form do a single pass with the
  // same shift, which gives the reference for both the count and the pivots.
  controls.accel_factor = raised;  // one pass at the kept shift
  controls.accel_fixed = 1;
  icdcmp_c_block(S.n, one->matrix, &controls);
  std::string check = check_text();
  // The text still begins with the output of the first call, so that prefix is cut off to leave
  // the output of the single pass.
  std::string once = check.substr(retried.size());
  ASSERT_EQ(once.rfind("No. of dropping elements =", 0), 0u);
  EXPECT_EQ(once, "No. of dropping elements =2\n");
  // Had the count been summed over the passes it would be at least 4, and printing it on each pass
  // would give several lines.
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
  // D is 1 / sqrt(|a_ii|), so 4 and -4 both give 0.5. Each entry is multiplied by D of its row and
  // of its column: the coupling 1 becomes 0.5 * 1 * 0.5 = 0.25, and the diagonal -4 becomes -1,
  // keeping its sign.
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
  // Here Diag holds the matrix diagonal itself, not the reciprocal of a pivot. No factorisation
  // runs, so no shift line is written.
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
  // This form leaves the pivots themselves in Diag, so they are compared without the inversion
  // that the other factorisations need.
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
  // With two blocks the result is not compared with the sequential factor; the test asks only for
  // finite pivots.
  for (int i = 0; i < S.n; i++) EXPECT_TRUE(std::isfinite(system->matrix->Diag[i]));
  system_equation_free(&ref);
}

// The complex factor of a solve on threads (each row computed after the rows
// it names, the rows of a level shared by the threads) is the one-thread
// factor bit for bit: as it is, after raises of the shift that two rows ask
// for, and a zero pivot stops the run at the row where one thread stops.
TEST_F(ShiftTest, ComplexFactorOnThreadsIsTheOneThreadFactor) {
  // K gives the real part and C the imaginary part on the same profile. C comes from a
  // conductivity of 40 where x < 0.5 and 0 elsewhere, so the matrix has both conducting rows and
  // purely real ones.
  qv_grid::SplitSystem sp = qv_grid::assemble_split(
      qv_grid::EdgeGrid(7, 6, 6), false, [](double x, double, double) { return x < 0.5 ? 40.0 : 0.0; });
  const qv_grid::LowerSystem &K = sp.K;
  const int n = K.n, m = (int)K.index.size();
  const int *rp = K.row_head_pointers.data();
  // Complex values are interleaved: entry p has its real part at 2p and its imaginary part at 2p +
  // 1. Diag uses the same layout per row.
  std::vector<double> a(2 * m);
  for (int p = 0; p < m; p++) {
    a[2 * p] = K.values[p];
    a[2 * p + 1] = sp.C[p];
  }
  struct Factor {
    std::vector<double> L, Diag;
    double shift;
  };
  // Each call sets all the globals and controls it depends on, so a shift raised in one run cannot
  // leak into the next. Parallel mode stays on even for one thread. The factors are copied out
  // because the system is freed before returning.
  auto factorise_complex = [&](int threads, const std::vector<double> &values) {
    parallel_type = parallelFlag = 1;
    numthreads = numBlockICCG = threads;
    controls.SOLVER = 0;
    controls.scaling = 0;
    controls.accel_factor = 1.0;
    controls.accel_fixed = 0;
    _SYSTEM_EQUATION *complex = system_equation_create(n, m, 0, 1, &controls);
    _SPARSE_MATRIX *A = complex->matrix;
    for (int i = 0; i <= n; i++) A->profile->row_head_pointers[i] = rp[i];
    // The row counts leave out the diagonal, which is the last entry of each row; hence the extra
    // - 1.
    for (int i = 0; i < n; i++) A->profile->no_elements_in_rows[i] = rp[i + 1] - rp[i] - 1;
    for (int p = 0; p < m; p++) A->profile->index[p] = K.index[p];
    for (int k = 0; k < 2 * m; k++) A->matrix_lower[k] = values[k];
    sparse_matrix_preconditioning(A, complex, &controls);
    Factor f{std::vector<double>(A->L, A->L + 2L * m), std::vector<double>(A->Diag, A->Diag + 2L * n),
             controls.accel_factor};
    system_equation_free(&complex);
    return f;
  };
  auto same_on_threads = [&](const std::vector<double> &values, const char *what) {
    const Factor one = factorise_complex(1, values);
    for (int threads : {2, 3, 5}) {
      // The search starts after the text already written, so a thread message of an earlier run
      // cannot satisfy the check.
      long before = (long)check_text().size();
      const Factor many = factorise_complex(threads, values);
      EXPECT_NE(check_text().find("Threads of the factorisation =", before), std::string::npos) << what;
      EXPECT_EQ(many.shift, one.shift) << what << " on " << threads;
      EXPECT_TRUE(many.Diag == one.Diag) << what << " on " << threads;
      EXPECT_TRUE(many.L == one.L) << what << " on " << threads;
    }
    return one;
  };
  const Factor plain = same_on_threads(a, "as assembled");
  EXPECT_EQ(plain.shift, 1.0);

  // Two conducting rows whose real pivot falls below a tenth of their
  // diagonal at shift 1: the shift rises until both pass.
  std::vector<double> raised = a;
  for (int from : {n / 3, 2 * n / 3}) {
    // Looks for the next row with a positive imaginary diagonal. The loop has no bound of its own
    // and relies on the grid having such a row at or after both starting points.
    int r = from;
    while (a[2 * (rp[r + 1] - 1) + 1] <= 0) r++;
    const int g = rp[r + 1] - 1;
    const double pivot = (1.0 / std::complex<double>(plain.Diag[2 * r], plain.Diag[2 * r + 1])).real();
    const double coupled = a[2 * g] + 0.001 - pivot;  // what the earlier rows take from the diagonal
    ASSERT_GT(coupled, 0.0);
    // With d the new diagonal, the real pivot at shift 1 is d + 0.001 - coupled = 0.05 d, below a
    // tenth of d. At shift 1.05 the same sum is 0.1 d, and the larger pivots of earlier rows take
    // even less, so the final shift lies well inside the bounds 1 and 1.2.
    raised[2 * g] = (coupled - 0.001) / 0.95;
  }
  const Factor shifted = same_on_threads(raised, "raised");
  EXPECT_GT(shifted.shift, 1.0);
  EXPECT_LT(shifted.shift, 1.2);

  std::vector<double> broken = a;
  const int bad = n / 2;
  // A NaN diagonal is reported like a zero pivot. It spreads to later rows coupled to this one, so
  // the threads must still name this row, the first to fail.
  broken[2 * (rp[bad + 1] - 1)] = NAN;
  // The solver has already started threads, which a plain fork would not carry over. In this style
  // the child process starts the test program afresh and runs this test again up to the death
  // check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string at = "Zero division Incomplete Cholesky Dicomposition at  " + std::to_string(bad + 1) + "\\.";
  EXPECT_EXIT(factorise_complex(1, broken), ::testing::ExitedWithCode(1), at);
  EXPECT_EXIT(factorise_complex(4, broken), ::testing::ExitedWithCode(1), at);
}

}  // namespace
