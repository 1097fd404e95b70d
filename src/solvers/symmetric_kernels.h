// Kernels of the symmetric matrix on its lower profile (1-based columns):
// products, incomplete-Cholesky substitutions and the Gauss-Seidel and
// diagonal-IC preconditioners. The products take no_elements_in_rows before
// index, the substitutions and preconditioners index first.
#pragma once

class SolverTeamBarrier;

// y = A x.
void dprodm_c(int n, const int *row_head_pointers, const int *no_elements_in_rows, const int *index,
              const double *values, const double *x, double *y);
void dprodm_c_complex(int n, const int *row_head_pointers, const int *no_elements_in_rows, const int *index,
                      const double *values, const double *x, double *y);
// One thread's share of y = A x inside a parallel region (barrier inside, none at the end).
void dprodm_openmp(int n, const int *row_head_pointers, const int *no_elements_in_rows, const int *index,
                   const double *values, const double *x, double *y, int thread, int first, int end);
// The same with the lowest row the thread adds to given (dprodm_openmp_low_row
// of its rows: the lowest of its rows and their columns), so that a solver
// finds it once rather than in every product.
int dprodm_openmp_low_row(const int *row_head_pointers, const int *index, int first, int end);
// The threads meet at `meet` (an OpenMP barrier when null).
void dprodm_openmp_from(int n, const int *row_head_pointers, const int *index, const double *values,
                        const double *x, double *y, int thread, int first, int end, int low,
                        SolverTeamBarrier *meet = nullptr);
// The complex symmetric form of dprodm_openmp_from (interleaved values); the
// threads' accumulators take 2 n doubles each (solver_thread_buffers_allocate(2 n)).
void dprodm_openmp_from_complex(int n, const int *row_head_pointers, const int *index, const double *values,
                                const double *x, double *y, int thread, int first, int end, int low,
                                SolverTeamBarrier *meet);
// y = D (D + L)^-1 A (D + L^T)^-1 x, t a work vector.
void dprodm_eisenstat(int n, const int *row_head_pointers, const int *no_elements_in_rows, const int *index,
                      const double *values, const double *x, double *y, double *t);
// y = t + (P + L)^-1 (x - P t), t = (P + L^T)^-1 x.
void dprodm_eisenstat2(int n, const int *row_head_pointers, const int *no_elements_in_rows, const int *index,
                       const double *values, const double *x, double *y, double *t, const double *p);
// y = x + D^-1 L x.
void dprodm_c_LD(int n, const int *row_head_pointers, const int *no_elements_in_rows, const int *index,
                 const double *values, const double *x, double *y);

// z = M^-1 r with the unit-form factor (L on the lower positions, Diag = 1/d).
void icsolv_sequential(int n, const int *row_head_pointers, const int *index, const int *no_elements_in_rows,
                       const double *L, const double *Diag, const double *r, double *z);
void icsolv_sequential_complex(int n, const int *row_head_pointers, const int *index,
                               const int *no_elements_in_rows, const double *L, const double *Diag,
                               const double *r, double *z);
// The same restricted to numBlockICCG diagonal blocks.
void icsolv_block(int n, const int *row_head_pointers, const int *index, const int *no_elements_in_rows,
                  const double *L, const double *Diag, const double *r, double *z);
// One thread's share of the block substitution: its own diagonal block,
// forward and back (no barrier: it reads and writes only rows [first, end)).
void icsolv_block_openmp(int n, const int *row_head_pointers, const int *index, const int *no_elements_in_rows,
                         const double *L, const double *Diag, const double *r, double *z, int thread, int first,
                         int end);
void icsolv_block_openmp_in_routine(int n, const int *row_head_pointers, const int *index,
                                    const int *no_elements_in_rows, const double *L, const double *Diag,
                                    const double *r, double *z);
void icsolv_iterative(int n, const int *row_head_pointers, const int *index, const int *no_elements_in_rows,
                      const double *L, const double *Diag, const double *r, double *z,
                      const int *row_head_pointers_upper, const int *index_upper,
                      const int *no_elements_in_rows_upper, const double *U, double *w);
void icsolv_openmp_iterative(int n, const int *row_head_pointers, const int *index, const int *no_elements_in_rows,
                             const double *L, const double *Diag, const double *r, double *z,
                             const int *row_head_pointers_upper, const int *index_upper,
                             const int *no_elements_in_rows_upper, const double *U, double *w);
void icsolv_skyline_openmp(int n, const int *row_head_pointers, const int *index, const int *no_elements_in_rows,
                           const double *L, const double *Diag, const double *r, double *z, double *e);
// Slot form: F holds t_ij on the lower positions and 1/d_i in the diagonal slots.
void icsolv_c(int n, const int *row_head_pointers, const int *index, const int *no_elements_in_rows,
              const double *F, const double *r, double *z);

// z = (D + L^T)^-1 D (D + L)^-1 r with the matrix itself.
void symmetricGaussSeidelPreConditioning(int n, const int *row_head_pointers, const int *index,
                                         const int *no_elements_in_rows, const double *values, const double *r,
                                         double *z);
void symmetricGaussSeidelPreConditioning_block(int n, const int *row_head_pointers, const int *index,
                                               const int *no_elements_in_rows, const double *values,
                                               const double *r, double *z);
void symmetricGaussSeidelPreConditioning_openmp(int n, const int *row_head_pointers, const int *index,
                                                const int *no_elements_in_rows, const double *values,
                                                const double *r, double *z, int thread, int first, int end);
void symmetricGaussSeidelPreConditioning_eisenstat(int n, const int *row_head_pointers, const int *index,
                                                   const int *no_elements_in_rows, const double *values,
                                                   const double *r, double *z);
void symmetricGaussSeidelPreConditioning_eisenstat_B(int n, const int *row_head_pointers, const int *index,
                                                     const int *no_elements_in_rows, const double *values,
                                                     const double *r, double *z);
// z = (P + L^T)^-1 P (P + L)^-1 r with the pivots p (not their reciprocals).
void diagonalICPreConditioning(int n, const int *row_head_pointers, const int *index, const int *no_elements_in_rows,
                               const double *values, const double *unused, const double *p, const double *r,
                               double *z);
