/*
 * Checks linear interpolation in tables, integer sorting, binary search and the reading of tables
 * from a text input. The interpolation calls share a segment hint passed by pointer, so the tests
 * look at the hint left behind as well as at the value and slope. The reading test writes its own
 * input into a temporary directory, sets the run directory and input name before ffile_set, and
 * opens the check file before the table is read.
 */
#include "core/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(Interpolate, InsideAndExtendedEndSegments) {
  const double xs[] = {0, 1, 2}, ys[] = {0, 10, 30};
  struct Case {
    double x, y, slope;
  } cases[] = {{1.5, 20, 20}, {-1, -10, 10}, {3, 50, 20}, {0, 0, 10}, {2, 30, 20}, {0.25, 2.5, 10}};
  for (const Case &c : cases) {
    unsigned int hint = 0;
    double slope = 0;
    EXPECT_DOUBLE_EQ(linear_interpolate(3, xs, ys, c.x, &hint, &slope), c.y) << c.x;
    EXPECT_DOUBLE_EQ(slope, c.slope) << c.x;
  }
}

// At x = 2 two segments meet, and the value is 30 from either. The hint is the upper index of the
// segment used: starts 0 and 1 stop at 2 with slope 20, while 2, 3 and the out-of-range 99 end at
// 3 with slope 30.
TEST(Interpolate, SegmentAtAnInteriorPointDependsOnTheHint) {
  const double xs[] = {0, 1, 2, 3}, ys[] = {0, 10, 30, 60};
  struct Case {
    unsigned int hint_in, hint_out;
    double slope;
  } cases[] = {{1, 2, 20}, {0, 2, 20}, {2, 3, 30}, {3, 3, 30}, {99, 3, 30}};
  for (const Case &c : cases) {
    unsigned int hint = c.hint_in;
    double slope = 0;
    EXPECT_DOUBLE_EQ(linear_interpolate(4, xs, ys, 2.0, &hint, &slope), 30.0);
    EXPECT_EQ(hint, c.hint_out) << c.hint_in;
    EXPECT_DOUBLE_EQ(slope, c.slope) << c.hint_in;
  }
  // A hint too far to the right must also move back: 0.5 lies between points 0 and 1.
  unsigned int hint = 3;
  EXPECT_EQ(linear_interpolate_position(4, xs, 0.5, &hint), 1u);
  EXPECT_EQ(hint, 1u);
}

TEST(Interpolate, TableColumns) {
  _XY_TABLE *t = create_xy_table(7, 3, 3);
  for (unsigned int i = 0; i < 3; ++i) {
    t->x[i] = i;
    t->y[0][i] = 2.0 * i;
    t->y[1][i] = -1.0 * i * i;
  }
  // The column count of 3 includes x, so y[0] and y[1] are the data and a null entry follows them.
  EXPECT_EQ(t->y[2], nullptr);
  unsigned int hint = 0;
  // The column argument counts x as 1, so 2 selects y[0]. Column 3 gives the chord between -1 and
  // -4, which is -2.5, not the parabola's -2.25.
  EXPECT_DOUBLE_EQ(linear_interpolate_table(t, &hint, 1.5, nullptr, 2), 3.0);
  EXPECT_DOUBLE_EQ(linear_interpolate_table(t, &hint, 1.5, nullptr, 3), -2.5);
  delete_xy_table(&t);
  EXPECT_EQ(t, nullptr);
  delete_xy_table(nullptr);
}

TEST(Interpolate, DegenerateTablesDoNotDivideByZero) {
  const double xs[] = {4}, ys[] = {9};
  unsigned int hint = 0;
  // Starts at a nonzero value so that the zero checked below must come from the call.
  double slope = 1;
  EXPECT_EQ(linear_interpolate(1, xs, ys, 10, &hint, &slope), 9);
  EXPECT_EQ(slope, 0);
}

TEST(SortSearch, SortsAndFinds) {
  std::vector<int> a = {5, -3, 9, 0, 5, 2};
  sortInt(static_cast<int>(a.size()), a.data());
  EXPECT_EQ(a, (std::vector<int>{-3, 0, 2, 5, 5, 9}));
  int key[] = {5, 1, 3}, idx[] = {0, 1, 2};
  sort_by_index(3, idx, key);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[1], 2);
  EXPECT_EQ(idx[2], 0);
  const int s[] = {1, 3, 5};
  EXPECT_EQ(binsearch(0, s, 3), -1);
  EXPECT_EQ(binsearch(3, s, 3), 1);
  EXPECT_EQ(binsearch(3, s, 4), -1);
  EXPECT_EQ(binsearch(3, s, 1), 0);
  EXPECT_EQ(binsearch(3, s, 5), 2);
  const double d[] = {0.5, 1.5, 2.5, 3.5};
  EXPECT_EQ(binsearch_d(4, d, 2.5), 2);
  EXPECT_EQ(binsearch_d(4, d, 2.0), -1);
  // NaN compares unequal to every entry, so the search has to end without a match.
  EXPECT_EQ(binsearch_d(4, d, std::nan("")), -1);
}

}  // namespace

#include <fstream>
#include <string>
#include <unistd.h>

#include "core/files.h"

namespace {

TEST(ReadTable, PointsStartOnNewLinesTenValuesALine) {
  char pattern[] = "/tmp/qv_table_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = std::string(pattern) + "/";
  run_directory = dir.data();
  name_control_input = "input";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(dir + "input") << "1 2 3\n* heading\n4 5 6\n0 1 2 3 4 5 6 7 8 9\n10 11\n";
  ffile_set();
  ffile_open(ffile_check, "w");
  ffile_open(ffile_control_input, "r");
  _XY_TABLE *t = read_table(ffile_control_input, 4, 2, "* CURRENT * VOLTAGE *\n", 3);
  EXPECT_EQ(t->id, 4u);
  EXPECT_EQ(t->x[1], 4.0);
  EXPECT_EQ(t->y[0][1], 5.0);
  EXPECT_EQ(t->y[1][0], 3.0);
  // Twelve values make one point, x and eleven y columns. They run over two lines, ten and then
  // two, so the last column holds 11.
  _XY_TABLE *wide = read_table(ffile_control_input, 5, 1, "* WIDE *\n", 12);
  EXPECT_EQ(wide->x[0], 0.0);
  EXPECT_EQ(wide->y[10][0], 11.0);
  delete_xy_table(&t);
  delete_xy_table(&wide);
  ffile_close(ffile_control_input);
  ffile_close(ffile_check);
  std::string command = "rm -rf " + dir;
  (void)system(command.c_str());
}

}  // namespace
