// Conjugate orthogonal CG and CR for complex symmetric systems, plain and
// with quasi-minimal-residual smoothing, preconditioned by the complex
// incomplete Cholesky factor. Every product of two vectors in the
// recurrences is the bilinear form sum u_k v_k; residual norms are Hermitian.
#include "solvers/krylov_frame.h"
#include "solvers/krylov_solvers.h"

using namespace krylov;

namespace {

// Quasi-minimal-residual smoothing in the quasi norm c = (r, M^-1 r): with
// 1/tau_k = 1/tau_(k-1) + 1/c_k the smoothed iterate and residual are
// y_k = (1 - w) y_(k-1) + w x_k and s_k = (1 - w) s_(k-1) + w r_k,
// w = tau_k / c_k = 1 / (1 + eta), eta = c_k / tau_(k-1). x holds y; the
// unsmoothed iterate is carried by the increment h = y_k - y_(k-1).
struct QmrSmoothing {
  int n;
  double *h, *s;
  Cx tau, eta_prev;

  void reset(const double *r, Cx c) {
    copy<Cx>(n, r, s);
    zero<Cx>(n, h);
    tau = c;
    eta_prev = Cx(0);
  }
  // One step after the unsmoothed update by alpha p with the new residual r
  // and c = (r, M^-1 r); returns |s|^2, or NaN when the weights break down.
  double apply(Cx c, Cx alpha, const double *p, const double *r, double *x) {
    Cx eta = c / tau;
    Cx omega = Cx(1) / (Cx(1) + eta);
    tau = tau * eta * omega;
    Cx fh = omega * eta_prev, fp = omega * alpha, fs = Cx(1) - omega;
    eta_prev = eta;
    if (!is_finite(fh) || !is_finite(fp) || !is_finite(fs)) return NAN;
    double ss = 0;
    for (long k = 0; k < n; k++) {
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

bool cx_zero_or_bad(Cx a) { return (a.re == 0 && a.im == 0) || !is_finite(a); }

// r = r - alpha q and, when x is given, x = x + alpha p; returns |r|^2.
double advance(long n, Cx alpha, const double *p, const double *q, double *x, double *r) {
  double rr = 0;
  for (long k = 0; k < n; k++) {
    if (x) Elem<Cx>::put(x, k, Elem<Cx>::get(x, k) + alpha * Elem<Cx>::get(p, k));
    Cx rk = Elem<Cx>::get(r, k) - alpha * Elem<Cx>::get(q, k);
    Elem<Cx>::put(r, k, rk);
    rr += abs2(rk);
  }
  return rr;
}

// COCG (qmr: with smoothing). Work: r, p, z, q, [h, s,] best.
void cocg(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg, bool qmr) {
  IcComplexOperator op{n, A};
  long v = 2L * n;
  double *r = work, *p = work + v, *z = work + 2 * v, *q = work + 3 * v;
  QmrSmoothing sm{n, work + 4 * v, work + 5 * v, Cx(0), Cx(0)};
  double *best = work + (qmr ? 6 : 4) * v;
  Frame frame(cg, n, 2, b, x, best, StopRule::DivergingCount, false);
  if (!frame.open(op, r, false, NonlinearRule::Standard)) return;
  double rr;
  Cx rho;
  auto begin = [&]() {
    op.precondition(r, z);
    copy<Cx>(n, z, p);
    rho = dotu<Cx>(n, r, z);
    if (qmr) sm.reset(r, rho);
  };
  begin();
  double *tested = qmr ? sm.s : r;
  for (int i = 1; i <= frame.limit(); i++) {
    if (cx_zero_or_bad(rho)) return frame.breakdown(i, op.residual(b, x, q));
    op.product(p, q);
    Cx pq = dotu<Cx>(n, p, q);
    if (cx_zero_or_bad(pq)) return frame.breakdown(i, op.residual(b, x, q));
    Cx alpha = rho / pq;
    rr = advance(n, alpha, p, q, qmr ? nullptr : x, r);
    op.precondition(r, z);
    Cx rho_new = dotu<Cx>(n, r, z);
    if (qmr) rr = sm.apply(rho_new, alpha, p, r, x);
    if (std::isnan(rr)) return frame.breakdown(i, op.residual(b, x, q));
    Frame::Action act = frame.step(i, rr, [&] { return op.residual(b, x, tested); });
    if (act == Frame::Stop) return;
    if (act == Frame::Restart) {
      if (qmr) copy<Cx>(n, sm.s, r);
      begin();
      continue;
    }
    xpay<Cx>(n, z, rho_new / rho, p);
    rho = rho_new;
  }
  frame.limit_reached(frame.limit());
}

// COCR (qmr: with smoothing). Work: r, p, z, q = A p, u, [h, s,] best.
void cocr(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg, bool qmr) {
  IcComplexOperator op{n, A};
  long v = 2L * n;
  double *r = work, *p = work + v, *z = work + 2 * v, *q = work + 3 * v, *u = work + 4 * v;
  QmrSmoothing sm{n, work + 5 * v, work + 6 * v, Cx(0), Cx(0)};
  double *best = work + (qmr ? 7 : 5) * v;
  Frame frame(cg, n, 2, b, x, best, StopRule::StagnationMark, false);
  if (!frame.open(op, r, false, NonlinearRule::Standard)) return;
  double rr;
  Cx rho;
  auto begin = [&]() {
    op.precondition(r, z);
    op.product(z, q);
    copy<Cx>(n, z, p);
    rho = dotu<Cx>(n, z, q);
    if (qmr) sm.reset(r, dotu<Cx>(n, r, z));
  };
  begin();
  double *tested = qmr ? sm.s : r;
  for (int i = 1; i <= frame.limit(); i++) {
    if (cx_zero_or_bad(rho)) return frame.breakdown(i, op.residual(b, x, u));
    op.precondition(q, u);
    Cx qu = dotu<Cx>(n, q, u);
    if (cx_zero_or_bad(qu)) return frame.breakdown(i, op.residual(b, x, u));
    Cx alpha = rho / qu;
    rr = advance(n, alpha, p, q, qmr ? nullptr : x, r);
    axpy<Cx>(n, -alpha, u, z);
    if (qmr) rr = sm.apply(dotu<Cx>(n, r, z), alpha, p, r, x);
    if (std::isnan(rr)) return frame.breakdown(i, op.residual(b, x, u));
    op.product(z, u);
    Cx rho_new = dotu<Cx>(n, z, u);
    Frame::Action act = frame.step(i, rr, [&] { return op.residual(b, x, tested); });
    if (act == Frame::Stop) return;
    if (act == Frame::Restart) {
      if (qmr) copy<Cx>(n, sm.s, r);
      begin();
      continue;
    }
    Cx beta = rho_new / rho;
    xpay<Cx>(n, z, beta, p);
    xpay<Cx>(n, u, beta, q);
    rho = rho_new;
  }
  frame.limit_reached(frame.limit());
}

}  // namespace

void IC_COCG_complex(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg) {
  cocg(n, A, b, x, work, cg, false);
}

void IC_COCR_complex(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg) {
  cocr(n, A, b, x, work, cg, false);
}

void IC_QMRCOCG_complex(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg) {
  cocg(n, A, b, x, work, cg, true);
}

void IC_QMRCOCR_complex(int n, _SPARSE_MATRIX *A, const double *b, double *x, double *work, _CG_ITERATION *cg) {
  cocr(n, A, b, x, work, cg, true);
}
