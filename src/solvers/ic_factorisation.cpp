#include "solvers/ic_factorisation.h"

#include <omp.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "solvers/block_interface_order.h"
#include "solvers/diagonal_scaling.h"
#include "solvers/system_equation.h"
#include "core/exit.h"
#include "core/files.h"
#include "solvers/solve_controls.h"
#include "solvers/profile_walk.h"
#include "solvers/row_schedule.h"
#include "solvers/solver_kernels.h"
#include "solvers/solver_output.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"

static double start_shift(const _CG_ITERATION *cg) { return cg->accel_factor > 1 ? cg->accel_factor : 1.0; }

[[noreturn]] static void zero_pivot_stop(int number) {
  error_message("****  Zero division Incomplete Cholesky Dicomposition at  %d.****\n", number);
  EXIT(1);
}

// t = a_p - sum over the common columns m (< c) of rows i and k of
// L[i,m] L[k,m] / Diag[m]; positions of row i from `a`, of row k from rk to gk.
// Columns before `skip_before` and columns with a zero Diag are left out when
// `block_rules` is set.
static inline double ic_walk(double t, int a, int p, int rk, int gk, const int *index, const double *L,
                             const double *Diag, int skip_before, bool block_rules) {
  for_common_columns(a, p, rk, gk, index, [&](int q, int r) {
    int m = index[q] - 1;
    if (!block_rules || (m >= skip_before && Diag[m] != 0.0)) t -= L[q] * L[r] / Diag[m];
  });
  return t;
}

// The sequential factorisations: rows 0 to n-1 in order, row(i, s) returning
// false when row i asks for a larger shift; the shift then rises by 0.01 and
// the factorisation starts again from row 0. Returns the final shift.
template <class Row>
static double rows_with_shift(int n, const _CG_ITERATION *cg, Row row) {
  double s = start_shift(cg);
  for (;;) {
    int i = 0;
    while (i < n && row(i, s)) i++;
    if (i == n) return s;
    s += 0.01;
  }
}

int icdcmp_sequential(int n, _SPARSE_MATRIX *A, _CG_ITERATION *cg) {
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  const double *a = A->matrix_lower;
  double *L = A->L, *Diag = A->Diag;
  int fixed = cg->accel_fixed;
  double shift = rows_with_shift(n, cg, [&](int i, double s) {
    int first = rp[i], g = rp[i + 1] - 1;
    for (int p = first; p < g; p++) {
      int k = index[p] - 1;
      double t = ic_walk(a[p], first, p, rp[k], rp[k + 1] - 1, index, L, Diag, 0, false);
      L[p] = t * Diag[k];
    }
    double aii = a[g];
    double d = aii > 0 ? aii * s : aii;
    for (int p = first; p < g; p++) d -= L[p] * L[p] / Diag[index[p] - 1];
    if (!fixed && d < 1e-6 && aii > 0 && s < 5.0) return false;
    // A zero or non-finite pivot cannot be inverted: the run stops with the row.
    if (d == 0.0 || !std::isfinite(d)) zero_pivot_stop(i + 1);
    Diag[i] = 1.0 / d;
    L[g] = 1.0;
    return true;
  });
  cg->accel_factor = shift;
  check_printf("shift =%lf\n", shift);
  return 0;
}

