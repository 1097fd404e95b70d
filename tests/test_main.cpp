#include <gtest/gtest.h>

#include "run/subsystem_services.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests run the stopping paths of the program in a child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The services that the top floor installs in the lower subsystems.
  install_subsystem_services();
  return RUN_ALL_TESTS();
}
