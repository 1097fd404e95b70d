#pragma once

struct _SYSTEM_EQUATION;

// A transient run whose CIRCUIT voltage supplies are given an INITIAL_CURRENT
// (other than 0 and 999) and that starts from no stored field begins in the
// static field of those currents: true when this run does.
bool starts_from_given_supply_currents();

// Keeps, before the mesh is reduced for the solves, the edges of a spanning
// forest of the nodes whose edges are all unknowns of their own (first-order
// edges, no periodic partner, no nonconforming face): their gradients are
// null vectors of the start's static operator wherever the tree leaves
// nodes free (the conductors', which the transient run's tree does not
// cover), as the static run's tree does. Nothing without a tree gauge or
// where this run does not take the start. Beside SUFCUR terminals, where
// the conductors' scalar potentials are time integrals (PHI_OPTION 0), it
// keeps their static current's terms too, while every element has its
// edges.
void keep_given_start_gauge_edges();

// Solves that static field before the first step: the curl-curl rows (in
// nonlinear runs with the nonlinear elements, by the iteration of a static
// step; dt is the first step's length, which that iteration is handed) with
// the loads of the sources at time t and of every supply's series at the
// supply's start current (a voltage supply's unknown in x, a current
// supply's time function at t); the supply unknowns keep their values and the
// conductors' scalar potentials stay 0 (without PHI_OPTION beside SUFCUR
// terminals the conductors at rest carry their static current into the
// field, and the time integral of their potential starts at 0: in the
// steady-current analysis solved with the field, in the transient one
// first on its own). Sliding surfaces: the faces' block of a static step at the
// rotor's position of time t, with the grid rows' loads. x (total values) holds the start on
// entry (the supplies' currents set) and the static field on return. The
// step matrix of the system is overwritten; the first step forms it again.
// The kept forest's edges take their diagonal twice, which makes the
// operator definite: the field is that of the static run up to a gradient
// of the free nodes, which changes neither B nor the first step's rate
// (A - A_start) / dt.
void solve_given_supply_current_start(_SYSTEM_EQUATION *system, double *x, int total, double t, double dt);
