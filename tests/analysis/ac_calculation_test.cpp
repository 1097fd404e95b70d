// The AC solve on hand-made systems: the complex matrix H + j w C from the
// stored arrays (single values, and (lower, upper) pairs of the c array with
// asymmetric storage), the load as the sum of the sources' phasors, the one
// step record and the solver statistics.
#include "analysis/ac_calculation.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "time_loop_fixture.h"

namespace {

using cplx = std::complex<double>;
using qvloop::recorded;
using qvloop::TimeLoopTest;
using qvloop::Wave;

std::vector<cplx> dense_solve_complex(std::vector<cplx> a, std::vector<cplx> b) {
  const int n = (int)b.size();
  for (int k = 0; k < n; k++) {
    int p = k;
    for (int i = k + 1; i < n; i++)
      if (std::abs(a[i * n + k]) > std::abs(a[p * n + k])) p = i;
    for (int j = 0; j < n; j++) std::swap(a[k * n + j], a[p * n + j]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; i++) {
      const cplx f = a[i * n + k] / a[k * n + k];
      for (int j = k; j < n; j++) a[i * n + j] -= f * a[k * n + j];
      b[i] -= f * b[k];
    }
  }
  std::vector<cplx> x(n);
  for (int i = n - 1; i >= 0; i--) {
    cplx s = b[i];
    for (int j = i + 1; j < n; j++) s -= a[i * n + j] * x[j];
    x[i] = s / a[i * n + i];
  }
  return x;
}

class ACTest : public TimeLoopTest {
 protected:
  _OMEGA_CONTROL omega{};
  const std::vector<double> h = {4, -1, 0, -1, 4, -1, 0, -1, 3};
  const std::vector<double> c = {2, 0.5, 0, 0.5, 1, 0, 0, 0, 0};  // the third unknown conducts nothing
  const std::vector<double> f1 = {1, 0, 0}, f2 = {0, 0, 2};

  void SetUp() override {
    TimeLoopTest::SetUp();
    calculation.AC = 1;
    omega.FREQUENCY = 50.0;
    omega.omega = 2 * M_PI * 50.0;
    omega_control = &omega;
    // Phasors 3 e^{j 30 deg} and 0.5 e^{-j 90 deg}.
    add_source(SOURCE_COIL, f1, Wave{});
    evolutions.back().amplitude = 3.0;
    evolutions.back().phase = M_PI / 6;
    add_source(SOURCE_COIL, f2, Wave{});
    evolutions.back().amplitude = 0.5;
    evolutions.back().phase = -M_PI / 2;
  }
  void TearDown() override {
    omega_control = nullptr;
    matrix_asymmetry = 0;
    TimeLoopTest::TearDown();
  }

  std::vector<cplx> expected() const {
    std::vector<cplx> a(9), b(3);
    const cplx p1 = std::polar(3.0, M_PI / 6), p2 = std::polar(0.5, -M_PI / 2);
    for (int i = 0; i < 9; i++) a[i] = cplx(h[i], omega.omega * c[i]);
    for (int i = 0; i < 3; i++) b[i] = p1 * f1[i] + p2 * f2[i];
    return dense_solve_complex(a, b);
  }

  void expect_solution(double tol) {
    ASSERT_EQ(recorded.records.size(), 1u);
    const auto &r = recorded.records[0];
    EXPECT_EQ(r.step, 0);
    EXPECT_EQ(r.time, 0.0);
    ASSERT_EQ(r.x.size(), 6u);
    const auto x = expected();
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(r.x[2 * i], x[i].real(), tol * std::abs(x[0])) << "unknown " << i;
      EXPECT_NEAR(r.x[2 * i + 1], x[i].imag(), tol * std::abs(x[0])) << "unknown " << i;
    }
    ASSERT_EQ(recorded.converged.size(), 1u);
    EXPECT_EQ(recorded.converged[0], std::vector<bool>{true});
    EXPECT_EQ(recorded.iterations[0].size(), 1u);
    EXPECT_EQ(recorded.residuals[0].size(), 1u);
  }
};

TEST_F(ACTest, SolvesTheComplexSystemOfTheSourcePhasors) {
  write_system(3, h, c);
  AC_calculation();
  expect_solution(1e-10);
}

// With asymmetric storage the c array is stored as (lower, upper) pairs, as
// the system-matrix phase writes it; read as single values it would give
// another matrix.
TEST_F(ACTest, AsymmetricStorageReadsTheCArrayAsPairs) {
  write_system(3, h, c);
  std::vector<int32_t> rp(4), index;
  std::vector<double> hv, cv;
  for (int i = 0; i < 3; i++) {
    rp[i] = (int32_t)index.size();
    for (int j = 0; j <= i; j++) {
      index.push_back(j + 1);
      hv.push_back(h[i * 3 + j]);
      cv.push_back(c[i * 3 + j]);
      cv.push_back(c[i * 3 + j]);
    }
  }
  rp[3] = (int32_t)index.size();
  const int32_t head[2] = {3, (int32_t)index.size()};
  ffile_open(ffile_system_matrices, "w");
  blocked_write(head, sizeof(int32_t), 2, ffile_system_matrices);
  blocked_write(rp.data(), sizeof(int32_t), rp.size(), ffile_system_matrices);
  blocked_write(index.data(), sizeof(int32_t), index.size(), ffile_system_matrices);
  blocked_write(hv.data(), sizeof(double), hv.size(), ffile_system_matrices);
  blocked_write(cv.data(), sizeof(double), cv.size(), ffile_system_matrices);
  ffile_close(ffile_system_matrices);
  matrix_asymmetry = 1;
  controls.SOLVER = 6;
  AC_calculation();
  expect_solution(1e-9);
}

}  // namespace
