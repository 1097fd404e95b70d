// The time-periodic correction in the replay of stored solutions. The run
// stored the solution of step kN (N steps per correction period, less
// N_BACK: the steps after it were computed again from the corrected one and
// stored once) before it corrected it and went on from the corrected one;
// the k-th record of "time_correction_solutions" is that correction. A window of stored records
// that reaches past step kN therefore gets it added to its records of steps
// up to kN, so that the fields and time derivatives of the replay are those
// of the corrected run.
#pragma once

class CorrectionReplay {
 public:
  // n_values: values per solution record. Does nothing in runs without the correction.
  explicit CorrectionReplay(int n_values);
  ~CorrectionReplay();
  CorrectionReplay(const CorrectionReplay &) = delete;
  CorrectionReplay &operator=(const CorrectionReplay &) = delete;
  // After x[newest] (step steps[newest]) was read into the window x[0..newest]:
  // adds every correction made after the earlier records to them. A file
  // that ends before a correction the window needs stops the run there,
  // naming the file.
  void advance(int newest, const int *steps, double **x);

 private:
  int n_ = 0;
  int period_ = 0;  // 0: no correction
  int next_ = 1;    // the next correction to replay
  double *scratch_ = nullptr;
};
