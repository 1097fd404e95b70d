// Far-boundary elements (FAR_BOUNDARY_CONDITION 2): every outer-boundary face
// stands for the unbounded air region swept by the face along the rays from
// BE_CENTER to infinity. Its edges carry NO_BE_TERMS expansion coefficients
// of the vector potential and, with the normal term, its nodes as many more;
// the element matrix is the magnetic energy of the swept region in vacuum.
//
// Unknowns of an element, in local order: (edge i, term k) at i*T + k, then
// with the normal term (node p, term k) at T*n_e + p*T + k. The matrix is
// symmetric and stored as N(N+1)/2 values in block order: for each entity a
// (edges, then nodes) and each entity b <= a, the T-by-T block of rows (a, k)
// and columns (b, l) row by row, a diagonal block only with l <= k.
//
// Scratch file "boundary_matrix" (binary, machine byte order): per element
// int32 counter (from 1), int32 count N(N+1)/2, count float64 values; then
// the int32 end mark -1.
#pragma once

#include "mesh/boundary_settings.h"  // boundary_elements

struct _S_ELEMENT;
struct _FFILE;
struct _MATRIX_PROFILE;

extern _FFILE *ffile_boundary_matrix;


// Radial tables of the expansion terms (k, l < MAX_BOUNDARY_TERMS).
double boundary_F_F(int k);
double boundary_mF_dF(int k, int l);
double boundary_dF_dF(int k, int l);

// Number of unknowns of an element of n_edges edges and n_nodes nodes with
// the present settings.
int boundary_element_unknowns(int n_edges, int n_nodes);

// The element matrix into matrix (room for N(N+1)/2 values); *size = N(N+1)/2.
// A face whose tangent plane passes through BE_CENTER (within
// DISTANCE_JUDGE) sweeps no region and stops the run.
void boundary_element_matrix(_S_ELEMENT *element, double *matrix, int *size);

// At one point of the element, from the local derivatives dN and values N of
// its nodal shape functions: the determinant of J = [a b r] (tangents and the
// vector from BE_CENTER) and its inverse, by rows.
double boundary_s_jacobian(_S_ELEMENT *element, double dN[][2], double *N, double *inverse);

// Writes "boundary_matrix" for the n elements of the chain from first.
void write_boundary_matrices(_S_ELEMENT *first, int n);

// Adds every stored far-boundary element matrix into the values H of the
// global lower profile and returns H. The file must hold one record per
// far-boundary element, each with the element's own count, and its end mark.
double *assemble_boundary_h_matrix(_MATRIX_PROFILE *profile, double *H);

// Adds one element matrix (block order) into H: eq[e*T + k] is the equation
// (from 1) of term k of entity e (edges, then nodes) or 0 when it has none,
// coef its coefficient and sign[e] the entity's sign (+1 or -1; 1 for nodes).
// An off-diagonal entry whose two unknowns share one equation (periodic
// partners within one element) adds twice to that diagonal entry.
void add_boundary_element_matrix(const double *values, int n_edges, int n_nodes, int T, const int *eq,
                                 const double *coef, const double *sign, const _MATRIX_PROFILE *profile, double *H);

struct _CONNECTION_VECTOR;
struct _LINKED_LIST_INT;
// Puts the couplings of the far-boundary variables of every element (its
// edges and, with the normal term, its nodes) into the rows of the lower
// profile, so that every entry the assembly adds exists.
void far_boundary_profile_connections(_CONNECTION_VECTOR *c, _LINKED_LIST_INT *lists);

struct _POTENTIAL;
// The first T variables of an edge's or node's list when they are all of the
// kind A_EDGE: their equations and coefficients; 0 equations when the list
// holds fewer than T (or another kind at a place).
void boundary_entity_variables(const _POTENTIAL *potential, int T, int *eq, double *coef);
