// BiCG, BiCGSTAB, GPBiCG and MRTR for asymmetric systems, preconditioned
// from the right by the incomplete LU factor (A M^-1 u = b, x = M^-1 u kept
// up to date), and MRTR for real symmetric systems with the incomplete
// Cholesky factor. BiCG and BiCGSTAB serve real and complex systems: their
// Lanczos products are bilinear, the minimal-residual step of BiCGSTAB uses
// the Hermitian product.
#include "solvers/ilu_threads.h"
#include "solvers/krylov_frame.h"
#include "solvers/krylov_solvers.h"
#include "solvers/solver_threads.h"

using namespace krylov;

namespace {

template <class T> bool zero_or_bad(T a) { return a == T(0) || !is_finite(a); }

// The relative size |(r', r)| / (|r'| |r|) below which BiCGSTAB restarts.
constexpr double kLanczosFloor = 1e-12;

IluOperator ilu_operator(int n, int positions, const int *index, const int *ne, const int *rp, const double *lower,
                         const double *upper, const double *L, const double *U, bool complex) {
  return IluOperator{n, positions, index, ne, rp, lower, upper, L, U, complex};
}

// One half-step of BiCGSTAB on the rows of `team`: x += a d, r -= a q;
// returns |r|^2 (partial sums in thread order).
template <class T>
double step_and_residual(const RowTeam &team, T a, const double *d, const double *q, double *x, double *r) {
  return team.sum<double>([&](int f, int e) {
    double s = 0;
    for (long k = f; k < e; k++) {
      Elem<T>::put(x, k, Elem<T>::get(x, k) + a * Elem<T>::get(d, k));
      T rk = Elem<T>::get(r, k) - a * Elem<T>::get(q, k);
      Elem<T>::put(r, k, rk);
      s += abs2(rk);
    }
    return s;
  });
}

// Work: r (s between the half-steps), r', p, v, z, y then t, best. Op: the
// matrix and factor on one thread (IluOperator) or on the rows of `team`
// (IluTeamOperator); the vector loops run on the rows of `team`.
template <class T, class Op>
void bicgstab(const Op &op, const RowTeam &team, double *x, const double *b, double *r, double *rs, double *p,
              double *v, double *z, double *y, double *best, _CG_ITERATION *cg, bool complex) {
  Frame frame(cg, op.n, Elem<T>::width, b, x, best, StopRule::DivergingCount, true);
  frame.copies_on(&team);
  if (!complex) frame.detailed_start_line();
  if (!frame.open(op, r, true, NonlinearRule::Standard)) return;
  double rr;
  T rho_prev, alpha, omega;
  double rs2 = 0.0;    // |r'|^2
  bool fresh = false;  // r' is the present residual: no iteration since (re)start
  auto begin = [&]() {
    rs2 = team.sum<double>([&](int f, int e) {
      double s = 0;
      for (long k = f; k < e; k++) {
        Elem<T>::put(rs, k, Elem<T>::get(r, k));
        Elem<T>::put(p, k, T(0));
        Elem<T>::put(v, k, T(0));
        s += abs2(Elem<T>::get(r, k));
      }
      return s;
    });
    rho_prev = alpha = omega = T(1);
    fresh = true;
  };
  begin();
  auto true_rr = [&] { return op.residual(b, x, r); };
  for (int i = 1; i <= frame.limit(); i++) {
    Two<T> products = team.sum<Two<T>>([&](int f, int e) {
      Two<T> s;
      for (long k = f; k < e; k++) s.a = s.a + Elem<T>::get(rs, k) * Elem<T>::get(r, k);
      for (long k = f; k < e; k++) s.b = s.b + T(abs2(Elem<T>::get(r, k)));
      return s;
    });
    T rho = products.a;
    // The Lanczos product (r', r) can vanish while r does not: r' = b of a
    // load on a single row, whose row the right-preconditioned operator
    // A M^-1 leaves as it is (an incomplete factor exact in that row), keeps
    // (r', r) at rounding from the first iteration on, and the recurrences
    // then run on noise. Below kLanczosFloor of |r'| |r| the product has no
    // significant digit: the iteration starts again with r' = r (once per
    // iteration; a fresh start whose own product vanishes is a breakdown).
    if (!fresh && abs2(rho) <= kLanczosFloor * kLanczosFloor * rs2 * std::sqrt(abs2(products.b))) {
      begin();
      rho = dotu<T>(team, rs, r);
    }
    fresh = false;
    if (zero_or_bad(rho)) return frame.breakdown(i, op.residual(b, x, y));
    T beta = (rho / rho_prev) * (alpha / omega);
    team.rows([&](int f, int e) {
      for (long k = f; k < e; k++)
        Elem<T>::put(p, k, Elem<T>::get(r, k) + beta * (Elem<T>::get(p, k) - omega * Elem<T>::get(v, k)));
    });
    op.precondition(p, y);
    op.product(y, v);
    T rv = dotu<T>(team, rs, v);
    if (zero_or_bad(rv)) return frame.breakdown(i, op.residual(b, x, y));
    alpha = rho / rv;
    double ss = step_and_residual(team, alpha, y, v, x, r);
    if (std::sqrt(ss / frame.rhs_norm2()) < frame.tolerance()) {
      // The half-step may already meet the tolerance.
      Frame::Action act = frame.step(i, ss, true_rr);
      if (act == Frame::Stop) return;
      begin();
      continue;
    }
    op.precondition(r, z);
    op.product(z, y);  // t
    Two<T> tts = team.sum<Two<T>>([&](int f, int e) {
      Two<T> s;
      for (long k = f; k < e; k++) s.a = s.a + conj(Elem<T>::get(y, k)) * Elem<T>::get(y, k);
      for (long k = f; k < e; k++) s.b = s.b + conj(Elem<T>::get(y, k)) * Elem<T>::get(r, k);
      return s;
    });
    T tt = tts.a, ts = tts.b;
    if (zero_or_bad(tt)) return frame.breakdown(i, op.residual(b, x, y));
    omega = ts / tt;
    if (zero_or_bad(omega)) return frame.breakdown(i, op.residual(b, x, y));
    rr = step_and_residual(team, omega, z, y, x, r);
    Frame::Action act = frame.step(i, rr, true_rr);
    if (act == Frame::Stop) return;
    if (act == Frame::Restart) {
      begin();
      continue;
    }
    rho_prev = rho;
  }
  frame.limit_reached(frame.limit());
}

template <class T>
void bicgstab(const IluOperator &op, double *x, const double *b, double *r, double *rs, double *p, double *v,
              double *z, double *y, double *best, _CG_ITERATION *cg) {
  RowTeam one(op.n, 1);
  bicgstab<T>(op, one, x, b, r, rs, p, v, z, y, best, cg, op.complex);
}

// Whether a Lanczos product (r', r) of |r'|^2 = rs2 and |r|^2 = rr has no
// significant digit left (below kLanczosFloor of |r'| |r|).
template <class T> bool lanczos_lost(T rho, double rs2, double rr) {
  return abs2(rho) <= kLanczosFloor * kLanczosFloor * rs2 * rr;
}

// Work: r, r', p, p', y, q then w, best. The recurrences start again from
// the present residual (r' = p = p' = r) where they break down: when the
// Lanczos product (r, r') has lost its digits, or a denominator vanishes
// after the first iteration of a (re)start; a fresh start that breaks down
// at once is a breakdown.
template <class T>
void bicg(const IluOperator &op, double *x, const double *b, double *r, double *rs, double *p, double *ps, double *y,
          double *q, double *best, _CG_ITERATION *cg) {
  constexpr int W = Elem<T>::width;
  long n = op.n;
  Frame frame(cg, op.n, W, b, x, best, StopRule::DivergingCount, false);
  if (!frame.open(op, r, true, NonlinearRule::Tight)) return;
  double rr;
  T rho;
  bool fresh = false;  // no iteration since the (re)start
  auto begin = [&]() {
    copy<T>(n, r, rs);
    copy<T>(n, r, p);
    copy<T>(n, r, ps);
    rho = dotu<T>(n, r, rs);
    fresh = true;
  };
  begin();
  for (int i = 1; i <= frame.limit(); i++) {
    if (zero_or_bad(rho)) return frame.breakdown(i, op.residual(b, x, q));
    op.precondition(p, y);
    op.product(y, q);
    T sigma = dotu<T>(n, ps, q);
    if (zero_or_bad(sigma) && !fresh) {
      begin();
      if (zero_or_bad(rho)) return frame.breakdown(i, op.residual(b, x, q));
      op.precondition(p, y);
      op.product(y, q);
      sigma = dotu<T>(n, ps, q);
    }
    if (zero_or_bad(sigma)) return frame.breakdown(i, op.residual(b, x, q));
    fresh = false;
    T alpha = rho / sigma;
    rr = 0;
    for (long k = 0; k < n; k++) {
      Elem<T>::put(x, k, Elem<T>::get(x, k) + alpha * Elem<T>::get(y, k));
      T rk = Elem<T>::get(r, k) - alpha * Elem<T>::get(q, k);
      Elem<T>::put(r, k, rk);
      rr += abs2(rk);
    }
    Frame::Action act = frame.step(i, rr, [&] { return op.residual(b, x, r); });
    if (act == Frame::Stop) return;
    if (act == Frame::Restart) {
      begin();
      continue;
    }
    op.product(ps, q, true);
    op.precondition(q, q, true);
    axpy<T>(n, -alpha, q, rs);
    T rho_new = T(0);
    double rs2 = 0;
    for (long k = 0; k < n; k++) {
      rho_new = rho_new + Elem<T>::get(r, k) * Elem<T>::get(rs, k);
      rs2 += abs2(Elem<T>::get(rs, k));
    }
    if (lanczos_lost(rho_new, rs2, rr)) {
      begin();
      continue;
    }
    T beta = rho_new / rho;
    xpay<T>(n, r, beta, p);
    xpay<T>(n, rs, beta, ps);
    rho = rho_new;
  }
  frame.limit_reached(frame.limit());
}

}  // namespace

