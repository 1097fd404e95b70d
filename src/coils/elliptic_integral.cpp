// Elliptic integrals of the loop and arc kernels.
#include "coils/elliptic_integral.h"

#include <cmath>
#include <limits>

namespace {

// Coefficients of the complete integrals, highest power of m1 first.
constexpr double CK1[10] = {0.00030072519903687, 0.003968470902099,  0.010795990490592,
                            0.010589953620989,   0.0075193867218084, 0.0089266462945565,
                            0.014942029142282,   0.0308851730019,    0.096573590301742,
                            1.3862943611199};
constexpr double CK2[10] = {6.6631752464607e-05, 0.0017216147097987, 0.0092811603829686,
                            0.020690240005101,   0.029503729348689,  0.037335546682286,
                            0.048827155048118,   0.070312495459547,  0.12499999999764,
                            0.5};
constexpr double CE1[10] = {0.00032519201550639, 0.0043025377747931, 0.011785841008734,
                            0.011841925995501,   0.0090355277375409, 0.011716766944658,
                            0.021836131405487,   0.056805223329308,  0.44314718058337,
                            0.0};
constexpr double CE2[10] = {7.2031696345716e-05, 0.0018645379184063, 0.010087958494375,
                            0.022660309891604,   0.032811069172721,  0.042672510126592,
                            0.058592707184265,   0.093749995116367,  0.24999999999746,
                            0.0};

constexpr double HALF_PI_PERIOD = 1.5707963267949;  // a little above pi/2
// The transformation converges quadratically; a handful of steps suffice for
// every m < 1. The cap only stops a parameter that never settles.
constexpr int AGM_STEP_CAP = 64;

double horner_n(const double *c, int count, double x) {
  double v = c[0];
  for (int i = 1; i < count; ++i) v = v * x + c[i];
  return v;
}

void set_nan(double *F, double *E) {
  *F = std::numeric_limits<double>::quiet_NaN();
  *E = std::numeric_limits<double>::quiet_NaN();
}

// One amplitude by the descending transformation; steps < 0: until it settles
// (capped), else exactly that many steps. Returns 0 when it did not settle.
int landen(double phi, double m, int steps, double *F, double *E) {
  double sigma = phi >= 0.0 ? 1.0 : -1.0;
  double psi = std::fabs(phi);
  double a = 1.0, b = std::sqrt(1.0 - m), g = 1.0 - 0.5 * m, S = 0.0, h = 1.0;
  int limit = steps < 0 ? AGM_STEP_CAP : steps;
  bool settled = false;
  for (int i = 0; i < limit; ++i) {
    double c = 0.5 * (a - b);
    if (c == 0.0) {
      settled = true;
      break;
    }
    double q = (psi + HALF_PI_PERIOD) / M_PI;
    double t = std::floor(q);
    if (std::fabs(t - q) < 1e-10) psi *= (1.0 + 1e-15);
    psi = psi + std::atan(std::tan(psi) * b / a) + t * M_PI;
    S += c * std::sin(psi);
    g -= h * c * c;
    h *= 2.0;
    double a_next = a - c;
    if (a_next == a) {
      settled = true;
      break;
    }
    b = std::sqrt(a * b);
    a = a_next;
  }
  if (steps < 0 && !settled) {
    set_nan(F, E);
    return 0;
  }
  *F = sigma * psi / (h * a);
  *E = sigma * (g * psi / (h * a) + S);
  return 1;
}

int fe_at(double phi, double m, int steps, double *F, double *E) {
  if (!std::isfinite(phi) || !std::isfinite(m)) {
    set_nan(F, E);
    return 0;
  }
  if (m >= 1.0) {
    // The integrands are 1 / |cos| and |cos|: within the n-th half period about
    // n pi, F is (-1)^n atanh(sin phi) (F has no finite value across the ends of
    // a half period) and E is 2n + (-1)^n sin phi.
    double s = std::sin(phi);
    long n = static_cast<long>(std::floor((phi + HALF_PI_PERIOD) / M_PI));
    double sign = (n % 2 == 0) ? 1.0 : -1.0;
    *F = sign * 0.5 * std::log((1.0 + s) / (1.0 - s));
    *E = 2.0 * n + sign * s;
    return 1;
  }
  return landen(phi, m, steps, F, E);
}

int differences(double m, double *F, double *E, double phi1, double phi2, int steps) {
  double F2 = 0.0, E2 = 0.0, F1 = 0.0, E1 = 0.0;
  if (std::isnan(phi1) || std::isnan(phi2) || std::isnan(m)) {
    set_nan(F, E);
    return 0;
  }
  if (phi2 != 0.0 && !fe_at(phi2, m, steps, &F2, &E2)) {
    set_nan(F, E);
    return 0;
  }
  if (phi2 == -phi1) {
    *F = 2.0 * F2;
    *E = 2.0 * E2;
    return 1;
  }
  if (phi1 != 0.0 && !fe_at(phi1, m, steps, &F1, &E1)) {
    set_nan(F, E);
    return 0;
  }
  *F = F2 - F1;
  *E = E2 - E1;
  return 1;
}

}  // namespace

