// Built-in functions of complex and real arguments checked against the
// principal values of the mathematics library and against analytic values.
#include <complex>
#include <functional>

#include "expression_fixture.h"

namespace {

using cplx = std::complex<double>;

// Compares the expression evaluator with reference values along two routes. The first tests print
// an expression into a buffer, run it through machine and read the value, so parsing is exercised
// as well; doubles are printed with 17 digits, enough to survive the trip through text. The last
// tests bypass the text: apply puts one value on a hand-built stack, calls an operation on it and
// pops the result. Allowances range from exact equality to 1e-8 for the iterated series.
struct ComplexFunction {
  const char *name;
  std::function<cplx(cplx)> reference;
};

// The name is pasted into the expression, so it must be spelled as the evaluator knows it. Lambdas
// are used because the std functions are overloaded and cannot be stored by name alone.
const ComplexFunction complex_functions[] = {
    {"sin", [](cplx z) { return std::sin(z); }},     {"cos", [](cplx z) { return std::cos(z); }},
    {"tan", [](cplx z) { return std::tan(z); }},     {"asin", [](cplx z) { return std::asin(z); }},
    {"acos", [](cplx z) { return std::acos(z); }},   {"atan", [](cplx z) { return std::atan(z); }},
    {"sinh", [](cplx z) { return std::sinh(z); }},   {"cosh", [](cplx z) { return std::cosh(z); }},
    {"tanh", [](cplx z) { return std::tanh(z); }},   {"asinh", [](cplx z) { return std::asinh(z); }},
    {"acosh", [](cplx z) { return std::acosh(z); }}, {"atanh", [](cplx z) { return std::atanh(z); }},
    {"sqrt", [](cplx z) { return std::sqrt(z); }},   {"exp", [](cplx z) { return std::exp(z); }},
    {"log", [](cplx z) { return std::log(z); }},     {"log10", [](cplx z) { return std::log10(z); }},
};

// GoogleTest uses this to print the parameter; without it a failure would show the raw bytes of
// the struct.
std::ostream &operator<<(std::ostream &os, const ComplexFunction &f) { return os << f.name; }

class ComplexBuiltins : public ::testing::TestWithParam<ComplexFunction> {};

// Points in all four quadrants, away from the branch cuts on the axes.
TEST_P(ComplexBuiltins, PrincipalValuesInEveryQuadrant) {
  const ComplexFunction &f = GetParam();
  const double parts[] = {-1.7, -0.4, 0.3, 2.2};
  for (double x : parts) {
    for (double y : parts) {
      char expr[128];
      snprintf(expr, sizeof(expr), "%s({%.17g, %.17g})", f.name, x, y);
      MachineResult r = machine(expr);
      // A value flagged undefined is not worth comparing, so the remaining points of this function
      // are given up.
      ASSERT_EQ(r.undefined, 0) << expr;
      cplx expected = f.reference(cplx(x, y));
      // Both parts share one allowance scaled by the modulus, since a small part of a large value
      // carries the error of the whole: for exp at x = 2.2 the modulus is about 9, giving 9e-13.
      double tol = 1e-13 * std::fmax(1.0, std::abs(expected));
      EXPECT_NEAR(r.value.re, expected.real(), tol) << expr;
      EXPECT_NEAR(r.value.im, expected.imag(), tol) << expr;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Functions, ComplexBuiltins, ::testing::ValuesIn(complex_functions));

TEST(RealBuiltins, InverseFunctionsOnTheRealAxis) {
  for (double x : {-0.9, -0.2, 0.4, 0.99}) {
    char expr[64];
    snprintf(expr, sizeof(expr), "atanh(%.17g)", x);
    EXPECT_NEAR(machine(expr).value.re, std::atanh(x), 1e-14) << expr;
    snprintf(expr, sizeof(expr), "asin(%.17g)", x);
    EXPECT_NEAR(machine(expr).value.re, std::asin(x), 1e-15) << expr;
    snprintf(expr, sizeof(expr), "acosh(%.17g)", x);
    MachineResult r = machine(expr);  // (0, acos x) inside [-1, 1]
    EXPECT_NEAR(r.value.re, 0.0, 1e-15);
    EXPECT_NEAR(r.value.im, std::acos(x), 1e-15);
  }
  // Hard cases for log(x + sqrt(x^2 + 1)): at -30 the two terms nearly cancel, at 1e8 the added 1
  // is lost in rounding.
  for (double x : {-30.0, -2.0, 0.5, 3.0, 1e8}) {
    char expr[64];
    snprintf(expr, sizeof(expr), "asinh(%.17g)", x);
    EXPECT_NEAR(machine(expr).value.re, std::asinh(x), 1e-14 * std::fmax(1, std::fabs(std::asinh(x)))) << expr;
  }
}

// The regularized incomplete gamma and beta functions against closed forms;
// their series and continued fractions stop at a relative change of 1e-8.
TEST(RealBuiltins, IncompleteGammaAndBetaAgainstClosedForms) {
  for (double x : {0.1, 0.9, 2.5, 7.0, 30.0}) {
    char expr[64];
    snprintf(expr, sizeof(expr), "igamma(2, %.17g)", x);
    // Closed form for a first argument of 2; at x = 2.5 it gives 1 - 0.0821 * 3.5 = 0.713.
    EXPECT_NEAR(machine(expr).value.re, 1.0 - std::exp(-x) * (1.0 + x), 1e-8) << expr;
    snprintf(expr, sizeof(expr), "erf(%.17g)", x / 3.0);
    EXPECT_NEAR(machine(expr).value.re, std::erf(x / 3.0), 1e-8) << expr;
    snprintf(expr, sizeof(expr), "erfc(-%.17g)", x / 3.0);
    EXPECT_NEAR(machine(expr).value.re, std::erfc(-x / 3.0), 1e-8) << expr;
  }
  for (double x : {0.05, 0.3, 0.5, 0.75, 0.97}) {
    // I_x(2, 3) = sum over j = 2..4 of C(4, j) x^j (1 - x)^(4 - j)
    double expected = 6 * x * x * (1 - x) * (1 - x) + 4 * x * x * x * (1 - x) + x * x * x * x;
    char expr[64];
    snprintf(expr, sizeof(expr), "ibeta(2, 3, %.17g)", x);
    EXPECT_NEAR(machine(expr).value.re, expected, 1e-8) << expr;
  }
}

TEST(RealBuiltins, GammaFollowsTheFactorialAndReflection) {
  double factorial = 1.0;
  for (int n = 1; n <= 20; ++n) {
    factorial *= n;
    char expr[64];
    snprintf(expr, sizeof(expr), "gamma(%d)", n + 1);
    EXPECT_NEAR(machine(expr).value.re, factorial, 1e-13 * factorial) << expr;
  }
  for (double x : {-3.3, -0.7, 0.2, 4.5, 33.3}) {
    char expr[64];
    snprintf(expr, sizeof(expr), "lgamma(%.17g)", x);
    // The logarithm is that of the absolute value: gamma(-0.7) is about -4.27, yet the result is
    // real.
    EXPECT_NEAR(machine(expr).value.re, std::lgamma(x), 1e-12 * std::fmax(1, std::fabs(std::lgamma(x)))) << expr;
  }
}

TEST(RealBuiltins, BesselFunctionsVanishAtTheirZeros) {
  struct {
    const char *name;
    double zero;
  } zeros[] = {{"besj0", 2.404825557695773},  {"besj0", 8.653727912911013},  {"besj1", 3.8317059702075125},
               {"besj1", 13.323691936314223}, {"besy0", 0.8935769662791675}, {"besy0", 10.222345043496417},
               {"besy1", 2.197141326031017},  {"besy1", 8.596005868331168}};
  for (auto z : zeros) {
    char expr[64];
    snprintf(expr, sizeof(expr), "%s(%.17g)", z.name, z.zero);
    EXPECT_NEAR(machine(expr).value.re, 0.0, 1e-14) << expr;
  }
  EXPECT_EQ(machine("besj0(0)").value.re, 1.0);
  // An allowance of 0 demands exact symmetry: J1 is odd, J0 even.
  EXPECT_NEAR(machine("besj1(-1.3)").value.re, -machine("besj1(1.3)").value.re, 0.0);
  EXPECT_NEAR(machine("besj0(-1.3)").value.re, machine("besj0(1.3)").value.re, 0.0);
  // Wronskian J1 Y0 - J0 Y1 = 2 / (pi x)
  for (double x : {0.5, 3.0, 12.0}) {
    char expr[160];
    snprintf(expr, sizeof(expr), "besj1(%.17g)*besy0(%.17g) - besj0(%.17g)*besy1(%.17g)", x, x, x, x);
    EXPECT_NEAR(machine(expr).value.re, 2.0 / (3.141592653589793 * x), 1e-14) << expr;
  }
}

// The rational approximations against the library's Bessel functions, on
// both sides of the switch to the asymptotic form at x = 8.
TEST(RealBuiltins, BesselFunctionsAcrossTheirRanges) {
  for (int k = 0; k <= 400; ++k) {
    // The half step keeps x off 0, where Y0 and Y1 are infinite, and off 8 itself: the samples
    // pass from 7.95 to 8.05.
    double x = 0.05 + 0.1 * k;  // 0.05 .. 40.05
    char expr[64];
    snprintf(expr, sizeof(expr), "besj0(%.17g)", x);
    EXPECT_NEAR(machine(expr).value.re, std::cyl_bessel_j(0.0, x), 1e-14) << expr;
    snprintf(expr, sizeof(expr), "besj1(%.17g)", x);
    EXPECT_NEAR(machine(expr).value.re, std::cyl_bessel_j(1.0, x), 1e-14) << expr;
    snprintf(expr, sizeof(expr), "besy0(%.17g)", x);
    EXPECT_NEAR(machine(expr).value.re, std::cyl_neumann(0.0, x), 1e-14) << expr;
    snprintf(expr, sizeof(expr), "besy1(%.17g)", x);
    double y1 = std::cyl_neumann(1.0, x);
    // Y1 falls steeply towards 0, to about -12.8 at x = 0.05, so its allowance is relative there.
    EXPECT_NEAR(machine(expr).value.re, y1, 1e-14 * std::fmax(1.0, std::fabs(y1))) << expr;
  }
  EXPECT_NEAR(machine("besj0(1000.5)").value.re, std::cyl_bessel_j(0.0, 1000.5), 1e-15);
  EXPECT_NEAR(machine("besy1(1000.5)").value.re, std::cyl_neumann(1.0, 1000.5), 1e-15);
}

TEST(RealBuiltins, AtanOfTwoArgumentsAndSign) {
  EXPECT_NEAR(machine("atan2(1, -1)").value.re, 3 * 3.141592653589793 / 4, 1e-15);
  EXPECT_NEAR(machine("atan2(-1, -1)").value.re, -3 * 3.141592653589793 / 4, 1e-15);
  EXPECT_EQ(machine("sgn(0.0)").value.int_value, 0);
  // A complex argument is judged by its real part; the 5 plays no role.
  EXPECT_EQ(machine("sgn({-1, 5})").value.int_value, -1);
}

// ---------------------------------------------------------------- operations outside the table

_VALUE apply(_FT_FUNCTION f, double re, double im) {
  _VALUE cells[STACK_DEPTH];
  _PARSER_EVAL pe = {cells, -1, 0, 0, 0, nullptr, 0};
  _VALUE v;
  // The derivative 0.5 is a marker that lets a test see whether an operation passes it on.
  Gcomplex(&v, re, im)->deriv = 0.5;
  push(&pe, &v);
  // The two null arguments restrict this helper to operations that do not use them.
  f(&pe, nullptr, nullptr);
  _VALUE out;
  pop(&pe, &out);
  // Failure is folded into the type, so callers test for -1 instead of the flag; the value itself
  // then means nothing.
  if (pe.undefined) out.type = -1;
  return out;
}

TEST(ExtraOperations, PartsOfComplexValues) {
  EXPECT_EQ(apply(f_real, 3, -4).re, 3.0);
  EXPECT_EQ(apply(f_imag, 3, -4).re, -4.0);
  EXPECT_NEAR(apply(f_arg, 0, 1).re, 3.141592653589793 / 2, 1e-16);
  _VALUE c = apply(f_conjg, 3, -4);
  EXPECT_EQ(c.re, 3.0);
  EXPECT_EQ(c.im, 4.0);
  EXPECT_EQ(c.deriv, 0.5);
  _VALUE i = apply(f_int, -2.7, 0);
  EXPECT_EQ(i.type, VALUE_INTEGER);
  // Truncates towards zero; rounding down would give -3.
  EXPECT_EQ(i.int_value, -2);
  EXPECT_EQ(apply(f_int, 1e12, 0).type, -1);
}

TEST(ExtraOperations, NormalDistributionAndInverses) {
  for (double x : {-2.5, -0.3, 0.0, 1.1, 3.0}) {
    EXPECT_NEAR(apply(f_normal, x, 0).re, 0.5 * std::erfc(-x / std::sqrt(2.0)), 1e-8) << x;
  }
  for (double p : {1e-10, 0.001, 0.02, 0.3, 0.5, 0.8, 0.999}) {
    double x = apply(f_inverse_normal, p, 0).re;
    // Checked by going back through the distribution. At p = 1e-10 the allowance is 1e-14 * 1e-3 =
    // 1e-17, still a ten-millionth of p.
    EXPECT_NEAR(0.5 * std::erfc(-x / std::sqrt(2.0)), p, 1e-14 * std::fmax(p, 1e-3)) << p;
  }
  for (double y : {-0.999999, -0.9, -0.5, 0.0, 1e-12, 0.2, 0.85, 0.95, 0.9999, 1 - 1e-12}) {
    double x = apply(f_inverse_erf, y, 0).re;
    EXPECT_NEAR(std::erf(x), y, 1e-15 * std::fmax(std::fabs(y), 1e-3)) << y;
    // Near 1 erf is flat and hides errors in x; erfc keeps them visible. The subtraction 1 - |y|
    // is exact for |y| above 0.5, so an allowance of about 1e-26 at y = 1 - 1e-12 makes sense.
    if (std::fabs(y) > 0.5) {
      EXPECT_NEAR(std::erfc(std::fabs(x)), 1.0 - std::fabs(y), 1e-14 * (1.0 - std::fabs(y))) << y;
    }
  }
  // The inverses are infinite at these ends, which must come back as undefined.
  EXPECT_EQ(apply(f_inverse_erf, 1.0, 0).type, -1);
  EXPECT_EQ(apply(f_inverse_normal, 0.0, 0).type, -1);
  EXPECT_EQ(apply(f_inverse_normal, 1.0, 0).type, -1);
}

}  // namespace
