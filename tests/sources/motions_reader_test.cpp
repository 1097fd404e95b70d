/*
 * Feeds short TIME and MOTION sections to the input readers and checks the global motion data they
 * leave behind: directions, coordinate systems, the links to mechanical systems and the positions
 * at a given time. The fixture puts one fixed TIME section in front of the motion text, so the IDs
 * 1 to 3 on the motion cards refer to the same three time functions throughout. Calculation flags
 * decide which cards follow the motion cards, so a test sets them before it reads. Input that must
 * stop the run is read inside an exit assertion, in a child process.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "boundary/cyclic.h"
#include "core/coordinate.h"
#include "input/control_input.h"
#include "motion/dynamic_motion.h"
#include "motion/motion.h"
#include "source_test_support.h"
#include "sources/motions_reader.h"
#include "test_constants.h"

namespace {

using qvtest::kPi;

// Time functions: 1 a table x(t) = t, 2 a wave form phi(t) = 30 + 60 t,
// 3 a mechanical system at 0.25 with MASS 2.
const char *const kTime =
    "3 0\n"
    "1 1\n2 0\n0 0\n1 1\n"
    "2 0\n30 60 0 0 0 0 0\n0 0 0\n"
    "3 3\n0.25 0 0 0 0 0 0 0\n-999 999 0 0\n2 0 0 0 0 0\n0 0 0\n1 1 0 0\n";

class MotionSection : public qvtest::SourcesTest {
 protected:
  MotionSection() { Reset(); }
  ~MotionSection() override { Reset(); }
  // Runs before and after a test, and again within tests that read more than once, because the
  // readers fill globals that would otherwise carry over. The calculation flags and the coordinate
  // list are not touched here, so a test that changes the list has to restore it.
  void Reset() {
    if (ffile_control_input != nullptr && ffile_control_input->fp != nullptr) ffile_close(ffile_control_input);
    clear_time_evolutions();
    clear_motions();
    clear_dynamic_motions();
    cyclics = {0, nullptr};
    number_of_meshes = 1;
    get_release("r7.9");
  }
  // The TIME section, then the MOTION section of the given release.
  void Read(const char *release, const std::string &motion_section) {
    // The release comes first because it decides the layout of the motion cards. TIME is read
    // before MOTION since both sit in one input in that order, and the motions refer to time
    // functions by ID.
    get_release(release);
    Input(std::string(kTime) + motion_section);
    read_time_variation();
    read_motions();
  }
};
using MotionSectionDeath = MotionSection;

// From release 7.9 (r7.10 included) the motion card names its coordinate
// system; the link step gives each motion its time functions and direction,
// and moved_position evaluates them.
TEST_F(MotionSection, CoordinateCardFromRelease79AndTheLinkStep) {
  for (const char *release : {"r7.9", "r7.10", "r8.0"}) {
    SCOPED_TRACE(release);
    Reset();
    calculation.coil_motion = 1;
    // With coil motion on, a card after the motions names the global motion by its ID: the 2
    // selects the second entry, motions[1]. Lines starting with an asterisk are passed over.
    Read(release, "* MOTION * NO_MOTIONS *\nMotions 3\n1 1 0 0 0 0\n2 0 0 0 2 0\n3 0 1 0 2 0\n* GLOBAL\n2\n");
    ASSERT_EQ(no_motions, 3);
    EXPECT_EQ(global_motion, &motions[1]);
    EXPECT_EQ(motions[0].direction, 1);
    EXPECT_EQ(motions[1].direction, 4);
    EXPECT_EQ(motions[2].direction, 0);  // two components
    EXPECT_EQ(motions[1].coordinate, &GLOBAL_COORD);
    // At t = 0.5 the table gives x = 0.5 and the wave form 30 + 60 * 0.5 = 60 degrees. The angle
    // is stored in degrees, its cosine is that of pi/3.
    moved_position(0.5);
    EXPECT_DOUBLE_EQ(motions[0].x, 0.5);
    EXPECT_EQ(motions[0].y, 0.0);
    EXPECT_EQ(motions[0].phi, 0.0);  // no rotation: angle, cosine, sine stay 0
    EXPECT_EQ(motions[0].cos_phi, 0.0);
    EXPECT_DOUBLE_EQ(motions[1].phi, 60.0);
    EXPECT_DOUBLE_EQ(motions[1].cos_phi, std::cos(kPi / 3));
    EXPECT_DOUBLE_EQ(get_motion_position(&motions[1]), 60.0);
    EXPECT_DOUBLE_EQ(motions[2].y, 0.5);
    ffile_close(ffile_control_input);
  }
}

// Older releases: a centre card follows a motion that rotates, and only then.
TEST_F(MotionSection, OlderLayoutReadsTheCentreOfARotation) {
  // These cards have no coordinate column: ID, three shifts, one rotation. Motion 1 only shifts,
  // so the next line is already motion 2; that one rotates and takes the line after it as centre
  // (0.1, 0.2, 0) and axis (0, 0, -2), which is normalised to length 1.
  Read("r7.8", "motion 2\n1 1 0 0 0\n2 0 0 0 2\n0.1 0.2 0 0 0 -2\n");
  ASSERT_EQ(no_motions, 2);
  EXPECT_EQ(motions[0].coordinate, nullptr);
  const _COORDINATE *cs = motions[1].coordinate;
  ASSERT_NE(cs, nullptr);
  EXPECT_DOUBLE_EQ(cs->origin[0], 0.1);
  EXPECT_DOUBLE_EQ(cs->EZ[2], -1.0);
  EXPECT_EQ(global_motion, nullptr);  // no GLOBAL_MOTION_ID card without coil motion
}

// A rotation driven by a mechanical system gives it direction 4, the centre
// and axis of the motion and a moment of inertia per degree, once however
// many motions turn with it; a translation leaves the mass.
TEST_F(MotionSection, DrivenRotationGivesTheBodyItsAxisAndAMassPerDegree) {
  calculation.dynamic_motion = 1;
  Read("r7.9", "MOTION 2\n1 0 0 0 3 0\n2 0 0 0 3 0\n");
  _DYNAMIC_MOTION *body = dynamic_motions.data[0];
  EXPECT_EQ(body->direction, 4);
  EXPECT_EQ(body->coordinate, &GLOBAL_COORD);
  // Both motions use time function 3, the same body. The factor pi/180 must be applied once; a
  // second application would leave 2 (pi/180)^2.
  EXPECT_DOUBLE_EQ(body->system->mass, 2.0 * kPi / 180);
  // For a driven rotation the angle comes from the body's current position, in degrees, so the
  // time passed to moved_position does not matter here.
  body->position = 45.0;
  moved_position(0.0);
  EXPECT_EQ(motions[1].phi, 45.0);
  EXPECT_NEAR(motions[1].sin_phi, std::sqrt(0.5), 1e-15);

  Reset();
  calculation.dynamic_motion = 1;
  Read("r7.9", "MOTION 1\n1 0 3 0 0 0\n");
  EXPECT_EQ(dynamic_motions.data[0]->direction, 2);
  EXPECT_EQ(dynamic_motions.data[0]->system->mass, 2.0);
}

// Rotor motions must move as the first cyclic condition allows.
TEST_F(MotionSection, RotorMotionsAgainstTheCyclicCondition) {
  _CYCLIC rotation{};
  rotation.kind = 2;
  _CYCLIC translation{};
  translation.kind = 1;
  translation.DX = 0.1;
  const struct {
    const char *name;
    _CYCLIC *cyclic;
    const char *motion;
    bool passes;
  } cases[] = {
      {"turn about z", &rotation, "1 0 0 0 2 0\n", true},
      {"turn about -z", &rotation, "1 0 0 0 2 1\n", false},
      {"turn and shift", &rotation, "1 1 0 0 2 0\n", false},
      {"shift along D", &translation, "1 1 0 0 0 0\n", true},
      {"shift across D", &translation, "1 0 1 0 0 0\n", false},
      {"turn under a translation", &translation, "1 0 0 0 2 0\n", false},
  };
  // Gives the cards a system with ID 1 whose z axis points down, so a rotation in it turns about
  // -z. It is static because the global list keeps its address.
  static _COORDINATE down{};
  down.id = 1;
  down.EZ[2] = -1.0;
  coordinates = &down;
  no_coordinates = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The accepted and the rejected cases share this set-up. The cyclic condition is assigned
    // after Reset, which clears it, and before Read, where the check takes place.
    auto read = [&] {
      Reset();
      calculation.sliding_motion = 1;
      number_of_meshes = 2;
      cyclics = {1, c.cyclic};
      Read("r7.9", std::string("MOTION 1\n") + c.motion + "* ROTOR\n1\n");
    };
    if (c.passes) {
      read();
      EXPECT_EQ(rotor_motions[0], &motions[0]);
      ffile_close(ffile_control_input);
    } else {
      EXPECT_EXIT(read(), testing::ExitedWithCode(1), "cyclic data and motion data are incompatible\\. Job is stopped\\.");
    }
  }
  // The cyclic data still points at a local of this test and the coordinate list at the static
  // system, so both are emptied before later tests read their own input.
  cyclics = {0, nullptr};
  coordinates = nullptr;
  no_coordinates = 0;
}

TEST_F(MotionSectionDeath, BadSectionsStopTheRun) {
  const struct {
    const char *name;
    int coil, sliding, mesh, dynamic;
    const char *release;
    const char *section;
    const char *message;
  } cases[] = {
      {"no motions", 0, 0, 0, 0, "r7.9", "MOTION 0\n", "Error in card No\\.15 in file input"},
      {"keyword MOVE", 0, 0, 0, 0, "r7.9", "MOVE 1\n1 1 0 0 0 0\n", "Error in card No\\.15 in file input"},
      {"MOTIN_ID 0", 0, 0, 0, 0, "r7.9", "MOTION 1\n0 1 0 0 0 0\n", "Error in card No\\.16 in file input"},
      {"axis of length 0", 0, 0, 0, 0, "r7.8", "MOTION 1\n1 0 0 0 2\n0 0 0 0 0 0\n",
       "Error in card No\\.17 in file input"},
      {"unknown global motion", 1, 0, 0, 0, "r7.9", "MOTION 1\n1 1 0 0 0 0\n9\n",
       "\\*\\*\\*\\* MOTION ID 9 is not found\\. \\*\\*\\*\\*\\*\\*\\*"},
      {"ROTOR_MOTION_ID 0", 0, 1, 0, 0, "r7.9", "MOTION 1\n1 0 0 0 2 0\n0\n", "Error in card No\\.17 in file input"},
      {"unknown time function", 0, 0, 0, 0, "r7.9", "MOTION 1\n1 8 0 0 0 0\n",
       "\\*\\*\\*\\* Time Evolution ID 8 is not found\\."},
      {"unknown coordinate system", 0, 0, 0, 0, "r7.9", "MOTION 1\n1 0 0 0 2 5\n", "Coordinate ID 5 is not found"},
      {"two components with a body", 0, 0, 0, 1, "r7.9", "MOTION 1\n1 1 0 0 2 0\n",
       "MOTION data is invalid\\. Motion must be one directional\\. Job is stopped\\."},
      {"no component with a body", 0, 0, 0, 1, "r7.9", "MOTION 1\n1 0 0 0 0 0\n", "Motion must be one directional"},
      {"DEFORM_MOTION_ID 0", 0, 0, 1, 0, "r7.9", "MOTION 1\n1 1 0 0 0 0\n0\n", "Error in card No\\.17 in file input"},
  };
  // The settings are made inside the exit assertion and so change only the child process; no Reset
  // is needed between cases. The card number in the message tells which card was refused: 15 the
  // section header, 16 a motion card, 17 the card after it.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          calculation.coil_motion = c.coil;
          calculation.sliding_motion = c.sliding;
          calculation.mesh_motion = c.mesh;
          calculation.dynamic_motion = c.dynamic;
          number_of_meshes = c.sliding ? 2 : 1;
          Read(c.release, c.section);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
