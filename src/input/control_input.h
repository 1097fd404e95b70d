// The run cards of the control input: each group reads its cards from the
// open control input into the global run settings. The run reads them, and
// the sections of the other subsystems, in their fixed order
// (run/read_control_input). Every input error ends the run.
#pragma once
#include "core/release.h"

struct _FFILE;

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
// 1 when the run makes no system matrices and solves nothing but pre- or
// post-processes.
int IsOnlyDoPostprocessing();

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

// Stops the run when the opened control input is a directory or empty, each
// said as such.
void check_control_input_file(_FFILE *f);

// The card groups, in the order of the control input.
void read_release_and_job_cards();
void read_analysis_cards();
void read_gauge_and_element_cards();
// From release 2.5: the solver card and the nonlinear card; before it one
// line holds both.
void read_solver_card();
void read_nonlinear_card();
void read_old_solver_line();
void read_gauss_card();
void read_initial_solution_card();
// AC runs read the AC cards, all others the step cards (up to the time
// segments). The step card's correction values: N_CORRECT (0: none; negative
// for the anti-periodic form), N_BACK and TP_EEC_OPTION, whose record and
// phase cards the caller sets up before the output steps are read.
struct TimePeriodicCorrectionCard {
  int n_correct;
  int n_back;
  int option;
};
TimePeriodicCorrectionCard read_step_cards();
void read_ac_cards();
void read_mesh_input_card();
void read_result_file_cards();
void read_output_switch_card();
void read_print_cards();
void read_geometry_card();
