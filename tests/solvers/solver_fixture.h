// Shared fixtures of the solver tests: check and print-out files on temporary
// streams, solver controls, systems on a lower profile and a dense reference solve.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "../../bench/curl_curl_grid.h"
#include "solvers/system_equation.h"
#include "core/allocate.h"
#include "core/files.h"
#include "input/solver_controls.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"

namespace qv_test {

// Returns all that was written to the stream so far. The length comes from the write position, so
// the stream must stand at its end on entry. A failed ftell gives -1 and so an empty string.
inline std::string stream_text(FILE *fp) {
  fflush(fp);
  long end = ftell(fp);
  std::string s(end > 0 ? end : 0, '\0');
  rewind(fp);
  // A short read gives an empty string, never a partly filled one, so a comparison against
  // expected text fails plainly.
  if (end > 0 && fread(s.data(), 1, end, fp) != (size_t)end) s.clear();
  // Going back to the end lets later output append and lets the next call measure the full length.
  // C also requires a positioning call between reading and writing on one stream.
  fseek(fp, 0, SEEK_END);
  return s;
}

// Check file, print-out file and solver controls of one test.
class SolverTest : public ::testing::Test {
 protected:
  _CG_ITERATION controls{};
  // The solver globals are set here for each test. cg_iteration points at the member controls, so
  // a test may change controls later and the solvers see it.
  void SetUp() override {
    ffile_check = open_temp("check");
    ffile_print_out = open_temp("output");
    controls = _CG_ITERATION{};
    controls.ICCG_CONV = 1e-10;
    controls.DIV_FACTOR = 10.0;
    controls.DIV_ITERATIONS = 100000;
    controls.scaling = 1;
    controls.renew_rhs_norm = 1;
    controls.accel_factor = 1.0;
    cg_iteration = &controls;
    non_linear_iteration = nullptr;
    numthreads = numBlockICCG = 1;
    parallel_type = parallelFlag = 0;
  }
  // cg_iteration must be cleared because controls dies with the fixture object. The thread
  // settings go back to serial so that no test inherits them.
  void TearDown() override {
    close_temp(&ffile_check);
    close_temp(&ffile_print_out);
    cg_iteration = nullptr;
    numthreads = numBlockICCG = 1;
    parallel_type = parallelFlag = 0;
    solver_thread_buffers_free();
  }
  std::string check_text() { return stream_text(ffile_check->fp); }
  std::string print_out_text() { return stream_text(ffile_print_out->fp); }

