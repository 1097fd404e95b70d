#include "solvers/block_interface_order.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/exit.h"
#include "core/files.h"
#include "solvers/solve_controls.h"
#include "solvers/profile_walk.h"
#include "solvers/solver_output.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

namespace {

void meet_team(SolverTeamBarrier *meet) {
  if (meet != nullptr) {
    meet->wait();
  } else {
#pragma omp barrier
  }
}

// The arrays of the order for A's profile on T threads.
void build(BlockInterfaceOrder &o, const _SPARSE_MATRIX *A, int T) {
  const int n = A->profile->n, count = A->profile->row_head_pointers[n];
  const int *rp = A->profile->row_head_pointers, *index = A->profile->index;
  o.rp_of = rp;
  o.index_of = index;
  o.n = n;
  o.count = count;
  o.T = T;
  o.ready = false;
  o.factor_L = nullptr;
  std::vector<int> block(n), first(T + 1);
  for (int t = 0; t < T; t++) {
    int f, e;
    solver_block_range(n, T, t, &f, &e);
    first[t] = f;
    for (int i = f; i < e; i++) block[i] = t;
  }
  first[T] = n;
  // Interface rows, and the sizes of every part.
  std::vector<char> face(n, 0);
  std::vector<int> inner(T, 0), outer(T, 0);
  for (int i = 0; i < n; i++) {
    const int f = first[block[i]];
    for (int p = rp[i]; p < rp[i + 1] - 1 && !face[i]; p++)
      if (index[p] - 1 < f) face[i] = 1;
    (face[i] ? outer : inner)[block[i]]++;
  }
  o.part.assign(2 * T + 2, 0);
  for (int t = 0; t < T; t++) o.part[t + 1] = o.part[t] + inner[t];
  o.interior = o.part[T];
  o.part[T + 1] = o.interior;
  for (int t = 0; t < T; t++) o.part[T + 2 + t] = o.part[T + 1 + t] + outer[t];
  std::vector<int> next(o.part.begin(), o.part.begin() + T);
  std::vector<int> next_face(o.part.begin() + T + 1, o.part.begin() + 2 * T + 1);
  o.to.resize(n);
  std::vector<int> owner(n);
  for (int i = 0; i < n; i++) {
    o.to[i] = face[i] ? next_face[block[i]]++ : next[block[i]]++;
    owner[o.to[i]] = block[i];
  }
  // The lower profile of the order: entry (i, j) of the system goes to the
  // row max(to i, to j); columns sorted within each row.
  o.rp.assign(n + 1, 0);
  for (int i = 0; i < n; i++)
    for (int p = rp[i]; p < rp[i + 1]; p++) {
      const int a = o.to[i], b = o.to[index[p] - 1];
      o.rp[(a > b ? a : b) + 1]++;
    }
  for (int i = 0; i < n; i++) o.rp[i + 1] += o.rp[i];
  o.index.resize(count);
  o.src.resize(count);
  std::vector<int> fill(o.rp.begin(), o.rp.end() - 1);
  for (int i = 0; i < n; i++)
    for (int p = rp[i]; p < rp[i + 1]; p++) {
      const int a = o.to[i], b = o.to[index[p] - 1];
      const int row = a > b ? a : b, column = a > b ? b : a;
      o.index[fill[row]] = column + 1;
      o.src[fill[row]++] = p;
    }
  o.dropped = 0;
  for (int i = 0; i < n; i++) {
    // Rows are short: insertion sort by column, the source entry alongside.
    for (int p = o.rp[i] + 1; p < o.rp[i + 1]; p++) {
      const int c = o.index[p], s = o.src[p];
      int q = p - 1;
      while (q >= o.rp[i] && o.index[q] > c) {
        o.index[q + 1] = o.index[q];
        o.src[q + 1] = o.src[q];
        q--;
      }
      o.index[q + 1] = c;
      o.src[q + 1] = s;
    }
    if (i < o.interior) continue;
    for (int p = o.rp[i]; p < o.rp[i + 1] - 1; p++) {
      const int j = o.index[p] - 1;
      if (j >= o.interior && owner[j] != owner[i]) {
        o.src[p] = -1;
        o.dropped++;
      }
    }
  }
  // Per interior row, the interface entries in its column (for the
  // backward substitution by rows of the interiors).
  o.trp.assign(o.interior + 1, 0);
  for (int i = o.interior; i < n; i++)
    for (int p = o.rp[i]; p < o.rp[i + 1] - 1; p++)
      if (o.index[p] - 1 < o.interior) o.trp[o.index[p]]++;
  for (int j = 0; j < o.interior; j++) o.trp[j + 1] += o.trp[j];
  o.tpos.resize(o.trp[o.interior]);
  o.trow.resize(o.trp[o.interior]);
  std::vector<int> at(o.trp.begin(), o.trp.end() - 1);
  for (int i = o.interior; i < n; i++)
    for (int p = o.rp[i]; p < o.rp[i + 1] - 1; p++) {
      const int j = o.index[p] - 1;
      if (j >= o.interior) continue;
      o.tpos[at[j]] = p;
      o.trow[at[j]++] = i;
    }
  o.y.assign(n > 0 ? n : 1, 0.0);
}

// Rows [first, end) of the order with shift s. An interface row reads the interiors of every block and its own
// interface rows; its couplings to other threads' interface rows are
// dropped, each adding 0.001 to the pivot as the block form does. Returns
// false when a pivot asks for a larger shift.
bool factor_rows(const BlockInterfaceOrder &o, int first, int end, const double *a, double *L, double *Diag,
                 double s, int fixed, const std::atomic<int> &stop) {
  const int *rp = o.rp.data(), *index = o.index.data(), *src = o.src.data();
  bool ok = true;
  for (int i = first; i < end; i++) {
    if (stop.load(std::memory_order_relaxed)) return ok;
    const int rf = rp[i], g = rp[i + 1] - 1;
    double d = a[src[g]];
    for (int p = rf; p < g; p++) {
      if (src[p] < 0) {
        L[p] = 0;
        d += 0.001;
        continue;
      }
      const int k = index[p] - 1;
      double t = a[src[p]];
      // Dropped entries of row i hold 0 and are passed by (their columns may
      // be rows another thread is factorising).
      for_common_columns(rf, p, rp[k], rp[k + 1] - 1, index, [&](int q, int r) {
        if (src[q] >= 0) t -= L[q] * L[r] / Diag[index[q] - 1];
      });
      L[p] = Diag[k] == 0.0 ? t : t * Diag[k];
    }
    if (d > 0) d *= s;
    for (int p = rf; p < g; p++)
      if (src[p] >= 0 && Diag[index[p] - 1] != 0.0) d -= L[p] * L[p] / Diag[index[p] - 1];
    if (!std::isfinite(d)) {
      error_message("****  Zero division Incomplete Cholesky Dicomposition at  %d.****\n", i + 1);
      EXIT(1);
    }
    if (d == 0.0) d = -0.001 * s;
    if (!fixed && d < 1e-6 && a[src[g]] > 0 && s < 5.0) ok = false;
    Diag[i] = 1.0 / d;
    L[g] = 1.0;
  }
  return ok;
}

}  // namespace

