// Temperature-dependent B-H curve sets: the cards of a set, the working curve
// blended by the Bm table, and the evaluators at an element's temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "materials/magnetic_property.h"
#include "materials/t_depend_b_h_curves.h"
#include "materials_fixture.h"

namespace t_depend_b_h_curves_test {

using CurveSets = qvtest::MaterialsTest;
using CurveSetsDeath = qvtest::MaterialsTest;

// Two curves at 100 and 200 on one H column (0, 10, 30); Bm 1.8, 1.75, 1.6
// at 100, 150, 200 (and 2.0 at 0).
const char *const kType0 =
    "* BH_CURVE_ID * NO_DATA * NO_CURVES * TYPE * \n3 3 2 0\n* TEMPERATURE *\n100 200\n"
    "0 0 0\n10 1.0 0.6\n30 1.4 1.0\n"
    "* NO_BM_DATA *  HM    *\n4 1000\n0 100 150 200\n2.0 1.8 1.75 1.6\n";
// The same curves with their own points: the upper one on 0, 20, 40.
const char *const kType1 =
    "4 3 2 1\n100 200\n5 3\n0 0\n10 1.0\n30 1.4\n6 3\n0 0\n20 0.8\n40 1.2\n"
    "3 1000\n100 150 200\n1.8 1.8 1.6\n";

double energy_at(const B_H_CURVE &c, int i) { return c.energy[i]; }

TEST_F(CurveSets, WorkingCurveFollowsTheBmTable) {
  Input(std::string(kType0) + kType1);
  read_Temparature_Dependent_B_H_curve(2);
  no_T_dependent_B_H_curves = 2;
  const _Temperature_Dependent_B_H_curves &s = T_dependent_B_H_curves[0];
  ASSERT_EQ(s.no_curves, 2);
  EXPECT_DOUBLE_EQ(s.curves[1].energy[2], 0.3 * 10 + 0.8 * 20);  // trapezoid co-energy
  _T_DEPEND_WORKING_CURVE w = s.working[0];
  // Weight (Bm(T) - 1.8) / (1.6 - 1.8); outside the temperatures the end
  // segment of both tables is extended and the weight is not clamped.
  struct Case {
    double T, weight;
  } cases[] = {{100.0, 0.0}, {150.0, 0.25}, {200.0, 1.0}, {175.0, 0.625}, {50.0, -0.5}, {250.0, 1.75}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.T);
    get_B_H_curve_at_a_temp(c.T, &s, &w);
    EXPECT_EQ(w.curve.n, 3);
    EXPECT_EQ(w.curve.H, s.H);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(w.curve.B[i], (1 - c.weight) * s.curves[0].B[i] + c.weight * s.curves[1].B[i], 1e-14);
      EXPECT_NEAR(w.curve.energy[i], (1 - c.weight) * energy_at(s.curves[0], i) + c.weight * energy_at(s.curves[1], i),
                  1e-12);
    }
  }
  // TYPE 1: the upper curve resampled on the lower curve's H points; equal
  // Bm at both curves (1.8 at 100 and at 150 on a set whose curves are at
  // 100 and 200 with Bm 1.8 and 1.6) gives the weight of the Bm table.
  const _Temperature_Dependent_B_H_curves &t = T_dependent_B_H_curves[1];
  _T_DEPEND_WORKING_CURVE v = t.working[0];
  get_B_H_curve_at_a_temp(200.0, &t, &v);
  const double upper[3] = {0.0, 0.4, 1.0};  // curve 6 at H = 0, 10, 30
  for (int i = 0; i < 3; i++) {
    EXPECT_DOUBLE_EQ(v.curve.H[i], t.curves[0].H[i]);
    EXPECT_NEAR(v.curve.B[i], upper[i], 1e-14);
  }
  get_B_H_curve_at_a_temp(125.0, &t, &v);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(v.curve.B[i], t.curves[0].B[i], 1e-14);
}

