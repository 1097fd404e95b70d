#include "input/control_input.h"

_JOB_TASK job_task = {0, 0, 0, 0};
int pre_mesh_file = 0;
int post_data_file = 0;

void read_control_input() {}
