// The nonlinear iteration of one static or transient step: Newton-Raphson
// with relaxation or line search, or the fixed-point methods, each
// iteration assembling the tangent (or fixed-reluctivity) matrix and the
// residual of the nonlinear elements into the step matrix and right-hand
// side, solving, updating the solution and testing convergence.
#pragma once
#include <functional>
#include <vector>

#include "solvers/solve_controls.h"

struct GaugeCorrectedSolve;
#include "solvers/solver_output.h"

struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;
struct _NON_LINEAR_ITERATION;

// Per-thread matrix copies of the threaded Newton assembly: (numthreads - 1)
// slices of allocated_size_openmp doubles ("t_matrix_openmp"), null when the
// run assembles serially.
extern double *t_matrix_openmp;
extern long allocated_size_openmp;
// Allocates the copies for a system of m entries when the run is nonlinear,
// has more than one thread and asks for speed (no memory priority); releases them.
void non_linear_thread_buffers_allocate(long m);
void non_linear_thread_buffers_free();

// One step: n field unknowns, N unknowns in all; rhs is the step's
// right-hand side (overwritten), x the start solution in and the step's
// solution out, x_prev the previous step's solution. One entry per linear
// solve is appended to the three statistics lists. The step's "NEWTON"
// entries go to the JSON summary. Returns 1 when the step converged.
// Newton steps (NON_LINEAR 1): the residual of the step's equations at x,
// b - T x - theta n(x) with the step's right-hand side b as the last
// iteration took it, into out (system->n values).
void newton_step_residual(_SYSTEM_EQUATION *system, double *x, double time, double dt, double *out);
// gauge: the gauge vectors of the permittivity regions (TRANSIENT 3 on the
// asymmetric matrix without a tree gauge), along which each pass's solve is
// corrected; none elsewhere.
// reform_step: forms the step's right-hand side (and the sliding faces'
// terms) again at a new time and step length, which a mechanical system of
// CONST_DISPLACEMENT fits to each iterate of the position iteration; none
// where the step's length cannot change.
// step_summary: the iteration is a step of the run and enters the JSON
// summary's per-step "NEWTON" entries (the static start of given supply
// currents, which is no step, does not).
// The residuals r[0..n) of a step's iterations (relative to its reference)
// no longer fall: the last `window` of them stay below kStallNear, above
// half the best of those before, within kStallBand of each other, and the
// largest of the window's second half at most twice that of its first, as
// an iteration cycling about a jump of its residual does.
constexpr double kStallNear = 1e-4, kStallBand = 1e4;
constexpr int kStallWindow = 8, kFixedPointStallWindow = 16;
bool newton_residuals_stalled(const double *r, int n, int window);
// The same for the fixed point, whose residual may fall by a fraction of a
// per cent an iteration when it converges: the last `window` residuals stay
// below kStallNear, none of them below the best of those before, and they
// rise at least twice (an iteration cycling about a jump; one crawling down
// after a jump does not rise). Higher up the fixed point's cycles may be
// passing (beside unsaturated iron it cycled between 1e-4 and 7e-4 of its
// reference and went on down; Newton's iterations ending it there held the
// tangents at states that left two paths to one field 9.3e-5 T of 0.47 T
// apart).
// Above kStallNear (up to kFixedPointCycleNear) the fixed point is taken
// to stall once it has cycled so for kFixedPointCycleWindow iterations (in
// a sliding run's steep iron it cycled between 1.2e-4 and 3.3e-4 of its
// reference without end, and Newton's iterations there between 6.81e-4 and
// 6.83e-4, which they hold the tangents at).
constexpr double kFixedPointCycleNear = 1e-2;
constexpr int kFixedPointCycleWindow = 400;
bool fixed_point_residuals_stalled(const double *r, int n, int window, double near);

// The figures of the warning of a step whose iteration ran out: the
// iteration limit, and where the step held the centre tangents that this
// did not end it, with the remedy.
const char *unconverged_non_linear_step_detail();

int loop_of_non_linear_iteration(int n, int N, double *rhs, double *x, double &time, double &dt, double dt_prev,
                                 _SYSTEM_EQUATION *system, double *x_prev, std::vector<bool> &converged,
                                 std::vector<int> &iterations, std::vector<double> &residuals,
                                 const std::function<void(double time, double dt)> &reform_step = {},
                                 GaugeCorrectedSolve *gauge = nullptr, bool step_summary = true);

