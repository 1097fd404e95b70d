// Rows of a triangular pass (a factorisation or a substitution) shared by a
// thread team so that each row is computed after the rows it reads, every
// row as the one-thread pass computes it.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

// A row's level is one above the highest level of the rows it reads; the
// rows of a level are independent and are cut into T runs of about equal
// work, run t going to thread t. Thread t takes its runs level by level, so
// its list is in dependency order: before row i it waits until the owner of
// each row k that row i reads has finished k (progress of the owner past
// position[k]).
struct RowSchedule {
  int T = 1, levels = 0;
  std::vector<int> rows;      // thread t's rows at [start[t], start[t + 1])
  std::vector<int> start;     // T + 1
  std::vector<int> owner;     // per row: its thread
  std::vector<int> position;  // per row: its place in the owner's list

  RowSchedule() = default;
  // level[i] and work[i] of the n rows.
  RowSchedule(int n, int threads, const std::vector<int> &level, const std::vector<double> &work)
      : T(threads), rows(n), start(threads + 1, 0), owner(n), position(n) {
    for (int i = 0; i < n; i++)
      if (level[i] + 1 > levels) levels = level[i] + 1;
    // Rows by level, ascending in each.
    std::vector<int> at(levels + 1, 0), by_level(n);
    for (int i = 0; i < n; i++) at[level[i] + 1]++;
    for (int l = 0; l < levels; l++) at[l + 1] += at[l];
    std::vector<int> fill(at.begin(), at.end() - 1);
    for (int i = 0; i < n; i++) by_level[fill[level[i]]++] = i;
    // Thread of each row: the runs of equal work within a level.
    std::vector<int> count(T, 0);
    for (int l = 0; l < levels; l++) {
      double total = 0;
      for (int q = at[l]; q < at[l + 1]; q++) total += work[by_level[q]];
      double done = 0;
      for (int q = at[l]; q < at[l + 1]; q++) {
        int i = by_level[q];
        int t = (int)(T * (done + 0.5 * work[i]) / total);
        owner[i] = t < T ? t : T - 1;
        done += work[i];
        count[owner[i]]++;
      }
    }
    for (int t = 0; t < T; t++) start[t + 1] = start[t] + count[t];
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int q = 0; q < n; q++) {
      int i = by_level[q], t = owner[i];
      position[i] = next[t] - start[t];
      rows[next[t]++] = i;
    }
  }
};

// Rows finished by one thread in the current pass, a cache line apart from
// the next thread's.
struct alignas(64) Progress {
  std::atomic<int> done{0};
};

// Waits until the owner of row k has finished it.
inline void wait_for_row(const RowSchedule &S, const Progress *progress, int k) {
  const std::atomic<int> &done = progress[S.owner[k]].done;
  const int need = S.position[k];
  for (int spin = 0; done.load(std::memory_order_acquire) <= need; spin++) {
    if (spin < 2000) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}
