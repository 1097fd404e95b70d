#include <string>

#include <gtest/gtest.h>

#include "core/polynomial.h"
#include "core/table.h"
#include "motion/dynamic_motion.h"
#include "sources/source_test_support.h"

namespace {

// Materials 2 and 3 for the force region; the mechanical systems read are
// released after each test.
class MechanicalInput : public qvtest::ConductorMaterialsTest {
 protected:
  ~MechanicalInput() override { clear_dynamic_motions(); }
};
using MechanicalInputDeath = MechanicalInput;

const char *const kFullSystem =
    "* INITIAL_POSITION ...\n"
    "0.01 0.5 0 0 0 0 0 0\n"
    "* LIMITS\n"
    "-999 999 0 1\n"
    "* MASS ...\n"
    "-1 2.5 0.3 0 9.81 0\n"
    "* NO_POINTS OPTION\n"
    "2 1\n"
    "0 1.0\n"
    "0.1 3.0\n"
    "* NO_SPRINGS NO_DAMPERS MATH_EQ\n"
    "2 3 1\n"
    "0 -999 999\n"
    "100 0.02\n"
    "1 0.001 999\n"
    "2\n"
    "0 0\n"
    "1 -10\n"
    "0 -999 999\n"
    "0.5 2 0 0\n"
    "1 -999 999\n"
    "2\n"
    "0 1\n"
    "1 3\n"
    "2 -999 999\n"
    "2\n"
    "-1 4\n"
    "1 -4\n"
    "F(x, v) = 3*x*x + 2*v\n"
    ";;\n"
    "* MOTION_TYPE REGION_FACTOR NO_MAT_IDS FORCE_TYPE\n"
    "0 2.0 12 1\n"
    "2 2 2 2 2 2 2 2 2 2\n"
    "3 3\n";

TEST_F(MechanicalInput, ReadsEveryCardOfABody) {
  calculation.MOTION = 1;
  Input(kFullSystem);
  _DYNAMIC_MOTION *body = read_dynamic_motion_data();
  ASSERT_EQ(dynamic_motions.count, 1);
  EXPECT_EQ(dynamic_motions.data[0], body);
  EXPECT_EQ(calculation.dynamic_motion, 1);
  EXPECT_EQ(calculation.position_iteration, 0);
  EXPECT_EQ(body->position, 0.01);
  EXPECT_EQ(body->velocity, 0.5);
  EXPECT_EQ(body->force, 0.0);
  const _MECHANICAL_SYSTEM &sys = *body->system;
  // A negative MASS selects the table; the mass is its value at the start.
  EXPECT_EQ(sys.mass_option, 2);
  EXPECT_DOUBLE_EQ(sys.mass, 1.2);
  EXPECT_EQ(sys.const_force, 2.5);
  EXPECT_EQ(sys.static_friction, 0.3);
  EXPECT_EQ(sys.mass_acceleration, 9.81);
  EXPECT_EQ(sys.upper_reflection, 1.0);
  ASSERT_EQ(sys.no_springs, 2);
  ASSERT_EQ(sys.no_dampers, 3);
  EXPECT_NE(sys.equation, nullptr);
  EXPECT_EQ(body->motion_type, 0);
  EXPECT_EQ(body->region_factor, 2.0);
  EXPECT_EQ(body->force_type, 1);
  ASSERT_EQ(body->no_region_mats, 12);
  EXPECT_EQ(body->region_mats[9], &materials_[0]);
  EXPECT_EQ(body->region_mats[11], &materials_[1]);
  // The user-force heading goes to the check file; the card after the
  // expression is read in place.
  EXPECT_NE(Check().find("* FUNCTION F(x, v)  * x(m), v(m/s), F(N) or x(deg), v(deg/sec), F(N/m) *"),
            std::string::npos);

  // Springs and dampers as read: (x, v) -> force and derivatives.
  struct ForceCase {
    int index;
    bool spring;
    double x, v, F, dFdx, dFdv;
  };
  const ForceCase cases[] = {
      {0, true, 0.05, 0, -3.0, -100, 0},  // linear spring about 0.02
      {1, true, 0.5, 0, -5.0, -10, 0},    // table spring
      {1, true, 0.0005, 0, 0, 0, 0},      // below its range: nothing
      {0, false, 0, 2, -4.5, 0, -2},      // polynomial damper against +v
      {0, false, 0, -2, 4.5, 0, -2},      // and against -v
      {0, false, 0, 0, 0, 0, 0},          // at rest: nothing, C0 included
      {1, false, 0.5, 3, -6, -6, -2},     // C1(x) = 1 + 2x
      {2, false, 0, 0.5, -2, 0, -4},      // force over velocity
  };
  for (const ForceCase &c : cases) {
    double F = 1, dFdx = 1, dFdv = 1;
    if (c.spring) {
      spring_force(&body->system->springs[c.index], c.x, &F, &dFdx);
      dFdv = 0;
    } else {
      damper_force(&body->system->dampers[c.index], c.x, c.v, &F, &dFdx, &dFdv);
    }
    EXPECT_DOUBLE_EQ(F, c.F) << c.index << (c.spring ? " spring" : " damper");
    EXPECT_DOUBLE_EQ(dFdx, c.dFdx) << c.index;
    EXPECT_DOUBLE_EQ(dFdv, c.dFdv) << c.index;
  }
}

// The coupling switch follows POSITION_ERROR unless a co-simulator drives
// the body; a limit equal to the start position passes; MOTION_TYPE 1 reads
// no material list however many ids it gives; a mass table with OPTION -1
// keeps the mass constant.
TEST_F(MechanicalInput, CouplingLimitsAndRotorBodies) {
  const struct {
    const char *card1;
    int iteration;
  } cases[] = {{"0.2 0 1e-3 0 0 0 0 0", 1}, {"0.2 0 1e-3 5 0 0 0 0", 0}};
  for (const auto &c : cases) {
    calculation = CALCULATION{};
    Input(std::string(c.card1) + "\n0.2 0.2 0 0\n-1 0 0 0 0 0\n2 -1\n0 2\n1 4\n0 0 0\n1 0 3 0\n* next\n");
    _DYNAMIC_MOTION *body = read_dynamic_motion_data();
    EXPECT_EQ(calculation.position_iteration, c.iteration) << c.card1;
    EXPECT_EQ(calculation.dynamic_motion, 0);  // MOTION is off
    EXPECT_EQ(body->system->mass_option, 0);
    EXPECT_DOUBLE_EQ(body->system->mass, 2.4);
    EXPECT_EQ(body->no_region_mats, 0);
    ffile_close(ffile_control_input);
  }
}

TEST_F(MechanicalInputDeath, BadCardsStopWithTheirCardNumber) {
  const char *const ok1 = "0 0 0 0 0 0 0 0\n", *const ok2 = "-999 999 0 0\n", *const ok3 = "2 0 0 0 0 0\n";
  const struct {
    const char *name;
    std::string input;
    const char *message;
  } cases[] = {
      {"POSITION_ERROR < 0", "0 0 -1 0 0 0 0 0\n", "Error in card No\\.1 in file input"},
      {"start below a blank lower limit", "0.5 0 0 0 0 0 0 0\n0 0 0 0\n", "Error in card No\\.2 in file input"},
      {"reflection above 1", std::string(ok1) + "-999 999 0 1.0000001\n", "Error in card No\\.2 in file input"},
      {"MASS 0", std::string(ok1) + ok2 + "0 0 0 0 0 0\n", "Error in card No\\.3 in file input"},
      {"friction < 0", std::string(ok1) + ok2 + "1 0 -1 0 0 0\n", "Error in card No\\.3 in file input"},
      {"CONST_DISPLACEMENT < 0", std::string(ok1) + ok2 + "1 0 0 0 0 -1\n", "Error in card No\\.3 in file input"},
      {"MATH_EQ 2", std::string(ok1) + ok2 + ok3 + "0 0 2\n", "Error in card No\\.4 in file input"},
      {"spring range reversed", std::string(ok1) + ok2 + ok3 + "1 0 0\n0 2 1\n", "Error in card No\\.5 in file input"},
      {"damper type 3", std::string(ok1) + ok2 + ok3 + "0 1 0\n3 -999 999\n", "Error in card No\\.5 in file input"},
      {"region without materials", std::string(ok1) + ok2 + ok3 + "0 0 0\n0 1 0 0\n",
       "Error in card No\\.5 in file input"},
      {"FORCE_TYPE 2", std::string(ok1) + ok2 + ok3 + "0 0 0\n1 1 0 2\n", "Error in card No\\.5 in file input"},
      {"11 ids on a first line of 12", std::string(ok1) + ok2 + ok3 + "0 0 0\n0 1 12 0\n2 2 2 2 2 2 2 2 2 2 2\n2\n",
       "Error in card No\\.6 in file input"},
      {"material id 0", std::string(ok1) + ok2 + ok3 + "0 0 0\n0 1 2 0\n2 0\n", "Error in card No\\.6 in file input"},
      {"unknown material", std::string(ok1) + ok2 + ok3 + "0 0 0\n0 1 1 0\n7\n", "mat_property 7 is not found"},
      {"missing card", std::string(ok1) + ok2, "Error in card No\\.[0-9]+ in file input"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          Input(c.input);
          read_dynamic_motion_data();
        },
        testing::ExitedWithCode(1), c.message);
  }
}

