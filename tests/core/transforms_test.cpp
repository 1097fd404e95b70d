/*
 * Compares the power-of-two FFT, the chirp transform for other lengths and the plain DFT and IDFT
 * with direct sums and with each other. Complex sequences travel as interleaved real and imaginary
 * parts, and fft and czt overwrite their data in place. Their forward form divides by n and their
 * inverse form does not, so the references are scaled to match. The chirp transform works through
 * the global cztp, which a small guard type sets and clears around each use.
 */
#include "core/transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using cd = std::complex<double>;

// Direct sum of a complex sequence, sign -1 (forward) or +1.
std::vector<cd> direct(const std::vector<cd> &x, int sign) {
  const size_t n = x.size();
  std::vector<cd> out(n);
  for (size_t k = 0; k < n; ++k) {
    cd s = 0;
    // Reducing j * k modulo n keeps the angle within one turn, so large products do not cost
    // accuracy in the reference.
    for (size_t j = 0; j < n; ++j) s += x[j] * std::polar(1.0, sign * 2 * M_PI * double(j * k % n) / double(n));
    out[k] = s;
  }
  return out;
}

// Element j lands at 2j (real) and 2j + 1 (imaginary), the layout the transforms take.
std::vector<double> interleave(const std::vector<cd> &x) {
  std::vector<double> v;
  for (const cd &c : x) {
    v.push_back(c.real());
    v.push_back(c.imag());
  }
  return v;
}

std::vector<cd> sample(int n) {
  std::vector<cd> x(n);
  for (int j = 0; j < n; ++j) x[j] = cd(std::sin(0.7 * j) + 0.1 * j, std::cos(1.3 * j * j) - 0.2);
  return x;
}

// Points the global plan at its own record for as long as it lives. The record starts zeroed and N
// stays 0 when czt_init refuses a length, so czt_end runs only after a successful set-up. Two
// guards must not overlap, since the end of either clears the pointer.
struct CztPlan {
  czt_struct record{};
  CztPlan() { cztp = &record; }
  ~CztPlan() {
    if (record.N != 0) czt_end();
    cztp = nullptr;
  }
};

// Length 2 is refused although it is a power of two, and a refused plan keeps n at 0. For length 4
// the bit reversal swaps 1 (01) and 2 (10).
TEST(FftInit, AcceptsOnlyPowersOfTwoFromFour) {
  for (int n : {2, 6, 12, 0, -4}) {
    fft_struct plan{};
    EXPECT_EQ(fft_init(&plan, n), 1) << n;
    EXPECT_EQ(plan.n, 0);
  }
  fft_struct plan{};
  ASSERT_EQ(fft_init(&plan, 4), 0);
  EXPECT_EQ(plan.n, 4);
  EXPECT_EQ(plan.rev[1], 2);
  EXPECT_EQ(plan.rev[2], 1);
  fft_end(&plan);
  EXPECT_EQ(plan.n, 0);
}

TEST(Fft, ForwardAndInverseMatchDirectSums) {
  for (int n : {4, 8, 64}) {
    fft_struct plan{};
    ASSERT_EQ(fft_init(&plan, n), 0);
    std::vector<cd> x = sample(n);
    std::vector<double> data = interleave(x);
    fft(&plan, 0, data.data());
    std::vector<cd> ref = direct(x, -1);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(data[2 * k], ref[k].real() / n, 1e-12);
      EXPECT_NEAR(data[2 * k + 1], ref[k].imag() / n, 1e-12);
    }
    // The forward transform has overwritten the samples, so they are laid out afresh.
    data = interleave(x);
    fft(&plan, 1, data.data());
    ref = direct(x, +1);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(data[2 * k], ref[k].real(), 1e-10);
      EXPECT_NEAR(data[2 * k + 1], ref[k].imag(), 1e-10);
    }
    fft_end(&plan);
  }
}

