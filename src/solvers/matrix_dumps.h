// Text dumps of a system matrix, its right-hand side and its profile. The
// first dump of a file in a run creates it, later dumps append.
#pragma once
#include <cstdio>

struct _SPARSE_MATRIX;
struct _MATRIX_PROFILE;
struct _FFILE;

// "matrix_mm.mtx" / "RHS_mm.mtx" (Matrix Market); complex: value pairs (AC runs).
void write_matrix_Matrix_Market_format(int n, const _SPARSE_MATRIX *A, int complex = 0);
void write_RHS_Matrix_Market_format(int n, const double *b, int complex = 0);
// "matrix.dat" / "RHS.dat".
void write_matrix_data(int n, const _SPARSE_MATRIX *A, int complex = 0);
void write_RHS_debug(int n, const double *b, int complex = 0);
void write_matrix_profile_debug(_FFILE *file, int n, const _MATRIX_PROFILE *profile);
// Row r (1-based) of an asymmetric matrix, values times 0.125.
void print_matrix_row(const _SPARSE_MATRIX *A, int r, FILE *stream);
// Whether "matrix_mm.mtx" was written in this run.
bool matrix_market_dump_written();
// Forgets which dump files were created (a new run directory, tests).
void reset_matrix_dumps();
