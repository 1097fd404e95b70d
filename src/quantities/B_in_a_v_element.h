// Flux density B = curl A inside one volume element from the element's edge
// values of A (line integrals along its edges, Wb), and the delta-B measure of
// the nonlinear iterations.
//
// Edge values handed to these routines are element-local and already signed:
// value i belongs to local edge i, multiplied by the element's direction sign
// of that edge (signed_edge_values turns global edge values into these).
//
// Every routine here keeps its Jacobian and curls on its own stack, so all of
// them may be called from the threads of a parallel assembly.
#pragma once
#include <cstdio>

struct _V_ELEMENT;

// +1 when local edge i runs the way of its global edge, else -1.
double edge_sign(const _V_ELEMENT *element, int i);
// local[i] = edge_sign(i) * global[i] for every local edge.
void signed_edge_values(const _V_ELEMENT *element, const double *global, double *local);

// B (3 doubles, T) at the type's centre.
void calculate_B_center(const _V_ELEMENT *element, const double *edge_values, double *B);
// B at the local point (xi, eta, zeta).
void B_in_a_v_element_of_values(const _V_ELEMENT *element, double xi, double eta, double zeta,
                                const double *edge_values, double *B);
// Complex B at the centre from separate real and imaginary edge values.
void calculate_B_center_complex(const _V_ELEMENT *element, const double *re, const double *im, double *re_B,
                                double *im_B);
// Complex B at the centre; values interleaved (re, im) per edge, B as
// Re Bx, Im Bx, Re By, Im By, Re Bz, Im Bz.
void calculate_complex_B_center(const _V_ELEMENT *element, const double *values, double *B);

// The signed local edge values of a solution correction for one element
// (edge values of A unknowns only). Real: one value per edge; complex: (re,
// im) per edge.
typedef void (*EDGE_CORRECTION_GATHER)(const _V_ELEMENT *element, void *context, double *values);

// The delta-B check over count elements: the change of B at the centre of
// every element of a nonlinear material, times scale. Elements whose measure
// is at or above tolerance are counted. A measure that is not a number is
// counted as unsatisfied and reported as the maximum (the first such element),
// so that a broken correction never passes the check.
void check_dB_of_elements(_V_ELEMENT *elements, int count, EDGE_CORRECTION_GATHER gather, void *context,
                          double scale, double tolerance, int *no_unsatisfied, double *max_dB,
                          _V_ELEMENT **worst);
// The same for a complex correction: measure = scale (|Re dB| + |Im dB|).
void check_complex_dB_of_elements(_V_ELEMENT *elements, int count, EDGE_CORRECTION_GATHER gather, void *context,
                                  double scale, double tolerance, int *no_unsatisfied, double *max_dB,
                                  _V_ELEMENT **worst);
// The result line of a check.
void print_result_of_check_dB(FILE *file, int no_unsatisfied, double max_dB, const _V_ELEMENT *worst);

// Members on the present solution (mesh elements with their edge lists).
// B at a local point: in the reduced-potential region minus the gradient of
// the nodal reduced potential; elsewhere the curl of the edge values, with the
// COIL source potential on source-coupled elements and in direct-current runs.
void B_in_a_v_element(_V_ELEMENT *element, double xi, double eta, double zeta, double *B);
// The whole flux density at a local point: B_in_a_v_element, plus in a COIL's
// reduced region (other than in direct-current runs, whose edges hold it) the
// field of the region's COIL sources at their present amplitudes.
void B_with_coils_in_a_v_element(_V_ELEMENT *element, double xi, double eta, double zeta, double *B);
// The field of every COIL source at its present amplitude at a local point
// of the element, from the coils themselves (not from the edge values): the
// field of the direct-current form where the energy and the forces need it
// exactly (the stress of the edge values' curl, not a solution of the mesh,
// has no zero divergence there).
void coil_field_in_a_v_element(const _V_ELEMENT *element, double xi, double eta, double zeta, double *B);
// B = curl of the global solution's edge values of A alone, without a source
// part: the field the nonlinear magnets' memory is renewed and restored from.
void B_of_A_in_a_v_element(const _V_ELEMENT *element, double xi, double eta, double zeta, double B[3]);
// From a caller-given solution vector, A unknowns only.
void B_in_a_v_element_in_total_region(_V_ELEMENT *element, double *local, double *values, double *B);
void B_at_element_center_in_total_region(_V_ELEMENT *element, double *values, double *B);
// Complex B, six interleaved doubles; values null: the present solution.
void complex_B_in_a_v_element(_V_ELEMENT *element, double omega, double *values, double xi, double eta,
                              double zeta, double *B);
void complex_B_in_a_v_element_in_total_region(_V_ELEMENT *element, double omega, double *local, double *values,
                                              double *B);
void complex_B_at_element_center_in_total_region(_V_ELEMENT *element, double omega, double *values, double *B);
// The delta-B checks on a solution correction dA.
void check_dB_in_nonlinear_calculation(_V_ELEMENT *elements, int count, double *dA, double scale,
                                       double tolerance, int *no_unsatisfied, double *max_dB, _V_ELEMENT **worst);
void check_complex_dB_in_nonlinear_calculation(_V_ELEMENT *elements, int count, double omega, double *dA,
                                               double scale, double tolerance, int *no_unsatisfied,
                                               double *max_dB, _V_ELEMENT **worst);
