// The curl-curl matrices of the deforming elements of a deformed-mesh run,
// at the present node positions: the stored element matrices hold none for
// them, so every step adds them to its step matrix.
#pragma once

struct _SPARSE_MATRIX;
struct _V_ELEMENT;
struct _GAP_ELEMENT;

// An element of a deforming material whose magnetic law is linear
// (isotropic or a tensor): its curl-curl matrix is the deformation matrix's.
// Deforming elements of nonlinear laws take their law's tangent and residual
// in the nonlinear iterations instead, at the same node positions.
bool deforming_linear_element(const _V_ELEMENT &e);

// Adds factor x region_multi x the curl-curl matrix of every deforming
// element of a linear law (its own permeability, isotropic or a tensor) at
// the present node positions into the matrix's lower values (and the upper
// values of an asymmetric matrix). Returns matrix.
_SPARSE_MATRIX *assemble_deformation_t_matrix(_SPARSE_MATRIX *matrix, double factor);

// Adds to column (n values, one per free unknown) the coupling of given
// edge number g (1 ..) through the curl-curl matrices of the deforming
// elements of a linear law at the present node positions: minus region_multi times each term between
// a free edge unknown and the given value, as the stored-matrix coupling of
// the elements at rest holds it (which holds none of those terms).
void add_deforming_given_value_coupling(int g, int n, double *column);

// A gap surface whose nodes move with a deforming mesh and that has no
// rigid element on either side: it stretches, and its reluctance follows
// the nodes (assemble_deformation_t_matrix adds the change).
bool gap_stretches_with_mesh(const _GAP_ELEMENT &gap);
// Keeps the reluctance of every stretching gap surface (of the vector
// potential; a reduced-potential layer is not kept) at the nodes as they
// stand now, which must be where the mesh was read: the stored element
// matrices hold it. Call before the nodes first move; free at the end.
void keep_stretched_gap_matrices();
void free_stretched_gap_matrices();
// For gap element g (position in gap_elements): its reluctance at the
// present node positions less the one kept, packed by rows of the lower
// triangle into D (room for n(n+1)/2 values); returns its edge count n, or 0
// when the gap does not stretch.
int stretched_gap_matrix_change(int g, double *D);
