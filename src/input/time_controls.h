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
