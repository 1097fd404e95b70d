// The product with an asymmetric matrix on its lower profile and the
// substitution with its incomplete LU factor on a thread team. The
// substitution gives every value as the one-thread kernel forms it (the same
// terms added in the same order); the product differs from the one-thread
// one only where a row gets terms from the rows of another thread's block,
// which are summed in that thread's window first.
#pragma once

#include <vector>

#include "solvers/krylov_frame.h"
#include "solvers/row_schedule.h"

namespace krylov {

// The record of one solve on `threads` threads (built from the profile and
// the factor; the caller keeps it while the solve runs). Each thread owns a
// block of rows (solver_block_range). The product: each thread multiplies
// its rows, adds the upper terms that fall in its own block directly and
// those of earlier blocks into a window of its own, which the owners of
// those rows add after a meeting, in thread order. The forward substitution
// runs the rows in the order of their dependencies (a row starts when the
// rows it reads are done), the backward one likewise with a copy of the
// upper factor by rows, after a meeting of the team. Its rows meet twice per
// level; where that costs more than it gains (narrow levels, or threads that
// other processes keep off their cores) the calling thread substitutes alone:
// both ways give the same bits, so the record times them now and then and
// takes the faster.
class IluTeamOperator {
 public:
  IluTeamOperator(const IluOperator &op, int threads);
  int n;
  const RowTeam &team() const { return team_; }
  const IluOperator &plain() const { return op_; }
  void product(const double *in, double *out) const;
  void precondition(const double *in, double *out) const;
  // The substitution always in dependency order on the threads.
  void precondition_on_threads(const double *in, double *out) const;
  double residual(const double *b, const double *x, double *r) const;
  int forward_levels() const { return forward_.levels; }
  int backward_levels() const { return backward_.levels; }

 private:
  // Thread t's share of out = init + f A in (init may be null: zero); meets
  // inside.
  void product_share(int t, double f, const double *in, const double *init, double *out) const;
  IluOperator op_;
  RowTeam team_;
  int width_;
  // Thread t's rows [first_[t], first_[t + 1]); its window holds rows
  // [low_[t], first_[t]) at window_at_[t] (doubles).
  std::vector<int> first_, low_;
  std::vector<long> window_at_;
  mutable std::vector<double> windows_;
  // For row j: the rows i > j that hold an upper factor entry of column j,
  // by ascending i, at [upper_start[j], upper_start[j + 1]), and those
  // entries (upper_values_, width_ doubles each).
  std::vector<int> upper_start_, upper_row_;
  std::vector<double> upper_values_;
  RowSchedule forward_, backward_;
  mutable std::vector<Progress> forward_done_, backward_done_;
  // Substitutions so far; seconds per substitution, alone [0] and on the
  // threads [1] (running means).
  mutable long calls_ = 0;
  mutable double seconds_[2] = {0, 0};
};

// "Threads of the asymmetric solve =T, levels of the substitution =F B" on
// the check file.
void ilu_threads_line(const IluTeamOperator &op);

}  // namespace krylov