// In these cases M is the smallest power of two that holds 2N - 1 points: 3 gives 4, 9 gives 16
// and 199 gives 256. An output count below or above N ends up as N.
TEST(Czt, ChoosesFftLength) {
  struct Case {
    int N, n_out, M, n_out_used;
  } cases[] = {{2, 2, 4, 2}, {100, 100, 256, 100}, {5, 1, 16, 5}, {5, 7, 16, 5}};
  for (const Case &c : cases) {
    CztPlan plan;
    ASSERT_EQ(czt_init(c.N, c.n_out), 0);
    EXPECT_EQ(cztp->M, c.M);
    EXPECT_EQ(cztp->n_out, c.n_out_used);
  }
  CztPlan plan;
  EXPECT_EQ(czt_init(1, 1), 1);
  EXPECT_EQ(cztp->N, 0);
}

TEST(Czt, MatchesDirectDftForLengths5And100) {
  for (int n : {5, 100}) {
    CztPlan plan;
    ASSERT_EQ(czt_init(n, n), 0);
    // Real samples, as every user passes them, against DFT.
    std::vector<double> real(n);
    std::vector<double> data(2 * n);
    for (int j = 0; j < n; ++j) {
      real[j] = std::sin(2 * M_PI * 3 * j / n) + 0.5 * std::cos(0.37 * j) + 0.25;
      data[2 * j] = real[j];
    }
    std::vector<double> ref(2 * n);
    // DFT takes n plain reals and returns n interleaved pairs without the 1/n, hence the division
    // in the comparison.
    DFT(n, ref.data(), real.data());
    czt(0, data.data());
    for (int k = 0; k < 2 * n; ++k) EXPECT_NEAR(data[k], ref[k] / n, 1e-12) << n << " " << k;
    // Complex samples and the conjugate (unscaled inverse) form.
    std::vector<cd> x = sample(n);
    data = interleave(x);
    czt(0, data.data());
    std::vector<cd> fwd = direct(x, -1);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(data[2 * k], fwd[k].real() / n, 1e-11);
      EXPECT_NEAR(data[2 * k + 1], fwd[k].imag() / n, 1e-11);
    }
    data = interleave(x);
    czt(1, data.data());
    std::vector<cd> inv = direct(x, +1);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(data[2 * k], inv[k].real(), 1e-9);
      EXPECT_NEAR(data[2 * k + 1], inv[k].imag(), 1e-9);
    }
  }
}

TEST(Czt, ConstantSamplesGiveOnlyTheMean) {
  const int n = 7;
  CztPlan plan;
  ASSERT_EQ(czt_init(n, n), 0);
  std::vector<double> data(2 * n, 0.0);
  for (int j = 0; j < n; ++j) data[2 * j] = 3.5;
  czt(0, data.data());
  EXPECT_NEAR(data[0], 3.5, 1e-13);
  // Starts at 1 so that the imaginary part of the mean is checked as well.
  for (int k = 1; k < 2 * n; ++k) EXPECT_NEAR(data[k], 0.0, 1e-13);
}

TEST(Czt, AgreesWithFftForPowerOfTwo) {
  const int n = 16;
  CztPlan plan;
  ASSERT_EQ(czt_init(n, n), 0);
  // The copy is made before czt overwrites a, so both transforms see the same samples.
  std::vector<double> a = interleave(sample(n)), b = a;
  czt(0, a.data());
  fft_struct f{};
  ASSERT_EQ(fft_init(&f, n), 0);
  fft(&f, 0, b.data());
  fft_end(&f);
  for (int k = 0; k < 2 * n; ++k) EXPECT_NEAR(a[k], b[k], 1e-13);
}

TEST(Idft, InvertsDft) {
  const int n = 9;
  std::vector<double> x(n), X(2 * n), back(2 * n);
  for (int j = 0; j < n; ++j) x[j] = 1.0 / (1 + j);
  DFT(n, X.data(), x.data());
  // DFT is unscaled, so IDFT has to supply the factor 1/n for x to come back.
  IDFT(n, back.data(), X.data());
  for (int j = 0; j < n; ++j) {
    EXPECT_NEAR(back[2 * j], x[j], 1e-14);
    EXPECT_NEAR(back[2 * j + 1], 0.0, 1e-14);
  }
}

}  // namespace
