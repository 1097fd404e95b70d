#include "post/correction_replay.h"

#include "analysis/time_periodic_correction.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"

CorrectionReplay::CorrectionReplay(int n_values) : n_(n_values) {
  if (time_periodic_correction == nullptr || n_values <= 0) return;
  // With N_BACK the correction of period k acts on the solution of step
  // k (N - N_BACK), from which the steps after it were computed again.
  period_ = time_periodic_correction->n_correct - time_periodic_correction->n_back;
  scratch_ = real_allocate(static_cast<unsigned long>(n_values), "time_correction_solutions record");
}

CorrectionReplay::~CorrectionReplay() {
  if (period_ == 0) return;
  FREE(&scratch_, "time_correction_solutions record");
  close_time_periodic_correction_replay();
}

void CorrectionReplay::advance(int newest, const int *steps, double **x) {
  if (period_ == 0) return;
  constexpr int kMaxWindow = 4;
  double *vectors[kMaxWindow + 1];
  const int older = newest < kMaxWindow ? newest : kMaxWindow;
  for (int k = 0; k < older; ++k) vectors[k] = x[k];
  vectors[older] = scratch_;
  while (static_cast<long>(next_) * period_ < steps[newest]) {
    if (read_time_periodic_correrction(n_, older + 1, vectors) == 0) {
      error_message("**** file %s holds no correction of step %ld: the replay stops at step %d. Job stops. ****\n",
                    name_time_correction_solutions, static_cast<long>(next_) * period_, steps[newest]);
      EXIT(1);
    }
    ++next_;
  }
}
