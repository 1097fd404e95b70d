// Products, substitutions and preconditioners of the lower-profile kernels.
#include <omp.h>

#include <algorithm>

#include "solver_fixture.h"
#include "solvers/ic_factorisation.h"
#include "solvers/solver_kernels.h"
#include "solvers/symmetric_kernels.h"

using namespace qv_test;

namespace {

// The 2 x 2 matrix a00 = 2, a10 = 1, a11 = 3 of the worked examples.
struct Two {
  // Row pointers count from 0 and columns from 1. The diagonal is the last entry of each row and
  // ne counts only the entries before it. Only the lower half is stored, so a10 = 1 also stands
  // for a01.
  int rp[3] = {0, 1, 3};
  int ne[2] = {0, 1};
  int index[3] = {1, 1, 2};
  double a[3] = {2, 1, 3};
};

using KernelTest = SolverTest;

TEST_F(KernelTest, SymmetricProductWorkedExamples) {
  Two m;
  double x[2] = {1, 1}, y[2] = {0, 0};
  dprodm_c(2, m.rp, m.ne, m.index, m.a, x, y);
  // The stored coupling acts twice: y0 = 2 * 1 + 1 * 1 = 3 takes it as the mirrored upper entry,
  // and y1 = 1 * 1 + 3 * 1 = 4 as the lower one.
  EXPECT_EQ(y[0], 3);
  EXPECT_EQ(y[1], 4);
  // Diagonal matrix.
  int rp[4] = {0, 1, 2, 3}, ne[3] = {0, 0, 0}, index[3] = {1, 2, 3};
  // yd is left uninitialised on purpose: the product has to overwrite y, not add to it.
  double a[3] = {2, -3, 5}, xd[3] = {1, 2, 3}, yd[3];
  dprodm_c(3, rp, ne, index, a, xd, yd);
  EXPECT_EQ(yd[0], 2);
  EXPECT_EQ(yd[1], -6);
  EXPECT_EQ(yd[2], 15);
  // n = 0 leaves y alone.
  double untouched = 7;
  dprodm_c(0, rp, ne, index, a, xd, &untouched);
  EXPECT_EQ(untouched, 7);
}

TEST_F(KernelTest, ThreadShareOfProductMatchesSerial) {
  qv_grid::LowerSystem S = qv_grid::assemble(qv_grid::EdgeGrid(4, 3, 3), false, 1.0);
  std::vector<double> x(S.n), y(S.n), yp(S.n);
  for (int i = 0; i < S.n; i++) x[i] = std::cos(0.1 * i);
  std::vector<int> ne(S.n);
  for (int i = 0; i < S.n; i++) ne[i] = S.row_head_pointers[i + 1] - S.row_head_pointers[i] - 1;
  dprodm_c(S.n, S.row_head_pointers.data(), ne.data(), S.index.data(), S.values.data(), x.data(), y.data());
  // The row ranges differ with T, and a thread's lower entries also contribute to rows of other
  // ranges through the mirrored upper half. The sums are therefore formed in another order, and
  // the comparison allows for rounding.
  for (int T : {1, 2, 3, 4, 7}) {
    numthreads = numBlockICCG = T;
    // The thread count is set before the buffers are allocated, and they are allocated anew for
    // each T before the team starts.
    solver_thread_buffers_allocate(S.n);
    // Each thread computes one range out of T. If the runtime were free to supply a smaller team,
    // some ranges would have no thread and their rows would be missing.
    omp_set_dynamic(0);
#pragma omp parallel num_threads(T)
    {
      int t = omp_get_thread_num(), f, e;
      solver_block_range(S.n, T, t, &f, &e);
      dprodm_openmp(S.n, S.row_head_pointers.data(), ne.data(), S.index.data(), S.values.data(), x.data(),
                    yp.data(), t, f, e);
    }
    for (int i = 0; i < S.n; i++) EXPECT_NEAR(yp[i], y[i], 1e-12 * (1 + std::fabs(y[i])));
  }
}

TEST_F(KernelTest, EisenstatProductsWorkedExamples) {
  Two m;
  double t[2], y[2];
  double x1[2] = {1, 0}, x2[2] = {0, 1};
  // The values fit y = (D + L)^-1 A (D + L^T)^-1 D x with D = diag(2, 3). For x = (0, 1), D x =
  // (0, 3), the backward solve gives (-1/2, 1), A times that is (0, 5/2), and the forward solve
  // gives (0, 5/6).
  dprodm_eisenstat(2, m.rp, m.ne, m.index, m.a, x1, y, t);
  EXPECT_NEAR(y[0], 1, 1e-15);
  EXPECT_NEAR(y[1], 0, 1e-15);
  dprodm_eisenstat(2, m.rp, m.ne, m.index, m.a, x2, y, t);
  EXPECT_NEAR(y[0], 0, 1e-15);
  EXPECT_NEAR(y[1], 5.0 / 6, 1e-15);
  double p[2] = {2, 3};
  // The second form leaves out the multiplication by D: the backward solve of (0, 1) gives t =
  // (-1/6, 1/3), A t = (0, 5/6), and the forward solve gives (0, 5/18), a third of the result
  // above. Here t is an output that is checked too.
  dprodm_eisenstat2(2, m.rp, m.ne, m.index, m.a, x2, y, t, p);
  EXPECT_NEAR(t[0], -1.0 / 6, 1e-15);
  EXPECT_NEAR(t[1], 1.0 / 3, 1e-15);
  EXPECT_NEAR(y[0], 0, 1e-15);
  EXPECT_NEAR(y[1], 5.0 / 18, 1e-15);
  // y = x + D^-1 L x
  dprodm_c_LD(2, m.rp, m.ne, m.index, m.a, x1, y);
  EXPECT_NEAR(y[0], 1, 1e-15);
  EXPECT_NEAR(y[1], 1.0 / 3, 1e-15);
}

TEST_F(KernelTest, GaussSeidelWorkedExamples) {
  Two m;
  double r[2] = {1, 0}, z[2];
  // The sweep is z = (D + L^T)^-1 D (D + L)^-1 r. Forward: (1/2, -1/6); times D: (1, -1/2);
  // backward: z1 = -1/6 and z0 = (1 + 1/6) / 2 = 7/12.
  symmetricGaussSeidelPreConditioning(2, m.rp, m.index, m.ne, m.a, r, z);
  EXPECT_NEAR(z[0], 7.0 / 12, 1e-15);
  EXPECT_NEAR(z[1], -1.0 / 6, 1e-15);
  double r2[2] = {0, 1};
  // The B half is the backward solve alone: z1 = 1/3, then z0 = (0 - 1/3) / 2 = -1/6.
  symmetricGaussSeidelPreConditioning_eisenstat_B(2, m.rp, m.index, m.ne, m.a, r2, z);
  EXPECT_NEAR(z[0], -1.0 / 6, 1e-15);
  EXPECT_NEAR(z[1], 1.0 / 3, 1e-15);
  // The first half is the forward solve followed by the multiplication by D, which gives (1,
  // -1/2), the middle value of the full sweep above.
  symmetricGaussSeidelPreConditioning_eisenstat(2, m.rp, m.index, m.ne, m.a, r, z);
  EXPECT_NEAR(z[0], 1, 1e-15);
  EXPECT_NEAR(z[1], -0.5, 1e-15);
  // The two halves in a row give the whole sweep.
  double h[2];
  symmetricGaussSeidelPreConditioning_eisenstat(2, m.rp, m.index, m.ne, m.a, r, h);
  symmetricGaussSeidelPreConditioning_eisenstat_B(2, m.rp, m.index, m.ne, m.a, h, z);
  EXPECT_NEAR(z[0], 7.0 / 12, 1e-15);
  EXPECT_NEAR(z[1], -1.0 / 6, 1e-15);
  // With the matrix diagonal as pivots the diagonal IC is the same sweep.
  double piv[2] = {2, 3};
  // The pivots are passed as they are, not inverted, and no factor array is given: the couplings
  // come from the matrix itself.
  diagonalICPreConditioning(2, m.rp, m.index, m.ne, m.a, nullptr, piv, r, z);
  EXPECT_NEAR(z[0], 7.0 / 12, 1e-15);
  EXPECT_NEAR(z[1], -1.0 / 6, 1e-15);
}

// The blocked forms of a preconditioner on one thread and on a team agree.
TEST_F(KernelTest, BlockAndThreadFormsAgree) {
  qv_grid::LowerSystem S = qv_grid::assemble(qv_grid::EdgeGrid(3, 4, 3), false, 1.0);
  controls.scaling = 0;
  _SYSTEM_EQUATION *system = make_system(S, 0);
  _SPARSE_MATRIX *A = system->matrix;
  // The factors are computed once, before the block count is varied, so the comparisons below
  // concern the substitutions and not different factorisations.
  sparse_matrix_preconditioning(A, system, &controls);
  const int *rp = A->profile->row_head_pointers, *index = A->profile->index, *ne = A->profile->no_elements_in_rows;
  int n = S.n;
  std::vector<double> r(n), z1(n), z2(n), z3(n);
  for (int i = 0; i < n; i++) r[i] = std::sin(1.0 + i);
  // One block: the block forms are the plain ones.
  numBlockICCG = 1;
  icsolv_sequential(n, rp, index, ne, A->L, A->Diag, r.data(), z1.data());
  icsolv_block(n, rp, index, ne, A->L, A->Diag, r.data(), z2.data());
  // On one block the operations are the same, so exact equality is asked for; the team comparisons
  // further down allow a few units in the last place.
  for (int i = 0; i < n; i++) EXPECT_EQ(z1[i], z2[i]);
  symmetricGaussSeidelPreConditioning(n, rp, index, ne, A->matrix_lower, r.data(), z1.data());
  symmetricGaussSeidelPreConditioning_block(n, rp, index, ne, A->matrix_lower, r.data(), z2.data());
  for (int i = 0; i < n; i++) EXPECT_EQ(z1[i], z2[i]);
  for (int T : {2, 3, 4}) {
    numthreads = numBlockICCG = T;
    omp_set_dynamic(0);
    // The reference is the one-thread block form with the same number of blocks, not the plain
    // substitution. It takes the block count from the global, which therefore has to equal the T
    // used for the ranges of the team.
    icsolv_block(n, rp, index, ne, A->L, A->Diag, r.data(), z1.data());
#pragma omp parallel num_threads(T)
    {
      int t = omp_get_thread_num(), f, e;
      solver_block_range(n, T, t, &f, &e);
      icsolv_block_openmp(n, rp, index, ne, A->L, A->Diag, r.data(), z2.data(), t, f, e);
    }
    for (int i = 0; i < n; i++) EXPECT_DOUBLE_EQ(z1[i], z2[i]) << T;
    // This form is called outside a parallel region and gets no thread number or range, whereas
    // the one above is called by each member of an existing team.
    icsolv_block_openmp_in_routine(n, rp, index, ne, A->L, A->Diag, r.data(), z3.data());
    for (int i = 0; i < n; i++) EXPECT_DOUBLE_EQ(z1[i], z3[i]) << T;
    symmetricGaussSeidelPreConditioning_block(n, rp, index, ne, A->matrix_lower, r.data(), z1.data());
#pragma omp parallel num_threads(T)
    {
      int t = omp_get_thread_num(), f, e;
      solver_block_range(n, T, t, &f, &e);
      symmetricGaussSeidelPreConditioning_openmp(n, rp, index, ne, A->matrix_lower, r.data(), z2.data(), t, f, e);
    }
    for (int i = 0; i < n; i++) EXPECT_DOUBLE_EQ(z1[i], z2[i]) << T;
  }
  system_equation_free(&system);
}

TEST_F(KernelTest, UnitFormSubstitutionInvertsTheFactorProduct) {
  // L (unit, multipliers), Diag = 1/d: check M z = r with M = (I + L) D (I + L)^T.
  qv_grid::LowerSystem S = laplacian_3d(3);
  int n = S.n;
  std::vector<int> ne(n);
  for (int i = 0; i < n; i++) ne[i] = S.row_head_pointers[i + 1] - S.row_head_pointers[i] - 1;
  std::vector<double> L(S.index.size()), Diag(n), r(n), z(n);
  // The sine also fills the diagonal positions; the next loop overwrites these with 1 to get the
  // unit form.
  for (size_t p = 0; p < L.size(); p++) L[p] = 0.1 * std::sin(3.0 * p);
  for (int i = 0; i < n; i++) {
    Diag[i] = 1.0 / (1.5 + 0.1 * i);
    L[S.row_head_pointers[i + 1] - 1] = 1.0;
    r[i] = 1.0 + i % 3;
  }
  icsolv_sequential(n, S.row_head_pointers.data(), S.index.data(), ne.data(), L.data(), Diag.data(), r.data(),
                    z.data());
  // w = (I + L)^T z, then D w, then (I + L) of that.
  std::vector<double> w(z), v(n);
  // w starts as a copy of z, which accounts for the unit diagonal. Each multiplier of row i then
  // adds to the row of its column, which is the product with the transpose. It reads z and not w,
  // so the order of the rows does not matter.
  for (int i = 0; i < n; i++)
    for (int p = S.row_head_pointers[i]; p < S.row_head_pointers[i + 1] - 1; p++)
      w[S.index[p] - 1] += L[p] * z[i];
  // Diag holds 1 / d, so dividing by it multiplies by D.
  for (int i = 0; i < n; i++) w[i] /= Diag[i];
  for (int i = 0; i < n; i++) {
    v[i] = w[i];
    for (int p = S.row_head_pointers[i]; p < S.row_head_pointers[i + 1] - 1; p++) v[i] += L[p] * w[S.index[p] - 1];
    EXPECT_NEAR(v[i], r[i], 1e-12);
  }
  // The complex kernel on real data gives the same with zero imaginary parts.
  std::vector<double> Lc(2 * L.size()), Dc(2 * n), rc(2 * n), zc(2 * n);
  for (size_t p = 0; p < L.size(); p++) Lc[2 * p] = L[p];
  for (int i = 0; i < n; i++) Dc[2 * i] = Diag[i], rc[2 * i] = r[i];
  icsolv_sequential_complex(n, S.row_head_pointers.data(), S.index.data(), ne.data(), Lc.data(), Dc.data(),
                            rc.data(), zc.data());
  for (int i = 0; i < n; i++) {
    EXPECT_DOUBLE_EQ(zc[2 * i], z[i]);
    EXPECT_EQ(zc[2 * i + 1], 0.0);
  }
}

TEST_F(KernelTest, SlotAndUnitFormsGiveTheSamePreconditioner) {
  qv_grid::LowerSystem S = laplacian_3d(4);
  controls.scaling = 0;
  _SYSTEM_EQUATION *unit = make_system(S, 0), *slot = make_system(S, 0);
  sparse_matrix_preconditioning(unit->matrix, unit, &controls);
  // The slot form keeps all it needs in L: its substitution below is given no Diag. Both
  // factorisations use the same controls, so the second starts from the shift that the first one
  // left.
  icdcmp_c(S.n, slot->matrix, &controls);
  int n = S.n;
  std::vector<double> r(n), z1(n), z2(n);
  for (int i = 0; i < n; i++) r[i] = 1.0 / (1 + i);
  _SPARSE_MATRIX *A = unit->matrix;
  icsolv_sequential(n, A->profile->row_head_pointers, A->profile->index, A->profile->no_elements_in_rows, A->L,
                    A->Diag, r.data(), z1.data());
  icsolv_c(n, A->profile->row_head_pointers, A->profile->index, A->profile->no_elements_in_rows, slot->matrix->L,
           r.data(), z2.data());
  for (int i = 0; i < n; i++) EXPECT_NEAR(z1[i], z2[i], 1e-12);
  system_equation_free(&unit);
  system_equation_free(&slot);
}

TEST_F(KernelTest, SkylineAndIterativeSubstitutionsMatchSequential) {
  qv_grid::LowerSystem S = laplacian_3d(3);
  _SYSTEM_EQUATION *system = make_system(S, 0);
  _SPARSE_MATRIX *A = system->matrix;
  sparse_matrix_preconditioning(A, system, &controls);
  int n = S.n;
  const int *rp = A->profile->row_head_pointers, *index = A->profile->index, *ne = A->profile->no_elements_in_rows;
  std::vector<double> r(n), z1(n), z2(n), e(8), w(n);
  for (int i = 0; i < n; i++) r[i] = std::cos(0.5 * i);
  icsolv_sequential(n, rp, index, ne, A->L, A->Diag, r.data(), z1.data());
  // The match with the sequential result is asked for at every thread count, so the skyline form
  // may not drop couplings between blocks as the block forms do.
  for (int T : {1, 2, 3}) {
    numthreads = numBlockICCG = T;
    icsolv_skyline_openmp(n, rp, index, ne, A->L, A->Diag, r.data(), z2.data(), e.data());
    for (int i = 0; i < n; i++) EXPECT_NEAR(z1[i], z2[i], 1e-14) << T;
  }
  // The upper copy of the factor for the row-oriented backward sweeps.
  std::vector<int> work(n + 1);
  // A shallow copy: it shares the profile with A, so the upper index arrays are read through A
  // below. Putting L in place of the matrix values makes the transposition build the upper copy of
  // the factor, and the matrix of A stays as it was.
  _SPARSE_MATRIX copy = *A;
  copy.matrix_lower = A->L;
  copy.matrix_upper = nullptr;
  matrix_transposition(n, &copy, work.data());
  numthreads = numBlockICCG = 1;
  icsolv_iterative(n, rp, index, ne, A->L, A->Diag, r.data(), z2.data(), A->profile->row_head_pointers_upper,
                   A->profile->index_upper, A->profile->no_elements_in_rows_upper, copy.matrix_upper, w.data());
  for (int i = 0; i < n; i++) EXPECT_NEAR(z1[i], z2[i], 1e-14);
  std::string listing = check_text();
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3 * (n + 1) + 1);  // + the shift line
  // The parallel iterative form: on one block its sweeps repeat the exact ones.
  for (int i = 0; i < n; i++) z2[i] = 0;
  icsolv_openmp_iterative(n, rp, index, ne, A->L, A->Diag, r.data(), z2.data(), A->profile->row_head_pointers_upper,
                          A->profile->index_upper, A->profile->no_elements_in_rows_upper, copy.matrix_upper, w.data());
  for (int i = 0; i < n; i++) EXPECT_NEAR(z1[i], z2[i], 1e-14);
  // The upper values belong to the local copy alone, so freeing the system would not release them.
  FREE(&copy.matrix_upper, "sparse_matrix->matrix_upper");
  system_equation_free(&system);
}

