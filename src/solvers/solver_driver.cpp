#include "solvers/solver_driver.h"

#include <cmath>
#include <cstdio>

#include "solvers/system_equation.h"
#include "core/exit.h"
#include "core/files.h"
#include "solvers/solve_controls.h"
#include "solvers/convergence.h"
#include "solvers/block_interface_order.h"
#include "solvers/ic_factorisation.h"
#include "solvers/iccg.h"
#include "solvers/krylov_solvers.h"
#include "solvers/matrix_dumps.h"
#include "solvers/solver_kernels.h"
#include "solvers/solver_output.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"

bool solver_code_has_solver(int code, int asymmetric, int complex) {
  if (complex) {
    if (asymmetric) return code == 5 || code == 6;
    return code == 0 || code == 12 || code == 13 || code == 14;
  }
  if (asymmetric) return code == 5 || code == 6 || code == 7 || code == 8 || code == 16 || code == 17;
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 12: case 18: return true;
    default: return false;
  }
}

// The ILU solvers: columns 0-based during the call, the work vectors w_k at
// k c n doubles (c = 2 for complex systems).
static void solve_ilu(int code, int n, _SPARSE_MATRIX *A, double *b, double *x, _SYSTEM_EQUATION *system,
                      _CG_ITERATION *cg) {
  double *w[14];
  long c = system->complex ? 2 : 1;
  for (int k = 0; k < 14; k++) w[k] = system->works + k * c * n;
  int positions = sparse_matrix_positions(A);
  const int *rp = A->profile->row_head_pointers;
  const int *ne = A->profile->no_elements_in_rows;
  const double *lo = A->matrix_lower, *up = A->matrix_upper, *L = A->L, *U = A->U;
  c_MatrixIndices(A);
  const int *index = A->profile->index;
  const bool threads = ilu_solve_on_threads(code, system->complex);
  if (system->complex) {
    if (code == 5)
      ILUBCG_complex(n, positions, index, ne, rp, lo, up, L, U, x, b, w[0], w[1], w[2], w[3], w[4], w[5], w[6], cg);
    else if (threads)
      ILUBCGSTAB_complex_openmp(n, positions, index, ne, rp, lo, up, L, U, x, b, w[0], w[1], w[2], w[3], w[4], w[5],
                                w[6], cg);
    else
      ILUBCGSTAB_complex(n, positions, index, ne, rp, lo, up, L, U, x, b, w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                         cg);
  } else {
    switch (code) {
      case 5:
        ILUBCG_real(n, positions, index, ne, rp, lo, up, L, U, x, b, w[0], w[1], w[2], w[3], w[4], w[5], w[6], cg);
        break;
      case 6:
        if (threads)
          ILUBCGSTAB_real_openmp(n, positions, index, ne, rp, lo, up, L, U, x, b, w[0], w[1], w[2], w[3], w[4], w[5],
                                 w[6], cg);
        else
          ILUBCGSTAB_real(n, positions, index, ne, rp, lo, up, L, U, x, b, w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                          cg);
        break;
      case 7:
        ILUGPBCG_real(n, positions, index, ne, rp, lo, up, L, U, x, b, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                      w[8], w[9], w[10], w[11], w[12], w[13], cg);
        break;
      case 8:
        ILUMRTR_real(n, positions, index, ne, rp, lo, up, L, U, x, b, w[0], w[1], w[2], w[3], w[4], w[5], cg);
        break;
      case 16:
      case 17: {
        int m = cg->restart > 0 ? cg->restart : 1;
        double *ws = system->works;
        long ln = n;
        if (code == 16 && threads)
          ILUMGRES_real_threads(n, positions, m, index, ne, rp, lo, up, L, U, x, b, ws, ws + ln, ws + ln + m + 1,
                                ws + 2 * ln + m + 1, ws + 3 * ln + m + 1, cg);
        else if (code == 16)
          ILUMGRES_real(n, positions, m, index, ne, rp, lo, up, L, U, x, b, ws, ws + ln, ws + ln + m + 1,
                        ws + 2 * ln + m + 1, ws + 3 * ln + m + 1, cg);
        else if (threads)
          ILUFMGRES_real_threads(n, positions, m, index, ne, rp, lo, up, L, U, x, b, ws, ws + ln,
                                 ws + 2 * ln + m + 1, ws + m + (m + 2) * ln + 1, cg);
        else
          ILUFMGRES_real(n, positions, m, index, ne, rp, lo, up, L, U, x, b, ws, ws + ln, ws + 2 * ln + m + 1,
                         ws + m + (m + 2) * ln + 1, cg);
        break;
      }
      default:
        break;
    }
  }
  fortran_MatrixIndices(A);
}

