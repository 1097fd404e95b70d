// Scaling and incomplete factorisation of a system matrix before its solve.
#pragma once

struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;
struct _CG_ITERATION;

// Scales and factorises A once (nothing while A is factorized).
void sparse_matrix_preconditioning(_SPARSE_MATRIX *A, _SYSTEM_EQUATION *system, _CG_ITERATION *controls);

// Incomplete Cholesky in unit form (L multipliers, 1 in the diagonal slots,
// Diag = reciprocal pivots) with the diagonal shift loop. Return 0, or the
// 1-based row of a zero pivot.
int icdcmp_sequential(int n, _SPARSE_MATRIX *A, _CG_ITERATION *controls);
int icdcmp_sequential_complex(int n, _SPARSE_MATRIX *A, _CG_ITERATION *controls);
// Block-Jacobi form on numBlockICCG row blocks, one thread per block.
int icdcmp_openmp(int n, _SPARSE_MATRIX *A, _CG_ITERATION *controls);
// Whether a complex symmetric system of this solver code is solved by the
// threads: the solvers' parallel mode (parallel_type and parallelFlag) with
// more than one block, for the incomplete-Cholesky codes 0, 12, 13 and 14.
// Its factor is the one-thread factor (icdcmp_sequential_complex), computed
// on the threads row by row in the order of the rows' dependencies.
bool complex_solve_on_threads(int solver_code);
// Whether an asymmetric system of this solver code is solved by the threads:
// the solvers' parallel mode (parallel_type and parallelFlag), for BiCGSTAB
// (6, real and complex) and the GMRES codes 16 and 17 (real). The factor is
// the one-thread incomplete LU factor.
bool ilu_solve_on_threads(int solver_code, int complex);
// The same blocks factorised one after another on the calling thread.
void icdcmp_c_block(int n, _SPARSE_MATRIX *A, _CG_ITERATION *controls);
// Variants: the iterative block forms (couplings to other blocks taken from the
// previous pass), the slot form and the pivots alone.
void icdcmp_openmp_iterative(int n, _SPARSE_MATRIX *A, _CG_ITERATION *controls);
void icdcmp_block_iterative(int n, _SPARSE_MATRIX *A, _CG_ITERATION *controls);
void icdcmp_c(int n, _SPARSE_MATRIX *A, _CG_ITERATION *controls);
void dicdcmp_sequential(int n, _SPARSE_MATRIX *A, _CG_ITERATION *controls);

// Undoes the scaling of A's added block (sliding runs).
void inverse_scaling(_SPARSE_MATRIX *A);
