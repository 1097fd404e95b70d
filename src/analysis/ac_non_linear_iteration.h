// The nonlinear iteration of AC (phasor) analyses, run once by the AC driver
// after it has stored the linear complex matrix K in "system_t_matrix":
//   - nonlinear magnetic laws (NON_LINEAR 1): Newton-Raphson on the complex
//     unknowns, K + the element tangents of the first-harmonic laws, with
//     relaxation or line search and the optional flux-density check;
//   - nonlinear impedance boundaries (NON_LINEAR 2): the whole system solved
//     again with the surface admittances of the present iterate, the new
//     iterate relaxed by RELAXATION (1: the solution itself).
// Each iteration prints "Non_linear iteration No." with the start residual of
// its solve relative to the reference (B-H kind: the Newton right-hand side
// of the first iteration; impedance kind: the load). No iteration counts as
// converged before the second. A run that reaches NO_ITERATIONS without
// converging prints "Max non_linear iteration.", keeps the last iterate and
// reports it as not converged (exit status 3). The "NEWTON" entries go to
// the JSON summary.
#pragma once

struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;
struct GaugeCorrectedSolve;

// w: angular frequency; rhs, x: the system's right-hand side (the complex
// load on entry; spent) and solution vector (the start solution on entry;
// work space afterwards), 2 x system->n doubles each. Returns the iterate,
// a vector the caller owns afterwards (name "solution in
// loop_of_non_linear_AC_iteration"); *converged is set to 1 or 0.
// gauge: AC 3 on the asymmetric matrix without a tree gauge, the gauge
// vectors of the permittivity regions along which each iteration's solve is
// corrected (null, or no vectors: plain solves).
double *loop_of_non_linear_AC_iteration(double w, double *rhs, double *x, _SYSTEM_EQUATION *system, int *converged,
                                        GaugeCorrectedSolve *gauge = nullptr);

// Line search along the Newton correction dx from p_old, given
// p = p_old + dx and the Newton right-hand side at p_old in the loop's
// residual vector; K is the linear matrix, b the load. n complex unknowns.
// On return p = p_old + tau dx; returns tau (0 when the projection at 0 is
// exactly 0: p keeps the full step).
double line_search_complex(double w, int n, double *p, double *dx, _SPARSE_MATRIX *K, double *b,
                           _SYSTEM_EQUATION *system);

// Releases the work vectors and the phase samples.
void free_non_linear_AC_iteration();

// The phase samples of the first-harmonic laws from the output phase card:
// one period from INITIAL_PHASE in steps of PHASE_INTERVAL, N = 360 /
// PHASE_INTERVAL of them (a quotient within 1e-9 of an integer counts as
// that integer), whatever part of the period LAST_PHSE ends the output at.
// Returns 0 with N = 0 when PHASE_INTERVAL does not divide 360 degrees into
// 3 to kMaxOutputPhases equal steps.
int AC_phase_samples_of_card(double initial, double last, double interval, int *N);
// The walk of the hysteresis laws between the output phases of a card whose
// PHASE_INTERVAL need not divide 360 degrees (a post-processing rerun): the
// coarsest division of the period into M equal steps (3 to kMaxOutputPhases)
// of which PHASE_INTERVAL is a whole number, steps (within 1e-9). A card
// that divides 360 degrees gives M = 360 / PHASE_INTERVAL and steps = 1.
// Returns 0 with M = steps = 0 when no such division exists.
int AC_phase_walk_of_card(double initial, double last, double interval, int *M, int *steps);
