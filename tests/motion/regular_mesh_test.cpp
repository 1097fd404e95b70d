/*
 * Control-input text is written to a scratch directory and read back as regular meshes, with the
 * period passed in directly instead of coming from a cyclic condition. One test checks the values
 * derived from valid cards, the other that bad cards or an unusable period end the process with
 * code 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "motion/regular_mesh.h"
#include "test_support.h"
#include "test_constants.h"

namespace {

using qvtest::kPi;

// Closing before the rewrite and reopening after it makes the reader start at the top of the new
// text, so one directory can serve several cases.
REGULAR_MESHES *read_section(qvtest::RunDirectory &dir, const std::string &text, const REGULAR_MESH_PERIOD &period) {
  ffile_close(ffile_control_input);
  qvtest::write_text(dir.path("input"), text);
  ffile_open(ffile_control_input, "r");
  REGULAR_MESHES *set = read_regular_mesh(period);
  ffile_close(ffile_control_input);
  return set;
}

std::string mesh_cards(const char *velocity_card, const char *ids) {
  return std::string("* NO_REGULAR_MESH *\n1\n* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n") + velocity_card +
         "\n* MAT_ID_NOS *\n" + ids + "\n";
}

// Pitch, velocity and up-wind factor from the period of the first cyclic
// condition: a translation by its length, a rotation by its angle (the
// velocity then in degrees per second); a full turn closes the ring.
TEST(RegularMeshSection, PitchVelocityAndRingFromThePeriod) {
  // Pitch is period over divisions and the inverse is speed over pitch: 0.1 / 20 = 0.005 and 2 /
  // 0.005 = 400, the sign following the velocity. For a quarter turn in 10 divisions, 36 degrees
  // per second over 9 degrees gives 4. The last period, 359.8 degrees, falls just short of a full
  // turn and must stay open.
  struct Case {
    REGULAR_MESH_PERIOD period;
    const char *card;
    double pitch, velocity, inverse;
    int closed;
  } cases[] = {
      {{1, 0.1, 0.0}, "2 20 1", 0.005, 2.0, 400.0, 0},
      {{1, 0.1, 0.0}, "-2 20 1", 0.005, -2.0, -400.0, 0},
      {{2, 0.0, kPi / 2}, "36 10 1", kPi / 20, 36 * kPi / 180, 4.0, 0},
      {{2, 0.0, 2 * kPi}, "36 10 1", kPi / 5, 36 * kPi / 180, 1.0, 1},
      {{2, 0.0, 6.279694648675598}, "36 10 1", 0.6279694648675598, 36 * kPi / 180, 1.0006, 0},
  };
  qvtest::RunDirectory dir;
  for (const Case &c : cases) {
    REGULAR_MESHES *set = read_section(dir, mesh_cards(c.card, "3"), c.period);
    ASSERT_EQ(set->no_meshes, 1);
    const _REGULAR_MESH &m = set->meshes[0];
    EXPECT_NEAR(m.pitch, c.pitch, 1e-15) << c.card;
    EXPECT_NEAR(m.velocity, c.velocity, 1e-14) << c.card;
    // The looser tolerance admits the rounded 1.0006 of the last case, where 36 / 35.98 is about
    // 1.00056.
    EXPECT_NEAR(m.delta_time_inverse, c.inverse, 1e-3) << c.card;
    EXPECT_EQ(m.closed, c.closed) << c.card;
    ASSERT_EQ(m.no_region_ids, 1);
    EXPECT_EQ(m.region_ids[0], 3);
  }
  // No meshes: an empty set, whatever the period.
  EXPECT_EQ(read_section(dir, "* NO_REGULAR_MESH *\n0\n", {0, 0.0, 0.0})->no_meshes, 0);
}

TEST(RegularMeshSection, BadCardsAndMissingPeriodStop) {
  // The last two cases have valid cards, so only the period's first field, 0 or 5, can cause the
  // stop.
  struct Case {
    std::string text;
    REGULAR_MESH_PERIOD period;
    const char *message;
  } cases[] = {
      {"* NO_REGULAR_MESH *\n-1\n", {1, 0.1, 0.0}, "Error in card No."},
      {mesh_cards("2 0 1", "3"), {1, 0.1, 0.0}, "Error in card No."},
      {mesh_cards("2 20 0", ""), {1, 0.1, 0.0}, "Error in card No."},
      {mesh_cards("2 20 2", "3 0"), {1, 0.1, 0.0}, "Error in card No."},
      {mesh_cards("2 20 1", "3"), {0, 0.0, 0.0}, "a regular mesh spans the period of the first CYCLIC condition"},
      {mesh_cards("2 20 1", "3"), {5, 0.1, 0.0}, "a regular mesh spans the period of the first CYCLIC condition"},
  };
  for (const Case &c : cases) {
    qvtest::RunDirectory dir;
    // The read runs in a child process, so its exit leaves the loop free to go on.
    EXPECT_EXIT(read_section(dir, c.text, c.period), testing::ExitedWithCode(1), c.message) << c.text;
  }
}

}  // namespace
