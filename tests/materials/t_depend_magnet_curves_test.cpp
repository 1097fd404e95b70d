// Temperature-dependent magnet curve sets: the cards of a set, the table of
// remanence and coercivity against temperature, and the working curve.
#include <gtest/gtest.h>

#include <string>

#include "materials/bh_curve_reader.h"
#include "materials/magnetic_property.h"
#include "materials/t_depend_magnet_curves.h"
#include "materials_fixture.h"

namespace {

using MagnetCurveSets = qvtest::MaterialsTest;
using MagnetCurveSetsDeath = qvtest::MaterialsTest;

// The curve at 20: (H, B) = (-6e5, 0), (-5e5, 0.54), (0, 1.2). The curve at
// T has B scaled by 1 + ALPHA (T - 20) and H by 1 + BETA (T - 20), so its
// remanence and coercivity are those of the coefficients.
constexpr double ALPHA = -0.1 / (1.2 * 80.0), BETA = -0.002;
const double H20[3] = {-6e5, -5e5, 0.0}, B20[3] = {0.0, 0.54, 1.2};

std::string scaled_rows(double T) {
  std::string rows;
  char line[96];
  for (int i = 0; i < 3; i++) {
    snprintf(line, sizeof(line), "%.17g %.17g\n", H20[i] * (1 + BETA * (T - 20)), B20[i] * (1 + ALPHA * (T - 20)));
    rows += line;
  }
  return rows;
}

// Set 4 (TYPE 1): the curves at 20 and 100; set 5 (TYPE 0): two curves on
// one H column with equal remanence, the lower one from B = 0.2 (its Hc on
// the extension of its first segment).
std::string two_sets() {
  return "* BH_CURVE_ID * NO_DATA * NO_CURVES * TYPE * \n4 3 2 1\n* TEMPERATURE *\n20 100\n"
         "* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n11 3 0\n" +
         scaled_rows(20) + "12 3 1\n" + scaled_rows(100) +
         "5 3 2 0\n10 30\n-4e5 0.2 0.0\n-2e5 0.6 0.5\n0 1.0 1.0\n";
}

TEST_F(MagnetCurveSets, RemanenceAndCoercivityFollowTheTemperatureCoefficients) {
  Input(two_sets());
  read_Temparature_Dependent_MagnetNonlinear_B_H_curve(2);
  no_T_depend_b_h_magnet_curves = 2;
  _Temperature_Dependent_MagnetNonlinear_B_H_curves &s = T_dependent_MagnetNonlinear_B_H_curves[0];
  ASSERT_EQ(s.no_curves, 2);
  // The extended curve has two more points; its table values come from the
  // three rows as read.
  EXPECT_EQ(s.curves[0].no_data, 3);
  EXPECT_EQ(s.curves[1].no_data, 5);
  EXPECT_EQ(s.curves[1].id, 12);
  const _BrHc_vs_T *t = s.BrHc_vs_T;
  for (int k = 0; k < 2; k++) {
    const double dT = s.T[k] - 20.0;
    EXPECT_NEAR(t->Br[k], 1.2 * (1 + ALPHA * dT), 1e-14);
    EXPECT_NEAR(t->Hc[k], -6e5 * (1 + BETA * dT), 1e-8);
  }
  // Br 1.2 at 20 and 1.1 at 100: linear between, the end segment extended.
  const double temperatures[] = {20.0, 60.0, 0.0, 140.0}, remanence[] = {1.2, 1.15, 1.225, 1.05};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(remanence_at_a_temp(&s, temperatures[i]), remanence[i], 1e-14);
  EXPECT_NEAR(coercivity_at_a_temp(&s, 60.0), -6e5 * (1 + BETA * 40.0), 1e-8);
  // A curve whose B stays above 0: its first segment extended to B = 0.
  const _Temperature_Dependent_MagnetNonlinear_B_H_curves &u = T_dependent_MagnetNonlinear_B_H_curves[1];
  EXPECT_NEAR(u.BrHc_vs_T->Hc[0], -4e5 - 0.2 * 2e5 / 0.4, 1e-8);
  EXPECT_NEAR(u.BrHc_vs_T->Br[0], 1.0, 1e-15);
}

TEST_F(MagnetCurveSets, WorkingCurveIsTheBlendByRemanence) {
  Input(two_sets());
  read_Temparature_Dependent_MagnetNonlinear_B_H_curve(2);
  no_T_depend_b_h_magnet_curves = 2;
  _Temperature_Dependent_MagnetNonlinear_B_H_curves &s = T_dependent_MagnetNonlinear_B_H_curves[0];
  EXPECT_EQ(s.tmp_temperature, -999.0);
  // At the last temperature of a TYPE-1 set: the last curve, all its points.
  get_MagnetNonlinear_B_H_curve_at_a_temp(100.0, &s);
  ASSERT_EQ(s.tmp_curve.no_data, 5);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(s.tmp_curve.H[i], s.curves[1].H[i]);
    EXPECT_EQ(s.tmp_curve.B[i], s.curves[1].B[i]);
  }
  EXPECT_DOUBLE_EQ(s.tmp_curve.recoil_slope, s.curves[1].recoil_slope);
  // Half-way: on the lower curve's points, B the mean of both curves there.
  get_MagnetNonlinear_B_H_curve_at_a_temp(60.0, &s);
  ASSERT_EQ(s.tmp_curve.no_data, 3);
  const B_H_CURVE_MAGNET &lo = s.curves[0], &hi = s.curves[1];
  for (int i = 0; i < 3; i++) {
    const double h = lo.H[i];
    int j = 1;
    while (j < hi.no_data - 1 && hi.H[j] < h) j++;
    const double b_hi = hi.B[j - 1] + (hi.B[j] - hi.B[j - 1]) / (hi.H[j] - hi.H[j - 1]) * (h - hi.H[j - 1]);
    EXPECT_NEAR(s.tmp_curve.B[i], 0.5 * (lo.B[i] + b_hi), 1e-14);
  }
  EXPECT_EQ(s.tmp_temperature, 60.0);
  // Equal remanence at both curves: a copy of the lower one, "==" lines.
  _Temperature_Dependent_MagnetNonlinear_B_H_curves &u = T_dependent_MagnetNonlinear_B_H_curves[1];
  get_MagnetNonlinear_B_H_curve_at_a_temp(20.0, &u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(u.tmp_curve.B[i], u.curves[0].B[i]);
  EXPECT_NE(CheckText().find("== : 0.200000\n"), std::string::npos);
}

TEST_F(MagnetCurveSets, LawFindsItsSetAndDirection) {
  Input(two_sets() + "4 3 2 0\n10 30\n-4e5 0.2 0.0\n-2e5 0.6 0.5\n0 1.0 1.0\n");
  read_Temparature_Dependent_MagnetNonlinear_B_H_curve(3);
  no_T_depend_b_h_magnet_curves = 3;
  _MagneticProperty law{};
  _TemperatureDepend_MagnetNonlinear p{};
  law.type = MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET;
  law.data = &p;
  p.curve_id = 4;
  set_t_depend_magnet_b_h_curve_pointer(&law);
  EXPECT_EQ(p.curve_set, &T_dependent_MagnetNonlinear_B_H_curves[0]);  // the first set of the id
  const double v[3] = {0.0, 0.0, 2.0};
  set_t_depend_magnetization_direction(&p, v);
  EXPECT_EQ(p.direction[0], 0.0);
  EXPECT_EQ(p.direction[2], 1.0);
}

TEST_F(MagnetCurveSetsDeath, BadSetsStopTheRun) {
  const char *sets[] = {
      "1 2 2 2\n",                      // TYPE 2
      "1 2 1 0\n",                      // one curve
      "1 1 2 0\n",                      // NO_DATA 1
      "1 2 2 0\n20 10\n",               // temperatures descend
      "1 2 2 0\n0 10\n",                // first temperature 0
      "1 2 2 1\n10 20\n5 2 2\n",        // ADD_EXTEND_POINT 2
      "1 2 2 1\n10 20\n5 1 0\n",        // a curve of one point
      "1 2 12 0\n1 2 3 4 5 6 7 8 9 10 11\n12\n",  // 11 temperatures on the first line
  };
  for (const char *s : sets) {
    SCOPED_TRACE(s);
    EXPECT_EXIT(
        {
          Input(s);
          read_Temparature_Dependent_MagnetNonlinear_B_H_curve(1);
        },
        ::testing::ExitedWithCode(1), "Error in card No\\.");
  }
  EXPECT_EXIT(
      {
        _MagneticProperty law{};
        _TemperatureDepend_MagnetNonlinear p{};
        law.data = &p;
        p.curve_id = 8;
        set_t_depend_magnet_b_h_curve_pointer(&law);
      },
      ::testing::ExitedWithCode(1), "Temparature_Dependent_Magnet_B_H_curve No\\. 8 is not found");
}

// Twelve temperatures on lines of 10 and 2 values; a row of 13 values on
// lines of 11 and 2, or all on one line.
TEST_F(MagnetCurveSets, ListsRunOverLines) {
  std::string text = "1 2 12 0\n1 2 3 4 5 6 7 8 9 10\n11 12\n";
  text += "-1 0 0 0 0 0 0 0 0 0 0\n0 0\n";
  text += "0 1 1 1 1 1 1 1 1 1 1 1 1\n";
  Input(text);
  read_Temparature_Dependent_MagnetNonlinear_B_H_curve(1);
  const _Temperature_Dependent_MagnetNonlinear_B_H_curves &s = T_dependent_MagnetNonlinear_B_H_curves[0];
  EXPECT_EQ(s.T[11], 12.0);
  EXPECT_EQ(s.curves[11].B[1], 1.0);
  EXPECT_EQ(s.BrHc_vs_T->Br[5], 1.0);
}

}  // namespace
