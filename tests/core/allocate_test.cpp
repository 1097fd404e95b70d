/*
 * Exercises the allocation wrappers: zeroed memory, the address marks kept in initial_ptr and
 * maximum_ptr, failure handling, and the replay of an allocation trace. The marks and the trace
 * counters are process-wide, so tests that compare them reset them first. Plain calls end the
 * process on failure, while the IF_ variants return null and leave the decision to the caller.
 */
#include "core/allocate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/exit.h"
#include "core/thread_settings.h"
#include "test_support.h"

TEST(Allocate, ZeroCountGivesNullAndLeavesAccounting) {
  reset_allocation_accounting();
  EXPECT_EQ(CALLOC(0, 8, "nothing"), nullptr);
  EXPECT_EQ(int_allocate(0, "nothing"), nullptr);
  EXPECT_EQ(initial_ptr, nullptr);
  EXPECT_EQ(maximum_ptr, nullptr);
  int *p = nullptr;
  FREE(&p, "nothing");  // harmless on a null pointer
  EXPECT_EQ(p, nullptr);
}

TEST(Allocate, ZeroedMemoryAndHighWaterMark) {
  reset_allocation_accounting();
  double *a = real_allocate(100, "a");
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a[i], 0.0);
  EXPECT_EQ(initial_ptr, static_cast<void *>(a));
  // 100 doubles take 800 bytes, so the mark must reach at least the end of the block.
  EXPECT_GE(reinterpret_cast<uintptr_t>(maximum_ptr), reinterpret_cast<uintptr_t>(a) + 800);
  int *b = static_cast<int *>(CALLOC(10, sizeof(int), "b"));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], 0);
  // Taken after both allocations, because b may have raised the mark too.
  void *mark = maximum_ptr;
  FREE(&a, "a");
  FREE(&a, "a");  // a second release finds null
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(maximum_ptr, mark);  // releasing never lowers the mark
  FREE(&b, "b");
}

TEST(Allocate, ReallocKeepsContentsAndSizeZeroIsQuiet) {
  int *p = int_allocate(4, "p");
  for (int i = 0; i < 4; ++i) p[i] = i + 1;
  p = static_cast<int *>(REALLOC(p, 8 * sizeof(int), "p"));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], i + 1);
  testing::internal::CaptureStderr();
  p = static_cast<int *>(REALLOC(p, 0, "p"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  FREE(&p, "p");
}

TEST(Allocate, IfVariantsReturnNullWithoutStopping) {
  // 2^62 * 16 is 2^66, which wraps to 0 in 64 bits; an unchecked product would pass for an empty
  // request.
  EXPECT_EQ(IF_CALLOC(1ul << 62, 16, "huge"), nullptr);  // count x size overflows
  // This product fits in 64 bits, so here it is the allocation itself that fails.
  EXPECT_EQ(IF_CALLOC(1ul << 61, 1, "huge"), nullptr);
  int *keep = int_allocate(2, "keep");
  keep[1] = 7;
  // The result is not assigned to keep, which would lose the only pointer to the old block.
  EXPECT_EQ(IF_REALLOC(keep, 1ul << 62, "huge"), nullptr);
  EXPECT_EQ(keep[1], 7);  // the old block stays valid
  FREE(&keep);
}

TEST(AllocateDeath, FailureNamesLabelAndSizeOnStderrAndCheckFile) {
  qvtest::RunDirectory run;
  std::string check = run.path("check");
  EXPECT_EXIT(
      {
        int_allocate(1ul << 61, "nodes");
      },
      testing::ExitedWithCode(1), "\\*\\*\\* Calloc error name:nodes, size:");
  // The child process wrote the check file before it exited, so the parent can read it from the
  // run directory.
  EXPECT_NE(qvtest::read_text(check).find("*** Calloc error name:nodes, size:"), std::string::npos);
  EXPECT_EXIT({ CALLOC(1ul << 62, 16, "overflow"); }, testing::ExitedWithCode(1),
              "\\*\\*\\* Calloc error name:overflow");
  EXPECT_EXIT({ REALLOC(nullptr, 1ul << 62, "grow"); }, testing::ExitedWithCode(1),
              "\\*\\*\\* Realloc error name:grow, size:4611686018427387904");
}

TEST(Allocate, UsedRegionReport) {
  reset_allocation_accounting();
  char buffer[512];
  FILE *f = fmemopen(buffer, sizeof(buffer), "w");
  print_used_region(f);
  // Closing flushes the stream into buffer and ends the text with a null byte, so the string is
  // read only afterwards.
  fclose(f);
  EXPECT_NE(std::string(buffer).find("Used region                                    0 byte :"), std::string::npos);
}

TEST(Allocate, TracePeakOfLiveBytes) {
  FILE *trace = tmpfile();
  // Live bytes run 40, 100, then 60 after the release of 100, and 70 after the last allocation.
  // The peak is returned and the final 70 stays in alloc_count.
  fputs("A 100 40\nA 200 60\nA 200 60\nF 100\nF 999\nA 300 10\nX junk\n", trace);
  alloc_count = 0;
  alloc_max_count = 0;
  file_alloc_out = trace;
  EXPECT_EQ(count_alloc(), 100);  // 40 + 60; the duplicate and the unknown release change nothing
  EXPECT_EQ(alloc_count, 70);
  file_alloc_out = nullptr;
  EXPECT_EQ(count_alloc(), 0);  // no trace stream
  fclose(trace);
}

// Large blocks are zeroed by the run's threads: every byte is zero on any
// team, also where the memory held other values before and where the size is
// no multiple of the pieces.
TEST(Allocate, LargeBlocksZeroedOnAnyTeam) {
  const int saved = numthreads;
  for (int team : {1, 2, 4, 7}) {
    numthreads = team;
    // The last two sizes are odd, so they cannot divide evenly into pieces of an even size.
    for (unsigned long bytes : {(4ul << 20) - 8, (4ul << 20) + 13, (9ul << 20) + 4097}) {
      char *dirty = static_cast<char *>(malloc(bytes));
      ASSERT_NE(dirty, nullptr);
      // The allocator may hand this memory out again, and a byte missed by the zeroing would then
      // show up as 0x5a.
      memset(dirty, 0x5a, bytes);
      free(dirty);
      char *p = static_cast<char *>(CALLOC(bytes, 1, "large"));
      ASSERT_NE(p, nullptr);
      unsigned long nonzero = 0;
      for (unsigned long i = 0; i < bytes; ++i) nonzero += p[i] != 0;
      EXPECT_EQ(nonzero, 0ul) << team << " threads, " << bytes << " bytes";
      FREE(&p, "large");
    }
  }
  numthreads = saved;
}
