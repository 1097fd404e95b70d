// The solver driver: one linear system A x = b of a _SYSTEM_EQUATION is
// scaled, factorised, solved by the solver of its code and reported.
#pragma once

#include <string>

#include "solvers/solve_controls.h"

struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;

// Optional report of one solve.
struct _ICCGstatus {
  int iterations;          // iteration of the kept iterate (0: none needed)
  double error;            // relative residual of the kept iterate
  unsigned char converged; // 1 converged or nothing to do
  int iterations_done = 0;     // iterations the solve ran
  double last_residual = 0.0;  // relative residual of its last iterate
};

// The figures of a solve that did not converge, for its warning:
// ": relative residual R at iteration K", and where the kept iterate is not
// the last (the iteration went on without bettering it, or broke down)
// ", the best of N iterations, the last at residual L".
std::string unconverged_solve_figures(const _ICCGstatus &report);

// True when a solver of this system serves the code (real symmetric systems:
// 0, 1, 2, 4, 12 and 18).
bool solver_code_has_solver(int code, int asymmetric, int complex);

// b is spent (scaled) on return; x holds the start vector on entry and the
// solution on return. Returns the report of the solve (also left in controls).
SOLVER_REPORT sparse_matrix_solver(_SPARSE_MATRIX *A, double *b, double *x, _SYSTEM_EQUATION *system,
                                   _CG_ITERATION *controls, _ICCGstatus *status);
// Start-vector check before a transient or Newton solve. Without a periodic
// buffer (controls' initial_solution) or up to step periodic_after_step, a
// start vector far off (relative residual above 1000, or 100000 in nonlinear
// solves) is replaced by zero. Later steps take the periodic candidate xp
// times periodic_sign (save at the unknowns periodic_keep flags) in place
// of x when its residual is less than half that of x; xp is left as given.
void Initial_residual(_SPARSE_MATRIX *A, const double *b, double *x, const double *xp, _SYSTEM_EQUATION *system,
                      _CG_ITERATION *controls);
// |b - A x|^2 in the scaled system.
double calculate_residual(_SPARSE_MATRIX *A, const double *b, const double *x, _SYSTEM_EQUATION *system,
                          _CG_ITERATION *controls);
// Solver entry of the one-dimensional lamination problems (no messages).
void sparse_matrix_solver1D(_SPARSE_MATRIX *A, double *b, double *x, _SYSTEM_EQUATION *system,
                            _CG_ITERATION *controls);
