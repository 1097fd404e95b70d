#include "core/process_memory.h"

#include "core/thread_settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The sanitizers bring an allocator of their own: the system heap these tests
// look at is then not the one malloc uses.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSystemHeap = false;
#else
constexpr bool kSystemHeap = true;
#endif

bool huge_pages_on_request() {
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(f, modes);
  return modes.find("[madvise]") != std::string::npos || modes.find("[always]") != std::string::npos;
}

long minor_faults() {
  struct rusage use;
  getrusage(RUSAGE_SELF, &use);
  return use.ru_minflt;
}

// Touches `bytes` of fresh heap in arrays below the mapping threshold and
// returns the page faults taken; exits 2 when an allocation fails.
long faults_of_touching(unsigned long bytes) {
  const unsigned long piece = 8ul << 20;
  long before = minor_faults();
  for (unsigned long done = 0; done < bytes; done += piece) {
    char *volatile p = static_cast<char *>(malloc(piece));
    if (p == nullptr) _exit(2);
    memset(p, 1, piece);  // kept: the heap grows by every piece
  }
  return minor_faults() - before;
}

}  // namespace

// The first touch of the heap after the set-up: with 2 MB pages on request
// 64 MB take a few dozen faults instead of the 16,384 of 4 kB pages.
TEST(ProcessMemoryDeathTest, HeapTouchedInLargePages) {
  if (!kSystemHeap) GTEST_SKIP() << "the sanitizer's allocator replaces the system heap";
  if (!huge_pages_on_request()) GTEST_SKIP() << "transparent huge pages are off on this machine";
  EXPECT_EXIT(
      {
        if (set_up_process_memory() < (64ul << 20)) _exit(3);
        _exit(faults_of_touching(64ul << 20) < 16384 / 8 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A data limit that leaves no room for the reserve: the set-up gives up the
// advice and allocation goes on as before.
TEST(ProcessMemoryDeathTest, TightDataLimitStillAllocates) {
  if (!kSystemHeap) GTEST_SKIP() << "the sanitizer's allocator replaces the system heap";
  EXPECT_EXIT(
      {
        struct rlimit limit;
        getrlimit(RLIMIT_DATA, &limit);
        struct rusage use;
        getrusage(RUSAGE_SELF, &use);
        limit.rlim_cur = static_cast<rlim_t>(use.ru_maxrss) * 1024 + (160ul << 20);
        if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(0);
        set_up_process_memory();
        faults_of_touching(64ul << 20);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Pages put in place ahead on the threads: what the heap holds is unchanged,
// and the next blocks of the heap are then touched without faults.
TEST(ProcessMemoryDeathTest, HeapPopulatedAheadKeepsContents) {
  if (!kSystemHeap) GTEST_SKIP() << "the sanitizer's allocator replaces the system heap";
  if (!huge_pages_on_request()) GTEST_SKIP() << "transparent huge pages are off on this machine";
  EXPECT_EXIT(
      {
        if (set_up_process_memory() < (64ul << 20)) _exit(3);
        numthreads = 4;
        const unsigned long bytes = 3ul << 20;
        unsigned char *held = static_cast<unsigned char *>(malloc(bytes));
        for (unsigned long i = 0; i < bytes; ++i) held[i] = static_cast<unsigned char>(i * 7 + 1);
        populate_heap_ahead(32ul << 20);
        for (unsigned long i = 0; i < bytes; ++i)
          if (held[i] != static_cast<unsigned char>(i * 7 + 1)) _exit(4);
        _exit(faults_of_touching(16ul << 20) < 4 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
