// The global matrices of the linear problem, summed from the element-matrix
// streams on the final lower profile: the curl-curl matrix h (or its imaginary
// part), the conductivity matrix c in its symmetric and asymmetric forms, and
// the coupling of the coil-source variables into the field equations.
#pragma once

#include <vector>
#include "solvers/system_equation.h"

struct _FIELD_SOURCES;
struct _V_ELEMENT;
struct SPARSE_VECTOR;

// New zeroed array "h_matrix" of count doubles with the h (or hi) stream
// added; the prescribed-potential couplings, times region_multi like the
// stored matrices, become the load vectors of the MPOTSUF sources in use.
double *assemble_h_matrix(_MATRIX_PROFILE *profile, _FIELD_SOURCES *sources, _FFILE *file);
// Clears and fills lower (and upper when given, flags when given) from the c stream.
void assemble_c_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags);
// Minus the columns of the conductivity matrix at the given edge values
// (MPOTSUF surfaces) over the free rows (edges, and scalar-potential nodes of
// the conductors), times region_multi: couplings[g - 1] for given number g,
// n entries, null when no conductor touches a given edge. Returns how many
// are not empty.
int given_value_conductivity_couplings(int n, int no_given, SPARSE_VECTOR **couplings);
// The same columns of another element-matrix stream: the imaginary part of
// the reluctivity ("element_hi_matrices", complex permeability) or the
// permittivity ("element_e_matrices", displacement currents).
enum GivenValueForm { GIVEN_VALUES_BY_CONDUCTIVITY, GIVEN_VALUES_BY_IMAGINARY_RELUCTIVITY, GIVEN_VALUES_BY_PERMITTIVITY };
int given_value_couplings(GivenValueForm form, int n, int no_given, SPARSE_VECTOR **couplings);
// rhs[f - 1] += (minus the term of K coupling free unknown f with given value
// g) times rates[g - 1] and the region factor, over the pairs of element e, whose packed
// conductivity matrix K has the layout of the c stream's records: the
// coupling of one element whose conductivity is formed per step.
void add_given_value_element_loads(const _V_ELEMENT &e, const double *K, int n, int no_given, const double *rates,
                                   double *rhs);
// Edge-edge in both arrays, node rows by edge columns at A(node, edge) only.
void assemble_asymmetric_c_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper);
// The conductivity terms of steady-current runs on regular meshes of moving
// conductors, in both arrays: each moving conductor's currents follow the
// difference of the potentials of its layer and of the layer upstream, times
// velocity / pitch of its mesh (upwind); conductors at rest keep the plain
// conductance of their scalar potential, whose current -sigma grad phi the
// edge rows take with PHI_OPTION (without it no edge row sees it).
void assemble_c_matrix_with_up_wind(double *lower, double *upper, _MATRIX_PROFILE *profile);
// The static current of the conductors at rest whose scalar potential is a
// time integral (steady-current runs without PHI_OPTION), added to lower
// and upper: the conductance of their node rows, and the current -sigma
// grad V of the potential V of those rows in the edge rows (A(edge, node),
// as the conductivity block couples the potential's rate). The stored
// blocks of such runs hold neither. False (nothing added for them) where a
// conductor at rest touches a moving regular mesh, whose node rows weigh
// the currents otherwise.
bool add_rest_conductor_static_current_terms(double *lower, double *upper, const _MATRIX_PROFILE *profile);
// One term of a matrix at (row, column) (unknowns numbered from 1):
// symmetric, the entry that stands for (row, column) and (column, row) in
// both arrays; otherwise (row, column) alone.
struct MatrixTerm {
  int row, column;
  double value;
  bool symmetric;
};
// The terms of add_rest_conductor_static_current_terms, kept: they can be
// formed while every element still has its edges (before the mesh is
// reduced for the solve) and added to a matrix later; the same false.
bool rest_conductor_static_current_terms(std::vector<MatrixTerm> &terms);
// The same terms of one conductor at rest whose conductivity record K
// (c-stream layout) is formed during the run (a deforming conductor where
// its nodes stand), appended to terms; false (nothing appended) where it
// touches a moving regular mesh.
bool add_rest_conductor_element_static_current_terms(const _V_ELEMENT &e, const double *K,
                                                     std::vector<MatrixTerm> &terms);
void add_matrix_terms(const std::vector<MatrixTerm> &terms, double *lower, double *upper,
                      const _MATRIX_PROFILE *profile);
// The same terms of one conductor whose conductivity matrix K (c-stream
// layout, scaled as the caller wants it) is formed during the solve, added
// to lower and upper; K is scaled in place by the element's motion factor.
void add_up_wind_element_terms(const _V_ELEMENT &e, double *K, double *lower, double *upper,
                               const _MATRIX_PROFILE *profile);
// The rate terms (divided by the step length by the step matrices) of
// transient steady-current runs, in both arrays, weighted row by row as the
// motion terms above so that each node row stays the balance of one current:
// without PHI_OPTION sigma (A + grad V) with the node unknown's sign of the
// velocity in the edge-node couplings; with PHI_OPTION sigma A in the edge
// rows and in the node rows, there over |velocity / pitch| when the motion
// terms' node rows are (asymmetric_formula 0), and nothing for the scalar
// potential, which enters the motion terms at the new time level alone.
void assemble_moving_conductor_rate_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper);
// The same terms of one conductor whose conductivity matrix K is formed
// during the solve, added to lower and upper (K scaled in place as for
// add_up_wind_element_terms).
void add_moving_conductor_rate_element_terms(const _V_ELEMENT &e, double *K, double *lower, double *upper,
                                             const _MATRIX_PROFILE *profile);
// Coupling of the source variables (type 1) into the field equations of the
// coil-source region, on a full-row profile; null for an empty profile.
double *assemble_source_h_matrix(_MATRIX_PROFILE *profile);

// Forms of the conductivity matrix with gauge unknowns, and the permittivity
// and charge matrices of the dielectric formulations (code `dielectric` 1 to
// 6). Each clears its arrays (flags as its run requires) and adds into lower
// (and upper), setting the member flag of every position it fills: 2 / -2
// edge-node coupling held in lower / upper, 1 node-node, -1 mixed node-node,
// 3 / -3 charge and gauge couplings.
void assemble_gauge_c_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags);
void assemble_e_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags);
void assemble_gauge_e_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags);
void assemble_charge_e_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags);
void assemble_charge_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags);
