// The temperatures in the time loop of a run with TEMP_DEPEND: linked and
// interpolated at the start of the run and of every step, the variable
// conductivity terms of the step, and after the step either the adiabatic
// rise (with its row of the result file "temperature") or the copy of the
// present temperatures into the previous step's.
#pragma once

struct _SYSTEM_EQUATION;

// After the mesh of the solve is in place; total is the number of unknowns.
void temperatures_at_transient_start(int total);
// Before the step's right-hand side: the temperatures at time and the
// conductivity terms of R for step length dt.
void temperatures_at_step_start(_SYSTEM_EQUATION *system, double time, double dt);
// Temperature-dependent electrostatic and current-flow runs: the step's
// matrix, given-value couplings and mutual matrix at the step's
// temperatures (after temperatures_at_step_start), logged in "load_vector".
void node_potential_matrix_at_step(_SYSTEM_EQUATION *system, int step);
// AC runs: the temperatures linked to the present mesh and taken at the
// run's time (INITIAL_TIME), where the element matrices took them; the
// conductors' conductivity and the temperature-dependent laws follow them.
void temperatures_of_AC_run();
// After the step's solution (`solution`), x_prev the step's start (total
// values).
void temperatures_at_step_end(double time, double dt, const double *x_prev, int total);
void temperatures_at_transient_end();

// Post-processing: the temperatures of the stored steps (the result file
// "temperature" of a run with the adiabatic rise, else the temperature
// input) linked to the present mesh.
void temperatures_for_post_processing();
