// Electric field, eddy current density and Joule power inside one volume
// element from element-local values: the signed time derivatives of the edge
// values of A (dA/dt line integrals, V) and, in formulations with a nodal
// scalar, the nodal values V entering E = -(dA/dt + grad V).
//
// The routines keep their scratch on their own stack (reentrant).
#pragma once

#include <functional>

struct _V_ELEMENT;
struct _LinearProperty;
struct _MAT_PROPERTY;

// E (V/m), J = sigma E (A/m2) and Q = J.E (W/m3) at the local point.
// node_values may be null (edge values only). A zero value adds nothing; a
// NaN value is carried into the result. An element without conductivity gets
// J = 0 and Q = 0 (E is still formed).
void E_J_Q_of_values(const _V_ELEMENT *element, double xi, double eta, double zeta, const double *edge_rates,
                     const double *node_values, double *E, double *J, double *Q);

// J = sigma E at the local point of the element with the given
// conductivity (the point's global position for a cylindrical one).
void J_of_E_in_a_v_element(const _V_ELEMENT *element, double xi, double eta, double zeta,
                           const _LinearProperty *sigma, const double *E, double *J);

// P = sum over rows r and columns c <= r of m K_rc u_r u_c (m = 1 on the
// diagonal, 2 off it) over a packed lower-triangle matrix of n unknowns; a row
// whose own value is zero is passed over. The Joule power of an element is
// this form over its conductivity matrix and its local rates.
double element_quadratic_form(const double *K, const double *u, int n);
// The same with complex values interleaved (re, im), Re(u_r conj(u_c)) in
// place of the product; a (0, 0) value skips its row.
double element_quadratic_form_complex(const double *K, const double *u, int n);

// Local unknowns of an AC element, interleaved (re, im): the edge values
// times omega, then the node values times omega (or unchanged when
// phi_option is 1). nn may be 0.
void AC_local_values(double omega, int phi_option, const double *edges, int ne, const double *nodes, int nn,
                     double *u);

// On the present solution, with the sliding selection of the rates of edges
// and nodes on a sliding face; direct-current runs take the rates of the
// COIL source potentials. In steady-current runs the rates are the upwind
// differences of the moving conductors (element_velocity_factor).
// velocity / pitch of the regular mesh of the element's conductor in
// steady-current runs (0 at rest and in other runs).
double element_velocity_factor(const _V_ELEMENT *element);
// The factor of an element's rates at the phases of an AC run: its mesh's
// slip (a sliding rotor's conductors run through their own cycle at the slip
// frequency, so the phase of a rotor element is a phase of that cycle and its
// rates are those of s omega); 1 elsewhere and when the nodal scalar is not
// time-integrated (its values are no rates).
double element_rate_factor(const _V_ELEMENT *element);
void J_and_Q_in_a_v_element(_V_ELEMENT *element, double xi, double eta, double zeta, double *J, double *Q);
// The same with the field strength E (V/m) of the present solution.
void E_J_Q_in_a_v_element(_V_ELEMENT *element, double xi, double eta, double zeta, double *E, double *J, double *Q);
// Eddy current density J = sigma (-dA_s/dt - grad V) and Joule density
// Q = J.E at the local point of the element, from A_source_time_derivative
// (one value per edge) and the node potentials of the present solution.
void J_and_Q_in_a_v_element_direct_current(_V_ELEMENT *element, double xi, double eta, double zeta, double J[3],
                                           double *Q);
// E of the dielectric formulations: edge rates only when the formulation has
// displacement currents (dielectric or ac_type4), nodal values with the
// gauge term of the formulation code.
void E_in_a_v_element(_V_ELEMENT *element, double xi, double eta, double zeta, double *E);

// The element's conductivity matrix over its local unknowns (edges, then the
// nodes unless the nodal scalar is gauged away), packed lower triangle by
// rows, into out (n values, the tail zeroed; nothing when the matrix does
// not fit). Reentrant: all scratch on the call's own stack.
void element_conductivity_matrix(const _V_ELEMENT *element, const _LinearProperty *sigma, double *out, int n);
// Joule power (W) of one element of the present solution: the quadratic form
// of its conductivity matrix (built in work, work_size values) over its
// signed edge rates and nodal values. The last argument is not used.
double Q_in_a_v_element(_V_ELEMENT *element, double *work, int work_size, double);
// The same with the signed rates of some local edges given by edge_rate
// (true for such an edge: the edges on a sliding face, whose unknowns are
// those of the face's grid, not of the element's own frame).
using EdgeRates = std::function<bool(const _V_ELEMENT *element, int edge, double *rate)>;
double Q_in_a_v_element_with_edge_rates(_V_ELEMENT *element, double *work, int work_size, const EdgeRates &edge_rate);
// Joule power per element (no_v_elements) and per material
// (no_mat_properties) of the present solution; returns the total. A static
// run without steady currents returns 0 and leaves the arrays alone.
// Elements without conductivity and parts of DC current sources give 0.
double Q_average_in_elements(double *Q_elements, double *Q_materials, double);
// True for a material whose loss the conductor sources' table carries (a
// part of a DC current source, or a conducting part of another conductor
// source, whose loss is that of the source's current with the current the
// field drives in it): the materials' loss leaves it out and lists no row.
bool material_loss_with_sources(const _MAT_PROPERTY *m);
// One-cycle average Joule power of the AC solution x (interleaved complex)
// per material and element: 1/2 of the AC quadratic form; returns the total.
double Q_average_in_AC(double omega, double *x, double *Q_materials, double *Q_elements);
// The same evaluated at the Gauss points from E = -(a N + V grad N).
double Q_average_in_AC_Phi_option(double omega, double *x, double *Q_materials, double *Q_elements);
// J (3 per element) and Q (1 per element) at the centres of the conducting
// elements; zero elsewhere.
void J_and_Q_at_element_centers(double *J, double *Q);
// eps dE/dt at the local point in runs with displacement currents; the
// output is left alone otherwise.
void displacement_current_in_a_v_element(_V_ELEMENT *element, double xi, double eta, double zeta, double *D);
