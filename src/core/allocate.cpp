#include "core/allocate.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <omp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "core/exit.h"
#include "core/files.h"
#include "core/process_memory.h"
#include "core/thread_settings.h"

void *initial_ptr = nullptr;
void *maximum_ptr = nullptr;
static int first_allocation_done = 0;

FILE *file_alloc_out = nullptr;
long alloc_count = 0;
long alloc_max_count = 0;
static _ALLOC_NODE *Head = nullptr;

void reset_allocation_accounting() {
  initial_ptr = nullptr;
  maximum_ptr = nullptr;
  first_allocation_done = 0;
}

static void raise_mark(void *p, unsigned long bytes) {
  uintptr_t end = reinterpret_cast<uintptr_t>(p) + bytes;
  if (end > reinterpret_cast<uintptr_t>(maximum_ptr)) maximum_ptr = reinterpret_cast<void *>(end);
}

[[noreturn]] static void allocation_failure(const char *kind, const char *name, unsigned long bytes) {
  error_message("*** %s error name:%s, size:%ld\n", kind, name, static_cast<long>(bytes));
  EXIT(1);
}

// Blocks from this size on are zeroed by the run's threads when it has more
// than one.
constexpr unsigned long kZeroOnThreads = 4ul << 20;
// After an allocation from this size on, the pages of the next bytes of the
// heap are put in place on the threads (a run's heap grows mostly in such
// steps; its small records then land on pages already there).
constexpr unsigned long kGrowthStep = 64ul << 10, kHeapAhead = 16ul << 20;

static int zeroing_team(unsigned long bytes) {
  if (bytes < kZeroOnThreads || numthreads < 2 || omp_in_parallel()) return 1;
  return static_cast<int>(std::min<unsigned long>(static_cast<unsigned long>(numthreads), bytes / (1ul << 20)));
}

// The first touch of fresh memory is the costly part of a large zeroed block
// (one page fault per page, the page cleared by the system): the threads
// take their faults at the same time, each on its own 2 MB pieces, asked for
// as 2 MB pages.
static void *zeroed_on_threads(unsigned long bytes, int team) {
  void *p = malloc(bytes);
  if (p == nullptr) return nullptr;
  const uintptr_t huge = 2ul << 20, begin = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = (begin + huge - 1) & ~(huge - 1), last = (begin + bytes) & ~(huge - 1);
  if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
  const long pieces = static_cast<long>((bytes + huge - 1) / huge);
  char *c = static_cast<char *>(p);
#pragma omp parallel for num_threads(team) schedule(static)
  for (long k = 0; k < pieces; k++) {
    unsigned long at = static_cast<unsigned long>(k) * huge;
    memset(c + at, 0, std::min<unsigned long>(huge, bytes - at));
  }
  return p;
}

// The zeroing allocation of n elements of the given size. A product that does
// not fit in the address space is treated as memory that cannot be had.
static void *zero_allocate(unsigned long n, unsigned long size, const char *name, bool may_fail) {
  if (n == 0) return nullptr;
  unsigned long bytes = 0;
  bool overflow = __builtin_mul_overflow(n, size, &bytes) || bytes > static_cast<unsigned long>(INT64_MAX);
  const int team = overflow ? 1 : zeroing_team(bytes);
  void *p = overflow ? nullptr : team > 1 ? zeroed_on_threads(bytes, team) : calloc(n, size);
  if (!first_allocation_done) {
    initial_ptr = p;
    first_allocation_done = 1;
  }
  if (!overflow) raise_mark(p, bytes);
  if (p != nullptr && bytes >= kGrowthStep) populate_heap_ahead(kHeapAhead);
  if (p == nullptr) {
    if (may_fail) return nullptr;
    allocation_failure("Calloc", name, overflow ? static_cast<unsigned long>(-1) / 2 : bytes);
  }
  return p;
}

double memory_available_bytes() {
  double bytes = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (!(bytes > 0.0)) bytes = 1e300;  // not reported: no bound from the machine
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<double>(limit.rlim_cur) < bytes)
      bytes = static_cast<double>(limit.rlim_cur);
  }
  return bytes;
}

