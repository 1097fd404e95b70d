// The complex symmetric solvers of complex_ic_solvers.cpp (COCG, COCR and
// their quasi-minimal-residual forms) on a team of numthreads threads, with
// the one-thread incomplete Cholesky factor. Each thread keeps the rows
// [f, e) of its block of rows: it multiplies its share of the matrix,
// substitutes its block (two block sweeps each way, see Team::precondition)
// and updates its own rows of every vector. Every thread forms the scalars
// of an iteration from the per-thread partial sums, added in thread order,
// and holds its own copy of the convergence frame, so all threads take the
// same decisions without a thread working alone; the team meets only where
// a thread reads rows of another (before and inside a product and a
// substitution) and after each set of partial sums. At a given thread count
// the iterates are the same from run to run.
//
// The opening (|b|, the start residual, the start from zero when closer) and
// the rare exits (breakdown, limit) are those of the one-thread solvers, run
// on the calling thread.
#include <omp.h>

#include <cmath>
#include <vector>

#include "solvers/block_interface_order.h"
#include "solvers/krylov_frame.h"
#include "solvers/krylov_solvers.h"
#include "solvers/solver_output.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"
#include "solvers/symmetric_kernels.h"

using namespace krylov;

namespace {

// Slots of one thread's partial sums, a cache line apart from the next
// thread's. A slot is written in one phase of an iteration and read by all
// after the next meeting; no slot is written again before a later meeting.
enum Slot { kBeginRe, kBeginIm, kBegin2Re, kBegin2Im, kDenRe, kDenIm, kRr, kRzRe, kRzIm, kSs, kNewRe, kNewIm,
            kTrue, kSlots };
struct alignas(64) Partial {
  double v[16];
};
static_assert(kSlots <= 16, "slots of a thread's partial sums");

struct Team {
  int n, T;
  const int *rp, *index;
  const double *a, *L, *Diag;
  const int *low;    // per thread: the lowest row its block couples to
  const int *first;  // per thread: its first row
  const int *band;   // per thread: one past its last row that couples to an earlier block
  Partial *part;
  SolverTeamBarrier *meet;
  const BlockInterfaceOrder *order;  // the interface form of the factor, or null

  void product(const double *v, double *y, int t, int f, int e) const {
    dprodm_openmp_from_complex(n, rp, index, a, v, y, t, f, e, low[t], meet);
  }
  double *y1, *y2;  // scratch of the two-sweep substitution (2 n each)