static void solve_complex_symmetric(int code, int n, _SPARSE_MATRIX *A, double *b, double *x, double *work,
                                    _CG_ITERATION *cg, const BlockInterfaceOrder *order) {
  if (complex_solve_on_threads(code)) {
    switch (code) {
      case 0: Block_IC_COCG_complex_openmp(n, A, b, x, work, cg, order); break;
      case 12: Block_IC_COCR_complex_openmp(n, A, b, x, work, cg, order); break;
      case 13: Block_IC_QMRCOCG_complex_openmp(n, A, b, x, work, cg, order); break;
      case 14: Block_IC_QMRCOCR_complex_openmp(n, A, b, x, work, cg, order); break;
      default: break;
    }
    return;
  }
  switch (code) {
    case 0: IC_COCG_complex(n, A, b, x, work, cg); break;
    case 12: IC_COCR_complex(n, A, b, x, work, cg); break;
    case 13: IC_QMRCOCG_complex(n, A, b, x, work, cg); break;
    case 14: IC_QMRCOCR_complex(n, A, b, x, work, cg); break;
    default: break;
  }
}

static void solve_real(int code, int n, _SPARSE_MATRIX *A, double *b, double *x, _SYSTEM_EQUATION *system,
                       _CG_ITERATION *cg) {
  double *w = system->works;
  long ln = n;
  const int *rp = A->profile->row_head_pointers;
  const int *ne = A->profile->no_elements_in_rows;
  const int *index = A->profile->index;
  switch (code) {
    case 0:
    case 1:
      if (parallel_type == 1 && parallelFlag)
        Block_ICCG_real_openmp(n, A, b, x, w, cg, interface_form_of(A, system));
      else
        ICCG_real(n, A, b, x, w, cg);
      break;
    case 3:
      MRTR_real(n, A, b, x, w, cg);
      break;
    case 2:
      // The returned iterate is left in the scaled unknowns; the driver
      // multiplies it by D afterwards, so no further factor is applied here.
      CG_real(n, rp, ne, index, A->matrix_lower, nullptr, b, x, w, w + ln, w + 2 * ln, w + 3 * ln, cg);
      break;
    case 4:
      Bi_CGSTAB(n, rp, ne, index, A->matrix_lower, A->L, A->Diag, b, x, w, w + ln, w + 2 * ln, w + 3 * ln, w + 4 * ln,
                w + 5 * ln, w + 6 * ln, cg);
      break;
    case 12:
      ICCR_real(n, A, b, x, w, cg);
      break;
    case 18:
      ICCG_real_1D(n, A, b, x, w, cg);
      break;
    default:
      // No solver for this code (refused when the system is created): x stays.
      cg->status = 0;
      cg->iterations = 0;
      break;
  }
}

static bool ilu_code(int code) { return code == 5 || code == 6 || code == 7 || code == 8 || code == 16 || code == 17; }

static SOLVER_REPORT report_of(const _CG_ITERATION *cg) {
  return {cg->status, cg->initial_residual, cg->residual, cg->iterations, cg->iterations_done, cg->last_residual};
}

// The share of the start's level A x0 below which a right-hand side is
// nothing but rounding (a few hundred units of double precision).
constexpr double kRoundingLoad = 1e-13;

