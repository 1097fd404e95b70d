// Magnetization-rate tables: read only for the MAGNETIZATION value 4,
// looked up by the B-H curve with the rate limited to 1 and X = 0 taken as 1.
#include <gtest/gtest.h>

#include "input/output_controls.h"
#include "materials/magnetization_rate.h"
#include "materials_fixture.h"

namespace {

using MagnetizationRate = qvtest::MaterialsTest;
using MagnetizationRateDeath = qvtest::MaterialsTest;

const char *const kTables =
    "* NO_MAGNETIZATION_CURVES *\n2\n"
    "* CURVE_ID * NO_DATA * B_H_CURVE_ID *\n7 3 4\n"
    "0 0 0\n1.0e5 0.5 2\n3.0e5 0.9 0\n"
    "8 2 4\n0 1 1\n1 1 1\n";

TEST_F(MagnetizationRate, TablesOfTheMagnetizingRunAndTheirLookup) {
  Input(kTables);
  post_file_out.MAGNETIZATION = 1;
  read_magnetization_rate_table();
  EXPECT_EQ(magnetization_rate_data.count, 0);
  EXPECT_EQ(ffile_control_input->line_count, 0);  // nothing read
  post_file_out.MAGNETIZATION = 4;
  read_magnetization_rate_table();
  ASSERT_EQ(magnetization_rate_data.count, 2);
  struct Case {
    double h, rate, X;
  };
  // Between the rows; X interpolates to 0 at 3e5 and is taken as 1; beyond
  // the table the last segment extends and the rate stops at 1.
  const Case cases[] = {{5.0e4, 0.25, 1.0}, {2.0e5, 0.7, 1.0}, {3.0e5, 0.9, 1.0}, {1.0e6, 1.0, -7.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.h);
    const double H[3] = {0.6 * c.h, 0.0, -0.8 * c.h};
    double X = -99.0;
    EXPECT_NEAR(get_magnetization_rate(4, H, &X), c.rate, 1e-12);
    EXPECT_NEAR(X, c.X, 1e-12);
  }
  // No table for curve 5: rate 0, X left alone.
  const double H[3] = {1.0, 0.0, 0.0};
  double X = -99.0;
  EXPECT_EQ(get_magnetization_rate(5, H, &X), 0.0);
  EXPECT_EQ(X, -99.0);
  magnetization_rate_data = {0, nullptr};
}

TEST_F(MagnetizationRateDeath, BadTables) {
  post_file_out.MAGNETIZATION = 4;
  EXPECT_EXIT(
      {
        Input("1\n7 1 4\n0 0 0\n");
        read_magnetization_rate_table();
      },
      ::testing::ExitedWithCode(1), "Error in card No\\.2 in file input");
  EXPECT_EXIT(
      {
        Input("1\n7 2 4\n5 0 0\n1 1 1\n");
        read_magnetization_rate_table();
      },
      ::testing::ExitedWithCode(1), "table 7: the H values must ascend");
}

}  // namespace