  // z = M^-1 r on the own rows (meets inside; z's own rows final at the end).
  void precondition(const double *r, double *z, int t, int f, int e) const;
  double sum(int slot) const {
    double s = 0;
    for (int t = 0; t < T; t++) s += part[t].v[slot];
    return s;
  }
  Cx sum(int re, int im) const { return Cx(sum(re), sum(im)); }
  void put(int t, int re, int im, Cx c) const {
    part[t].v[re] = c.re;
    part[t].v[im] = c.im;
  }
  // r = b - A x on the own rows (r receives the product); the own part of |r|^2.
  // x must be complete; the product meets inside.
  double residual(const double *b, const double *x, double *r, int t, int f, int e) const {
    product(x, r, t, f, e);
    double rr = 0;
    for (long k = 2L * f; k < 2L * e; k++) {
      r[k] = b[k] - r[k];
      rr += r[k] * r[k];
    }
    return rr;
  }
};

// sum u_k v_k over rows [f, e).
Cx dotu_rows(int f, int e, const double *u, const double *v) {
  Cx s(0);
  for (long k = f; k < e; k++) s = s + Elem<Cx>::get(u, k) * Elem<Cx>::get(v, k);
  return s;
}
void copy_rows(int f, int e, const double *from, double *to) {
  for (long k = 2L * f; k < 2L * e; k++) to[k] = from[k];
}

// z = F^T Diag F r with F = (I - B^-1 N) B^-1, the forward substitution of
// the whole factor L = B + N (B its diagonal blocks, N the couplings to
// earlier blocks) cut after its second sweep; F^T is the backward one, so the
// preconditioner stays complex symmetric. Meets twice.
void Team::precondition(const double *r, double *z, int t, int f, int e) const {
  if (order != nullptr) {
    interface_form_precondition_complex(*order, L, Diag, r, z, t, f, e < n ? e : n, meet);
    return;
  }
  // Forward, first sweep: y1 = B^-1 r on the own rows.
  for (int i = f; i < e; i++) {
    int g = rp[i + 1] - 1;
    double sr = r[2 * i], si = r[2 * i + 1];
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      if (j < f) continue;
      sr -= L[2 * p] * y1[2 * j] - L[2 * p + 1] * y1[2 * j + 1];
      si -= L[2 * p] * y1[2 * j + 1] + L[2 * p + 1] * y1[2 * j];
    }
    y1[2 * i] = sr;
    y1[2 * i + 1] = si;
  }
  meet->wait();
  // Second sweep: z = B^-1 (r - N y1), then the pivots.
  for (int i = f; i < e; i++) {
    int g = rp[i + 1] - 1;
    double sr = r[2 * i], si = r[2 * i + 1];
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      const double *v = j < f ? y1 : z;
      sr -= L[2 * p] * v[2 * j] - L[2 * p + 1] * v[2 * j + 1];
      si -= L[2 * p] * v[2 * j + 1] + L[2 * p + 1] * v[2 * j];
    }
    z[2 * i] = sr;
    z[2 * i + 1] = si;
  }
  for (int i = f; i < e; i++) {
    double zr = z[2 * i], zi = z[2 * i + 1];
    z[2 * i] = zr * Diag[2 * i] - zi * Diag[2 * i + 1];
    z[2 * i + 1] = zr * Diag[2 * i + 1] + zi * Diag[2 * i];
  }
  // Backward, first sweep: y2 = B^-T z on the own rows, and with it N^T y2:
  // each row's couplings to earlier rows (rows [f, band) have them) go into
  // the thread's accumulator (rows [low, f)) as soon as its y2 is final; the
  // owners sum the accumulators in thread order.
  double *acc = t > 0 ? rhs_openmp + (long)(t - 1) * 2 * n : nullptr;
  if (t > 0)
    for (long k = 2L * low[t]; k < 2L * f; k++) acc[k] = 0;
  copy_rows(f, e, z, y2);
  for (int i = e - 1; i >= f; i--) {
    int g = rp[i + 1] - 1;
    double yr = y2[2 * i], yi = y2[2 * i + 1];
    if (i >= band[t]) {
      for (int p = rp[i]; p < g; p++) {
        int j = index[p] - 1;
        y2[2 * j] -= L[2 * p] * yr - L[2 * p + 1] * yi;
        y2[2 * j + 1] -= L[2 * p] * yi + L[2 * p + 1] * yr;
      }
      continue;
    }
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      if (j < f) {
        acc[2 * j] += L[2 * p] * yr - L[2 * p + 1] * yi;
        acc[2 * j + 1] += L[2 * p] * yi + L[2 * p + 1] * yr;
      } else {
        y2[2 * j] -= L[2 * p] * yr - L[2 * p + 1] * yi;
        y2[2 * j + 1] -= L[2 * p] * yi + L[2 * p + 1] * yr;
      }
    }
  }
  meet->wait();
  // Second sweep: z = B^-T (z - N^T y2), the later threads' parts taken in
  // thread order.
  for (int k = t + 1; k < T; k++) {
    const double *o = rhs_openmp + (long)(k - 1) * 2 * n;
    int from = low[k] > f ? low[k] : f, to = first[k] < e ? first[k] : e;
    for (long j = 2L * from; j < 2L * to; j++) z[j] -= o[j];
  }
  for (int i = e - 1; i >= f; i--) {
    int g = rp[i + 1] - 1;
    double zr = z[2 * i], zi = z[2 * i + 1];
    for (int p = rp[i]; p < g; p++) {
      int j = index[p] - 1;
      if (j < f) continue;
      z[2 * j] -= L[2 * p] * zr - L[2 * p + 1] * zi;
      z[2 * j + 1] -= L[2 * p] * zi + L[2 * p + 1] * zr;
    }
  }
}

bool block_zero_or_bad(Cx a) { return (a.re == 0 && a.im == 0) || !is_finite(a); }

// The smoothing of QmrSmoothing (complex_ic_solvers.cpp) on the own rows: the
// scalars are each thread's own copy, the same in every thread.
struct TeamSmoothing {
  double *h, *s;
  Cx tau, eta_prev;