TEST_F(CurveSets, EqualBmGivesTheLowerCurveAndTheEvaluatorsUseTheElementTemperature) {
  Input("1 2 2 0\n10 20\n0 0 0\n5 1 2\n3 1\n0 10 20\n1 1 1\n");
  read_Temparature_Dependent_B_H_curve(1);
  no_T_dependent_B_H_curves = 1;
  _T_DEPEND_WORKING_CURVE w = T_dependent_B_H_curves[0].working[0];
  get_B_H_curve_at_a_temp(17.0, &T_dependent_B_H_curves[0], &w);
  EXPECT_DOUBLE_EQ(w.curve.B[1], 1.0);
  _MagneticProperty *law = create_Magnetic_Property(MAGNETIC_TEMPERATURE_DEPENDENT);
  static_cast<TemparatureDependentNonlinear *>(law->data)->curve_id = 1;
  set_t_depend_b_h_curve_pointer(law);
  _MAT_PROPERTY m{};
  m.magnetic = law;
  static double temperature = 10.0;
  t_depend_element_temperature = [](const _V_ELEMENT *) { return temperature; };
  const double B[3] = {0.0, 0.0, 0.5};
  double H[3], dHdB[3][3], H1[3], dHdB1[3][3], w1 = 0.0, w2 = -3.0;
  law->H_and_dHdB(&m, B, nullptr, 0, 0, 0, H, dHdB);
  H_and_dHdB(&T_dependent_B_H_curves[0].curves[0], B, H1, dHdB1);
  EXPECT_DOUBLE_EQ(H[2], H1[2]);
  EXPECT_DOUBLE_EQ(dHdB[2][2], dHdB1[2][2]);
  law->H_and_energy(&m, B, nullptr, 0, 0, 0, H, &w1, &w2);
  EXPECT_DOUBLE_EQ(H[2], 2.5);
  EXPECT_GT(w1, 0.0);
  EXPECT_EQ(w2, -3.0);  // not written
  t_depend_element_temperature = nullptr;
}

TEST_F(CurveSetsDeath, BadSetsStopTheRun) {
  const char *sets[] = {
      "1 2 2 2\n",                                                   // TYPE 2
      "1 2 1 0\n",                                                   // one curve
      "1 1 2 0\n",                                                   // NO_DATA 1
      "1 2 2 0\n20 10\n",                                            // temperatures descend
      "1 2 2 0\n0 10\n",                                             // first temperature 0
      "1 2 2 0\n10 20\n0 0.1 0\n5 1 2\n3 1\n0 1 2\n1 1 1\n",         // first row not the origin
      "1 2 2 0\n10 20\n0 0 0\n5 1 0\n3 1\n0 1 2\n1 1 1\n",           // a later value 0
      "1 2 2 0\n10 20\n0 0 0\n5 1 2\n2 1\n0 1\n1 1\n",               // NO_BM_DATA 2
      "1 2 2 0\n10 20\n0 0 0\n5 1 2\n3 0\n0 1 2\n1 1 1\n",           // HM 0
      "1 2 2 0\n10 20\n0 0 0\n5 1 2\n3 1\n0 1 2\n1 0 1\n",           // a Bm of 0
      "1 2 2 1\n10 20\n5 3\n",                                       // a curve longer than NO_DATA
      "1 2 2 1\n10 20\n5 2\n1 0\n2 1\n",                             // a curve off the origin
  };
  for (const char *s : sets) {
    SCOPED_TRACE(s);
    EXPECT_EXIT(
        {
          Input(s);
          read_Temparature_Dependent_B_H_curve(1);
        },
        ::testing::ExitedWithCode(1), "Error in card No\\.");
  }
  EXPECT_EXIT(
      {
        _MagneticProperty *law = create_Magnetic_Property(MAGNETIC_TEMPERATURE_DEPENDENT);
        static_cast<TemparatureDependentNonlinear *>(law->data)->curve_id = 8;
        set_t_depend_b_h_curve_pointer(law);
      },
      ::testing::ExitedWithCode(1), "Temparature_Dependent_B_H_curve No\\. 8 is not found");
}

}  // namespace t_depend_b_h_curves_test
