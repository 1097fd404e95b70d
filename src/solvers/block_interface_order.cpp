#include "solvers/block_interface_order.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/exit.h"
#include "core/files.h"
#include "solvers/solve_controls.h"
#include "solvers/ic_factorisation.h"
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

// The lower profile of the order o.to: entry (i, j) of the system goes to
// the row max(to i, to j), with the source entry of each position; columns
// sorted within each row.
void build_lower_profile(BlockInterfaceOrder &o, int n, int count, const int *rp, const int *index) {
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
  for (int i = 0; i < n; i++)
    // Rows are short: insertion sort by column, the source entry alongside.
    for (int p = o.rp[i] + 1; p < o.rp[i + 1]; p++) {
      const int c = o.index[p], sp = o.src[p];
      int q = p - 1;
      while (q >= o.rp[i] && o.index[q] > c) {
        o.index[q + 1] = o.index[q];
        o.src[q + 1] = o.src[q];
        q--;
      }
      o.index[q + 1] = c;
      o.src[q + 1] = sp;
    }
}

// The fields every order starts from, and the thread block of each row
// (block) with the first row of each block (first, n at T).
void start_order(BlockInterfaceOrder &o, const _SPARSE_MATRIX *A, int T, bool levelled, std::vector<int> &block,
                 std::vector<int> &first) {
  const int n = A->profile->n;
  o.rp_of = A->profile->row_head_pointers;
  o.index_of = A->profile->index;
  o.n = n;
  o.count = A->profile->row_head_pointers[n];
  o.T = T;
  o.ready = false;
  o.factor_L = nullptr;
  o.levelled = levelled;
  o.dropped = 0;
  block.assign(n, 0);
  first.assign(T + 1, 0);
  for (int t = 0; t < T; t++) {
    int f, e;
    solver_block_range(n, T, t, &f, &e);
    first[t] = f;
    for (int i = f; i < e; i++) block[i] = t;
  }
  first[T] = n;
}

