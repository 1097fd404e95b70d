// BiCGSTAB with the block-diagonal incomplete LU factor on numthreads row
// blocks: one parallel region per iteration, every thread working on its own
// rows; inner products are per-thread partial sums added by one thread in
// thread order, so a given thread count always gives the same iterates.
#include <omp.h>

#include <cmath>

#include "core/allocate.h"
#include "solvers/krylov_frame.h"
#include "solvers/krylov_solvers.h"
#include "solvers/solver_kernels.h"
#include "solvers/solver_threads.h"

using namespace krylov;

namespace {

// Screens the scalars of the recurrences: zero, infinity and NaN all count as a breakdown, since a
// quotient formed with them would spread through x and r in the next update.
bool zero_or_bad(double a) { return a == 0.0 || !std::isfinite(a); }

}  // namespace

// Inside the iteration the scalars and flags (rho, alpha, omega, done, restart) are shared and set
// in single blocks, whose closing barrier gives every thread the same value. All threads therefore
// take the same branch; if they parted there, they would wait at different barriers.
void ILUBCGSTAB_real_openmp(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg) {
  double *r = w0, *rs = w1, *p = w2, *v = w3, *z = w4, *y = w5, *best = w6;  // y: M^-1 p, then t
  const int T = numthreads < 1 ? 1 : numthreads;
  IluOperator op{n, positions, index, no_elements_in_rows, row_head_pointers, matrix_lower, matrix_upper, L, U,
                 false};
  Frame frame(cg, n, 1, b, x, best, StopRule::DivergingCount, true);
  // This exit comes before the partial-sum arrays are allocated, so it has nothing to free.
  if (!frame.rhs()) return;
  solver_team_prepare();
  solver_thread_buffers_allocate(n);
  double *subSum0 = real_allocate(T, "subSum0");
  double *subSum1 = real_allocate(T, "subSum1");
  auto precondition = [&](const double *in, double *out, int t, int f, int e) {
    // The barrier behind this call completes out in all blocks before a following product reads
    // rows of other threads.
    inverse_LDU_vector_openmp(n, positions, index, no_elements_in_rows, row_head_pointers, L, U, in, out, t, f, e);
#pragma omp barrier
  };
  // out = A in on the own rows (barriers around the exchange).
  auto product = [&](const double *in, double *out, int t, int f, int e) {
    for (int k = f; k < e; k++) out[k] = 0;
#pragma omp barrier
    multi_matrix_vector_openmp(n, index, no_elements_in_rows, row_head_pointers, matrix_lower, matrix_upper, 1.0, in,
                               out, t, f, e);
#pragma omp barrier
  };
  // Start: x = M^-1 b, r = b - A x. A Newton step's solve starts from the x
  // it is given, as the sequential form does: the nonlinear loop judges the
  // iterate by that start residual.
  const bool from_preconditioned_b = !frame.newton_step();
#pragma omp parallel num_threads(T)
  {
    int t = omp_get_thread_num(), f, e;
    solver_block_range(n, T, t, &f, &e);
    // When this is skipped, x keeps the caller's values and the product below only reads them.
    if (from_preconditioned_b) precondition(b, x, t, f, e);
    product(x, y, t, f, e);
    double rr = 0;
    for (int k = f; k < e; k++) {
      r[k] = b[k] - y[k];
      rr += r[k] * r[k];
    }
    subSum1[t] = rr;
  }
  bool done = frame.start(solver_thread_sum(subSum1, T), NonlinearRule::Standard);
  double rho = 1, rho_prev = 1, alpha = 1, omega = 1, beta = 0;
  bool begin = true;
  auto true_rr = [&] { return op.residual(b, x, r); };
  for (int i = 1; i <= frame.limit() && !done; i++) {
    bool restart = false;
#pragma omp parallel num_threads(T)
    {
      int t = omp_get_thread_num(), f, e;
      solver_block_range(n, T, t, &f, &e);
      // Every thread has tested begin before the barrier inside, and only after it does one thread
      // clear the flag. With p = v = 0 the first direction is p = r, whatever beta is.
      if (begin) {
        for (int k = f; k < e; k++) {
          rs[k] = r[k];
          p[k] = v[k] = 0;
        }
#pragma omp barrier
#pragma omp single
        {
          rho_prev = alpha = omega = 1;
          begin = false;
        }
      }
      double s0 = 0;
      for (int k = f; k < e; k++) s0 += rs[k] * r[k];
      subSum0[t] = s0;
#pragma omp barrier
#pragma omp single
      {
        rho = solver_thread_sum(subSum0, T);
        if (zero_or_bad(rho)) {
          // y is free as scratch here, so the residual of x is formed in it by one thread while
          // the others wait; done then skips the remaining stages.
          frame.breakdown(i, op.residual(b, x, y));
          done = true;
        }
        beta = (rho / rho_prev) * (alpha / omega);
      }
      if (!done) {
        for (int k = f; k < e; k++) p[k] = r[k] + beta * (p[k] - omega * v[k]);
#pragma omp barrier
        precondition(p, y, t, f, e);
        product(y, v, t, f, e);
        s0 = 0;
        for (int k = f; k < e; k++) s0 += rs[k] * v[k];
        subSum0[t] = s0;
#pragma omp barrier
#pragma omp single
        {
          double rv = solver_thread_sum(subSum0, T);
          if (zero_or_bad(rv)) {
            frame.breakdown(i, op.residual(b, x, y));
            done = true;
          }
          // After a breakdown this quotient may be infinite or NaN, but done keeps it from being
          // used.
          alpha = rho / rv;
        }
      }
      if (!done) {
        double ss = 0;
        for (int k = f; k < e; k++) {
          x[k] += alpha * y[k];
          r[k] -= alpha * v[k];
          ss += r[k] * r[k];
        }
        subSum1[t] = ss;
#pragma omp barrier
#pragma omp single
        {
          double s2 = solver_thread_sum(subSum1, T);
          // The test is on the relative residual: s2 = 4e-20 with |b|^2 = 4 gives 1e-10.
          if (std::sqrt(s2 / frame.rhs_norm2()) < frame.tolerance()) {
            // The half-step may already meet the tolerance.
            if (frame.step(i, s2, true_rr) == Frame::Stop)
              done = true;
            else
              restart = true;
          }
        }
      }
      if (!done && !restart) {
        precondition(r, z, t, f, e);
        // y now becomes t = A z; its old content M^-1 p has already been added to x.
        product(z, y, t, f, e);
        double tt = 0, ts = 0;
        for (int k = f; k < e; k++) {
          tt += y[k] * y[k];
          ts += y[k] * r[k];
        }
        subSum0[t] = tt;
        subSum1[t] = ts;
#pragma omp barrier
#pragma omp single
        {
          double tt_sum = solver_thread_sum(subSum0, T);
          // omega minimises |r - omega t|: for t = (2, 0) and r = (1, 1), tt = 4 and ts = 2 give
          // 0.5, leaving r = (0, 1). A zero tt is caught just below, before omega is used.
          omega = solver_thread_sum(subSum1, T) / tt_sum;
          if (zero_or_bad(tt_sum) || zero_or_bad(omega)) {
            frame.breakdown(i, op.residual(b, x, y));
            done = true;
          }
        }
      }
      if (!done && !restart) {
        double rr = 0;
        for (int k = f; k < e; k++) {
          x[k] += omega * z[k];
          r[k] -= omega * y[k];
          rr += r[k] * r[k];
        }
        subSum0[t] = rr;
#pragma omp barrier
#pragma omp single
        {
          // true_rr recomputes r in place as b - A x if the frame calls it. When the action is
          // neither Stop nor Restart both flags stay false and rho becomes the divisor of the next
          // beta.
          Frame::Action act = frame.step(i, solver_thread_sum(subSum0, T), true_rr);
          done = act == Frame::Stop;
          restart = act == Frame::Restart;
          rho_prev = rho;
        }
      }
    }
    // restart lives for one iteration only, so the request is carried over in begin.
    if (restart) begin = true;
    if (!done && i == frame.limit()) frame.limit_reached(i);
  }
  // With a limit below 1 the loop body never runs, so the outcome is reported here as iteration 0.
  if (!done && frame.limit() < 1) frame.limit_reached(0);
  FREE(&subSum0, "subSum0");
  FREE(&subSum1, "subSum1");
}

// Forwards to the BiCGSTAB above with the same arguments and work vectors.
void ILUMGRES_real_openmp(QV_ILU_ARGS, QV_SEVEN_WORKS, _CG_ITERATION *cg) {
  ILUBCGSTAB_real_openmp(n, positions, index, no_elements_in_rows, row_head_pointers, matrix_lower, matrix_upper, L,
                         U, x, b, w0, w1, w2, w3, w4, w5, w6, cg);
}
