// The temperature table of "temperature.dat": its card, lists and rows, the
// order by element number, and the pairs moved through time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/files.h"
#include "input/control_input.h"
#include "temperature/temperature_data.h"
#include "test_support.h"

namespace {

class TemperatureData : public ::testing::Test {
 protected:
  void SetUp() override { frelease = 12.0; }
  void TearDown() override { free_temperature_data(); }
  // Reads text as "temperature.dat" for n elements that need a temperature.
  void Read(const std::string &text, int n) {
    qvtest::write_text(run_.path("temperature.dat"), text);
    temperature_data = CALLOC_T<_TempeartureData>(1, "temperature_data");
    read_temperature(n, 0, temperature_data);
  }
  qvtest::RunDirectory run_;
};
using TemperatureDataDeath = TemperatureData;

const char *const kHeader = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n";

// 12 elements in descending order, their list over two lines (10 and 2),
// each row of 13 values over two lines (11 and 2); three times.
std::string element_table() {
  std::string s = std::string(kHeader) + "3 0 12 0 0 0\n";
  for (int k = 0; k < 12; k++) s += std::to_string(120 - 10 * k) + (k == 9 || k == 11 ? "\n" : " ");
  const double times[3] = {0.0, 1.0, 3.0};
  for (int r = 0; r < 3; r++) {
    s += "* row *\n" + std::to_string(times[r]);
    // Element 120 - 10k has 100 + k + 10 r at row r.
    for (int k = 0; k < 12; k++) s += " " + std::to_string(100.0 + k + 10.0 * r) + (k == 9 || k == 11 ? "\n" : "");
  }
  return s;
}

TEST_F(TemperatureData, ElementDataSortedAndMovedThroughTime) {
  Read(element_table(), 12);
  const _TempeartureData *d = temperature_data;
  ASSERT_EQ(d->type, 0);
  ASSERT_EQ(d->no_steps, 3);
  for (int j = 0; j < 12; j++) {
    EXPECT_EQ(d->ids[j], 10 + 10 * j);
    // Column j is element 10 + 10 j, read as k = 11 - j.
    EXPECT_DOUBLE_EQ(d->values[j], 100.0 + (11 - j));
  }
  std::vector<int> columns{0, 5, 11};
  make_temperature_pairs(3, columns.data());
  initialize_temperature();
  EXPECT_DOUBLE_EQ(temperature_at_a_time[2], 106.0);
  EXPECT_DOUBLE_EQ(temperature_at_a_time[3], 106.0);
  // Column 5 (element 60) goes 106, 116, 126 at times 0, 1, 3: straight
  // lines between the times, the end intervals extended beyond them.
  struct Case {
    double t, T;
  } cases[] = {{-1.0, 96.0}, {0.5, 111.0}, {1.0, 116.0}, {2.0, 121.0}, {3.0, 126.0}, {5.0, 136.0}};
  double previous = 106.0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.t);
    set_temperature_at_a_time(c.t);
    EXPECT_NEAR(temperature_at_a_time[2], c.T, 1e-12);
    EXPECT_NEAR(temperature_at_a_time[3], previous, 1e-12);
    previous = c.T;
  }
  set_temperature_at_a_time(5.0);
  EXPECT_EQ(temperature_at_a_time[2], temperature_at_a_time[3]);
}

TEST_F(TemperatureData, OneTimeTableIsCopiedOnceAndMaterialDataKeepFileOrder) {
  Read(std::string(kHeader) + "1 1 2 0 0 0\n7 3\n0.0 80.0 30.0\n", 5);
  const _TempeartureData *d = temperature_data;
  ASSERT_EQ(d->type, 1);
  EXPECT_EQ(d->no_ids, 2);
  EXPECT_EQ(d->time_ids[0], 7);
  EXPECT_EQ(d->time_ids[1], 3);
  EXPECT_EQ(temperature_column_of_material(d, 3), 1);
  EXPECT_EQ(temperature_column_of_material(d, 4), -1);
  std::vector<int> columns{1, 0};
  make_temperature_pairs(2, columns.data());
  set_temperature_at_a_time(0.0);
  EXPECT_EQ(temperature_at_a_time[0], 30.0);
  EXPECT_EQ(temperature_at_a_time[3], 80.0);
  // What others write (the adiabatic rise) stays; the previous step still moves.
  temperature_at_a_time[0] = 35.0;
  set_temperature_at_a_time(7.0);
  EXPECT_EQ(temperature_at_a_time[0], 35.0);
  EXPECT_EQ(temperature_at_a_time[1], 30.0);
  set_temperature_at_a_pre_time();
  EXPECT_EQ(temperature_at_a_time[1], 35.0);
}

TEST_F(TemperatureData, OldStyleFilesAreElementData) {
  frelease = 11.0;
  Read("2 2 0\n5 4\n0 10 20\n2 30 40\n", 2);
  EXPECT_EQ(temperature_data->type, 0);
  EXPECT_EQ(temperature_data->ids[0], 4);
  EXPECT_DOUBLE_EQ(temperature_data->values[2], 40.0);
}

TEST_F(TemperatureDataDeath, FilesThatCannotServe) {
  struct Case {
    const char *name, *text, *message;
    int n;
  } cases[] = {
      {"count", "1 0 2 0 0 0\n1 2\n0 1 2\n", "Number of elements in temperature.dat is not equal to necessary number 3", 3},
      {"times", "2 0 1 0 0 0\n1\n1.0 5\n1.0 6\n", "must increase", 1},
      {"format without its reader", "1 0 1 0 1 0\nSTEP\n1 0 0.0\n",
       "FORMAT 1 of temperature.dat: the reader of the result-file format is not installed", 1},
      {"type", "1 2 1 0 0 0\n", "Error in card No\\.[0-9]+ in file temperature\\.dat", 1},
      {"id", "1 0 1 0 0 0\n0\n0 1\n", "Error in card", 1},
      {"short row", "1 0 2 0 0 0\n1 2\n0 1\n", "Error in card", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(Read(std::string(kHeader) + c.text, c.n), ::testing::ExitedWithCode(1), c.message);
  }
  EXPECT_EXIT(
      {
        temperature_data = CALLOC_T<_TempeartureData>(1, "temperature_data");
        read_temperature(1, 0, temperature_data);
      },
      ::testing::ExitedWithCode(1), "temperature\\.bdf cannot be opened");
}

// Before any phase: a run whose temperatures cannot be read stops; a file
// that may serve goes on to its reader.
TEST_F(TemperatureDataDeath, InputFilesCheckedBeforeAnyPhase) {
  EXPECT_EXIT(check_temperature_input_files(), ::testing::ExitedWithCode(1),
              "neither temperature\\.dat nor temperature\\.bdf can be opened");
  qvtest::write_text(run_.path("temperature.bdf"), "TEMP    1       1       20.0\n");
  check_temperature_input_files();  // node temperatures: goes on
  qvtest::write_text(run_.path("temperature.dat"), std::string(kHeader) + "* result form *\n1 0 1 0 2 0\nSTEP\n");
  check_temperature_input_files();  // the result-file format: goes on
  qvtest::write_text(run_.path("temperature.dat"), std::string(kHeader) + "1 0 1 0 0 0\n1\n0 20\n");
  check_temperature_input_files();  // goes on
}

}  // namespace