  void reset(int f, int e, const double *r, Cx c) {
    copy_rows(f, e, r, s);
    for (long k = 2L * f; k < 2L * e; k++) h[k] = 0;
    tau = c;
    eta_prev = Cx(0);
  }
  // The own part of |s|^2, or NaN when the weights break down.
  double apply(int f, int e, Cx c, Cx alpha, const double *p, const double *r, double *x) {
    Cx eta = c / tau;
    Cx omega = Cx(1) / (Cx(1) + eta);
    tau = tau * eta * omega;
    Cx fh = omega * eta_prev, fp = omega * alpha, fs = Cx(1) - omega;
    eta_prev = eta;
    if (!is_finite(fh) || !is_finite(fp) || !is_finite(fs)) return NAN;
    double ss = 0;
    for (long k = f; k < e; k++) {
      Cx hk = fh * Elem<Cx>::get(h, k) + fp * Elem<Cx>::get(p, k);
      Elem<Cx>::put(h, k, hk);
      Elem<Cx>::put(x, k, Elem<Cx>::get(x, k) + hk);
      Cx sk = omega * Elem<Cx>::get(r, k) + fs * Elem<Cx>::get(s, k);
      Elem<Cx>::put(s, k, sk);
      ss += abs2(sk);
    }
    return ss;
  }
};

// How the team left its loop: stopped by the frame, a breakdown in
// iteration `at` (the calling thread then finishes with the true residual),
// or at the limit.
enum class Exit { Stopped, Breakdown, Limit };

struct TeamSetup {
  int T;
  std::vector<int> low, first, band;
  std::vector<Partial> part;
  SolverTeamBarrier meet;
  std::vector<double> scratch;
  Team team;

  TeamSetup(int n, _SPARSE_MATRIX *A, const BlockInterfaceOrder *order)
      : T(numthreads < 1 ? 1 : numthreads), low(T), first(T), band(T), part(T), meet(T), scratch(order ? 0 : 4L * n),
        team{n,
             T,
             A->profile->row_head_pointers,
             A->profile->index,
             A->matrix_lower,
             A->L,
             A->Diag,
             low.data(),
             first.data(),
             band.data(),
             part.data(),
             &meet,
             order,
             order ? nullptr : scratch.data(),
             order ? nullptr : scratch.data() + 2L * n} {
    check_printf("Threads of the complex solve =%d\n", T);
    solver_team_prepare();
    solver_thread_buffers_allocate(2 * n);
    for (int t = 0; t < T; t++) {
      int f, e;
      solver_block_range(n, T, t, &f, &e);
      first[t] = f;
      low[t] = dprodm_openmp_low_row(team.rp, team.index, f, e < n ? e : n);
      band[t] = f;
      for (int i = f; i < e && i < n; i++)
        for (int p = team.rp[i]; p < team.rp[i + 1] - 1; p++)
          if (team.index[p] - 1 < f) {
            band[t] = i + 1;
            break;
          }
    }
  }
};

// The step of the frame in the team, with rr the squared norm of the
// recurrence's residual: a residual below the tolerance is checked by the
// true residual of x (complete since the last meeting). Keeps the best x and
// puts it back when the frame stops.
Frame::Action judge_step(TeamSetup &setup, Frame &mine, int i, double rr, const double *b, double *x, double *tested,
                         double *best, int t, int f, int e) {
  const Team &S = setup.team;
  const double b2 = mine.rhs_norm2();
  double res = std::sqrt(rr / b2);
  bool restart = false;
  if (res < mine.tolerance()) {
    S.part[t].v[kTrue] = S.residual(b, x, tested, t, f, e);
    setup.meet.wait();
    res = std::sqrt(S.sum(kTrue) / b2);
    restart = !(res < mine.tolerance());
  }
  bool improved = false;
  const Frame::Action act = mine.judge_in_team(i, res, restart, t == 0, &improved);
  if (improved) copy_rows(f, e, x, best);
  if (act == Frame::Stop) copy_rows(f, e, best, x);
  return act;
}

// x += alpha p (not with smoothing, which moves x itself) and r -= alpha q
// on the rows [f, e); the own part of |r|^2.
double step_rows(int f, int e, Cx alpha, const double *p, const double *q, double *x, double *r, bool qmr) {
  double rr = 0;
  for (long k = f; k < e; k++) {
    if (!qmr) Elem<Cx>::put(x, k, Elem<Cx>::get(x, k) + alpha * Elem<Cx>::get(p, k));
    Cx rk = Elem<Cx>::get(r, k) - alpha * Elem<Cx>::get(q, k);
    Elem<Cx>::put(r, k, rk);
    rr += abs2(rk);
  }
  return rr;
}

// What a thread of a team solve holds: its rows [f, e), its copy of the
// frame, and the iteration it is in (left in, once its loop ends).
struct TeamThread {
  int t, f, e;
  Frame mine;
  int at;
};

