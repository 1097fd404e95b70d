// Small dense matrices: the packed symmetric matrix with its direct solve, the
// packed symmetric factorisation and solve with by-reference arguments, the
// in-place inversion of a general matrix, and the symmetric eigenproblem.
#pragma once
#include <cstdio>

struct _SYMMETRIC_MATRIX {
  int n;
  double *a;  // upper triangle packed row by row: (i, j), i <= j, at i(2n - i - 1)/2 + j
};

_SYMMETRIC_MATRIX *create_symmetric_matrix(int n);
void delete_symmetric_matrix_create(_SYMMETRIC_MATRIX *m);
void zero_clear_symmetric_matrix(_SYMMETRIC_MATRIX *m);
void set_symmetric_matrix_component(_SYMMETRIC_MATRIX *m, int i, int j, double x);
void add_symmetric_matrix_component(_SYMMETRIC_MATRIX *m, int i, int j, double x);
double get_symmetric_matrix_component(const _SYMMETRIC_MATRIX *m, int i, int j);
double *convert_symmetric_to_full_matrix(const _SYMMETRIC_MATRIX *m);
void symmetric_matrix_multiplied_by_vector(const _SYMMETRIC_MATRIX *m, const double *x, double *y);
void print_symmetric_matrix(FILE *file, const _SYMMETRIC_MATRIX *m);
// Solves A x = b in place; factorises first when `factorised` is 0.
void solve_symmetric_matrix_equation(_SYMMETRIC_MATRIX *m, double *b, unsigned short factorised);
void symmetric_matrix_test();

extern "C" {
void slu1_(double *A, const int *N, const int *N1, double *EPS, double *W, int *IER);
void sslv1_(const double *A, const int *N, const int *N1, double *B);
void matinv_(double *A, const int *N, double *D, int *L, int *M);
void deigrs_(double *A, const int *N, const int *N1, const int *NE, const int *NV, const int *LD, double *eps,
             double *W, int *IW, double *E, double *V);
}

// All eigenvalues (descending) and unit eigenvectors of the n x n column-major a
// (overwritten).
void eigen_calc(int n, double *a, double eps, double *values, double *vectors);
void eigen_test();
