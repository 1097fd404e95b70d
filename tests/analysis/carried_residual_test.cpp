#include "analysis/carried_residual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "input/calculation.h"
#include "input/solver_controls.h"
#include "solvers/solve_controls.h"
#include "solvers/sparse_matrix.h"

namespace {

// A linear transient sliding run at theta 2/3 for the duration of a test.
struct SlidingThetaRun {
  int sliding = calculation.sliding_motion, transient = calculation.TRANSIENT, dc = Direct_Current,
      nonlinear = calculation.nonlinear_solution, position = calculation.position_iteration;
  double theta = theta_method_theta;
  SlidingThetaRun() {
    calculation.sliding_motion = 1;
    calculation.TRANSIENT = 1;
    Direct_Current = 0;
    calculation.nonlinear_solution = 0;
    calculation.position_iteration = 0;
    theta_method_theta = 2.0 / 3.0;
  }
  ~SlidingThetaRun() {
    calculation.sliding_motion = sliding;
    calculation.TRANSIENT = transient;
    Direct_Current = dc;
    calculation.nonlinear_solution = nonlinear;
    calculation.position_iteration = position;
    theta_method_theta = theta;
  }
};

// Full lower profile of 3 rows, asymmetric values: A(1,0) = -2, A(0,1) = -3,
// A(2,0) = 1, A(0,2) = 0.5, A(2,1) = -1, A(1,2) = -4, diagonal 7, 6, 9.
struct Asymmetric3 {
  int index[6] = {1, 1, 2, 1, 2, 3}, rows[4] = {0, 1, 3, 6}, below[3] = {0, 1, 2};
  double lower[6] = {7, -2, 6, 1, -1, 9}, upper[6] = {7, -3, 6, 0.5, -4, 9}, D[3] = {1, 1, 1};
  _MATRIX_PROFILE profile{};
  _SPARSE_MATRIX M{};
  Asymmetric3() {
    profile.type = 1;
    profile.n = 3;
    profile.count = 6;
    profile.index = index;
    profile.row_head_pointers = rows;
    profile.no_elements_in_rows = below;
    M.n = 3;
    M.no_entries = 6;
    M.asymmetric = 1;
    M.profile = &profile;
    M.matrix_lower = lower;
    M.matrix_upper = upper;
  }
  // As the solver leaves it: S = D A D in place, D kept.
  void scale(const double d[3]) {
    int k = 0;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j <= i; j++, k++) {
        lower[k] *= d[i] * d[j];
        upper[k] *= d[i] * d[j];
      }
    for (int i = 0; i < 3; i++) D[i] = d[i];
    M.scaling = 1;
    M.D = D;
  }
};

}  // namespace

// The kept residual is b - A x of the unscaled system, whether the solver
// scaled the matrix and b in place or not.
TEST(CarriedResidual, KeptResidualIsThatOfTheUnscaledSystem) {
  SlidingThetaRun run;
  const double b[3] = {1.0, -2.0, 0.5}, x[3] = {0.3, -0.2, 0.1}, d[3] = {0.5, 2.0, 0.25};
  // b - A x with A as listed above.
  const double Ax[3] = {7 * 0.3 - 3 * -0.2 + 0.5 * 0.1, -2 * 0.3 + 6 * -0.2 - 4 * 0.1, 1 * 0.3 - 1 * -0.2 + 9 * 0.1};
  for (bool scaled : {false, true}) {
    Asymmetric3 a;
    std::vector<double> rhs(b, b + 3);
    if (scaled) {
      a.scale(d);
      for (int i = 0; i < 3; i++) rhs[i] *= d[i];
    }
    _CARRIED_RESIDUAL carried;
    carried.rows.assign(3, 1);
    keep_step_residual(carried, 5, &a.M, rhs.data(), x, 3);
    ASSERT_EQ(carried.step, 5);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(carried.residual[i], b[i] - Ax[i], 1e-14) << scaled << " " << i;
  }
}

// The next step takes (1 - theta) / theta of it out of every row of the
// field, those with a rate term (row 1) as well, not out of a circuit's
// (row 2), and only when it starts from that step's solution.
TEST(CarriedResidual, DroppedFromTheFieldRowsOfTheNextStepOnly) {
  SlidingThetaRun run;
  _CARRIED_RESIDUAL carried;
  carried.rows = {1, 0, 0};
  carried.dropped = {1, 1, 0};
  carried.residual = {2.0, 4.0, -6.0};
  carried.solved = {1.0, 2.0, 3.0};
  carried.step = 7;
  const double x[3] = {1.0, 2.0, 3.0}, moved[3] = {1.0, 2.5, 3.0};
  struct Case {
    int step;
    const double *x_prev;
    double expected[3];
  } cases[] = {{8, x, {-1.0, -2.0, 0.0}}, {9, x, {0.0, 0.0, 0.0}}, {8, moved, {0.0, 0.0, 0.0}}};
  for (const Case &k : cases) {
    double rhs[3] = {0.0, 0.0, 0.0};
    drop_carried_residual(carried, k.step, k.x_prev, rhs, 3);
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(rhs[i], k.expected[i]) << k.step << " " << i;
  }
  theta_method_theta = 1.0;  // nothing is carried at theta 1
  EXPECT_FALSE(carried_residual_applies());
}