TEST_F(KernelTest, IncompleteLUOfTridiagonalSolvesExactly) {
  // Asymmetric tridiagonal on a lower profile, 0-based columns.
  const int n = 6;
  // Unlike the symmetric kernels, these take columns counted from 0. Position p holds a(i, j) in
  // lower and the mirrored a(j, i) in upper, and the diagonal is stored in both.
  std::vector<int> rp = {0}, ne, index;
  std::vector<double> lower, upper;
  for (int i = 0; i < n; i++) {
    if (i > 0) {
      index.push_back(i - 1);
      lower.push_back(-1.0 - 0.1 * i);  // a(i, i-1)
      upper.push_back(-0.5);            // a(i-1, i)
    }
    index.push_back(i);
    lower.push_back(3.0 + i);
    upper.push_back(3.0 + i);
    rp.push_back((int)index.size());
    ne.push_back(i > 0 ? 1 : 0);
  }
  int positions = (int)index.size();
  std::vector<double> L(positions), U(positions), x(n), y(n, 0.0), z(n);
  for (int i = 0; i < n; i++) x[i] = 1.0 + i;
  // The product adds its factor times A x to y, so y has to start at zero.
  multi_matrix_vector(n, index.data(), ne.data(), rp.data(), lower.data(), upper.data(), 1.0, x.data(), y.data());
  // Dense check of the product.
  for (int i = 0; i < n; i++) {
    // Row 1, for example, gives 4 * 2 - 1.1 * 1 - 0.5 * 3 = 5.4. The first row has no lower
    // neighbour and the last no upper one.
    double s = (3.0 + i) * x[i];
    if (i > 0) s += (-1.0 - 0.1 * i) * x[i - 1];
    if (i + 1 < n) s += -0.5 * x[i + 1];
    EXPECT_NEAR(y[i], s, 1e-14);
  }
  double shift = 0;
  // Eliminating a tridiagonal matrix creates no entries outside its profile, so the incomplete
  // factors are the complete ones and the solve returns x to rounding. The shift goes in as 0 and
  // comes back as the 1 that was used.
  ILU_decomposition(n, positions, rp.data(), ne.data(), index.data(), lower.data(), upper.data(), L.data(), U.data(),
                    &shift, 0);
  EXPECT_EQ(shift, 1.0);
  inverse_LDU_vector(n, positions, index.data(), ne.data(), rp.data(), L.data(), U.data(), y.data(), z.data());
  for (int i = 0; i < n; i++) EXPECT_NEAR(z[i], x[i], 1e-12);
  // One block: the block factorisation drops nothing.
  std::vector<double> L2(positions), U2(positions);
  numBlockICCG = 1;
  shift = 0;
  ILU_decomposition_block(n, positions, rp.data(), ne.data(), index.data(), lower.data(), upper.data(), L2.data(),
                          U2.data(), &shift, 0);
  EXPECT_NE(check_text().find("No. of dropping elements =0\n"), std::string::npos);
  for (int p = 0; p < positions; p++) EXPECT_EQ(L[p], L2[p]);
  // Complex form on real data.
  std::vector<double> lc(2 * positions), uc(2 * positions), Lc(2 * positions), Uc(2 * positions), yc(2 * n), zc(2 * n);
  // Only the real parts are filled, so the complex factorisation has to reproduce the real
  // solution.
  for (int p = 0; p < positions; p++) lc[2 * p] = lower[p], uc[2 * p] = upper[p];
  for (int i = 0; i < n; i++) yc[2 * i] = y[i];
  shift = 0;
  ILU_decomposition_complex(n, positions, rp.data(), ne.data(), index.data(), lc.data(), uc.data(), Lc.data(),
                            Uc.data(), &shift, 0);
  inverse_LDU_vector_complex(n, positions, index.data(), ne.data(), rp.data(), Lc.data(), Uc.data(), yc.data(),
                             zc.data());
  for (int i = 0; i < n; i++) EXPECT_NEAR(zc[2 * i], x[i], 1e-12);
}