// The tangent (Newton) or fixed-reluctivity matrix of the nonlinear elements
// at x, with the run's theta, added into M, and their terms into rhs.
void nonlinear_assembly_at(_SPARSE_MATRIX *M, double *rhs, double *x, _SYSTEM_EQUATION *system);

// The present step's matrix (its linear part, the sliding block where the
// moving side stands) with the law's tangent at x as Newton forms it,
// whatever the run's method; scratch (system->n values) takes the elements'
// terms, which are not wanted.
void tangent_step_matrix_at(_SYSTEM_EQUATION *system, double *x, double *scratch);

// The inner-tolerance rule the loop hands its linear solves: the ratio of
// the inner tolerance to the start residual (ICCG_CONV_RATIO, or ICCG_CONV
// over the loop's tolerance, or 1 without one), the loop's tolerance, its
// flux-density test and whether the run restarts from a stored solution.
NEWTON_STEP_TOLERANCE newton_step_tolerance(const _NON_LINEAR_ITERATION *nl, double iccg_conv);

// The linear solve's part of the convergence test of an iteration whose
// field test has passed; status, error and tol are the solve's report and
// the linear tolerance ICCG_CONV. A test on the residual before the update
// (tests_update false) holds whatever became of the update: a solve that
// stops short keeps its best iterate, whose linear residual is no higher
// than at its start, so to first order the step ends no worse than the
// iterate that passed. A test on the update
// itself (the flux-density change) holds only when the solve reached its
// tolerance or had nothing to do: a solve cut short leaves a correction
// smaller than the Newton step, whose change proves nothing.
bool linear_solve_admits_convergence(bool tests_update, int status, double error, double tol);

// Step length of the line search from the projections of the residual on
// the correction at 0, 1/2 and 1: the zero of the projection by linear
// interpolation, in [0.1, 2].
double line_search_step_length(double r0, double r_half, double r1);
// The search along dx of `size` values from x = x_old + dx: the projection
// r0 of the iteration's residual on dx, then projected(x) at x_old + dx / 2
// and at x_old + dx (each listed in the check file); x left at x_old + tau dx
// and tau returned (0, x unchanged, when r0 is 0).
template <class Projected>
double search_along(long size, double *x, const double *dx, const double *residual, Projected projected) {
  double r0 = 0.0;
  for (long i = 0; i < size; i++) r0 += residual[i] * dx[i];
  check_printf("tau= %12.4e  residual= %12.4e\n", 0.0, r0);
  if (r0 == 0.0) return 0.0;
  for (long i = 0; i < size; i++) x[i] -= 0.5 * dx[i];
  const double r_half = projected(x);
  check_printf("tau= %12.4e  residual= %12.4e\n", 0.5, r_half);
  for (long i = 0; i < size; i++) x[i] += 0.5 * dx[i];
  const double r1 = projected(x);
  check_printf("tau= %12.4e  residual= %12.4e\n", 1.0, r1);
  const double tau = line_search_step_length(r0, r_half, r1);
  for (long i = 0; i < size; i++) x[i] += (tau - 1.0) * dx[i];
  check_printf("searched tau= %12.4e\n\n", tau);
  print_out_printf("searched tau= %12.4e\n", tau);
  return tau;
}
// Searches along dx from x_old, given x = x_old + dx, with the Newton
// right-hand side of the iteration in the loop's residual vector; M the
// linear step matrix, b_step the step's right-hand side. On return
// x = x_old + tau dx; returns tau (0 when the projection at 0 is exactly 0,
// x then keeps the full step).
double line_search(int N, double *x, double *dx, _SPARSE_MATRIX *M, double *b_step, _SYSTEM_EQUATION *system);
// Periodic runs (TP_STEP): true when the start solution already satisfies
// the step, so that no iteration is needed.
bool check_residual(_SPARSE_MATRIX *M, double *b, double *dx, _SYSTEM_EQUATION *system, _CG_ITERATION *controls);
// The memories of the magnets and of the hysteresis laws take in each
// converged step at its end (sliding-surface runs), not at the start of the
// next step.
bool memories_take_in_step_ends();
// Releases the loop's work vectors (end of the time loop).
void free_non_linear_iteration();
// Stops the run, naming the material, when a material of a nonlinear law
// lies in the reduced-potential region of a coil source (its law would see
// the field without the coil's own); checked when the control input is read.
void refuse_non_linear_materials_in_coil_source_regions();
