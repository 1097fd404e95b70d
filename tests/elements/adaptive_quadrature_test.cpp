// Progressive integration with the nested rules: exactness of every level,
// the level at which known integrands are accepted, evaluation counts, and
// the box and rectangle forms against closed-form integrals.
#include "elements/adaptive_quadrature.h"
#include "elements/gauss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The full rule of level k: abscissas and weights of all its points.
void level_rule(int level, std::vector<double> &x, std::vector<double> &w) {
  // Each point pair is kept once by its abscissa px and weight pw, and mirrored only at the end.
  // The centre point is kept apart in wc.
  std::vector<double> px, pw;
  double wc = 0.0;
  // The table has no index by level, so a level is reached only by reading through all the levels
  // below it. Level 1 takes P[0] to P[2], level 2 takes P[3] to P[8].
  int cursor = 0;
  for (int k = 1; k <= level; k++) {
    // A higher level keeps the old abscissas but gives them new weights, which come first in its
    // block, in the order in which the pairs were added.
    for (size_t p = 0; p < px.size(); p++) pw[p] = P[cursor++];
    const int new_pairs = 1 << (k - 1);
    for (int p = 0; p < new_pairs; p++) {
      px.push_back(P[cursor++]);
      pw.push_back(P[cursor++]);
    }
    wc = P[cursor++];
  }
  // The pairs add up to 2^level - 1, so with the centre there are 2^(level + 1) - 1 points, for
  // example 7 at level 2.
  x = {0.0};
  w = {wc};
  for (size_t p = 0; p < px.size(); p++) {
    x.insert(x.end(), {px[p], -px[p]});
    w.insert(w.end(), {pw[p], pw[p]});
  }
}

// Travels through the untyped context pointer: the integrand reads the degree from it and counts
// its calls in it.
struct Counter {
  int evaluations = 0;
  int degree = 0;
};

void monomial(double x, double *out, void *context) {
  Counter *c = static_cast<Counter *>(context);
  c->evaluations++;
  out[0] = std::pow(x, c->degree) + 1.0;
  out[1] = 0.0;  // an identically zero component
}

// The singularity lies inside the interval and is integrable, but it keeps successive rules from
// agreeing to a tight tolerance.
void wild(double x, double *out, void *context) {
  static_cast<Counter *>(context)->evaluations++;
  out[0] = 1.0 / std::sqrt(std::fabs(x - 0.123456789));
}

// Linear in x and y, so a low fixed rule is enough across the box and only z needs refinement.
void smooth_box(double *p, double *out) {
  out[0] = std::exp(p[2]) * p[0] * p[1];
  out[1] = std::sin(p[2]);
  out[2] = 1.0;
}

void smooth_plane(double *p, double *out) {
  out[0] = std::exp(p[0] + 2.0 * p[1]);
  out[1] = p[0] * p[0];
}

}  // namespace

TEST(AdaptiveQuadrature, EveryLevelIsExactToItsDegree) {
  const int degree[8] = {1, 5, 11, 23, 47, 95, 191, 383};
  EXPECT_DOUBLE_EQ(P[0], 0.7745966692414834);
  EXPECT_DOUBLE_EQ(P[3], 0.2684880898683334);
  for (int k = 1; k <= 7; k++) {
    std::vector<double> x, w;
    level_rule(k, x, w);
    ASSERT_EQ(static_cast<int>(x.size()), (1 << (k + 1)) - 1);
    for (double a : x) EXPECT_LT(std::fabs(a), 1.0);
    // Odd powers integrate to zero on any symmetric rule, so only even ones test the weights;
    // their exact integral over [-1, 1] is 2 / (d + 1).
    for (int d = 0; d <= degree[k]; d += 2) {
      double s = 0.0;
      for (size_t i = 0; i < x.size(); i++) s += w[i] * std::pow(x[i], d);
      EXPECT_NEAR(s, 2.0 / (d + 1), 1e-14 * 2.0 / (d + 1) * 10) << "level " << k << " degree " << d;
    }
    if (k > 3) continue;
    // One degree more is no longer exact (visible in double for the small rules).
    const int d = degree[k] + 1;
    // The listed degrees are odd, so d is even and its integral is not zero by symmetry.
    double s = 0.0;
    for (size_t i = 0; i < x.size(); i++) s += w[i] * std::pow(x[i], d);
    EXPECT_GT(std::fabs(s - 2.0 / (d + 1)), 1e-10 * 2.0 / (d + 1)) << "level " << k;
  }
}

