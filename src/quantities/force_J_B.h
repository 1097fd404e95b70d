// Lorentz force J x B in conducting volume elements, distributed to the
// element nodes, and its sums.
#pragma once

#include <cstdio>

struct _V_ELEMENT;
struct _FFILE;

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

// The post-processing pass of one output step (only when the J x B print
// or result-file switch is on): element forces of the current-carrying
// elements (conducting materials and the materials of conductor sources;
// turned with their mesh's motion unless POST_FFT is set, in the
// POST_COORDINATE system), per-material forces and torques about the
// element centres, the printed table and its JSON entries (not with
// AVERAGE), and with NODE_OUT the nodal forces completed for symmetry
// (averaged on request) in the result frame. The current of the forms
// without a current function is that of the conductor sources at their
// present amplitudes, else the eddy or conduction current. Thin-conductor
// elements of non-static runs add the forces of the present solution's
// shell currents (their array must be given).
void force_J_B(double *element_forces, double *thin_element_forces, double *nodal_forces,
               CURRENT_DENSITY_FUNCTION current, J_B_VALUES_GATHER gather, void *context);
void force_J_B(double *element_forces, double *thin_element_forces, double *nodal_forces);
// The J x B block of one step of the force-harmonic record appended to
// file: the element forces and, with NODE_OUT, the nodal forces, all in
// global components (the harmonic pass takes them into the result system).
void force_J_B2(double *element_forces, double *thin_element_forces, double *nodal_forces, _FFILE *file,
                CURRENT_DENSITY_FUNCTION current, J_B_VALUES_GATHER gather, void *context);
void force_J_B2(double *element_forces, double *thin_element_forces, double *nodal_forces, _FFILE *file);
// The regions, table and nodal transform of one harmonic of given forces.
void force_J_B_fft(double *element_forces, double *thin_element_forces, double *nodal_forces);
// The same with the total force and torque given (fixed_total: Fx, Fy, Fz,
// Mx, My, Mz) instead of summed from the element forces (meshes that move
// against each other: the harmonic of the steps' totals).
void force_J_B_fft_with_total(double *element_forces, double *thin_element_forces, double *nodal_forces,
                              const double *fixed_total);
// The total J x B force and torque (total[6]) of the element forces of one
// force-harmonic record (own mesh frames) in the fixed frame: each element's
// force turned, and its centre moved, by the present motion of its mesh, as
// the step tables take them.
void J_B_total_in_fixed_frame(const double *element_forces, const double *thin_element_forces, double *total);
// Force and torque (about the origin) on the conducting elements of rotor
// mesh 1 in their moved position.
void calculate_force_J_B_in_rotor(double *force, double *torque, CURRENT_DENSITY_FUNCTION current,
                                  J_B_VALUES_GATHER gather, void *context);
void calculate_force_J_B_in_rotor(double *force, double *torque);
// The same on the conducting elements of the rotor meshes whose bits are set
// in meshes (bit m: mesh m).
void calculate_force_J_B_in_rotor_meshes(unsigned meshes, double *force, double *torque,
                                         CURRENT_DENSITY_FUNCTION current, J_B_VALUES_GATHER gather, void *context);
void calculate_force_J_B_in_rotor_meshes(unsigned meshes, double *force, double *torque);
// The rotor meshes' J x B forces above take their thin-conductor sheets too:
// keep (true) makes the set of the meshes' sheets with their sides for the
// solve, false frees it.
void keep_sheets_for_rotor_forces(bool keep);
