// COIL sources in the finite-element system: the source variables on the
// interface edges between the total- and reduced-potential regions, the
// source H matrix that couples them with the edge unknowns, the load vector
// of one COIL source per unit amplitude, the internal-inductance correction
// of the coil inductance matrix and the profile rows of COIL circuit
// currents.
//
// The field of a COIL source enters the system only at the interface of the
// reduced region its POTENTIAL names: the tangential source field on the
// interface faces (surface integral of B_s/mu0 against the edge functions)
// and the source vector potential on the interface edges, which the reduced
// elements along the interface see through the source H matrix.
#pragma once

#include <vector>

struct _CONNECTION_VECTOR;
struct _LINKED_LIST_INT;
struct _FIELD_SOURCES;
struct _V_ELEMENT;
struct _S_ELEMENT;
struct _EXTERNAL_FIELD;
struct SOURCE_H_MATRIX;

// Numbers the source variables (one A_EDGE_SOURCE entry on every interface
// edge, or on every edge with Direct_Current; coefficient -1, or +1 with
// Direct_Current), sets no_source_variables, builds the source H matrix of n
// rows on the profile it builds (the values come from assemble_coupling,
// which the system assembly supplies: the stored element h-matrices of the
// interface elements) and writes "source_matrix" (with the regularization
// matrices when REGULARIZATION is on).
struct _MATRIX_PROFILE;
void make_external_field_source_matrices(int n, double *(*assemble_coupling)(_MATRIX_PROFILE *profile));

// 1 when the surface element belongs to the interface of potential region
// `potential` (1..3): a face between potential regions by its interface code,
// any other face (impedance faces of reduced elements, outer faces of the
// total region) when every node carries that code; never a face between
// conductors and non-conductors.
int is_interface_s_element_of(const _S_ELEMENT *face, unsigned potential);

// The load vector of one COIL source per unit amplitude into load (n
// values), before regularization and region scaling; fills A_source on the
// interface edges of the source's side. A_flags: one int per edge (work).
// reg_rhs: right-hand side of the regularization system (REGULARIZATION on),
// may be null otherwise. With Direct_Current the direct-current form is
// used and matrix is not read.
void load_vector_by_external_field_source(int n, _EXTERNAL_FIELD *source, double *load, SOURCE_H_MATRIX *matrix,
                                          double *A_source, int *A_flags, double *reg_rhs);

// Subtracts the internal-inductance terms from the lower triangle (with the
// diagonal) of L (m x m, m = number of field sources, row-major by index),
// for every pair of COIL sources on the same potential side.
void external_field_source_internal_inductance(int n, double *L);
// Edge-wise variant without side, coefficient or interface tests.
void external_field_source_internal_inductance0(int n, double *L);

// Fills the still-empty profile rows of the circuit-current unknowns of the
// COIL sources with the A_EDGE unknowns of the interface elements (with the
// scalar potential in the reduced regions: the edge and nodal unknowns of
// those regions' faces) and the
// lower-numbered COIL circuit currents.
void put_COIL_connection_in_list(_CONNECTION_VECTOR *work, _LINKED_LIST_INT *lists, _FIELD_SOURCES *sources,
                                 _V_ELEMENT *elements, int count);
// The equation numbers of the A_EDGE unknowns of the interface elements
// (sorted, each once): the columns a COIL series' load vector can reach;
// with the scalar potential in the reduced regions, the edge and nodal
// unknowns of those regions' faces.
std::vector<int> COIL_interface_unknowns();
// Appends the A_EDGE unknowns of the interface elements among the given
// elements and the circuit-current unknowns of every COIL source.
void set_COIL_connection(_CONNECTION_VECTOR *vector, _V_ELEMENT *elements, int count);
