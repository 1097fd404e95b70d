// The direct-current option of COIL sources (POTENTIAL 4): the coil field is
// the prescribed source potential on every edge, and only the electric scalar
// potential of the conductors is solved for. The load of a COIL source is
// then the coupling of its edge potentials with the node unknowns through the
// element conductivity matrices.
#pragma once

struct _EXTERNAL_FIELD;
struct _V_ELEMENT;

// Fills A_source on every edge that carries a source variable (one-point
// edge rule, each edge once: edge_flags, one int per edge, work) and sets
// load (n values, cleared first) to -sum over conductor elements of
// s_j c(i, j) A_s(j) on the PHI_NODE unknowns. The caller scales by the
// region factor and compresses the vector.
void load_vector_by_external_field_source_direct_current2(int n, _EXTERNAL_FIELD *field, double *load,
                                                          double *A_source, int *edge_flags);

// load[i] -= factor s_j K(i, j) A_s(j) over the PHI_NODE unknowns i (1 .. n)
// of element e's nodes and the source variables j of its edges: one
// element's share of the load above, K its packed conductivity matrix
// (edges, then nodes).
void add_direct_current_element_load(const _V_ELEMENT &e, const double *K, int n, const double *A_source,
                                     double factor, double *load);
