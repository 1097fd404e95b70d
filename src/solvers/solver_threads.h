// Thread team of the parallel solvers and factorisations.
#pragma once

#include <atomic>

#include "core/thread_settings.h"

extern double *rhs_openmp; // (numthreads - 1) * n private accumulators of the parallel products
// Per thread t, rows [rhs_openmp_rows[2t], rhs_openmp_rows[2t + 1]) of its
// accumulator that the current product writes (2 * numthreads entries).
extern int *rhs_openmp_rows;

// Makes rhs_openmp hold (numthreads - 1) * n doubles and rhs_openmp_rows its
// row spans (kept for later solves).
void solver_thread_buffers_allocate(int n);
void solver_thread_buffers_free();
// Switches dynamic teams off and checks that a region really gets numthreads
// threads; a smaller team stops the run with a message (the row blocks are
// fixed by numthreads). Called before a parallel kernel opens its regions.
void solver_team_prepare();
// The per-thread partial sums sub[0 .. T-1] added in thread order.
inline double solver_thread_sum(const double *sub, int T) {
  double s = 0;
  for (int t = 0; t < T; t++) s += sub[t];
  return s;
}
// Row block [first, end) of thread t for n rows in `blocks` blocks of ceil(n / blocks).
void solver_block_range(int n, int blocks, int t, int *first, int *end);

// A meeting point of a team of `size` threads for solvers that meet several
// times per iteration. A thread that arrives early spins briefly and then
// sleeps until the last one arrives, so that on a machine shared with other
// processes the waiting threads leave their cores to the thread still at
// work (a spinning wait keeps them busy, and a team then runs many times
// slower than one thread). Everything a thread wrote before wait() is seen
// by every thread after it. The record belongs to the caller of the region.
class SolverTeamBarrier {
 public:
  explicit SolverTeamBarrier(int size) : size_(size) {}
  void wait() {
    const int generation = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == size_ - 1) {
      arrived_.store(0, std::memory_order_relaxed);
      generation_.store(generation + 1, std::memory_order_release);
      generation_.notify_all();
      return;
    }
    for (int spin = 0; spin < kSpins; spin++) {
      if (generation_.load(std::memory_order_acquire) != generation) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    while (generation_.load(std::memory_order_acquire) == generation)
      generation_.wait(generation, std::memory_order_acquire);
  }

 private:
  static constexpr int kSpins = 4000;  // some tens of microseconds
  const int size_;
  std::atomic<int> arrived_{0};
  std::atomic<int> generation_{0};
};
