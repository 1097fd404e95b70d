/*
 * Keeps singly linked lists whose links are drawn from pools or allocated one by one. Taking a
 * link reuses the head of the pool's free list first and falls back on the blocked array; the
 * remove functions that are given a pool push links back there, so a link must return to the pool
 * it came from. Head and tail are updated together at both ends, and one unlinking routine serves
 * removal by address, pointer and double. The integer lists draw on the global node pool, which
 * must exist before the first insertion.
 */
#include "core/linked_list.h"

#include <cstdio>
#include <cstring>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"

_BLOCKED_ARRAY_LIST *linked_int_array_block = nullptr;

// A pool element used as a link must hold the two link words.
static void check_link_size(int size, const char *where) {
  // Links are written over the start of a pool element, so a smaller element would let next and
  // value run into its neighbour.
  if (size < static_cast<int>(sizeof(_LINKABLE))) {
    error_message("*** error in %s: element size %d cannot hold a link of %d bytes ***\n", where, size,
                  static_cast<int>(sizeof(_LINKABLE)));
    EXIT(1);
  }
}

void initialize_linked_list(_LINKED_LIST *list) {
  list->head = nullptr;
  list->tail = nullptr;
}

// Works as a stack: the link given back last is handed out first. Its value is left as it is,
// since get_linkable clears it on reuse.
static void push_free(_ARRAY_LIST *pool, _LINKABLE *link) {
  _LINKED_LIST *free_list = pool->free_list;
  link->next = free_list->head;
  free_list->head = link;
  if (free_list->tail == nullptr) free_list->tail = link;
}

_LINKABLE *get_linkable(_ARRAY_LIST *pool) {
  _LINKED_LIST *free_list = pool->free_list;
  _LINKABLE *link = free_list->head;
  if (link != nullptr) {
    free_list->head = link->next;
    // Taking the last free link must also clear the tail, or push_free would later see a stale
    // tail and not set it.
    if (free_list->head == nullptr) free_list->tail = nullptr;
  } else {
    link = static_cast<_LINKABLE *>(get_element_from_blocked_array(pool->elements, 1));
  }
  // Only the two link words are reset. For a larger record taken from the free list, the bytes
  // behind them still hold the previous user's data.
  link->next = nullptr;
  link->value = nullptr;
  return link;
}

void put_linkable_top(_LINKABLE *link, _LINKED_LIST *list) {
  link->next = list->head;
  list->head = link;
  // The first link put into an empty list is also its last; later insertions at the top leave the
  // tail alone.
  if (list->tail == nullptr) list->tail = link;
}

void put_linkable_bottom(_LINKABLE *link, _LINKED_LIST *list) {
  link->next = nullptr;
  if (list->tail)
    list->tail->next = link;
  else
    list->head = link;
  list->tail = link;
}

void put_first(_LINKED_LIST *list, void *value, _ARRAY_LIST *pool) {
  _LINKABLE *link = get_linkable(pool);
  link->value = value;
  put_linkable_top(link, list);
}

void put_linkable(_LINKED_LIST *list, void *value, _BLOCKED_ARRAY_LIST *pool) {
  // The pool is a bare blocked array without a free list, so the element size is checked on every
  // call.
  check_link_size(pool->element_size, "put_linkable");
  auto *link = static_cast<_LINKABLE *>(get_element_from_blocked_array(pool, 1));
  link->value = value;
  put_linkable_top(link, list);
}

void put_value(_LINKED_LIST *list, void *value) {
  // This link has its own allocation, which is what delete_all relies on when it frees link by
  // link.
  auto *link = static_cast<_LINKABLE *>(CALLOC(1, sizeof(_LINKABLE), "linkable"));
  link->value = value;
  put_linkable_top(link, list);
}

_LINKABLE *get_first(const _LINKED_LIST *list) { return list->head; }
_LINKABLE *get_next(const _LINKABLE *link) { return link->next; }
void *get_value(const _LINKABLE *link) { return link->value; }

