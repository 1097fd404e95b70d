// The threaded incomplete Cholesky factor in the interface order: it is the
// one-thread factor of the reordered matrix, its substitution on the threads
// is the one-thread substitution, and the threaded ICCG keeps the one-thread
// iteration count of that order.
#include <omp.h>

#include <algorithm>

#include "solver_fixture.h"
#include "solvers/block_interface_order.h"
#include "solvers/ic_factorisation.h"
#include "solvers/symmetric_kernels.h"
#include "solvers/solver_driver.h"

using namespace qv_test;

namespace {

// S with row i at place to[i].
qv_grid::LowerSystem reordered(const qv_grid::LowerSystem &S, const std::vector<int> &to) {
  std::vector<std::vector<std::pair<int, double>>> rows(S.n);
  for (int i = 0; i < S.n; i++)
    for (int p = S.row_head_pointers[i]; p < S.row_head_pointers[i + 1]; p++) {
      int a = to[i], b = to[S.index[p] - 1];
      rows[std::max(a, b)].push_back({std::min(a, b), S.values[p]});
    }
  qv_grid::LowerSystem R;
  R.n = S.n;
  R.row_head_pointers.push_back(0);
  for (auto &row : rows) {
    std::sort(row.begin(), row.end());
    for (auto &e : row) {
      R.index.push_back(e.first + 1);
      R.values.push_back(e.second);
    }
    R.row_head_pointers.push_back((int)R.index.size());
  }
  R.rhs.assign(S.n, 0.0);
  for (int i = 0; i < S.n; i++) R.rhs[to[i]] = S.rhs[i];
  return R;
}

// The 7-point Laplacian of an nx x ny x nz grid (plus shift on the
// diagonal), numbered plane by plane: a banded profile whose blocks of rows
// are slabs, as the ordered unknowns of a mesh are. Load: a patch of ones.
qv_grid::LowerSystem slab_laplacian(int nx, int ny, int nz, double shift) {
  qv_grid::LowerSystem S;
  S.n = nx * ny * nz;
  S.row_head_pointers.push_back(0);
  auto id = [&](int i, int j, int k) { return (k * ny + j) * nx + i; };
  for (int k = 0; k < nz; k++)
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) {
        if (k > 0) S.index.push_back(id(i, j, k - 1) + 1), S.values.push_back(-1.0);
        if (j > 0) S.index.push_back(id(i, j - 1, k) + 1), S.values.push_back(-1.0);
        if (i > 0) S.index.push_back(id(i - 1, j, k) + 1), S.values.push_back(-1.0);
        S.index.push_back(id(i, j, k) + 1);
        S.values.push_back(6.0 + shift);
        S.row_head_pointers.push_back((int)S.index.size());
        S.rhs.push_back(k < nz / 3 && i < nx / 2 ? 1.0 : 0.0);
      }
  return S;
}

class InterfaceOrderTest : public SolverTest {
 protected:
  _SYSTEM_EQUATION *threaded = nullptr, *one = nullptr;
  void use_threads(int T) {
    controls.scaling = 0;
    numthreads = numBlockICCG = T;
    parallel_type = parallelFlag = 1;
  }
  void TearDown() override {
    system_equation_free(&threaded);
    system_equation_free(&one);
    SolverTest::TearDown();
  }
};

// Blocks thick enough that no two threads' interface rows couple: the
// threaded factor is, bit for bit, the one-thread factor of the reordered
// matrix, and the threaded substitution gives its one-thread result.
TEST_F(InterfaceOrderTest, FactorAndSubstitutionAreThoseOfTheReorderedMatrix) {
  qv_grid::LowerSystem S = slab_laplacian(5, 5, 24, 0.01);
  use_threads(3);
  threaded = make_system(S, 0);
  sparse_matrix_preconditioning(threaded->matrix, threaded, &controls);
  const BlockInterfaceOrder *o = interface_form_of(threaded->matrix, threaded);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->dropped, 0);
  EXPECT_GT(S.n - o->interior, 0);
  EXPECT_LT(S.n - o->interior, S.n / 2);
  qv_grid::LowerSystem R = reordered(S, o->to);
  ASSERT_EQ(R.index, o->index);
  numthreads = numBlockICCG = 1;
  parallel_type = parallelFlag = 0;
  controls.accel_factor = 1.0;
  one = make_system(R, 0);
  sparse_matrix_preconditioning(one->matrix, one, &controls);
  for (int i = 0; i < S.n; i++) ASSERT_EQ(threaded->matrix->Diag[i], one->matrix->Diag[i]) << i;
  for (size_t p = 0; p < R.index.size(); p++) ASSERT_EQ(threaded->matrix->L[p], one->matrix->L[p]) << p;
  // Substitution of a vector with every component set.
  std::vector<double> r(S.n), z(S.n), rr(S.n), zz(S.n);
  for (int i = 0; i < S.n; i++) r[i] = std::sin(1.0 + 0.37 * i);
  for (int i = 0; i < S.n; i++) rr[o->to[i]] = r[i];
  _SPARSE_MATRIX *B = one->matrix;
  icsolv_sequential(S.n, B->profile->row_head_pointers, B->profile->index, B->profile->no_elements_in_rows, B->L,
                    B->Diag, rr.data(), zz.data());
  const _SPARSE_MATRIX *A = threaded->matrix;
