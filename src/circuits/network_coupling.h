// The network in the phases of a run: topology in pre-processing, unknowns
// and profile couplings in the system-matrix phase, step-matrix terms and
// right-hand sides in the time loop, the static solve's loads, and the
// element table of each output step. Every service does nothing without a
// network.
#pragma once
#include <cstdio>

struct _MATRIX_PROFILE;

// An AC analysis with switches or variable resistors in its network (a
// combination without meaning: they act at instants of a time loop).
bool network_switches_in_AC();
// The source kinds a FEM element of the network can drive: coils, conductor
// sources of element, surface-defined and potential-defined currents, and
// surface currents.
bool network_series_kind(int type);
// Stops the run when a COIL series of the network lacks the coil inductances
// it needs (CALC_IND 0 in a transient or AC run).
void check_network_coil_series();
// Whether a voltage source given a current (SETI) has an FEM element on its
// loop: a transient run without a stored field starts from the static field
// of the given currents.
bool network_given_currents_reach_fem();
// While held, the iteration's network terms (add_network_newton_terms,
// add_network_newton_residual, add_network_fixed_point_terms) add nothing:
// the static start of given loop currents keeps the network's rows at its
// start values.
void hold_network_unknowns_in_iteration(bool held);
// The loads of the FEM elements at the element currents of the network
// unknowns x at time t (the current sources at their value), into rhs.
void add_network_fem_loads_at(double t, const double *x, double *rhs);

void network_pre_processing(FILE *print_out);
// Appends the network unknowns after n_field field unknowns (once per run;
// a later call returns the same total). Static runs append none.
int network_append_unknowns(int n_field);
// Adds the network's couplings to the rows after n_field of a lower profile
// with diagonal.
void network_profile(_MATRIX_PROFILE *p, int n_field);
// The terms below go into the lower values of a profile matrix and, when
// upper is not null (asymmetric systems), into its upper values too.
// Constant step-matrix terms (step length dt).
void add_network_step_matrix(double *lower, double *upper, const _MATRIX_PROFILE *p, double dt);
// The old-level matrix R of the network (step length dt).
void add_network_r_matrix(double *lower, double *upper, const _MATRIX_PROFILE *p, double dt);
// Switch and variable-resistor terms at the new time t.
void add_network_time_dependent_terms(double *lower, double *upper, const _MATRIX_PROFILE *p, double t, double dt);
// The same resistances (switches, variable resistors) at time t, each times
// factor, on the current unknowns' diagonals.
void add_network_time_dependent_resistances(double *lower, double *upper, const _MATRIX_PROFILE *p, double t,
                                            double factor);
// The flux terms of moving COIL series at the step's positions (networks
// that follow coil motion), and the flux and resistive terms of conductor
// series on deforming materials at the step's nodes.
void add_network_coil_motion_terms(double *lower, double *upper, const _MATRIX_PROFILE *p, double dt);
// The nonlinear elements at the currents `currents` (see
// network_nonlinear_currents) plus the share of the offset p (null: none):
// without rhs their slopes times -factor into the matrix; with rhs what
// their voltages at the offset differ from those at `currents`, times
// factor, into rhs (see assemble_nonlinear_offset_by_network).
void add_network_nonlinear_offset_terms(double *lower, double *upper, const _MATRIX_PROFILE *p, double *rhs,
                                        const double *currents, const double *offset, double factor);
// Newton terms of the nonlinear elements at the iterate x (new time t), and the elements' voltages into the residual rhs; with
// the switch and variable-resistor terms of the step.
void add_network_newton_terms(double *lower, double *upper, const _MATRIX_PROFILE *p, double *rhs, const double *x, double t,
                              double dt);
// The residual terms of add_network_newton_terms alone (switches, variable
// resistors and nonlinear elements at x): the line search's residuals.
void add_network_newton_residual(double *rhs, const double *x, double t, double dt);
// The same terms for the fixed-point methods, whose solve gives the new
// iterate: the switch and variable-resistor terms and the nonlinear
// elements linearized at x (rhs is the step's right-hand side).
void add_network_fixed_point_terms(double *lower, double *upper, const _MATRIX_PROFILE *p, double *rhs, const double *x, double t,
                                   double dt);
// AC runs: the complex terms at angular frequency w (factor times w for
// rotor elements of sliding runs) into interleaved (re, im) lower values,
// and the sources' phasors into rhs.
void add_network_AC_matrix(double *lower, const _MATRIX_PROFILE *p, double w, double factor);
void add_network_AC_rhs(double *rhs, double w, double factor);
// Old-level terms from x_prev at t_new - dt and the known new-level terms.
void add_network_step_rhs(double *rhs, const double *x_prev, double t_new, double dt, double t0);
// The old-level network terms of a step whose coils move or whose conductor
// series deform, added before the series' load vectors, inductances and
// resistances are moved on (add_network_step_rhs then adds the new level
// only).
void add_network_old_level_rhs_of_moving_coils(double *rhs, const double *x_prev, double t_old, double dt,
                                               double t0);
// Start values (SETI, SETV) of a transient run into x.
void network_initial_solution(double *x);
// Static runs: the network alone at t; the coil series' loads into rhs.
void add_network_static_loads(double t, double *rhs);
// Element currents after a step (source amplitudes of the coil series).
void network_currents_after_step(double t, const double *x);
// The element table of an output step, with its JSON entries by the caller's writer.
void print_network_results(FILE *file, double t, const double *x, const double *xdot, bool wide,
                           void (*json)(const char *tag, const char *tag2, int id, double value));