void *CALLOC(unsigned long n, unsigned long size, const char *name) { return zero_allocate(n, size, name, false); }
void *IF_CALLOC(unsigned long n, unsigned long size, const char *name) { return zero_allocate(n, size, name, true); }
int *int_allocate(unsigned long n, const char *name) {
  return static_cast<int *>(zero_allocate(n, sizeof(int), name, false));
}
double *real_allocate(unsigned long n, const char *name) {
  return static_cast<double *>(zero_allocate(n, sizeof(double), name, false));
}
double *double_allocate(unsigned long n, const char *name) { return real_allocate(n, name); }

static void *resize(void *p, unsigned long size, const char *name, bool may_fail) {
  void *q = (size > static_cast<unsigned long>(INT64_MAX)) ? nullptr : realloc(p, size);
  if (size != 0 && q == nullptr) {
    if (may_fail) return nullptr;
    allocation_failure("Realloc", name, size);
  }
  raise_mark(q, size);
  if (q != nullptr && size >= kGrowthStep) populate_heap_ahead(kHeapAhead);
  return q;
}

void *REALLOC(void *p, unsigned long size, const char *name) { return resize(p, size, name, false); }
void *IF_REALLOC(void *p, unsigned long size, const char *name) { return resize(p, size, name, true); }

void FREE_ptr(void **pointer, const char *) {
  if (pointer == nullptr) return;
  if (*pointer) free(*pointer);
  *pointer = nullptr;
}

void print_used_region(FILE *stream) {
  long used = static_cast<long>(reinterpret_cast<uintptr_t>(maximum_ptr) - reinterpret_cast<uintptr_t>(initial_ptr));
  fprintf(stream, "\n\n*************************************************************************************************\n");
  fprintf(stream, "*                      Used region                      %15ld byte :                     *\n", used);
  fprintf(stream, "*                                                                                               *\n");
}

// ---- allocation trace reader ----

void CreateList() {
  while (Head) {
    _ALLOC_NODE *n = Head->next;
    free(Head);
    Head = n;
  }
}

long NodeCmp(const _ALLOC_NODE *a, const _ALLOC_NODE *b) { return a->address - b->address; }

void FreeNode(_ALLOC_NODE *node) { free(node); }

int DuplicateNode(_ALLOC_NODE *, _ALLOC_NODE *second) {
  FreeNode(second);
  return 0;
}

int AddNodeAscend(const _ALLOC_NODE *node) {
  _ALLOC_NODE *n = static_cast<_ALLOC_NODE *>(malloc(sizeof(_ALLOC_NODE)));
  if (n == nullptr) return 0;
  *n = *node;
  n->next = nullptr;
  _ALLOC_NODE **link = &Head;
  while (*link && NodeCmp(*link, n) < 0) link = &(*link)->next;
  if (*link && NodeCmp(*link, n) == 0) {
    DuplicateNode(*link, n);
    return 1;
  }
  n->next = *link;
  *link = n;
  alloc_count += n->size;
  if (alloc_count > alloc_max_count) alloc_max_count = alloc_count;
  return 1;
}

int DeleteNode(const _ALLOC_NODE *node) {
  for (_ALLOC_NODE **link = &Head; *link; link = &(*link)->next) {
    if ((*link)->address == node->address) {
      _ALLOC_NODE *found = *link;
      *link = found->next;
      alloc_count -= found->size;
      FreeNode(found);
      return 1;
    }
  }
  return 0;
}

long count_alloc() {
  if (file_alloc_out == nullptr) return 0;
  rewind(file_alloc_out);
  CreateList();
  char line[128];
  while (fgets(line, 127, file_alloc_out)) {
    size_t len = strlen(line);
    if (len > 0) line[len - 1] = '\0';
    _ALLOC_NODE node{0, 0, nullptr};
    if (line[0] == 'A') {
      if (sscanf(line + 1, "%ld %ld", &node.address, &node.size) != 2) continue;
      if (!AddNodeAscend(&node)) {
        fprintf(stderr, "Error adding node. aborting\n");
        if (ffile_check && ffile_check->fp) fprintf(ffile_check->fp, "Error adding node. aborting\n");
        exit(1);
      }
    } else if (line[0] == 'F') {
      if (sscanf(line + 1, "%ld", &node.address) != 1) continue;
      DeleteNode(&node);
    }
  }
  CreateList();
  return alloc_max_count;
}
