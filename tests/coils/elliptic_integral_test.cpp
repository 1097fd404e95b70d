#include "coils/elliptic_integral.h"

#include <gtest/gtest.h>

#include <cmath>

#include "coils/arc_integration.h"
#include "coils/integral/integral_method.h"
#include "coil_test_util.h"

namespace {

// F(phi|m) and E(phi|m) by composite Gauss-Legendre quadrature of their integrands.
void fe_quadrature(double phi, double m, double *F, double *E) {
  std::vector<double> x, w;
  coil_test::composite(0.0, phi, 40, 10, x, w);
  *F = *E = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    double d = std::sqrt(1.0 - m * std::sin(x[i]) * std::sin(x[i]));
    *F += w[i] / d;
    *E += w[i] * d;
  }
}

TEST(EllipticIntegral, CompleteIntegralsAtHalf) {
  double K = 0, E = 0;
  ASSERT_EQ(PerfectEllepticIntegral(0.5, 0.5, &K, &E), 1);
  EXPECT_NEAR(K, 1.8540746773014, 1e-13);
  EXPECT_NEAR(E, 1.3506438810477, 1e-13);
  // The amplitude pi/2 of the incomplete integrals gives the same values.
  double F = 0;
  ASSERT_EQ(EllepticIntegral2(0.5, 0.5, &F, &E, 0.0, 1.5707963267949), 1);
  EXPECT_NEAR(F, 1.8540746773014, 1e-13);
  EXPECT_NEAR(E, 1.3506438810477, 1e-13);
}

TEST(EllipticIntegral, LegendreRelation) {
  // E K' + E' K - K K' = pi / 2 for m and its complement.
  for (double m : {0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 0.999999}) {
    double K, E, Kp, Ep;
    ASSERT_EQ(PerfectEllepticIntegral(m, 1.0 - m, &K, &E), 1);
    ASSERT_EQ(PerfectEllepticIntegral(1.0 - m, m, &Kp, &Ep), 1);
    EXPECT_NEAR(E * Kp + Ep * K - K * Kp, M_PI_2, 2e-13) << "m=" << m;
    // The transformation gives the same complete integrals (the polynomial
    // forms are good to about 2e-13 near m = 1).
    double Ka, Ea;
    ASSERT_EQ(ell_fe(M_PI_2, m, &Ka, &Ea), 1);
    EXPECT_NEAR(Ka, K, 5e-13 * K) << "m=" << m;
    EXPECT_NEAR(Ea, E, 5e-13) << "m=" << m;
  }
}

TEST(EllipticIntegral, CompleteLimits) {
  double K = -1, E = -1;
  EXPECT_EQ(PerfectEllepticIntegral(5e-7, 1.0 - 5e-7, &K, &E), 0);
  EXPECT_EQ(K, -1);
  EXPECT_EQ(E, -1);
  EXPECT_EQ(PerfectEllepticIntegral(NAN, 0.5, &K, &E), 0);
  ASSERT_EQ(PerfectEllepticIntegral(1.0, 0.0, &K, &E), 1);
  EXPECT_EQ(K, 13.0);
  EXPECT_EQ(E, 1.0);
  ASSERT_EQ(PerfectEllepticIntegral(1.0, 1e-16, &K, &E), 1);
  EXPECT_NEAR(K, 19.806975105072, 1e-11);
  EXPECT_EQ(E, 1.0);
}

TEST(EllipticIntegral, IncompleteAgainstQuadrature) {
  struct Case {
    double m, phi1, phi2;
  } cases[] = {{0.5, 0.0, 1.0},  {0.9, -0.3, 1.2}, {0.2, 0.4, 2.9},  {0.99, -2.5, 0.7},
               {0.7, 1.0, 4.0},  {0.999, 0.1, 1.5}, {0.3, -1.2, 1.2}, {0.6, -5.0, -4.0}};
  for (const Case &c : cases) {
    double F, E, F1, E1, F2, E2;
    ASSERT_EQ(EllepticIntegral2(c.m, 1.0 - c.m, &F, &E, c.phi1, c.phi2), 1);
    fe_quadrature(c.phi1, c.m, &F1, &E1);
    fe_quadrature(c.phi2, c.m, &F2, &E2);
    EXPECT_NEAR(F, F2 - F1, 1e-12 * std::fabs(F2 - F1) + 1e-13) << c.m << " " << c.phi2;
    EXPECT_NEAR(E, E2 - E1, 1e-12 * std::fabs(E2 - E1) + 1e-13) << c.m << " " << c.phi2;
    // Four fixed steps below m = 0.90992521, else the same transformation.
    double Ff, Ef;
    ASSERT_EQ(EllepticIntegral(c.m, 1.0 - c.m, &Ff, &Ef, c.phi1, c.phi2), 1);
    EXPECT_NEAR(Ff, F, 1e-9 * std::fabs(F) + 1e-12);
    EXPECT_NEAR(Ef, E, 1e-9 * std::fabs(E) + 1e-12);
  }
}

