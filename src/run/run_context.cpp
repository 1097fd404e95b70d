/*
 * Binds global records by reference, in RunContext's member order, so later changes remain
 * visible.
 */
#include "run/run_context.h"

#include "mesh/meshed_model.h"
#include "sources/field_sources.h"

RunContext run_context() {
  return {job_task,     calculation,  post_file_out, print_out, post_data_file,
          geometry_2D,  cg_iteration, field_sources, time_controls, global_model};
}
