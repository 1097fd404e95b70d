// The routines with by-address arguments against the profile kernels: the
// symmetric product and the slot-form substitution, on one block of rows and
// split into a block and further rows; the print routines.
#include "solver_fixture.h"
#include "solvers/column_major.h"
#include "solvers/ic_factorisation.h"
#include "solvers/symmetric_kernels.h"

using namespace qv_test;

namespace {

using ColumnMajorTest = SolverTest;

// The profile of S with the last `further` rows split off into the arrays of
// a further block (heads in one sequence with the first rows).
struct Split {
  int n, n2, ioff;
  std::vector<int> nc;
};

Split split(const qv_grid::LowerSystem &S, int further) {
  Split s{S.n - further, further, S.row_head_pointers[S.n - further], {}};
  for (int i = 0; i < S.n; i++) s.nc.push_back(S.row_head_pointers[i + 1] - S.row_head_pointers[i] - 1);
  return s;
}

std::vector<double> probe(int n) {
  std::vector<double> x(n);
  for (int i = 0; i < n; i++) x[i] = std::sin(1.3 * i) + 0.5;
  return x;
}

TEST_F(ColumnMajorTest, ProductOnOneBlockAndSplitEqualsProfileProduct) {
  qv_grid::LowerSystem S = qv_grid::assemble(qv_grid::EdgeGrid(3, 3, 2), false, 2.0);
  std::vector<double> x = probe(S.n), y(S.n), y1(S.n), y2(S.n);
  Split s = split(S, 17);
  const int *rp = S.row_head_pointers.data(), *ja = S.index.data();
  dprodm_c(S.n, rp, s.nc.data(), ja, S.values.data(), x.data(), y.data());
  dprodm_(&S.n, rp, s.nc.data(), ja, S.values.data(), x.data(), y1.data());
  dprod2_(&s.n, &s.ioff, rp, s.nc.data(), ja, S.values.data(), &s.n2, nullptr, rp + s.n, s.nc.data() + s.n,
          ja + s.ioff, S.values.data() + s.ioff, x.data(), y2.data());
  for (int i = 0; i < S.n; i++) {
    EXPECT_NEAR(y1[i], y[i], 1e-12 * (1 + std::fabs(y[i])));
    EXPECT_NEAR(y2[i], y[i], 1e-12 * (1 + std::fabs(y[i])));
  }
}

// The slot form t_ij = l_ij d_j, 1/d_i in the diagonal slots, of the unit
// factor applies the same preconditioner.
TEST_F(ColumnMajorTest, SlotFormSubstitutionEqualsUnitForm) {
  qv_grid::LowerSystem S = qv_grid::assemble(qv_grid::EdgeGrid(3, 2, 3), false, 3.0);
  _SYSTEM_EQUATION *system = make_system(S, 0);
  _SPARSE_MATRIX *A = system->matrix;
  sparse_matrix_preconditioning(A, system, &controls);
  const int *rp = A->profile->row_head_pointers, *ja = A->profile->index;
  std::vector<double> F(S.index.size());
  for (int i = 0; i < S.n; i++) {
    int g = rp[i + 1] - 1;
    for (int p = rp[i]; p < g; p++) F[p] = A->L[p] / A->Diag[ja[p] - 1];
    F[g] = A->Diag[i];
  }
  Split s = split(S, 11);
  std::vector<double> b = probe(S.n), z(S.n), z1(S.n), z2(S.n);
  icsolv_sequential(S.n, rp, ja, s.nc.data(), A->L, A->Diag, b.data(), z.data());
  icsolv_(&S.n, rp, ja, s.nc.data(), F.data(), b.data(), z1.data());
  icsol2_(&s.n, &s.ioff, rp, ja, s.nc.data(), F.data(), &s.n2, nullptr, rp + s.n, ja + s.ioff, s.nc.data() + s.n,
          F.data() + s.ioff, b.data(), z2.data());
  for (int i = 0; i < S.n; i++) {
    EXPECT_NEAR(z1[i], z[i], 1e-12 * (1 + std::fabs(z[i])));
    EXPECT_NEAR(z2[i], z[i], 1e-12 * (1 + std::fabs(z[i])));
  }
  system_equation_free(&system);
}

TEST_F(ColumnMajorTest, PrintRoutines) {
  int i = 7;
  double e = 1.5e-3;
  ciccg_write1_();
  cwrite2_(&i, &e);
  cwrite3_(&i, &e);
  ciccg_write4_(&i, &e);
  ciccg_write5_(&i, &e);
  EXPECT_EQ(check_text(),
            "*** Start ICCG iteration **\n       No.       Error\n         7   1.50000e-03\n"
            "*** ICCG converged. ***\n         7   1.50000e-03\n*** ICCG didnn't converge. ***\n"
            "         7   1.50000e-03\n");
  EXPECT_EQ(print_out_text(), "*** ICCG iteration ***\n       No.       Error\n         7   1.50000e-03\n");
}

}  // namespace
