// Building blocks of the Krylov solvers for real and complex systems: the
// scalar types, vector operations on interleaved arrays, the operators of the
// matrix with its incomplete factor, and the convergence frame (relative
// residual, best iterate, stop rules, confirmation by the true residual,
// breakdown, outcome in the controls).
#pragma once
#include <omp.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "solvers/convergence.h"
#include "solvers/solver_threads.h"

struct _CG_ITERATION;
struct _SPARSE_MATRIX;

namespace krylov {

// A complex value; vectors of them are interleaved (real, imaginary) doubles.
// The operators are the plain formulas (no rescaling, no NaN recovery).
struct Cx {
  double re = 0, im = 0;
  Cx() = default;
  Cx(double r, double i = 0) : re(r), im(i) {}
};
inline Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx operator-(Cx a) { return {-a.re, -a.im}; }
inline Cx operator*(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx operator/(Cx a, Cx b) {
  double m = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / m, (a.im * b.re - a.re * b.im) / m};
}
inline bool operator==(Cx a, Cx b) { return a.re == b.re && a.im == b.im; }
inline Cx conj(Cx a) { return {a.re, -a.im}; }
inline double conj(double a) { return a; }
inline double abs2(Cx a) { return a.re * a.re + a.im * a.im; }
inline double abs2(double a) { return a * a; }
inline bool is_finite(Cx a) { return std::isfinite(a.re) && std::isfinite(a.im); }
inline bool is_finite(double a) { return std::isfinite(a); }

// Element access of a vector of n values of T held in doubles.
template <class T> struct Elem;
template <> struct Elem<double> {
  static constexpr int width = 1;
  static double get(const double *v, long k) { return v[k]; }
  static void put(double *v, long k, double a) { v[k] = a; }
};
template <> struct Elem<Cx> {
  static constexpr int width = 2;
  static Cx get(const double *v, long k) { return {v[2 * k], v[2 * k + 1]}; }
  static void put(double *v, long k, Cx a) {
    v[2 * k] = a.re;
    v[2 * k + 1] = a.im;
  }
};

// sum u_k v_k (bilinear, no conjugation).
template <class T> T dotu(long n, const double *u, const double *v) {
  T s = T(0);
  for (long k = 0; k < n; k++) s = s + Elem<T>::get(u, k) * Elem<T>::get(v, k);
  return s;
}
// sum conj(u_k) v_k.
template <class T> T dotc(long n, const double *u, const double *v) {
  T s = T(0);
  for (long k = 0; k < n; k++) s = s + conj(Elem<T>::get(u, k)) * Elem<T>::get(v, k);
  return s;
}
// sum |u_k|^2.
template <class T> double norm2(long n, const double *u) {
  double s = 0;
  for (long k = 0; k < Elem<T>::width * n; k++) s += u[k] * u[k];
  return s;
}
template <class T> void copy(long n, const double *from, double *to) {
  for (long k = 0; k < Elem<T>::width * n; k++) to[k] = from[k];
}
template <class T> void zero(long n, double *v) {
  for (long k = 0; k < Elem<T>::width * n; k++) v[k] = 0;
}
// y = y + a x.
template <class T> void axpy(long n, T a, const double *x, double *y) {
  for (long k = 0; k < n; k++) Elem<T>::put(y, k, Elem<T>::get(y, k) + a * Elem<T>::get(x, k));
}
// y = x + a y.
template <class T> void xpay(long n, const double *x, T a, double *y) {
  for (long k = 0; k < n; k++) Elem<T>::put(y, k, Elem<T>::get(x, k) + a * Elem<T>::get(y, k));
}

// Two sums formed in one pass.
template <class T> struct Two {
  T a = T(0), b = T(0);
};
template <class T> Two<T> operator+(Two<T> u, Two<T> v) { return {u.a + v.a, u.b + v.b}; }

// The vector loops of a solve over n rows: on one thread, or on a team of T
// threads each taking its block of rows (solver_block_range). A sum is formed
// per block and the blocks' sums are added in thread order, so a thread
// count always gives the same sums, and one thread the sums of the plain
// loop. Inside run() the team's threads stay in one parallel region for the
// whole solve and wait between loops at meetings of their own (a brief
// spin, then asleep: SolverTeamBarrier), so that on a machine shared with
// other processes waiting threads leave their cores; outside run() each loop
// opens a region. The record holds the partial sums and the meetings.
class RowTeam {
 public:
  RowTeam(int n, int threads)
      : n_(n), T_(threads < 1 ? 1 : threads), part_(4 * (size_t)T_), start_(T_), end_(T_), meet_(T_) {}
  RowTeam(const RowTeam &) = delete;
  RowTeam &operator=(const RowTeam &) = delete;
  int n() const { return n_; }
  int threads() const { return T_; }
  // body() on the calling thread with the team at its service.
  template <class Body> void run(Body body) const {
    if (T_ == 1 || inside_) {
      body();
      return;
    }
#pragma omp parallel num_threads(T_)
    {
      const int t = omp_get_thread_num();
      if (t == 0) {
        inside_ = true;
        body();
        inside_ = false;
        job_ = nullptr;
        start_.wait();
      } else {
        for (;;) {
          start_.wait();
          if (job_ == nullptr) break;
          job_(ctx_, t);
          end_.wait();
        }
      }
    }
  }
  // f(t) on every thread t of the team; f may call meet().
  template <class F> void threads_do(F f) const {
    if (T_ == 1) {
      f(0);
      return;
    }
    if (inside_) {
      job_ = [](const void *c, int t) { (*static_cast<const F *>(c))(t); };
      ctx_ = &f;
      start_.wait();
      f(0);
      end_.wait();
      return;
    }
#pragma omp parallel num_threads(T_)
    f(omp_get_thread_num());
  }
  // A meeting of all threads inside threads_do().
  void meet() const { meet_.wait(); }
  // f(first, end) on every block of rows.
  template <class F> void rows(F f) const {
    if (T_ == 1) {
      f(0, n_);
      return;
    }
    threads_do([&](int t) {
      int first, end;
      solver_block_range(n_, T_, t, &first, &end);
      f(first, end);
    });
  }
  // The sum of f(first, end) over the blocks; R: double, Cx or Two of them.
  template <class R, class F> R sum(F f) const {
    return sum_of_threads<R>([&](int, int first, int end) { return f(first, end); });
  }
  // The same with f(t, first, end), t the thread of the block (f may call meet()).
  template <class R, class F> R sum_of_threads(F f) const {
    static_assert(std::is_trivially_copyable_v<R> && sizeof(R) <= 4 * sizeof(double));
    if (T_ == 1) return f(0, 0, n_);
    double *part = part_.data();
    threads_do([&](int t) {
      int first, end;
      solver_block_range(n_, T_, t, &first, &end);
      R s = f(t, first, end);
      std::memcpy(part + 4 * t, &s, sizeof(R));
    });
    R total{};
    for (int t = 0; t < T_; t++) {
      R s;
      std::memcpy(static_cast<void *>(&s), part + 4 * t, sizeof(R));
      total = total + s;
    }
    return total;
  }
  // to = from for vectors of `width` doubles per row.
  void copy(int width, const double *from, double *to) const {
    rows([&](int first, int end) {
      for (long k = (long)width * first; k < (long)width * end; k++) to[k] = from[k];
    });
  }