// The arrays of the order for A's profile on T threads.
void build(BlockInterfaceOrder &o, const _SPARSE_MATRIX *A, int T) {
  const int n = A->profile->n, count = A->profile->row_head_pointers[n];
  const int *rp = A->profile->row_head_pointers, *index = A->profile->index;
  std::vector<int> block, first;
  start_order(o, A, T, false, block, first);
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
  build_lower_profile(o, n, count, rp, index);
  o.dropped = 0;
  for (int i = o.interior; i < n; i++) {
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

// The arrays of the levelled order (complex form) for A's profile on T threads.
void build_levels(BlockInterfaceOrder &o, const _SPARSE_MATRIX *A, int T) {
  const int n = A->profile->n, count = A->profile->row_head_pointers[n];
  const int *rp = A->profile->row_head_pointers, *index = A->profile->index;
  std::vector<int> block, first;
  start_order(o, A, T, true, block, first);
  // Levels: in row order, the lowest level not held by a coupled row of an
  // earlier block (later blocks' rows are later in the row order and avoid
  // this row's level in their turn).
  o.lev.assign(n, 0);
  int levels = 1;
  for (int i = 0; i < n; i++) {
    const int f = first[block[i]];
    unsigned long long held = 0;
    bool cross = false;
    for (int p = rp[i]; p < rp[i + 1] - 1; p++) {
      const int j = index[p] - 1;
      if (j >= f) continue;
      cross = true;
      if (o.lev[j] < 64) held |= 1ULL << o.lev[j];
    }
    int l = cross ? 1 : 0;
    while (l < 63 && (held >> l) & 1ULL) l++;
    o.lev[i] = l;
    if (l + 1 > levels) levels = l + 1;
  }
  o.levels = levels;
  o.seg.assign((size_t)levels * T + 1, 0);
  for (int i = 0; i < n; i++) o.seg[(size_t)o.lev[i] * T + block[i] + 1]++;
  for (size_t k = 0; k + 1 < o.seg.size(); k++) o.seg[k + 1] += o.seg[k];
  std::vector<int> next(o.seg.begin(), o.seg.end() - 1);
  o.to.resize(n);
  std::vector<int> level_of(n);
  for (int i = 0; i < n; i++) {
    o.to[i] = next[(size_t)o.lev[i] * T + block[i]]++;
    level_of[o.to[i]] = o.lev[i];
  }
  o.interior = o.seg[T];
  build_lower_profile(o, n, count, rp, index);
  // Per row of the order, the entries of its column in rows of higher levels.
  o.trp.assign(n + 1, 0);
  for (int i = 0; i < n; i++)
    for (int p = o.rp[i]; p < o.rp[i + 1] - 1; p++)
      if (level_of[o.index[p] - 1] < level_of[i]) o.trp[o.index[p]]++;
  for (int j = 0; j < n; j++) o.trp[j + 1] += o.trp[j];
  o.tpos.resize(o.trp[n]);
  o.trow.resize(o.trp[n]);
  std::vector<int> at(o.trp.begin(), o.trp.end() - 1);
  for (int i = 0; i < n; i++)
    for (int p = o.rp[i]; p < o.rp[i + 1] - 1; p++) {
      const int j = o.index[p] - 1;
      if (level_of[j] >= level_of[i]) continue;
      o.tpos[at[j]] = p;
      o.trow[at[j]++] = i;
    }
  o.y.assign(2 * (size_t)(n > 0 ? n : 1), 0.0);
}

// The complex form of factor_rows: the row of the one-thread complex
// factorisation (ic_factorisation.cpp) on the order, its dropped entries 0
// and passed by (their columns may be rows another thread is factorising).
// Returns false when a pivot asks for a larger shift; a pivot that cannot be
// inverted lowers *zero to its row of the order.
bool factor_rows_complex(const BlockInterfaceOrder &o, int first, int end, const double *a, double *L, double *Diag,
                         double s, int fixed, const std::atomic<int> &stop, std::atomic<int> *zero) {
  const int *rp = o.rp.data(), *index = o.index.data(), *src = o.src.data();
  for (int i = first; i < end; i++) {
    if (stop.load(std::memory_order_relaxed)) return true;
    const int rf = rp[i], g = rp[i + 1] - 1;
    for (int p = rf; p < g; p++) {
      if (src[p] < 0) {
        L[2 * p] = L[2 * p + 1] = 0;
        continue;
      }
      const int k = index[p] - 1;
      double tr = a[2 * src[p]], ti = a[2 * src[p] + 1];
      for_common_columns(rf, p, rp[k], rp[k + 1] - 1, index, [&](int q, int r) {
        if (src[q] < 0) return;
        const int m = index[q] - 1;
        double xr = L[2 * q] * L[2 * r] - L[2 * q + 1] * L[2 * r + 1];
        double xi = L[2 * q] * L[2 * r + 1] + L[2 * q + 1] * L[2 * r];
        subtract_times_pivot(xr, xi, Diag, m, tr, ti);
      });
      L[2 * p] = tr * Diag[2 * k] - ti * Diag[2 * k + 1];
      L[2 * p + 1] = tr * Diag[2 * k + 1] + ti * Diag[2 * k];
    }
    const double ar = a[2 * src[g]], ai = a[2 * src[g] + 1];
    double dr, di;
    shifted_complex_pivot(ar, ai, s, dr, di);
    for (int p = rf; p < g; p++) {
      if (src[p] < 0) continue;
      const int m = index[p] - 1;
      double xr = L[2 * p] * L[2 * p] - L[2 * p + 1] * L[2 * p + 1];
      double xi = 2 * L[2 * p] * L[2 * p + 1];
      subtract_times_pivot(xr, xi, Diag, m, dr, di);
    }
    if (!fixed && ar * ai > 0 && dr < 0.1 * ar && s < 5.0) return false;
    if (!fixed && ar < 0 && ai > 0 && dr * ar + di * ai < 0.1 * (ar * ar + ai * ai) && s < 5.0) return false;
    const double mod = dr * dr + di * di;
    if (mod == 0.0 || !std::isfinite(mod)) {
      int seen = zero->load(std::memory_order_relaxed);
      while (i < seen && !zero->compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
      }
      // Later rows read this pivot: the thread stops here.
      Diag[2 * i] = Diag[2 * i + 1] = 0;
      return true;
    }
    Diag[2 * i] = dr / mod;
    Diag[2 * i + 1] = -di / mod;
  }
  return true;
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
  if (o.levelled || o.rp_of != A->profile->row_head_pointers || o.index_of != A->profile->index || o.n != n ||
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

// The levelled order puts the rows that couple to earlier blocks after the
// interiors; the more rows it moves, the weaker the incomplete factor. On
// the AC sphere of 190,601 unknowns (bench/ac_sphere.py) the COCG took 241
// iterations on one thread, and with the levelled order 239, 242, 275, 319
// and 366 with 4.5, 12, 19.5, 24 and 26.5 % of the rows moved (2, 4, 6, 7 and 8
// blocks), where the two block sweeps of the one-thread factor keep about
// 240 at twice the sweeps of the factor. Above this share the sweeps are
// kept.
constexpr double kMostMovedRows = 0.15;

bool interface_form_applies_complex(const _SPARSE_MATRIX *A, const _SYSTEM_EQUATION *system) {
  if (A->asymmetric || !system->complex || A->next != nullptr || !A->factorizable ||
      !complex_solve_on_threads(system->solver) || numthreads < 2)
    return false;
  const int n = A->profile->n, T = numthreads;
  const int *rp = A->profile->row_head_pointers, *index = A->profile->index;
  long moved = 0;
  for (int t = 1; t < T; t++) {
    int f, e;
    solver_block_range(n, T, t, &f, &e);
    for (int i = f; i < e; i++)
      for (int p = rp[i]; p < rp[i + 1] - 1; p++)
        if (index[p] - 1 < f) {
          moved++;
          break;
        }
  }
  return moved <= kMostMovedRows * n;
}

void interface_form_factorise_complex(_SPARSE_MATRIX *A, _SYSTEM_EQUATION *system, _CG_ITERATION *cg) {
  const int T = numthreads;
  if (system->block_order == nullptr) system->block_order = new BlockInterfaceOrder;
  BlockInterfaceOrder &o = *system->block_order;
  const int n = A->profile->n;
  if (!o.levelled || o.rp_of != A->profile->row_head_pointers || o.index_of != A->profile->index || o.n != n ||
      o.count != A->profile->row_head_pointers[n] || o.T != T)
    build_levels(o, A, T);
  o.ready = false;
  double s = cg->accel_factor > 1 ? cg->accel_factor : 1.0;
  const int fixed = cg->accel_fixed;
  solver_team_prepare();
  SolverTeamBarrier meet(T);
  std::atomic<int> retry{0}, zero{n};
  for (;;) {
#pragma omp parallel num_threads(T)
    {
      const int t = omp_get_thread_num();
      for (int l = 0; l < o.levels; l++) {
        if (l > 0) meet.wait();
        if (retry.load() || zero.load() < n) continue;
        const size_t k = (size_t)l * T + t;
        if (!factor_rows_complex(o, o.seg[k], o.seg[k + 1], A->matrix_lower, A->L, A->Diag, s, fixed, retry, &zero))
          retry.store(1);
      }
    }
    if (retry.load()) {
      s += 0.01;
      retry.store(0);
      zero.store(n);
      continue;
    }
    if (zero.load() < n) {
      int row = 0;
      while (row < n && o.to[row] != zero.load()) row++;
      error_message("****  Zero division Incomplete Cholesky Dicomposition at  %d.****\n", row + 1);
      EXIT(1);
    }
    break;
  }
  cg->accel_factor = s;
  check_printf("Threads of the factorisation =%d, levels of the block order =%d (rows above level 0: %d of %d)\n", T,
               o.levels, n - o.interior, n);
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

void interface_form_precondition_complex(const BlockInterfaceOrder &o, const double *L, const double *Diag,
                                         const double *r, double *z, int t, int f, int e, SolverTeamBarrier *meet) {
  const int *rp = o.rp.data(), *index = o.index.data(), *to = o.to.data();
  const int *trp = o.trp.data(), *tpos = o.tpos.data(), *trow = o.trow.data();
  double *y = o.y.data();
  const int T = o.T, levels = o.levels;
  for (int k = f; k < e; k++) {
    y[2 * to[k]] = r[2 * k];
    y[2 * to[k] + 1] = r[2 * k + 1];
  }
  // Forward, level by level: a row reads the lower levels (finished at the
  // last meeting) and the earlier rows of its own block and level.
  for (int l = 0; l < levels; l++) {
    if (l > 0) meet_team(meet);
    const int fl = o.seg[(size_t)l * T + t], el = o.seg[(size_t)l * T + t + 1];
    for (int i = fl; i < el; i++) {
      const int g = rp[i + 1] - 1;
      double sr = y[2 * i], si = y[2 * i + 1];
      for (int p = rp[i]; p < g; p++) {
        const int j = index[p] - 1;
        sr -= L[2 * p] * y[2 * j] - L[2 * p + 1] * y[2 * j + 1];
        si -= L[2 * p] * y[2 * j + 1] + L[2 * p + 1] * y[2 * j];
      }
      y[2 * i] = sr;
      y[2 * i + 1] = si;
    }
  }
  // Backward, from the highest level: each row takes its pivot and the
  // shares of the higher levels (finished at the last meeting), then the
  // rows of its own block and level pass theirs on within it.
  for (int l = levels - 1; l >= 0; l--) {
    if (l < levels - 1) meet_team(meet);
    const int fl = o.seg[(size_t)l * T + t], el = o.seg[(size_t)l * T + t + 1];
    for (int j = fl; j < el; j++) {
      const double vr = y[2 * j], vi = y[2 * j + 1];
      double sr = vr * Diag[2 * j] - vi * Diag[2 * j + 1], si = vr * Diag[2 * j + 1] + vi * Diag[2 * j];
      for (int u = trp[j]; u < trp[j + 1]; u++) {
        const int p = tpos[u], i = trow[u];
        sr -= L[2 * p] * y[2 * i] - L[2 * p + 1] * y[2 * i + 1];
        si -= L[2 * p] * y[2 * i + 1] + L[2 * p + 1] * y[2 * i];
      }
      y[2 * j] = sr;
      y[2 * j + 1] = si;
    }
    for (int i = el - 1; i >= fl; i--) {
      const int g = rp[i + 1] - 1;
      const double yr = y[2 * i], yi = y[2 * i + 1];
      for (int p = rp[i]; p < g; p++) {
        const int j = index[p] - 1;
        if (j < fl) continue;
        y[2 * j] -= L[2 * p] * yr - L[2 * p + 1] * yi;
        y[2 * j + 1] -= L[2 * p] * yi + L[2 * p + 1] * yr;
      }
    }
  }
  for (int k = f; k < e; k++) {
    z[2 * k] = y[2 * to[k]];
    z[2 * k + 1] = y[2 * to[k] + 1];
  }
}
