#include "solvers/ilu_threads.h"

#include <omp.h>

namespace krylov {

IluTeamOperator::IluTeamOperator(const IluOperator &op, int threads)
    : n(op.n), op_(op), team_(op.n, threads) {
  const int T = team_.threads();
  if (T == 1 || n <= 0) return;
  const int *rp = op.rp, *index = op.index;
  // Upper entries by row: rows i ascending, so each list is by ascending i.
  upper_start_.assign(n + 1, 0);
  for (int i = 0; i < n; i++)
    for (int k = rp[i]; k < rp[i + 1] - 1; k++) upper_start_[index[k] + 1]++;
  for (int j = 0; j < n; j++) upper_start_[j + 1] += upper_start_[j];
  upper_pos_.resize(upper_start_[n]);
  upper_row_.resize(upper_start_[n]);
  std::vector<int> fill(upper_start_.begin(), upper_start_.end() - 1);
  for (int i = 0; i < n; i++)
    for (int k = rp[i]; k < rp[i + 1] - 1; k++) {
      int q = fill[index[k]]++;
      upper_pos_[q] = k;
      upper_row_[q] = i;
    }
  // Forward: row i reads the rows of its lower entries; backward: row j
  // reads the rows that hold its upper entries.
  std::vector<int> level(n);
  std::vector<double> work(n);
  for (int i = 0; i < n; i++) {
    int l = 0;
    for (int k = rp[i]; k < rp[i + 1] - 1; k++)
      if (level[index[k]] + 1 > l) l = level[index[k]] + 1;
    level[i] = l;
    work[i] = rp[i + 1] - rp[i];
  }
  forward_ = RowSchedule(n, T, level, work);
  for (int j = n - 1; j >= 0; j--) {
    int l = 0;
    for (int q = upper_start_[j]; q < upper_start_[j + 1]; q++)
      if (level[upper_row_[q]] + 1 > l) l = level[upper_row_[q]] + 1;
    level[j] = l;
    work[j] = 1 + upper_start_[j + 1] - upper_start_[j];
  }
  backward_ = RowSchedule(n, T, level, work);
  forward_done_ = std::vector<Progress>(T);
  backward_done_ = std::vector<Progress>(T);
}

// Row j gets its terms in the order of the one-thread product: its lower
// sum and its diagonal term (the complex kernel takes the diagonal term
// first), then the upper terms of the later rows by ascending row.
void IluTeamOperator::product_rows(int first, int end, double f, const double *in, const double *init,
                                   double *out) const {
  const int *rp = op_.rp, *index = op_.index, *us = upper_start_.data(), *up = upper_pos_.data(),
            *ur = upper_row_.data();
  const double *lo = op_.lower, *u = op_.upper;
  if (!op_.complex) {
    for (int j = first; j < end; j++) {
      const int g = rp[j + 1] - 1;
      double s = 0;
      for (int k = rp[j]; k < g; k++) s += lo[k] * in[index[k]];
      double acc = init != nullptr ? init[j] : 0.0;
      acc += f * s;
      acc += u[g] * (f * in[j]);
      for (int q = us[j]; q < us[j + 1]; q++) acc += u[up[q]] * (f * in[ur[q]]);
      out[j] = acc;
    }
    return;
  }
  for (int j = first; j < end; j++) {
    const int g = rp[j + 1] - 1;
    double sr = 0, si = 0;
    for (int k = rp[j]; k < g; k++) {
      const int c = index[k];
      const double lr = lo[2 * k], li = lo[2 * k + 1];
      sr += lr * in[2 * c] - li * in[2 * c + 1];
      si += lr * in[2 * c + 1] + li * in[2 * c];
    }
    double ar = init != nullptr ? init[2 * j] : 0.0, ai = init != nullptr ? init[2 * j + 1] : 0.0;
    double tr = f * in[2 * j], ti = f * in[2 * j + 1];
    ar += u[2 * g] * tr - u[2 * g + 1] * ti;
    ai += u[2 * g] * ti + u[2 * g + 1] * tr;
    ar += f * sr;
    ai += f * si;
    for (int q = us[j]; q < us[j + 1]; q++) {
      const int k = up[q], i = ur[q];
      tr = f * in[2 * i];
      ti = f * in[2 * i + 1];
      ar += u[2 * k] * tr - u[2 * k + 1] * ti;
      ai += u[2 * k] * ti + u[2 * k + 1] * tr;
    }
    out[2 * j] = ar;
    out[2 * j + 1] = ai;
  }
}

void IluTeamOperator::product(const double *in, double *out) const {
  if (team_.threads() == 1) return op_.product(in, out);
  team_.rows([&](int first, int end) { product_rows(first, end, 1.0, in, nullptr, out); });
}

double IluTeamOperator::residual(const double *b, const double *x, double *r) const {
  if (team_.threads() == 1) return op_.residual(b, x, r);
  const int W = op_.complex ? 2 : 1;
  return team_.sum<double>([&](int first, int end) {
    product_rows(first, end, -1.0, x, b, r);
    double s = 0;
    for (long k = (long)W * first; k < (long)W * end; k++) s += r[k] * r[k];
    return s;
  });
}

// Each row as the one-thread substitution forms it: forward from the rows
// of its lower entries; backward from the later rows by descending row.
void IluTeamOperator::precondition(const double *in, double *out) const {
  if (team_.threads() == 1) return op_.precondition(in, out);
  const int *rp = op_.rp, *index = op_.index, *us = upper_start_.data(), *up = upper_pos_.data(),
            *ur = upper_row_.data();
  const double *L = op_.L, *U = op_.U;
  const bool complex = op_.complex;
  team_.threads_do([&](int t) {
    backward_done_[t].done.store(0, std::memory_order_relaxed);
    std::atomic<int> &forward_mine = forward_done_[t].done;
    for (int q = forward_.start[t]; q < forward_.start[t + 1]; q++) {
      const int i = forward_.rows[q], g = rp[i + 1] - 1;
      for (int k = rp[i]; k < g; k++)
        if (forward_.owner[index[k]] != t) wait_for_row(forward_, forward_done_.data(), index[k]);
      if (!complex) {
        double s = in[i];
        for (int k = rp[i]; k < g; k++) s -= L[k] * out[index[k]];
        out[i] = s * L[g];
      } else {
        double sr = in[2 * i], si = in[2 * i + 1];
        for (int k = rp[i]; k < g; k++) {
          const int j = index[k];
          sr -= L[2 * k] * out[2 * j] - L[2 * k + 1] * out[2 * j + 1];
          si -= L[2 * k] * out[2 * j + 1] + L[2 * k + 1] * out[2 * j];
        }
        out[2 * i] = sr * L[2 * g] - si * L[2 * g + 1];
        out[2 * i + 1] = sr * L[2 * g + 1] + si * L[2 * g];
      }
      forward_mine.store(q - forward_.start[t] + 1, std::memory_order_release);
    }
    team_.meet();
    forward_mine.store(0, std::memory_order_relaxed);
    std::atomic<int> &backward_mine = backward_done_[t].done;
    for (int q = backward_.start[t]; q < backward_.start[t + 1]; q++) {
      const int j = backward_.rows[q], g = rp[j + 1] - 1;
      for (int p = us[j]; p < us[j + 1]; p++)
        if (backward_.owner[ur[p]] != t) wait_for_row(backward_, backward_done_.data(), ur[p]);
      if (!complex) {
        double s = out[j];
        for (int p = us[j + 1] - 1; p >= us[j]; p--) s -= U[up[p]] * out[ur[p]];
        out[j] = s * U[g];
      } else {
        double sr = out[2 * j], si = out[2 * j + 1];
        for (int p = us[j + 1] - 1; p >= us[j]; p--) {
          const int k = up[p], i = ur[p];
          const double xr = out[2 * i], xi = out[2 * i + 1];
          sr -= U[2 * k] * xr - U[2 * k + 1] * xi;
          si -= U[2 * k] * xi + U[2 * k + 1] * xr;
        }
        out[2 * j] = sr * U[2 * g] - si * U[2 * g + 1];
        out[2 * j + 1] = sr * U[2 * g + 1] + si * U[2 * g];
      }
      backward_mine.store(q - backward_.start[t] + 1, std::memory_order_release);
    }
  });
}

}  // namespace krylov
