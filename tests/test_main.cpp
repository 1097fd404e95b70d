#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "run/subsystem_services.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests run the stopping paths of the program in a child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The services that the top floor installs in the lower subsystems.
  install_subsystem_services();
  const int result = RUN_ALL_TESTS();
  // A shard of the suite (GTEST_TOTAL_SHARDS) that ran no test fails: the
  // shards are fewer than the tests, so each has at least one to run.
  const char *shards = std::getenv("GTEST_TOTAL_SHARDS");
  if (result == 0 && shards != nullptr && std::atoi(shards) > 1 &&
      ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "No test ran in this shard.\n");
    return 1;
  }
  return result;
}
