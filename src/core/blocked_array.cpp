/*
 * Hands out runs of zeroed elements from a chain of blocks and builds growable record arrays on
 * them. A request takes the next elements of the current block or moves on to a following block,
 * which is allocated and linked when the chain has none. Growing an array copies its records into
 * a new run; the old run stays as it was until the whole pool is freed, so addresses handed out
 * earlier remain readable.
 */
#include "core/blocked_array.h"

#include <climits>
#include <cstring>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"

_BLOCKED_ARRAY_LIST *create_blocked_array_list(int element_size) {
  // The largest size accepted is 53687 bytes: 53687 x 40000 = 2147480000 still fits in an int, so
  // the product taken for a new block cannot overflow.
  if (element_size <= 0 || element_size > INT_MAX / BLOCKED_ARRAY_ELEMENTS) {
    error_message("*** error in create_blocked_array_list: element size %d does not fit a block ***\n", element_size);
    EXIT(1);
  }
  auto *pool = static_cast<_BLOCKED_ARRAY_LIST *>(CALLOC(1, sizeof(_BLOCKED_ARRAY_LIST), "BLOCKED_ARRAY_LIST"));
  pool->element_size = element_size;
  return pool;
}

static char *next_block(char *block) {
  char *next;
  memcpy(&next, block, sizeof(next));
  return next;
}

void *get_element_from_blocked_array(_BLOCKED_ARRAY_LIST *pool, int n) {
  if (n < 0 || n > BLOCKED_ARRAY_ELEMENTS) {
    error_message("*** error in get_element_from_blocked_array: %d elements requested, a block holds %d ***\n", n,
                  BLOCKED_ARRAY_ELEMENTS);
    EXIT(1);
  }
  char *result;
  // The null test matters for n = 0 on a new pool, where remaining is also 0 and a null address
  // would be returned.
  if (pool->remaining >= n && pool->next_free != nullptr) {
    result = pool->next_free;
  } else {
    char *block = pool->current_block ? next_block(pool->current_block) : nullptr;
    if (block == nullptr) {
      int bytes = BLOCKED_ARRAY_ELEMENTS * pool->element_size;
      block = static_cast<char *>(CALLOC(1, static_cast<unsigned long>(BLOCKED_ARRAY_HEADER) + bytes, "ANY_block"));
      if (pool->current_block)
        memcpy(pool->current_block, &block, sizeof(block));
      else
        pool->first_block = block;
    }
    pool->current_block = block;
    result = block + BLOCKED_ARRAY_HEADER;
    pool->remaining = BLOCKED_ARRAY_ELEMENTS;
  }
  pool->next_free = result + static_cast<long>(n) * pool->element_size;
  pool->remaining -= n;
  return result;
}

void free_blocked_array_list(_BLOCKED_ARRAY_LIST **pool) {
  if (pool == nullptr || *pool == nullptr) return;
  char *block = (*pool)->first_block;
  while (block) {
    // The link lies inside the block, so it must be read before the block is freed.
    char *next = next_block(block);
    FREE(&block, "ANY_block");
    block = next;
  }
  FREE(pool, "array_list");
}

_BLOCKED_ARRAY_LIST *create_object_allocator(unsigned long element_size) {
  // A size beyond int becomes -1, which create_blocked_array_list rejects; a plain cast could wrap
  // to a size that passes.
  int size = element_size > static_cast<unsigned long>(INT_MAX) ? -1 : static_cast<int>(element_size);
  return create_blocked_array_list(size);
}

void delete_object_allocator(_BLOCKED_ARRAY_LIST **arena) { free_blocked_array_list(arena); }

void *allocate_object(_OBJECT_ARRAY *array, _BLOCKED_ARRAY_LIST *arena, int k) {
  int old_count = array->count;
  // The whole new length is requested, so an array cannot exceed one block, and growth by single
  // records is costly: four adds take 1 + 2 + 3 + 4 = 10 elements.
  char *run = static_cast<char *>(get_element_from_blocked_array(arena, old_count + k));
  if (old_count > 0 && array->first != nullptr)
    memcpy(run, array->first, static_cast<size_t>(old_count) * arena->element_size);
  array->first = run;
  array->count = old_count + k;
  return run + static_cast<long>(old_count) * arena->element_size;
}

void *add_object(const void *record, _OBJECT_ARRAY *array, _BLOCKED_ARRAY_LIST *arena) {
  void *slot = allocate_object(array, arena, 1);
  memcpy(slot, record, arena->element_size);
  return slot;
}