namespace {

// How a row of the complex factorisation ended: done, asking for a larger
// shift (Diag not written), or with a pivot that cannot be inverted.
enum class RowEnd { Done, Raise, ZeroPivot };

// Row i of the complex factor at shift s; reads the rows its lower entries name.
inline RowEnd complex_ic_row(int i, double s, int fixed, const int *rp, const int *index, const double *a, double *L,
                             double *Diag) {
  int first = rp[i], g = rp[i + 1] - 1;
  for (int p = first; p < g; p++) {
    int k = index[p] - 1;
    double tr = a[2 * p], ti = a[2 * p + 1];
    for_common_columns(first, p, rp[k], rp[k + 1] - 1, index, [&](int q, int r) {
      int m = index[q] - 1;
      // L[q] L[r] / Diag[m] = L[q] L[r] d_m
      double xr = L[2 * q] * L[2 * r] - L[2 * q + 1] * L[2 * r + 1];
      double xi = L[2 * q] * L[2 * r + 1] + L[2 * q + 1] * L[2 * r];
      subtract_times_pivot(xr, xi, Diag, m, tr, ti);
    });
    L[2 * p] = tr * Diag[2 * k] - ti * Diag[2 * k + 1];
    L[2 * p + 1] = tr * Diag[2 * k + 1] + ti * Diag[2 * k];
  }
  double ar = a[2 * g], ai = a[2 * g + 1];
  double dr, di;
  shifted_complex_pivot(ar, ai, s, dr, di);
  for (int p = first; p < g; p++) {
    int m = index[p] - 1;
    double xr = L[2 * p] * L[2 * p] - L[2 * p + 1] * L[2 * p + 1];
    double xi = 2 * L[2 * p] * L[2 * p + 1];
    subtract_times_pivot(xr, xi, Diag, m, dr, di);
  }
  if (!fixed && ar * ai > 0 && dr < 0.1 * ar && s < 5.0) return RowEnd::Raise;
  // A row whose real part the permittivity turns negative (-w^2 eps of the
  // edges beside j w sigma): its pivot must keep a tenth of the diagonal's
  // share along the diagonal. In a conductor several cells thick the
  // gradient pairs of its nodes are null vectors of the conduction and
  // displacement block, and the pivots of its potentials and edges there
  // fall towards zero; unshifted, the solve of screened sheets two cells
  // thick stalled at 3e-4.
  if (!fixed && ar < 0 && ai > 0 && dr * ar + di * ai < 0.1 * (ar * ar + ai * ai) && s < 5.0) return RowEnd::Raise;
  double mod = dr * dr + di * di;
  if (mod == 0.0 || !std::isfinite(mod)) return RowEnd::ZeroPivot;
  Diag[2 * i] = dr / mod;
  Diag[2 * i + 1] = -di / mod;
  return RowEnd::Done;
}

// The rows of the complex factorisation shared by T threads (row_schedule.h):
// row i reads the rows its lower entries name; its work is the merges of the row.
RowSchedule complex_ic_schedule(int n, int T, const int *rp, const int *index) {
  std::vector<int> level(n);
  std::vector<double> work(n);
  for (int i = 0; i < n; i++) {
    int l = 0, g = rp[i + 1] - 1;
    double w = 1;
    for (int p = rp[i]; p < g; p++) {
      int k = index[p] - 1;
      if (level[k] + 1 > l) l = level[k] + 1;
      w += (p - rp[i]) + (rp[k + 1] - 1 - rp[k]);
    }
    level[i] = l;
    work[i] = w;
  }
  return RowSchedule(n, T, level, work);
}

// The complex factorisation on numthreads threads: every row is computed as
// icdcmp_sequential_complex computes it, from the same finished rows, so the
// factor is bitwise that of one thread. A pass at shift s runs all rows (rows
// after the first raising one are skipped); the lowest raising row and the
// lowest zero pivot then decide as the sequential order would: the shift
// rises and the pass starts again, or the run stops at the zero pivot.
int icdcmp_threads_complex(int n, _SPARSE_MATRIX *A, _CG_ITERATION *cg) {
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  const double *a = A->matrix_lower;
  double *L = A->L, *Diag = A->Diag;
  const int fixed = cg->accel_fixed;
  const int T = numthreads < 1 ? 1 : numthreads;
  solver_team_prepare();
  const RowSchedule S = complex_ic_schedule(n, T, rp, index);
  check_printf("Threads of the factorisation =%d, levels of its rows =%d\n", T, S.levels);
  std::vector<Progress> progress(T);
  double s = start_shift(cg);
  for (;;) {
    std::atomic<int> raise{n}, zero{n};
    for (Progress &p : progress) p.done.store(0, std::memory_order_relaxed);
#pragma omp parallel num_threads(T)
    {
      const int t = omp_get_thread_num();
      std::atomic<int> &mine = progress[t].done;
      for (int q = S.start[t]; q < S.start[t + 1]; q++) {
        const int i = S.rows[q];
        if (i < raise.load(std::memory_order_relaxed)) {
          for (int p = rp[i]; p < rp[i + 1] - 1; p++) {
            const int k = index[p] - 1;
            if (S.owner[k] != t) wait_for_row(S, progress.data(), k);
          }
          const RowEnd end = complex_ic_row(i, s, fixed, rp, index, a, L, Diag);
          std::atomic<int> &lowest = end == RowEnd::Raise ? raise : zero;
          if (end != RowEnd::Done) {
            int seen = lowest.load(std::memory_order_relaxed);
            while (i < seen && !lowest.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
            }
          }
        }
        mine.store(q - S.start[t] + 1, std::memory_order_release);
      }
    }
    const int r = raise.load(), z = zero.load();
    if (r < z) {
      s += 0.01;
      continue;
    }
    if (z < n) zero_pivot_stop(z + 1);
    break;
  }
  cg->accel_factor = s;
  return 0;
}

}  // namespace