// Unlinks the first link that matches (by address, or by value) and returns
// it; NULL when there is none.
template <class Match> static _LINKABLE *unlink_first(_LINKED_LIST *list, Match match) {
  // The predecessor is tracked during the walk because links have no way back; the cost grows with
  // the position of the match. The returned link keeps its old next pointer.
  _LINKABLE *previous = nullptr;
  for (_LINKABLE *link = list->head; link; previous = link, link = link->next) {
    if (!match(link)) continue;
    if (previous)
      previous->next = link->next;
    else
      list->head = link->next;
    // Removing the only link sets the tail to NULL, as previous is still NULL then.
    if (list->tail == link) list->tail = previous;
    return link;
  }
  return nullptr;
}

// The link goes to no pool and is not freed; it stays with the caller. A link that is not in the
// list changes nothing.
void my_remove(_LINKED_LIST *list, _LINKABLE *link) {
  unlink_first(list, [link](const _LINKABLE *l) { return l == link; });
}

// Compares the pointers, not what they point to, and removes one link per call even when the value
// occurs again.
void remove_linkable(_LINKED_LIST *list, void *value, _ARRAY_LIST *pool) {
  _LINKABLE *link = unlink_first(list, [value](const _LINKABLE *l) { return l->value == value; });
  if (link) push_free(pool, link);
}

void delete_all(_LINKED_LIST **list) {
  if (list == nullptr || *list == nullptr) return;
  _LINKABLE *link = (*list)->head;
  while (link) {
    // The successor is read before the link is freed, since the link cannot be read afterwards.
    _LINKABLE *next = link->next;
    FREE(&link, "LINKABLE in LINKED_LIST");
    link = next;
  }
  FREE(list, "LINKED_LIST");
}

void inverse_list_order(_LINKED_LIST *list) {
  _LINKABLE *reversed = nullptr;
  // The old head ends up last, so it is kept for the tail. With a, b, c the loop builds a, then b
  // a, then c b a.
  _LINKABLE *first = list->head;
  for (_LINKABLE *link = list->head; link;) {
    _LINKABLE *next = link->next;
    link->next = reversed;
    reversed = link;
    link = next;
  }
  list->head = reversed;
  list->tail = first;
}

_LINKED_LIST_WITH_BUFFER *create_linked_list_with_buffer(int n, int size, _ARRAY_LIST *pool) {
  // A shared pool has one element size for all its users; a different size would hand out records
  // too short or misaligned for this caller.
  if (pool != nullptr && pool->size != size) {
    const char *line1 = "*** error in create_linked_list_with_buffer: size conflict **********\n";
    note_error_text(line1);
    fputs(line1, stderr);
    fprintf(stderr, " size = %d, buffer->size = %d\n", size, pool->size);
    if (check_file_open()) {
      fputs(line1, ffile_check->fp);
      fprintf(ffile_check->fp, " size = %d, buffer->size = %d\n", size, pool->size);
    }
    EXIT(1);
  }
  check_link_size(size, "create_linked_list_with_buffer");
  auto *record =
      static_cast<_LINKED_LIST_WITH_BUFFER *>(CALLOC(1, sizeof(_LINKED_LIST_WITH_BUFFER), "LINKED_LIST_WITH_BUFFER"));
  record->n = n;
  record->lists = n > 0 ? static_cast<_LINKED_LIST *>(CALLOC(n, sizeof(_LINKED_LIST), "LINKED_LIST")) : nullptr;
  if (pool == nullptr) {
    pool = static_cast<_ARRAY_LIST *>(CALLOC(1, sizeof(_ARRAY_LIST), "ARRAY_LIST"));
    pool->size = size;
    pool->elements = create_blocked_array_list(size);
    pool->free_list = static_cast<_LINKED_LIST *>(CALLOC(1, sizeof(_LINKED_LIST), "LINKED_LIST"));
  }
  // Counts this record for a new pool and a shared one alike; free_linked_list_with_buffer takes
  // the count back.
  pool->users++;
  record->pool = pool;
  return record;
}

void free_linked_list_with_buffer(_LINKED_LIST_WITH_BUFFER *record) {
  if (record == nullptr) return;
  FREE(&record->lists, "linked_list->lists");
  _ARRAY_LIST *pool = record->pool;
  // Only the last user releases the elements. Until then, links still in the freed record's lists
  // stay in the pool's blocks and are not put on the free list.
  if (pool && --pool->users == 0) {
    free_blocked_array_list(&pool->elements);
    FREE(&pool->free_list, "array_list->free_list");
    FREE(&pool, "array_list");
  }
  FREE(&record, "linked_list");
}