int PerfectEllepticIntegral(double m, double m1, double *K, double *E) {
  if (!(m >= 1e-6)) return 0;  // also a NaN
  if (m1 == 0.0) {
    *K = 13.0;
    *E = 1.0;
    return 1;
  }
  double L = std::log(m1);
  if (m1 < 4.4408920985006e-16) {
    *K = 1.3862943611199 - 0.5 * L;
    *E = 1.0;
    return 1;
  }
  double P = horner_n(CK1, 10, m1);
  double Q = horner_n(CK2, 10, m1);
  double R = horner_n(CE1, 9, m1);
  double S = horner_n(CE2, 9, m1);
  *K = P - L * Q;
  *E = 1.0 + m1 * R - L * m1 * S;
  return 1;
}

int ell_fe(double phi, double m, double *F, double *E) { return fe_at(phi, m, -1, F, E); }

int EllepticIntegral2(double m, double /*m1*/, double *F, double *E, double phi1, double phi2) {
  return differences(m, F, E, phi1, phi2, -1);
}

int EllepticIntegral(double m, double /*m1*/, double *F, double *E, double phi1, double phi2) {
  return differences(m, F, E, phi1, phi2, m < 0.90992521 ? 4 : -1);
}

void ring_series(double m, double *ring_a, double *ring_b) {
  // K = pi/2 sum c_n m^n, E = pi/2 sum c_n m^n / (1 - 2n), c_n = ((2n)! / (4^n n!^2))^2.
  double c_prev = 1.0, e_prev = 1.0;  // c_0, e_0
  double power = 1.0, sum_a = 0.0, sum_b = 0.0;
  for (int n = 1; n < 200; ++n) {
    double ratio = (2.0 * n - 1.0) / (2.0 * n);
    double c = c_prev * ratio * ratio;
    double e = c / (1.0 - 2.0 * n);
    power *= m;
    double ta = (c - 0.5 * c_prev - e) * power;
    double tb = (e - 0.5 * e_prev - c + c_prev) * power;
    sum_a += ta;
    sum_b += tb;
    if (n > 2 && std::fabs(ta) <= 1e-18 * std::fabs(sum_a) && std::fabs(tb) <= 1e-18 * std::fabs(sum_b)) break;
    c_prev = c;
    e_prev = e;
  }
  *ring_a = M_PI_2 * sum_a;
  *ring_b = M_PI_2 * sum_b;
}

void complete_series(double m, double *K, double *E, double *K_minus_E) {
  double c = 1.0, power = 1.0, sk = 1.0, se = 1.0, sd = 0.0;
  for (int n = 1; n < 200; ++n) {
    double ratio = (2.0 * n - 1.0) / (2.0 * n);
    c *= ratio * ratio;
    power *= m;
    double tk = c * power, te = tk / (1.0 - 2.0 * n);
    sk += tk;
    se += te;
    sd += tk - te;
    if (tk <= 1e-18 * sk) break;
  }
  *K = M_PI_2 * sk;
  *E = M_PI_2 * se;
  *K_minus_E = M_PI_2 * sd;
}
