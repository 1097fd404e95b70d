// The phase drivers of the run: pre-processing, the system matrices and
// post-processing. Each looks at its switch in the job cards of its view.
#pragma once
#include "run/run_context.h"

void pre_processing(const PreProcessingView &run);
void make_system_matrices(const SystemMatrixView &run);
void post_processing(const PostProcessingView &run);
