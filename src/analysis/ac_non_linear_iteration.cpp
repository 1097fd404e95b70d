#include "analysis/ac_non_linear_iteration.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "analysis/non_linear_iteration.h"
#include "analysis/permittivity_gauge_vectors.h"
#include "analysis/sliding_surface_steps.h"
#include "assembly/ac_non_linear_element.h"
#include "assembly/renumbering.h"
#include "assembly/run_system.h"
#include "boundary/impedance_boundary.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "input/calculation.h"
#include "interfaces/sliding_face.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "json/tarn_json.h"
#include "quantities/B_in_a_v_element.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"
#include "sources/source_settings.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

// Work vectors, made at the first call (2 x unknowns doubles each).
double *load_copy = nullptr;  // the load as the driver passed it
double *ac_residual = nullptr;   // Newton right-hand side at the iterate (line search)
bool ac_allocated = false;
// The scratch of the element passes on the threads.
AcPassCopies *pass_copies = nullptr;
// The scratch of the products K p on the threads (with the element passes).
SymmetricProductWindows *product_windows = nullptr;

// y -= K p: on the threads with the element passes.
void minus_K_p(int n, _SPARSE_MATRIX *K, const double *p, double *y) {
  if (pass_copies != nullptr && product_windows != nullptr)
    minus_product_of_complex_matrix_and_vector_on_threads(n, K, p, y, numthreads, product_windows);
  else
    minus_product_of_complex_matrix_and_vector_for_symmetric_profile(n, K, p, y);
}

// The complex element loads of every nonlinear element subtracted from res.
void element_loads(double w, double *p, double *res, int n) {
  if (pass_copies != nullptr)
    non_linear_complex_residual_on_threads(res, n, *pass_copies);
  else
    non_linear_complex_residual(w, p, res);
}

void ac_allocate_work_vectors(long size) {
  load_copy = real_allocate((unsigned long)size, "RHS_vector in  loop_of_non_linear_AC_iteration");
  ac_residual = real_allocate((unsigned long)size, "residual");
  ac_allocated = true;
}

// r = b - K p - (element loads at p); returns the projection on dx.
double ac_projected_residual(double w, int n, double *p, const double *dx, _SPARSE_MATRIX *K, const double *b) {
  const long size = 2L * n;
  for (long k = 0; k < size; k++) ac_residual[k] = b[k];
  minus_K_p(n, K, p, ac_residual);
  solution = p;
  element_loads(w, p, ac_residual, n);
  double g = 0.0;
  for (long k = 0; k < size; k++) g += ac_residual[k] * dx[k];
  return g;
}

// The linear matrix K of this iteration: reloaded (the sliding block of a
// sliding-surface run from its linear values), with the admittances of the
// nonlinear impedance boundaries at p in the impedance kind.
_SPARSE_MATRIX *iteration_matrix(double w, _SYSTEM_EQUATION *system, double *p, bool impedance) {
  _SPARSE_MATRIX *M = t_matrix_read(system);
  sliding_surface_iteration_block(M);
  if (impedance) sliding_surface_nonlinear_impedance_block(M, w, p);
  mirror_sliding_block(M, 1.0);
  if (impedance) {
    assemble_impedance_matrix(w, M->matrix_lower, M->profile->row_head_pointers, M->profile->index, 1, p);
    if (M->asymmetric)
      assemble_impedance_matrix(w, M->matrix_upper, M->profile->row_head_pointers, M->profile->index, 1, p);
  }
  M->scaled = 0;
  M->factorized = 0;
  return M;
}

void report_not_converged(int iterations, double F) {
  print_out_printf("Max non_linear iteration.\n");
  error_message("**** warning: the nonlinear AC iteration does not converge in %d iteration(s) (error %12.5e) ****\n",
                iterations, F);
  char summary[200];
  snprintf(summary, sizeof(summary),
           "the nonlinear AC iteration does not converge in %d iteration(s): the results are not converged",
           iterations);
  report_unconverged_result(summary);
}