// A load that is nothing but the rounding of the terms it was summed from (a
// drive at its zero, where sources, carried levels and supplies cancel) has
// no digit of its own, and its relative residual measures nothing: such a
// load off the range of the matrix (an ungauged step) cannot be solved below
// the part that lies off it. The start x0 that the step is given (the
// previous solution) shows the size of those terms, |A x0|. When |b| is below
// kRoundingLoad of it, the answer is zero to rounding: x = 0, converged
// without iteration, its residual |b| measured against |A x0|. A start of
// zero shows no level, so nothing is decided then; Newton steps and solves
// with a reference vector or a kept norm measure against their own
// reference. b and x as the solver takes them (scaled); w: c n doubles.
static bool rounding_load(_SPARSE_MATRIX *A, const double *b, double *x, int n, bool complex, double *w,
                          _CG_ITERATION *cg) {
  if (cg->nonlinear_mode == 1 || cg->norm_vector != nullptr || cg->renew_rhs_norm == 0) return false;
  const long count = (complex ? 2L : 1L) * n;
  double bb = 0, xx = 0;
  for (long k = 0; k < count; k++) {
    bb += b[k] * b[k];
    xx += x[k] * x[k];
  }
  if (bb < 1e-30 || xx == 0.0) return false;  // a zero load is the solvers' own exit
  for (long k = 0; k < count; k++) w[k] = 0;
  if (complex)
    minus_product_of_complex_matrix_and_vector_for_symmetric_profile(n, A, x, w);
  else
    minus_product_of_matrix_and_vector_for_symmetric_profile(n, A, x, w);
  double ll = 0;
  for (long k = 0; k < count; k++) ll += w[k] * w[k];
  if (!std::isfinite(ll) || !(bb <= kRoundingLoad * kRoundingLoad * ll)) return false;
  const double res = std::sqrt(bb / ll);
  check_printf(" *** warning *** RHS of equation=0 to rounding: |b| = %12.5e of |A x0|. \n", res);
  for (long k = 0; k < count; k++) x[k] = 0;
  cg->initial_residual = res;
  cg->residual = res;
  cg->status = 1;
  cg->iterations = 0;
  return true;
}