// A solution kept to be solved on from later (the correction placed back in
// time, N_BACK) keeps its residual: the step that goes on from it, however
// many steps the run solved since, takes that residual out; a solution that
// is not the last solve's keeps none.
TEST(CarriedResidual, KeptSolutionCarriesItsOwnResidual) {
  SlidingThetaRun run;
  _CARRIED_RESIDUAL carried;
  carried.rows = {1, 0, 1};
  carried.dropped = {1, 1, 1};
  carried.residual = {2.0, 4.0, -6.0};
  carried.solved = {1.0, 2.0, 3.0};
  carried.step = 7;
  const double kept[3] = {1.0, 2.0, 3.0}, later[3] = {5.0, 6.0, 7.0}, other[3] = {1.0, 2.0, 3.5};
  keep_residual_of_kept_solution(carried, kept, 3);
  carried.residual = {8.0, 8.0, 8.0};
  carried.solved.assign(later, later + 3);
  carried.step = 10;
  struct Case {
    const double *x_prev;
    double expected[3];
  } cases[] = {{kept, {-1.0, -2.0, 3.0}}, {other, {0.0, 0.0, 0.0}}};
  for (const Case &k : cases) {
    double rhs[3] = {0.0, 0.0, 0.0};
    drop_carried_residual(carried, 8, k.x_prev, rhs, 3);
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(rhs[i], k.expected[i]) << i;
  }
  keep_residual_of_kept_solution(carried, other, 3);
  double rhs[3] = {0.0, 0.0, 0.0};
  drop_carried_residual(carried, 8, kept, rhs, 3);
  for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(rhs[i], 0.0) << i;
}

// A linear theta step whose right-hand side cancelled to below ICCG_CONV
// (never below 1e-12) of the step matrix times the previous solution takes
// the zero solution and keeps the right-hand side as its residual; the
// matrix as the solver left it, scaled in place or not.
TEST(CarriedResidual, CancelledRightHandSideTakesTheZeroSolution) {
  SlidingThetaRun run;
  _CG_ITERATION controls{};
  _CG_ITERATION *saved = cg_iteration;
  cg_iteration = &controls;
  const double x_prev[3] = {0.3, -0.2, 0.1}, d[3] = {0.5, 2.0, 0.25};
  // A x_prev of the unscaled matrix.
  const double Ax[3] = {7 * 0.3 - 3 * -0.2 + 0.5 * 0.1, -2 * 0.3 + 6 * -0.2 - 4 * 0.1, 1 * 0.3 - 1 * -0.2 + 9 * 0.1};
  double norm = 0.0;
  for (double v : Ax) norm += v * v;
  norm = std::sqrt(norm);
  struct Case {
    double iccg_conv, share;  // |rhs| / |A x_prev|
    bool scaled, nonlinear, zeroed;
  } cases[] = {{1e-10, 8e-14, false, false, true},  {1e-10, 8e-14, true, false, true},
               {1e-10, 5e-11, false, false, true},  {1e-10, 2e-10, false, false, false},
               {1e-14, 5e-13, false, false, true},  {1e-14, 5e-12, true, false, false},
               {1e-6, 5e-7, true, false, true},     {1e-10, 8e-14, false, true, false}};
  for (const Case &k : cases) {
    controls.ICCG_CONV = k.iccg_conv;
    calculation.nonlinear_solution = k.nonlinear ? 1 : 0;
    Asymmetric3 a;
    if (k.scaled) {
      a.scale(d);
      a.M.scaled = 1;
    }
    const double b[3] = {0.6 * k.share * norm, 0.0, -0.8 * k.share * norm};
    double x[3] = {x_prev[0], x_prev[1], x_prev[2]};
    _CARRIED_RESIDUAL carried;
    carried.rows.assign(3, 1);
    double ratio = -1.0;
    const bool zeroed = zero_cancelled_step(carried, 4, &a.M, b, x, 3, &ratio);
    EXPECT_EQ(zeroed, k.zeroed) << k.iccg_conv << " " << k.share << " " << k.scaled;
    if (!zeroed) {
      EXPECT_EQ(x[0], x_prev[0]);
      EXPECT_EQ(carried.step, -1);
      continue;
    }
    EXPECT_NEAR(ratio, k.share, 1e-9 * k.share);
    EXPECT_EQ(carried.step, 4);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(x[i], 0.0);
      EXPECT_EQ(carried.solved[i], 0.0);
      EXPECT_EQ(carried.residual[i], b[i]);
    }
  }
  // Nothing to measure against after a zero solution.
  calculation.nonlinear_solution = 0;
  Asymmetric3 a;
  const double b[3] = {0.0, 0.0, 0.0};
  double x[3] = {0.0, 0.0, 0.0}, ratio = -1.0;
  _CARRIED_RESIDUAL carried;
  carried.rows.assign(3, 1);
  EXPECT_FALSE(zero_cancelled_step(carried, 4, &a.M, b, x, 3, &ratio));
  cg_iteration = saved;
}
