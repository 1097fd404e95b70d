#include "hysteresis/jiles_atherton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double MU0 = 1.2566370614359173e-6;

struct Axis {
  double Ms, k, c, a, alpha;
};

J_A_2D_parameter law(const Axis &x, double dB) {
  J_A_2D_parameter p{};
  p.Ms_x = p.Ms_y = x.Ms;
  p.k_x = p.k_y = x.k;
  p.c_x = p.c_y = x.c;
  p.a_x = p.a_y = x.a;
  p.alpha_x = p.alpha_y = x.alpha;
  p.mu_z = 1000 * MU0;
  p.dB_cal = dB;
  return p;
}

// Two parameter sets of the literature for soft steel.
const Axis kSets[] = {
    {1.6e6, 400.0, 0.2, 1100.0, 1.6e-3},
    {1.48e6, 483.0, 0.0889, 470.0, 9.38e-4},
};

double anhysteretic(const Axis &x, double He) {
  const double r = He / x.a;
  return std::fabs(r) < 1e-4 ? x.Ms * r / 3.0 : x.Ms * (1.0 / std::tanh(r) - 1.0 / r);
}

// The same model driven by H along one axis, integrated by fourth-order
// Runge-Kutta: dM/dHe = |Man - M| / k (while Man - M and dHe agree in sign)
// + c dMan/dHe, He = H + alpha M. Returns B(H) along a path of H values.
std::vector<double> reference_B(const Axis &x, const std::vector<double> &Hpath) {
  auto slope = [&](double H, double M, double dH) {
    const double He = H + x.alpha * M;
    const double r = He / x.a;
    const double chi = std::fabs(r) < 1e-4 ? x.Ms / (3 * x.a)
                                           : x.Ms / x.a * (1.0 - 1.0 / (std::tanh(r) * std::tanh(r)) + 1.0 / (r * r));
    const double diff = anhysteretic(x, He) - M;
    double N = x.c * chi;
    if (diff * dH > 0) N += std::fabs(diff) / x.k;
    return N / (1.0 - x.alpha * N);  // dM/dH
  };
  std::vector<double> B;
  double M = 0, H = Hpath[0];
  B.push_back(MU0 * (H + M));
  for (size_t i = 1; i < Hpath.size(); ++i) {
    const double h = Hpath[i] - H;
    const double k1 = slope(H, M, h), k2 = slope(H + h / 2, M + h / 2 * k1, h),
                 k3 = slope(H + h / 2, M + h / 2 * k2, h), k4 = slope(H + h, M + h * k3, h);
    M += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
    H = Hpath[i];
    B.push_back(MU0 * (H + M));
  }
  return B;
}

// The crossing of a sampled branch y(x) with y = 0, by linear interpolation.
double zero_crossing(const std::vector<double> &x, const std::vector<double> &y) {
  for (size_t i = 1; i < y.size(); ++i)
    if ((y[i - 1] > 0) != (y[i] > 0)) return x[i - 1] + (x[i] - x[i - 1]) * (0 - y[i - 1]) / (y[i] - y[i - 1]);
  return NAN;
}

TEST(JilesAtherton, LangevinFunctions) {
  for (double x : {0.01, 0.3, 2.0, 25.0}) {
    EXPECT_NEAR(langevin(x), 1 / std::tanh(x) - 1 / x, 1e-15);
    EXPECT_NEAR(dLangevin(x), (langevin(x + 1e-6) - langevin(x - 1e-6)) / 2e-6, 1e-7);
  }
}

// The values of the documented example: a fresh point at B = 0 and then at
// (0.25, 0, 0), three sub-steps of at most 0.1 T.
TEST(JilesAtherton, DocumentedFirstSteps) {
  J_A_2D_parameter p = law({1.6e6, 400.0, 0.2, 1000.0, 0.001}, 0.1);
  J_A_memory q{};
  double H[3], T[3][3], b0[3] = {0, 0, 0}, b[3] = {0.25, 0, 0};
  J_A_local_H_and_dHdB(p, q, b0, true, false, H, T);
  EXPECT_EQ(H[0], 0.0);
  EXPECT_NEAR(T[0][0], 6609.26, 0.005);
  EXPECT_DOUBLE_EQ(T[2][2], 1.0 / (1000 * MU0));
  J_A_field f;
  EXPECT_EQ(J_A_substeps(p, q, b, f), 3);
  J_A_local_H_and_dHdB(p, q, b, false, false, H, T);
  EXPECT_NEAR(H[0], 605.85, 0.005);
  EXPECT_EQ(H[1], 0.0);
  EXPECT_NEAR(T[0][0], 473.09, 0.005);
  EXPECT_EQ(T[0][1], 0.0);
  // The renewal switch off: the memory is untouched and the same H returns.
  EXPECT_EQ(q.B_x, 0.0);
  double H2[3];
  J_A_local_H_and_dHdB(p, q, b, false, false, H2, T);
  EXPECT_EQ(H2[0], H[0]);
  // Sub-step counts: 2.5 dB_cal takes 3, exactly dB_cal 2, less 1, none 0.
  const struct {
    double d;
    int n;
  } counts[] = {{0.25, 3}, {0.1, 2}, {0.03, 1}, {0.0, 0}};
  for (const auto &c : counts) {
    const double bb[3] = {c.d, 0, 0};
    EXPECT_EQ(J_A_substeps(p, q, bb, f), c.n) << c.d;
  }
}