#define QV_ILU_OPERATOR(complex)                                                                                   \
  ilu_operator(n, positions, index, no_elements_in_rows, row_head_pointers, matrix_lower, matrix_upper, L, U, complex)

void ILUBCG_real(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg) {
  bicg<double>(QV_ILU_OPERATOR(false), x, b, w0, w1, w2, w3, w4, w5, w6, cg);
}

void ILUBCG_complex(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg) {
  bicg<Cx>(QV_ILU_OPERATOR(true), x, b, w0, w1, w2, w3, w4, w5, w6, cg);
}

void ILUBCGSTAB_real(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg) {
  bicgstab<double>(QV_ILU_OPERATOR(false), x, b, w0, w1, w2, w3, w4, w5, w6, cg);
}

void ILUBCGSTAB_complex(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg) {
  bicgstab<Cx>(QV_ILU_OPERATOR(true), x, b, w0, w1, w2, w3, w4, w5, w6, cg);
}

void ILUBCGSTAB_real_openmp(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg) {
  solver_team_prepare();
  const IluTeamOperator op(QV_ILU_OPERATOR(false), numthreads);
  ilu_threads_line(op);
  op.team().run([&] { bicgstab<double>(op, op.team(), x, b, w0, w1, w2, w3, w4, w5, w6, cg, false); });
}