 private:
  int n_, T_;
  mutable std::vector<double> part_;
  mutable SolverTeamBarrier start_, end_, meet_;
  mutable bool inside_ = false;
  mutable void (*job_)(const void *, int) = nullptr;
  mutable const void *ctx_ = nullptr;
};

// The vector operations above on the rows of a team.
template <class T> T dotu(const RowTeam &team, const double *u, const double *v) {
  return team.sum<T>([&](int f, int e) {
    T s = T(0);
    for (long k = f; k < e; k++) s = s + Elem<T>::get(u, k) * Elem<T>::get(v, k);
    return s;
  });
}
template <class T> T dotc(const RowTeam &team, const double *u, const double *v) {
  return team.sum<T>([&](int f, int e) {
    T s = T(0);
    for (long k = f; k < e; k++) s = s + conj(Elem<T>::get(u, k)) * Elem<T>::get(v, k);
    return s;
  });
}
template <class T> double norm2(const RowTeam &team, const double *u) {
  constexpr int W = Elem<T>::width;
  return team.sum<double>([&](int f, int e) {
    double s = 0;
    for (long k = (long)W * f; k < (long)W * e; k++) s += u[k] * u[k];
    return s;
  });
}
template <class T> void copy(const RowTeam &team, const double *from, double *to) {
  team.copy(Elem<T>::width, from, to);
}
template <class T> void zero(const RowTeam &team, double *v) {
  constexpr int W = Elem<T>::width;
  team.rows([&](int f, int e) {
    for (long k = (long)W * f; k < (long)W * e; k++) v[k] = 0;
  });
}
template <class T> void axpy(const RowTeam &team, T a, const double *x, double *y) {
  team.rows([&](int f, int e) {
    for (long k = f; k < e; k++) Elem<T>::put(y, k, Elem<T>::get(y, k) + a * Elem<T>::get(x, k));
  });
}
template <class T> void xpay(const RowTeam &team, const double *x, T a, double *y) {
  team.rows([&](int f, int e) {
    for (long k = f; k < e; k++) Elem<T>::put(y, k, Elem<T>::get(x, k) + a * Elem<T>::get(y, k));
  });
}

// An asymmetric matrix on its lower profile (0-based columns while the
// solver runs) with its incomplete LU factor, real or complex.
struct IluOperator {
  int n, positions;
  const int *index, *ne, *rp;
  const double *lower, *upper, *L, *U;
  bool complex;

