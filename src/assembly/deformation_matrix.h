// The curl-curl matrices of the deforming elements of a deformed-mesh run,
// at the present node positions: the stored element matrices hold none for
// them, so every step adds them to its step matrix.
#pragma once

struct _SPARSE_MATRIX;

// Adds factor x region_multi x the curl-curl matrix of every element of a
// deforming material (isotropic linear law) into the matrix's lower values
// (and the upper values of an asymmetric matrix). Returns matrix.
_SPARSE_MATRIX *assemble_deformation_t_matrix(_SPARSE_MATRIX *matrix, double factor);