void ILUBCGSTAB_complex_openmp(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg) {
  solver_team_prepare();
  const IluTeamOperator op(QV_ILU_OPERATOR(true), numthreads);
  ilu_threads_line(op);
  op.team().run([&] { bicgstab<Cx>(op, op.team(), x, b, w0, w1, w2, w3, w4, w5, w6, cg, true); });
}

void ILUMGRES_real_openmp(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg) {
  ILUBCGSTAB_real_openmp(n, positions, index, no_elements_in_rows, row_head_pointers, matrix_lower, matrix_upper, L,
                         U, x, b, w0, w1, w2, w3, w4, w5, w6, cg);
}

void ILUMGRES_complex(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg) {
  ILUBCGSTAB_complex(n, positions, index, no_elements_in_rows, row_head_pointers, matrix_lower, matrix_upper, L, U,
                     x, b, w0, w1, w2, w3, w4, w5, w6, cg);
}

void ILUGPBCG_real(QV_ILU_ARGS, double *w0, double *w1, double *w2, double *w3, double *w4, double *, double *w6,
                   double *w7, double *w8, double *w9, double *, double *w11, double *w12, double *w13,
                   _CG_ITERATION *cg) {
  IluOperator op = QV_ILU_OPERATOR(false);
  // w0 r (then M^-1 t and M^-1 A p), w1 r', w2 p, w3 M^-1 t of the previous
  // iteration, w4 M^-1 r, w6 A p, w7 t, w8 u, w9 A M^-1 t, w11 w / y, w12 z.
  double *r = w0, *rs = w1, *pt = w2, *mt = w3, *m = w4, *Ap = w6, *t = w7, *u = w8, *At = w9, *wy = w11, *z = w12;
  Frame frame(cg, n, 1, b, x, w13, StopRule::DivergingCount, true);
  if (!frame.open(op, r, true, NonlinearRule::Tight)) return;
  double rr;
  double rho = 0, beta = 0;
  bool first = true;  // no iteration since the (re)start
  // The recurrences start again from the present residual (r' = r, the
  // first iteration's form) where they break down: when the Lanczos product
  // (r', r) has lost its digits, or a denominator vanishes after the first
  // iteration of a (re)start; a fresh start that breaks down is a breakdown.
  auto begin = [&]() {
    copy<double>(n, r, rs);
    zero<double>(n, t);
    zero<double>(n, wy);
    zero<double>(n, u);
    zero<double>(n, z);
    zero<double>(n, mt);
    rho = dotu<double>(n, rs, r);
    beta = 0;
    first = true;
  };
  begin();
  for (int i = 1; i <= frame.limit(); i++) {
    if (zero_or_bad(rho)) return frame.breakdown(i, op.residual(b, x, At));
    double den = 0;
    for (;;) {
      op.precondition(r, m);
      for (long k = 0; k < n; k++) pt[k] = first ? m[k] : m[k] + beta * (pt[k] - u[k]);
      if (!first) op.precondition(t, mt);
      op.product(pt, Ap);
      den = dotu<double>(n, rs, Ap);
      if (!zero_or_bad(den) || first) break;
      begin();
    }
    if (zero_or_bad(den)) return frame.breakdown(i, op.residual(b, x, At));
    double alpha = rho / den;
    for (long k = 0; k < n; k++) {
      wy[k] = t[k] - r[k] - alpha * wy[k] + alpha * Ap[k];
      t[k] = r[k] - alpha * Ap[k];
    }
    double *tt = w0;  // r is not needed any more
    op.precondition(t, tt);
    op.product(tt, At);
    double yy = 0, Att = 0, yt = 0, Aty = 0, AtAt = 0;
    for (long k = 0; k < n; k++) {
      yy += wy[k] * wy[k];
      Att += At[k] * t[k];
      yt += wy[k] * t[k];
      Aty += At[k] * wy[k];
      AtAt += At[k] * At[k];
    }
    double zeta, eta;
    double d = first ? AtAt : yy * AtAt - Aty * Aty;
    if (zero_or_bad(d)) {
      // t = b - A (x + alpha p~): keep that half-step.
      axpy<double>(n, alpha, pt, x);
      if (first) return frame.breakdown(i, op.residual(b, x, At));
      // y and A t~ in one direction: start again from t.
      copy<double>(n, t, r);
      Frame::Action act = frame.step(i, dotu<double>(n, r, r), [&] { return op.residual(b, x, r); });
      if (act == Frame::Stop) return;
      begin();
      continue;
    }
    if (first) {
      zeta = Att / AtAt;
      eta = 0;
    } else {
      zeta = (yy * Att - yt * Aty) / d;
      eta = (yt * AtAt - Att * Aty) / d;
    }
    double *mAp = w0;
    op.precondition(Ap, mAp);
    rr = 0;
    for (long k = 0; k < n; k++) {
      u[k] = zeta * mAp[k] + eta * (mt[k] - m[k] + beta * u[k]);
      z[k] = zeta * m[k] + eta * z[k] - alpha * u[k];
      x[k] += alpha * pt[k] + z[k];
      r[k] = t[k] - eta * wy[k] - zeta * At[k];
      rr += r[k] * r[k];
    }
    Frame::Action act = frame.step(i, rr, [&] { return op.residual(b, x, r); });
    if (act == Frame::Stop) return;
    if (act == Frame::Restart) {
      begin();
      continue;
    }
    if (zero_or_bad(zeta)) {
      if (first) return frame.breakdown(i, op.residual(b, x, At));
      begin();
      continue;
    }
    double rho_new = 0, rs2 = 0;
    for (long k = 0; k < n; k++) {
      rho_new += rs[k] * r[k];
      rs2 += rs[k] * rs[k];
    }
    if (lanczos_lost(rho_new, rs2, rr)) {
      begin();
      continue;
    }
    beta = (rho_new / rho) * (alpha / zeta);
    for (long k = 0; k < n; k++) wy[k] = beta * Ap[k] + At[k];
    rho = rho_new;
    first = false;
  }
  frame.limit_reached(frame.limit());
}

