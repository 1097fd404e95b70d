/*
 * Runs the matrix product, the residual and the incomplete LU substitution of an asymmetric system
 * on a team of threads, for real and complex values. The constructor cuts the rows into blocks,
 * lays out a window for the upper terms that leave each block, regroups the upper factor by row
 * and schedules both substitution sweeps by dependency levels. Products then write to own rows and
 * windows, meet, and gather the windows; the sweeps instead wait row by row on progress counters.
 * Windows, counters and timings belong to the operator and change in const methods, so one
 * operator serves one call at a time.
 */
#include "solvers/ilu_threads.h"

#include <omp.h>

#include "solvers/solver_output.h"

namespace krylov {

// The off-diagonal values of U are copied here, while L and the diagonal of U are read from the
// given arrays at each call; a factor changed later needs a new operator.
IluTeamOperator::IluTeamOperator(const IluOperator &op, int threads)
    : n(op.n), op_(op), team_(op.n, threads), width_(op.complex ? 2 : 1) {
  const int T = team_.threads();
  // One thread needs none of the tables below, as the public methods then hand over to op_.
  if (T == 1 || n <= 0) return;
  const int *rp = op.rp, *index = op.index;
  const int W = width_;
  // Blocks of rows and the windows of the rows before each block that its
  // upper terms reach.
  first_.assign(T + 1, n);
  low_.assign(T, 0);
  window_at_.assign(T + 1, 0);
  for (int t = 0; t < T; t++) {
    int f, e;
    solver_block_range(n, T, t, &f, &e);
    first_[t] = f;
    // Only the first entry of each row is looked at, so it must carry the row's smallest column; a
    // smaller one further on would fall before the window.
    int low = f;
    for (int i = f; i < e; i++)
      if (rp[i] < rp[i + 1] - 1 && index[rp[i]] < low) low = index[rp[i]];
    low_[t] = low;
    // For blocks [0,4) and [4,8) with low = 2 in the second, the first window is empty and the
    // second holds rows 2 and 3.
    window_at_[t + 1] = window_at_[t] + (long)W * (f - low);
  }
  windows_.assign(window_at_[T], 0.0);
  // Upper factor entries by row: rows i ascending, so each list is by ascending i.
  upper_start_.assign(n + 1, 0);
  // Counts go one place up so that the running sum turns them into starts. If row 1 has column 0
  // and row 2 has columns 0 and 1, the starts become 0, 2, 3, 3.
  for (int i = 0; i < n; i++)
    for (int k = rp[i]; k < rp[i + 1] - 1; k++) upper_start_[index[k] + 1]++;
  for (int j = 0; j < n; j++) upper_start_[j + 1] += upper_start_[j];
  upper_row_.resize(upper_start_[n]);
  upper_values_.resize((size_t)W * upper_start_[n]);
  // Next free place in each list; upper_start_ itself must stay intact for the sweeps.
  std::vector<int> fill(upper_start_.begin(), upper_start_.end() - 1);
  for (int i = 0; i < n; i++)
    for (int k = rp[i]; k < rp[i + 1] - 1; k++) {
      int q = fill[index[k]]++;
      upper_row_[q] = i;
      for (int w = 0; w < W; w++) upper_values_[(size_t)W * q + w] = op.U[(size_t)W * k + w];
    }
  // Forward: row i reads the rows of its lower entries; backward: row j
  // reads the rows that hold its upper entries.
  std::vector<int> level(n);
  std::vector<double> work(n);
  for (int i = 0; i < n; i++) {
    // A row lies one level above the highest row it reads, and rows without lower entries get
    // level 0. A full 3-row pattern gives levels 0, 1, 2.
    int l = 0;
    for (int k = rp[i]; k < rp[i + 1] - 1; k++)
      if (level[index[k]] + 1 > l) l = level[index[k]] + 1;
    level[i] = l;
    work[i] = rp[i + 1] - rp[i];
  }
  forward_ = RowSchedule(n, T, level, work);
  // Descending j lets level be reused: the rows read here are later ones, whose forward levels
  // have already been replaced by backward ones.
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

// A row of the own block gets its terms in the order of the one-thread
// product: its start value, its lower sum and diagonal term (the complex
// kernel takes the diagonal term first), the upper terms of the later rows
// of the block by ascending row, then the windows of the later blocks.
void IluTeamOperator::product_share(int t, double f, const double *in, const double *init, double *out) const {
  const int *rp = op_.rp, *index = op_.index;
  const double *lo = op_.lower, *u = op_.upper;
  const int first = first_[t], end = first_[t + 1], low = low_[t], W = width_;
  double *win = windows_.data() + window_at_[t];
  for (long k = (long)W * first; k < (long)W * end; k++) out[k] = init != nullptr ? init[k] : 0.0;
  for (long k = 0; k < (long)W * (first - low); k++) win[k] = 0;
  if (W == 1) {
    for (int i = first; i < end; i++) {
      const int g = rp[i + 1] - 1;
      const double ti = f * in[i];
      double s = 0;
      for (int k = rp[i]; k < g; k++) {
        const int j = index[k];
        s += lo[k] * in[j];
        // An entry (i, j) also stands for the upper term (j, i). Row j may belong to an earlier
        // block, which its own thread is writing, so such a term goes to this thread's window.
        if (j >= first)
          out[j] += u[k] * ti;
        else
          win[j - low] += u[k] * ti;
      }
      out[i] += f * s;
      out[i] += u[g] * ti;
    }
  } else {
    for (int i = first; i < end; i++) {
      const int g = rp[i + 1] - 1;
      const double tr = f * in[2 * i], ti = f * in[2 * i + 1];
      double sr = 0, si = 0;
      for (int k = rp[i]; k < g; k++) {
        const int j = index[k];
        const double ur = u[2 * k], ui = u[2 * k + 1];
        double *o = j >= first ? out + 2 * j : win + 2 * (j - low);
        o[0] += ur * tr - ui * ti;
        o[1] += ur * ti + ui * tr;
        const double lr = lo[2 * k], li = lo[2 * k + 1];
        sr += lr * in[2 * j] - li * in[2 * j + 1];
        si += lr * in[2 * j + 1] + li * in[2 * j];
      }
      out[2 * i] += u[2 * g] * tr - u[2 * g + 1] * ti;
      out[2 * i + 1] += u[2 * g] * ti + u[2 * g + 1] * tr;
      out[2 * i] += f * sr;
      out[2 * i + 1] += f * si;
    }
  }
  // The windows of later blocks are complete only once all threads have arrived here.
  team_.meet();
  const int T = team_.threads();
  for (int s = t + 1; s < T; s++) {
    // Skips windows that start past this block, empty ones among them.
    if (low_[s] >= end) continue;
    const int from = low_[s] > first ? low_[s] : first, to = first_[s] < end ? first_[s] : end;
    const double *w = windows_.data() + window_at_[s];
    for (long k = (long)W * from; k < (long)W * to; k++) out[k] += w[k - (long)W * low_[s]];
  }
}

void IluTeamOperator::product(const double *in, double *out) const {
  if (team_.threads() == 1) return op_.product(in, out);
  team_.threads_do([&](int t) { product_share(t, 1.0, in, nullptr, out); });
}

double IluTeamOperator::residual(const double *b, const double *x, double *r) const {
  if (team_.threads() == 1) return op_.residual(b, x, r);
  const int W = width_;
  return team_.sum_of_threads<double>([&](int t, int first, int end) {
    // On return the own rows of r are final, since only thread t adds to them, so they can be
    // summed without another barrier.
    product_share(t, -1.0, x, b, r);
    double s = 0;
    for (long k = (long)W * first; k < (long)W * end; k++) s += r[k] * r[k];
    return s;
  });
}

void IluTeamOperator::precondition(const double *in, double *out) const {
  if (team_.threads() == 1) return op_.precondition(in, out);
  // The first four calls try both ways; later each 32nd call tries the
  // slower one again.
  const long c = calls_++;
  // Call 31, 63 and so on goes to the slower way, so a change in machine load can reverse the
  // choice.
  const int faster = seconds_[1] < seconds_[0] ? 1 : 0;
  const int way = c < 4 ? (int)(c % 2) : (c % 32 == 31 ? 1 - faster : faster);
  const double start = omp_get_wtime();
  if (way == 1)
    precondition_on_threads(in, out);
  else
    op_.precondition(in, out);
  const double took = omp_get_wtime() - start;
  // The first time of each way is stored as it is, later ones are smoothed: 0.8 ms followed by 0.4
  // ms gives 0.7 ms.
  seconds_[way] = c < 2 ? took : 0.75 * seconds_[way] + 0.25 * took;
}

// Each row as the one-thread substitution forms it: forward from the rows
// of its lower entries; backward from the later rows by descending row.
void IluTeamOperator::precondition_on_threads(const double *in, double *out) const {
  const int *rp = op_.rp, *index = op_.index, *us = upper_start_.data(), *ur = upper_row_.data();
  const double *L = op_.L, *U = op_.U, *uv = upper_values_.data();
  const bool complex = op_.complex;
  team_.threads_do([&](int t) {
    // Cleared before the meeting point, so no thread can enter the backward sweep and take a count
    // left from the previous call as progress.
    backward_done_[t].done.store(0, std::memory_order_relaxed);
    std::atomic<int> &forward_mine = forward_done_[t].done;
    for (int q = forward_.start[t]; q < forward_.start[t + 1]; q++) {
      const int i = forward_.rows[q], g = rp[i + 1] - 1;
      // Rows of other threads must be finished before they are read; own rows rely on the order of
      // the schedule.
      for (int k = rp[i]; k < g; k++)
        if (forward_.owner[index[k]] != t) wait_for_row(forward_, forward_done_.data(), index[k]);
      if (!complex) {
        double s = in[i];
        for (int k = rp[i]; k < g; k++) s -= L[k] * out[index[k]];
        // The diagonal place of L is a multiplier: in = 6, L = 2, an earlier out of 1 and L[g] =
        // 0.5 give (6 - 2) * 0.5 = 2.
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
      // The count is relative to this thread's list, so its third row stores 3. The release order
      // makes out[i] visible to a thread that acquires the count.
      forward_mine.store(q - forward_.start[t] + 1, std::memory_order_release);
    }
    // Row j may have been solved forward by another thread than the one that now overwrites it, so
    // the whole forward sweep must end first.
    team_.meet();
    // No thread reads forward counts after the meeting point, so they can be cleared for the next
    // call.
    forward_mine.store(0, std::memory_order_relaxed);
    std::atomic<int> &backward_mine = backward_done_[t].done;
    for (int q = backward_.start[t]; q < backward_.start[t + 1]; q++) {
      const int j = backward_.rows[q], g = rp[j + 1] - 1;
      for (int p = us[j]; p < us[j + 1]; p++)
        if (backward_.owner[ur[p]] != t) wait_for_row(backward_, backward_done_.data(), ur[p]);
      if (!complex) {
        double s = out[j];
        // Running from the last row down keeps the order of subtraction, and so the rounding, of
        // the one-thread sweep.
        for (int p = us[j + 1] - 1; p >= us[j]; p--) s -= uv[p] * out[ur[p]];
        out[j] = s * U[g];
      } else {
        double sr = out[2 * j], si = out[2 * j + 1];
        for (int p = us[j + 1] - 1; p >= us[j]; p--) {
          const int i = ur[p];
          const double xr = out[2 * i], xi = out[2 * i + 1];
          sr -= uv[2 * p] * xr - uv[2 * p + 1] * xi;
          si -= uv[2 * p] * xi + uv[2 * p + 1] * xr;
        }
        out[2 * j] = sr * U[2 * g] - si * U[2 * g + 1];
        out[2 * j + 1] = sr * U[2 * g + 1] + si * U[2 * g];
      }
      backward_mine.store(q - backward_.start[t] + 1, std::memory_order_release);
    }
  });
}

// The level counts show how much the sweeps can share out: a tridiagonal pattern chains all rows,
// one per level, and leaves nothing to run side by side.
void ilu_threads_line(const IluTeamOperator &op) {
  check_printf("Threads of the asymmetric solve =%d, levels of the substitution =%d %d\n", op.team().threads(),
               op.forward_levels(), op.backward_levels());
}

}  // namespace krylov
