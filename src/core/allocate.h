// Named allocation: every record and array of the system comes from these
// allocators and goes back through FREE. A failing allocation stops the run
// with a message naming the label and the byte count.
#pragma once
#include <cstdio>

void *CALLOC(unsigned long n, unsigned long size, const char *name);
void *IF_CALLOC(unsigned long n, unsigned long size, const char *name);
void *REALLOC(void *p, unsigned long size, const char *name);
void *IF_REALLOC(void *p, unsigned long size, const char *name);
int *int_allocate(unsigned long n, const char *name);
double *real_allocate(unsigned long n, const char *name);
double *double_allocate(unsigned long n, const char *name);

// The bytes this process can have at most: the smaller of the machine's
// memory and the address-space and data limits of the process.
double memory_available_bytes();

// Releases *pointer (when not null) and sets it to null.
void FREE_ptr(void **pointer, const char *name);
template <class T> inline void FREE(T **pointer, const char *name = "") {
  void *p = static_cast<void *>(*pointer);
  FREE_ptr(&p, name);
  *pointer = nullptr;
}

// Typed convenience over CALLOC.
template <class T> inline T *CALLOC_T(unsigned long n, const char *name) {
  return static_cast<T *>(CALLOC(n, sizeof(T), name));
}

// Accounting of the address span handed out.
extern void *initial_ptr;
extern void *maximum_ptr;
void print_used_region(FILE *stream);
void reset_allocation_accounting();  // for tests: forget the first allocation

// Allocation trace reader: peak of live bytes from "A addr size" / "F addr" lines.
struct _ALLOC_NODE {
  long address;
  long size;
  _ALLOC_NODE *next;
};
extern FILE *file_alloc_out;
long count_alloc();
void CreateList();
int AddNodeAscend(const _ALLOC_NODE *node);
int DeleteNode(const _ALLOC_NODE *node);
long NodeCmp(const _ALLOC_NODE *a, const _ALLOC_NODE *b);
void FreeNode(_ALLOC_NODE *node);
int DuplicateNode(_ALLOC_NODE *first, _ALLOC_NODE *second);
extern long alloc_count;      // bytes live according to the trace read so far
extern long alloc_max_count;  // peak of alloc_count