  // out = A in (transposed: A^T in).
  void product(const double *in, double *out, bool transposed = false) const;
  // out = M^-1 in (transposed: M^-T in); in and out may be one vector.
  void precondition(const double *in, double *out, bool transposed = false) const;
  // r = b - A x; returns |r|^2.
  double residual(const double *b, const double *x, double *r) const;
};

// A symmetric (complex: complex symmetric) matrix on its lower profile
// (1-based columns) with its incomplete Cholesky factor in unit form.
template <bool Complex> struct IcOperator {
  int n;
  _SPARSE_MATRIX *A;

  void product(const double *in, double *out) const;
  void precondition(const double *in, double *out) const;
  double residual(const double *b, const double *x, double *r) const;
};
using IcRealOperator = IcOperator<false>;
using IcComplexOperator = IcOperator<true>;

// The tolerance of a Newton step: Standard min(0.2 res0, R res0) with the
// flux-density rule; Tight max(tol, min(0.01 res0, R res0)).
enum class NonlinearRule { Standard, Tight };
// DivergingCount: a solve stops when more than DIV_ITERATIONS consecutive
// iterations stay at or above DIV_FACTOR times the best residual.
// StagnationMark: it stops when an improvement smaller than tol / DIV_FACTOR
// has been marked and DIV_ITERATIONS is 0.
enum class StopRule { DivergingCount, StagnationMark };

// The convergence control of one solve of n values of width 1 (real) or 2
// (complex). The returned x is the best iterate; a solve is reported as
// converged only when the true residual |b - A x| / |b| of the returned x is
// below the tolerance.
class Frame {
 public:
  enum Action { Continue, Stop, Restart };

