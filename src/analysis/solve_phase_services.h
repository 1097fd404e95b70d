// Services of other subsystems that the solve phase calls through pointers:
// the solution file, the map of variables, the output-step ranges and the
// JSON summary. The table holds the routines of the build; a pointer whose
// owner's module is not part of the build is null, and the solve phase
// then stops with a message naming the missing service (solution file, map
// of variables), stores every step (no output-step ranges) or reports no
// solver statistics (no JSON summary). Tests put recording stand-ins here.
#pragma once
#include <vector>

struct _FFILE;

struct _SOLVE_PHASE_SERVICES {
  // Rebuilds the map of variables from the open "potentials" file.
  void (*input_potentials)(_FFILE *file);
  // Fills the start vector (n values) and opens "solutions" with its head.
  int (*set_initial_solution2)(int n, double &time, double *x);
  // Appends one step record (int32 step, float64 time, count float64) and flushes.
  void (*file_solutions_write_1)(int step, double time, int count, double *x, _FFILE *file);
  // Reads the next step record; 1 on success, 0 at the end of the file.
  int (*file_solutions_read_1)(int *step, double *time, int count, double *x, _FFILE *file);
  // 1 when step lies on one of the output-step ranges.
  int (*is_output_step)(int step);
  // One array per step of the "ICCG" entries of the JSON summary.
  int (*json_iccg_converge)(const char *tag, const char *tag2, std::vector<bool> *values);
  int (*json_iccg_iteration)(const char *tag, const char *tag2, std::vector<int> *values);
  int (*json_iccg_residual)(const char *tag, const char *tag2, std::vector<double> *values);
};
extern _SOLVE_PHASE_SERVICES solve_phase_services;