int icdcmp_sequential_complex(int n, _SPARSE_MATRIX *A, _CG_ITERATION *cg) {
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  const double *a = A->matrix_lower;
  double *L = A->L, *Diag = A->Diag;
  int fixed = cg->accel_fixed;
  double shift = rows_with_shift(n, cg, [&](int i, double s) {
    const RowEnd end = complex_ic_row(i, s, fixed, rp, index, a, L, Diag);
    if (end == RowEnd::Raise) return false;
    if (end == RowEnd::ZeroPivot) zero_pivot_stop(i + 1);
    return true;
  });
  cg->accel_factor = shift;
  return 0;
}

bool complex_solve_on_threads(int code) {
  bool ic = code == 0 || code == 12 || code == 13 || code == 14;
  return ic && parallel_type == 1 && parallelFlag && numBlockICCG > 1 && numthreads == numBlockICCG;
}

bool ilu_solve_on_threads(int code, int complex) {
  if (!(parallel_type == 1 && parallelFlag)) return false;
  return code == 6 || (!complex && (code == 16 || code == 17));
}

// Factorises rows [first, end) of one block with the couplings to earlier
// blocks dropped. Returns false when a pivot asks for a larger shift (the row
// is still completed). `stop` (may be null) ends the pass early when set.
static bool ic_block_rows(int n, int first, int end, _SPARSE_MATRIX *A, double s, int fixed, long *dropped,
                          const std::atomic<int> *stop, bool c_block) {
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  const double *a = A->matrix_lower;
  double *L = A->L, *Diag = A->Diag;
  bool ok = true;
  for (int i = first; i < end; i++) {
    if (stop && stop->load(std::memory_order_relaxed)) return ok;
    int rf = rp[i], g = rp[i + 1] - 1;
    double d = a[g];
    for (int p = rf; p < g; p++) {
      int k = index[p] - 1;
      if (k < first) {
        L[p] = 0;
        d += 0.001;
        (*dropped)++;
        continue;
      }
      double t = ic_walk(a[p], rf, p, rp[k], rp[k + 1] - 1, index, L, Diag, first, true);
      if (Diag[k] == 0.0) {
        check_printf("D[%d]=0!0\n", k);
        L[p] = t;
      } else {
        L[p] = t * Diag[k];
      }
    }
    if (d > 0) d *= s;
    for (int p = rf; p < g; p++) {
      int m = index[p] - 1;
      if (m >= first && Diag[m] != 0.0) d -= L[p] * L[p] / Diag[m];
    }
    if (!std::isfinite(d)) zero_pivot_stop(i + 1);
    if (d == 0.0) {
      check_printf("A[%d]=%d!, %d / %d\n", g, i, n - 1, (int)a[g]);
      d = c_block ? s * 1e-6 : -0.001 * s;
    }
    if (!fixed && d < 1e-6 && a[g] > 0 && s < 5.0) ok = false;
    Diag[i] = 1.0 / d;
    L[g] = 1.0;
  }
  return ok;
}

