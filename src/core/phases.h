// The phase drivers of the run: pre-processing, the system matrices and
// post-processing. Each looks at its switch in job_task itself.
#pragma once

void pre_processing();
void make_system_matrices();
void post_processing();
