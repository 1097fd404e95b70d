// The conductivity terms of elements whose conductivity follows their
// temperature, and of the conductors of deforming meshes, whose matrix
// follows their nodes. The stored step matrices T and R leave these elements
// out; every step puts their Kc/dt, at the step's temperatures and node
// positions, into R and keeps the same values apart in R_nl, so that the
// next step can take them out of R again and the step matrix T, read
// afresh, gets them by T += R_nl.
#pragma once

#include <vector>

struct MatrixTerm;
struct _MATRIX_PROFILE;
struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;

// R -= R_nl; R_nl := the variable part for step length dt; R += R_nl and,
// when T is given, T += R_nl. Nothing in electrostatic runs or without R.
void assemble_non_linear_r_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R, _SPARSE_MATRIX *R_nl, double dt);
// Direct-current source form (POTENTIAL 4): the stored step matrix, the
// conductance of the scalar potential, and the stored COIL loads leave the
// varying conductors out too. R_nl of the system := their node-node
// conductance at the step's temperatures (added to T like the part above).
void direct_current_conductance_at_step(_SYSTEM_EQUATION *system);
// load (n unknowns) += their share of the COIL loads at time t: minus each
// COIL source's rate of its time function times the coupling of its edge
// potentials with the nodes, at the step's temperatures.
void direct_current_loads_of_varying_conductors(double t, int n, double *load);
// Moving coils in that form: load (n unknowns) += the varying conductors'
// share of the step's rate of the COIL loads, the coupling of their edge
// potentials' rate A_rate (one value per source variable) with the nodes at
// the step's temperatures.
void direct_current_moving_coil_loads_of_varying_conductors(const double *A_rate, int n, double *load);
// Static steady-current runs: the stored motion terms of the regular meshes
// leave out the conductors whose conductivity follows their temperature.
bool steady_current_conductors_vary();
// For such a run, R_nl of the system (lower and upper values) := the motion
// terms of those conductors, and their conductance at rest, at the step's
// temperatures (added to T like the parts above).
void steady_current_terms_at_step(_SYSTEM_EQUATION *system);
// Transient steady-current runs whose conductors follow their temperature:
// those conductors' share of the step matrix T at the last refresh's
// temperatures (count lower values, then count upper values), which differs
// from their share of R by the motion terms; null in other runs or before
// the first refresh.
const double *steady_current_step_matrix_part(long count);
// Static steady-current steps of deformed meshes (without temperature
// dependence): M (lower and upper values) += the conductance of the
// deforming conductors where their nodes stand now; the stored matrices
// hold none of their terms.
void add_deforming_conductance_to_static_step_matrix(_SPARSE_MATRIX *M);
// Deformed-mesh and temperature-dependent runs: lower and upper (of
// profile) += the same conductance terms of the varying conductors (the
// deforming ones where their nodes stand now, those following their
// temperature at the present temperatures), as the static step takes them
// (the start of given supply currents in steady-current runs with
// PHI_OPTION).
void add_deforming_conductance(double *lower, double *upper, const _MATRIX_PROFILE *profile);
// Deformed-mesh and temperature-dependent runs: appends to terms the static
// current of the varying conductors at rest (the deforming ones where their
// nodes stand now, those following their temperature at the present
// temperatures): the conductance of their node rows and the current
// -sigma grad V in the edge rows, as rest_conductor_static_current_terms
// forms it from the stored records, which hold none of theirs; false where
// one touches a moving regular mesh.
bool varying_conductor_static_current_terms(std::vector<MatrixTerm> &terms);
// T += R_nl of the system, for a step matrix just read from its file.
void add_variable_conductivity_to_step_matrix(_SYSTEM_EQUATION *system, _SPARSE_MATRIX *T);
// Given edge values (MPOTSUF surfaces) beside conductors whose conductivity
// follows their temperature: the stored couplings leave these elements out,
// so each step adds, at the step's temperatures, minus their conductivity
// terms between free unknowns and given values times each value's change
// over the step, (g(t) - g(t - dt)) / dt, into rhs (n unknowns).
void given_value_rate_loads_of_varying_conductors(double *rhs, int n, double t, double dt);
// given_potential_rates (allocated when missing) := (g(t) - g(t - dt)) / dt
// of every given value: the rate that the solution's own backward rate meets.
void set_given_value_rates_over_step(double t, double dt);
