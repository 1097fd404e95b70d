// The curl-curl matrices of the deforming elements of a deformed-mesh run,
// at the present node positions: the stored element matrices hold none for
// them, so every step adds them to its step matrix.
#pragma once

struct _SPARSE_MATRIX;
struct _V_ELEMENT;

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