// A team solve around its iterations: the frame opened on the calling thread
// (r its residual vector, best its best iterate), the team, and the exit.
// iterate(setup, me) runs on every thread from the first iteration and
// returns how the thread left its loop; thread 0's frame and exit are kept. A
// breakdown is finished on the calling thread with the true residual of x
// (into spare), as in the one-thread solvers.
template <class Iterate>
void team_solve(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *r, double *best, double *spare,
                _CG_ITERATION *cg, const BlockInterfaceOrder *order, StopRule rule, Iterate iterate) {
  IcComplexOperator op{n, A};
  Frame frame(cg, n, 2, b, x, best, rule, false);
  if (!frame.open(op, r, false, NonlinearRule::Standard)) return;
  TeamSetup setup(n, A, order);
  Exit exit = Exit::Limit;
  int at = 0;
#pragma omp parallel num_threads(setup.T)
  {
    TeamThread me{omp_get_thread_num(), 0, 0, frame, 1};
    solver_block_range(n, setup.T, me.t, &me.f, &me.e);
    const Exit how = iterate(setup, me);
    if (me.t == 0) {
      frame = me.mine;
      exit = how;
      at = me.at;
    }
  }
  if (exit == Exit::Breakdown) return frame.breakdown(at, op.residual(b, x, spare));
  if (exit == Exit::Limit) frame.limit_reached(frame.limit());
}

// COCG (qmr: with smoothing); the work vectors of cocg in complex_ic_solvers.cpp.
void block_cocg(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg,
                const BlockInterfaceOrder *order, bool qmr) {
  long v = 2L * n;
  double *r = work, *p = work + v, *z = work + 2 * v, *q = work + 3 * v;
  double *h = work + 4 * v, *s = work + 5 * v;
  double *best = work + (qmr ? 6 : 4) * v;
  double *tested = qmr ? s : r;
  team_solve(n, A, b, x, r, best, q, cg, order, StopRule::DivergingCount, [&](TeamSetup &setup, TeamThread &me) {
    const Team &S = setup.team;
    const int t = me.t, f = me.f, e = me.e;
    Frame &mine = me.mine;
    TeamSmoothing sm{h, s, Cx(0), Cx(0)};
    Cx rho;
    auto begin = [&]() {
      S.precondition(r, z, t, f, e);
      copy_rows(f, e, z, p);
      S.put(t, kBeginRe, kBeginIm, dotu_rows(f, e, r, z));
      setup.meet.wait();
      rho = S.sum(kBeginRe, kBeginIm);
      if (qmr) sm.reset(f, e, r, rho);
    };
    begin();
    Exit how = Exit::Limit;
    int &i = me.at;
    for (; i <= mine.limit(); i++) {
      if (block_zero_or_bad(rho)) {
        how = Exit::Breakdown;
        break;
      }
      setup.meet.wait();  // p complete
      S.product(p, q, t, f, e);
      S.put(t, kDenRe, kDenIm, dotu_rows(f, e, p, q));
      setup.meet.wait();
      Cx pq = S.sum(kDenRe, kDenIm);
      if (block_zero_or_bad(pq)) {
        how = Exit::Breakdown;
        break;
      }
      Cx alpha = rho / pq;
      double rr = step_rows(f, e, alpha, p, q, x, r, qmr);
      S.precondition(r, z, t, f, e);
      S.part[t].v[kRr] = rr;
      S.put(t, kRzRe, kRzIm, dotu_rows(f, e, r, z));
      setup.meet.wait();
      Cx rho_new = S.sum(kRzRe, kRzIm);
      rr = S.sum(kRr);
      if (qmr) {
        S.part[t].v[kSs] = sm.apply(f, e, rho_new, alpha, p, r, x);
        setup.meet.wait();
        rr = S.sum(kSs);
      }
      if (std::isnan(rr)) {
        how = Exit::Breakdown;
        break;
      }
      const Frame::Action act = judge_step(setup, mine, i, rr, b, x, tested, best, t, f, e);
      if (act == Frame::Stop) {
        how = Exit::Stopped;
        break;
      }
      if (act == Frame::Restart) {
        if (qmr) copy_rows(f, e, s, r);
        begin();
        continue;
      }
      Cx beta = rho_new / rho;
      for (long k = f; k < e; k++) Elem<Cx>::put(p, k, Elem<Cx>::get(z, k) + beta * Elem<Cx>::get(p, k));
      rho = rho_new;
    }
    return how;
  });
}