#pragma omp parallel num_threads(3)
  {
    int t = omp_get_thread_num(), f, e;
    solver_block_range(S.n, 3, t, &f, &e);
    interface_form_precondition(*o, A->L, A->Diag, r.data(), z.data(), t, f, e, nullptr);
  }
  double scale = 0;
  for (double v : zz) scale = std::max(scale, std::fabs(v));
  for (int i = 0; i < S.n; i++) EXPECT_NEAR(z[i], zz[o->to[i]], 1e-13 * scale) << i;
}

// The threaded ICCG with the interface order: the one-thread count of the
// reordered matrix (within one, the sums run in another order), fewer
// iterations than the factor of diagonal blocks, the same solution to the
// tolerance, and bit for bit the same from run to run. With thin blocks some
// interface couplings are dropped and the solve still converges.
TEST_F(InterfaceOrderTest, ThreadedSolveKeepsTheIterationsOfTheReorderedMatrix) {
  qv_grid::LowerSystem S = slab_laplacian(8, 8, 64, 1e-6);
  const double tol = 1e-9;
  controls.ICCG_CONV = tol;
  auto solve = [&](const qv_grid::LowerSystem &M, int T, bool interface, std::vector<double> &x) {
    use_threads(T);
    if (T == 1) parallel_type = parallelFlag = 0;
    controls.accel_factor = 1.0;
    controls.total_iterations = 0;
    _SYSTEM_EQUATION *s = make_system(M, 0);
    if (!interface) {
      // The factor of diagonal blocks, as before the interface order.
      icdcmp_openmp(M.n, s->matrix, &controls);
      s->matrix->factorized = 1;
    }
    sparse_matrix_solver(s->matrix, s->RHS, s->solution, s, &controls, nullptr);
    EXPECT_EQ(controls.status, 1);
    EXPECT_EQ(interface_form_of(s->matrix, s) != nullptr, interface && T > 1);
    x.assign(s->solution, s->solution + M.n);
    system_equation_free(&s);
    return controls.total_iterations;
  };
  std::vector<double> x_one, x_blocks, x4, x4_again, x_reordered;
  const int its_one = solve(S, 1, false, x_one);
  const int its_blocks = solve(S, 4, false, x_blocks);
  const int its4 = solve(S, 4, true, x4);
  EXPECT_EQ(solve(S, 4, true, x4_again), its4);
  EXPECT_EQ(x4, x4_again);
  // The order of the four-thread run, solved on one thread.
  use_threads(4);
  threaded = make_system(S, 0);
  sparse_matrix_preconditioning(threaded->matrix, threaded, &controls);
  const BlockInterfaceOrder *o = interface_form_of(threaded->matrix, threaded);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->dropped, 0);
  const int its_reordered = solve(reordered(S, o->to), 1, false, x_reordered);
  EXPECT_LE(std::abs(its4 - its_reordered), 1);
  EXPECT_LT(its4, its_blocks);
  EXPECT_LE(its4, its_one + its_one / 5);
  double norm = 0, diff = 0;
  for (int i = 0; i < S.n; i++) {
    norm = std::max(norm, std::fabs(x_one[i]));
    diff = std::max(diff, std::fabs(x4[i] - x_one[i]));
    EXPECT_NEAR(x_reordered[o->to[i]], x_one[i], 1e-6 * norm + 1e-300);
  }
  EXPECT_LT(diff, 1e-6 * norm);
  // An edge-element system whose numbering couples rows far apart: many
  // couplings between interface rows are dropped; the solve converges to
  // the one-thread solution.
  qv_grid::LowerSystem E = qv_grid::assemble(qv_grid::EdgeGrid(4, 4, 6), false, 1.0);
  std::vector<double> e_one, e4;
  solve(E, 1, false, e_one);
  solve(E, 4, true, e4);
  double e_norm = 0;
  for (double v : e_one) e_norm = std::max(e_norm, std::fabs(v));
  for (int i = 0; i < E.n; i++) EXPECT_NEAR(e4[i], e_one[i], 1e-6 * e_norm);
}

