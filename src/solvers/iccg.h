// The conjugate-gradient family for real symmetric systems on a lower profile,
// with the convergence control they share: relative residual sqrt(|r|^2/|b|^2),
// best iterate kept and returned, divergence count, outcome in the controls.
//
// Outcome fields of _CG_ITERATION: initial_residual (start residual),
// residual (residual of the returned iterate), iterations (its iteration),
// status (1 converged, 0 not converged, -1 no iteration needed), total_iterations.
#pragma once

struct _SPARSE_MATRIX;
struct _CG_ITERATION;

// |b|^2 (or of the controls' norm_vector), stored in rhs_norm2; the stored
// value unchanged while renew_rhs_norm is 0.
double get_LHS_norm2(_CG_ITERATION *cg, int count, const double *b);
double get_LHS_norm2_complex(_CG_ITERATION *cg, int n, const double *b);

// work: r, p, z, A p, best iterate (5n doubles).
void ICCG_real(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work, _CG_ITERATION *cg);
// Quiet form (no residual lines), incomplete-Cholesky preconditioned.
void ICCG_real_1D(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work, _CG_ITERATION *cg);
// Conjugate residual; work: r, p, z, A p, scratch, best iterate (6n doubles).
void ICCR_real(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work, _CG_ITERATION *cg);
// Conjugate gradients without preconditioner; the returned iterate is
// multiplied entrywise by s when s is not null.
void CG_real(int n, const int *row_head_pointers, const int *no_elements_in_rows, const int *index,
             const double *matrix_lower, const double *s, const double *b, double *x, double *r, double *p,
             double *q, double *best, _CG_ITERATION *cg);
// BiCGSTAB with the incomplete-Cholesky factor (unit form: L and the
// reciprocal pivots Diag) applied from the right. Limit n + 10 iterations.
void Bi_CGSTAB(int n, const int *row_head_pointers, const int *no_elements_in_rows, const int *index,
               const double *matrix_lower, const double *L, const double *Diag, const double *b, double *x, double *w0,
               double *w1, double *w2, double *w3, double *w4, double *w5, double *w6, _CG_ITERATION *cg);
// Parallel block ICCG on numthreads row blocks; work: r, p, z, best, A p (5n).
// order: the interface form of the factor (block_interface_order.h), or null
// for the factor of diagonal blocks.
struct BlockInterfaceOrder;
void Block_ICCG_real_openmp(int n, _SPARSE_MATRIX *matrix, const double *b, double *x, double *work,
                            _CG_ITERATION *cg, const BlockInterfaceOrder *order = nullptr);
