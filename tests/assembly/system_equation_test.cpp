// The system record of the solve phase and the diagonal scaling of its matrix.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "solvers/diagonal_scaling.h"
#include "assembly/matrix_profile.h"
#include "assembly/run_system.h"
#include "core/blocked_read_write.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "solvers/sparse_matrix.h"
#include "test_support.h"

namespace {

// Lower profile of the full 3 x 3 pattern: rows {1}, {1 2}, {1 2 3}.
_MATRIX_PROFILE *full_lower(int n) {
  _MATRIX_PROFILE *p = create_matrix_profile(n);
  p->type = 1;
  _LINKED_LIST_INT *lists = begin_profile_lists(n);
  _CONNECTION_VECTOR *c = create_connection_vector(n);
  for (int i = 1; i <= n; i++) append_connection(c, i);
  symmetric_put_numbers_in_list(c, lists);
  set_profile_index(p, lists);
  free_connection_vector(&c);
  end_profile_lists(&lists);
  return p;
}

struct Controls {
  _CG_ITERATION controls{};
  _CG_ITERATION *saved = cg_iteration;
  CALCULATION saved_calculation = calculation;
  int saved_asym = matrix_asymmetry;
  explicit Controls(int solver) {
    controls.SOLVER = solver;
    cg_iteration = &controls;
    calculation = CALCULATION{};
    matrix_asymmetry = 0;
  }
  ~Controls() {
    cg_iteration = saved;
    calculation = saved_calculation;
    matrix_asymmetry = saved_asym;
  }
};

TEST(SystemEquation, CreatedOnTheStoredProfileWithRAndWorkArrays) {
  qvtest::RunDirectory run;
  Controls controls(1);
  calculation.TRANSIENT = 1;
  _MATRIX_PROFILE *p = full_lower(3);
  ffile_open(ffile_system_matrices, "w");
  write_matrix_profile(ffile_system_matrices, p);
  ffile_close(ffile_system_matrices);
  const double t[6] = {4, 1, 5, 0, 2, 6};
  ffile_open(ffile_t_matrix, "w");
  blocked_write(t, sizeof(double), 6, ffile_t_matrix);
  ffile_close(ffile_t_matrix);
  _SYSTEM_EQUATION *s = system_equation_create(3, 6);
  EXPECT_EQ(s->solver, 12);  // SOLVER 1 of a symmetric run
  EXPECT_EQ(cg_iteration->SOLVER, 12);
  ASSERT_NE(s->r_matrix, nullptr);
  EXPECT_NE(s->r_matrix->matrix_lower, s->matrix->matrix_lower);
  EXPECT_EQ(s->r_shares_matrix, 0);
  EXPECT_EQ(s->matrix->profile->no_elements_in_rows[2], 2);
  ASSERT_NE(s->works, nullptr);
  ASSERT_NE(s->iwork, nullptr);
  _SPARSE_MATRIX *T = t_matrix_read(s);
  EXPECT_EQ(std::vector<double>(T->matrix_lower, T->matrix_lower + 6), std::vector<double>(t, t + 6));
  // A linear run without changes does not read again.
  T->matrix_lower[0] = -1;
  t_matrix_read(s);
  EXPECT_EQ(T->matrix_lower[0], -1);
  // Product with a mask that hides the second unknown.
  const double x[3] = {1, 10, 100};
  const unsigned char mask[3] = {1, 0, 1};
  T->matrix_lower[0] = 4;
  double y[3] = {7, 7, 7};
  product_of_matrix_and_vector(T, x, y, mask, 1);
  EXPECT_EQ(y[0], 4 * 1 + 0 + 0 * 100);
  EXPECT_EQ(y[1], 1 * 1 + 2 * 100);
  EXPECT_EQ(y[2], 0 * 1 + 6 * 100);
  system_equation_free(&s);
  EXPECT_EQ(s, nullptr);
  free_matrix_profile(&p);
}

// The varying conductors' part of R (TEMP_DEPEND) returns to an R read
// afresh: symmetric parts into both halves of an asymmetric R, the
// steady-current motion terms with their own upper values.
TEST(SystemEquation, VariableConductivityPartReturnsToBothHalvesOfR) {
  for (int steady : {0, 1}) {
    qvtest::RunDirectory run;
    Controls controls(6);
    calculation.TRANSIENT = 1;
    calculation.TEMP_DEPEND = 1;
    calculation.STEADY_CURRENT = steady;
    matrix_asymmetry = 1;
    _MATRIX_PROFILE *p = full_lower(2);
    ffile_open(ffile_system_matrices, "w");
    write_matrix_profile(ffile_system_matrices, p);
    ffile_close(ffile_system_matrices);
    _SYSTEM_EQUATION *s = system_equation_create(2, 3);
    ASSERT_NE(s->r_matrix, nullptr);
    ASSERT_NE(s->r_matrix_nonlinear, nullptr);
    _SPARSE_MATRIX *R = s->r_matrix, *R_nl = s->r_matrix_nonlinear;
    ASSERT_NE(R->matrix_upper, nullptr);
    // Never R's own upper values: an update would add R to itself.
    EXPECT_NE(R_nl->matrix_upper, R->matrix_upper);
    EXPECT_EQ(R_nl->matrix_upper != nullptr, steady == 1);
    for (int k = 0; k < 3; k++) {
      R->matrix_lower[k] = R->matrix_upper[k] = 10.0 * (k + 1);
      R_nl->matrix_lower[k] = k + 1;
      if (R_nl->matrix_upper != nullptr) R_nl->matrix_upper[k] = -(k + 1);
    }
    update_non_linear_r_matrix(R, R_nl);
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(R->matrix_lower[k], 11.0 * (k + 1)) << k;
      EXPECT_EQ(R->matrix_upper[k], (steady ? 9.0 : 11.0) * (k + 1)) << k;
    }
    system_equation_free(&s);
    free_matrix_profile(&p);
  }
}