SOLVER_REPORT sparse_matrix_solver(_SPARSE_MATRIX *A, double *b, double *x, _SYSTEM_EQUATION *system,
                                   _CG_ITERATION *cg, _ICCGstatus *status) {
  int n = system->n;
  int code = system->solver;
  if (n == 0) return report_of(cg);
  system_equation_work_allocate(system, cg);
  sparse_matrix_preconditioning(A, system, cg);
  check_printf("*** ICCG iteration **\n");
  check_printf("       No.       Error\n");
  print_out_printf("*** ICCG iteration ***\n");
  print_out_printf("       No.       Error\n");
  bool scaled = A->scaling == 1 && A->D != nullptr;
  cg->iterations_done = 0;
  cg->last_residual = -1.0;
  if (system->complex) {
    double s = 0;
    for (int i = 0; i < 2 * n; i++) s += b[i] * b[i];
    if (s == 0.0) {
      note_error_text(" RHS of equation=0, No source term is given. Job stops! \n");
      fprintf(stderr, " RHS of equation=0, No source term is given. Job stops! \n");
      EXIT(1);
    }
    if (scaled)
      for (int i = 0; i < n; i++) {
        x[2 * i] /= A->D[i];
        x[2 * i + 1] /= A->D[i];
        b[2 * i] *= A->D[i];
        b[2 * i + 1] *= A->D[i];
      }
    get_LHS_norm2(cg, 2 * n, b);
    if (rounding_load(A, b, x, n, true, system->works, cg))
      ;
    else if (A->asymmetric)
      solve_ilu(code, n, A, b, x, system, cg);
    else
      solve_complex_symmetric(code, n, A, b, x, system->works, cg, interface_form_of(A, system));
    if (scaled)
      for (int i = 0; i < n; i++) {
        x[2 * i] *= A->D[i];
        x[2 * i + 1] *= A->D[i];
      }
  } else {
    if (scaled) {
      for (int i = 0; i < n; i++) {
        x[i] /= A->D[i];
        b[i] *= A->D[i];
      }
      if (cg->norm_vector)
        for (int i = 0; i < n; i++) cg->norm_vector[i] *= A->D[i];
    }
    if (rounding_load(A, b, x, n, false, system->works, cg))
      ;
    else if (A->asymmetric && ilu_code(code))
      solve_ilu(code, n, A, b, x, system, cg);
    else
      solve_real(code, n, A, b, x, system, cg);
    if (scaled)
      for (int i = 0; i < n; i++) x[i] *= A->D[i];
  }
  // The exits before any iteration leave the start as the last iterate.
  if (cg->iterations_done == 0 || cg->last_residual < 0.0) cg->last_residual = cg->residual;
  switch (cg->status) {
    case 1:
    case 0:
    case SOLVER_STATUS_BREAKDOWN: {
      const char *head = cg->status == 1   ? "*** ICCG converges ***\n"
                         : cg->status == 0 ? "*** ICCG doesn't converge ***\n"
                                           : "*** ICCG breaks down ***\n";
      print_out_printf("%s", head);
      print_out_printf("     %5d  %12.5e\n\n", cg->iterations, cg->residual);
      check_printf("%s", head);
      check_printf("     %5d  %12.5e\n\n", cg->iterations, cg->residual);
      print_out_flush();
      check_flush();
      if (status) {
        status->iterations = cg->iterations;
        status->error = cg->residual;
        status->converged = cg->status == 1 ? 1 : 0;
        status->iterations_done = cg->iterations_done;
        status->last_residual = cg->last_residual;
      }
      break;
    }
    case -1:
      check_printf("*** No ICCG iteration ***\n");
      print_out_printf("*** No ICCG iteration ***\n\n");
      if (status) {
        status->iterations = 0;
        status->error = cg->residual;
        status->converged = 1;
        status->iterations_done = 0;
        status->last_residual = cg->residual;
      }
      break;
    default:
      break;
  }
  return report_of(cg);
}

std::string unconverged_solve_figures(const _ICCGstatus &report) {
  char text[160];
  int k = snprintf(text, sizeof(text), ": relative residual %12.5e at iteration %d", report.error, report.iterations);
  if (report.iterations_done > report.iterations && k > 0 && k < (int)sizeof(text))
    snprintf(text + k, sizeof(text) - (size_t)k, ", the best of %d iterations, the last at residual %12.5e",
             report.iterations_done, report.last_residual);
  return text;
}

// The sign the periodic candidate takes at unknown i: that of the
// periodicity, save at the unknowns kept as they stand (keep nonzero).
static double periodic_sign_at(const _CG_ITERATION *cg, int i) {
  return cg->periodic_sign < 0 && (cg->periodic_keep == nullptr || cg->periodic_keep[i] == 0) ? -1.0 : 1.0;
}

// Relative residual of v against b (both in the scaled system when `scaled`);
// with cg, of v with the periodic candidate's signs.
static double relative_residual(_SPARSE_MATRIX *A, const double *b, const double *v, int n, bool scaled,
                                double b2, double *w0, double *w1, const _CG_ITERATION *cg = nullptr) {
  for (int i = 0; i < n; i++) {
    const double vi = cg != nullptr ? periodic_sign_at(cg, i) * v[i] : v[i];
    w0[i] = scaled ? b[i] * A->D[i] : b[i];
    w1[i] = scaled ? vi / A->D[i] : vi;
  }
  minus_product_of_matrix_and_vector_for_symmetric_profile(n, A, w1, w0);
  double s = 0;
  for (int i = 0; i < n; i++) s += w0[i] * w0[i];
  return std::sqrt(s / b2);
}

