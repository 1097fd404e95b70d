// The network in the system equations: its unknowns (loop currents after
// the field unknowns, then capacitor voltages), its profile couplings, its
// terms in the theta-method step matrix and right-hand sides, the Newton
// terms of nonlinear elements, the switch and variable-resistor terms, the
// AC terms, and the static solve of the network alone.
//
// Transient loop row of independent element X (c_E its coefficient in E's
// dependence list):  sum_E c_E [ -th (Phi_E,new - Phi_E,old)
//                      + dt th (thn V_E,new + (1 - thn) V_E,old) ] = 0,
// capacitor row:      th C (Vc,new - Vc,old) + dt th (thn I_new + (1 - thn) I_old) = 0,
// field rows:         ... - th G I_new = ... + (1 - th) G I_old.
// AC rows: the same laws with d/dt = j w, each loop row divided by j w.
#pragma once
#include <vector>

#include "dofs/variables.h"

struct _FIELD_SOURCE;
struct _TIME_EVOLUTION;
struct _NETWORK_ELEMENT;

using NetworkPotential = std::vector<_VARIABLE>;

// Where matrix terms go. add: "v on (p, q)": the full matrix receives
// v p q^T + v q p^T, or v p p^T when p and q are the same object (the
// symmetric-list convention of the assembly). add_load: the source's unit
// load vector times v, coupled to the variables of p (field rows, columns of
// p, and the symmetric entries).
class NetworkMatrixSink {
 public:
  virtual ~NetworkMatrixSink() = default;
  virtual void add(const NetworkPotential &p, const NetworkPotential &q, double re, double im) = 0;
  virtual void add_load(const NetworkPotential &p, const _FIELD_SOURCE *source, double re, double im) = 0;
  // A real load coupling whose value differs between the rows of p (row)
  // and the field rows (column), as in the old-level matrix. A sink of
  // symmetric storage keeps only the value of p's rows.
  virtual void add_load_split(const NetworkPotential &p, const _FIELD_SOURCE *source, double row, double column) {
    (void)column;
    add_load(p, source, row, 0.0);
  }
};

// The capacitor's voltage as a list (empty when it has no unknown).
NetworkPotential capacitor_voltage_potential(const _NETWORK_ELEMENT *e);

// Unknowns after n field unknowns; returns the new total. Static runs add none.
int define_unknowns_to_network(int n, bool static_run);
// The groups of equation numbers that the network couples (one per element,
// one per M coupling), for the profile.
std::vector<std::vector<int>> network_coupling_groups();
// SETI currents of voltage sources and SETV capacitor voltages into x (0-based).
void set_initial_solution_of_network(double *x);

// Element currents at t from the solution x (the static solve in static
// runs); FEM currents become their sources' amplitudes.
void network_current_update(double t, const double *x, bool static_run);
// The current of the FEM element of COIL source s at time t from the
// solution x, leaving the network's state as it is (a static run: the
// currents set for the step); false when no FEM element carries s.
bool network_coil_current(const _FIELD_SOURCE *s, double t, const double *x, bool static_run, double *current);

// Transient runs whose network drives COIL series with CALC_IND on while
// coils move: the series' load vectors and inductances change with the
// positions, so their flux terms enter each step's matrix rather than T.
bool network_follows_coil_motion();
// Transient runs whose network drives a conductor series with a part on a
// deforming material: its load vector and resistance are made again at the
// nodes of every step, so its flux and resistive terms enter each step's
// matrix rather than T, and its old level is taken before they are made.
bool network_follows_deforming_conductors();

// Transient terms.
void assemble_t_matrix_by_network(NetworkMatrixSink &T, double dt);
// The flux terms of the COIL series at the present load vectors and
// inductances, when the network follows coil motion, and the flux and
// resistive terms of the deforming conductor series (else nothing).
void assemble_t_matrix_by_network_with_COIL_MOTION(NetworkMatrixSink &T, double dt);
void assemble_time_dependent_matrix_by_network(NetworkMatrixSink &m, double t, double factor);
// rhs -= those terms times x (the residual of a Newton iterate x).
void time_dependent_residual_by_network(double *rhs, const double *x, double t, double factor);
// Newton terms at x; rhs (may be null) receives V x factor along each
// nonlinear element's current. With solution_form the system solved is for
// the new iterate, not its correction: rhs receives factor (V - dV/dI I_x)
// instead, I_x the part of the element's current carried by x.
void assemble_nonlinear_matrix_by_network(NetworkMatrixSink &m, double *rhs, const double *x, double t,
                                          double factor, bool solution_form = false);
// The nonlinear elements with a current unknown, in element order: their
// number, and their currents at x (time t) into currents[0 .. count - 1].
int network_nonlinear_element_count();
void network_nonlinear_currents(const double *x, double t, double *currents);
// For elements carrying the currents `currents` plus the share of the
// offset p (null: none): without rhs, their slopes at those currents times
// -factor into m; with rhs, factor (V(I + P p) - V(I)) along each element
// into rhs (I its current, P p the share of p in it).
void assemble_nonlinear_offset_by_network(NetworkMatrixSink &m, double *rhs, const double *currents, const double *p,
                                          double factor);
// The old-level terms as a matrix R (the time-periodic correction steps
// with T x_new = R x_old + known terms); couplings of rotor elements are
// left out in sliding-motion runs. R is not symmetric: a loop row takes
// -theta of the old flux G . x, the field rows (1 - theta) of the old
// current (add_load_split).
void assemble_r_matrix_by_network(NetworkMatrixSink &R, double dt, bool sliding_motion);
// Old-level right-hand side (x: previous solution, t: previous time,
// t0: initial time of the run) and the new-level known terms (t: new time).
void RHS_vector_by_network(double *rhs, const double *x, double t, double dt, double t0);
void post_RHS_vector_by_network(double *rhs, double t, double dt);

// AC terms; rhs holds (re, im) pairs per equation. factor scales w of the
// elements in the rotor (the slip), else 1.
void assemble_t_matrix_in_AC_by_network(NetworkMatrixSink &H, double w, double factor);
void RHS_vector_in_AC_by_network(double *rhs, double w, double factor);

// Static solve: element currents at t with inductors as connections,
// capacitors and OFF switches open. Nonlinear elements iterate up to a pass
// limit; a network whose currents are not determined stops the run naming
// the element.
void network_current_in_static_case(double t);
constexpr int NETWORK_STATIC_PASS_LIMIT = 200;

// Instantaneous values of an AC solution: with w > 0 the sources' values
// at t are their phasors A cos(w t + p) instead of their time functions.
void set_network_AC_omega(double w);
double network_source_value(const _TIME_EVOLUTION *e, double t, int side);
double network_source_rate(const _TIME_EVOLUTION *e, double t);