TEST(EllipticIntegral, SpecialParameters) {
  double F, E;
  // m = 0: both equal the amplitude difference.
  ASSERT_EQ(EllepticIntegral2(0.0, 1.0, &F, &E, -0.4, 2.1), 1);
  EXPECT_NEAR(F, 2.5, 1e-15);
  EXPECT_NEAR(E, 2.5, 1e-15);
  // m = 1: closed forms.
  ASSERT_EQ(EllepticIntegral2(1.0, 0.0, &F, &E, 0.0, 0.8), 1);
  EXPECT_NEAR(F, 0.5 * std::log((1 + std::sin(0.8)) / (1 - std::sin(0.8))), 1e-15);
  EXPECT_NEAR(E, std::sin(0.8), 1e-15);
  ASSERT_EQ(ell_fe(M_PI, 1.0, &F, &E), 1);
  EXPECT_NEAR(E, 2.0, 1e-15);
  // m = 1 within the half period about pi: the integrands are 1/|cos| and |cos|.
  ASSERT_EQ(EllepticIntegral2(1.0, 0.0, &F, &E, 2.0, 4.0), 1);
  std::vector<double> x, w;
  coil_test::composite(2.0, 4.0, 40, 10, x, w);
  double Fq = 0.0, Eq = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    Fq += w[i] / std::fabs(std::cos(x[i]));
    Eq += w[i] * std::fabs(std::cos(x[i]));
  }
  EXPECT_NEAR(F, Fq, 1e-12 * Fq);
  EXPECT_NEAR(E, Eq, 1e-12 * Eq);
  // phi2 = -phi1: exactly twice the value at phi2.
  double Fh, Eh;
  ASSERT_EQ(ell_fe(1.1, 0.6, &Fh, &Eh), 1);
  ASSERT_EQ(EllepticIntegral2(0.6, 0.4, &F, &E, -1.1, 1.1), 1);
  EXPECT_EQ(F, 2.0 * Fh);
  EXPECT_EQ(E, 2.0 * Eh);
}

TEST(EllipticIntegral, NotANumberIsRejected) {
  double F = 0, E = 0;
  EXPECT_EQ(ell_fe(0.5, NAN, &F, &E), 0);
  EXPECT_TRUE(std::isnan(F) && std::isnan(E));
  EXPECT_EQ(ell_fe(NAN, 0.5, &F, &E), 0);
  EXPECT_EQ(EllepticIntegral2(NAN, 0.5, &F, &E, 0.1, 0.2), 0);
  EXPECT_EQ(EllepticIntegral2(0.5, 0.5, &F, &E, 0.1, INFINITY), 0);
  EXPECT_TRUE(std::isnan(F) && std::isnan(E));
}

TEST(EllipticIntegral, RingSeriesMatchesDirectForm) {
  // Where the cancellation is mild the brackets of the direct forms are exact
  // enough to check the series; near m = 0 they follow the leading terms.
  for (double m : {0.05, 0.2, 0.4, 0.5}) {
    double K, E, a, b;
    ell_fe(M_PI_2, m, &K, &E);
    ring_series(m, &a, &b);
    EXPECT_NEAR(a, (1 - 0.5 * m) * K - E, 1e-12 * a) << m;
    EXPECT_NEAR(b, (1 - 0.5 * m) * E - (1 - m) * K, 1e-12 * b) << m;
  }
  double a, b;
  ring_series(1e-8, &a, &b);
  // a = pi/32 m^2 (1 + 3m/4 + ...), b = 3 pi/32 m^2 (1 + m/4 + ...).
  EXPECT_NEAR(a, M_PI / 32 * 1e-16 * (1 + 0.75e-8), 1e-12 * a);
  EXPECT_NEAR(b, 3 * M_PI / 32 * 1e-16 * (1 + 0.25e-8), 1e-12 * b);
}

TEST(ArcIntegration, SectionOfALoopAgainstVolumeIntegration) {
  // rho = 1, w_r = 0.2, w_z = 0.3, point at r = 0.5, zeta = 0.4.
  field_param p{};
  set_ring_geometry(&p, 0.5, 0.4, 1.0, 0.2 * 0.3);
  set_section_bounds(&p, 0.2, 0.3);
  p.want_A = p.want_B = 1;
  p.symmetric = 1;
  field_sum s{};
  arc_integration(0.0, M_PI, &p, &s);
  EXPECT_NEAR(s.B_r, 0.0998615, 1e-6);
  EXPECT_NEAR(s.B_z, 0.309946, 1e-6);
  EXPECT_NEAR(s.A_phi, 0.0767052, 1e-6);
  EXPECT_EQ(s.A_r, 0.0);
  EXPECT_EQ(s.B_phi, 0.0);
  // The two halves integrated separately give the same even components; the
  // odd ones cancel.
  field_sum t{};
  p.symmetric = 0;
  arc_integration(-M_PI, 0.0, &p, &t);
  arc_integration(0.0, M_PI, &p, &t);
  EXPECT_NEAR(t.B_r, s.B_r, 1e-6 * std::fabs(s.B_r));
  EXPECT_NEAR(t.B_z, s.B_z, 1e-6 * std::fabs(s.B_z));
  EXPECT_NEAR(t.A_phi, s.A_phi, 1e-6 * std::fabs(s.A_phi));
  EXPECT_NEAR(t.B_phi, 0.0, 1e-7);
  EXPECT_NEAR(t.A_r, 0.0, 1e-7);
}

TEST(ArcIntegration, TinyAngleStaysFinite) {
  field_param p{};
  set_ring_geometry(&p, 0.9, 0.1, 1.0, 0.02);
  set_section_bounds(&p, 0.1, 0.2);
  double v[5];
  int n = arc_integrand_values(1e-9, &p, 1, 1, 0, v);
  ASSERT_EQ(n, 5);
  for (int i = 0; i < n; ++i) EXPECT_TRUE(std::isfinite(v[i]));
}

}  // namespace