void Initial_residual(_SPARSE_MATRIX *A, const double *b, double *x, const double *xp, _SYSTEM_EQUATION *system,
                      _CG_ITERATION *cg) {
  int n = system->n;
  if (n == 0 || system->complex) return;
  system_equation_work_allocate(system, cg);
  if (system->works == nullptr) return;
  double *w0 = system->works, *w1 = system->works + n;
  bool scaled = A->scaling == 1 && A->scaled == 1 && A->D != nullptr;
  for (int i = 0; i < n; i++) w0[i] = scaled ? b[i] * A->D[i] : b[i];
  double b2 = get_LHS_norm2(cg, n, w0);
  if (b2 < 1e-20) return;
  double r_x = relative_residual(A, b, x, n, scaled, b2, w0, w1);
  // Before the first full period (or without a periodic buffer) a start
  // vector far off the solution is replaced by zero.
  if (cg->initial_solution == nullptr || xp == nullptr || cg->time_step <= cg->periodic_after_step) {
    double limit = cg->nonlinear_mode == 1 ? 100000.0 : 1000.0;
    if (r_x > limit)
      for (int i = 0; i < n; i++) x[i] = 0;
    return;
  }
  // The solution of one period back, with the sign of the periodicity (xp
  // stays as the caller holds it: a second look at the same buffer sees the
  // same candidate).
  double r_x0 = relative_residual(A, b, xp, n, scaled, b2, w0, w1, cg);
  check_printf("   r_x = %e, r_x0 = %e, b2 = %e\n", r_x, r_x0, b2);
  if (r_x0 != 1.0 && r_x0 < 0.5 * r_x) {
    print_out_printf("*** set periodic initial value ***\n");
    for (int i = 0; i < n; i++) x[i] = periodic_sign_at(cg, i) * xp[i];
  }
}

double calculate_residual(_SPARSE_MATRIX *A, const double *b, const double *x, _SYSTEM_EQUATION *system,
                          _CG_ITERATION *cg) {
  int n = system->n;
  system_equation_work_allocate(system, cg);
  int c = system->complex ? 2 : 1;
  double *w0 = system->works, *w1 = system->works + (long)c * n;
  bool scaled = !system->complex && A->scaling == 1 && A->scaled == 1 && A->D != nullptr;
  for (int i = 0; i < c * n; i++) {
    w0[i] = b[i];
    w1[i] = x[i];
  }
  if (scaled)
    for (int i = 0; i < n; i++) {
      w0[i] *= A->D[i];
      w1[i] /= A->D[i];
    }
  if (system->complex)
    minus_product_of_complex_matrix_and_vector_for_symmetric_profile(n, A, w1, w0);
  else
    minus_product_of_matrix_and_vector_for_symmetric_profile(n, A, w1, w0);
  double s = 0;
  for (int i = 0; i < c * n; i++) s += w0[i] * w0[i];
  return s;
}

void sparse_matrix_solver1D(_SPARSE_MATRIX *A, double *b, double *x, _SYSTEM_EQUATION *system, _CG_ITERATION *cg) {
  int n = system->n;
  if (n == 0) return;
  system_equation_work_allocate(system, cg);
  // A lamination analysis solves one small column per laminated element and
  // step, all of one shape: the Matrix Market dumps keep the first system, so
  // that they do not grow with elements times steps (gigabytes on large
  // cores).
  if (!matrix_market_dump_written()) {
    write_matrix_Matrix_Market_format(n, A, system->complex);
    write_RHS_Matrix_Market_format(n, b, system->complex);
  }
  sparse_matrix_preconditioning(A, system, cg);
  if (system->complex) return;
  bool scaled = A->scaling == 1 && A->D != nullptr;
  if (scaled)
    for (int i = 0; i < n; i++) {
      x[i] /= A->D[i];
      b[i] *= A->D[i];
    }
  switch (system->solver) {
    case 0: ICCG_real(n, A, b, x, system->works, cg); break;
    case 12: ICCR_real(n, A, b, x, system->works, cg); break;
    case 18: ICCG_real_1D(n, A, b, x, system->works, cg); break;
    default: break;
  }
  if (scaled)
    for (int i = 0; i < n; i++) x[i] *= A->D[i];
}