bool interface_form_applies(const _SPARSE_MATRIX *A, const _SYSTEM_EQUATION *system, const _CG_ITERATION *cg) {
  return !A->asymmetric && !system->complex && A->next == nullptr && A->factorizable &&
         (system->solver == 0 || system->solver == 1) && cg->SOLVER != 1 && parallel_type == 1 && parallelFlag &&
         numthreads > 1 && numBlockICCG == numthreads;
}

void interface_form_factorise(_SPARSE_MATRIX *A, _SYSTEM_EQUATION *system, _CG_ITERATION *cg) {
  const int T = numthreads;
  if (system->block_order == nullptr) system->block_order = new BlockInterfaceOrder;
  BlockInterfaceOrder &o = *system->block_order;
  const int n = A->profile->n;
  if (o.rp_of != A->profile->row_head_pointers || o.index_of != A->profile->index || o.n != n ||
      o.count != A->profile->row_head_pointers[n] || o.T != T)
    build(o, A, T);
  o.ready = false;
  double s = cg->accel_factor > 1 ? cg->accel_factor : 1.0;
  const int fixed = cg->accel_fixed;
  solver_team_prepare();
  std::atomic<int> retry{0};
  for (;;) {
#pragma omp parallel num_threads(T)
    {
      const int t = omp_get_thread_num();
      if (!factor_rows(o, o.part[t], o.part[t + 1], A->matrix_lower, A->L, A->Diag, s, fixed, retry))
        retry.store(1);
#pragma omp barrier
      if (!factor_rows(o, o.part[T + 1 + t], o.part[T + 2 + t], A->matrix_lower, A->L, A->Diag, s, fixed, retry))
        retry.store(1);
    }
    if (!retry.load()) break;
    s += 0.01;
    retry.store(0);
  }
  cg->accel_factor = s;
  check_printf("No. of dropping elements =%ld (interface rows %d of %d)\n", o.dropped, n - o.interior, n);
  check_flush();
  o.factor_L = A->L;
  o.ready = true;
}