TEST(AdaptiveQuadrature, LevelsOfAcceptance) {
  double result[2], work[131 * 2];
  for (int degree = 0; degree <= 5; degree++) {
    Counter c;
    c.degree = degree;
    const int level = adaptive_1D_integration(2, monomial, -0.5, 1.5, 1e-6, result, work, &c);
    // The final 2.0 is the integral of the added constant 1 over an interval of length 2.
    const double exact = (std::pow(1.5, degree + 1) - std::pow(-0.5, degree + 1)) / (degree + 1) + 2.0;
    // The centre value alone integrates degrees 0 and 1 exactly, and these are the ones accepted
    // at level 1. Degrees 2 to 5 need level 2 although three points are already exact for them.
    EXPECT_EQ(level, degree <= 1 ? 1 : 2) << degree;
    EXPECT_EQ(c.evaluations, degree <= 1 ? 3 : 7);
    EXPECT_NEAR(result[0], exact, 1e-13);
    EXPECT_EQ(result[1], 0.0);
  }
  Counter c;
  c.degree = 3;
  // An interval of zero length still costs the three evaluations of level 1 and gives exactly 0.
  EXPECT_EQ(adaptive_1D_integration(2, monomial, 0.7, 0.7, 1e-6, result, work, &c), 1);
  EXPECT_EQ(c.evaluations, 3);
  EXPECT_EQ(result[0], 0.0);
  Counter never;
  EXPECT_EQ(adaptive_1D_integration(1, wild, -1.0, 1.0, 1e-15, result, work, &never), 7);
  // 255 = 2^8 - 1 is the point count of level 7 alone, so values from lower levels are reused and
  // not computed again.
  EXPECT_EQ(never.evaluations, 255);
  EXPECT_TRUE(std::isfinite(result[0]));
}

TEST(AdaptiveQuadrature, BoxWithProgressiveHeight) {
  double lo[3] = {0.0, -1.0, 0.0}, hi[3] = {2.0, 3.0, 2.0}, result[3];
  const int level = gauss_2D_adaptive_1D_integration(3, smooth_box, lo, hi, 1e-10, 7, 2, 2, result);
  EXPECT_GE(level, 3);
  EXPECT_NEAR(result[0], (std::exp(2.0) - 1.0) * 2.0 * 4.0, 1e-9);  // int x dx = 2, int y dy = 4
  EXPECT_NEAR(result[1], (1.0 - std::cos(2.0)) * 8.0, 1e-9);
  EXPECT_NEAR(result[2], 16.0, 1e-12);
  // A zero tolerance is not met here, so the level limit 6 comes back. With limit 0 nothing is
  // integrated, and the result left by the call before is cleared.
  EXPECT_EQ(gauss_2D_adaptive_1D_integration(3, smooth_box, lo, hi, 0.0, 6, 2, 2, result), 6);
  EXPECT_EQ(gauss_2D_adaptive_1D_integration(3, smooth_box, lo, hi, 1e-6, 0, 2, 2, result), 0);
  EXPECT_EQ(result[0], 0.0);
}

TEST(AdaptiveQuadrature, RectangleAndBox) {
  double lo[3] = {0.0, 0.0, 1.0}, hi[3] = {1.0, 0.5, 3.0}, result[3], work[227 * 3];
  // Only the first two bounds matter here: x runs over [0, 1] and y over [0, 0.5]. The third pair
  // serves the box call below.
  const int level = adaptive_2D_integration(2, smooth_plane, lo, hi, 1e-12, result, work);
  EXPECT_LE(level, 3);
  EXPECT_NEAR(result[0], (std::exp(1.0) - 1.0) * (std::exp(1.0) - 1.0) / 2.0, 1e-12);
  EXPECT_NEAR(result[1], 0.5 / 3.0, 1e-14);
  adaptive_3D_integration(3, smooth_box, lo, hi, 1e-12, 6, result, work);
  // The factors are the integrals over z, x and y: e^3 - e, 1/2 and 0.5^2 / 2 = 0.125.
  EXPECT_NEAR(result[0], (std::exp(3.0) - std::exp(1.0)) * 0.5 * 0.125, 1e-9);
  EXPECT_NEAR(result[1], (std::cos(1.0) - std::cos(3.0)) * 0.5, 1e-9);
  EXPECT_NEAR(result[2], 1.0, 1e-13);
}
