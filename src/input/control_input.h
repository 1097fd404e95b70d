// The control input reader and the global run settings it fills.
#pragma once

struct _JOB_TASK {
  int PRE_PROCESSING;
  int MAKE_SYSTEM_MATRICES;
  int SOLVE_EQUATION;
  int POST_PROCESSING;
};
extern _JOB_TASK job_task;

extern int pre_mesh_file;   // mesh-input code
extern int post_data_file;  // result-file format code

void read_control_input();
