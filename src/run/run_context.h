// The global records one run works on, gathered once at the top of the run
// (run_quorvane) and handed down to the phase drivers as narrow views: each
// phase sees the settings it reads and reads them through its view. The
// records keep their global names; the views only refer to them.
#pragma once
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"

struct _MESHED_MODEL;
struct _FIELD_SOURCES;

// Pre-processing: the phase switches, the analysis kind, the result-file
// switches and format and the two-dimensional geometry; it sets the chain of
// meshed models.
struct PreProcessingView {
  const _JOB_TASK &job;
  const CALCULATION &calculation;
  const _POST_FILE_OUT &post_file_out;
  const int &post_data_file;
  const _GEOMETRY_2D &geometry_2D;
  const TIME_CONTROLS &time;  // the initial time of the temperatures
  const _FIELD_SOURCES &field_sources;  // the terminal faces the tree gauge keeps clear of
  _MESHED_MODEL *&model;
};

// The system-matrix phase: the phase switches, the analysis kind, the print
// switches and the solver settings; it numbers the unknowns of the field
// sources.
struct SystemMatrixView {
  const _JOB_TASK &job;
  const CALCULATION &calculation;
  const _PRINT_OUT &print_out;
  _CG_ITERATION *const &cg_iteration;
  _FIELD_SOURCES &field_sources;
};

// Post-processing: the phase switches, the analysis kind and the result-file
// switches.
struct PostProcessingView {
  const _JOB_TASK &job;
  const CALCULATION &calculation;
  const _POST_FILE_OUT &post_file_out;
  const int &post_data_file;
};

struct RunContext {
  _JOB_TASK &job;
  CALCULATION &calculation;
  _POST_FILE_OUT &post_file_out;
  _PRINT_OUT &print_out;
  int &post_data_file;
  _GEOMETRY_2D &geometry_2D;
  _CG_ITERATION *&cg_iteration;
  _FIELD_SOURCES &field_sources;
  TIME_CONTROLS &time;
  _MESHED_MODEL *&model;

  PreProcessingView pre_processing() const {
    return {job, calculation, post_file_out, post_data_file, geometry_2D, time, field_sources, model};
  }
  SystemMatrixView system_matrices() const { return {job, calculation, print_out, cg_iteration, field_sources}; }
  PostProcessingView post_processing() const { return {job, calculation, post_file_out, post_data_file}; }
};

// The context of this process's run: references to its global records.
RunContext run_context();
