// Time segments and start-solution choice (step cards), frequency and output
// phases of AC runs (frequency and phase cards).
#pragma once

struct _TIME_SEGMENT {
  int NO_STEPS;
  double DELTA_TIME;
};

struct TIME_CONTROLS {
  int NO_DATA;                       // number of time segments
  _TIME_SEGMENT *segments;
  double INITIAL_TIME;
  int total_steps;
  double time;                       // time of the current step
  int step;                          // current step, from 1
  int TIME_DIFF;                     // 1, 2 or 3
  int CYCLE;
  int step_in_segment;
  int TP_STEP;                       // magnitude of TP_STEP
  int tp_sign;                       // +1, -1, or 0 when TP_STEP is 0
  int CYCLE_OPTION;
  signed char *rotor_potential_index;
};
extern TIME_CONTROLS time_controls;

// The most steps a static or transient run takes, all time segments
// together: each step is a solve of the whole system and a stored solution.
constexpr long kMaxSteps = 1000000;
// The step card's and the segment cards' count: NO_STEPS of this card after
// `steps_before` steps of the earlier segments. Says what is wrong (card,
// value, what is allowed) on standard error and in the check file and
// returns false when the total passes kMaxSteps.
bool step_count_acceptable(long steps_before, int no_steps);
// The time of step j (0 the start): INITIAL_TIME and the segments' step
// lengths, past the last segment its length going on.
double time_of_step(long j);

struct _OMEGA_CONTROL {
  double FREQUENCY;  // Hz
  double omega;      // rad/s
};
extern _OMEGA_CONTROL *omega_control;  // AC runs only

struct _AC_OUTPUT_STEPS {  // degrees
  double INITIAL_PHASE;
  double PHASE_INTERVAL;
  double LAST_PHSE;
};
extern _AC_OUTPUT_STEPS AC_output_steps;

// The most phases the phase card may ask for: each phase is a full set of
// results in the listings and result files.
constexpr int kMaxOutputPhases = 10000;
// True when phase lies within last (radians): at or below it, or within a
// relative 1e-6 of it (of 0 within 1e-20).
bool AC_phase_in_range(double phase, double last);
// How many phases the output loops visit: first, first + step, ... (summed
// as the loops sum them) while AC_phase_in_range; counted up to bound, so
// bound + 1 means more (or phases that do not advance).
int AC_phase_count(double first, double last, double step, int bound);
// The phase card "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL" (degrees):
// finite values, LAST_PHSE not below INITIAL_PHASE, PHASE_INTERVAL above 0
// and at most kMaxOutputPhases phases that advance. Says what is wrong on
// standard error and in the check file and returns false otherwise.
bool AC_phase_card_acceptable(double initial, double last, double interval);
