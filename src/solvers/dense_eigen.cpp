/*
 * Computes eigenvalues and eigenvectors of a dense real symmetric matrix. For n of 3 or more the
 * lower triangle is reduced to tridiagonal form by Householder reflections, eigenvalues are found
 * by bisection on Sturm counts, and vectors by inverse iteration on the tridiagonal matrix,
 * carried back through the stored reflections. A 2 x 2 matrix gets its eigenvalues in closed form
 * and then shares the vector code. The eigenvalues must be complete before the vectors, since
 * their spacing decides the start vectors and the orthogonalisation.
 */
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "solvers/dense_matrix.h"

static inline double sgn1(double v) { return v >= 0 ? 1.0 : -1.0; }

// Tridiagonal eigenvector of T - lambda I by two steps of inverse iteration;
// d diagonal, e off-diagonal (e[i] couples i and i+1), n >= 1; v unnormalised.
static void inverse_iteration(int n, const double *d, const double *e, double lambda, bool random_start,
                              double *v, double *W, int *IW) {
  // W columns: 0 diag u, 1 super u1, 2 second super u2, 3 multiplier
  double *u = W, *u1 = W + n, *u2 = W + 2 * n, *mult = W + 3 * n;
  // Gaussian elimination with partial pivoting of the tridiagonal T - lambda I.
  double a = d[0] - lambda, b = n > 1 ? e[0] : 0.0, c = 0.0;
  // a, b and c hold the diagonal and the two superdiagonals of the row still to be eliminated. An
  // interchange brings in the next row, whose entries reach one column further, hence the second
  // superdiagonal u2.
  for (int i = 0; i < n; i++) {
    if (i == n - 1) {
      u[i] = a;
      u1[i] = 0;
      u2[i] = 0;
      IW[i] = 0;
      break;
    }
    double sub = e[i], nd = d[i + 1] - lambda, ne = (i + 2 < n) ? e[i + 1] : 0.0;
    if (std::fabs(sub) > std::fabs(a)) {
      // interchange rows i and i+1
      IW[i] = -1;
      u[i] = sub;
      u1[i] = nd;
      u2[i] = ne;
      double m = a / sub;
      mult[i] = m;
      a = b - m * nd;
      b = c - m * ne;
      c = 0.0;
    } else {
      IW[i] = 0;
      if (a == 0.0) a = 1e-30;
      u[i] = a;
      u1[i] = b;
      u2[i] = c;
      double m = sub / a;
      mult[i] = m;
      a = nd - m * b;
      b = ne - m * c;
      c = 0.0;
    }
  }
  // At an exact eigenvalue the last pivot can be 0. The tiny substitute keeps the division finite
  // and makes the solution grow along the eigenvector, which is what inverse iteration needs.
  for (int i = 0; i < n; i++)
    if (u[i] == 0.0) u[i] = 1e-30;
  // For an eigenvalue close to the previous one, a start of all ones would lead to nearly the same
  // vector again. The fixed sequence gives repeatable values between 0 and about 1, the first
  // being 124079 * 3.814718e-6, about 0.473.
  if (random_start) {
    long s = 19867;
    for (int j = 0; j < n; j++) {
      s = (125 * s) % 262144;
      v[j] = (float)(s * 3.814718e-6);
    }
  } else {
    for (int j = 0; j < n; j++) v[j] = 1.0;
  }
  auto back = [&]() {
    for (int i = n - 1; i >= 0; i--) {
      double s = v[i];
      if (i + 1 < n) s -= u1[i] * v[i + 1];
      if (i + 2 < n) s -= u2[i] * v[i + 2];
      v[i] = s / u[i];
    }
  };
  // The first step treats the start vector as already forward-eliminated, so it needs only the
  // back substitution; the second applies the recorded interchanges and multipliers first.
  back();
  for (int i = 0; i < n - 1; i++) {
    if (IW[i] == -1) {
      double t = v[i];
      v[i] = v[i + 1];
      v[i + 1] = t - mult[i] * v[i + 1];
    } else {
      v[i + 1] -= mult[i] * v[i];
    }
  }
  back();
}

