// Building sparsity profiles: connection vectors gather the equation numbers
// that meet in one element or coupling group, sorted row lists collect the
// pairs, and set_profile_index compresses the lists into a _MATRIX_PROFILE.
#pragma once
#include "dofs/potential.h"
#include "solvers/system_equation.h"

struct _LINKED_LIST_INT;

// Equation numbers of one group; duplicates allowed. `v` doubles its capacity
// when full.
struct _CONNECTION_VECTOR {
  int *v;
  int count;
  int capacity;
};

_CONNECTION_VECTOR *create_connection_vector(int capacity);
void free_connection_vector(_CONNECTION_VECTOR **c);
void reset_connection(_CONNECTION_VECTOR *c);
void append_connection(_CONNECTION_VECTOR *c, int equation);
// Appends the equation numbers of p's variables of type t, in list order.
void add_connection(const _POTENTIAL *p, _VARIABLE_TYPE t, _CONNECTION_VECTOR *c);
// Appends x, y, z equation numbers of p's vector variables of type t.
void add_vector_connection(const _POTENTIAL *p, _VARIABLE_TYPE t, _CONNECTION_VECTOR *c);

// Row lists: n lists ("lists"), each emptied; the pool linked_int_array_block
// is created by begin and released by end (one builder at a time).
_LINKED_LIST_INT *begin_profile_lists(int n);
void end_profile_lists(_LINKED_LIST_INT **lists);

// Every pair (a, b) of c with b < a: b goes into lists[a - 1].
void symmetric_put_numbers_in_list(const _CONNECTION_VECTOR *c, _LINKED_LIST_INT *lists);
// Every r of rows and c of cols: c goes into lists[r - 1].
void put_numbers_in_list(const _CONNECTION_VECTOR *rows, const _CONNECTION_VECTOR *cols, _LINKED_LIST_INT *lists);
// Row pointers and count of p from the row lengths len (p->n rows), and an
// index array of that count; a profile past the int range stops the run.
void set_row_pointers(_MATRIX_PROFILE *p, const int *len);
// Compresses the lists into row_head_pointers, index and count by p->type.
void set_profile_index(_MATRIX_PROFILE *p, _LINKED_LIST_INT *lists);
