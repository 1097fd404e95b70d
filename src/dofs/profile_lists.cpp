/*
 * Builds the sparsity pattern of a matrix in two stages. Connection vectors gather the equation
 * numbers that couple, and their pairs go into one linked list per row; set_profile_index then
 * packs the lists into contiguous arrays. Equation numbers are 1-based throughout, while rows and
 * array positions count from 0. The lists draw on one global pool, so begin_profile_lists and
 * end_profile_lists must bracket each build, with the packing done before the end call.
 */
#include "dofs/profile_lists.h"

#include <cstdint>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/linked_list.h"

_CONNECTION_VECTOR *create_connection_vector(int capacity) {
  _CONNECTION_VECTOR *c = CALLOC_T<_CONNECTION_VECTOR>(1, "CONNECTION_VECTOR");
  // At least 1, since append_connection grows by doubling and a capacity of 0 would stay 0.
  c->capacity = capacity > 0 ? capacity : 1;
  c->v = int_allocate((unsigned long)c->capacity, "c->v");
  return c;
}

void free_connection_vector(_CONNECTION_VECTOR **c) {
  if (c == nullptr || *c == nullptr) return;
  FREE(&(*c)->v, "c->v");
  FREE(c, "CONNECTION_VECTOR");
}

void reset_connection(_CONNECTION_VECTOR *c) { c->count = 0; }

void append_connection(_CONNECTION_VECTOR *c, int equation) {
  if (c->count == c->capacity) {
    c->capacity *= 2;
    c->v = static_cast<int *>(REALLOC(c->v, sizeof(int) * (unsigned long)c->capacity, "CONNECTION_VECTOR->v"));
  }
  c->v[c->count++] = equation;
}

void add_connection(const _POTENTIAL *p, _VARIABLE_TYPE t, _CONNECTION_VECTOR *c) {
  if (p == nullptr) return;
  for (int k = 0; k < p->count; k++)
    if (p->variables[k].type == t) append_connection(c, p->variables[k].no);
}

void add_vector_connection(const _POTENTIAL *p, _VARIABLE_TYPE t, _CONNECTION_VECTOR *c) {
  if (p == nullptr || p->vector_variables == nullptr) return;
  for (int k = 0; k < p->count; k++)
    if (p->vector_variables[k].type == t)
      for (int d = 0; d < 3; d++) append_connection(c, p->vector_variables[k].no[d]);
}

_LINKED_LIST_INT *begin_profile_lists(int n) {
  if (linked_int_array_block != nullptr) {
    error_message("*** Error: the row-list pool is already in use. Job stops.\n");
    EXIT(1);
  }
  linked_int_array_block = create_blocked_array_list(16);
  _LINKED_LIST_INT *lists = CALLOC_T<_LINKED_LIST_INT>((unsigned long)(n > 0 ? n : 1), "lists");
  for (int i = 0; i < n; i++) initialize_list(&lists[i]);
  return lists;
}

void end_profile_lists(_LINKED_LIST_INT **lists) {
  free_blocked_array_list(&linked_int_array_block);
  FREE(lists, "lists");
}

void symmetric_put_numbers_in_list(const _CONNECTION_VECTOR *c, _LINKED_LIST_INT *lists) {
  for (int i = 0; i < c->count; i++) {
    int a = c->v[i];
    // The strict test leaves out the diagonal and repeated numbers: {3, 1, 3} only ever puts 1
    // into lists[2].
    for (int j = 0; j < c->count; j++)
      if (c->v[j] < a) put_sorted(&lists[a - 1], c->v[j]);
  }
}

void put_numbers_in_list(const _CONNECTION_VECTOR *rows, const _CONNECTION_VECTOR *cols, _LINKED_LIST_INT *lists) {
  for (int i = 0; i < rows->count; i++)
    for (int j = 0; j < cols->count; j++) put_sorted(&lists[rows->v[i] - 1], cols->v[j]);
}

// Running sum with a closing entry, so row_head_pointers needs n + 1 places: lengths 1, 2, 2 give
// 0, 1, 3, 5.
void set_row_pointers(_MATRIX_PROFILE *p, const int *len) {
  long total = 0;
  p->row_head_pointers[0] = 0;
  for (int i = 0; i < p->n; i++) {
    total += len[i];
    if (total > INT32_MAX) {
      error_message("*** Error: the matrix profile exceeds %d entries. Job stops.\n", INT32_MAX);
      EXIT(1);
    }
    p->row_head_pointers[i + 1] = (int)total;
  }
  p->count = (int)total;
  FREE(&p->index, "index");
  p->index = int_allocate((unsigned long)total, "index");
}

// Two passes, counting then filling. Types 1 and 2 expect strictly lower entries and add the
// diagonal here; type 2 also mirrors each entry. With n = 3 and pairs (2,1) and (3,1), type 2
// gives rows 1 2 3 | 1 2 | 1 3.
void set_profile_index(_MATRIX_PROFILE *p, _LINKED_LIST_INT *lists) {
  const int n = p->n, type = p->type;
  int *len = p->no_elements_in_rows;
  for (int i = 0; i < n; i++) len[i] = 0;
  for (int i = 0; i < n; i++) {
    for (_LINKABLE_INT *l = lists[i].head; l != nullptr; l = l->next) {
      len[i]++;
      if (type == 2) len[l->value - 1]++;
    }
    if (type == 1 || type == 2) len[i]++;
  }
  set_row_pointers(p, len);
  // From here len is each row's write cursor, and it ends as the row length again.
  for (int i = 0; i < n; i++) len[i] = 0;
  const int *rp = p->row_head_pointers;
  for (int i = 0; i < n; i++) {
    for (_LINKABLE_INT *l = lists[i].head; l != nullptr; l = l->next) {
      p->index[rp[i] + len[i]++] = l->value;
      if (type == 2) {
        int c = l->value - 1;
        // Row c < i already holds its lower part and diagonal, so mirrored columns arrive in
        // ascending order.
        p->index[rp[c] + len[c]++] = i + 1;
      }
    }
    if (type == 1 || type == 2) p->index[rp[i] + len[i]++] = i + 1;
  }
}
