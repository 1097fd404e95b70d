// The asymmetric solvers on a thread team: the incomplete LU substitution on
// the threads is bitwise that of one thread, the product equal to rounding,
// and BiCGSTAB
// (real and complex) and the two GMRES forms give on several threads the
// one-thread solution to the tolerance (one thread: the plain solver, bit for
// bit; a thread count: the same iterates every time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "solver_fixture.h"
#include "solvers/ilu_threads.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_kernels.h"
#include "solvers/system_equation.h"

namespace {

using namespace qv_test;

// An asymmetric relative of an edge-element curl-curl and mass matrix on a
// grid of 7 x 6 x 8 bricks (no gauge): the upper entries differ from the
// lower ones by up to 30 %; complex: an imaginary part of the weight of the
// real one, also asymmetric. Lower profile, 0-based columns, diagonal last.
struct AsymmetricSystem {
  int n = 0, complex = 0;
  std::vector<int> rp, ne, index;
  std::vector<double> lower, upper, b;
};

AsymmetricSystem asymmetric_system(bool complex) {
  qv_grid::LowerSystem K = qv_grid::assemble(qv_grid::EdgeGrid(7, 6, 8), false, 40.0);
  AsymmetricSystem S;
  S.n = K.n;
  S.complex = complex;
  S.rp = K.row_head_pointers;
  const int c = complex ? 2 : 1, m = (int)K.index.size();
  S.lower.resize(c * m);
  S.upper.resize(c * m);
  for (int i = 0; i < S.n; i++) {
    S.ne.push_back(S.rp[i + 1] - S.rp[i] - 1);
    for (int p = S.rp[i]; p < S.rp[i + 1]; p++) {
      const bool diagonal = p == S.rp[i + 1] - 1;
      const double v = K.values[p], f = diagonal ? 1.0 : 1.0 + 0.15 * std::sin(1.7 * p);
      S.index.push_back(K.index[p] - 1);
      S.lower[c * p] = v;
      S.upper[c * p] = v * f;
      if (complex) {
        S.lower[c * p + 1] = 0.8 * v;
        S.upper[c * p + 1] = 0.8 * v * (diagonal ? 1.0 : 1.0 - 0.2 * std::cos(0.9 * p));
      }
    }
  }
  for (int k = 0; k < c * S.n; k++) S.b.push_back(1.0 + 0.1 * (k % 7) - 0.05 * (k % 3));
  return S;
}

class IluThreadsTest : public SolverTest {};

double largest(const std::vector<double> &u) {
  double m = 0;
  for (double a : u) m = std::max(m, std::fabs(a));
  return m;
}

double largest_difference(const std::vector<double> &u, const std::vector<double> &v) {
  double m = 0;
  for (size_t k = 0; k < u.size(); k++) m = std::max(m, std::fabs(u[k] - v[k]));
  return m;
}

// M^-1 v (also in place) on 2 and 5 threads bitwise that of one thread, A v
// and b - A x to rounding, real and complex.
TEST_F(IluThreadsTest, ProductAndSubstitutionAreThoseOfOneThread) {
  for (bool complex : {false, true}) {
    AsymmetricSystem S = asymmetric_system(complex);
    const int c = complex ? 2 : 1, positions = (int)S.index.size();
    std::vector<double> L(S.lower.size()), U(S.upper.size());
    double shift = 1.0;
    if (complex)
      ILU_decomposition_complex(S.n, positions, S.rp.data(), S.ne.data(), S.index.data(), S.lower.data(),
                                S.upper.data(), L.data(), U.data(), &shift, 0);
    else
      ILU_decomposition(S.n, positions, S.rp.data(), S.ne.data(), S.index.data(), S.lower.data(), S.upper.data(),
                        L.data(), U.data(), &shift, 0);
    const krylov::IluOperator op{S.n,           positions,       S.index.data(), S.ne.data(), S.rp.data(),
                                 S.lower.data(), S.upper.data(), L.data(),       U.data(),    complex};
    std::vector<double> v(c * S.n), x(c * S.n);
    for (int k = 0; k < c * S.n; k++) {
      v[k] = std::sin(0.37 * k) + 0.2;
      x[k] = std::cos(0.11 * k);
    }
    std::vector<double> z1(c * S.n), y1(c * S.n), r1(c * S.n), in_place1(v);
    op.precondition(v.data(), z1.data());
    op.precondition(in_place1.data(), in_place1.data());
    op.product(v.data(), y1.data());
    const double rr1 = op.residual(S.b.data(), x.data(), r1.data());
    for (int threads : {2, 5}) {
      numthreads = threads;
      const krylov::IluTeamOperator team(op, threads);
      EXPECT_GT(team.forward_levels(), 10);
      EXPECT_GT(team.backward_levels(), 10);
      for (int repeat = 0; repeat < 2; repeat++) {
        std::vector<double> z(c * S.n, 9.0), y(c * S.n, 9.0), r(c * S.n, 9.0), in_place(v);
        team.precondition_on_threads(v.data(), z.data());
        team.precondition_on_threads(in_place.data(), in_place.data());
        team.product(v.data(), y.data());
        const double rr = team.residual(S.b.data(), x.data(), r.data());
        EXPECT_EQ(z, z1) << complex << " on " << threads;
        EXPECT_EQ(in_place, in_place1) << complex << " on " << threads;
        EXPECT_LT(largest_difference(y, y1), 1e-14 * largest(y1)) << complex << " on " << threads;
        EXPECT_LT(largest_difference(r, r1), 1e-14 * largest(y1)) << complex << " on " << threads;
        EXPECT_NEAR(rr, rr1, 1e-13 * rr1) << complex << " on " << threads;
      }
    }
  }
}

struct SolverRow {
  const char *name;
  int code;
  bool complex;
};

class IluThreadsTable : public SolverTest, public ::testing::WithParamInterface<SolverRow> {
 protected:
  struct Solve {
    std::vector<double> x;
    int status, iterations;
    double residual;
  };
  // One solve through the driver: threads 0 the plain solver, otherwise the
  // solvers' parallel mode on that many threads.
  Solve solve(const AsymmetricSystem &S, int threads) {
    parallel_type = parallelFlag = threads > 0 ? 1 : 0;
    numthreads = numBlockICCG = threads > 0 ? threads : 1;
    const int c = S.complex ? 2 : 1, m = (int)S.index.size();
    controls.SOLVER = GetParam().code;
    controls.restart = 20;
    controls.MAX_ITERATIONS = 3000;
    controls.accel_factor = 1.0;
    controls.status = 0;
    _SYSTEM_EQUATION *system = system_equation_create(S.n, m, 1, S.complex, &controls);
    system->solver = GetParam().code;
    _SPARSE_MATRIX *A = system->matrix;
    for (int i = 0; i <= S.n; i++) A->profile->row_head_pointers[i] = S.rp[i];
    for (int i = 0; i < S.n; i++) A->profile->no_elements_in_rows[i] = S.ne[i];
    for (int p = 0; p < m; p++) A->profile->index[p] = S.index[p] + 1;
    for (int k = 0; k < c * m; k++) {
      A->matrix_lower[k] = S.lower[k];
      A->matrix_upper[k] = S.upper[k];
    }
    for (int k = 0; k < c * S.n; k++) {
      system->RHS[k] = S.b[k];
      system->solution[k] = 0;
    }
    sparse_matrix_solver(A, system->RHS, system->solution, system, &controls, nullptr);
    Solve out{std::vector<double>(system->solution, system->solution + c * S.n), controls.status,
              controls.iterations, controls.residual};
    system_equation_free(&system);
    return out;
  }
  // |b - A x| / |b| of the unscaled system.
  static double true_residual(const AsymmetricSystem &S, const std::vector<double> &x) {
    std::vector<double> r(S.b);
    if (S.complex)
      multi_matrix_vector_COMPLEX(S.n, S.index.data(), S.ne.data(), S.rp.data(), S.lower.data(), S.upper.data(),
                                  -1.0, x.data(), r.data());
    else
      multi_matrix_vector(S.n, S.index.data(), S.ne.data(), S.rp.data(), S.lower.data(), S.upper.data(), -1.0,
                          x.data(), r.data());
    double r2 = 0, b2 = 0;
    for (size_t k = 0; k < r.size(); k++) r2 += r[k] * r[k], b2 += S.b[k] * S.b[k];
    return std::sqrt(r2 / b2);
  }
};

TEST_P(IluThreadsTable, ThreadsGiveTheOneThreadSolution) {
  const SolverRow &row = GetParam();
  const AsymmetricSystem S = asymmetric_system(row.complex);
  const Solve plain = solve(S, 0);
  ASSERT_EQ(plain.status, 1) << plain.iterations << " " << plain.residual;
  EXPECT_LT(true_residual(S, plain.x), 1e-9);
  const Solve one = solve(S, 1);
  EXPECT_EQ(one.x, plain.x);
  EXPECT_EQ(one.iterations, plain.iterations);
  EXPECT_EQ(one.residual, plain.residual);
  for (int threads : {2, 3}) {
    const Solve many = solve(S, threads);
    EXPECT_EQ(many.status, 1) << threads;
    EXPECT_LT(true_residual(S, many.x), 1e-9) << threads;
    double d = 0, s = 0;
    for (size_t k = 0; k < many.x.size(); k++) {
      d += (many.x[k] - plain.x[k]) * (many.x[k] - plain.x[k]);
      s += plain.x[k] * plain.x[k];
    }
    EXPECT_LT(std::sqrt(d / s), 1e-7) << threads;
    EXPECT_NEAR(many.iterations, plain.iterations, 2 + plain.iterations / 20) << threads;
    if (threads == 3) {
      const Solve again = solve(S, threads);
      EXPECT_EQ(again.x, many.x);
      EXPECT_EQ(again.iterations, many.iterations);
    }
  }
}

const SolverRow kRows[] = {{"BiCGSTAB_real", 6, false},
                           {"BiCGSTAB_complex", 6, true},
                           {"GMRES_real", 16, false},
                           {"FGMRES_real", 17, false}};

INSTANTIATE_TEST_SUITE_P(AsymmetricSolvers, IluThreadsTable, ::testing::ValuesIn(kRows),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
