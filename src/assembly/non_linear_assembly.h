// Passes of the nonlinear iteration over the elements with a nonlinear
// magnetic law: the tangent (Newton) matrix added into the step matrix with
// the factor fm and the element residuals into the right-hand side with the
// factor fr (the iteration passes theta and -theta), the residual passes of
// the line search, the explicit theta-method part of the step's right-hand
// side, and the assembly of the fixed-point method.
//
// Every contribution is multiplied by region_multi and spread through the
// A_EDGE entries of the local edges' variable lists, signed by the element's
// edge directions. The element routines read the edge values from the global
// `solution`, which the caller points at the present solution (the x
// arguments are not read, except by update_RHS_element_vectors).
//
// Threaded forms: the nonlinear elements, in ascending order, are cut into
// numthreads fixed blocks of ceil(N / numthreads) (the last takes the rest);
// thread 0 adds into the system's arrays, thread t > 0 into its own copies
// (matrix copy at (t - 1) x m, right-hand side copy at (t - 1) x n, cleared
// by that thread first), and the copies are added in afterwards, slice 1
// first, each position by one thread. The result does not depend on thread
// timing; 1 and N threads agree to rounding. Without copies (null) the
// serial form is used.
#pragma once

struct _SPARSE_MATRIX;

void assemble_non_linear_matrix(_SPARSE_MATRIX *M, double *rhs, double *x, double fm, double fr);
void assemble_non_linear_matrix_openmp(_SPARSE_MATRIX *M, double *rhs, double *x, double fm, double fr,
                                       double *rhs_copies, int n, double *matrix_copies, long m);
// Lower and upper value arrays: a full element tangent, (r, c) with r > c
// into lower, r < c into upper, the diagonal into both. With a symmetric
// system (matrix_asymmetry 0) the packed tangent goes into both arrays alike.
void assemble_non_linear_asymmetric_matrix(_SPARSE_MATRIX *M, double *rhs, double *x, double fm, double fr);
void assemble_non_linear_asymmetric_matrix_openmp(_SPARSE_MATRIX *M, double *rhs, double *x, double fm, double fr,
                                                  double *rhs_copies, int n, double *lower_copies,
                                                  double *upper_copies, long m);
// Tangent only, into lower and upper: times fm, except for rows whose
// equation e has mask[e - 1] non-zero, which are added unscaled (mask may be null).
void assemble_non_linear_asymmetric_matrix_in_time_periodic_correction(_SPARSE_MATRIX *M, double *rhs, double *x,
                                                                       double fm, const signed char *mask);
// The same into the lower values of a symmetric matrix, no mask. Both
// correction forms take the law's own tangent, also when the steps are
// solved by the fixed-point method.
void assemble_non_linear_matrix_in_time_periodic_correction(_SPARSE_MATRIX *M, double fm);
// res -= theta x (element loads at the present solution).
void non_linear_residual(double *vector, double *res);
// The same in element blocks; thread t > 0 uses slice t - 1 of rhs_openmp
// (n values each, the length of res: the field unknowns and the grid
// unknowns of sliding faces that the elements along them reach).
void non_linear_residual_openmp(double *vector, double *res, int n);
// Sets `solution` to x (it stays so) and adds -(1 - theta) x the element loads
// of the nonlinear elements into rhs.
void update_RHS_element_vectors(double *rhs, double *x);
// Fixed point: fixed-reluctivity matrix times fm and the polarisation vector
// times fr for every nonlinear element; serial. Asymmetric systems
// (matrix_asymmetry) take the matrix into both value arrays.
void assemble_fixed_point_matrix_and_vector(_SPARSE_MATRIX *M, double *rhs, double *x, double fm, double fr);