void interface_form_forget(_SYSTEM_EQUATION *system) {
  if (system != nullptr && system->block_order != nullptr) system->block_order->ready = false;
}

const BlockInterfaceOrder *interface_form_of(const _SPARSE_MATRIX *A, const _SYSTEM_EQUATION *system) {
  if (system == nullptr || system->block_order == nullptr) return nullptr;
  const BlockInterfaceOrder &o = *system->block_order;
  if (!o.ready || !A->factorized || o.factor_L != A->L || o.rp_of != A->profile->row_head_pointers ||
      o.index_of != A->profile->index || o.T != numthreads)
    return nullptr;
  return &o;
}

void interface_form_free(_SYSTEM_EQUATION *system) {
  delete system->block_order;
  system->block_order = nullptr;
}

void interface_form_precondition(const BlockInterfaceOrder &o, const double *L, const double *Diag, const double *r,
                                 double *z, int t, int f, int e, SolverTeamBarrier *meet) {
  const int *rp = o.rp.data(), *index = o.index.data(), *to = o.to.data();
  double *y = o.y.data();
  const int T = o.T, fi = o.part[t], ei = o.part[t + 1], fs = o.part[T + 1 + t], es = o.part[T + 2 + t];
  const int interior = o.interior;
  for (int k = f; k < e; k++) y[to[k]] = r[k];
  // Forward: the own interior (its columns are its own rows).
  for (int i = fi; i < ei; i++) {
    const int g = rp[i + 1] - 1;
    double s = y[i];
    for (int p = rp[i]; p < g; p++) s -= L[p] * y[index[p] - 1];
    y[i] = s;
  }
  meet_team(meet);
  // Forward: the own interface rows, reading every interior.
  for (int i = fs; i < es; i++) {
    const int g = rp[i + 1] - 1;
    double s = y[i];
    for (int p = rp[i]; p < g; p++) {
      const int j = index[p] - 1;
      if (j < interior || j >= fs) s -= L[p] * y[j];
    }
    y[i] = s;
  }
  for (int i = fs; i < es; i++) y[i] *= Diag[i];
  // Backward: the own interface rows among themselves.
  for (int i = es - 1; i >= fs; i--) {
    const int g = rp[i + 1] - 1;
    const double yi = y[i];
    for (int p = rp[i]; p < g; p++) {
      const int j = index[p] - 1;
      if (j >= fs) y[j] -= L[p] * yi;
    }
  }
  meet_team(meet);
  // Backward: the own interior, first the interface rows' share of each row,
  // then the interior's own couplings.
  const int *trp = o.trp.data(), *tpos = o.tpos.data(), *trow = o.trow.data();
  for (int j = fi; j < ei; j++) {
    double s = y[j] * Diag[j];
    for (int u = trp[j]; u < trp[j + 1]; u++) s -= L[tpos[u]] * y[trow[u]];
    y[j] = s;
  }
  for (int i = ei - 1; i >= fi; i--) {
    const int g = rp[i + 1] - 1;
    const double yi = y[i];
    for (int p = rp[i]; p < g; p++) y[index[p] - 1] -= L[p] * yi;
  }
  for (int k = f; k < e; k++) z[k] = y[to[k]];
}
