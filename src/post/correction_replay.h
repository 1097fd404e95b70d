// The time-periodic correction in the replay of stored solutions. The run
// stored the solution of step kN (N steps per correction period, less
// N_BACK: the steps after it were computed again from the corrected one and
// stored once) before it corrected it and went on from the corrected one;
// the k-th record of "time_correction_solutions" is that correction. A window of stored records
// that reaches past step kN therefore gets it added to its records of steps
// up to kN, so that the fields and time derivatives of the replay are those
// of the corrected run. With N_BACK the correction is made N_BACK + 1 steps
// after step kN: a run that ends before then has no k-th record, and its
// records after step kN go on from the uncorrected solution.
#pragma once

#include "analysis/time_periodic_correction.h"
#include "input/time_controls.h"

class CorrectionReplay {
 public:
  // n_values: values per solution record; controls: the run's time loop.
  // Does nothing in runs without the correction.
  CorrectionReplay(int n_values, const TIME_CONTROLS &controls);
  ~CorrectionReplay();
  CorrectionReplay(const CorrectionReplay &) = delete;
  CorrectionReplay &operator=(const CorrectionReplay &) = delete;
  // After x[newest] (step steps[newest]) was read into the window x[0..newest]:
  // adds every correction made after the earlier records to them. A file
  // that ends before a correction the run's time loop made stops the run
  // there, naming the file.
  void advance(int newest, const int *steps, double **x);
  // For readers that take one record at a time (the series of the
  // harmonics): x, the record of `step`, gets the correction made right
  // after it, if any; the corrections of earlier steps are passed over
  // (the records after them were computed from the corrected solution).
  void at_record(int step, double *x);
  // The hysteresis points walk through the solved state of a corrected
  // step before the corrected one. Called after advance, before the replay
  // of the memories moves them to x[h] (the record of steps[h]): moves
  // them to the solved state of the step whose correction advance has just
  // read, where the window's order would pass it over.
  void hysteresis_path(int h, int newest, const int *steps, double *const *x);

 private:
  // Takes the correction's change of the scalar potentials solved as they
  // are (PHI_OPTION 1 of steady-current runs) back out of `count` records
  // it was just added to, and out of the correction read.
  void keep_potentials_out(double *const *records, int count);
  long record_step() const { return spacing_.step(next_); }
  int n_ = 0;
  int period_ = 0;  // 0: no correction
  CorrectionSpacing spacing_;  // correction k acts on stored step spacing_.step(k)
  int next_ = 1;    // the next correction to replay
  long made_ = 0;   // the corrections the run's time loop reaches
  bool ended_ = false;  // the file ended after the last one made
  double *scratch_ = nullptr;
  long read_step_ = -1;  // the step whose correction the last advance read (-1: none)
  double *solved_ = nullptr;  // hysteresis runs: a corrected record less its correction
  unsigned char *potential_flags_ = nullptr;  // 0: a scalar potential solved as it is
};
