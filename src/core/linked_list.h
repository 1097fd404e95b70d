// Linked lists whose links come from pools: a plain singly linked list, an
// array of lists sharing one recyclable pool of links, and an ascending list
// of distinct integers whose nodes come from the pool linked_int_array_block.
#pragma once
#include "core/blocked_array.h"

// Link of a singly linked list; the next link is the first word.
struct _LINKABLE {
  _LINKABLE *next;
  void *value;
};

// Head and tail; both NULL when empty. Tail is the last link reached from head.
struct _LINKED_LIST {
  _LINKABLE *head;
  _LINKABLE *tail;
};

// Pool element whose first word is the next link and second the previous
// one; the rest of the element is the user's record.
struct _BI_LINKABLE {
  _BI_LINKABLE *next;
  _BI_LINKABLE *previous;
};

// Shared pool of links, counted by the lists-with-buffer that use it. Links
// given back go on the free list (a stack through its head) and are reused first.
struct _ARRAY_LIST {
  int users;
  int size;  // element size in bytes: a link, or a record headed by a link
  _BLOCKED_ARRAY_LIST *elements;
  _LINKED_LIST *free_list;
};

// n lists sharing one pool of links.
struct _LINKED_LIST_WITH_BUFFER {
  _LINKED_LIST *lists;  // NULL when n is 0
  int n;
  _ARRAY_LIST *pool;
};

// Node of an integer list.
struct _LINKABLE_INT {
  int value;
  _LINKABLE_INT *next;
};

// Ascending list of distinct ints; nodes come from linked_int_array_block.
struct _LINKED_LIST_INT {
  _LINKABLE_INT *head;
};

// The pool of integer-list nodes: created (element size sizeof(_LINKABLE_INT))
// by the subsystem that builds integer lists and freed when it is done.
extern _BLOCKED_ARRAY_LIST *linked_int_array_block;

// Plain lists.
void initialize_linked_list(_LINKED_LIST *list);
_LINKABLE *get_linkable(_ARRAY_LIST *pool);
void put_first(_LINKED_LIST *list, void *value, _ARRAY_LIST *pool);
void put_linkable(_LINKED_LIST *list, void *value, _BLOCKED_ARRAY_LIST *pool);
void put_value(_LINKED_LIST *list, void *value);
void put_linkable_top(_LINKABLE *link, _LINKED_LIST *list);
void put_linkable_bottom(_LINKABLE *link, _LINKED_LIST *list);
_LINKABLE *get_first(const _LINKED_LIST *list);
_LINKABLE *get_next(const _LINKABLE *link);
void *get_value(const _LINKABLE *link);
void my_remove(_LINKED_LIST *list, _LINKABLE *link);
void remove_linkable(_LINKED_LIST *list, void *value, _ARRAY_LIST *pool);
// Frees every link and the list record (only for lists built by put_value in
// an allocated record); sets *list to NULL.
void delete_all(_LINKED_LIST **list);
void inverse_list_order(_LINKED_LIST *list);

// Lists with a shared buffer. pool NULL makes a new pool of that element size.
_LINKED_LIST_WITH_BUFFER *create_linked_list_with_buffer(int n, int size, _ARRAY_LIST *pool);
void free_linked_list_with_buffer(_LINKED_LIST_WITH_BUFFER *record);
_LINKABLE *get_linkable_from_buffer(_LINKED_LIST_WITH_BUFFER *record);
void put_n_top(_LINKED_LIST_WITH_BUFFER *record, _LINKABLE *link, int k);
void remove_n_linkable(_LINKED_LIST_WITH_BUFFER *record, void *value, int k);
void remove_bi_linkable(_BI_LINKABLE *element, _LINKED_LIST_WITH_BUFFER *record);
// Links that carry one double in their value slot: the value, and the removal
// of the first link (from the head) holding x (exact equality, so a NaN never
// matches); the link's slot is cleared and the link goes back to the pool.
double linkable_double(const _LINKABLE *link);
void set_linkable_double(_LINKABLE *link, double x);
void remove_linkable2(_LINKED_LIST *list, double x, _ARRAY_LIST *pool);
void remove_n_linkable2(_LINKED_LIST_WITH_BUFFER *record, double x, int k);

// Integer lists.
void initialize_list(_LINKED_LIST_INT *list);
void put_sorted(_LINKED_LIST_INT *list, int v);
// Copies, in source order, the source values below the bound into new nodes
// of dst; returns the last copy, or NULL (dst unchanged) when none is below.
_LINKABLE_INT *copy_linkable_int2(_LINKED_LIST_INT *dst, const _LINKED_LIST_INT *src, int bound);
// The same for every value; an empty source leaves dst unchanged.
void copy_linkable_int(_LINKED_LIST_INT *dst, const _LINKED_LIST_INT *src);
