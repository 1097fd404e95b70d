// The product with an asymmetric matrix on its lower profile and the
// substitution with its incomplete LU factor on a thread team, every value
// as the one-thread kernels form it (the same terms added in the same
// order), so a solve changes with the thread count only through the order
// in which its sums add the threads' partial sums.
#pragma once

#include <vector>

#include "solvers/krylov_frame.h"
#include "solvers/row_schedule.h"

namespace krylov {

// The record of one solve on `threads` threads (built from the profile; the
// caller keeps it while the solve runs). The product takes each row's upper
// terms from the rows that hold them (gathered, not scattered), so threads
// never write the same value. The forward substitution runs the rows in the
// order of their dependencies (a row starts when the rows it reads are
// done), the backward one likewise with the upper entries by row, after a
// meeting of the team.
class IluTeamOperator {
 public:
  IluTeamOperator(const IluOperator &op, int threads);
  int n;
  const RowTeam &team() const { return team_; }
  const IluOperator &plain() const { return op_; }
  void product(const double *in, double *out) const;
  void precondition(const double *in, double *out) const;
  double residual(const double *b, const double *x, double *r) const;
  int forward_levels() const { return forward_.levels; }
  int backward_levels() const { return backward_.levels; }

 private:
  // Rows [first, end) of out = init + f A in (init may be null: zero).
  void product_rows(int first, int end, double f, const double *in, const double *init, double *out) const;
  IluOperator op_;
  RowTeam team_;
  // For row j: the positions k with index[k] == j of the rows i > j, by
  // ascending i (upper_row[q] = i), at [upper_start[j], upper_start[j + 1]).
  std::vector<int> upper_start_, upper_pos_, upper_row_;
  RowSchedule forward_, backward_;
  mutable std::vector<Progress> forward_done_, backward_done_;
};

}  // namespace krylov
