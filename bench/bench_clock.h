// Wall-clock seconds and the peak resident set of the benchmark process.
#pragma once
#include <sys/resource.h>

#include <chrono>

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline long peak_rss_mb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}