namespace {

// MRTR on the preconditioned residuals u = M^-1 r with the products of `op`.
// symmetric: the inner products are those of the M^-1 norm and M^-1 y is kept
// by recurrence (work r, p, u, A u, M^-1 A u, y, M^-1 y); otherwise right
// preconditioning (work r, p, u, A u, y).
template <class Op>
void mrtr(const Op &op, bool symmetric, const double *b, double *x, double *r, double *p, double *u, double *Au,
          double *MAu, double *y, double *My, Frame &frame) {
  long n = op.n;
  if (!frame.open(op, r, false, symmetric ? NonlinearRule::Standard : NonlinearRule::Tight)) return;
  double rr;
  double nu = 0, zeta_prev = 0;
  bool first = true;
  auto begin = [&]() {
    if (symmetric) op.precondition(r, u);
    zero<double>(n, y);
    if (symmetric) zero<double>(n, My);
    first = true;
  };
  begin();
  for (int i = 1; i <= frame.limit(); i++) {
    if (!symmetric) op.precondition(r, u);
    op.product(u, Au);
    const double *g = Au;  // the vector whose products weigh the step
    if (symmetric) {
      op.precondition(Au, MAu);
      g = MAu;
    }
    double a = dotu<double>(n, g, r), c = dotu<double>(n, g, Au);
    double zeta, eta;
    if (first) {
      zeta = a / c;
      eta = 0;
    } else {
      double d = dotu<double>(n, g, y);
      double q = c * nu - d * d;
      zeta = nu * a / q;
      eta = -d * a / q;
    }
    if (zero_or_bad(zeta)) return frame.breakdown(i, op.residual(b, x, Au));
    double f = first ? 0.0 : zeta_prev / zeta * eta;
    rr = 0;
    for (long k = 0; k < n; k++) {
      p[k] = u[k] + f * p[k];
      x[k] += zeta * p[k];
      y[k] = eta * y[k] + zeta * Au[k];
      r[k] -= y[k];
      rr += r[k] * r[k];
    }
    Frame::Action act = frame.step(i, rr, [&] { return op.residual(b, x, r); });
    if (act == Frame::Stop) return;
    if (act == Frame::Restart) {
      begin();
      continue;
    }
    nu = zeta * a;
    zeta_prev = zeta;
    first = false;
    if (symmetric)
      for (long k = 0; k < n; k++) {
        My[k] = eta * My[k] + zeta * MAu[k];
        u[k] -= My[k];
      }
  }
  frame.limit_reached(frame.limit());
}

}  // namespace

double ILUMRTR_real(QV_ILU_ARGS, double *w0, double *w1, double *w2, double *w3, double *w4, double *w5,
                    _CG_ITERATION *cg) {
  Frame frame(cg, n, 1, b, x, w5, StopRule::StagnationMark, true);
  mrtr(QV_ILU_OPERATOR(false), false, b, x, w0, w1, w2, w3, nullptr, w4, nullptr, frame);
  return frame.error();
}
#undef QV_ILU_OPERATOR

void MRTR_real(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg) {
  long ln = n;
  double *w[8];
  for (int k = 0; k < 8; k++) w[k] = work + k * ln;
  Frame frame(cg, n, 1, b, x, w[7], StopRule::DivergingCount, false);
  mrtr(IcRealOperator{n, A}, true, b, x, w[0], w[1], w[2], w[3], w[4], w[5], w[6], frame);
}
