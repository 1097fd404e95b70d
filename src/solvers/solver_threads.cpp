/*
 * Keeps the shared work buffers of the threaded kernels, verifies the team size and divides rows
 * into blocks. The buffers must be allocated before a threaded product runs, and they only grow
 * until they are freed.
 */
#include "solvers/solver_threads.h"

#include <omp.h>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"

double *rhs_openmp = nullptr;
int *rhs_openmp_rows = nullptr;
static long rhs_openmp_size = 0;
static int rhs_openmp_teams = 0;

void solver_thread_buffers_allocate(int n) {
  if (numthreads > rhs_openmp_teams) {
    FREE(&rhs_openmp_rows, "rhs_openmp_rows");
    rhs_openmp_rows = int_allocate(2ul * static_cast<unsigned long>(numthreads), "rhs_openmp_rows");
    rhs_openmp_teams = numthreads;
  }
  // Thread 0 needs no accumulator, so one thread needs no buffer at all.
  long need = (long)(numthreads > 1 ? numthreads - 1 : 0) * n;
  if (need <= rhs_openmp_size && rhs_openmp != nullptr) return;
  FREE(&rhs_openmp, "rhs_openmp");
  rhs_openmp_size = 0;
  if (need == 0) return;
  rhs_openmp = real_allocate(need, "rhs_openmp");
  rhs_openmp_size = need;
}

void solver_thread_buffers_free() {
  FREE(&rhs_openmp, "rhs_openmp");
  FREE(&rhs_openmp_rows, "rhs_openmp_rows");
  rhs_openmp_size = 0;
  rhs_openmp_teams = 0;
}

void solver_team_prepare() {
  if (numthreads < 1) {
    error_message("*** Error: thread count %d of the parallel solver is below 1. Job stops.\n", numthreads);
    EXIT(1);
  }
  omp_set_dynamic(0);
  int team_size = 0;
#pragma omp parallel num_threads(numthreads)
  {
#pragma omp single
    // The size is measured inside a real region, because the runtime may grant fewer threads than
    // requested.
    team_size = omp_get_num_threads();
  }
  if (team_size != numthreads) {
    error_message("*** Error: the parallel solver got %d threads instead of %d. Job stops.\n", team_size,
                  numthreads);
    EXIT(1);
  }
}

// The last block takes what is left and later blocks can be empty: 10 rows in 4 blocks give 3, 3,
// 3, 1, while 5 rows give 2, 2, 1, 0.
void solver_block_range(int n, int blocks, int t, int *first, int *end) {
  if (blocks < 1) blocks = 1;
  int chunk = n / blocks + (n % blocks != 0 ? 1 : 0);
  long f = (long)t * chunk;
  long e = (t == blocks - 1) ? n : f + chunk;
  if (f > n) f = n;
  if (e > n) e = n;
  *first = (int)f;
  *end = (int)e;
}
