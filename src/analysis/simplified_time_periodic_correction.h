// The simplified and phase forms of the time-periodic correction
// (TP_EEC_OPTION != 0).
#pragma once

#include <vector>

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

// Nonlinear theta steps beside a SUFCUR series on a face (the rotor's
// unknowns repeating): when x (n values) is the state the last simplified
// correction made, the period's end state it was made from, else null.
const double *simplified_correction_nonlinear_pair(const double *x, int n);
// Whether those runs follow the nonlinear elements' loads of the period's
// start state; those loads (set by the step that starts from it), and those
// mirrored onto the period's end by the last correction.
bool simplified_correction_tracks_nonlinear_loads();
std::vector<double> &simplified_correction_start_loads();
const std::vector<double> &simplified_correction_mirrored_start_loads();
