// The control input reader: reads the control input file card by card into
// the global run settings and calls the section readers of the other
// subsystems in their fixed order.
#pragma once
#include "core/run_control.h"

// The four phase switches of the two job cards (each 0 or 1).
struct _JOB_TASK {
  int PRE_PROCESSING;
  int MAKE_SYSTEM_MATRICES;
  int SOLVE_EQUATION;
  int POST_PROCESSING;
};
extern _JOB_TASK job_task;

// Input release: the number after the letter of the release tag (r9.8 -> 9.8).
extern double frelease;
// Holds the release tag of the control input in its release text.
extern _RELEASE job_release;

// With a tag: stores it in job_release and returns the number after its first
// character (0.0 when none). With a null tag: the number of the tag stored last.
double get_release(const char *tag);

// Mesh-input card.
extern int pre_mesh_file;                // mesh-input code
extern int unit_of_pre_mesh;             // 0 m, 1 mm, 2 micrometres
extern int number_of_meshes;             // 1, or the meshes of a sliding-motion run
extern int without_mesh;                 // non-zero: the run has no mesh
extern double number_of_mesh_symmetry;   // multiplier of the printed totals

// Result-file card: the post format code.
extern int post_data_file;

// Reads the whole control input ("input" unless the command line names
// another file). Every input error ends the run.
void read_control_input();
