// The simplified and phase forms of the time-periodic correction
// (TP_EEC_OPTION != 0).
#pragma once

struct _SYSTEM_EQUATION;
struct TIME_CONTROLS;

// One step of the simplified and phase corrections (option != 0), as
// time_periodic_correction_exec; b is not used.
int simplified_time_periodic_correction_exec(double t_previous, double dt, double *x, double *b,
                                             _SYSTEM_EQUATION *system, TIME_CONTROLS *controls);

// The rotating transformation of angle theta into matrix0 (3 x 3).
void set_rotating_transformation(double *matrix0, double theta);
// The fixed +-1 matrix of the k-phase correction: row r holds -1 in the
// columns c < r and +1 in the columns c >= r.
void set_k_phase_matrix(double *matrix0, int k);
