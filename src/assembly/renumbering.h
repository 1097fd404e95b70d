// Ordering of the unknowns for a small profile: reverse Cuthill-McKee by
// level sets and approximate minimum degree, the one-time rewrite of the
// stored equation numbers and the permutation routines of vectors, values
// and profiles. A permutation holds, at entry i, the new 1-based number of
// the old row i + 1.
#pragma once
#include "solvers/system_equation.h"

// Both orderings take the full symmetric pattern (columns of p->index, rows by
// full_row_head_pointers, diagonal included) and return the connection count
// (1 for a connected pattern; -1 for a failed minimum-degree ordering).
// work: at least 2n ints for RCM and n for AMD.
void RenumberRCM(int n, _MATRIX_PROFILE *p, int *full_row_head_pointers, int *perm, int &connections, int *work);
void RenumberAMD(int n, int count, _MATRIX_PROFILE *p, int *full_row_head_pointers, int *perm, int &connections,
                 int *work);
// Orders the type-2 profile by cg_iteration->renumbering and rewrites the
// equation numbers of the edges', nodes' and sources' variable lists.
void renumber_variables(_MATRIX_PROFILE *p, int *perm, int *work);
// Rewrites the equation numbers of one variable list (types 1, 3 and 12 keep theirs).
struct _POTENTIAL;
void renumber_potential(_POTENTIAL *potential, const int *perm);

// Vectors (pairs of doubles per entry in AC runs, except inv_renumber_vector).
void renumber_vector(int n, const int *perm, const double *src, double *dst);
void renumber_double_vector(int n, const int *perm, const double *src, double *dst);
void inv_renumber_vector(int n, const int *perm, double *dst, const double *src);
void inv_renumber_double_vector(int n, const int *perm, double *dst, const double *src);

// Full pattern from a lower one, in place in index (room for 2 count - n).
void expand_lower_matrix_profile(int n, int *index, const int *row_head_pointers, int *full_row_head_pointers,
                                 int *counts);
// Lower rows back from the full rows of the same index array.
void shrink_full_matrix_profile(int n, int *index, const int *row_head_pointers, const int *full_row_head_pointers);
// The lower pattern in the new numbering.
void renumber_matrix_profile(int n, const int *perm, const int *index, const int *row_head_pointers, int *new_index,
                             int *new_row_head_pointers, int *counts);
// Values between the old lower pattern and the new one; c doubles per entry.
void renumber_matrix(int n, const int *perm, const int *row_head_pointers, const int *index,
                     const int *new_row_head_pointers, const int *new_index, const double *src, double *dst, int c);
void inv_renumber_matrix(int n, const int *perm, const int *row_head_pointers, const int *index,
                         const int *new_row_head_pointers, const int *new_index, const double *src, double *dst,
                         int c);
void renumber_asymmetric_matrix(int n, const int *perm, const int *row_head_pointers, const int *index,
                                const int *new_row_head_pointers, const int *new_index, const double *lower,
                                const double *upper, double *new_lower, double *new_upper, int c);
void inv_renumber_asymmetric_matrix(int n, const int *perm, const int *row_head_pointers, const int *index,
                                    const int *new_row_head_pointers, const int *new_index, const double *new_lower,
                                    const double *new_upper, double *lower, double *upper, int c);

struct _SPARSE_MATRIX;
// Around a solve in runs whose pattern changes between steps (the matrix's
// renumbering switch set): its profile holds 2n + 2 row pointers and 2 count
// columns, the equation order in the first halves and the solve order in the
// second. renumbering moves values, profile, scaling factors, rhs and x0
// (either may be null) into the solve order, computing a new ordering when
// the pattern was rebuilt; recover_renumbering moves matrix, profile,
// factors and x back. work: 3n ints followed by n doubles (2n complex).
void renumbering(int n, _SPARSE_MATRIX *A, double *rhs, double *x0, double *work);
void recover_renumbering(int n, _SPARSE_MATRIX *A, double *x, double *work);
