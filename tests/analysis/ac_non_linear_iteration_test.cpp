// The phase samples of the nonlinear AC laws come from the output phase card:
// one period from its first phase in steps of its interval, which must
// divide the period into equal steps, enough of them for the first harmonic
// of a saturated waveform; the output phases may cover any part of it.
#include "analysis/ac_non_linear_iteration.h"

#include <gtest/gtest.h>

namespace {

struct CardCase {
  double initial, last, interval;
  int expected;  // sample count, 0 when refused
};

TEST(ACPhaseSamplesTest, OnePeriodInEqualSteps) {
  const CardCase cases[] = {
      {0.0, 360.0, 10.0, 36},           // the usual card
      {30.0, 390.0, 7.5, 48},           // any start phase
      {0.0, 360.0, 1.0, 360},           //
      {0.0, 360.0000000001, 10.0, 36},  // a hair over: the same period
      {0.0, 359.9999999999, 10.0, 36},  // a hair short: not 35 samples
      {0.0, 180.0, 30.0, 12},           // output over half a period: the samples over all of it
      {0.0, 720.0, 10.0, 36},           // output over two periods: the samples over one
      {45.0, 45.0, 90.0, 4},            // one output phase
      {0.0, 90.0, 7.0, 0},              // 7 degrees do not divide the period
      {0.0, 360.0, 0.036, 10000},       // the most samples
      {0.0, 360.0, 0.03, 0},            // 12000: more than the card's output phases may be
      {0.0, 360.0, 60.0, 6},            // six samples (a warning when the run starts)
      {0.0, 360.0, 120.0, 3},           // three: the fewest that hold a sinusoid
      {0.0, 360.0, 180.0, 0},           // two: too few
      {0.0, 365.0, 10.0, 36},           // truncated to 36 samples, 0 .. 350: one period
      {0.0, 360.0, 0.0, 0},             // no interval
  };
  for (const CardCase &c : cases) {
    int N = -1;
    const int ok = AC_phase_samples_of_card(c.initial, c.last, c.interval, &N);
    EXPECT_EQ(ok, c.expected > 0 ? 1 : 0) << c.initial << " " << c.last << " " << c.interval;
    EXPECT_EQ(N, c.expected) << c.initial << " " << c.last << " " << c.interval;
  }
}

// The walk of the hysteresis laws in a replay: the coarsest equal division
// of the period on which every output phase falls.
TEST(ACPhaseSamplesTest, WalkOfTheOutputPhases) {
  struct WalkCase {
    double initial, last, interval;
    int M, steps;
  };
  const WalkCase cases[] = {
      {0.0, 360.0, 10.0, 36, 1},     // dividing: the card's own samples
      {0.0, 1800.0, 25.0, 72, 5},    // 25 = 5 x 5 degrees
      {10.0, 100.0, 100.0, 18, 5},   // 100 = 5 x 20 degrees
      {0.0, 90.0, 7.0, 360, 7},      // 7 = 7 x 1 degree
      {0.0, 30.0, 7.3, 3600, 73},    // 7.3 = 73 x 0.1 degree
      {0.0, 720.0, 720.0, 3, 6},     // two periods per output phase
      {0.0, 360.0, 180.0, 4, 2},     // half periods: two of four samples
      {0.0, 100.0, 0.0371, 0, 0},    // no division of at most 10000 steps
      {0.0, 360.0, 0.0, 0, 0},       // no interval
      {10.0, 0.0, 25.0, 0, 0},       // phases that do not advance
  };
  for (const WalkCase &c : cases) {
    int M = -1, steps = -1;
    const int ok = AC_phase_walk_of_card(c.initial, c.last, c.interval, &M, &steps);
    EXPECT_EQ(ok, c.M > 0 ? 1 : 0) << c.interval;
    EXPECT_EQ(M, c.M) << c.interval;
    EXPECT_EQ(steps, c.steps) << c.interval;
    if (ok) {
      EXPECT_NEAR(c.interval, steps * 360.0 / M, 1e-9 * c.interval);
    }
  }
}

}  // namespace
