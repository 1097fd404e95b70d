#include <cmath>

#include <gtest/gtest.h>

#include "input/source_records.h"
#include "sources/conductor_current_sum.h"

namespace {

ConductorCurrentTerm term(_FIELD_SOURCE *s, double jx, double jy, double jz, double sigma) {
  ConductorCurrentTerm t{};
  t.source = s;
  t.J[0] = jx, t.J[1] = jy, t.J[2] = jz;
  for (int c = 0; c < 3; ++c) t.E[c] = t.J[c] / sigma;
  t.q = (jx * jx + jy * jy + jz * jz) / sigma;
  return t;
}

// Two sources' parts in one conductor of conductivity sigma that also
// carries an induced current (a term without source): J is the total
// current, the loss density is that of the sources' summed current,
// |J_a + J_b|^2 / sigma, plus the induced current's own |J_i|^2 / sigma (it
// flows beside the sources' current, not through their resistance: no cross
// term), and the sources' loss credits add up to it (the induced current's
// share split evenly), whatever the directions.
TEST(ConductorCurrentSum, LossOfTheTotalCurrentIsCreditedWhole) {
  const double sigma = 4.0e7, weight = 2.5e-6;
  struct Case {
    double a[3], b[3], induced[3];
  };
  const Case cases[] = {
      {{1.0e6, 0.0, 0.0}, {0.0, 2.0e6, 0.0}, {-3.0e5, 1.0e5, 7.0e5}},
      {{0.0, 0.0, 5.0e5}, {0.0, 0.0, 5.0e5}, {0.0, 0.0, -1.0e6}},  // the induced current cancels the sources'
      {{2.0e6, -1.0e6, 3.0e5}, {-2.0e6, 1.0e6, -3.0e5}, {4.0e5, 0.0, 0.0}},
  };
  for (const Case &c : cases) {
    _FIELD_SOURCE s1{}, s2{};
    ConductorCurrentTerm terms[3] = {term(&s1, c.a[0], c.a[1], c.a[2], sigma),
                                     term(&s2, c.b[0], c.b[1], c.b[2], sigma),
                                     term(nullptr, c.induced[0], c.induced[1], c.induced[2], sigma)};
    double J[3];
    const double Q = sum_conductor_current_terms(terms, 3, J, weight);
    double sources2 = 0.0, induced2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(J[k], c.a[k] + c.b[k] + c.induced[k]);
      sources2 += (c.a[k] + c.b[k]) * (c.a[k] + c.b[k]);
      induced2 += c.induced[k] * c.induced[k];
    }
    const double expected = (sources2 + induced2) / sigma;
    EXPECT_NEAR(Q, expected, 1e-12 * expected);
    EXPECT_NEAR(s1.joule_loss + s2.joule_loss, Q * weight, 1e-12 * (std::abs(Q) * weight + 1e-12));
  }
}

// A single source with its conductor's induced current takes the whole
// loss, the source current's and the induced current's apart: the power that
// the source's supply (R I^2) and the field (sigma |E|^2) deliver there.
TEST(ConductorCurrentSum, OneSourceTakesItsConductorsWholeLoss) {
  const double sigma = 5.0e7, weight = 1.0e-6;
  _FIELD_SOURCE s{};
  ConductorCurrentTerm terms[2] = {term(&s, 0.0, 0.0, 1.0e6, sigma), term(nullptr, 0.0, 2.0e5, -4.0e5, sigma)};
  double J[3];
  const double Q = sum_conductor_current_terms(terms, 2, J, weight);
  const double expected = (1.0e6 * 1.0e6 + 0.2e6 * 0.2e6 + 0.4e6 * 0.4e6) / sigma;
  EXPECT_DOUBLE_EQ(J[2], 0.6e6);
  EXPECT_NEAR(Q, expected, 1e-12 * expected);
  EXPECT_NEAR(s.joule_loss, expected * weight, 1e-12 * expected * weight);
}

}  // namespace
