// The linear system of the run's solve phase on the profile stored in
// "system_matrices", and the readers of its step matrices T and R
// ("system_t_matrix", "system_r_matrix") with the sliding-surface blocks.
#pragma once
#include "solvers/system_equation.h"

struct _NODE;

// Set by the drivers when a new step matrix was written.
extern int matricesChanged;

// Creates the system of the run on the profile at the head of
// "system_matrices" (n unknowns, m entries) under the run's solver controls
// (cg_iteration, whose code is remapped for the matrix kind); a code that no
// built solver serves stops the run with a message. Transient runs get R with
// its own values, Newton runs a record sharing the matrix. In sliding-surface
// runs the system has `added` grid unknowns after the n of the file, and its
// arrays room for `reserve` entries of the sliding block after the m.
_SYSTEM_EQUATION *system_equation_create(int n, int m, int added = 0, int reserve = 0);

// (Re)loads the step matrix T from "system_t_matrix" when it may have changed.
_SPARSE_MATRIX *t_matrix_read(_SYSTEM_EQUATION *system);
// Unit diagonals of the grid unknowns of nonconforming surfaces that no mesh
// edge uses (installed by the surfaces; QUAD_TRI 2): every read of the step
// matrix and every complex matrix gets them.
extern void (*nonconformal_unit_diagonals)(_SPARSE_MATRIX *M);
// (Re)loads R from "system_r_matrix"; null outside transient runs and in DC-current runs.
// The kept variable-conductivity part (the system's r_matrix_nonlinear) is
// added back to an R read from its file.
_SPARSE_MATRIX *r_matrix_read(_SYSTEM_EQUATION *system, double dt);
// R += R_nl at every position (R_nl's upper values into R's upper ones when it
// keeps them, its lower values otherwise); nothing when R_nl is null.
void update_non_linear_r_matrix(_SPARSE_MATRIX *R, const _SPARSE_MATRIX *R_nl);

// Mask of n bytes: 0 at the equations of the nodes' PHI_NODE variables, 1 elsewhere.
unsigned char *set_phi_index(int n, int no_nodes, _NODE *nodes);

void copy_to_double(int n, const double *src, double *dst);

// The closing lines of the solve phase: total solver and nonlinear iterations.
void print_no_iterations();

// The sliding-surface blocks of T and R (the values after each matrix's main
// values, block_factor the multiplier last applied to T's block; -1 marks an
// R block not combined yet). R may be null.
void sliding_t_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R);
void sliding_t_matrix_minus_r_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R);
void sliding_r_matrix_plus_t_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R);
// Loads R with the second stored R block of dielectric runs (read on from
// where r_matrix_read left "system_r_matrix"); null as r_matrix_read.
_SPARSE_MATRIX *r_matrix_read_for_dielectric_conductivity(_SYSTEM_EQUATION *system, double dt);