// The sign of NE picks the end of the spectrum: positive gives the largest eigenvalues in
// descending order, negative the smallest in ascending order. NV > 0 gives orthonormalised
// vectors, NV < 0 vectors scaled to a largest component of 1, and 0 none. A and V are stored by
// columns with leading dimension LD. W needs 4 N values and IW needs N. For N of 3 or more the
// lower triangle of A is overwritten.
extern "C" void deigrs_(double *A, const int *N, const int *N1, const int *NE, const int *NV, const int *LD,
                        double *eps, double *W, int *IW, double *E, double *V) {
  int n = *N, n1 = *N1, ne = *NE, nv = *NV, ld = *LD;
  int ane = std::abs(ne), anv = std::abs(nv);
  if (ne == 0) {
    fprintf(stderr, " (SUBR. DEIGRS) NE=%5d, NE SHOULD BE NON-ZERO. RETURN WITH NO CALCULATION.\n", ne);
    return;
  }
  if (!(anv <= ane && ane <= n && n <= n1)) {
    fprintf(stderr, " (SUBR. DEIGRS) NV=%5d, NE=%5d, N=%5d, N1=%5d,\n", nv, ne, n, n1);
    fprintf(stderr, " NV, NE, N, N1 SHOULD SATISFY THE FOLLOWING INEQUALITIES, |NV| )= |NE| )= N )= N1.\n");
    fprintf(stderr, " RETURN WITH NO CALCULATION.\n");
    E[0] = 0;
    return;
  }
  if (*eps < 0) *eps = 1e-7;
  auto a = [&](int i, int j) -> double & { return A[(long)(j - 1) * ld + (i - 1)]; };
  auto v = [&](int i, int k) -> double & { return V[(long)(k - 1) * ld + (i - 1)]; };
  if (n == 1) {
    E[0] = a(1, 1);
    if (nv != 0) v(1, 1) = 1.0;
    return;
  }
  std::vector<double> d(n), e(n, 0.0);
  std::vector<std::vector<double>> house;  // u vectors and h of the reflections
  std::vector<double> hs;
  if (n == 2) {
    double m = (a(1, 1) + a(2, 2)) / 2, det = a(1, 1) * a(2, 2) - a(2, 1) * a(2, 1);
    // The root of larger magnitude is formed without cancellation and the other follows from the
    // determinant. For diagonal 2, 2 and off-diagonal 1, m = 2 and det = 3 give 3 and then 3 / 3 =
    // 1.
    double l1 = sgn1(m) * (std::fabs(m) + std::sqrt(std::fmax(m * m - det, 0.0)));
    double l2 = l1 != 0.0 ? det / l1 : 0.0;
    double hi = std::fmax(l1, l2), lo = std::fmin(l1, l2);
    E[0] = ne > 0 ? hi : lo;
    if (ane == 2) E[1] = ne > 0 ? lo : hi;
    d[0] = a(1, 1);
    d[1] = a(2, 2);
    e[0] = a(2, 1);
  } else {
    // Householder reduction of the lower triangle.
    for (int k = 1; k <= n - 2; k++) {
      double s = 0;
      for (int i = k + 1; i <= n; i++) s += a(i, k) * a(i, k);
      // The column is already reduced; the empty entry keeps house[r] matched to column r + 1.
      if (s == 0.0) {
        e[k - 1] = 0;
        house.emplace_back();
        hs.push_back(0);
        continue;
      }
      // Giving sigma the sign of alpha avoids cancellation in alpha + sigma. For a column (3, 4),
      // s = 25 and sigma = 5, so the off-diagonal is -5, u = (8, 4) and h = 1/40, which is 2 /
      // |u|^2.
      double alpha = a(k + 1, k), sigma = sgn1(alpha) * std::sqrt(s);
      e[k - 1] = -sigma;
      double h = 1.0 / (s + sigma * alpha);
      a(k + 1, k) = alpha + sigma;
      int m = n - k;
      std::vector<double> u(m), p(m, 0.0);
      for (int i = 0; i < m; i++) u[i] = a(k + 1 + i, k);
      for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++) {
          int r = k + 1 + i, c = k + 1 + j;
          double arc = r >= c ? a(r, c) : a(c, r);
          p[i] += h * arc * u[j];
        }
      double K = 0;
      for (int i = 0; i < m; i++) K += u[i] * p[i];
      // With this correction to p, the two-sided reflection becomes the symmetric update A - u p'
      // - p u', so the lower triangle alone suffices.
      K *= h / 2;
      for (int i = 0; i < m; i++) p[i] -= K * u[i];
      for (int i = 0; i < m; i++)
        for (int j = 0; j <= i; j++) a(k + 1 + i, k + 1 + j) -= u[i] * p[j] + p[i] * u[j];
      house.push_back(u);
      hs.push_back(h);
    }
    e[n - 2] = a(n, n - 1);
    for (int i = 1; i <= n; i++) d[i - 1] = a(i, i);
  }
  // The largest absolute row sum b bounds every eigenvalue, so they all lie in [-b, b]; it also
  // scales the closeness threshold delta.
  double b = 0;
  for (int i = 0; i < n; i++) {
    double s = std::fabs(d[i]) + (i > 0 ? std::fabs(e[i - 1]) : 0) + (i < n - 1 ? std::fabs(e[i]) : 0);
    if (s > b) b = s;
  }
  double delta = 1e-7 * b;
  if (n >= 3) {
    // Bisection on Sturm counts.
    std::vector<double> e2(n, 0.0);
    for (int i = 0; i < n - 1; i++) e2[i] = e[i] * e[i];
    // The number of nonnegative Sturm ratios q is the number of eigenvalues at or above x. For NE
    // < 0 the complement, those below x, is returned, so the search below serves both ends.
    auto count_ge = [&](double x) {
      int c = 0;
      double q = 0;
      bool fresh = true;
      for (int i = 0; i < n; i++) {
        if (fresh) {
          q = d[i] - x;
          fresh = false;
        } else if (q == 0.0) {
          // the row after an exact zero counts negative; restart after it
          q = -1.0;
          fresh = true;
          continue;
        } else {
          q = (d[i] - x) - e2[i - 1] / q;
        }
        if (q >= 0) c++;
      }
      return ne > 0 ? c : n - c;
    };
    double outer = ne > 0 ? b : -b;
    for (int k = 0; k < ane; k++) E[k] = -outer;
    // Eigenvalue k lies between E[k - 1] and outer. With eigenvalues 5, 4, 1 and b = 6, x = 0
    // counts 3 and moves all three inner ends to 0, x = 3 counts 2 and moves the first two, and x
    // = 5.25 counts 0 and pulls outer in.
    for (int k = 1; k <= ane; k++) {
      double x;
      for (;;) {
        x = (E[k - 1] + outer) / 2;
        // The equality tests end the loop when no double is left between the ends, even with eps =
        // 0.
        if (std::fabs(E[k - 1] - outer) <= *eps * b || x == E[k - 1] || x == outer) break;
        int c = count_ge(x);
        if (c < k) {
          outer = x;
        } else {
          int top = c < ane ? c : ane;
          for (int j = k; j <= top; j++) E[j - 1] = x;
        }
      }
      E[k - 1] = x;  // the outer end carries over to the next eigenvalue
    }
  }
  if (nv == 0) return;
  for (int k = 1; k <= anv; k++) {
    std::vector<double> x(n);
    bool close = k > 1 && std::fabs(E[k - 1] - E[k - 2]) < delta;
    inverse_iteration(n, d.data(), e.data(), E[k - 1], close, x.data(), W, IW);
    // Back-transformation by the reflections, last first.
    for (int r = (int)house.size() - 1; r >= 0; r--) {
      if (hs[r] == 0.0) continue;
      int kk = r + 1;
      const std::vector<double> &u = house[r];
      double s = 0;
      for (size_t i = 0; i < u.size(); i++) s += u[i] * x[kk + i];
      s *= hs[r];
      for (size_t i = 0; i < u.size(); i++) x[kk + i] -= s * u[i];
    }
    int imax = 0;
    for (int i = 1; i < n; i++)
      if (std::fabs(x[i]) > std::fabs(x[imax])) imax = i;
    double big = x[imax];
    for (int i = 0; i < n; i++) {
      x[i] = big != 0.0 ? x[i] / big : x[i];
      v(i + 1, k) = x[i];
    }
  }
  // Gram-Schmidt runs only within a run of neighbouring close eigenvalues. Earlier vectors of the
  // run already have unit length, so the projection needs no division.
  if (nv > 0) {
    int run_start = 1;
    for (int k = 1; k <= anv; k++) {
      if (k > 1 && std::fabs(E[k - 1] - E[k - 2]) < delta) {
        for (int j = run_start; j < k; j++) {
          double s = 0;
          for (int i = 1; i <= n; i++) s += v(i, j) * v(i, k);
          for (int i = 1; i <= n; i++) v(i, k) -= s * v(i, j);
        }
      } else {
        run_start = k;
      }
      double s = 0;
      for (int i = 1; i <= n; i++) s += v(i, k) * v(i, k);
      s = std::sqrt(s);
      if (s > 0)
        for (int i = 1; i <= n; i++) v(i, k) /= s;
    }
  }
}

