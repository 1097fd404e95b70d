// Block pools and object arrays. A block pool hands out fixed-size zeroed
// elements from blocks of BLOCKED_ARRAY_ELEMENTS elements; elements are never
// returned one by one, the whole pool is freed at once.
#pragma once

constexpr int BLOCKED_ARRAY_ELEMENTS = 40000;  // elements per block
constexpr int BLOCKED_ARRAY_HEADER = 16;       // bytes before the first element; word 0 links the next block

struct _BLOCKED_ARRAY_LIST {
  char *first_block;    // NULL until the first request
  char *current_block;  // NULL until the first request
  int remaining;        // elements still free in the current block
  char *next_free;      // next element to hand out
  int element_size;     // bytes, fixed when the pool is made
};

// A new empty pool; no block is made before the first request. The block's
// byte count (40000 x element size) must fit in an int.
_BLOCKED_ARRAY_LIST *create_blocked_array_list(int element_size);
// Address of n contiguous zeroed elements (1 <= n <= BLOCKED_ARRAY_ELEMENTS).
// The rest of the current block is abandoned when it cannot hold n.
void *get_element_from_blocked_array(_BLOCKED_ARRAY_LIST *pool, int n);
// Frees every block and the record; sets *pool to NULL. A NULL pool is ignored.
void free_blocked_array_list(_BLOCKED_ARRAY_LIST **pool);

// A growable array of records inside an arena (a block pool whose element
// size is the record size). Growth copies the records into fresh arena space.
struct _OBJECT_ARRAY {
  int count;
  void *first;
};

_BLOCKED_ARRAY_LIST *create_object_allocator(unsigned long element_size);
void delete_object_allocator(_BLOCKED_ARRAY_LIST **arena);
// Grows the array by k zeroed records; returns the first new record.
void *allocate_object(_OBJECT_ARRAY *array, _BLOCKED_ARRAY_LIST *arena, int k);
// Grows the array by one record holding a copy of *record; returns it.
void *add_object(const void *record, _OBJECT_ARRAY *array, _BLOCKED_ARRAY_LIST *arena);