// A complex symmetric system on S's profile: S's values plus j times a
// second matrix of that profile (diagonal 1 + 0.3 (row mod 5), couplings
// -0.1), as the complex solvers take it (scaling off).
_SYSTEM_EQUATION *complex_system(const qv_grid::LowerSystem &S, _CG_ITERATION *controls, int code = 0) {
  controls->SOLVER = code;
  _SYSTEM_EQUATION *s = system_equation_create(S.n, (int)S.index.size(), 0, 1, controls);
  _SPARSE_MATRIX *A = s->matrix;
  for (int i = 0; i <= S.n; i++) A->profile->row_head_pointers[i] = S.row_head_pointers[i];
  for (int i = 0; i < S.n; i++) {
    A->profile->no_elements_in_rows[i] = S.row_head_pointers[i + 1] - S.row_head_pointers[i] - 1;
    for (int p = S.row_head_pointers[i]; p < S.row_head_pointers[i + 1]; p++) {
      A->profile->index[p] = S.index[p];
      A->matrix_lower[2 * p] = S.values[p];
      A->matrix_lower[2 * p + 1] = S.index[p] - 1 == i ? 1.0 + 0.3 * (i % 5) : -0.1;
    }
    s->RHS[2 * i] = S.rhs[i];
    s->RHS[2 * i + 1] = 0.5 - 0.1 * (i % 3);
    s->solution[2 * i] = s->solution[2 * i + 1] = 0;
  }
  return s;
}

// The complex factor in the levelled order, on blocks of one plane (three
// levels: every row of a block couples to the block before) and of several
// planes (two): bit for bit the one-thread complex factor of the reordered
// matrix, and its substitution on the threads that factor's one-thread
// substitution.
TEST_F(InterfaceOrderTest, ComplexLevelledFactorAndSubstitutionAreThoseOfTheReorderedMatrix) {
  controls.scaling = 0;
  const qv_grid::LowerSystem S = slab_laplacian(3, 3, 8, 0.01);
  for (int T : {8, 3}) {
    use_threads(T);
    controls.accel_factor = 1.0;
    threaded = complex_system(S, &controls);
    _SPARSE_MATRIX *A = threaded->matrix;
    interface_form_factorise_complex(A, threaded, &controls);
    A->factorized = 1;
    const BlockInterfaceOrder *o = interface_form_of(A, threaded);
    ASSERT_NE(o, nullptr) << T;
    EXPECT_EQ(o->levels, T == 8 ? 3 : 2) << T;
    EXPECT_EQ(o->dropped, 0);
    // The reordered system (real and imaginary parts reordered alike).
    qv_grid::LowerSystem im = S;
    for (int i = 0; i < S.n; i++)
      for (int p = S.row_head_pointers[i]; p < S.row_head_pointers[i + 1]; p++)
        im.values[p] = A->matrix_lower[2 * p + 1];
    qv_grid::LowerSystem R = reordered(S, o->to), Ri = reordered(im, o->to);
    ASSERT_EQ(R.index, o->index);
    numthreads = numBlockICCG = 1;
    parallel_type = parallelFlag = 0;
    const double shift = controls.accel_factor;
    controls.accel_factor = 1.0;
    for (double &v : R.rhs) v = 0;
    one = complex_system(R, &controls);
    _SPARSE_MATRIX *B = one->matrix;
    for (size_t p = 0; p < R.index.size(); p++) B->matrix_lower[2 * p + 1] = Ri.values[p];
    icdcmp_sequential_complex(S.n, B, &controls);
    EXPECT_EQ(controls.accel_factor, shift);
    for (int i = 0; i < S.n; i++) {
      ASSERT_EQ(A->Diag[2 * i], B->Diag[2 * i]) << T << " row " << i;
      ASSERT_EQ(A->Diag[2 * i + 1], B->Diag[2 * i + 1]) << T << " row " << i;
      for (int p = R.row_head_pointers[i]; p < R.row_head_pointers[i + 1] - 1; p++) {
        ASSERT_EQ(A->L[2 * p], B->L[2 * p]) << T << " entry " << p;
        ASSERT_EQ(A->L[2 * p + 1], B->L[2 * p + 1]) << T << " entry " << p;
      }
    }
    std::vector<double> r(2 * S.n), z(2 * S.n), rr(2 * S.n), zz(2 * S.n);
    for (int k = 0; k < 2 * S.n; k++) r[k] = std::sin(1.0 + 0.37 * k);
    for (int i = 0; i < S.n; i++) {
      rr[2 * o->to[i]] = r[2 * i];
      rr[2 * o->to[i] + 1] = r[2 * i + 1];
    }
    icsolv_sequential_complex(S.n, B->profile->row_head_pointers, B->profile->index, B->profile->no_elements_in_rows,
                              B->L, B->Diag, rr.data(), zz.data());
#pragma omp parallel num_threads(T)
    {
      int t = omp_get_thread_num(), f, e;
      solver_block_range(S.n, T, t, &f, &e);
      interface_form_precondition_complex(*o, A->L, A->Diag, r.data(), z.data(), t, f, e, nullptr);
    }
    double scale = 0;
    for (double v : zz) scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < S.n; i++) {
      EXPECT_NEAR(z[2 * i], zz[2 * o->to[i]], 1e-13 * scale) << T << " row " << i;
      EXPECT_NEAR(z[2 * i + 1], zz[2 * o->to[i] + 1], 1e-13 * scale) << T << " row " << i;
    }
    system_equation_free(&threaded);
    system_equation_free(&one);
  }
}

