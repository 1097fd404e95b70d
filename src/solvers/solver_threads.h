// Thread team of the parallel solvers and factorisations.
#pragma once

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
