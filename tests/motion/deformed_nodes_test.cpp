#include <gtest/gtest.h>

#include "motion/deformed_nodes.h"

namespace {

// The three record layouts the generator writes, each read back under its
// header's format, and the forms a user's file may take.
TEST(DeformedNodeRecords, ReadUnderTheirFormat) {
  struct Case {
    const char *format;
    const char *line;
    int id;
    double x, y, z;
  } cases[] = {
      {"(I8,3E13.5)", "      12  1.00000e-02 -2.50000e-01  3.12500e+00\n", 12, 0.01, -0.25, 3.125},
      {"(I8,3E16.8)", "     123  1.00000000e-02 -2.50000000e-01  3.12500000e+00\n", 123, 0.01, -0.25, 3.125},
      {"(I12,3E16.8)", "  1234567890  1.00000000e-02 -2.50000000e-01  3.12500000e+00", 1234567890, 0.01, -0.25,
       3.125},
      // Fields touch: only the columns tell them apart.
      {"(I4,3E10.3)", "   7-1.000E+00 2.500E-01-3.000E+00", 7, -1.0, 0.25, -3.0},
      {"(I4,2X,3F8.3)", "   9xx   1.000  -2.500   0.125", 9, 1.0, -2.5, 0.125},
      {"(I4,3D12.4)", "   5  0.1000D+01  0.2000D+01  0.3000D+01", 5, 1.0, 2.0, 3.0},
      // The comma form "GRID,": no edit format.
      {",", "42, 1.0e-3, -2.0, 7,\n", 42, 1.0e-3, -2.0, 7.0},
  };
  for (const Case &c : cases) {
    int id = 0;
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(gridrd(c.line, c.format, &id, &x, &y, &z), 1) << c.format << " " << c.line;
    EXPECT_EQ(id, c.id) << c.format;
    EXPECT_DOUBLE_EQ(x, c.x) << c.format;
    EXPECT_DOUBLE_EQ(y, c.y) << c.format;
    EXPECT_DOUBLE_EQ(z, c.z) << c.format;
  }
}

TEST(DeformedNodeRecords, MalformedRecordsAreRefused) {
  struct Case {
    const char *format;
    const char *line;
  } cases[] = {
      {"(I8,3E13.5)", "      12  1.00000e-02 -2.50000e-01\n"},  // short of its columns
      {"(I8,3E13.5)", "    12.5  1.00000e-02 -2.50000e-01  3.12500e+00"},  // a number that is no integer
      {"(I8,3E13.5)", "      12  1.00000e-02 -2.5000xe-01  3.12500e+00"},  // not a number
      {"(I8,3Q13.5)", "      12  1.00000e-02 -2.50000e-01  3.12500e+00"},  // an unknown descriptor
      {",", "42, 1.0e-3, -2.0"},                                           // three values
  };
  for (const Case &c : cases) {
    int id = 0;
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(gridrd(c.line, c.format, &id, &x, &y, &z), 0) << c.format << " " << c.line;
  }
}

}  // namespace