// Linear solves of the iteration that stopped short of their tolerance (their
// best iterates kept): the results are not converged, whatever the
// iteration made of them.
void report_short_solves(int count, int iterations) {
  char summary[200];
  snprintf(summary, sizeof(summary),
           "ICCG doesn't converge in %d of the linear solves of the nonlinear AC iteration (%d iteration(s)): the "
           "results are not converged",
           count, iterations);
  error_message("**** warning: %s ****\n", summary);
  report_unconverged_result(summary);
}

}  // namespace

int AC_phase_samples_of_card(double initial, double last, double interval, int *N) {
  *N = 0;
  if (!(interval > 0.0) || !(last >= initial) || !std::isfinite(initial)) return 0;
  // One period from INITIAL_PHASE in steps of PHASE_INTERVAL, whatever part
  // of the period the output phases cover.
  const double q = 360.0 / interval;
  const double nearest = std::round(q);
  if (!(nearest >= 3.0 && nearest <= kMaxOutputPhases) || std::fabs(q - nearest) > 1e-9 * nearest) return 0;
  *N = (int)nearest;
  return 1;
}

int AC_phase_walk_of_card(double initial, double last, double interval, int *M, int *steps) {
  *M = *steps = 0;
  int N = 0;
  if (AC_phase_samples_of_card(initial, last, interval, &N)) {
    *M = N, *steps = 1;
    return 1;
  }
  if (!(interval > 0.0) || !(last >= initial) || !std::isfinite(initial)) return 0;
  // PHASE_INTERVAL = steps x 360 / m: the least m whose multiple of the
  // interval is a whole number of periods' divisions.
  for (int m = 3; m <= kMaxOutputPhases; ++m) {
    const double q = interval * m / 360.0;
    const double nearest = std::round(q);
    if (nearest >= 1.0 && std::fabs(q - nearest) <= 1e-9 * nearest) {
      *M = m, *steps = (int)nearest;
      return 1;
    }
  }
  return 0;
}

double line_search_complex(double w, int n, double *p, double *dx, _SPARSE_MATRIX *K, double *b,
                           _SYSTEM_EQUATION *) {
  solution = p;
  return search_along(2L * n, p, dx, ac_residual, [&](double *at) { return ac_projected_residual(w, n, at, dx, K, b); });
}

namespace {

// The residual of the start relative to the load; 1 when there is no load.
double start_residual_against_load(long size, const double *r, const double *load) {
  double rr = 0.0, ll = 0.0;
  for (long k = 0; k < size; k++) {
    rr += r[k] * r[k];
    ll += load[k] * load[k];
  }
  return ll > 0.0 ? std::sqrt(rr / ll) : 1.0;
}

}  // namespace

