#include "core/process_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/allocate.h"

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
  return last - first;
}
