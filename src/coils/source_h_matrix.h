// The source H matrix of the COIL sources: the coupling of the system
// unknowns (rows) with the source variables of the interface edges (columns),
// kept in the scratch file "source_matrix" between the making of the system
// matrices and the building of the load vectors.
//
// "source_matrix" (host byte order, no markers): int32 no_source_variables;
// unless Direct_Current: int32 L, int32 row starts[n + 1] (0-based),
// int32 source-variable numbers[L] (1-based, ascending in a row),
// float64 values[L]; with REGULARIZATION the regularization matrices follow.
#pragma once

struct _REGULARIZATION_WORK;

struct SOURCE_H_MATRIX {
  int no_source_variables;
  int length;
  int *p_ksum;     // n + 1 row starts
  int *p_index;    // length source-variable numbers, 1-based
  double *matrix;  // length values
};

// Number of stored entries of the matrix when it is built.
extern int source_matrix_length;
// Regularization matrices of the COIL sources while they are in use.
extern _REGULARIZATION_WORK *external_field_regularization_work;

// Writes "source_matrix" for n unknowns: the source-variable count and,
// unless Direct_Current is on, the matrix given by its rows.
void write_source_h_matrix(int n, int no_variables, int length, const int *row_starts, const int *index,
                           const double *values);
// Reads "source_matrix" back for n unknowns (the count the writer was
// given); sets no_source_variables. Every count and index is checked against
// the file and n; a file that does not fit stops the run naming it.
SOURCE_H_MATRIX *read_source_h_matrix(int n);
// Releases the matrix (nothing for null).
void free_source_h_matrix(SOURCE_H_MATRIX *matrix);
// load[i] -= sum over row i of H x A_source, n rows.
void subtract_source_h_product(int n, const SOURCE_H_MATRIX *matrix, const double *A_source, double *load);