// COCR (qmr: with smoothing); the work vectors of cocr in complex_ic_solvers.cpp.
void block_cocr(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg,
                const BlockInterfaceOrder *order, bool qmr) {
  long v = 2L * n;
  double *r = work, *p = work + v, *z = work + 2 * v, *q = work + 3 * v, *u = work + 4 * v;
  double *h = work + 5 * v, *s = work + 6 * v;
  double *best = work + (qmr ? 7 : 5) * v;
  double *tested = qmr ? s : r;
  team_solve(n, A, b, x, r, best, u, cg, order, StopRule::StagnationMark, [&](TeamSetup &setup, TeamThread &me) {
    const Team &S = setup.team;
    const int t = me.t, f = me.f, e = me.e;
    Frame &mine = me.mine;
    TeamSmoothing sm{h, s, Cx(0), Cx(0)};
    Cx rho;
    auto begin = [&]() {
      S.precondition(r, z, t, f, e);
      setup.meet.wait();  // z complete
      S.product(z, q, t, f, e);
      copy_rows(f, e, z, p);
      S.put(t, kBeginRe, kBeginIm, dotu_rows(f, e, z, q));
      if (qmr) S.put(t, kBegin2Re, kBegin2Im, dotu_rows(f, e, r, z));
      setup.meet.wait();
      rho = S.sum(kBeginRe, kBeginIm);
      if (qmr) sm.reset(f, e, r, S.sum(kBegin2Re, kBegin2Im));
    };
    begin();
    Exit how = Exit::Limit;
    int &i = me.at;
    for (; i <= mine.limit(); i++) {
      if (block_zero_or_bad(rho)) {
        how = Exit::Breakdown;
        break;
      }
      S.precondition(q, u, t, f, e);
      S.put(t, kDenRe, kDenIm, dotu_rows(f, e, q, u));
      setup.meet.wait();
      Cx qu = S.sum(kDenRe, kDenIm);
      if (block_zero_or_bad(qu)) {
        how = Exit::Breakdown;
        break;
      }
      Cx alpha = rho / qu;
      double rr = step_rows(f, e, alpha, p, q, x, r, qmr);
      for (long k = f; k < e; k++) Elem<Cx>::put(z, k, Elem<Cx>::get(z, k) - alpha * Elem<Cx>::get(u, k));
      if (qmr) {
        S.put(t, kRzRe, kRzIm, dotu_rows(f, e, r, z));
        setup.meet.wait();
        S.part[t].v[kSs] = sm.apply(f, e, S.sum(kRzRe, kRzIm), alpha, p, r, x);
      } else {
        S.part[t].v[kRr] = rr;
      }
      setup.meet.wait();  // z (and x) complete, the sums of |r|^2 or |s|^2 in
      rr = S.sum(qmr ? kSs : kRr);
      if (std::isnan(rr)) {
        how = Exit::Breakdown;
        break;
      }
      S.product(z, u, t, f, e);
      S.put(t, kNewRe, kNewIm, dotu_rows(f, e, z, u));
      setup.meet.wait();
      Cx rho_new = S.sum(kNewRe, kNewIm);
      const Frame::Action act = judge_step(setup, mine, i, rr, b, x, tested, best, t, f, e);
      if (act == Frame::Stop) {
        how = Exit::Stopped;
        break;
      }
      if (act == Frame::Restart) {
        if (qmr) copy_rows(f, e, s, r);
        begin();
        continue;
      }
      Cx beta = rho_new / rho;
      for (long k = f; k < e; k++) {
        Elem<Cx>::put(p, k, Elem<Cx>::get(z, k) + beta * Elem<Cx>::get(p, k));
        Elem<Cx>::put(q, k, Elem<Cx>::get(u, k) + beta * Elem<Cx>::get(q, k));
      }
      rho = rho_new;
    }
    return how;
  });
}

}  // namespace

void Block_IC_COCG_complex_openmp(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work,
                                  _CG_ITERATION *cg, const BlockInterfaceOrder *order) {
  block_cocg(n, A, b, x, work, cg, order, false);
}
void Block_IC_COCR_complex_openmp(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work,
                                  _CG_ITERATION *cg, const BlockInterfaceOrder *order) {
  block_cocr(n, A, b, x, work, cg, order, false);
}
void Block_IC_QMRCOCG_complex_openmp(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work,
                                     _CG_ITERATION *cg, const BlockInterfaceOrder *order) {
  block_cocg(n, A, b, x, work, cg, order, true);
}
void Block_IC_QMRCOCR_complex_openmp(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work,
                                     _CG_ITERATION *cg, const BlockInterfaceOrder *order) {
  block_cocr(n, A, b, x, work, cg, order, true);
}
