// A nonlinear method is refused at input for a law it cannot evaluate.
#include <gtest/gtest.h>

#include "input/solver_controls.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/non_linear_method_laws.h"

namespace {

void tangent_only(const _MAT_PROPERTY *, const double *, const _V_ELEMENT *, double, double, double, double *H,
                  double G[3][3]) {
  for (int a = 0; a < 3; a++) {
    H[a] = 0.0;
    for (int b = 0; b < 3; b++) G[a][b] = 0.0;
  }
}

// Points the global material table and iteration controls at its own members for one scope.
// Material 3 has all three evaluators, material 9 only the tangent.
struct LawTable {
  _MagneticProperty iron{}, anisotropic{};
  _MAT_PROPERTY materials[2]{};
  _NON_LINEAR_ITERATION controls{};
  _MAT_PROPERTY *saved = mat_properties;
  int saved_count = no_mat_properties;
  _NON_LINEAR_ITERATION *saved_controls = non_linear_iteration;
  // The saved_ members are initialised before this body runs, so they hold the earlier globals.
  // Without the anisotropic law the count is 1, which hides material 9 although it is still filled
  // in.
  explicit LawTable(bool with_anisotropic) {
    iron.type = MAGNETIC_ISOTROPIC_NONLINEAR;
    iron.H_and_dHdB = H_and_dHdB_IsotropicNonlinear;
    iron.H_and_nu = H_and_nu_IsotropicNonlinear;
    iron.B_and_dHdB = B_and_dHdB_IsotropicNonlinear;
    anisotropic.type = MAGNETIC_ANISOTROPIC_NONLINEAR;
    anisotropic.H_and_dHdB = tangent_only;
    materials[0].id = 3;
    materials[0].magnetic = &iron;
    materials[1].id = 9;
    materials[1].magnetic = &anisotropic;
    mat_properties = materials;
    no_mat_properties = with_anisotropic ? 2 : 1;
    non_linear_iteration = &controls;
  }
  // The globals must be put back here because the arrays they point to die with this object.
  ~LawTable() {
    mat_properties = saved;
    no_mat_properties = saved_count;
    non_linear_iteration = saved_controls;
  }
};

// A refusal would end the process, so reaching the last line is the passing result. Method 0 is
// Newton; 1 and 2 are the fixed point methods.
TEST(NonLinearMethodLaws, EveryMethodAcceptsTheIsotropicCurve) {
  LawTable table(false);
  for (int method : {0, 1, 2}) {
    table.controls.method = method;
    check_laws_of_non_linear_method();
  }
  SUCCEED();
}

TEST(NonLinearMethodLaws, NewtonAcceptsALawWithATangentOnly) {
  LawTable table(true);
  table.controls.method = 0;
  check_laws_of_non_linear_method();
  SUCCEED();
}

// Material 3 passes under both methods, so the message has to name material 9, the second entry of
// the table.
TEST(NonLinearMethodLawsDeathTest, FixedPointMethodsRefuseALawWithoutTheirEvaluator) {
  // The threadsafe style runs the test binary again for the child instead of continuing from a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int method : {1, 2}) {
    EXPECT_EXIT(
        {
          LawTable table(true);
          table.controls.method = method;
          check_laws_of_non_linear_method();
        },
        testing::ExitedWithCode(1), "magnetic law .* of material 9");
  }
}

// A hysteresis law has no reluctivity of its own: the fixed point iterates
// it with the vacuum's (NON_LINEAR_METHOD -1) only.
TEST(NonLinearMethodLawsDeathTest, HysteresisLawsTakeTheFixedPointWithTheVacuumReluctivity) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (MagneticType type : {MAGNETIC_JILES_ATHERTON, MAGNETIC_PLAY_MODEL}) {
    struct Case {
      int method, vacuum;
      bool accepted;
    };
    // Newton takes the law without the vacuum switch. Method 1 takes it only with the switch set,
    // and method 2 is refused with the switch off.
    for (const Case c : {Case{0, 0, true}, Case{1, 1, true}, Case{1, 0, false}, Case{2, 0, false}}) {
      // Each call builds a new table, so the replaced law of material 3 never reaches another
      // case. Accepted cases run in the test process itself, refused ones in a child.
      auto check = [&] {
        LawTable table(false);
        table.materials[0].magnetic = create_Magnetic_Property(type);
        table.controls.method = c.method;
        table.controls.fixed_point_vacuum = c.vacuum;
        check_laws_of_non_linear_method();
      };
      if (c.accepted)
        check();
      else
        EXPECT_EXIT(check(), testing::ExitedWithCode(1), "law .* of material 3") << c.method << c.vacuum;
    }
  }
}

}  // namespace
