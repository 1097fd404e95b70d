// Reference fields for the coil kernel tests: Biot-Savart volume quadrature,
// the classical filament-ring formulas and finite-difference curls.
#pragma once
#include <cmath>
#include <functional>
#include <vector>

#include "coils/elliptic_integral.h"
#include "test_constants.h"

namespace coil_test {

using qvtest::kMu0;

// Gauss-Legendre rule of n points on [-1, 1].
inline void gauss_legendre(int n, std::vector<double> &x, std::vector<double> &w) {
  x.resize(n);
  w.resize(n);
  for (int i = 0; i < n; ++i) {
    double t = std::cos(M_PI * (i + 0.75) / (n + 0.5));
    double dp = 0.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = t;
      for (int k = 2; k <= n; ++k) {
        double p2 = ((2.0 * k - 1.0) * t * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (t * p1 - p0) / (t * t - 1.0);
      double dt = p1 / dp;
      t -= dt;
      if (std::fabs(dt) < 1e-16) break;
    }
    x[i] = t;
    w[i] = 2.0 / ((1.0 - t * t) * dp * dp);
  }
}

// Composite Gauss-Legendre nodes of [lo, hi]: pieces x n points.
inline void composite(double lo, double hi, int pieces, int n, std::vector<double> &x,
                      std::vector<double> &w) {
  std::vector<double> gx, gw;
  gauss_legendre(n, gx, gw);
  x.clear();
  w.clear();
  double len = (hi - lo) / pieces;
  for (int p = 0; p < pieces; ++p) {
    double a = lo + p * len;
    for (int i = 0; i < n; ++i) {
      x.push_back(a + 0.5 * len * (gx[i] + 1.0));
      w.push_back(0.5 * len * gw[i]);
    }
  }
}

// A and B (mu0/4pi = 1e-7) of a current density J (A/m^2) along the unit vector
// dir(source point), integrated over a parametrised volume: position(u, v, w)
// with Jacobian jac(u, v, w), on the node sets of u, v, w.
struct volume_source {
  std::function<void(double, double, double, double *)> position;
  std::function<double(double, double, double)> jacobian;
  std::function<void(double, double, double, double *)> direction;
  double J;
};

inline void biot_savart(const volume_source &s, const std::vector<double> &u,
                        const std::vector<double> &wu, const std::vector<double> &v,
                        const std::vector<double> &wv, const std::vector<double> &w,
                        const std::vector<double> &ww, const double *point, double *A, double *B) {
  for (int i = 0; i < 3; ++i) A[i] = B[i] = 0.0;
  for (size_t i = 0; i < u.size(); ++i)
    for (size_t j = 0; j < v.size(); ++j)
      for (size_t k = 0; k < w.size(); ++k) {
        double y[3], d[3];
        s.position(u[i], v[j], w[k], y);
        s.direction(u[i], v[j], w[k], d);
        double weight = wu[i] * wv[j] * ww[k] * s.jacobian(u[i], v[j], w[k]) * 1e-7 * s.J;
        double r[3] = {point[0] - y[0], point[1] - y[1], point[2] - y[2]};
        double R = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        double R3 = R * R * R;
        for (int c = 0; c < 3; ++c) A[c] += weight * d[c] / R;
        B[0] += weight * (d[1] * r[2] - d[2] * r[1]) / R3;
        B[1] += weight * (d[2] * r[0] - d[0] * r[2]) / R3;
        B[2] += weight * (d[0] * r[1] - d[1] * r[0]) / R3;
      }
}

// Classical filament ring of radius a at height 0 about the z axis: A_phi, B_r,
// B_z at (r, z), from K and E by the arithmetic-geometric mean.
inline void ring_exact(double a, double I, double r, double z, double *Aphi, double *Br, double *Bz) {
  double D2 = (a + r) * (a + r) + z * z;
  double m = 4.0 * a * r / D2;
  double K, E;
  ell_fe(M_PI_2, m, &K, &E);
  double G = (a - r) * (a - r) + z * z;
  double k = std::sqrt(m);
  *Aphi = r > 0.0 ? kMu0 * I / (M_PI * k) * std::sqrt(a / r) * ((1.0 - 0.5 * m) * K - E) : 0.0;
  double f = kMu0 * I / (2.0 * M_PI * std::sqrt(D2));
  *Bz = f * (K + (a * a - r * r - z * z) / G * E);
  *Br = r > 0.0 ? f * z / r * (-K + (a * a + r * r + z * z) / G * E) : 0.0;
}

// curl of a vector field by central differences of step h.
inline void curl(const std::function<void(double *, double *)> &field, const double *p, double h,
                 double *c) {
  double d[3][3];  // d[i][j] = dA_j / dx_i
  for (int i = 0; i < 3; ++i) {
    double pp[3] = {p[0], p[1], p[2]}, pm[3] = {p[0], p[1], p[2]};
    pp[i] += h;
    pm[i] -= h;
    double ap[3], am[3];
    field(pp, ap);
    field(pm, am);
    for (int j = 0; j < 3; ++j) d[i][j] = (ap[j] - am[j]) / (2.0 * h);
  }
  c[0] = d[1][2] - d[2][1];
  c[1] = d[2][0] - d[0][2];
  c[2] = d[0][1] - d[1][0];
}

inline double norm(const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Largest component difference relative to the larger vector's norm.
inline double rel_diff(const double *a, const double *b) {
  double n = std::fmax(norm(a), norm(b));
  double d = 0.0;
  for (int i = 0; i < 3; ++i) d = std::fmax(d, std::fabs(a[i] - b[i]));
  return n > 0.0 ? d / n : d;
}

}  // namespace coil_test