int icdcmp_openmp(int n, _SPARSE_MATRIX *A, _CG_ITERATION *cg) {
  double s = start_shift(cg);
  int fixed = cg->accel_fixed;
  int T = numBlockICCG < 1 ? 1 : numBlockICCG;
  solver_team_prepare();
  std::vector<long> drops(T, 0);
  std::atomic<int> retry{0};
  long dropped = 0;
  for (;;) {
    for (int t = 0; t < T; t++) drops[t] = 0;
    dropped = 0;  // the count of the pass that is kept, not of the passes before a raise
#pragma omp parallel num_threads(T)
    {
      int t = omp_get_thread_num(), f, e;
      solver_block_range(n, T, t, &f, &e);
      if (!ic_block_rows(n, f, e, A, s, fixed, &drops[t], &retry, false)) retry.store(1);
    }
    for (int t = 0; t < T; t++) dropped += drops[t];
    if (!retry.load()) break;
    s += 0.01;
    retry.store(0);
  }
  cg->accel_factor = s;
  check_printf("No. of dropping elements =%ld\n", dropped);
  check_flush();
  return 0;
}

void icdcmp_c_block(int n, _SPARSE_MATRIX *A, _CG_ITERATION *cg) {
  double s = start_shift(cg);
  int fixed = cg->accel_fixed;
  int T = numBlockICCG < 1 ? 1 : numBlockICCG;
  long dropped = 0;
  for (bool raised = true; raised;) {
    raised = false;
    dropped = 0;
    for (int b = 0; b < T; b++) {
      int f, e;
      solver_block_range(n, T, b, &f, &e);
      if (!ic_block_rows(n, f, e, A, s, fixed, &dropped, nullptr, true)) {
        s += 0.01;
        raised = true;
      }
    }
  }
  cg->accel_factor = s;
  check_printf("No. of dropping elements =%ld\n", dropped);
  check_flush();
}

// One pass of the iterative block form over rows [first, end): every coupling
// is kept, entries of other blocks read from the snapshot of the previous pass.
static bool ic_iterative_rows(int first, int end, _SPARSE_MATRIX *A, const double *Lold, const double *Dold,
                              double s, int fixed) {
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  const double *a = A->matrix_lower;
  double *L = A->L, *Diag = A->Diag;
  bool ok = true;
  for (int i = first; i < end; i++) {
    int rf = rp[i], g = rp[i + 1] - 1;
    for (int p = rf; p < g; p++) {
      int k = index[p] - 1;
      const double *Lk = k >= first ? L : Lold;
      double t = a[p];
      for_common_columns(rf, p, rp[k], rp[k + 1] - 1, index, [&](int q, int r) {
        int m = index[q] - 1;
        double dm = m >= first ? Diag[m] : Dold[m];
        if (dm != 0.0) t -= L[q] * Lk[r] / dm;
      });
      double dk = k >= first ? Diag[k] : Dold[k];
      L[p] = t * dk;
    }
    double aii = a[g];
    double d = aii > 0 ? aii * s : aii;
    for (int p = rf; p < g; p++) {
      int m = index[p] - 1;
      double dm = m >= first ? Diag[m] : Dold[m];
      if (dm != 0.0) d -= L[p] * L[p] / dm;
    }
    if (!fixed && d < 1e-6 && aii > 0 && s < 5.0) ok = false;
    if (d == 0.0 || !std::isfinite(d)) zero_pivot_stop(i + 1);
    Diag[i] = 1.0 / d;
    L[g] = 1.0;
  }
  return ok;
}

