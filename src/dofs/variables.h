// Variable lists: every edge, node, field source, circuit and network element
// carries its value through a _POTENTIAL, a list of (coefficient, equation
// number, kind) entries; the value of the entity is the sum of coefficient
// times the value of each entry's unknown. Equation numbers are 1-based.
//
// Lists come from two arenas (the list records and the entries), created on
// the first operation and freed together by free_potentials. Growing a list
// copies it to fresh arena space, so a list always lies in one piece and
// never shrinks. Lists read back from the potentials map live in the compact
// pools of potentials_file.h; the operations here work on them as well.
#pragma once

struct _NODE;
struct _CYCLIC;
struct _BLOCKED_ARRAY_LIST;
struct SPARSE_VECTOR;
struct _MATRIX_PROFILE;

// The record (_POTENTIAL, _VARIABLE, _VECTOR_VARIABLE) and the kind codes
// (stored in the potentials map and the solution files).
#include "dofs/potential.h"

// Largest list: one arena block of entries.
constexpr int MAX_VARIABLES_IN_A_LIST = 40000;

extern _BLOCKED_ARRAY_LIST *potentials_block_list;
extern _BLOCKED_ARRAY_LIST *variables_block_list;
// Count of variable entries made by the numbering (the potentials map recounts).
extern int total_no_variables;

_POTENTIAL *potential_allocate(int n);
_POTENTIAL *potential_clone(const _POTENTIAL *p);
_POTENTIAL *potential_reallocate(_POTENTIAL *p, int n);
_POTENTIAL *potential_copy(_POTENTIAL *dst, const _POTENTIAL *src, double factor);
void free_potentials();

_POTENTIAL *add_variable_to_potential(_POTENTIAL *p, int no, double coefficient, _VARIABLE_TYPE type, int *counter);
_POTENTIAL *set_variable(_POTENTIAL *p, _VARIABLE_TYPE type, int no, double coefficient);
_POTENTIAL *set_variable_in_cyclic_node(const _CYCLIC *cyclic, _POTENTIAL *p, _VARIABLE_TYPE type, int no,
                                        double coefficient);
_VARIABLE *find_variable(_POTENTIAL *p, _VARIABLE_TYPE type);
void remove_variable(_POTENTIAL *p, _VARIABLE_TYPE type);

// Matrix and vector terms through lists (lower triangle of a symmetric
// matrix on a compressed-row profile).
void add_value_in_matrix_for_potentials(double *matrix, int *row_head_pointers, int *index, _POTENTIAL *p,
                                        _POTENTIAL *q, double x);
void set_value_in_matrix_for_potentials(double *matrix, int *row_head_pointers, int *index, _POTENTIAL *p,
                                        _POTENTIAL *q, double x);
void add_value_in_matrix_for_potentials_complex(double *matrix, _MATRIX_PROFILE *profile, _POTENTIAL *p,
                                                _POTENTIAL *q, double re, double im);
void add_vector_in_matrix_for_potential(double *matrix, int *row_head_pointers, int *index, _POTENTIAL *p,
                                        SPARSE_VECTOR *v, double x);
void add_vector_in_matrix_for_potential_complex(double *matrix, _MATRIX_PROFILE *profile, _POTENTIAL *p,
                                                SPARSE_VECTOR *v, double re, double im);
void add_value_in_vector_for_potential(double *vector, _POTENTIAL *p, double x);

// Nodes and their periodic partners (only links with direction bit 2 set are followed).
_VARIABLE *find_cyclic_node_variable(_NODE *node, int *sign, _VARIABLE_TYPE type);
void set_cyclic_node_variable(_NODE *node, int no, int sign, _VARIABLE_TYPE type);
int define_unknowns_to_node(_NODE *node, int last, _VARIABLE_TYPE type);

// Vector variables (three components per entity).
_VECTOR_VARIABLE *find_vector_variable(_POTENTIAL *p, _VARIABLE_TYPE type);
_POTENTIAL *set_vector_variable(_POTENTIAL *p, _VARIABLE_TYPE type, int first, const double *c);
_POTENTIAL *add_vector_variable_to_potential(_POTENTIAL *p, int first, const double *c, _VARIABLE_TYPE type,
                                             int *counter);
_POTENTIAL *set_vector_variable_in_cyclic_node(const _CYCLIC *cyclic, _POTENTIAL *p, _VARIABLE_TYPE type, int first,
                                               const double *c);
_VECTOR_VARIABLE *find_cyclic_node_vector_variable(_NODE *node, double *signs, _VARIABLE_TYPE type);
void set_cyclic_node_vector_variable(_NODE *node, int first, const double *c, _VARIABLE_TYPE type);
int define_vector_unknowns_to_node(_NODE *node, int last, _VARIABLE_TYPE type);