// Asks for all eigenvalues, largest first, with orthonormal vectors stored one after another in
// vectors. The contents of a are not preserved for n of 3 or more.
void eigen_calc(int n, double *a, double eps, double *values, double *vectors) {
  double *work = static_cast<double *>(CALLOC((unsigned long)6 * (n > 0 ? n : 1), sizeof(double), "work in eigen_calc"));
  int *iwork = static_cast<int *>(CALLOC(n > 0 ? n : 1, sizeof(int), "lwork in eigen_calc"));
  double e = eps;
  deigrs_(a, &n, &n, &n, &n, &n, &e, work, iwork, values, vectors);
  FREE(&work, "work in eigen_calc");
  FREE(&iwork, "lwork in eigen_calc");
}

// Exercises the closed-form 2 x 2 path, with eigenvalues near 0.5254 and 0.0079, and then calls
// EXIT.
void eigen_test() {
  int n = 2;
  double a[4] = {1.0 / 3, 1.0 / 4, 1.0 / 4, 1.0 / 5};
  double *values = static_cast<double *>(CALLOC(2, sizeof(double), "values_in_eigen_test"));
  double *vectors = static_cast<double *>(CALLOC(4, sizeof(double), "vectors_in_eigen_test"));
  double *work = static_cast<double *>(CALLOC(12, sizeof(double), "work in eigen_calc"));
  int *iwork = static_cast<int *>(CALLOC(2, sizeof(int), "lwork in eigen_calc"));
  double eps = 1e-8;
  deigrs_(a, &n, &n, &n, &n, &n, &eps, work, iwork, values, vectors);
  FREE(&values, "values_in_eigen_test");
  FREE(&vectors, "vectors_in_eigen_test");
  FREE(&work, "work in eigen_calc");
  FREE(&iwork, "lwork in eigen_calc");
  EXIT(1);
}
