/*
 * Turns sampled periodic series into Fourier coefficients and checks them against known signals,
 * then checks how work is split into passes and which harmonic orders are taken. record() drives
 * the transform through shared global buffers: set up, fill, transform, copy out, release. Its
 * result holds a real and an imaginary part per order k, at 2k and 2k + 1, for k below n / 2.
 */
#include "core/harmonic_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Record of the series x over the period T (N samples).
std::vector<double> record(const std::vector<double> &x, double T) {
  const int n = static_cast<int>(x.size());
  // The buffers belong to the transform between this call and clear_fft, so the samples go in
  // after it and the results are copied out before the release.
  EXPECT_EQ(initialize_fft(n), 0);
  for (int j = 0; j < n; ++j) dValue[j] = x[j];
  process_fft(n, T, n);
  std::vector<double> r(dTransVal, dTransVal + 2 * (n / 2));
  for (int k = 0; k < n / 2; ++k) EXPECT_DOUBLE_EQ(dTransPos[k], k / T);
  clear_fft();
  return r;
}

// x(t_j) from the record: sum Re a_k cos(theta) - Im a_k sin(theta).
double rebuild(const std::vector<double> &a, int n, int j) {
  double s = 0;
  for (int k = 0; k < n / 2; ++k) {
    const double th = 2 * M_PI * k * j / n;
    s += a[2 * k] * std::cos(th) - a[2 * k + 1] * std::sin(th);
  }
  return s;
}

TEST(HarmonicTransform, ConstantCosineAndSineSeries) {
  // 4 is the shortest length here that has an order 1, since n / 2 must exceed 1; 5 and 37 cover
  // odd lengths.
  for (int n : {4, 5, 8, 12, 37}) {
    std::vector<double> c(n, 2.5), cs(n), sn(n);
    for (int j = 0; j < n; ++j) {
      cs[j] = std::cos(2 * M_PI * j / n);
      sn[j] = std::sin(2 * M_PI * j / n);
    }
    const auto a = record(c, 1.0);
    EXPECT_NEAR(a[0], 2.5, 1e-13);
    EXPECT_NEAR(a[1], 0.0, 1e-13);
    for (size_t i = 2; i < a.size(); ++i) EXPECT_NEAR(a[i], 0.0, 1e-13) << n;
    const auto ac = record(cs, 1.0), as = record(sn, 1.0);
    EXPECT_NEAR(ac[2], 1.0, 1e-13);
    EXPECT_NEAR(ac[3], 0.0, 1e-13);
    EXPECT_NEAR(as[2], 0.0, 1e-13);
    // Re[-i e^{i th}] = sin th, so a pure sine has imaginary part -1.
    EXPECT_NEAR(as[3], -1.0, 1e-13);
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(rebuild(ac, n, j), cs[j], 1e-12);
      EXPECT_NEAR(rebuild(as, n, j), sn[j], 1e-12);
    }
  }
}

TEST(HarmonicTransform, ThreeSamplesKeepOnlyTheMean) {
  // 3 / 2 = 1 leaves one pair, the mean (1 + 4 + 7) / 3 = 4.
  const auto a = record({1.0, 4.0, 7.0}, 3.0);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_NEAR(a[0], 4.0, 1e-13);
  EXPECT_NEAR(a[1], 0.0, 1e-13);
}

TEST(HarmonicTransform, AmplitudeAndPhaseOfAThirdHarmonic) {
  const int n = 24;
  const double phi = 0.7;
  std::vector<double> x(n);
  for (int j = 0; j < n; ++j) x[j] = 3.0 * std::sin(2 * M_PI * j / n) + 0.5 * std::sin(3 * 2 * M_PI * j / n + phi);
  const auto a = record(x, 0.02);
  // sin(th + phi) = Re[(-i e^{i phi}) e^{i th}]: a_3 = 0.5 (sin phi - i cos phi).
  EXPECT_NEAR(a[6], 0.5 * std::sin(phi), 1e-13);
  EXPECT_NEAR(a[7], -0.5 * std::cos(phi), 1e-13);
  for (int k = 0; k < n / 2; ++k) {
    if (k == 1 || k == 3) continue;
    EXPECT_NEAR(std::hypot(a[2 * k], a[2 * k + 1]), 0.0, 1e-13) << k;
  }
}

TEST(HarmonicTransform, PassSizeHalvesUntilTheLimit) {
  int size = 0;
  EXPECT_EQ(callocAllocateData(1000, 8, &size, 0), 8000ul);
  EXPECT_EQ(size, 1000);
  // 2^20 items of 64 bytes are halved twice, to 2^18 items and 2^24 bytes.
  EXPECT_EQ(callocAllocateData(1 << 20, 64, &size, 1), (1ul << 24));
  EXPECT_EQ(size, 1 << 18);
  // Half of 3 is rounded up to 2, so no item is lost.
  EXPECT_EQ(callocAllocateData(3, 1ul << 27, &size, 0), 2ul * (1ul << 27));
  EXPECT_EQ(size, 2);
}

TEST(HarmonicTransform, OrderSelection) {
  const double ascending[] = {1, 3}, descending[] = {3, 1}, fractional[] = {1.5, 2};
  struct Case {
    const double *orders;
    int count;
    std::vector<int> taken;
  } cases[] = {{ascending, 2, {1, 3}}, {descending, 2, {3}}, {fractional, 2, {}}, {nullptr, 0, {0, 1, 2, 3}}};
  for (const Case &c : cases) {
    // The cursor waits for its current order while k rises. With {3, 1} it passes 1 while waiting
    // for 3; with {1.5, 2} no whole k matches 1.5, so 2 is not reached. An empty list takes every
    // k.
    HarmonicOrderCursor cursor(c.orders, c.count);
    std::vector<int> taken;
    for (int k = 0; k < 4; ++k)
      if (cursor.take(k)) taken.push_back(k);
    EXPECT_EQ(taken, c.taken);
  }
}

}  // namespace
