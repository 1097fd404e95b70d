// Symmetric diagonal scaling of assembled matrices: a_ij -> D_i a_ij D_j with
// D_i = 1/sqrt|a_ii|; the factors stay in the matrix's D.
#pragma once

struct _SPARSE_MATRIX;

// Real symmetric lower-profile matrix, 1-based columns.
void rscale_c(int n, _SPARSE_MATRIX *A);
// Complex symmetric lower-profile matrix (value pairs), 1-based columns.
void cscale_c(int n, _SPARSE_MATRIX *A);
// Real / complex asymmetric matrix on a lower profile with 0-based columns;
// rows walked contiguously by no_elements_in_rows (entries below the diagonal).
void matrix_scaling(int n, const int *index, const int *no_elements_in_rows, double *lower, double *upper,
                    double *D);
void matrix_scaling_complex(int n, const int *index, const int *no_elements_in_rows, double *lower, double *upper,
                            double *D);
// Undoes the scaling of the rows of the added block that follow A's rows.
void invscl_c(_SPARSE_MATRIX *A, _SPARSE_MATRIX *block);
