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

// 1 when step is an output step of the ranges, else 0.
int is_output_step(int step);
// How many of the steps first..last (both included) are output steps.
int total_output_steps(int first, int last);
// Number of AC output phases initial, initial + interval, ... up to last
// (the last accepted within a relative 1e-6); interval > 0.
int total_output_phases(double initial, double last, double interval);
// The last output step of the last range.
int get_output_last_step();
