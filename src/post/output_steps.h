// The output steps of static and transient runs (output-step cards).
#pragma once

struct _OUTPUT_STEP_RANGE {
  int INITIAL_STEP;
  int LAST_STEP;
  int STEP_INTERVAL;
};

struct _MULTI_OUTPUT_STEPS {
  int count;                    // number of ranges, at least 1 once read
  _OUTPUT_STEP_RANGE *steps;
  int RESTART_FILE_OPTION;
  int ALL_STEP_OUTPUT;
};
extern _MULTI_OUTPUT_STEPS multi_output_steps;

// Reads the output-step card and its continuation cards; sets TIME_DIFF of
// time_controls.
void read_output_steps();
