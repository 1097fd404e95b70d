#include "post/correction_replay.h"

#include "analysis/hysteresis_memory.h"
#include "analysis/time_periodic_correction.h"
#include "assembly/run_system.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "mesh/meshed_model.h"
#include "post/hysteresis_replay.h"

CorrectionReplay::CorrectionReplay(int n_values, const TIME_CONTROLS &controls) : n_(n_values) {
  if (time_periodic_correction == nullptr || n_values <= 0) return;
  // With N_BACK the correction of period k acts on the kept solution, from
  // which the steps after it were computed again (see
  // time_periodic_correction_spacing).
  spacing_ = time_periodic_correction_spacing(time_periodic_correction);
  period_ = (int)spacing_.period;
  if (period_ < 1) {
    // The solve refuses such a card: its files cannot be replayed with it.
    error_message("**** N_BACK %d is not below the %d steps of a correction period: file %s cannot be replayed. "
                  "Job stops. ****\n",
                  time_periodic_correction->n_back, time_periodic_correction->n_correct,
                  name_time_correction_solutions);
    EXIT(1);
  }
  // A run that ends within the last N_BACK + 1 steps after a corrected
  // step never reaches that period's end: it stored those steps as solved
  // and wrote no correction for them.
  made_ = time_periodic_corrections_made(time_periodic_correction, &controls);
  scratch_ = real_allocate(static_cast<unsigned long>(n_values), "time_correction_solutions record");
  if (hysteresis_in_run()) solved_ = real_allocate(static_cast<unsigned long>(n_values), "solved record");
  // With PHI_OPTION 1 a steady-current step solves for the scalar
  // potential itself: it is no state the next step starts from (the step
  // matrices leave it without rate), and a record's potential is the one
  // its own step solved. The correction's change of it stays out of the
  // records: added to the corrected step's record it entered that step's
  // fields, whose potential the replay takes as the mean of the step's and
  // the next one's: a bar on a sine current lost half of PHI_OPTION 0's
  // loss at that step after the simplified correction (THETA 1 and 2/3).
  // Kept out, every step loses PHI_OPTION 0's to 1e-11 of I^2 R (the rates
  // of A still take the corrected state).
  if (Phi_option != 0 && calculation.STEADY_CURRENT != 0 && calculation.TRANSIENT != 0 && calculation.dielectric == 0)
    potential_flags_ = set_phi_index(n_values, no_nodes, nodes);
}

void CorrectionReplay::keep_potentials_out(double *const *records, int count) {
  if (potential_flags_ == nullptr) return;
  for (int i = 0; i < n_; ++i) {
    if (potential_flags_[i] != 0) continue;
    for (int k = 0; k < count; ++k) records[k][i] -= scratch_[i];
    scratch_[i] = 0.0;
  }
}

CorrectionReplay::~CorrectionReplay() {
  if (period_ == 0) return;
  FREE(&scratch_, "time_correction_solutions record");
  if (solved_ != nullptr) FREE(&solved_, "solved record");
  if (potential_flags_ != nullptr) FREE(&potential_flags_, "potential_index");
  close_time_periodic_correction_replay();
}

void CorrectionReplay::advance(int newest, const int *steps, double **x) {
  if (period_ == 0) return;
  constexpr int kMaxWindow = 4;
  double *vectors[kMaxWindow + 1];
  const int older = newest < kMaxWindow ? newest : kMaxWindow;
  for (int k = 0; k < older; ++k) vectors[k] = x[k];
  vectors[older] = scratch_;
  read_step_ = -1;
  while (!ended_ && record_step() < steps[newest]) {
    if (read_time_periodic_correrction(n_, older + 1, vectors) == 0) {
      // The solve ended before this correction: the records that follow
      // go on from the uncorrected solution.
      if (next_ > made_) {
        ended_ = true;
        return;
      }
      error_message("**** file %s holds no correction of step %ld: the replay stops at step %d. Job stops. ****\n",
                    name_time_correction_solutions, record_step(), steps[newest]);
      EXIT(1);
    }
    read_step_ = record_step();
    keep_potentials_out(vectors, older);
    ++next_;
  }
}

void CorrectionReplay::at_record(int step, double *x) {
  if (period_ == 0) return;
  while (!ended_ && record_step() <= step) {
    const bool here = record_step() == step;
    double *vectors[2] = {x, scratch_};
    // With count 1 the record is read and added to nothing.
    if (read_time_periodic_correrction(n_, here ? 2 : 1, here ? vectors : vectors + 1) == 0) {
      if (next_ > made_) {
        ended_ = true;
        return;
      }
      error_message("**** file %s holds no correction of step %ld: the replay stops at step %d. Job stops. ****\n",
                    name_time_correction_solutions, record_step(), step);
      EXIT(1);
    }
    if (here) keep_potentials_out(vectors, 1);
    ++next_;
  }
}

void CorrectionReplay::hysteresis_path(int h, int newest, const int *steps, double *const *x) {
  if (period_ == 0 || solved_ == nullptr || read_step_ < 0) return;
  if (h < newest && steps[h] == read_step_) {
    // x[h] holds the corrected state, not yet walked: the solved one first.
    for (int i = 0; i < n_; ++i) solved_[i] = x[h][i] - scratch_[i];
    hysteresis_replay_step(solved_);
  } else if (h == newest && h >= 1 && steps[h - 1] == read_step_) {
    // The solved state was walked as the newest record: now the corrected one.
    hysteresis_replay_step(x[h - 1]);
  }
}
