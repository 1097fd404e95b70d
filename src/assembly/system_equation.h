// The sparsity profile of a global matrix and the record of one linear system
// of the solve phase (matrix, solution, right-hand side and solver work arrays).
#pragma once

struct _SPARSE_MATRIX;
struct _FFILE;

// Compressed-row sparsity pattern. A lower profile (type 1) stores in each row
// its columns below the diagonal in ascending order and then the diagonal;
// column numbers in `index` are 1-based, `row_head_pointers` 0-based.
struct _MATRIX_PROFILE {
  int type;                        // 0 as listed, 1 lower with diagonal, 2 full symmetric
  int n;                           // rows
  int count;                       // stored entries
  int *index;                      // count column numbers (1-based)
  int *no_elements_in_rows;        // n: entries below the diagonal per row
  int *row_head_pointers;          // n + 1 row starts
  int *row_head_pointers_upper;    // transposed profile (filled by matrix_transposition)
  int *index_upper;
  int *no_elements_in_rows_upper;
};

// Releases a profile with its arrays and clears the pointer.
void free_matrix_profile(_MATRIX_PROFILE **profile);
// Profile record: int32 n, int32 count, row_head_pointers[n + 1], index[count].
// The reader allocates the profile when it is null, checks the counts and
// every row pointer and column, and stops the run naming the file on a short read.
void write_matrix_profile(_FFILE *file, const _MATRIX_PROFILE *profile);
_MATRIX_PROFILE *read_matrix_profile(_FFILE *file, _MATRIX_PROFILE *profile);
// Position of entry (i, j) (1-based, either order) in a lower profile; stops
// the run with "*** Location error in matrix i=%d, j=%d\n" when it is absent.
int location_in_symmetric_matrix(int i, int j, const int *row_head_pointers, const int *index);

// One linear system of the solve phase.
struct _SYSTEM_EQUATION {
  int n;                  // unknowns
  int solver;             // solver code after the remap of system_equation_create
  int asymmetric;         // 1: the matrix keeps an upper value array
  int complex;            // 1: values and vectors are (real, imaginary) pairs
  int m;                  // matrix entries allocated
  _SPARSE_MATRIX *matrix;
  double *solution;
  double *RHS;
  double *works;          // solver work array, sized by the solver code
  int *iwork;
};

// Creates a system of n unknowns and room for m matrix entries. The solver
// code of cg_iteration is remapped for the matrix kind first; a code that no
// built solver serves stops the run with a message. The caller fills the
// matrix profile (n, count, row pointers, no_elements_in_rows, index) and values.
_SYSTEM_EQUATION *system_equation_create(int n, int m, int asymmetric, int complex);
void system_equation_free(_SYSTEM_EQUATION **system);
// Allocates the solver work arrays once (nothing when they exist).
void system_equation_work_allocate(_SYSTEM_EQUATION *system);
// Doubles of `works` for a solver code (c = 2 for complex systems).
long system_equation_work_size(int solver, int n, int complex, int restart);