TEST(SystemEquation, ProfileOtherThanTheCountsStops) {
  qvtest::RunDirectory run;
  Controls controls(2);
  _MATRIX_PROFILE *p = full_lower(3);
  ffile_open(ffile_system_matrices, "w");
  write_matrix_profile(ffile_system_matrices, p);
  ffile_close(ffile_system_matrices);
  EXPECT_EXIT(system_equation_create(3, 5), testing::ExitedWithCode(1), "system_matrices");
  free_matrix_profile(&p);
}

// A matrix record on a profile and value array for the scaling routines.
struct Scaled {
  _MATRIX_PROFILE *p;
  _SPARSE_MATRIX A{};
  std::vector<double> values, D;
  Scaled(int n, std::vector<double> v, int c) : p(full_lower(n)), values(std::move(v)), D(n, 0.0) {
    A.n = n;
    A.profile = p;
    A.matrix_lower = values.data();
    A.D = D.data();
    (void)c;
  }
  ~Scaled() { free_matrix_profile(&p); }
};

TEST(DiagonalScaling, FactorsAndScaledDiagonals) {
  qvtest::RunDirectory run;
  {
    Scaled s(1, {4.0}, 1);
    rscale_c(1, &s.A);
    EXPECT_EQ(s.D[0], 0.5);
    EXPECT_EQ(s.values[0], 1.0);
  }
  {
    Scaled s(1, {-4.0}, 1);
    rscale_c(1, &s.A);
    EXPECT_EQ(s.D[0], 0.5);
    EXPECT_EQ(s.values[0], -1.0);
  }
  {
    Scaled s(1, {3.0, 4.0}, 2);
    cscale_c(1, &s.A);
    EXPECT_NEAR(s.D[0], 1 / std::sqrt(5.0), 1e-15);
    EXPECT_NEAR(s.values[0], 0.6, 1e-15);
    EXPECT_NEAR(s.values[1], 0.8, 1e-15);
  }
  {
    // Row 2 has a zero diagonal; its largest scaled entry is |a21| D1 = 4 * 0.5 = 2.
    Scaled s(2, {4.0, 4.0, 0.0}, 1);
    rscale_c(2, &s.A);
    EXPECT_EQ(s.D[1], 0.5);
    EXPECT_NE(run.check_text().find("Diagonal Matrix[2] = 0\n"), std::string::npos);
  }
}

TEST(DiagonalScaling, UnusableDiagonalIsReportedNotMadeInfinite) {
  qvtest::RunDirectory run;
  {
    // Zero diagonal with nothing to scale by.
    Scaled s(2, {4.0, 0.0, 0.0}, 1);
    rscale_c(2, &s.A);
    EXPECT_TRUE(std::isfinite(s.D[1]));
    EXPECT_NE(run.check_text().find("has no off-diagonal entry"), std::string::npos);
  }
  {
    Scaled s(1, {NAN}, 1);
    rscale_c(1, &s.A);
    EXPECT_EQ(s.D[0], 1.0);
    EXPECT_NE(run.check_text().find("is not a finite number"), std::string::npos);
  }
  {
    // Asymmetric form, 0-based columns, rows by their counts below the diagonal.
    std::vector<int> index = {0, 0, 1}, below = {0, 1};
    std::vector<double> lower = {INFINITY, 1.0, 2.0}, upper = lower, D(2);
    matrix_scaling(2, index.data(), below.data(), lower.data(), upper.data(), D.data());
    EXPECT_EQ(D[0], 1.0);
    EXPECT_NEAR(D[1], 1 / std::sqrt(2.0), 1e-15);
  }
}

TEST(SlidingBlocks, CombinationsOfTheTAndRBlocks) {
  double saved_theta = theta_method_theta;
  theta_method_theta = 0.5;
  // Main values 2, block values 3 in each record.
  std::vector<double> t_values = {9, 9, 1, 2, 3}, r_values = {9, 9, 10, 20, 30};
  _SPARSE_MATRIX tb{}, rb{}, T{}, R{};
  tb.no_entries = rb.no_entries = 3;
  tb.matrix_lower = t_values.data() + 2;
  rb.matrix_lower = r_values.data() + 2;
  T.next = &tb;
  R.next = &rb;
  T.block_factor = 1.0;
  R.block_factor = -1.0;
  sliding_t_matrix_minus_r_matrix(&T, &R);  // R not combined yet: nothing
  EXPECT_EQ(t_values[2], 1.0);
  sliding_r_matrix_plus_t_matrix(&T, &R);  // R += T (b / f), b = -0.5
  EXPECT_EQ(T.block_factor, -0.5);
  EXPECT_EQ(r_values[2], 10.0 - 0.5);
  sliding_r_matrix_plus_t_matrix(&T, &R);  // a second call changes nothing
  EXPECT_EQ(r_values[2], 10.0 - 0.5);
  sliding_t_matrix(&T, &R);  // T block times theta, then plus R block
  EXPECT_EQ(T.block_factor, 0.5);
  EXPECT_EQ(R.block_factor, 0.5);
  EXPECT_EQ(t_values[3], 2.0 * 0.5 + (20.0 - 1.0));
  EXPECT_EQ(t_values[0], 9.0);  // main values untouched
  sliding_t_matrix_minus_r_matrix(&T, &R);
  EXPECT_EQ(t_values[3], 1.0);
  theta_method_theta = saved_theta;
}

}  // namespace