// The complex solve on the threads takes the levelled order while it moves
// few rows (4 blocks of a thick slab) and the block sweeps of the one-thread
// factor when it would move many (10 thin blocks); both give the one-thread
// solution to the tolerance, the levelled order in about the one-thread
// count of iterations for every complex symmetric solver (COCG, COCR and
// their smoothed forms), and each the same iterates from run to run.
TEST_F(InterfaceOrderTest, ComplexSolveChoosesItsFormAndAgreesWithOneThread) {
  controls.scaling = 0;
  controls.ICCG_CONV = 1e-9;
  const qv_grid::LowerSystem S = slab_laplacian(6, 6, 40, 0.01);
  auto solve = [&](int code, int T, std::vector<double> &x, bool *levelled) {
    use_threads(T);
    if (T == 1) parallel_type = parallelFlag = 0;
    controls.accel_factor = 1.0;
    controls.total_iterations = 0;
    _SYSTEM_EQUATION *s = complex_system(S, &controls, code);
    sparse_matrix_solver(s->matrix, s->RHS, s->solution, s, &controls, nullptr);
    EXPECT_EQ(controls.status, 1) << code << " on " << T;
    *levelled = interface_form_of(s->matrix, s) != nullptr;
    x.assign(s->solution, s->solution + 2 * S.n);
    system_equation_free(&s);
    return controls.total_iterations;
  };
  auto near = [&](const std::vector<double> &u, const std::vector<double> &v) {
    double norm = 0, diff = 0;
    for (size_t k = 0; k < u.size(); k++) {
      norm = std::max(norm, std::fabs(v[k]));
      diff = std::max(diff, std::fabs(u[k] - v[k]));
    }
    return diff <= 1e-6 * norm;
  };
  for (int code : {0, 12, 13, 14}) {
    std::vector<double> x1, x4, x4_again;
    bool levelled = true;
    const int its1 = solve(code, 1, x1, &levelled);
    EXPECT_FALSE(levelled);
    const int its4 = solve(code, 4, x4, &levelled);
    EXPECT_TRUE(levelled) << code;
    solve(code, 4, x4_again, &levelled);
    EXPECT_EQ(x4, x4_again) << code;
    EXPECT_LE(its4, its1 + its1 / 10 + 1) << code;
    EXPECT_TRUE(near(x4, x1)) << code;
    if (code != 0) continue;
    std::vector<double> x10, x10_again;
    solve(code, 10, x10, &levelled);
    EXPECT_FALSE(levelled);
    solve(code, 10, x10_again, &levelled);
    EXPECT_EQ(x10, x10_again);
    EXPECT_TRUE(near(x10, x1));
  }
}

}  // namespace