// Major loops of the parameter sets: the remanence and the coercivity of an
// independent integration of the same model in H, the point symmetry of the
// loop, and the loss per cycle as its area.
TEST(JilesAtherton, MajorLoopMatchesTheModelIntegratedInH) {
  for (const Axis &x : kSets) {
    // The reference loop in H: up to Hmax, down to -Hmax, up to Hmax.
    const double Hmax = 8000, dH = 0.5;
    std::vector<double> Hpath;
    for (double h = 0; h <= Hmax; h += dH) Hpath.push_back(h);
    for (double h = Hmax - dH; h >= -Hmax; h -= dH) Hpath.push_back(h);
    for (double h = -Hmax + dH; h <= Hmax; h += dH) Hpath.push_back(h);
    const std::vector<double> Bref = reference_B(x, Hpath);
    const size_t down0 = static_cast<size_t>(Hmax / dH), down1 = 3 * down0;
    std::vector<double> Hd(Hpath.begin() + down0, Hpath.begin() + down1),
        Bd(Bref.begin() + down0, Bref.begin() + down1);
    const double Br_ref = zero_crossing(Bd, Hd), Hc_ref = zero_crossing(Hd, Bd);
    const double Bmax = Bref[down0];

    // The model driven by B in sub-steps of 1e-4 T over the same loop.
    J_A_2D_parameter p = law(x, 1e-4);
    J_A_memory q{};
    double H[3], w, e, loss = 0;
    std::vector<double> Bm, Hm;
    const int n = 4000;
    for (int i = 1; i <= n; ++i) {
      const double b[3] = {Bmax * i / n, 0, 0};
      J_A_local_H_and_energy(p, q, b, H, &w, &e);
    }
    for (int i = -n; i <= 3 * n; ++i) {
      // down from Bmax to -Bmax (i = -n .. n), then up again
      const double s = i <= n ? -static_cast<double>(i) / n : static_cast<double>(i - 2 * n) / n;
      const double b[3] = {Bmax * s, 0, 0};
      J_A_local_H_and_energy(p, q, b, H, &w, &e);
      if (i > -n) loss += e;
      Bm.push_back(b[0]), Hm.push_back(H[0]);
    }
    const std::vector<double> Hdown(Hm.begin(), Hm.begin() + 2 * n + 1), Bdown(Bm.begin(), Bm.begin() + 2 * n + 1);
    const double Br = zero_crossing(Bdown, Hdown), Hc = zero_crossing(Hdown, Bdown);
    EXPECT_NEAR(Br, Br_ref, 0.01 * Br_ref) << "Ms " << x.Ms;
    EXPECT_NEAR(Hc, Hc_ref, 0.01 * std::fabs(Hc_ref)) << "Ms " << x.Ms;
    EXPECT_GT(Br, 0.5);
    EXPECT_LT(Hc, 0.0);
    // Point symmetry: H on the way up at -B is minus H on the way down at B.
    for (int i = 0; i <= 2 * n; i += 97)
      EXPECT_NEAR(Hm[2 * n + i], -Hm[i], 2e-3 * Hmax) << i;
    // The loss of the cycle is the loop area (trapezoid over the samples).
    double area = 0;
    for (size_t i = 1; i < Bm.size(); ++i) area += 0.5 * (Hm[i] + Hm[i - 1]) * (Bm[i] - Bm[i - 1]);
    EXPECT_NEAR(loss, area, 1e-9 * std::fabs(area));
    EXPECT_GT(area, 0.0);
  }
}

// From the demagnetized state the initial magnetization stays below the
// anhysteretic curve.
TEST(JilesAtherton, InitialCurveBelowTheAnhysteretic) {
  for (const Axis &x : kSets) {
    J_A_2D_parameter p = law(x, 1e-3);
    J_A_memory q{};
    double H[3], T[3][3];
    for (int i = 1; i <= 1800; ++i) {
      const double b[3] = {1e-3 * i, 0, 0};
      J_A_local_H_and_dHdB(p, q, b, true, false, H, T);
      const double M = b[0] / MU0 - H[0];
      ASSERT_GT(H[0], 0.0);
      ASSERT_LT(M, anhysteretic(x, H[0] + x.alpha * M)) << "B " << b[0];
    }
  }
}

// A vector path: the in-plane tangent couples the axes symmetrically,
// and the z axis is linear and uncoupled.
TEST(JilesAtherton, TangentSymmetryAndLinearZ) {
  J_A_2D_parameter p = law(kSets[0], 0.01);
  p.k_y = 600, p.Ms_y = 1.2e6, p.alpha_y = 0.2;
  J_A_memory q{};
  double H[3], T[3][3], U[3][3];
  for (int i = 1; i <= 60; ++i) {
    const double b[3] = {0.02 * i, 0.013 * i, 0.5};
    J_A_local_H_and_dHdB(p, q, b, true, false, H, T);
  }
  const double b[3] = {1.25, 0.8, 0.5};
  J_A_local_H_and_dHdB(p, q, b, false, false, H, T);
  J_A_local_H_and_dHdB(p, q, b, false, true, H, U);
  EXPECT_EQ(T[0][1], T[1][0]);
  EXPECT_NE(T[0][1], 0.0);
  EXPECT_DOUBLE_EQ(T[0][1], 0.5 * (U[0][1] + U[1][0]));
  EXPECT_DOUBLE_EQ(H[2], 0.5 / p.mu_z);
  EXPECT_EQ(T[0][2], 0.0);
  EXPECT_EQ(T[2][1], 0.0);
}

}  // namespace