 private:
  static _FFILE *open_temp(const char *name) {
    _FFILE *f = ffile_create(name, FFILE_TEXT);
    f->fp = tmpfile();
    f->state = FFILE_WRITING;
    return f;
  }
  // The name is reached through the record, so it is freed before the record itself.
  static void close_temp(_FFILE **f) {
    if (*f == nullptr) return;
    if ((*f)->fp) fclose((*f)->fp);
    FREE(&(*f)->name, "ffile->name");
    FREE(f, "ffile");
  }
};

// A system record of the given solver code around a lower-profile matrix
// (an auxiliary system: the code is taken as given, without the remap).
inline _SYSTEM_EQUATION *make_system(const qv_grid::LowerSystem &S, int code) {
  // The code goes into the controls as well as the record, before sparse_matrix_create receives
  // both. This needs the cg_iteration of SolverTest::SetUp.
  cg_iteration->SOLVER = code;
  _SYSTEM_EQUATION *system = CALLOC_T<_SYSTEM_EQUATION>(1, "system_equation");
  system->n = S.n;
  system->m = (int)S.index.size();
  system->solver = code;
  system->matrix = sparse_matrix_create(S.n, system->m, system, cg_iteration);
  _SPARSE_MATRIX *A = system->matrix;
  for (int i = 0; i <= S.n; i++) A->profile->row_head_pointers[i] = S.row_head_pointers[i];
  for (size_t p = 0; p < S.index.size(); p++) {
    A->profile->index[p] = S.index[p];
    A->matrix_lower[p] = S.values[p];
  }
  // The count leaves out the diagonal, which each row must hold. Row heads 0, 1, 2, 4 give counts
  // 0, 0, 1.
  for (int i = 0; i < S.n; i++) A->profile->no_elements_in_rows[i] = S.row_head_pointers[i + 1] - S.row_head_pointers[i] - 1;
  // At least one value is requested, so an empty system still gets its arrays.
  system->solution = real_allocate(S.n > 0 ? S.n : 1, "system->solution");
  system->RHS = real_allocate(S.n > 0 ? S.n : 1, "system->RHS");
  for (int i = 0; i < S.n; i++) system->RHS[i] = S.rhs[i];
  return system;
}

// Lower profile from a dense symmetric matrix (entries with value 0 off the
// diagonal are left out).
inline qv_grid::LowerSystem from_dense(const std::vector<std::vector<double>> &a, const std::vector<double> &b) {
  // Row heads are 0-based, columns 1-based and ascending, with the diagonal last in its row. The
  // matrix {{2, 1}, {1, 3}} gives heads 0, 1, 3, columns 1, 1, 2 and values 2, 1, 3. The upper
  // triangle is not read.
  qv_grid::LowerSystem S;
  S.n = (int)a.size();
  S.row_head_pointers.push_back(0);
  for (int i = 0; i < S.n; i++) {
    for (int j = 0; j <= i; j++)
      if (j == i || a[i][j] != 0.0) {
        S.index.push_back(j + 1);
        S.values.push_back(a[i][j]);
      }
    S.row_head_pointers.push_back((int)S.index.size());
  }
  S.rhs = b;
  return S;
}

inline std::vector<std::vector<double>> to_dense(const qv_grid::LowerSystem &S) {
  std::vector<std::vector<double>> a(S.n, std::vector<double>(S.n, 0.0));
  for (int i = 0; i < S.n; i++)
    for (int p = S.row_head_pointers[i]; p < S.row_head_pointers[i + 1]; p++) {
      int j = S.index[p] - 1;
      // An off-diagonal entry is stored once and stands for both halves, so it is mirrored.
      a[i][j] = a[j][i] = S.values[p];
    }
  return a;
}

// Gaussian elimination with partial pivoting (real or complex values).
template <class T> std::vector<T> dense_solve(std::vector<std::vector<T>> a, std::vector<T> b) {
  // Both arguments are copies, so the elimination leaves the caller's matrix intact. The matrix
  // must be nonsingular.
  int n = (int)b.size();
  for (int k = 0; k < n; k++) {
    int piv = k;
    for (int i = k + 1; i < n; i++)
      if (std::abs(a[i][k]) > std::abs(a[piv][k])) piv = i;
    std::swap(a[k], a[piv]);
    std::swap(b[k], b[piv]);
    for (int i = k + 1; i < n; i++) {
      T m = a[i][k] / a[k][k];
      // The factor m was taken beforehand, so a[i][k] may be overwritten here.
      for (int j = k; j < n; j++) a[i][j] -= m * a[k][j];
      b[i] -= m * b[k];
    }
  }
  std::vector<T> x(n);
  for (int i = n - 1; i >= 0; i--) {
    T s = b[i];
    for (int j = i + 1; j < n; j++) s -= a[i][j] * x[j];
    x[i] = s / a[i][i];
  }
  return x;
}

// The difference is relative to the norm of x, which must not be zero. For x = {3, 4} and y = {3,
// 4.5} it is sqrt(0.25 / 25) = 0.1.
inline double relative_difference(const std::vector<double> &x, const double *y) {
  double d = 0, s = 0;
  for (size_t i = 0; i < x.size(); i++) {
    d += (x[i] - y[i]) * (x[i] - y[i]);
    s += x[i] * x[i];
  }
  return std::sqrt(d / s);
}

// Tridiagonal matrix with 2n - 1 stored entries, so 9 for n = 5.
inline qv_grid::LowerSystem laplacian_1d(int n) {
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  std::vector<double> b(n);
  for (int i = 0; i < n; i++) {
    a[i][i] = 2;
    if (i > 0) a[i][i - 1] = a[i - 1][i] = -1;
    b[i] = std::sin(0.3 * (i + 1)) + 1.0;
  }
  return from_dense(a, b);
}

inline qv_grid::LowerSystem laplacian_3d(int m) {
  int n = m * m * m;
  qv_grid::LowerSystem S;
  S.n = n;
  S.row_head_pointers.push_back(0);
  // i runs fastest, so the neighbours of r are r - m * m, r - m and r - 1. Pushing them in that
  // order keeps the columns ascending. For m = 3 the centre r = 13 stores columns 5, 11, 13, 14.
  auto id = [m](int i, int j, int k) { return i + m * (j + m * k); };
  for (int k = 0; k < m; k++)
    for (int j = 0; j < m; j++)
      for (int i = 0; i < m; i++) {
        int r = id(i, j, k);
        if (k > 0) S.index.push_back(id(i, j, k - 1) + 1), S.values.push_back(-1);
        if (j > 0) S.index.push_back(id(i, j - 1, k) + 1), S.values.push_back(-1);
        if (i > 0) S.index.push_back(id(i - 1, j, k) + 1), S.values.push_back(-1);
        S.index.push_back(r + 1);
        // The diagonal is 6 also at the grid's border, where fewer couplings are stored.
        S.values.push_back(6);
        S.row_head_pointers.push_back((int)S.index.size());
        S.rhs.push_back(1.0 + 0.1 * (r % 7));
      }
  return S;
}

}  // namespace qv_test