static void ic_iterative(int n, _SPARSE_MATRIX *A, _CG_ITERATION *cg, bool parallel) {
  int positions = sparse_matrix_positions(A);
  double s = start_shift(cg);
  int T = numBlockICCG < 1 ? 1 : numBlockICCG;
  if (parallel) solver_team_prepare();
  if (n > 0 && A->Diag[0] < 0.001)
    for (int i = 0; i < n; i++) A->Diag[i] = 1.0;
  std::vector<double> Lold(positions > 0 ? positions : 1), Dold(n > 0 ? n : 1);
  std::vector<char> ok(T, 1);
  int count = 0;
  for (;;) {
    for (int p = 0; p < positions; p++) Lold[p] = A->L[p];
    for (int i = 0; i < n; i++) Dold[i] = A->Diag[i];
    if (parallel) {
#pragma omp parallel num_threads(T)
      {
        int t = omp_get_thread_num(), f, e;
        solver_block_range(n, T, t, &f, &e);
        ok[t] = ic_iterative_rows(f, e, A, Lold.data(), Dold.data(), s, cg->accel_fixed);
      }
    } else {
      for (int t = 0; t < T; t++) {
        int f, e;
        solver_block_range(n, T, t, &f, &e);
        ok[t] = ic_iterative_rows(f, e, A, Lold.data(), Dold.data(), s, cg->accel_fixed);
      }
    }
    count++;
    bool small = false;
    for (int t = 0; t < T; t++) small = small || !ok[t];
    if (small) s += 0.01;
    if (count > 29 || s > 1.3) {
      cg->accel_fixed = 1;
      break;
    }
    if (count >= 4 && !small) break;
  }
  cg->accel_factor = s;
  check_printf("shift =%lf, count =%d\n", s, count);
}

void icdcmp_openmp_iterative(int n, _SPARSE_MATRIX *A, _CG_ITERATION *cg) { ic_iterative(n, A, cg, true); }
void icdcmp_block_iterative(int n, _SPARSE_MATRIX *A, _CG_ITERATION *cg) { ic_iterative(n, A, cg, false); }

void icdcmp_c(int n, _SPARSE_MATRIX *A, _CG_ITERATION *cg) {
  // Slot form: t_ij = l_ij d_j on the lower positions, 1/d_i in the slot.
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  const double *a = A->matrix_lower;
  double *F = A->L;
  int fixed = cg->accel_fixed;
  double shift = rows_with_shift(n, cg, [&](int i, double s) {
    int rf = rp[i], g = rp[i + 1] - 1;
    for (int p = rf; p < g; p++) {
      int k = index[p] - 1;
      double t = a[p];
      for_common_columns(rf, p, rp[k], rp[k + 1] - 1, index,
                         [&](int q, int r) { t -= F[q] * F[r] * F[rp[index[q]] - 1]; });
      F[p] = t;
    }
    double aii = a[g];
    double d = aii > 0 ? aii * s : aii;
    for (int p = rf; p < g; p++) d -= F[p] * F[p] * F[rp[index[p]] - 1];
    if (!fixed && d < 1e-6 && aii > 0 && s < 5.0) return false;
    if (d == 0.0 || !std::isfinite(d)) zero_pivot_stop(i + 1);
    F[g] = 1.0 / d;
    return true;
  });
  cg->accel_factor = shift;
}

void dicdcmp_sequential(int n, _SPARSE_MATRIX *A, _CG_ITERATION *cg) {
  const int *rp = A->profile->row_head_pointers;
  const int *index = A->profile->index;
  const double *a = A->matrix_lower;
  double *Diag = A->Diag;
  int fixed = cg->accel_fixed;
  double shift = rows_with_shift(n, cg, [&](int i, double s) {
    int g = rp[i + 1] - 1;
    double aii = a[g];
    double d = aii > 0 ? aii * s : aii;
    for (int p = rp[i]; p < g; p++) d -= a[p] * a[p] / Diag[index[p] - 1];
    if (!fixed && d < 1e-6 && aii > 0 && s < 5.0) return false;
    if (d == 0.0 || !std::isfinite(d)) zero_pivot_stop(i + 1);
    Diag[i] = d;
    return true;
  });
  cg->accel_factor = shift;
}

