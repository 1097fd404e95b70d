/*
 * Checks the value, derivative and integrals of a time evolution against hand-worked numbers, and
 * against Simpson quadrature or a central difference for the wave form terms. Wave and Table hold
 * their own data and hand the address of their member e to the functions under test, so no input
 * cards are read. The two weighted integrals take the end t_a first and the start t_b second,
 * while integral_of_time_function takes the start first. Limits may be reversed, and a null
 * evolution counts as zero.
 */
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "sources/time_evolutions.h"

namespace {

// A time evolution whose record lives in the test.
struct Wave {
  _WAVE_FORM w{};
  _TIME_EVOLUTION e{};
  explicit Wave(const _WAVE_FORM &form) : w(form) {
    e.type = TIME_EVOLUTION_WAVE_FORM;
    // Points at this object's own copy of the form, so a Wave must be used where it was built: a
    // copied Wave would still point into the first one.
    e.form.wave_form = &w;
  }
};

// A table record that borrows the arrays of its own two vectors. Resizing t or v, or copying the
// object, would leave the record pointing at the wrong storage.
struct Table {
  std::vector<double> t, v;
  _TIME_TABLE table{};
  _TIME_EVOLUTION e{};
  Table(std::vector<double> times, std::vector<double> values, double cycle = 0.0)
      : t(std::move(times)), v(std::move(values)) {
    table.n = static_cast<int>(t.size());
    table.time = t.data();
    table.value = v.data();
    table.cycle = cycle;
    double smallest = 1e10;
    // Zero gaps mark a jump and are skipped, so times 0, 1, 1, 2 give a smallest gap of 1 and a
    // shift of 1e-10. With fewer than two points the loop does not run and the shift becomes 1e-10
    // * 1e10 = 1.
    for (size_t i = 0; i + 1 < t.size(); ++i)
      if (t[i + 1] - t[i] != 0.0 && t[i + 1] - t[i] < smallest) smallest = t[i + 1] - t[i];
    table.shift = 1e-10 * smallest;
    e.type = TIME_EVOLUTION_TABLE;
    e.form.time_table = &table;
  }
};

// Composite Simpson rule with many panels: the reference for the closed forms.
double simpson(const std::function<double(double)> &f, double a, double b, int panels = 20000) {
  // When b is below a, h is negative and gives the integral its sign, so reversed intervals need
  // no special case. The weights 1, 4, 2, ..., 4, 1 fit only an even number of panels.
  double h = (b - a) / panels, sum = f(a) + f(b);
  for (int i = 1; i < panels; ++i) sum += f(a + i * h) * (i % 2 ? 4.0 : 2.0);
  return sum * h / 3.0;
}

TEST(TimeFunction, NullEntryGivesZeroEverywhere) {
  for (double t : {-3.0, 0.0, 2.5}) {
    EXPECT_EQ(time_function(t, nullptr, 0), 0.0);
    EXPECT_EQ(time_function(t, nullptr, 1), 0.0);
    EXPECT_EQ(derivative_of_time_function(t, nullptr), 0.0);
    EXPECT_EQ(integral_of_time_function(0.0, t, nullptr), 0.0);
    EXPECT_EQ(voltage_integral_time_function(t, 0.5, nullptr), 0.0);
    EXPECT_EQ(time_integral_function_of_source_field(t, 0.5, nullptr), 0.0);
  }
}

TEST(TimeFunction, ConstantWaveForm) {
  Wave c({5, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // TEXP and TCYCLE 0 are never used
  struct Case {
    double t_a, t_b;
  };
  for (Case k : {Case{3.0, 1.0}, Case{0.25, 0.0}, Case{-1.0, 2.0}, Case{7.0, 7.0}}) {
    SCOPED_TRACE(k.t_a);
    EXPECT_DOUBLE_EQ(time_function(k.t_a, &c.e, 0), 5.0);
    EXPECT_DOUBLE_EQ(derivative_of_time_function(k.t_a, &c.e), 0.0);
    EXPECT_DOUBLE_EQ(integral_of_time_function(k.t_b, k.t_a, &c.e), 5.0 * (k.t_a - k.t_b));
    // The weight 1 - s^2 integrates to 2/3 over [0, 1], so a constant 5 gives 10/3 whatever the
    // interval, even for t_a = t_b = 7.
    EXPECT_DOUBLE_EQ(voltage_integral_time_function(k.t_a, k.t_b, &c.e), 10.0 / 3.0);
    EXPECT_DOUBLE_EQ(time_integral_function_of_source_field(k.t_a, k.t_b, &c.e),
                     5.0 * (k.t_a - k.t_b) * (k.t_a - k.t_b) / 2.0);
  }
}

TEST(TimeFunction, LinearWaveFormWithoutTimeConstant) {
  Wave c({1, 2, 0, 0, 0, 0, 0, /*TEXP*/ 0, /*TCYCLE*/ 0, 0});
  EXPECT_DOUBLE_EQ(time_function(3.0, &c.e, 0), 7.0);
  EXPECT_DOUBLE_EQ(derivative_of_time_function(3.0, &c.e), 2.0);
  // C0 adds 1 * (3 - 1) = 2 and C1 adds 3^2 - 1^2 = 8.
  EXPECT_DOUBLE_EQ(integral_of_time_function(1.0, 3.0, &c.e), 2.0 + 8.0);
  // V = 2/3 C0 + C1 (3 t_a + 5 t_b)/12
  EXPECT_DOUBLE_EQ(voltage_integral_time_function(3.0, 1.0, &c.e), 2.0 / 3.0 + 2.0 * 14.0 / 12.0);
}

// Every term of a wave form: the closed-form integrals agree with quadrature
// of the value, and the derivative with a central difference.
TEST(TimeFunction, WaveFormIntegralsAndDerivativeMatchTheValue) {
  // The first five forms switch on one coefficient each, C2 to C6, so the form index in a failure
  // names the term; the sixth mixes all seven.
  const std::vector<_WAVE_FORM> forms = {
      {0, 0, 3, 0, 0, 0, 0, 0.4, 0.7, 0},    {0, 0, 0, 2, 0, 0, 0, 0.4, 0.7, 0},
      {0, 0, 0, 0, -1.5, 0, 0, 0.4, 0.7, 0}, {0, 0, 0, 0, 0, 1.2, 0, 0.4, 0.7, 0},
      {0, 0, 0, 0, 0, 0, 0.8, 0.4, 0.7, 0},  {1, -2, 3, 0.5, 2, -1, 0.7, 0.3, 0.2, 0},
  };
  struct Interval {
    double t_a, t_b;
  };
  for (size_t i = 0; i < forms.size(); ++i) {
    Wave c(forms[i]);
    auto f = [&](double t) { return time_function(t, &c.e, 0); };
    // A plain interval, one of nearly three periods, a reversed one, and one of 1e-4 where
    // subtracting nearly equal values could cost digits.
    for (Interval k : {Interval{0.9, 0.1}, Interval{2.0, 0.0}, Interval{0.3, 1.1}, Interval{0.5, 0.4999}}) {
      SCOPED_TRACE(testing::Message() << "form " << i << " t_a " << k.t_a << " t_b " << k.t_b);
      const double d = k.t_a - k.t_b;
      const double scale = 1.0 + std::fabs(simpson([&](double t) { return std::fabs(f(t)); }, k.t_b, k.t_a));
      EXPECT_NEAR(integral_of_time_function(k.t_b, k.t_a, &c.e), simpson(f, k.t_b, k.t_a), 1e-9 * scale);
      // Substituting t = t_b + s * d maps the interval to [0, 1]; the weight falls from 1 at t_b
      // to 0 at t_a.
      double v = simpson([&](double s) { return f(k.t_b + s * d) * (1 - s * s); }, 0.0, 1.0);
      EXPECT_NEAR(voltage_integral_time_function(k.t_a, k.t_b, &c.e), v, 1e-9 * (1 + std::fabs(v)));
      double m = simpson([&](double t) { return f(t) * (t - k.t_b); }, k.t_b, k.t_a);
      EXPECT_NEAR(time_integral_function_of_source_field(k.t_a, k.t_b, &c.e), m, 1e-9 * scale);
      const double h = 1e-6;
      EXPECT_NEAR(derivative_of_time_function(k.t_a, &c.e), (f(k.t_a + h) - f(k.t_a - h)) / (2 * h),
                  1e-5 * (1 + std::fabs(derivative_of_time_function(k.t_a, &c.e))));
    }
  }
}

TEST(TimeFunction, VoltageIntegralOfAnEmptyIntervalIsItsLimit) {
  Wave c({0, 0, 0, 2, 1, 0, 0, 0, 0.5, 0});
  const double f = time_function(0.3, &c.e, 0);
  EXPECT_NEAR(voltage_integral_time_function(0.3, 0.3, &c.e), 2.0 / 3.0 * f, 1e-15);
  // Guards against a break between the limit and the general formula. The slope at 0.3 is about
  // -13, so the true change is near 13 * 1e-9 / 4 = 3e-9, inside the tolerance.
  EXPECT_NEAR(voltage_integral_time_function(0.3 + 1e-9, 0.3, &c.e), 2.0 / 3.0 * f, 1e-8);
}

TEST(TimeFunction, FullPeriodOfACosineIntegratesToZero) {
  // The limits 0.013 and 0.033 lie one TCYCLE apart and start at an arbitrary phase.
  Wave c({0, 0, 0, 0, 1, 0, 0, 0, 0.02, 0});
  EXPECT_NEAR(integral_of_time_function(0.013, 0.033, &c.e), 0.0, 1e-15);
}

TEST(TimeFunction, TableValuesAndSides) {
  // Giving time 1 twice makes a step from 0 to 10. Sides 0 and -1 read the value before it, side 1
  // the value after it.
  Table jump({0, 1, 1, 2}, {0, 0, 10, 10});
  // Time 5 wraps to 1 and gives 2. At t = 2 sides 0 and -1 read the end of the period, 4, while
  // side 1 reads the start of the next, 0.
  Table periodic({0, 2}, {0, 4}, 2.0);
  // Without a cycle the end segments are extended as straight lines, so t = 3 gives 3 and t = -1
  // gives -1.
  Table plain({0, 1}, {0, 1});
  struct Case {
    Table *table;
    double t;
    int side;
    double expected;
  };
  const Case cases[] = {
      {&jump, 1.0, 0, 0.0},      {&jump, 1.0, -1, 0.0},     {&jump, 1.0, 1, 10.0},     {&jump, 1.5, 0, 10.0},
      {&jump, 1.5, -1, 10.0},    {&jump, 1.5, 1, 10.0},     {&jump, 0.5, 1, 0.0},      {&periodic, 5.0, 0, 2.0},
      {&periodic, -1.0, 0, 2.0}, {&periodic, 2.0, 0, 4.0},  {&periodic, 4.5, 0, 1.0},  {&plain, 3.0, 0, 3.0},
      {&plain, -1.0, 0, -1.0},   {&plain, 0.25, 1, 0.25},   {&plain, 0.25, -1, 0.25},
      {&periodic, 6.0, 0, 4.0},  {&periodic, -4.0, 0, 0.0}, {&periodic, 1e9 + 0.5, 0, 1.0},
      {&periodic, 2.0, 1, 0.0},  {&periodic, 2.0, -1, 4.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "t " << k.t << " side " << k.side);
    EXPECT_NEAR(time_function(k.t, &k.table->e, k.side), k.expected, 1e-9);
  }
}

TEST(TimeFunction, TableDerivatives) {
  Table jump({0, 1, 1, 2}, {0, 0, 10, 10});
  // The slopes are 2 up to t = 1 and (3 - 2) / (3 - 1) = 0.5 after it, repeating with cycle 3.
  Table ramp({0, 1, 3}, {0, 2, 3}, 3.0);
  EXPECT_DOUBLE_EQ(derivative_of_time_function(0.5, &jump.e), 0.0);
  EXPECT_DOUBLE_EQ(derivative_of_time_function(0.5, &ramp.e), 2.0);
  EXPECT_DOUBLE_EQ(derivative_of_time_function(1.0, &ramp.e), 2.0);  // segment ending there
  EXPECT_DOUBLE_EQ(derivative_of_time_function(2.0, &ramp.e), 0.5);
  EXPECT_DOUBLE_EQ(derivative_of_time_function(-1.0, &ramp.e), 0.5);  // wraps to 2
  EXPECT_DOUBLE_EQ(derivative_of_time_function(3.5, &ramp.e), 2.0);   // wraps to 0.5
}

TEST(TimeFunction, TableIntegrals) {
  // A ramp followed by a flat part: 0.5 + 1 = 1.5 over [0, 2]. Beyond the ends the segments are
  // extended, so [0, 3] adds 1 and [-1, 0] gives -0.5.
  Table t({0, 1, 2}, {0, 1, 1});
  Table jump({0, 1, 1, 2}, {0, 0, 10, 10});
  struct Case {
    Table *table;
    double from, to, expected;
  };
  const Case cases[] = {
      {&t, 0, 2, 1.5},  {&t, 0, 3, 2.5},      {&t, 2, 0, -1.5}, {&t, -1, 0, -0.5},
      {&t, 0.5, 1.5, 0.375 + 0.5}, {&jump, 0, 2, 10.0}, {&jump, 0.5, 1.5, 5.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.from << " .. " << k.to);
    EXPECT_NEAR(integral_of_time_function(k.from, k.to, &k.table->e), k.expected, 1e-12);
  }
  // Weighted integrals over [0, 2]: M = int f tau = 1/3 + 3/2 and
  // V = (1/2) int f (1 - tau^2/4) = (7/16 + 5/12)/2.
  EXPECT_NEAR(time_integral_function_of_source_field(2.0, 0.0, &t.e), 11.0 / 6.0, 1e-12);
  EXPECT_NEAR(voltage_integral_time_function(2.0, 0.0, &t.e), 41.0 / 96.0, 1e-12);
  // The same with the limits reversed agrees with quadrature of the definition.
  auto f = [&](double x) { return time_function(x, &t.e, 0); };
  // The kink at t = 1 lies at s = 2/3. With 60000 panels that is node 40000, an even one, so no
  // Simpson panel pair straddles the kink; 20000 panels would miss it.
  double v = simpson([&](double s) { return f(2.0 - 1.5 * s) * (1 - s * s); }, 0.0, 1.0, 60000);
  EXPECT_NEAR(voltage_integral_time_function(0.5, 2.0, &t.e), v, 1e-9);
  double m = simpson([&](double x) { return f(x) * (x - 2.0); }, 2.0, 0.5, 60000);
  EXPECT_NEAR(time_integral_function_of_source_field(0.5, 2.0, &t.e), m, 1e-9);
}

// Tables made from files may hold a single point (a constant) or none.
TEST(TimeFunction, TablesOfFewerThanTwoPoints) {
  Table one({1.0}, {4.0});
  EXPECT_EQ(time_function(-2.0, &one.e, 1), 4.0);
  EXPECT_EQ(derivative_of_time_function(0.0, &one.e), 0.0);
  EXPECT_EQ(integral_of_time_function(0.0, 2.0, &one.e), 8.0);
  EXPECT_NEAR(voltage_integral_time_function(2.0, 0.0, &one.e), 4.0 * 2.0 / 3.0, 1e-15);
  // The moment of a constant 4 about t_b = 0 is 4 * 2^2 / 2 = 8.
  EXPECT_NEAR(time_integral_function_of_source_field(2.0, 0.0, &one.e), 8.0, 1e-15);
  // An empty vector may return a null data pointer, so a count of 0 has to be answered without
  // reading the arrays.
  Table none({}, {});
  EXPECT_EQ(time_function(1.0, &none.e, 0), 0.0);
  EXPECT_EQ(integral_of_time_function(0.0, 2.0, &none.e), 0.0);
}

TEST(TimeFunction, CoSimulatorSamplesAreInterpolated) {
  _PSIM_DATA p{};
  p.time0 = 0;
  p.value0 = 1;
  p.time1 = 1;
  p.value1 = 3;
  _TIME_EVOLUTION e{};
  e.type = TIME_EVOLUTION_PSIM;
  e.form.psim = &p;
  EXPECT_DOUBLE_EQ(time_function(0.5, &e, 0), 2.0);
  // A co-simulator entry yields values only: its derivative and integral are 0 even where the two
  // samples differ.
  EXPECT_EQ(derivative_of_time_function(0.5, &e), 0.0);
  EXPECT_EQ(integral_of_time_function(0, 1, &e), 0.0);
  // No pair of samples yet: the zeroed record gives 0, not a 0/0.
  _PSIM_DATA empty{};
  e.form.psim = &empty;
  EXPECT_EQ(time_function(0.5, &e, 0), 0.0);
}

}  // namespace