TEST_F(KernelTest, IncompleteLUShiftRules) {
  // 2 x 2 with a second pivot of 5e-7 at shift 1.
  std::vector<int> rp = {0, 1, 3}, ne = {0, 1}, index = {0, 0, 1};
  std::vector<double> lower = {1, 1, 1 + 5e-7}, upper = {1, 1, 1 + 5e-7}, L(3), U(3);
  double shift = 0;
  // The second pivot is 1 + 5e-7 - 1 * 1 / 1 = 5e-7. With the last argument 0 the shift moves one
  // step to 1.01; with 1, as in the next call, the small pivot is kept at shift 1.
  ILU_decomposition(2, 3, rp.data(), ne.data(), index.data(), lower.data(), upper.data(), L.data(), U.data(), &shift, 0);
  EXPECT_NEAR(shift, 1.01, 1e-12);
  shift = 0;
  ILU_decomposition(2, 3, rp.data(), ne.data(), index.data(), lower.data(), upper.data(), L.data(), U.data(), &shift, 1);
  EXPECT_EQ(shift, 1.0);
  // The complex factor of a row with a real diagonal: a pivot below 1e-6 of
  // the diagonal (or exactly 0, a singular real block) raises the shift as the
  // real factor does; a fixed shift keeps it.
  struct ComplexCase {
    double second_diagonal;
    int fixed;
    double shift;
  };
  // The cases lie around the limit: pivots of 0 and 5e-7 raise the shift, 5e-7 with a fixed shift
  // does not, and 2e-6 is just large enough to be kept.
  for (const ComplexCase &k : {ComplexCase{1.0, 0, 1.01}, ComplexCase{1 + 5e-7, 0, 1.01},
                               ComplexCase{1 + 5e-7, 1, 1.0}, ComplexCase{1 + 2e-6, 0, 1.0}}) {
    std::vector<double> lc = {1, 0, 1, 0, k.second_diagonal, 0}, Lc(6), Uc(6);
    shift = 0;
    ILU_decomposition_complex(2, 3, rp.data(), ne.data(), index.data(), lc.data(), lc.data(), Lc.data(), Uc.data(),
                              &shift, k.fixed);
    EXPECT_NEAR(shift, k.shift, 1e-12) << k.second_diagonal << " fixed " << k.fixed;
    // The factor is exact for the shifted diagonal: pivot s a22 - 1 / s.
    const double pivot = shift * k.second_diagonal - 1.0 / shift;
    // The diagonal slot of U holds the reciprocal pivot. For the fixed case that is 1 / 5e-7 =
    // 2e6, so the tolerance is scaled by 1 / pivot to stay relative.
    EXPECT_NEAR(Uc[4], 1.0 / pivot, 1e-9 / pivot);
    EXPECT_EQ(Uc[5], 0.0);
  }
  // n = 1: d = c L U.
  double l1 = 0, u1 = 0, c = 3, d = 0, a1 = 4;
  int rp1[2] = {0, 1}, ne1[1] = {0}, ix1[1] = {0};
  shift = 0;
  ILU_decomposition(1, 1, rp1, ne1, ix1, &a1, &a1, &l1, &u1, &shift, 0);
  inverse_LDU_vector(1, 1, ix1, ne1, rp1, &l1, &u1, &c, &d);
  // With one row the solve is just the division by the diagonal at shift 1: 3 / 4.
  EXPECT_DOUBLE_EQ(d, 0.75);
}

TEST_F(KernelTest, VectorKernels) {
  double u[3] = {1, 2, 3}, v[3] = {4, 5, 6};
  EXPECT_EQ(product_vector(3, u, v), 32);
  EXPECT_EQ(product_vector(0, u, v), 0);
  double a[4] = {1, 2, 3, -4}, re, im;  // (1 + 2i), (3 - 4i)
  // The length counts complex entries, two doubles each. With -1 one factor is conjugated, so a
  // vector with itself gives 5 + 25 = 30 and no imaginary part; with 1 nothing is conjugated.
  product_complex_vector(2, a, a, &re, &im, -1);
  EXPECT_EQ(re, 30);
  EXPECT_EQ(im, 0);
  // The result is the sum of the squared moduli, not its square root.
  EXPECT_EQ(abs_complex_vector(2, a), 30);
  product_complex_vector(2, a, a, &re, &im, 1);  // (1+2i)^2 + (3-4i)^2 = -3 + 4i - 7 - 24i
  EXPECT_EQ(re, -10);
  EXPECT_EQ(im, -20);
}

}  // namespace
