// Vector kernels and the kernels of asymmetric matrices on a lower profile
// (0-based columns while they run): products, incomplete LU factorisation and
// its substitution, serial, complex and on a thread team.
#pragma once

double product_vector(int n, const double *u, const double *v);
void product_complex_vector(int n, const double *a, const double *c, double *re, double *im, double s);
double abs_complex_vector(int n, const double *v);

// out += f A in; A asymmetric (lower and upper arrays), 0-based columns.
void multi_matrix_vector(int n, const int *index, const int *no_elements_in_rows, const int *row_head_pointers,
                         const double *matrix_lower, const double *matrix_upper, double f, const double *in,
                         double *out);
void multi_matrix_vector_COMPLEX(int n, const int *index, const int *no_elements_in_rows,
                                 const int *row_head_pointers, const double *matrix_lower,
                                 const double *matrix_upper, double f, const double *in, double *out);
// One thread's share inside a parallel region (barrier inside; none at the end).
void multi_matrix_vector_openmp(int n, const int *index, const int *no_elements_in_rows,
                                const int *row_head_pointers, const double *matrix_lower,
                                const double *matrix_upper, double f, const double *in, double *out, int thread,
                                int first, int end);

void inverse_LDU_vector(int n, int positions, const int *index, const int *no_elements_in_rows,
                        const int *row_head_pointers, const double *L, const double *U, const double *in,
                        double *out);
void inverse_LDU_vector_complex(int n, int positions, const int *index, const int *no_elements_in_rows,
                                const int *row_head_pointers, const double *L, const double *U, const double *in,
                                double *out);
void inverse_LDU_vector_openmp(int n, int positions, const int *index, const int *no_elements_in_rows,
                               const int *row_head_pointers, const double *L, const double *U, const double *in,
                               double *out, int thread, int first, int end);

// Incomplete LU on the profile (0-based columns); shift in/out, fixed: never raised.
void ILU_decomposition(int n, int positions, const int *row_head_pointers, const int *no_elements_in_rows,
                       const int *index, const double *lower, const double *upper, double *L, double *U,
                       double *shift, int fixed);
void ILU_decomposition_block(int n, int positions, const int *row_head_pointers, const int *no_elements_in_rows,
                             const int *index, const double *lower, const double *upper, double *L, double *U,
                             double *shift, int fixed);
void ILU_decomposition_complex(int n, int positions, const int *row_head_pointers, const int *no_elements_in_rows,
                               const int *index, const double *lower, const double *upper, double *L, double *U,
                               double *shift, int fixed);
