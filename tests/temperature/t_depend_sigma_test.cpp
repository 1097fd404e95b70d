// Conductivity against temperature: the section's cards, the lookup with its
// end segments extended, and the rise of one step.
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "temperature/t_depend_sigma_reader.h"
#include "test_support.h"

namespace {

// Each test writes its cards with Input, then calls the reader itself; TearDown frees the tables
// the reader left in globals.
class SigmaTables : public ::testing::Test {
 protected:
  void TearDown() override { free_t_depend_sigma_tables(); }
  void Input(const std::string &text) {
    // A test may call Input twice, so the handle of the previous text is closed before the file is
    // rewritten.
    if (ffile_control_input->fp) ffile_close(ffile_control_input);
    qvtest::write_text(run_.path("input"), text);
    ffile_control_input->line_count = 0;
    // A failed ASSERT here returns from Input only; the calling test goes on.
    ASSERT_NE(ffile_open(ffile_control_input, "r"), nullptr);
  }
  qvtest::RunDirectory run_;
};
using SigmaTablesDeath = SigmaTables;

TEST_F(SigmaTables, TablesLookupAndRise) {
  // Type 1 tables add a density card and a third column, the specific heat; the last table repeats
  // id 4.
  Input("* NO_SIGMA_DEPENDENT_CURVES *\n3\n"
        "* CURVE_ID * NO_DATA * TYPE *\n4 2 0\n* TEMPERATURE * SIGMA *\n0 100\n100 50\n"
        "6 3 1\n* DENSITY *\n8000\n20 1e6 400\n* between rows *\n120 5e5 500\n220 4e5 500\n"
        "4 2 0\n0 1\n1 1\n");
  read_Temperature_Dependent_Sigma();
  ASSERT_EQ(no_T_dependent_sigma_curves, 3);
  EXPECT_EQ(IsCalculateAdiabaticTemperatureRise(), 1);
  const _SIGMA_VS_TEMPERATURE_TABLE *a = find_t_depend_sigma_table(4), *b = find_t_depend_sigma_table(6);
  ASSERT_EQ(a, &T_dependent_sigma[0]);  // the first of two tables with one id
  EXPECT_EQ(find_t_depend_sigma_table(5), nullptr);
  EXPECT_FALSE(t_depend_table_heats(a));
  ASSERT_TRUE(t_depend_table_heats(b));
  struct Case {
    double T, sigma;
  } cases[] = {{50.0, 75.0}, {-100.0, 150.0}, {300.0, -50.0}};
  // Between rows 0 and 100 the slope is -0.5 per degree, so -100 gives 150 and 300 gives -50: no
  // clamping, even below zero.
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(t_depend_sigma_value(a, c.T), c.sigma);
  // 70 lies midway between the rows at 20 and 120, hence 450 between 400 and 500.
  EXPECT_DOUBLE_EQ(t_depend_specific_heat(b, 70.0), 450.0);
  // q dt / (rho c): 3.6e6 W/m3 over 0.5 s into 8000 kg/m3 at 450 J/(kg K).
  EXPECT_DOUBLE_EQ(adiabatic_temperature_rise(b, 3.6e6, 0.5, 70.0), 3.6e6 * 0.5 / (8000.0 * 450.0));
}

TEST_F(SigmaTables, NoTablesAndTypeZeroTables) {
  Input("0\n");
  read_Temperature_Dependent_Sigma();
  EXPECT_EQ(no_T_dependent_sigma_curves, 0);
  EXPECT_EQ(T_dependent_sigma, nullptr);
  Input("1\n2 2 0\n0 1\n1 2\n");
  read_Temperature_Dependent_Sigma();
  EXPECT_EQ(IsCalculateAdiabaticTemperatureRise(), 0);
}

TEST_F(SigmaTablesDeath, BadCards) {
  // In order: negative count, id 0, a single row, type 2, a third value in a type 0 row, type 1
  // rows without their third value.
  const char *cards[] = {"-1\n", "1\n0 2 0\n0 1\n1 1\n", "1\n1 1 0\n0 1\n", "1\n1 2 2\n0 1\n1 1\n",
                         "1\n1 2 0\n0 1 5\n1 1\n", "1\n1 2 1\n1000\n0 1\n1 1\n"};
  for (const char *c : cards) {
    SCOPED_TRACE(c);
    EXPECT_EXIT(
        {
          Input(c);
          read_Temperature_Dependent_Sigma();
        },
        ::testing::ExitedWithCode(1), "Error in card No\\.");
  }
}

}  // namespace
