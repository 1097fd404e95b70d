// The sparse matrix of a linear system: values on a lower compressed-row
// profile (symmetric: lower triangle with diagonal; asymmetric: a second value
// array with the transposed partner of every lower entry), with the scaling
// factors, incomplete-factor arrays, ordering and the state flags of the solve.
#pragma once
#include <vector>

#include "core/files.h"
#include "solvers/solve_controls.h"
#include "solvers/system_equation.h"

typedef int MATRIX_COMPLEXITY;  // 0 real values, non-zero complex pairs

struct _SPARSE_MATRIX {
  int n;                  // rows of this record
  int no_entries;         // positions in use
  int allocated_entries;  // positions the value arrays have room for
  int asymmetric;         // 1: matrix_upper and U exist
  int scaling;            // 1: diagonal scaling before solving
  int renumbering;        // 0 none, 1 reverse Cuthill-McKee, 2 minimum degree (sliding runs)
  int scaled;             // 1 while values and D hold the scaled form
  int factorizable;       // 1: an incomplete factor is computed before solving
  int factorized;         // 1 while the factor arrays match the values
  int spare_flag;         // 1 at creation; carried in the binary record
  int renumbered;         // 1 while values and profile are in the solve order
  int reorder_pending;    // 1: the next renumbering computes a new ordering
  _MATRIX_PROFILE *profile;
  double *matrix_lower;
  double *matrix_upper;
  double *L;
  double *D;
  double *U;
  int *renumbering_index;
  double block_factor;    // factor applied to the added block's values
  _SPARSE_MATRIX *next;   // added block of the sliding surfaces, or null
  double *Diag;           // reciprocal pivots, or the diagonal for solver code 1
};

// Run-wide switches of sparse_matrix_create: a run with sliding motion (or
// non-conforming meshes joined by added unknowns) and the added unknown count.
extern int sliding_matrix_run;
extern int sliding_no_unknowns;

// A matrix of n rows and m entries for a system (its kind) solved under
// controls (solver code, scaling, ordering; null: none of them).
_SPARSE_MATRIX *sparse_matrix_create(int n, int m, _SYSTEM_EQUATION *system, const _CG_ITERATION *controls);
_SPARSE_MATRIX *added_matrix_create(_SPARSE_MATRIX *matrix, unsigned long total_entries,
                                    MATRIX_COMPLEXITY complexity, const _CG_ITERATION *controls);
void free_sparse_matrix(_SPARSE_MATRIX **matrix);

// Positions of the whole matrix (main plus added block).
int sparse_matrix_positions(const _SPARSE_MATRIX *matrix);
// Column numbers of the whole matrix to 1-based / to 0-based, in place.
void fortran_MatrixIndices(_SPARSE_MATRIX *matrix);
void c_MatrixIndices(_SPARSE_MATRIX *matrix);

// y -= A x over n rows (the added block included).
void minus_product_of_matrix_and_vector_for_symmetric_profile(int n, _SPARSE_MATRIX *matrix, const double *x,
                                                              double *y);
void minus_product_of_complex_matrix_and_vector_for_symmetric_profile(int n, _SPARSE_MATRIX *matrix,
                                                                      const double *x, double *y);
// The scratch of the threaded product below (the caller keeps it from call
// to call): per thread the window of rows before its block that its rows reach.
struct SymmetricProductWindows {
  std::vector<int> first, low;
  std::vector<long> at;
  std::vector<double> values;
};
// The complex product on `threads` threads (symmetric storage; one thread or
// an asymmetric matrix: the function above). Each thread takes a block of
// rows, subtracts the terms of its rows that fall in its block directly and
// gathers those for earlier blocks in its window, which the owners subtract
// after a meeting in thread order: the values differ from one thread's by
// round-off only and are the same from run to run at a thread count.
void minus_product_of_complex_matrix_and_vector_on_threads(int n, _SPARSE_MATRIX *matrix, const double *x,
                                                           double *y, int threads,
                                                           SymmetricProductWindows *scratch);
// y -= A x for a full-row profile given as raw arrays (1-based columns).
void minus_product_of_matrix_and_vector_for_asymmetric_profile(int n, const double *values,
                                                               const int *row_head_pointers, const int *index,
                                                               const double *x, double *y);

void addValue_in_asymmetric_matrix(int i, int j, double value, double *lower, double *upper,
                                   const int *row_head_pointers, const int *index);
void symmetric_addValue_in_asymmetric_matrix(int i, int j, double value, double *lower, double *upper,
                                             const int *row_head_pointers, const int *index);

void matrix_transposition(int n, _SPARSE_MATRIX *matrix, int *work);

double vector_norm2(int n, const _SPARSE_MATRIX *matrix, const double *x);
double vector_norm2_complex(int n, const _SPARSE_MATRIX *matrix, const double *x);

// Binary record of a real matrix.
void write_sparse_matrix(_FFILE *file, const _SPARSE_MATRIX *matrix);
_SPARSE_MATRIX *read_sparse_matrix(_FFILE *file, _SPARSE_MATRIX *matrix);
