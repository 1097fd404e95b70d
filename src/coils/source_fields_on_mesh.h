// The field of COIL sources brought onto the mesh: line integrals of the
// source vector potential along edges, surface and volume integrals of the
// source flux density against the edge and node shape functions, and the
// tables of the source flux density at element centres and nodes. All values
// are per unit amplitude of the source unless the routine says otherwise.
#pragma once

struct _EXTERNAL_FIELD;
struct _EDGE;
struct _S_ELEMENT;
struct _V_ELEMENT;
struct GAUSSN;

// mu0, the divisor of the source integrals.
constexpr double SOURCE_MU0 = 1.2566370614359173e-6;

// Line integral of the source's A from P0 to P1 by the rule: points[0] = P0,
// points[1] = P1, points[2] = mid point (used when order is not 1, for a
// quadratic edge). A rule without points gives 0.
double integral_source_A_on_edge(_EXTERNAL_FIELD *field, double points[3][3], int order, GAUSSN *rule);
// Fills A_source[s - 1] of every A_EDGE_SOURCE variable s of the interface
// edges of the source's potential region (the interface elements of that
// region, in mesh order, each edge once: edge_flags, one int per edge, is
// set to 1 first and cleared as edges are done). Other entries are left.
void external_field_source_A_on_edges(_EXTERNAL_FIELD *field, double *A_source, int *edge_flags);
// Global position of the midpoint of local edge local_edge (0-based) of a
// volume element, through the element's geometry map.
void edge_center_location(_V_ELEMENT *element, int local_edge, double *xyz);
// Sum over all COIL sources of amplitude x the straight-edge integral of A
// along the edge, by the 1-D rule of global_gauss.
double source_A_on_an_edge(_EDGE *edge);

// Surface integral of B/mu0 of the source over a surface element, by the
// element type's rule: one value per edge (tangential part against the edge
// functions) into edge_values; one value per node of the normal flux against
// the nodal functions into node_flux when Potential_in_reduced_region is 1;
// one value per node of the regularization terms into node_regularization
// when regularization is not 0. All three are cleared first (node arrays
// when the type has nodes).
void surface_integration_of_external_field(_EXTERNAL_FIELD *field, _S_ELEMENT *face, int regularization,
                                           double *edge_values, double *node_flux, double *node_regularization);
// Volume integral of -(curl W_k . B)/mu0 over a volume element, one value per edge.
void volume_integration_of_source(_EXTERNAL_FIELD *field, _V_ELEMENT *element, double *edge_values);

// Tables of B of every COIL source at the centres of the volume elements
// (B_source, 3 per element) and at the nodes (B_source_at_nodes, 3 per node)
// of the current mesh. With MAGNETIC of post_file_out negative the elements of
// potential region 0 are taken, otherwise those of a reduced region; entries
// of other elements and nodes keep their contents. A table is allocated on
// the first call (zeroed) and refilled in place by later ones.
void source_B_at_element_centers();
void source_B_at_nodes();
