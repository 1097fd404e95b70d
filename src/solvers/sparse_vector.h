// Sparse vector: (position, value) entries of a long, mostly zero vector, with
// its binary record (int32 count, int32 positions[count], float64 values[count]).
#pragma once
#include "core/files.h"


struct SPARSE_VECTOR {
  int count;
  int *index;      // 0-based positions
  double *values;
};

SPARSE_VECTOR *allocate_sparse_vector(int n);
int free_sparse_vector(SPARSE_VECTOR *v);
void clear_sparse_vector(SPARSE_VECTOR *v);
SPARSE_VECTOR *one_component_sparse_vector(int position, double value);
SPARSE_VECTOR *shrink_vector_to_sparse(int n, const double *x);
SPARSE_VECTOR *shrink_vectors_to_sparse(int n, int m, double **x);
SPARSE_VECTOR *general_sparse_matrix_to_sparse_vector(int n, double scale, const double *values,
                                                      const int *row_head_pointers, const int *index);
double *expand_sparse_vector(const SPARSE_VECTOR *v, int n, double *y);
void add_sparse_vector(const SPARSE_VECTOR *v, double a, double *y);
// y is an array of complex values stored as (real, imaginary) pairs.
void add_sparse_vector_in_complex(const SPARSE_VECTOR *v, double re, double im, double *y);
void add_sparse_vector_to_matrix(const SPARSE_VECTOR *v, double a, int row, double *values,
                                 const int *row_head_pointers, const int *index);
void add_sparse_vector_to_matrix_in_complex(const SPARSE_VECTOR *v, double re, double im, int row, double *values,
                                            const int *row_head_pointers, const int *index);
double dot_product_between_sparse_vector_and_vector(const SPARSE_VECTOR *v, const double *x);
double dot_product_between_sparse_vector_and_A_source_vector(const SPARSE_VECTOR *v, const double *x);
double get_value_from_sparse_vector(const SPARSE_VECTOR *v, int position);
void output_sparse_vector(const SPARSE_VECTOR *v, _FFILE *file);
SPARSE_VECTOR *input_sparse_vector(_FFILE *file);
// A stored count above the vector's own count stops the run naming the file.
SPARSE_VECTOR *read_sparse_vector(SPARSE_VECTOR *v, _FFILE *file);
SPARSE_VECTOR *time_differentiation_for_sparse_vector(int type, const double *t, SPARSE_VECTOR **v);
void debug_write_sparse_vector(_FFILE *file, const SPARSE_VECTOR *v);
