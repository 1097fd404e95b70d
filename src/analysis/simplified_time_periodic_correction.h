// The simplified and phase forms of the time-periodic correction
// (TP_EEC_OPTION != 0).
#pragma once

#include <complex>
#include <vector>

struct _SYSTEM_EQUATION;
struct _TIME_PERIODIC_CORRECTION;
struct TIME_CONTROLS;

// The steps of a three-phase period that the fit of decaying modes reads:
// the axis components d + i q of every slot (row k of the k-th step
// recorded, slots in order), the rows recorded, the step count of the last
// step seen, and the fit's work vectors.
struct _THREE_PHASE_FIT_STEPS {
  std::vector<std::complex<double>> window;
  int rows = 0, last_count = 0;
  std::vector<std::complex<double>> back;  // z^-k
  std::vector<double> pr, ps;              // r^k, s^k
};
// The record's own steps, kept in its scratch (made on first use, freed
// with the record).
_THREE_PHASE_FIT_STEPS &three_phase_fit_steps(_TIME_PERIODIC_CORRECTION *c);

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