_LINKABLE *get_linkable_from_buffer(_LINKED_LIST_WITH_BUFFER *record) { return get_linkable(record->pool); }

void put_n_top(_LINKED_LIST_WITH_BUFFER *record, _LINKABLE *link, int k) { put_linkable_top(link, &record->lists[k]); }

void remove_n_linkable(_LINKED_LIST_WITH_BUFFER *record, void *value, int k) {
  remove_linkable(&record->lists[k], value, record->pool);
}

double linkable_double(const _LINKABLE *link) {
  double x;
  // Copies the bytes of the double out of the pointer slot without converting, so the slot must be
  // at least as wide as a double.
  std::memcpy(&x, &link->value, sizeof(x));
  return x;
}

void set_linkable_double(_LINKABLE *link, double x) { std::memcpy(&link->value, &x, sizeof(x)); }

void remove_linkable2(_LINKED_LIST *list, double x, _ARRAY_LIST *pool) {
  _LINKABLE *link = unlink_first(list, [x](const _LINKABLE *l) { return linkable_double(l) == x; });
  if (link == nullptr) return;
  link->value = nullptr;
  push_free(pool, link);
}

void remove_n_linkable2(_LINKED_LIST_WITH_BUFFER *record, double x, int k) {
  remove_linkable2(&record->lists[k], x, record->pool);
}

// Needs no walk, because the element knows both neighbours. It must belong to list 0 of the
// record. The casts rely on next being the first word of both link types.
void remove_bi_linkable(_BI_LINKABLE *element, _LINKED_LIST_WITH_BUFFER *record) {
  _LINKED_LIST *list = &record->lists[0];
  if (element->previous)
    element->previous->next = element->next;
  else
    list->head = reinterpret_cast<_LINKABLE *>(element->next);
  if (element->next) element->next->previous = element->previous;
  if (list->tail == reinterpret_cast<_LINKABLE *>(element)) list->tail = reinterpret_cast<_LINKABLE *>(element->previous);
  push_free(record->pool, reinterpret_cast<_LINKABLE *>(element));
}

void initialize_list(_LINKED_LIST_INT *list) { list->head = nullptr; }

static _LINKABLE_INT *new_int_node(int v) {
  if (linked_int_array_block == nullptr) {
    error_message("*** error: integer list used without its node pool ***\n");
    EXIT(1);
  }
  auto *node = static_cast<_LINKABLE_INT *>(get_element_from_blocked_array(linked_int_array_block, 1));
  node->value = v;
  node->next = nullptr;
  return node;
}

void put_sorted(_LINKED_LIST_INT *list, int v) {
  _LINKABLE_INT *head = list->head;
  // A value below the head, or an empty list, is the one case that changes the head pointer.
  if (head == nullptr || v < head->value) {
    _LINKABLE_INT *node = new_int_node(v);
    node->next = head;
    list->head = node;
    return;
  }
  if (v == head->value) return;
  _LINKABLE_INT *at = head;
  while (at->next && at->next->value < v) at = at->next;
  // Duplicates are found before a node is taken from the pool. In 2, 5, 9 the walk for 7 stops at
  // 5 and links 7 before 9; for 5 it stops at 2 and returns.
  if (at->next && at->next->value == v) return;
  _LINKABLE_INT *node = new_int_node(v);
  node->next = at->next;
  at->next = node;
}

static _LINKABLE_INT *copy_values(_LINKED_LIST_INT *dst, const _LINKED_LIST_INT *src, bool bounded, int bound) {
  _LINKABLE_INT *last = nullptr;
  for (const _LINKABLE_INT *s = src->head; s; s = s->next) {
    // Skips rather than stops, so the source need not be ascending. Values 1, 4, 6 with bound 5
    // give 1, 4 and return the node of 4.
    if (bounded && s->value >= bound) continue;
    _LINKABLE_INT *node = new_int_node(s->value);
    if (last)
      last->next = node;
    else
      dst->head = node;
    last = node;
  }
  return last;
}

_LINKABLE_INT *copy_linkable_int2(_LINKED_LIST_INT *dst, const _LINKED_LIST_INT *src, int bound) {
  return copy_values(dst, src, true, bound);
}

void copy_linkable_int(_LINKED_LIST_INT *dst, const _LINKED_LIST_INT *src) { copy_values(dst, src, false, 0); }