static void mark_scaled(_SPARSE_MATRIX *A) {
  A->scaled = 1;
  if (A->next) A->next->scaled = 1;
}

void sparse_matrix_preconditioning(_SPARSE_MATRIX *A, _SYSTEM_EQUATION *system, _CG_ITERATION *cg) {
  if (A->factorized == 1) return;
  interface_form_forget(system);
  int n = system->n;
  int positions = sparse_matrix_positions(A);
  const int *rp = A->profile->row_head_pointers;
  if (A->asymmetric) {
    c_MatrixIndices(A);
    if (A->scaling == 1 && !A->scaled) {
      if (system->complex)
        matrix_scaling_complex(n, A->profile->index, A->profile->no_elements_in_rows, A->matrix_lower,
                               A->matrix_upper, A->D);
      else
        matrix_scaling(n, A->profile->index, A->profile->no_elements_in_rows, A->matrix_lower, A->matrix_upper,
                       A->D);
      mark_scaled(A);
    }
    double s0 = start_shift(cg);
    double shift = cg->accel_factor;
    if (system->complex)
      ILU_decomposition_complex(n, positions, rp, A->profile->no_elements_in_rows, A->profile->index,
                                A->matrix_lower, A->matrix_upper, A->L, A->U, &shift, cg->accel_fixed);
    else
      ILU_decomposition(n, positions, rp, A->profile->no_elements_in_rows, A->profile->index, A->matrix_lower,
                        A->matrix_upper, A->L, A->U, &shift, cg->accel_fixed);
    // The threads substitute with the whole factor: nothing is dropped.
    if (!system->complex && ilu_solve_on_threads(system->solver, 0) && system->solver == 6) {
      check_printf("No. of dropping elements =%d\n", 0);
      check_flush();
    }
    cg->accel_factor = shift;
    fortran_MatrixIndices(A);
    if (cg->accel_factor != s0) print_out_printf("*** Accelation facter = %g ***\n", cg->accel_factor);
  } else {
    if (A->scaling == 1 && !A->scaled) {
      if (system->complex)
        cscale_c(n, A);
      else
        rscale_c(n, A);
      mark_scaled(A);
    }
    if (cg->SOLVER == 1 && A->Diag)
      for (int i = 0; i < n; i++) A->Diag[i] = A->matrix_lower[rp[i] + A->profile->no_elements_in_rows[i]];
    if (A->factorizable) {
      double s0 = start_shift(cg);
      int result = 0;
      if (interface_form_applies_complex(A, system))
        interface_form_factorise_complex(A, system, cg);
      else if (system->complex && complex_solve_on_threads(system->solver))
        result = icdcmp_threads_complex(n, A, cg);
      else if (system->complex)
        result = icdcmp_sequential_complex(n, A, cg);
      else if (interface_form_applies(A, system, cg))
        interface_form_factorise(A, system, cg);
      else if (parallel_type == 1 && parallelFlag)
        icdcmp_openmp(n, A, cg);
      else if (parallel_type == 2 && parallelFlag)
        icdcmp_c_block(n, A, cg);
      else
        result = icdcmp_sequential(n, A, cg);
      if (result != 0) zero_pivot_stop(result);
      if (cg->accel_factor != s0) print_out_printf("*** Accelation facter = %g ***\n", cg->accel_factor);
    }
  }
  A->factorized = 1;
  if (A->next) A->next->factorized = 1;
}

void inverse_scaling(_SPARSE_MATRIX *A) {
  _SPARSE_MATRIX *B = A->next;
  if (B == nullptr || !B->scaled) return;
  invscl_c(A, B);
  if (A->asymmetric) {
    const int *rp = A->profile->row_head_pointers;
    const int *index = A->profile->index;
    for (int r = A->n; r < A->n + B->n; r++)
      for (int p = rp[r]; p < rp[r + 1]; p++) A->matrix_upper[p] /= A->D[r] * A->D[index[p] - 1];
  }
  B->scaled = 0;
}
