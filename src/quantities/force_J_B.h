// Lorentz force J x B in conducting volume elements, distributed to the
// element nodes, and its sums.
#pragma once

#include <cstdio>

struct _V_ELEMENT;

// The current density (A/m2) at a local point of an element; returns 0 when
// no current flows in the element (the point then adds nothing). dV is the
// point's volume weight.
typedef int (*CURRENT_DENSITY_FUNCTION)(const _V_ELEMENT *element, double u, double v, double w, double dV,
                                        void *context, double *J);

// The element's J x B matrix: row j = sum over the Gauss points of
// N_j (J x B) dV, B from the element's signed edge values of A. The rows sum
// to the element's force (N). Reentrant.
void element_J_B_matrix(const _V_ELEMENT *element, const double *edge_values, CURRENT_DENSITY_FUNCTION current,
                        void *context, double (*rows)[3]);

// The printed table "Total J*B Forces": per conducting material the force
// and torque (region entry = position in mat_properties), then the total.
void print_force_J_B_table(FILE *file, const double *total_force, const double *region_forces,
                           const double *total_torque, const double *region_torques, int wide);

// Signed local edge values of an element from the caller's solution.
typedef void (*J_B_VALUES_GATHER)(const _V_ELEMENT *element, void *context, double *values);

// J x B over the conducting elements of the present mesh: element forces (3
// per volume element, written for conducting elements), nodal forces (3 per
// node, zeroed first; may be null), per-material forces and torques about
// the element centres' lever arms (3 per material, zeroed first) and totals.
void force_J_B_of_elements(J_B_VALUES_GATHER gather, CURRENT_DENSITY_FUNCTION current, void *context,
                           double *element_forces, double *nodal_forces, double *region_forces,
                           double *region_torques, double *total_force, double *total_torque);
