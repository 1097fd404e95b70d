// Restarted GMRES(m) with the incomplete LU factor applied from the right,
// in the plain form (the preconditioner applied to the combination of the
// basis at the end of a cycle) and the flexible form (the preconditioned basis
// kept). Every cycle ends with the true residual b - A x, which decides
// convergence and starts the next cycle.
#include <cmath>

#include "core/allocate.h"
#include "solvers/convergence.h"
#include "solvers/ilu_threads.h"
#include "solvers/krylov_frame.h"
#include "solvers/krylov_solvers.h"

using namespace krylov;

namespace {

// Op: the matrix and factor on one thread (IluOperator) or on the rows of
// `team` (IluTeamOperator); the vector loops run on the rows of `team`.
template <class Op>
void gmres(const Op &op, const RowTeam &team, int m, bool flexible, double *x, const double *b, double *xbest,
           double *g, double *z, double *t, double *Z, double *V, _CG_ITERATION *cg, const char *h_name) {
  long n = op.n;
  if (m < 1) m = 1;
  Frame frame(cg, op.n, 1, b, x, xbest, StopRule::StagnationMark, true);
  frame.copies_on(&team);
  if (!frame.open(op, V, true, NonlinearRule::Standard)) return;
  double rr = norm2<double>(team, V);
  // Hessenberg matrix by columns, h(k, i) at k + i (m + 1); cosines; sines.
  double *H = double_allocate((unsigned long)(2 * m + 4) * (m + 1), h_name);
  double *cs = H + (long)(m + 1) * (m + 1), *sn = H + (long)(m + 1) * (m + 2);
  auto h = [&](int k, int i) -> double & { return H[k + (long)i * (m + 1)]; };
  const double b_norm = std::sqrt(frame.rhs_norm2());
  int j = 0;
  for (;;) {
    double beta = std::sqrt(rr);
    team.rows([&](int f, int e) {
      for (long k = f; k < e; k++) V[k] /= beta;
    });
    g[0] = beta;
    for (int k = 1; k <= m; k++) g[k] = 0;
    int last = -1;  // the last column of this cycle
    bool broken = false;
    for (int i = 0; i < m; i++) {
      j++;
      double *vi = V + i * n, *vn = V + (i + 1) * n, *zi = flexible ? Z + i * n : z;
      op.precondition(vi, zi);
      op.product(zi, vn);
      for (int k = 0; k <= i; k++) {
        double *vk = V + k * n;
        double hk = dotu<double>(team, vn, vk);
        h(k, i) = hk;
        axpy<double>(team, -hk, vk, vn);
      }
      double hn = std::sqrt(norm2<double>(team, vn));
      h(i + 1, i) = hn;
      if (hn != 0.0)
        team.rows([&](int f, int e) {
          for (long k = f; k < e; k++) vn[k] /= hn;
        });
      for (int k = 0; k < i; k++) {
        double a = h(k, i), e = h(k + 1, i);
        h(k, i) = cs[k] * a + sn[k] * e;
        h(k + 1, i) = cs[k] * e - sn[k] * a;
      }
      double d = std::sqrt(h(i, i) * h(i, i) + hn * hn);
      if (!(d > 0) || !std::isfinite(d)) {
        broken = true;  // column i adds nothing: the cycle ends before it
        break;
      }
      cs[i] = h(i, i) / d;
      sn[i] = hn / d;
      g[i + 1] = -sn[i] * g[i];
      g[i] = cs[i] * g[i];
      h(i, i) = d;
      last = i;
      double res = std::fabs(g[i + 1]) / b_norm;
      residual_line_check(j, res);
      if (j % 50 == 0) residual_line_print_out(j, res);
      if (res < frame.tolerance() || j >= frame.limit() || hn == 0.0) break;
    }
    // y = H^-1 g over the columns of this cycle, then the update of x.
    for (int k = last; k >= 0; k--) {
      double s = g[k];
      for (int l = k + 1; l <= last; l++) s -= h(k, l) * g[l];
      g[k] = s / h(k, k);
    }
    if (flexible) {
      for (int k = 0; k <= last; k++) axpy<double>(team, g[k], Z + k * n, x);
    } else if (last >= 0) {
      zero<double>(team, t);
      for (int k = 0; k <= last; k++) axpy<double>(team, g[k], V + k * n, t);
      op.precondition(t, z);
      axpy<double>(team, 1.0, z, x);
    }
    rr = op.residual(b, x, V);
    if (broken && last < 0) {
      frame.breakdown(j, rr);
      break;
    }
    if (frame.judge(j, std::sqrt(rr / frame.rhs_norm2()), false, false) == Frame::Stop) break;
    if (j >= frame.limit()) {
      frame.limit_reached(j);
      break;
    }
  }
  FREE(&H, h_name);
}

}  // namespace

void ILUMGRES_real(int n, int positions, int m, const int *index, const int *ne, const int *rp, const double *lower,
                   const double *upper, const double *L, const double *U, double *x, const double *b, double *xbest,
                   double *g, double *z, double *t, double *V, _CG_ITERATION *cg) {
  IluOperator op{n, positions, index, ne, rp, lower, upper, L, U, false};
  gmres(op, RowTeam(n, 1), m, false, x, b, xbest, g, z, t, nullptr, V, cg, "gmres::h");
}

void ILUMGRES_real_threads(int n, int positions, int m, const int *index, const int *ne, const int *rp,
                           const double *lower, const double *upper, const double *L, const double *U, double *x,
                           const double *b, double *xbest, double *g, double *z, double *t, double *V,
                           _CG_ITERATION *cg) {
  solver_team_prepare();
  const IluTeamOperator op(IluOperator{n, positions, index, ne, rp, lower, upper, L, U, false}, numthreads);
  ilu_threads_line(op);
  op.team().run([&] { gmres(op, op.team(), m, false, x, b, xbest, g, z, t, nullptr, V, cg, "gmres::h"); });
}

void ILUFMGRES_real(int n, int positions, int m, const int *index, const int *ne, const int *rp,
                    const double *lower, const double *upper, const double *L, const double *U, double *x,
                    const double *b, double *xbest, double *g, double *Z, double *V, _CG_ITERATION *cg) {
  IluOperator op{n, positions, index, ne, rp, lower, upper, L, U, false};
  gmres(op, RowTeam(n, 1), m, true, x, b, xbest, g, nullptr, nullptr, Z, V, cg, "fgmres::h");
}

void ILUFMGRES_real_threads(int n, int positions, int m, const int *index, const int *ne, const int *rp,
                            const double *lower, const double *upper, const double *L, const double *U, double *x,
                            const double *b, double *xbest, double *g, double *Z, double *V, _CG_ITERATION *cg) {
  solver_team_prepare();
  const IluTeamOperator op(IluOperator{n, positions, index, ne, rp, lower, upper, L, U, false}, numthreads);
  ilu_threads_line(op);
  op.team().run([&] { gmres(op, op.team(), m, true, x, b, xbest, g, nullptr, nullptr, Z, V, cg, "fgmres::h"); });
}
