// The sparsity profile of a global matrix and the record of one linear system
// (matrix, solution, right-hand side and solver work arrays). The run's
// system on the stored profile and its step-matrix readers: assembly/run_system.
#pragma once

struct _SPARSE_MATRIX;
struct _FFILE;
struct _CG_ITERATION;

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

// A profile of n rows with its row arrays (index and count set by the builder).
_MATRIX_PROFILE *create_matrix_profile(int n);
// Three unknowns per point: 3n rows.
_MATRIX_PROFILE *create_vector_matrix_profile(int n);

// Position of (i, j) in a full-row profile; absent: "*** Location error in
// source matrix i=%d, j=%d\n" and the run stops.
int location_in_general_matrix(int i, int j, const int *row_head_pointers, const int *index);
// Reads n and count and moves past the profile record to the first value array.
void skip_system_matrix_profile(_FFILE *file);
// no_elements_in_rows[i] = row length - 1.
void set_numbers_elements_in_rows_without_diagonal(_MATRIX_PROFILE *p);
// Shifts a profile's columns to 0-based for the life of the guard and back
// to 1-based on every path out of the scope.
class ZeroBasedColumns {
 public:
  ZeroBasedColumns(int *index, long count);
  ~ZeroBasedColumns();
  ZeroBasedColumns(const ZeroBasedColumns &) = delete;
  ZeroBasedColumns &operator=(const ZeroBasedColumns &) = delete;

 private:
  int *index_;
  long count_;
};

// One linear system of the solve phase.
struct BlockInterfaceOrder;

struct _SYSTEM_EQUATION {
  int n;                  // unknowns
  int solver;             // solver code after the remap of system_equation_create
  int asymmetric;         // 1: the matrix keeps an upper value array
  int complex;            // 1: values and vectors are (real, imaginary) pairs
  int r_shares_matrix;    // 1: r_matrix uses the value arrays of matrix
  int m;                  // matrix entries allocated
  _SPARSE_MATRIX *matrix;
  _SPARSE_MATRIX *r_matrix;            // transient runs: R, own value arrays
  _SPARSE_MATRIX *t_matrix_nonlinear;  // Newton runs: shares every array of matrix
  _SPARSE_MATRIX *r_matrix_nonlinear;  // temperature-dependent transient runs: own lower values
  double *solution;
  double *RHS;
  double *works;          // solver work array, sized by the solver code
  unsigned char *phi_index;  // 0 at electric scalar potential unknowns, or null
  int *iwork;
  BlockInterfaceOrder *block_order;  // the threaded ICCG's interface order, or null
};

// A system of n unknowns and room for m entries whose matrix the caller
// fills. The solver code of the controls is remapped for the matrix kind
// first (written back to the controls); a code that no built solver serves
// stops the run with a message.
_SYSTEM_EQUATION *system_equation_create(int n, int m, int asymmetric, int complex, _CG_ITERATION *controls);
void system_equation_free(_SYSTEM_EQUATION **system);
// Allocates the solver work arrays once (nothing when they exist), sized for
// the restart length of the controls.
void system_equation_work_allocate(_SYSTEM_EQUATION *system, const _CG_ITERATION *controls);
// Doubles of `works` for a solver code (c = 2 for complex systems).
long system_equation_work_size(int solver, int n, int complex, int restart);

// y = A (mask x) for a symmetric matrix stored as its lower triangle (real
// values); clear != 0 zeroes y first. mask may be null.
void product_of_matrix_and_vector(_SPARSE_MATRIX *A, const double *x, double *y, const unsigned char *mask,
                                  int clear);
// The same with lower and upper value arrays.
void product_of_asymmetric_matrix_and_vector(_SPARSE_MATRIX *A, const double *x, double *y,
                                             const unsigned char *mask, int clear);
