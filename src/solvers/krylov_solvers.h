// Krylov solvers for complex symmetric systems (incomplete-Cholesky
// preconditioned) and for asymmetric systems (incomplete-LU preconditioned
// from the right), and the minimised-residual solver of real symmetric ones.
//
// A solver that starts from the given x starts from zero instead when zero
// is the closer start outside Newton steps (solve_starts_from_zero).
//
// Every solver reports through the controls: initial_residual, residual (the
// relative residual |b - A x| / |b| of the returned x), iterations, status
// (1 converged, 0 not converged, -1 no iteration needed, 2 breakdown),
// total_iterations. Complex vectors hold (real, imaginary) pairs.
//
// The ILU solvers take the driver's form of the matrix: n, the positions of
// the whole matrix, 0-based columns, the lower and upper values and the
// factors L and U; the work vectors w0, w1, ... of n values each.
#pragma once

struct _SPARSE_MATRIX;
struct _CG_ITERATION;
struct BlockInterfaceOrder;

// Complex symmetric systems; start from x. Work: COCG 5, COCR 6, QMR-COCG 7,
// QMR-COCR 8 complex vectors.
void IC_COCG_complex(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work, _CG_ITERATION *cg);
void IC_COCR_complex(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work, _CG_ITERATION *cg);
void IC_QMRCOCG_complex(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work,
                        _CG_ITERATION *cg);
void IC_QMRCOCR_complex(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work,
                        _CG_ITERATION *cg);

// The same four on numthreads row blocks (the driver's choice in the
// solvers' parallel mode); the sums are added in thread order. With `order`
// (the system's interface order, block_interface_order.h, whose complex
// factor A holds) the substitution is one sweep each way in that order;
// without it A holds the one-thread factor, substituted by two block sweeps
// each way, which take 4 n doubles of their own per solve. Work: that of the
// one-thread form.
void Block_IC_COCG_complex_openmp(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work,
                                  _CG_ITERATION *cg, const BlockInterfaceOrder *order);
void Block_IC_COCR_complex_openmp(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work,
                                  _CG_ITERATION *cg, const BlockInterfaceOrder *order);
void Block_IC_QMRCOCG_complex_openmp(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work,
                                     _CG_ITERATION *cg, const BlockInterfaceOrder *order);
void Block_IC_QMRCOCR_complex_openmp(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work,
                                     _CG_ITERATION *cg, const BlockInterfaceOrder *order);

// BiCG and BiCGSTAB; start from M^-1 b (a Newton step's solve from the given
// x, in every form). Seven work vectors.
#define QV_ILU_ARGS                                                                                               \
  int n, int positions, const int *index, const int *no_elements_in_rows, const int *row_head_pointers,          \
      const double *matrix_lower, const double *matrix_upper, const double *L, const double *U, double *x,       \
      const double *b
#define QV_SEVEN_WORKS double *w0, double *w1, double *w2, double *w3, double *w4, double *w5, double *w6
void ILUBCG_real(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg);
void ILUBCG_complex(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg);
void ILUBCGSTAB_real(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg);
void ILUBCGSTAB_complex(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg);
// The same iterations on numthreads threads with the same factor: products,
// substitutions and vector loops on the threads, every product and
// substitution bitwise that of one thread, the sums of the threads' rows
// added in thread order (one thread: the iterates of the plain form).
void ILUBCGSTAB_real_openmp(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg);
void ILUBCGSTAB_complex_openmp(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg);
// Further entries of the same BiCGSTAB iterations.
void ILUMGRES_real_openmp(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg);
void ILUMGRES_complex(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg);

// GPBiCG; start from M^-1 b; fourteen work vectors.
void ILUGPBCG_real(QV_ILU_ARGS, double *w0, double *w1, double *w2, double *w3, double *w4, double *w5,
                   double *w6, double *w7, double *w8, double *w9, double *w10, double *w11, double *w12,
                   double *w13, _CG_ITERATION *cg);

// Restarted GMRES(m) (right preconditioned) and flexible FGMRES(m); start
// from M^-1 b. xbest n values, g m + 1 values; z, t n values and V (m + 1) n
// values; Z m n values. The Hessenberg matrix and rotations are allocated per call.
void ILUMGRES_real(int n, int positions, int m, const int *index, const int *no_elements_in_rows,
                   const int *row_head_pointers, const double *matrix_lower, const double *matrix_upper,
                   const double *L, const double *U, double *x, const double *b, double *xbest, double *g, double *z,
                   double *t, double *V, _CG_ITERATION *cg);
void ILUFMGRES_real(int n, int positions, int m, const int *index, const int *no_elements_in_rows,
                    const int *row_head_pointers, const double *matrix_lower, const double *matrix_upper,
                    const double *L, const double *U, double *x, const double *b, double *xbest, double *g,
                    double *Z, double *V, _CG_ITERATION *cg);
// The same two on numthreads threads, as the BiCGSTAB above.
void ILUMGRES_real_threads(int n, int positions, int m, const int *index, const int *no_elements_in_rows,
                                const int *row_head_pointers, const double *matrix_lower, const double *matrix_upper,
                                const double *L, const double *U, double *x, const double *b, double *xbest,
                                double *g, double *z, double *t, double *V, _CG_ITERATION *cg);
void ILUFMGRES_real_threads(int n, int positions, int m, const int *index, const int *no_elements_in_rows,
                           const int *row_head_pointers, const double *matrix_lower, const double *matrix_upper,
                           const double *L, const double *U, double *x, const double *b, double *xbest, double *g,
                           double *Z, double *V, _CG_ITERATION *cg);

// MRTR for asymmetric systems (ILU from the right; start from x); work: r, p,
// u, A u, y, best iterate. Returns the relative residual of the returned x.
double ILUMRTR_real(QV_ILU_ARGS, double *w0, double *w1, double *w2, double *w3, double *w4, double *w5,
                    _CG_ITERATION *cg);
// MRTR for real symmetric systems with the incomplete Cholesky factor (start
// from x); work: r, p, u, A u, M^-1 A u, y, M^-1 y, best iterate (8n).
void MRTR_real(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work, _CG_ITERATION *cg);
