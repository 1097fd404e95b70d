// Thin conductors: conducting sheets represented by input surface elements
// (property type 5) on faces of the volume mesh. The eddy currents flow
// tangentially in the sheet, E = -dA/dt - grad V, with the conductivity and
// thickness THICK of the sheet's surface material. The sheet adds THICK times
// the sigma-weighted products of its tangential shape functions to the
// conductivity matrix; post-processing derives its field, current, loss and
// J x B force.
#pragma once

#include <cstdint>

struct _S_ELEMENT;
struct _V_ELEMENT;
struct _MATRIX_PROFILE;
struct _MESHED_MODEL;

// One side of a sheet: the volume element there (null when none) and its
// face: bits 0-2 the face number, bit 3 set when found, bits 4-5 the rotation
// of the sheet's node order onto the face's.
struct _THIN_CONDUCTOR_SIDE {
  _V_ELEMENT *v_element;
  uint8_t face_flags;
};

struct _THIN_CONDUCTOR_ELEMENT {
  _S_ELEMENT *s_element;
  _THIN_CONDUCTOR_SIDE front;  // the side the sheet's normal points into
  _THIN_CONDUCTOR_SIDE back;   // the side it points out of
};

struct _THIN_CONDUCTOR_ELEMENT_SET {
  int no_elements;
  _THIN_CONDUCTOR_ELEMENT *elements;  // "thin_conductors", input order
};

// The set while post-processing runs (null otherwise).
extern _THIN_CONDUCTOR_ELEMENT_SET *thin_conductor_set;

// 1 for an input surface element of the thin-conductor kind.
bool is_thin_conductor(const _S_ELEMENT &s);

// Adds THICK times the packed conductivity products of every thin-conductor
// element into the lower values of c_matrix on the profile (edge terms, and
// node terms unless Phi_gauge is 1 or no_node_terms). Returns c_matrix.
// Edges on a sliding face are left out: their values are the face grid's,
// whose couplings the sliding block takes at each position.
double *assemble_thin_conductor_matrix(double *c_matrix, _MATRIX_PROFILE *profile, bool no_node_terms);

// A sheet's conductivity products times THICK (packed lower triangle over
// its edges, then its nodes; at most kMaxSheetRecord values), the record
// the sheets along a sliding face take at each position. Returns the count.
constexpr int kMaxSheetRecord = 232;
int thin_conductor_record(_S_ELEMENT *s, double *K);

// Transient deformed-mesh runs: a sheet's nodes may move with the mesh, so
// the sheets' conductivity terms are not stored with the system matrices but
// made at every step at the present node positions.
bool thin_conductors_follow_nodes();
// values += the sheets' packed conductivity terms at the present node
// positions, edge-edge terms times edge_edge, edge-node terms times
// edge_node, node-node terms times node_node (the scalings of the step
// matrix's variable part).
void add_thin_conductor_terms(double *values, const _MATRIX_PROFILE *profile, double edge_edge, double edge_node,
                              double node_node);

// Static steady-current runs with the scalar potential: a sheet at rest
// takes the rows of a conductor at rest there, its conductance between its
// nodal potentials (J = -sigma grad V) in both arrays, and with the phi
// option the current -sigma grad phi in the edge rows as well (upper and
// lower arrays of the asymmetric matrix).
void add_thin_conductor_static_rows(double *lower, double *upper, const _MATRIX_PROFILE *profile, bool edge_rows);
// Transient steady-current runs under the phi option: the rate terms of a
// sheet at rest as a conductor at rest takes them there, sigma dA/dt in the
// edge rows and in its nodes' rows (no node-node terms: the phi option's
// potential is that of the current itself, its conductance rows are the
// static block's).
void add_thin_conductor_rate_rows(double *lower, double *upper, const _MATRIX_PROFILE *profile);

// Under the phi option: the member code of every conductivity entry the
// sheets add between nodal potentials (1) and between a nodal potential and
// an edge (2), as the volume conductors' entries carry them.
void mark_thin_conductor_members(const _MATRIX_PROFILE *profile, int *codes);

// E (3 values) at the point where s_element_functions last evaluated s (with
// nodal gradients unless Phi_gauge is 1), from the present solution.
void E_in_a_thin_conductor_element(_S_ELEMENT *s, double *E);
// Current density J (A/m^2) and Joule loss density Q (W/m^3) at the local
// point uv of s.
void J_and_Q_in_a_thin_conductor_element(_S_ELEMENT *s, double *uv, double *J, double *Q);

// Joule loss (W) of every thin-conductor element of the present time-domain
// solution, in input order into Q_elements and summed per surface material
// into Q_by_smat (one entry per smat_properties entry); returns the total.
// Static runs: returns 0 and leaves both arrays untouched.
double Q_in_thin_conductor_elements(double *Q_elements, double *Q_by_smat);
// The one-cycle average of the AC solution x (null: the stored one).
double Q_average_in_AC_of_thin_conductor(double omega, double *x, double *Q_by_smat, double *Q_elements);

// The model's thin-conductor elements with the volume elements on both sides.
_THIN_CONDUCTOR_ELEMENT_SET *set_thin_conductor_set(_MESHED_MODEL *model);
void free_thin_conductor_set(_THIN_CONDUCTOR_ELEMENT_SET *set);
