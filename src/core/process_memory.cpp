#include "core/process_memory.h"

#include <malloc.h>
#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/allocate.h"
#include "core/thread_settings.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// The advised span of the heap and how far its pages are in place.
uintptr_t span_first = 0, span_last = 0, populated = 0;

}  // namespace

void populate_heap_ahead(unsigned long ahead) {
  if (span_last <= span_first || numthreads < 2 || omp_in_parallel()) return;
  const uintptr_t huge = 2ul << 20;
  struct mallinfo2 heap = mallinfo2();
  const uintptr_t base = reinterpret_cast<uintptr_t>(sbrk(0)) - heap.arena;  // the break less the heap's bytes
  const uintptr_t top = base + heap.arena - heap.keepcost;                   // start of the unused top
  const uintptr_t from = std::max({populated, span_first, (top + huge - 1) & ~(huge - 1)});
  const uintptr_t to = std::min(span_last, (top + ahead) & ~(huge - 1));
  if (to <= from) return;
  const long pieces = static_cast<long>((to - from) / huge);
  const int team = static_cast<int>(std::min<long>(numthreads, pieces));
#pragma omp parallel for num_threads(team) schedule(static)
  for (long k = 0; k < pieces; k++) madvise(reinterpret_cast<void *>(from + k * huge), huge, MADV_POPULATE_WRITE);
  populated = to;
}

unsigned long set_up_process_memory() {
  constexpr int kMmapThreshold = 32 << 20, kTopPad = 16 << 20;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Threads would otherwise get heaps of their own, outside the advised span.
  mallopt(M_ARENA_MAX, 1);
  // One large step of the break now, so that the heap of the whole run (up
  // to the reserve) lies in one span that can carry the advice; the reserve
  // is address space, pages come when first touched.
  const double available = memory_available_bytes();
  const unsigned long reserve =
      static_cast<unsigned long>(std::clamp(available / 4.0, 0.0, static_cast<double>(1ul << 30)));
  const uintptr_t huge = 2ul << 20;
  const uintptr_t start = reinterpret_cast<uintptr_t>(sbrk(0));
  if (reserve > huge && start != static_cast<uintptr_t>(-1)) {
    mallopt(M_TOP_PAD, static_cast<int>(reserve));
    void *volatile step = malloc(kMmapThreshold / 4);
    free(step);
  }
  mallopt(M_TOP_PAD, kTopPad);
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t first = (start + huge - 1) & ~(huge - 1), last = end & ~(huge - 1);
  if (start == static_cast<uintptr_t>(-1) || end == static_cast<uintptr_t>(-1) || last <= first) return 0;
  if (madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE) != 0) return 0;
  span_first = first;
  span_last = last;
  return last - first;
}
