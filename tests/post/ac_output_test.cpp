// The instantaneous values of an AC solution at an output phase.
#include "post/ac_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using cplx = std::complex<double>;

// The instantaneous field of the phasor X at angle p is Re[X e^{jp}], its
// time derivative Re[j w X e^{jp}]; electric scalar potentials (mask 0)
// take their own value as derivative.
TEST(ACInstantaneousValues, RealPartOfTheRotatingPhasor) {
  const double c[6] = {1.0, 2.0, -0.5, 0.25, 3.0, -1.0};
  const unsigned char mask[3] = {1, 0, 1};
  const double w = 100.0;
  for (double p : {0.0, 0.4, M_PI / 2, 2.5}) {
    double u[3], du[3];
    AC_instantaneous_values(3, c, p, w, mask, u, du);
    for (int i = 0; i < 3; i++) {
      const cplx x(c[2 * i], c[2 * i + 1]), e = std::polar(1.0, p);
      EXPECT_NEAR(u[i], (x * e).real(), 1e-14);
      EXPECT_NEAR(du[i], mask[i] ? (cplx(0, w) * x * e).real() : u[i], 1e-12);
    }
  }
}

}  // namespace
