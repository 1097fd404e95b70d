// A symmetric system kept as its lower triangle in compressed rows (1-based
// columns, the diagonal last in each row), its product, and the solver's
// system record made from it.
#pragma once
#include <vector>

#include "core/allocate.h"
#include "input/solver_controls.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

namespace qv_grid {

struct LowerSystem {
  int n = 0;
  std::vector<int> row_head_pointers;  // n + 1
  std::vector<int> index;              // 1-based columns, diagonal last
  std::vector<double> values;
  std::vector<double> rhs;
};

// y = A x for the symmetric A whose lower triangle S holds.
inline void symmetric_product(const LowerSystem &S, const double *x, double *y) {
  for (int i = 0; i < S.n; i++) y[i] = 0.0;
  for (int i = 0; i < S.n; i++)
    for (int p = S.row_head_pointers[i]; p < S.row_head_pointers[i + 1]; p++) {
      const int j = S.index[p] - 1;
      y[i] += S.values[p] * x[j];
      if (j != i) y[j] += S.values[p] * x[i];
    }
}

// The solver's system record of S with right-hand side b (S.rhs when b is
// left out), solved with the controls in cg_iteration.
inline _SYSTEM_EQUATION *make_system(const LowerSystem &S, const std::vector<double> *b = nullptr) {
  _SYSTEM_EQUATION *system = CALLOC_T<_SYSTEM_EQUATION>(1, "system_equation");
  system->n = S.n;
  system->m = (int)S.index.size();
  system->solver = 0;
  system->matrix = sparse_matrix_create(S.n, system->m, system, cg_iteration);
  _SPARSE_MATRIX *A = system->matrix;
  for (int i = 0; i <= S.n; i++) A->profile->row_head_pointers[i] = S.row_head_pointers[i];
  for (size_t p = 0; p < S.index.size(); p++) {
    A->profile->index[p] = S.index[p];
    A->matrix_lower[p] = S.values[p];
  }
  for (int i = 0; i < S.n; i++)
    A->profile->no_elements_in_rows[i] = S.row_head_pointers[i + 1] - S.row_head_pointers[i] - 1;
  system->solution = real_allocate(S.n, "system->solution");
  system->RHS = real_allocate(S.n, "system->RHS");
  const std::vector<double> &rhs = b != nullptr ? *b : S.rhs;
  for (int i = 0; i < S.n; i++) system->RHS[i] = rhs[i];
  return system;
}

}  // namespace qv_grid
