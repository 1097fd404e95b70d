// Loads that are a card value times the value of a time function: a COIL's
// currents or fields, a magnet's magnetization, a surface current, a supply's
// voltage or current. Each value is within the card limit on its own, but
// their product is formed only when the run evaluates the time function; a
// product beyond that limit turns every residual into NaN. These checks name
// the load before it reaches any matrix: over the step times of the run when
// the control input is read, and again at each step (restarts, time
// functions that depend on the run's state).
#pragma once

#include <vector>

struct _FIELD_SOURCE;
struct _TIME_EVOLUTION;

struct TimedLoad {
  char name[64];  // as the user wrote it: "COIL series 1", "CIRCUIT power supply 2 (current)"
  // The largest magnitude of the card values the function scales; 1 where
  // the function's value is the load itself.
  double card_value;
  _TIME_EVOLUTION *evolution;
  int time_id;
};

// Stops the run (status 1) when the time function's value f at time t, or
// card_value times f, is not finite or beyond the card limit in magnitude:
// the message names the load, the card value, the time function and the time
// (t NaN: f is the amplitude of the AC phasor).
void require_timed_load_in_range(const TimedLoad &load, double f, double t);

// The largest magnitude of the card values of a field source that its
// amplitude scales: the COIL elements' currents and fields, the MAGNET
// regions' magnetization, the SUFCUR surfaces' currents; 1 for the kinds
// whose amplitude is the load itself (prescribed potentials) or that carry
// their own current.
double card_value_of_source(const _FIELD_SOURCE *s);

// The loads of the field sources that their own time function drives (not
// those of a circuit or network).
void append_field_source_timed_loads(std::vector<TimedLoad> &loads);

// Evaluates every load's time function at the start time and at every step
// time of the run's time segments (in AC runs at its phasor's amplitude as
// well) and stops at the first load out of range. Time functions that
// depend on the run's state (a motion, the outside circuit simulator) are
// left to the check at each step.
void check_timed_loads_over_run(const std::vector<TimedLoad> &loads);
