// System matrix, source couplings and load vectors of the node-potential
// analyses. With the unknowns u and the given values g the assembled system
// is K_uu phi = f - K_ug V_g; the charge (current, heat flow) of a given
// value is Q_g = K_gu phi + K_gg V_g. K_uu is the system matrix; -K_ug of
// each given number is the coupling vector that becomes its source's load
// vector; K_gg is the mutual matrix kept in field_sources.resistances.
#pragma once

struct _MATRIX_PROFILE;
struct _FIELD_SOURCES;
struct _SPARSE_MATRIX;
struct _ELECTRIC_POTENTIAL_SURFACE;

// The lower values of K_uu over the profile (allocated, "h_matrix"), from the
// element-matrix stream; sets the load vectors of the given EPOTSUF surfaces
// (coupling), floating conductors (unit entry; the surface area with
// UNIT_TYPE 1), POTNODE sources (sum of their nodes' couplings, each weighted
// by the node's value) and the mutual matrix.
double *assemble_h_matrix_electro_static(_MATRIX_PROFILE *p, _FIELD_SOURCES *s);
// The same for heat conduction, with the heat-transfer records that follow
// the volume records; sets the load vectors of TEMPSUF surfaces of TYPE 0.
double *assemble_h_matrix_thermal_static(_MATRIX_PROFILE *p, _FIELD_SOURCES *s);

// Temperature-dependent electrostatic and current-flow runs and the
// node-potential runs on a deformed mesh, at every step: A's lower values,
// the coupling vectors (the given sources' load vectors) and the mutual
// matrix from the element matrices at the present temperatures and node
// positions (heat conduction: with the surfaces' heat transfer; on a
// deformed mesh also the electrode areas and the distributed loads), and
// the step's record appended to the open "load_vector". Zero or negative
// volumes are reported; the step goes on.
void assemble_non_linear_h_matrix_electro_static(_SPARSE_MATRIX *A, _FIELD_SOURCES *s, int step);

// Load vectors of the distributed sources over the n unknowns: EPOTVOL and
// charge surfaces without a vector (a charge of UNIT_TYPE 0 is the total of
// the surface, spread evenly over its area; UNIT_TYPE 1 a charge per unit area).
void load_vectors_electric_charge_volume_static(int n);
// HEATVOL and heat-transfer surfaces (TEMPSUF TYPE 1, load K T_out).
void load_vectors_thermal_static(int n);
// A floating conductor's total charge (current) per unit amplitude: 1, or
// with UNIT_TYPE 1 (a charge per unit area) its area times the region factor.
double floating_conductor_total(const _ELECTRIC_POTENTIAL_SURFACE *d);
// The areas and floating-conductor marks of the EPOTSUF surfaces from the
// mesh and their own lists, for a phase that did not number the unknowns.
void restore_electrode_surfaces();
// The part of the distributed sources' loads (at their present amplitudes)
// that falls on the given values, one per given number (no_given_potentials
// values): a volume charge next to an electrode puts part of itself on the
// electrode's nodes, which the electrode's charge must count.
void loads_on_given_values(double *f);

// AC electric runs (complex values as re, im pairs; given: the phasor of
// each given number). The system matrix at omega is A = h - j c / omega in
// electrostatic runs (charges) and A = j omega h + c in current-flow runs
// (currents), h the permittivity and c the conductivity matrix.
// The conductivity matrix over the profile (v: the profile's count values,
// zeroed first), from the c stream; returns v.
double *assemble_c_matrix_electro_static(_MATRIX_PROFILE *p, double *v);
// rhs -= A_ug V_g: the loads of the given values on the unknowns, with the
// couplings of both matrices.
void given_value_loads_in_AC(double omega, const double *given, double *rhs);
// R_g = A_gu phi + A_gg V_g of every given number from the complex
// solution x: the charge (current) the given value takes, before the
// distributed loads on it are deducted.
void given_value_reactions_in_AC(double omega, const double *x, const double *given, double *R);
// The part of the distributed sources' loads that falls on the given values
// as phasors (re, im per given number).
void loads_on_given_values_in_AC(double *f);