double *loop_of_non_linear_AC_iteration(double w, double *rhs, double *x, _SYSTEM_EQUATION *system, int *converged,
                                        GaugeCorrectedSolve *gauge) {
  _NON_LINEAR_ITERATION *nl = non_linear_iteration;
  _CG_ITERATION *cg = cg_iteration;
  const bool impedance = calculation.NON_LINEAR == 2;
  const bool newton = !impedance;
  const int n = system->n;
  const long size = 2L * n;
  const double R = nl->RELAXATION;
  *converged = 0;
  cg->nonlinear_mode = 1;
  cg->newton = newton_step_tolerance(nl, cg->ICCG_CONV);
  cg->norm_vector = nullptr;
  if (!ac_allocated) {
    ac_allocate_work_vectors(size);
    if (newton && AC_passes_on_threads()) {
      pass_copies = new AcPassCopies();
      product_windows = new SymmetricProductWindows();
      check_printf("Threads of the nonlinear AC element passes =%d\n", numthreads);
    }
    if (newton) {
      int N = 0;
      const _AC_OUTPUT_STEPS &a = AC_output_steps;
      AC_phase_samples_of_card(a.INITIAL_PHASE, a.LAST_PHSE, a.PHASE_INTERVAL, &N);
      set_AC_phase_samples(N, a.INITIAL_PHASE * kDegree, a.PHASE_INTERVAL * kDegree);
      if (N < 8)
        warning_message("**** warning: the nonlinear AC analysis samples the period of the nonlinear laws at %d "
                        "phases: the harmonics %d and %d of H fold onto the fundamental; 8 or more phases keep the "
                        "low harmonics apart ****\n",
                        N, N - 1, N + 1);
    }
  }
  double *p = real_allocate((unsigned long)size, "solution in  loop_of_non_linear_AC_iteration");
  for (long k = 0; k < size; k++) {
    load_copy[k] = rhs[k];
    p[k] = x[k];
  }
  solution = p;
  const int limit = nl->NO_ITERATIONS;
  double F = 0.0, change = 0.0;
  int i = 0;
  // A start away from zero (a restart) that already satisfies the equations
  // ends the iteration before any solve: the residuals that follow are
  // measured against the first one, and a start at the answer would leave
  // only round-off to measure them against.
  bool started_away_from_zero = false;
  for (long k = 0; k < size && !started_away_from_zero; k++) started_away_from_zero = p[k] != 0.0;
  bool start_satisfies = false;
  int short_solves = 0;  // linear solves that stopped short of their tolerance
  for (i = 1; i <= limit; i++) {
    nl->total_nonlinear_iterations++;
    _SPARSE_MATRIX *M = iteration_matrix(w, system, p, impedance);
    for (long k = 0; k < size; k++) rhs[k] = load_copy[k];
    if (newton) {
      minus_K_p(n, M, p, rhs);
      solution = p;
      if (pass_copies != nullptr)
        assemble_non_linear_AC_matrix_on_threads(M, rhs, n, *pass_copies);
      else
        assemble_non_linear_AC_matrix(w, M, rhs, p);
      sliding_surface_iteration_rows(M, rhs);
      if (i == 1 && started_away_from_zero && nl->CHECK_B == 0.0) {
        const double r = start_residual_against_load(size, rhs, load_copy);
        if (r < nl->NON_LINEAR_CONV) {
          print_out_printf("Non_linear iteration No.%5d   error = %13.5e \n", 0, r);
          F = r;
          start_satisfies = true;
          break;
        }
      }
      renumbering(n, M, nullptr, nullptr, system->works);
      for (long k = 0; k < size; k++) ac_residual[k] = rhs[k];
      for (long k = 0; k < size; k++) x[k] = 0.0;  // the correction, from a zero start
      cg->renew_rhs_norm = i == 1 ? 1 : 0;
    } else {
      for (long k = 0; k < size; k++) x[k] = p[k];  // the new solution, from the present one
      cg->renew_rhs_norm = 1;                      // the load is the reference of every solve
    }
    cg->initial_residual = 0.0;
    _ICCGstatus report = {0, 0.0, 0};
    parallelFlag = 1;  // the solve on the threads, as in the linear AC solve
    // Without a tree gauge the asymmetric AC 3 matrix is nearly singular
    // along the gauge vectors of the permittivity regions (the iron's
    // tangent terms are curl terms and leave them alone): a solve that stops
    // short is corrected along them and its residual solved again, measured
    // against this iteration's reference (the first iteration's right-hand
    // side in the B-H kind, the load in the impedance kind). The solver's
    // figures below (start and final residual, status) are then those of the
    // whole solve. The unknowns keep the equation order: these runs have no
    // sliding faces, whose matrices alone are renumbered.
    if (gauge != nullptr && gauge->Z.count > 0 && M->renumbering == 0)
      solve_pass_with_gauge_correction(*gauge, M, system, rhs, x, cg, &report);
    else
      sparse_matrix_solver(M, rhs, x, system, cg, &report);
    parallelFlag = 0;
    if (report.converged == 0) ++short_solves;
    if (!std::isfinite(report.error) || !std::isfinite(cg->initial_residual)) {
      error_message("Residual have NaN\n");
      EXIT_WITH_DETAILED_MESSAGE(1, "Residual have NaN");
    }
    double s = R;  // the step scale of the flux-density check
    if (newton && nl->LINE_SEARCH != 0) {
      for (long k = 0; k < size; k++) p[k] += x[k];
      _SPARSE_MATRIX *K = iteration_matrix(w, system, p, false);
      const double tau = line_search_complex(w, n, p, x, K, load_copy, system);
      if (R != 1.0)
        for (long k = 0; k < size; k++) p[k] += tau * (R - 1.0) * x[k];
      s = tau * R;
    } else if (newton) {
      for (long k = 0; k < size; k++) p[k] += R * x[k];
    } else {
      for (long k = 0; k < size; k++) p[k] += R * (x[k] - p[k]);
    }
    solution = p;
    F = cg->initial_residual;
    if (newton && nl->method == 1) {
      // The fixed point's own measure: the largest change of an unknown.
      double largest = 0.0;
      for (long k = 0; k < size; k++) largest = std::fmax(largest, std::fabs(x[k]));
      print_out_printf("Non_linear iteration No.%5d   error = %13.5e   Fixed-Point error = %13.5e \n", i, F,
                       largest * s);
    } else {
      print_out_printf("Non_linear iteration No.%5d   error = %13.5e \n", i, F);
    }
    const bool b_test = newton && nl->check_b_mode != 0;
    if (newton && nl->CHECK_B != 0.0) {
      int count = 0;
      _V_ELEMENT *worst = nullptr;
      // The correction x changes no given edge value (MPOTSUF surfaces).
      double *given = std::exchange(given_potentials_in_AC, nullptr);
      check_complex_dB_in_nonlinear_calculation(v_elements, no_v_elements, w, x, s, nl->CHECK_B, &count, &change,
                                                &worst);
      given_potentials_in_AC = given;
      if (ffile_print_out != nullptr && ffile_print_out->fp != nullptr)
        print_result_of_check_dB(ffile_print_out->fp, count, change, worst);
    }
    print_out_flush();
    // The field test is on the residual before this iteration's update (or
    // on the flux-density change of the update); what the linear solve must
    // have done besides depends on which of the two.
    const double E = cg->residual;
    const int status = cg->status;
    const bool field_test = b_test ? change < s * nl->CHECK_B : F < nl->NON_LINEAR_CONV;
    const bool solved = linear_solve_admits_convergence(b_test, status, E, cg->ICCG_CONV);
    if (i >= 2 && ((field_test && solved) || (F == E && status != 0))) {
      *converged = 1;
      break;
    }
  }
  if (start_satisfies) {
    *converged = 1;
    i = 0;
  }
  const int done = i > limit ? limit : i;
  if (*converged == 0) report_not_converged(done, F);
  if (*converged != 0 && short_solves > 0) report_short_solves(short_solves, done);
  const double reported = newton && nl->check_b_mode != 0 ? change : F;
  _addTarnJson_TagTag2B("NEWTON", "CONVERGE", *converged != 0);
  _addTarnJson_TagTag2I("NEWTON", "ITERATION", done);
  _addTarnJson_TagTag2("NEWTON", "RESIDUAL", reported);
  print_out_flush();
  solution = p;
  return p;
}

void free_non_linear_AC_iteration() {
  FREE(&load_copy, "RHS_vector in  loop_of_non_linear_AC_iteration");
  FREE(&ac_residual, "residual");
  ac_allocated = false;
  delete pass_copies;
  delete product_windows;
  product_windows = nullptr;
  pass_copies = nullptr;
  clear_AC_phase_samples();
}
