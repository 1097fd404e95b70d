/*
 * Checks how a co-simulation output file replaces PSIM time evolutions with tables. Each test
 * writes PSIMout, creates evolutions with channel(), opens the file as ffile_PSIM and then calls
 * set_PSIM_table(), which takes no arguments and works on that shared state. Good input is checked
 * through the resulting tables, malformed input through the exit code and message.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/allocate.h"
#include "core/files.h"
#include "sources/PSIM_coupler.h"
#include "sources/time_evolutions.h"
#include "source_test_support.h"

namespace {

using CoSimulatorTables = qvtest::SourcesTest;
using CoSimulatorTablesDeath = qvtest::SourcesTest;

_TIME_EVOLUTION *channel(int psim_id) {
  _TIME_EVOLUTION *e = allocate_time_evolution();
  e->time_id = 10 + psim_id;
  e->type = TIME_EVOLUTION_PSIM;
  e->form.psim = static_cast<_PSIM_DATA *>(CALLOC(1, sizeof(_PSIM_DATA), "psim"));
  e->form.psim->psim_id = psim_id;
  return e;
}

// Columns 1 and 2 become the tables of channels 1 and 2; the skipped column
// is dropped; channel 3, which the file does not hold, keeps its kind.
TEST_F(CoSimulatorTables, ColumnsBecomeTables) {
  // The header gives 2 channel columns, 1 skipped column and 3 rows; each row starts with its
  // time, so "1 3 4 9" is t = 1, channel values 3 and 4, and a dropped 9.
  qvtest::write_text(run_.path("PSIMout"), "2 1 3\n0 1 2 9\n1 3 4 9\n2 5 6 9\n");
  _TIME_EVOLUTION *a = channel(1), *b = channel(2), *c = channel(3);
  ffile_PSIM = ffile_create("PSIMout", FFILE_TEXT);
  set_PSIM_table();
  for (_TIME_EVOLUTION *e : {a, b}) {
    ASSERT_EQ(e->type, TIME_EVOLUTION_TABLE);
    ASSERT_EQ(e->form.time_table->n, 3);
  }
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(a->form.time_table->time[r], r);
    EXPECT_EQ(a->form.time_table->value[r], 1.0 + 2 * r);
    EXPECT_EQ(b->form.time_table->value[r], 2.0 + 2 * r);
  }
  // Midway between the rows at t = 1 (value 4) and t = 2 (value 6), linear interpolation gives 5.
  EXPECT_DOUBLE_EQ(time_function(1.5, b, 0), 5.0);
  EXPECT_EQ(c->type, TIME_EVOLUTION_PSIM);
}

TEST_F(CoSimulatorTablesDeath, MalformedFilesStop) {
  struct Case {
    const char *text, *message;
  };
  const Case cases[] = {{"2 1 1000000\n0 1 2 9\n", "counts that do not fit"},
                        {"2 1 3\n0 1 2 9\n1 3 4 9\n2 5\n", "ends or holds"},
                        {"1 0 2\n1 5\n0 6\n", "times that do not ascend"},
                        {"1 0 1\n0 5\n", "fewer than two rows"},
                        {"1 0\n", "no header"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    // The statement runs in a child process, so the exit and the globals it sets do not reach the
    // next case.
    EXPECT_EXIT(
        {
          qvtest::write_text(run_.path("PSIMout"), k.text);
          channel(1);
          ffile_PSIM = ffile_create("PSIMout", FFILE_TEXT);
          set_PSIM_table();
        },
        testing::ExitedWithCode(1), k.message);
  }
}

}  // namespace