// A mechanical system is an item of the TIME section whose value is the
// body's position; its co-simulator links are counted.
TEST_F(MechanicalInput, TimeItemOfOptionThreeFollowsTheBody) {
  Input("2 0\n* TIME_ID * OPTION *\n4 3\n0.25 0 0 0 3 1 0 2\n-999 999 0 0\n1 0 0 0 0 0\n0 0 0\n1 1 0 0\n"
        "* TIME_ID * OPTION *\n5 1\n2 0\n0 0\n1 1\n");
  read_time_variation();
  ASSERT_EQ(time_evolutions.count, 2);
  _TIME_EVOLUTION *e = time_evolution_pointer(4);
  EXPECT_EQ(e->type, TIME_EVOLUTION_DYNAMIC_MOTION);
  ASSERT_EQ(dynamic_motions.count, 1);
  EXPECT_EQ(e->form.dynamic_motion, dynamic_motions.data[0]);
  EXPECT_EQ(time_function(7.0, e, 0), 0.25);
  dynamic_motions.data[0]->position = -0.5;
  EXPECT_EQ(time_function(0.0, e, 0), -0.5);
  EXPECT_EQ(time_evolutions.no_psim_inputs, 1);   // PSIM_CONST_F_IN
  EXPECT_EQ(time_evolutions.no_psim_outputs, 2);  // force and position out
}

}  // namespace