  Frame(_CG_ITERATION *cg, int n, int width, const double *b, double *x, double *best, StopRule rule,
        bool line_at_limit);
  // Also write "[residual]" with |r0|^2 and |b|^2 to the check file at the start.
  void detailed_start_line() { detailed_start_ = true; }
  // |b|^2; on a zero right-hand side x = 0, the outcome is set and false returned.
  bool rhs();
  // After the start residual |r0|^2: lines, best = x, nonlinear mode; true
  // when the solve ends there (outcome set).
  bool start(double rr0, NonlinearRule rule);
  int limit() const { return limit_; }
  // True in the solve of a Newton step (nonlinear mode).
  bool newton_step() const;
  double tolerance() const { return tol_; }
  double rhs_norm2() const { return b2_; }
  // The relative residual reported for the returned x.
  double error() const;
  // The opening of a solve on op with its residual vector r: |b|^2, the start
  // vector (M^-1 b when from_preconditioned_b, else the x passed in), r = b - A x
  // and start(). A Newton step's solve (nonlinear mode) starts from the x it is
  // given whatever the method: its start residual is the one the nonlinear
  // loop judges the iterate by. False when the solve ends there.
  // A start from the given x gives way to zero when zero is closer (outside
  // Newton steps, solve_starts_from_zero).
  template <class Op> bool open(const Op &op, double *r, bool from_preconditioned_b, NonlinearRule rule) {
    if (!rhs()) return false;
    if (from_preconditioned_b && !newton_step()) {
      op.precondition(b_, x_);
      return !start(op.residual(b_, x_, r), rule);
    }
    return !start(closer_start(r, op.residual(b_, x_, r)), rule);
  }
  // Iteration i left x and its recursive residual |r|^2 = rr. A residual
  // below the tolerance is checked by true_rr() (r = b - A x into the
  // method's residual vector, returning |r|^2): Restart asks the method to
  // start its recurrences again from that residual. Stop: outcome set.
  template <class TrueResidual> Action step(int i, double rr, TrueResidual true_rr) {
    double res = std::sqrt(rr / b2_);
    bool restart = false;
    if (res < tol_) {
      res = std::sqrt(true_rr() / b2_);
      restart = !(res < tol_);
    }
    return judge(i, res, restart);
  }
  // The iteration cannot go on (a zero denominator) in iteration i; rr_true
  // is |b - A x|^2 of the current x. Sets the outcome: converged when x meets
  // the tolerance, otherwise the best iterate with the breakdown status.
  void breakdown(int i, double rr_true);
  // The limit ran out after `done` iterations.
  void limit_reached(int done);
  // The stop test of iteration i on the relative residual res of x (already
  // the true one when below the tolerance); line: write its residual line.
  Action judge(int i, double res, bool restart, bool line = true);
  // The same test for one thread of a team in which every thread holds its
  // own copy of the frame (copied after the opening) and judges the same
  // residuals, so all copies take the same decisions. x and best are left to
  // the threads: *improved says that x is the new best (each thread copies
  // its rows into best), and on Stop each thread copies its rows of best
  // back into x. Only the lead writes the residual lines and the outcome.
  Action judge_in_team(int i, double res, bool restart, bool lead, bool *improved);
  // The copies between x and the best iterate on the rows of `team` (a
  // record of the caller that outlives the frame's use).
  void copies_on(const RowTeam *team) { team_ = team; }

 private:
  // r = b - A x with |r|^2 = rr: x = 0 and r = b when zero is the closer
  // start; returns the start's |r|^2.
  double closer_start(double *r, double rr);
  void outcome(int status, int done);
  // The outcome in the controls without touching x.
  void report_outcome(int status, int done);
  Action decide(int i, double res, bool restart, bool line, bool report, bool *improved);
  _CG_ITERATION *cg_;
  long count_;  // doubles of one vector
  const double *b_;
  double *x_, *best_;
  StopRule rule_;
  bool line_at_limit_;
  double b2_ = 0, tol_ = 0;
  int limit_ = 0, mark_ = 0;
  bool detailed_start_ = false;
  BestIterate kept_{0.0};
  const RowTeam *team_ = nullptr;
  void copy_vector(const double *from, double *to) const;
};

}  // namespace krylov
