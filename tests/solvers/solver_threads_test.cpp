// The meeting point of the solver teams.
#include <omp.h>

#include <gtest/gtest.h>

#include <vector>

#include "solvers/solver_threads.h"

namespace {

// Each thread writes its slot for round k, meets the others, and then must
// see every slot at k: a thread that left the meeting early, or a write not
// yet seen, shows as a slot of an older round. Uneven work makes the threads
// arrive in changing order, and the rounds outnumber the spins, so some
// threads sleep and are woken.
TEST(SolverTeamBarrier, EveryThreadSeesTheWritesOfTheRoundBeforeIt) {
  omp_set_dynamic(0);
  for (int T : {2, 3, 5}) {
    SolverTeamBarrier meet(T);
    std::vector<int> slot(static_cast<size_t>(T), -1);
    std::vector<int> stale(static_cast<size_t>(T), 0);
    const int rounds = 500;
#pragma omp parallel num_threads(T)
    {
      const int t = omp_get_thread_num();
      volatile double busy = 0;
      for (int k = 0; k < rounds; k++) {
        for (int w = 0; w < ((k * 7 + t * 13) % 5) * 200; w++) busy = busy + 1.0;
        slot[static_cast<size_t>(t)] = k;
        meet.wait();
        for (int u = 0; u < T; u++)
          if (slot[static_cast<size_t>(u)] != k) stale[static_cast<size_t>(t)]++;
        meet.wait();
      }
    }
    for (int t = 0; t < T; t++) EXPECT_EQ(stale[static_cast<size_t>(t)], 0) << T << " threads, thread " << t;
  }
}

}  // namespace
