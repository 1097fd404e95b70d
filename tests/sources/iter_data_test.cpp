#include <string>

#include <gtest/gtest.h>

#include "coils/external_field.h"
#include "sources/coil_source_services.h"
#include "sources/iter_data.h"
#include "sources/time_evolutions.h"
#include "source_test_support.h"

namespace {

using PlasmaFile = qvtest::SourcesTest;
using PlasmaFileDeath = qvtest::SourcesTest;

// A header of 3 x 1 makes three filament sources 1001..1003 with their
// TIME_IDs; the current tables hold each filament's column.
TEST_F(PlasmaFile, FilamentsAndTheirCurrentTables) {
  qvtest::write_text(run_.path("plasma"), "3 1\n"
                                          "1 1 0.5 0.1\n2 1 0.6 0.2\n3 1 0.7 -0.3\n"
                                          "t 0.0\n1 1 10\n2 1 20\n3 1 30\na b c\n"
                                          "t 1.5\n1 1 11\n2 1 21\n3 1 31\na b c\n");
  int counter = 4;
  read_ITER_plasma_position_data("plasma", &counter);
  ASSERT_EQ(ncoil, 3);
  ASSERT_EQ(field_sources.no_field_sources, 3);
  EXPECT_EQ(counter, 7);
  for (int i = 0; i < 3; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    EXPECT_EQ(s->SERIES_NO, 1001 + i);
    EXPECT_EQ(s->time_id, 1001 + i);
    EXPECT_EQ(s->type, SOURCE_COIL);
    EXPECT_EQ(s->index, 4 + i);
    ASSERT_NE(s->field.external, nullptr);
    EXPECT_EQ(s->field.external->no_elements, 1);
    EXPECT_EQ(s->field.external->field_ids[0], COIL_LOOP);
  }
  EXPECT_EQ(field_sources.has_coil, 1);
  EXPECT_EQ(ITER_plasma_file_open(), 1);
  read_ITER_plasma_current_data(2);
  EXPECT_EQ(ITER_plasma_file_open(), 0);
  ASSERT_EQ(time_evolutions.count, 3);
  for (int j = 0; j < 3; ++j) {
    const _TIME_EVOLUTION *e = time_evolutions.data[j];
    EXPECT_EQ(e->time_id, 1001 + j);
    EXPECT_EQ(time_function(0.0, const_cast<_TIME_EVOLUTION *>(e), 0), 10.0 * (j + 1));
    EXPECT_DOUBLE_EQ(time_function(0.75, const_cast<_TIME_EVOLUTION *>(e), 0), 10.0 * (j + 1) + 0.5);
  }
}

// The filaments are COIL sources: without the coil subsystem installed the
// run stops naming it instead of reading sources it cannot evaluate.
TEST_F(PlasmaFileDeath, FilamentsWithoutTheCoilSubsystemStop) {
  qvtest::write_text(run_.path("plasma"), "1 1\n1 1 0.5 0.1\n");
  EXPECT_EXIT(
      {
        coil_source_services = {};
        int counter = 0;
        read_ITER_plasma_position_data("plasma", &counter);
      },
      testing::ExitedWithCode(1), "a plasma filament needs the coil subsystem");
}

// Counts that do not fit the file, short files, times that go back, a
// name outside the run directory and currents without a plasma file stop
// the run with a message naming the cause.
TEST_F(PlasmaFileDeath, MalformedFilesStop) {
  struct Case {
    const char *text;
    int points;
    const char *message;
  };
  const Case cases[] = {
      {"100000 100000\n1 1 0.5 0\n", 2, "filament count does not fit"},
      {"-1 2\n", 2, "filament count does not fit"},
      {"2 1\n1 1 0.5 0.000000001\n", 2, "ends or holds a value"},
      {"1 1\n1 1 0.5 0\nt 0\n1 1 5\na b c\n", 1, "fewer than two current points"},
      {"1 1\n1 1 0.5 0\nt 0\n1 1 5\na b c\n", 1000000, "cannot hold the number of current points"},
      {"1 1\n1 1 0.5 0\nt 1\n1 1 5\na b c\nt 0\n1 1 5\na b c\n", 2, "times do not ascend"},
      {"1 1\n1 1 -0.5 0\n", 2, "without a positive radius"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EXIT(
        {
          qvtest::write_text(run_.path("plasma"), k.text);
          int counter = 0;
          read_ITER_plasma_position_data("plasma", &counter);
          read_ITER_plasma_current_data(k.points);
        },
        testing::ExitedWithCode(1), k.message);
  }
  EXPECT_EXIT(
      {
        int counter = 0;
        read_ITER_plasma_position_data("../plasma", &counter);
      },
      testing::ExitedWithCode(1), "must be a file of the run directory");
  EXPECT_EXIT(read_ITER_plasma_current_data(2), testing::ExitedWithCode(1), "no ITER plasma file");
}

}  // namespace
