// Values, types, derivatives and result flags of expressions, checked
// against what arithmetic and calculus fix.
#include <cstdint>
#include <limits>

#include "expression_fixture.h"

namespace {

// The test body asks std::isnan of the expected re, im and deriv one by one, so X in one column
// drops that comparison and leaves the other two in force. A number such as 0 could not mark this,
// because 0 is a genuine expectation in many rows.
const double X = std::numeric_limits<double>::quiet_NaN();  // not checked
// ANY has to differ from both machine types, since the test body compares a row's type with it to
// decide whether the type is checked. A real number counts as CPX with imaginary part 0: 7/2 is
// INT 3, while 7.0/2 is CPX 3.5.
enum { ANY = -1, INT = VALUE_INTEGER, CPX = VALUE_COMPLEX };

// One row of the value table. Rows are brace lists filled by position, so inserting or moving a
// field changes what the existing rows mean; tol can be left out of a row because it stands last
// and has a default.
struct ValueCase {
  const char *expr;
  double t;
  const char *var;  // derivative variable or null
  // Compared only in rows whose undefined flag is 0; INT or CPX beside a 1 there is not checked.
  int type;
  double re, im, deriv;
  // Compared exactly in each row, also where X skips the numbers. Where uncomputable is 1, deriv
  // holds what the machine leaves in the field, not the derivative of calculus: t! at 3 expects 1
  // and t**t at 2 expects 0.
  int undefined, deriv_undefined, uncomputable;
  // One value serves re, im and deriv alike.
  double tol = 0.0;  // relative tolerance; 0: double precision
};

// GoogleTest uses this operator to print the parameter of a failing case; without it the message
// would show the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const ValueCase &c) { return os << c.expr << " at t=" << c.t; }

// Reference result for integer powers, kept to 32 bits by multiplying in uint32_t, where overflow
// wraps modulo 2**32; the same loop on int would have undefined behaviour. Base 65536 with
// exponent 2 gives 0. An exponent of 0 gives 1, and so would a negative one, because the loop does
// not run.
int wrapped_power(int base, int exponent) {
  uint32_t r = 1;
  // The cast maps a negative base to its residue, -7 to 4294967289, which leaves the low 32 bits
  // of the product the same as in signed arithmetic.
  for (int i = 0; i < exponent; ++i) r *= static_cast<uint32_t>(base);
  // Reading the bits back as int restores the sign: 4294967289 becomes -7 again.
  return static_cast<int>(r);
}

const double PI = 3.141592653589793;
// The table stores its expectations as double, which holds -2**31 exactly, so results that wrap to
// the smallest int can be compared without rounding.
const double INT_MIN_D = -2147483648.0;

// Columns follow the fields of ValueCase. The expected numbers come from arithmetic: -2**2 is -4
// because the power binds tighter than the sign, 2**3**2 is 2**9 = 512 because powers group from
// the right, and 1/t at 2 has the derivative -1/4. In rows with undefined set, re and im are not
// compared, so a 0 there says nothing about the value; deriv still is, unless it is X.
const ValueCase value_cases[] = {
    // precedence and associativity
    {"-2**2", 0, nullptr, INT, -4, 0, X, 0, 0, 0},
    {"2**3**2", 0, nullptr, INT, 512, 0, X, 0, 0, 0},
    {"3!**2", 0, nullptr, CPX, 36, 0, X, 0, 0, 0},
    {"2*-3", 0, nullptr, INT, -6, 0, X, 0, 0, 0},
    {"2**-1", 0, nullptr, CPX, 0.5, 0, X, 0, 0, 0},
    {"3!!", 0, nullptr, CPX, 720, 0, X, 0, 0, 0},
    {"1+2*3-4/2", 0, nullptr, INT, 5, 0, X, 0, 0, 0},
    {"(1+2)*3", 0, nullptr, INT, 9, 0, X, 0, 0, 0},
    {"10-3-2", 0, nullptr, INT, 5, 0, X, 0, 0, 0},
    {"+-+2", 0, nullptr, INT, -2, 0, X, 0, 0, 0},
    // integer division and remainder
    {"7/2", 0, nullptr, INT, 3, 0, X, 0, 0, 0},
    {"-7/2", 0, nullptr, INT, -3, 0, X, 0, 0, 0},
    {"-7%2", 0, nullptr, CPX, -1, 0, X, 0, 0, 0},
    {"7%-2", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"7.9%2", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"7.0/2", 0, nullptr, CPX, 3.5, 0, X, 0, 0, 0},
    // powers
    {"2**3", 0, nullptr, INT, 8, 0, X, 0, 0, 0},
    {"0**0", 0, nullptr, INT, 1, 0, X, 0, 0, 0},
    {"0**-1", 0, nullptr, ANY, X, X, X, 1, 0, 0},
    {"0**{0,0}", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"0.0**0.0", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"0.0**2.5", 0, nullptr, CPX, 0, 0, X, 0, 0, 0},
    {"0.0**-1.0", 0, nullptr, ANY, X, X, X, 1, 0, 0},
    {"0.0**-1", 0, nullptr, ANY, X, X, X, 1, 0, 0},
    {"(-8.0)**3", 0, nullptr, CPX, -512, 0, X, 0, 0, 0},
    {"(-8.0)**(1.0/3)", 0, nullptr, CPX, 1.0, 1.7320508075688772, X, 0, 0, 0},
    {"(-2)**0.5", 0, nullptr, CPX, 0.0, 1.4142135623730951, X, 0, 0, 0},
    {"{0,1}**2", 0, nullptr, CPX, -1, 0, X, 0, 0, 0},
    {"{0,1}**-1", 0, nullptr, CPX, 0, -1, X, 0, 0, 0},
    {"{0,1}**{0,1}", 0, nullptr, CPX, 0.20787957635076193, 0, X, 0, 0, 0},
    {"2**{0,1}", 0, nullptr, CPX, 0.7692389013639721, 0.6389612763136348, X, 0, 0, 0},
    {"2.0**-2", 0, nullptr, CPX, 0.25, 0, X, 0, 0, 0},
    // factorial
    {"5!", 0, nullptr, CPX, 120, 0, X, 0, 0, 0},
    {"0!", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"1!", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"(-3)!", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"4.7!", 0, nullptr, CPX, 24, 0, X, 0, 0, 0},
    {"30!", 0, nullptr, CPX, 2.6525285981219107e32, 0, X, 0, 0, 0},
    {"34!", 0, nullptr, ANY, X, X, X, 1, 0, 0},    // beyond 1e37
    {"1e300!", 0, nullptr, ANY, X, X, X, 1, 0, 0},  // the product overflows
    // complex arithmetic
    {"{1,2}*{3,4}", 0, nullptr, CPX, -5, 10, X, 0, 0, 0},
    {"{1,2}/{3,4}", 0, nullptr, CPX, 0.44, 0.08, X, 0, 0, 0},
    {"{1,2}+3", 0, nullptr, CPX, 4, 2, X, 0, 0, 0},
    {"3-{1,2}", 0, nullptr, CPX, 2, -2, X, 0, 0, 0},
    {"-{1,-2}", 0, nullptr, CPX, -1, 2, X, 0, 0, 0},
    {"{ -1.5 , 2 }", 0, nullptr, CPX, -1.5, 2, X, 0, 0, 0},
    {"PI", 0, nullptr, CPX, PI, 0, X, 0, 0, 0},
    // undefined operations
    {"1/0", 0, nullptr, INT, 0, 0, X, 1, 0, 0},
    {"1.0/{0,0}", 0, nullptr, CPX, 0, 0, X, 1, 0, 0},
    {"5%0", 0, nullptr, CPX, 0, 0, X, 1, 0, 0},
    {"1e20%3", 0, nullptr, CPX, 0, 0, X, 1, 0, 0},  // no 32-bit integer part
    {"floor(1e10)", 0, nullptr, INT, X, 0, X, 1, 0, 0},
    {"ceil(-1e10)", 0, nullptr, INT, X, 0, X, 1, 0, 0},
    // 32-bit integer arithmetic wraps
    {"2147483647+1", 0, nullptr, INT, INT_MIN_D, 0, X, 0, 0, 0},
    {"-2147483647-2", 0, nullptr, INT, 2147483647, 0, X, 0, 0, 0},
    {"65536*65536", 0, nullptr, INT, 0, 0, X, 0, 0, 0},
    {"65535*65537", 0, nullptr, INT, -1, 0, X, 0, 0, 0},
    {"(-2147483647-1)/(-1)", 0, nullptr, INT, INT_MIN_D, 0, X, 0, 0, 0},
    {"-(-2147483647-1)", 0, nullptr, INT, INT_MIN_D, 0, X, 0, 0, 0},
    {"(-2147483647-1)%(-1)", 0, nullptr, CPX, 0, 0, X, 0, 0, 0},
    {"2**31", 0, nullptr, INT, INT_MIN_D, 0, X, 0, 0, 0},
    {"2**32", 0, nullptr, INT, 0, 0, X, 0, 0, 0},
    {"2**-2147483647", 0, nullptr, CPX, X, 0, X, 1, 0, 0},  // 2**(2**31-1) wraps to 0
    {"abs(-2147483647-1)", 0, nullptr, INT, INT_MIN_D, 0, X, 0, 0, 0},
    // derivatives of operators
    {"t*t", 3, "t", CPX, 9, 0, 6, 0, 0, 0},
    {"t/t", 2, "t", CPX, 1, 0, 0, 0, 0, 0},
    {"2*t + 3", 5, "t", CPX, 13, 0, 2, 0, 0, 0},
    {"-t", 5, "t", CPX, -5, 0, -1, 0, 0, 0},
    {"1/t", 2, "t", CPX, 0.5, 0, -0.25, 0, 0, 0},
    {"t-3*t", 2, "t", CPX, -4, 0, -2, 0, 0, 0},
    {"t**2", 3, "t", CPX, 9, 0, 6, 0, 0, 0},
    {"t**3", 2, "t", CPX, 8, 0, 12, 0, 0, 0},
    {"t**0.5", 4, "t", CPX, 2, 0, 0.25, 0, 0, 0},
    {"t**0.5", 0, "t", CPX, 0, 0, 0, 0, 1, 0},
    {"2**t", 1.5, "t", CPX, 2.8284271247461903, 0, 0.6931471805599453 * 2.8284271247461903, 0, 0, 0},
    {"(-2)**t", 1.5, "t", ANY, X, X, 0, 0, 1, 0},
    {"t**t", 2, "t", CPX, 4, 0, 0, 0, 0, 1},
    {"t/0.0", 1, "t", CPX, 0, 0, 0, 1, 1, 0},
    {"t%2", 3, "t", CPX, 1, 0, 0, 0, 0, 1},
    {"t!", 3, "t", CPX, 6, 0, 1, 0, 0, 1},
    {"3", 1, "t", INT, 3, 0, 0, 0, 0, 0},
    {"t*t", 3, nullptr, CPX, 9, 0, 0, 0, 0, 0},  // no derivative asked for: 0
    // derivatives of built-ins
    {"sin(t)", 0.5, "t", CPX, 0.479425538604203, 0, 0.8775825618903728, 0, 0, 0},
    {"cos(t)", 0.5, "t", CPX, 0.8775825618903728, 0, -0.479425538604203, 0, 0, 0},
    {"tan(t)", 0.3, "t", CPX, std::tan(0.3), 0, 1.0 / std::cos(0.3) / std::cos(0.3), 0, 0, 0},
    {"asin(t)", 0.5, "t", CPX, 0.5235987755982989, 0, 1.1547005383792517, 0, 0, 0},
    {"acos(t)", 0.5, "t", CPX, 1.0471975511965979, 0, -1.1547005383792517, 0, 0, 0},
    {"asin(t)", 1, "t", CPX, 1.5707963267948966, 0, 0, 0, 1, 0},
    {"atan(t)", 2, "t", CPX, 1.1071487177940904, 0, 0.2, 0, 0, 0},
    {"atan(t)", 1e50, "t", CPX, 1.5707963267948966, 0, 0, 0, 0, 0},
    {"atan2(t, 1)", 1, "t", CPX, 0.7853981633974483, 0, 0.5, 0, 0, 0},
    {"atan2(1, t)", 1, "t", CPX, 0.7853981633974483, 0, -0.5, 0, 0, 0},
    {"atan2(0, t)", 0, "t", INT, 0, 0, 0, 1, 1, 0},
    {"sinh(t)", 0.5, "t", CPX, 0.5210953054937474, 0, 1.1276259652063807, 0, 0, 0},
    {"cosh(t)", 0.5, "t", CPX, 1.1276259652063807, 0, 0.5210953054937474, 0, 0, 0},
    {"tanh(t)", 0.5, "t", CPX, 0.46211715726000974, 0, 0.7864477329659274, 0, 0, 0},
    {"tanh(t)", 1000, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"asinh(t)", 1, "t", CPX, 0.881373587019543, 0, 0.7071067811865475, 0, 0, 0},
    {"asinh(t)", -1e9, nullptr, CPX, -21.416413017506358, 0, X, 0, 0, 0},
    {"asinh(t)", 0, "t", CPX, 0, 0, X, 0, 1, 0},
    {"acosh(t)", 2, "t", CPX, 1.3169578969248166, 0, X, 0, 1, 0},
    {"atanh(t)", 0.5, "t", CPX, 0.5493061443340549, 0, 1.3333333333333333, 0, 0, 0},
    {"atanh(t)", 1, "t", ANY, X, X, X, 1, 1, 0},
    {"abs(t)", 0, "t", CPX, 0, 0, 0, 0, 0, 0},
    {"abs(t)", -2, "t", CPX, 2, 0, -1, 0, 0, 0},
    {"sgn(t)", 2, "t", INT, 1, 0, 0, 0, 0, 0},
    {"sgn(t)", 0, "t", INT, 0, 0, X, 0, 1, 0},
    {"sqrt(t)", 0.5, "t", CPX, 0.7071067811865476, 0, 0.7071067811865475, 0, 0, 0},
    {"sqrt(t)", 0, "t", CPX, 0, 0, X, 0, 1, 0},
    {"exp(2*t)", 1, "t", CPX, 7.38905609893065, 0, 14.7781121978613, 0, 0, 0},
    {"log(t)", 0.5, "t", CPX, -0.6931471805599453, 0, 2, 0, 0, 0},
    {"log(t)", 0, "t", ANY, X, X, X, 1, 1, 0},
    {"log10(t)", 2, "t", CPX, 0.3010299956639812, 0, 0.21714724095162588, 0, 0, 0},
    {"floor(t)", 2.5, "t", INT, 2, 0, X, 0, 1, 0},
    {"ceil(t)", 2.5, "t", INT, 3, 0, X, 0, 1, 0},
    {"erf(t)", 0.5, "t", CPX, 0.5204998778130465, 0, 1, 0, 0, 1, 1e-8},
    {"besj0(t)", 1, "t", CPX, 0.7651976865579666, 0, 1, 0, 0, 1},
    {"gamma(t)", 5, "t", CPX, 24, 0, 1, 0, 0, 1, 1e-14},
    {"igamma(t, 1)", 1, "t", CPX, 0.6321205588285577, 0, 1, 0, 0, 1, 1e-8},
    {"ibeta(1, 1, t)", 0.3, "t", CPX, 0.3, 0, 0, 0, 0, 1, 1e-8},
    // chain rule through user functions is checked separately
    // built-in values
    {"abs(-3)", 0, nullptr, INT, 3, 0, X, 0, 0, 0},
    {"abs({3,4})", 0, nullptr, CPX, 5, 0, X, 0, 0, 0},
    {"sgn(-2.5)", 0, nullptr, INT, -1, 0, X, 0, 0, 0},
    {"floor(-2.5)", 0, nullptr, INT, -3, 0, X, 0, 0, 0},
    {"ceil(2.1)", 0, nullptr, INT, 3, 0, X, 0, 0, 0},
    {"cos(0)", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"sin({0, 1})", 0, nullptr, CPX, 0, 1.1752011936438014, X, 0, 0, 0},
    {"tan(PI/4)", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"asin({0, 0.75})", 0, nullptr, CPX, 0, 0.6931471805599453, X, 0, 0, 0},
    {"asin({0, -1e9})", 0, nullptr, CPX, 0, -21.416413017506358, X, 0, 0, 0},
    {"asin(2)", 0, nullptr, CPX, 1.5707963267948966, -1.3169578969248166, X, 0, 0, 0},
    {"acos(2)", 0, nullptr, CPX, 0, 1.3169578969248166, X, 0, 0, 0},
    {"atan({0, 1})", 0, nullptr, CPX, 0, 0, X, 1, 0, 0},
    {"atanh(1)", 0, nullptr, CPX, 0, 0, X, 1, 0, 0},
    {"asinh({0, 2})", 0, nullptr, CPX, 0, 0, X, 1, 0, 0},
    {"sqrt(-4)", 0, nullptr, CPX, 0, 2, X, 0, 0, 0},
    {"sqrt({0, 2})", 0, nullptr, CPX, 1, 1, X, 0, 0, 0},
    {"exp({0,1}*PI)", 0, nullptr, CPX, -1, 0, X, 0, 0, 0},
    {"log(-1)", 0, nullptr, CPX, 0, PI, X, 0, 0, 0},
    {"log10(1000)", 0, nullptr, CPX, 3, 0, X, 0, 0, 0},
    {"erf(0)", 0, nullptr, CPX, 0, 0, X, 0, 0, 0},
    {"erfc(0)", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"erf(10)", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"erf(-10)", 0, nullptr, CPX, -1, 0, X, 0, 0, 0},
    {"erfc(10)", 0, nullptr, CPX, 0, 0, X, 0, 0, 0},
    {"erfc(-10)", 0, nullptr, CPX, 2, 0, X, 0, 0, 0},
    {"erfc(1e5)", 0, nullptr, CPX, 0, 0, X, 0, 0, 0},
    {"gamma(5)", 0, nullptr, CPX, 24, 0, X, 0, 0, 0, 1e-14},
    {"gamma(0.5)", 0, nullptr, CPX, 1.7724538509055159, 0, X, 0, 0, 0, 1e-13},
    {"gamma(-0.5)", 0, nullptr, CPX, -3.5449077018110318, 0, X, 0, 0, 0, 1e-13},
    {"gamma(-1.5)", 0, nullptr, CPX, 2.3632718012073548, 0, X, 0, 0, 0, 1e-13},
    {"gamma(0)", 0, nullptr, CPX, X, 0, X, 1, 0, 0},
    {"gamma(-2)", 0, nullptr, CPX, X, 0, X, 1, 0, 0},
    {"gamma(40)", 0, nullptr, CPX, X, 0, X, 1, 0, 0},  // beyond exp(88)
    {"lgamma(-2)", 0, nullptr, CPX, X, 0, X, 1, 0, 0},  // +infinity
    {"lgamma(10.5)", 0, nullptr, CPX, 13.940625219403763, 0, X, 0, 0, 0, 1e-13},
    {"besy0(0)", 0, nullptr, CPX, 0, 0, X, 1, 0, 0},
    {"besy1(-1)", 0, nullptr, CPX, 0, 0, X, 1, 0, 0},
    {"ibeta(1, 1, 0.3)", 0, nullptr, CPX, 0.3, 0, X, 0, 0, 0, 1e-8},
    {"ibeta(2, 3, 0)", 0, nullptr, CPX, 0, 0, X, 0, 0, 0},
    {"ibeta(2, 3, 1)", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
    {"ibeta(0, 1, 0.5)", 0, nullptr, ANY, X, X, X, 1, 0, 0},
    {"ibeta(1, 1, 1.5)", 0, nullptr, ANY, X, X, X, 1, 0, 0},
    {"igamma(0, 1)", 0, nullptr, INT, 0, 0, X, 1, 0, 0},
    {"igamma(1, 0)", 0, nullptr, CPX, 0, 0, X, 0, 0, 0},
    {"igamma(1, 2e8)", 0, nullptr, CPX, 1, 0, X, 0, 0, 0},
};

// The fixture holds no state, so each row compiles its own text and the cases do not depend on
// their order.
class ValueTable : public ::testing::TestWithParam<ValueCase> {};

// Uses EXPECT throughout, so one run reports each mismatch of a row together: a wrong flag does
// not hide a wrong value.
TEST_P(ValueTable, ValueTypeDerivativeAndFlags) {
  const ValueCase &c = GetParam();
  // Goes through machine() and not parser_get_value, because the latter ends the process on an
  // undefined result and rows such as 1/0 could then not be examined.
  MachineResult r = machine(c.expr, c.t, c.var);
  EXPECT_EQ(r.undefined, c.undefined);
  EXPECT_EQ(r.deriv_undefined, c.deriv_undefined);
  EXPECT_EQ(r.deriv_uncomputable, c.uncomputable);
  if (c.type != ANY && !c.undefined) {
    EXPECT_EQ(r.value.type, c.type);
  }
  // An integer result carries its number in int_value, and only a complex one has it in re and im.
  // Picking the field by type lets both kinds be compared as double.
  double re = r.value.type == VALUE_INTEGER ? r.value.int_value : r.value.re;
  double im = r.value.type == VALUE_INTEGER ? 0.0 : r.value.im;
  // The default of 2e-15 is about nine times the double epsilon, room for a few rounding steps.
  // Rows for erf, gamma and similar functions give a wider tol of their own.
  const double relative = c.tol > 0.0 ? c.tol : 2e-15;
  // The tolerance grows with the expected value but never drops below that for 1: 512 allows about
  // 1e-12, while 0 allows 2e-15. The floor is needed for expectations of 0, where a purely
  // relative tolerance would demand an exact zero; exp({0,1}*PI) has a tiny imaginary part from
  // rounding.
  auto tol = [relative](double v) { return relative * std::fmax(1.0, std::fabs(v)); };
  if (!std::isnan(c.re) && !c.undefined) {
    EXPECT_NEAR(re, c.re, tol(c.re));
  }
  if (!std::isnan(c.im) && !c.undefined) {
    EXPECT_NEAR(im, c.im, tol(c.im));
  }
  // Has no test of c.undefined, unlike the two above: t/0.0 is undefined and its derivative must
  // still read 0.
  if (!std::isnan(c.deriv)) {
    EXPECT_NEAR(r.value.deriv, c.deriv, tol(c.deriv));
  }
}

// Creates one case per row, named by its index. A row inserted in the middle renumbers the cases
// after it, which matters to anyone who selects them with a filter.
INSTANTIATE_TEST_SUITE_P(Expressions, ValueTable, ::testing::ValuesIn(value_cases));

// Covers powers within the int range, such as 3**19 = 1162261467, and others far beyond it, such
// as 12345**63, so a method that multiplies fewer times than the exponent must still wrap to the
// same bits.
TEST(IntegerArithmetic, PowerWrapsLikeRepeatedMultiplication) {
  for (int base : {3, -7, 12345}) {
    for (int e : {5, 19, 40, 63}) {
      // The parentheses matter for -7: without them the sign would apply after the power, and
      // (-7)**40 would turn into -(7**40).
      MachineResult r = machine("(" + std::to_string(base) + ")**" + std::to_string(e));
      // ASSERT ends the test here, as int_value says nothing about a result of the other type.
      ASSERT_EQ(r.value.type, VALUE_INTEGER);
      EXPECT_EQ(r.value.int_value, wrapped_power(base, e)) << base << "**" << e;
    }
  }
}

// ---------------------------------------------------------------- caller interface

TEST(CallerInterface, SquareAndItsDerivative) {
  _UD *ud = compile_text("f(t) = t*t;;");
  double t = 3.0, d = -1.0;
  EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, "t", &d), 9.0);
  EXPECT_EQ(d, 6.0);
  // The handle is used again with a changed variable, which shows that t is read afresh at each
  // call. The square 2.25 is exact in binary, so no tolerance is needed.
  t = -1.5;
  EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, nullptr, &d), 2.25);
}

TEST(CallerInterface, PartialDerivativesOfTwoVariables) {
  // The names \"x\" and \"v\" fix the order in which the value pointers are passed later: x first,
  // then v. At x = 1 and v = 2 the value is 2 + 6 = 8.
  _UD *ud = compile_text("F(x,v) = 2*x + 3*v;;", "x", "v");
  double x = 1.0, v = 2.0, d = 0.0;
  EXPECT_EQ(parser_get_value(ud, &x, &v, nullptr, nullptr, "x", &d), 8.0);
  EXPECT_EQ(d, 2.0);
  // Only the name of the derivative variable changes, so the value stays 8 while d moves from the
  // factor of x to the factor of v.
  EXPECT_EQ(parser_get_value(ud, &x, &v, nullptr, nullptr, "v", &d), 8.0);
  EXPECT_EQ(d, 3.0);
}

TEST(CallerInterface, ConstantHasZeroDerivative) {
  _UD *ud = compile_text("f(t) = 3;;");
  // Starting d at -1 makes the later check for 0 meaningful: the call itself must have written it.
  double t = 1.0, d = -1.0;
  EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, "t", &d), 3.0);
  EXPECT_EQ(d, 0.0);
}

TEST(CallerInterface, RangeConfinesTheFunction) {
  _UD *ud = compile_text("[0 <= t < 1] f(t) = 5;;");
  // The points sit on both limits and on either side: 0 belongs to the range through <=, 1 does
  // not because of <. Outside it the value and the derivative are both 0, not an error.
  struct {
    double t, value;
  } points[] = {{0.0, 5.0}, {0.5, 5.0}, {1.0, 0.0}, {-0.1, 0.0}};
  for (auto p : points) {
    double t = p.t, d = -1.0;
    EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, "t", &d), p.value) << "t=" << p.t;
    EXPECT_EQ(d, 0.0);
  }
}

TEST(CallerInterface, OpenRangeLimitsAndNamedLimits) {
  // The limits are taken from the variable a, also with a sign in front, which requires a to be
  // defined before the range. With a = 2 the range excludes -2 and includes 2.
  _UD *ud = compile_text("a = 2; [-a < t <= a] f(t) = t;;");
  double d = 0.0;
  double inside[] = {-1.9, 0.0, 2.0}, outside[] = {-2.0, 2.1};
  for (double t : inside) EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, nullptr, &d), t);
  for (double t : outside) EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, nullptr, &d), 0.0);
  // Must stop the test if there is no range list, because the next line follows the pointer.
  ASSERT_NE(ud->udf->range_defs, nullptr);
  _RANGE_DEF *r = ud->udf->range_defs->range_def[0];
  // The flags mirror the two signs: < before t gives 0, <= after it gives 1.
  EXPECT_EQ(r->min_included, 0);
  EXPECT_EQ(r->max_included, 1);
}

TEST(CallerInterface, ValueForAnUnusedVariableIsIgnored) {
  // The body uses x alone, so 7 and 9 for y and z must leave the result at 2*1.5 = 3.
  _UD *ud = compile_text("MX(x,y,z) = 2*x;;", "x", "y", "z");
  double x = 1.5, y = 7.0, z = 9.0, d = 0.0;
  EXPECT_EQ(parser_get_value(ud, &x, &y, &z, nullptr, nullptr, &d), 3.0);
}

TEST(CallerInterface, LastGivenValueIsKeptWhenNoneIsSupplied) {
  _UD *ud = compile_text("F(x,v) = x + v;;", "x", "v");
  double x = 1.0, v = 2.0, d = 0.0;
  EXPECT_EQ(parser_get_value(ud, &x, &v, nullptr, nullptr, nullptr, &d), 3.0);
  x = 10.0;
  // The null pointer for v leaves the 2 of the call before in place, so the sum is 10 + 2 = 12. A
  // handle thus carries state from one call to the next.
  EXPECT_EQ(parser_get_value(ud, &x, nullptr, nullptr, nullptr, nullptr, &d), 12.0);
}

TEST(CallerInterface, HandlesAreIndependent) {
  // Both sets use the names k, g and f with different meanings, so a table shared between handles
  // would show at once. At t = 3 the first gives 2*3 = 6, the second 3 + 10 + 1 = 14.
  _UD *a = compile_text("k = 2; g(u) = k*u; f(t) = g(t);;");
  _UD *b = compile_text("k = 10; g(u) = u + k; f(t) = g(t) + 1;;");
  double t = 3.0, d = 0.0;
  EXPECT_EQ(parser_get_value(a, &t, nullptr, nullptr, nullptr, "t", &d), 6.0);
  EXPECT_EQ(d, 2.0);
  EXPECT_EQ(parser_get_value(b, &t, nullptr, nullptr, nullptr, "t", &d), 14.0);
  EXPECT_EQ(d, 1.0);
  // Evaluates the first handle once more after the second, to catch the second leaving its k or g
  // behind.
  EXPECT_EQ(parser_get_value(a, &t, nullptr, nullptr, nullptr, nullptr, &d), 6.0);
}

TEST(CallerInterface, FlagsAreReportedToTheCaller) {
  // Both terms have derivatives the machine cannot compute. parser_get_value would end the run for
  // that, so the test calls evaluate_func_deriv, which hands the flags back.
  _UD *ud = compile_text("f(t) = erf(t) + t%2;;");
  // The copy brings along the variable names of the compiled set; slot 0 belongs to \"t\" and
  // receives the address of the local value.
  _EXT_VARS ev = *ud->ext_vars;
  double t = 0.5, d = 0.0;
  ev.value[0] = &t;
  // Neither 0 nor 1, so a flag that the call does not write fails the check.
  int du = -1, dc = -1;
  double v = evaluate_func_deriv(ud, &ev, "t", &d, &du, &dc);
  // The remainder works on integer parts: 0.5 % 2 is 0 % 2 = 0, which leaves erf(0.5) alone.
  EXPECT_NEAR(v, 0.5204998778130465 + 0.0, 1e-8);
  EXPECT_EQ(du, 0);
  EXPECT_EQ(dc, 1);
  // A tolerance of 0 demands the same number with and without the derivative being computed.
  EXPECT_NEAR(evaluate_func(ud, &ev), v, 0.0);
}

TEST(CallerInterface, PutValueSetsAVariableOfTheSetEvaluatedLast) {
  _UD *ud = compile_text("a = 1; f(t) = a*t;;");
  double t = 2.0, d = 0.0;
  // This call must come before parser_put_value, which takes no handle and acts on the set
  // evaluated last.
  EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, nullptr, &d), 2.0);
  parser_put_value("a", 4.0, nullptr);
  // A name that the set does not contain is ignored: the run goes on, and the next result is 4*2 =
  // 8.
  parser_put_value("nothing", 4.0, nullptr);
  EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, nullptr, &d), 8.0);
}

// ---------------------------------------------------------------- definitions and calls

struct SetCase {
  const char *text;
  double t;
  double value;
  // Derivative with respect to t, which the test requests for each row.
  double deriv;
};

class DefinitionSets : public ::testing::TestWithParam<SetCase> {};

// Evaluates through parser_get_value, which ends the process on an undefined result, so each row
// needs a defined value and a computable derivative at its t.
TEST_P(DefinitionSets, EvaluateTheLastFunction) {
  const SetCase &c = GetParam();
  _UD *ud = compile_text(c.text);
  double t = c.t, d = 0.0;
  // This call also fills d, so it has to precede the check of the derivative.
  EXPECT_NEAR(parser_get_value(ud, &t, nullptr, nullptr, nullptr, "t", &d), c.value, 1e-14 * std::fmax(1, c.value));
  EXPECT_NEAR(d, c.deriv, 1e-14 * std::fmax(1, std::fabs(c.deriv)));
}

// Expected derivatives follow the chain rule through calls: h(t, t*t) is t**3, which at 2 gives 8
// and 3*4 = 12. Variables are computed where they are assigned, so a = a + 1 after a = 1 gives 2.
const SetCase set_cases[] = {
    {"a = 2; f(t) = a*t;;", 3, 6, 2},
    {"g(u) = u+1; f(t) = g(t)*2;;", 3, 8, 2},
    {"f2(t) = h(t); h(u) = u; f(t) = f2(t);;", 4, 4, 1},  // forward call
    {"g(u) = u; f(t) = g(g(t));;", 5, 5, 1},
    {"g(u) = u*u; f(t) = g(sin(t));;", 0.5, 0.22984884706593015, 0.8414709848078965},
    {"h(a,b) = a*b; f(t) = h(t, t*t);;", 2, 8, 12},
    {"h(a,b,c,d,e) = a; f(t) = h(t,0,0,0,0);;", 7, 7, 1},
    {"a = 1; a = a + 1; f(t) = a;;", 0, 2, 0},
    {"PI = 3; f(t) = PI*t;;", 2, 6, 3},
    {"a = 2; b = a*3; a = 100; f(t) = b;;", 0, 6, 0},  // a variable holds a constant
    {"g(u) = u; g(u) = 2*u; f(t) = g(t);;", 3, 6, 2},  // a redefinition replaces
    {"[0 < t < 1] g(t) = 10*t; f(t) = g(t) + 1;;", 0.5, 6, 10},
    {"[0 < t < 1] g(t) = 10*t; f(t) = g(t) + 1;;", 2, 1, 0},
    {"f(t) = t # the slope # * 2;;", 4, 8, 2},
    {"f(t) = 2.5e-1*t + 1E+1 + .5 + 7.;;", 4, 18.5, 0.25},
};

INSTANTIATE_TEST_SUITE_P(Sets, DefinitionSets, ::testing::ValuesIn(set_cases));

TEST(Calls, OutOfRangeCallLeavesTheArgumentSlot) {
  _UD *ud = compile_text("[0 < t < 1] g(t) = t; f(t) = g(t);;");
  _UDFT_ENTRY *g = ud->first_udf;
  // Ends the test unless the first entry is g, since the marker below would otherwise go into
  // another function's slot.
  ASSERT_STREQ(g->name, "g");
  // Plants a marker in g's first argument slot. At t = 5 the call is outside the range; had it
  // stored its argument, the slot would hold a complex 5 and not the integer 77.
  g->dummy_values[0].int_value = 77;
  double t = 5.0, d = -1.0;
  EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, "t", &d), 0.0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(g->dummy_values[0].type, VALUE_INTEGER);
  EXPECT_EQ(g->dummy_values[0].int_value, 77);
}

// A call with more arguments than the five slots: the first five are used
// and the rest discarded (the compiler refuses such a call, the machine
// still handles it).
TEST(Calls, ArgumentsBeyondFiveAreDiscarded) {
  _UD *ud = compile_text("h(a,b,c,d,e) = a + 2*b + 3*c + 4*d + 5*e; f(t) = h(1, 2, 3, 4, t);;");
  _AT_TYPE *at = ud->udf->at;  // pushc 1..4, push t, pushc 5, calln h
  // Guards the access to actions[6] below: four constants, t, the count and the call make seven
  // actions.
  ASSERT_EQ(at->count, 7);
  ASSERT_EQ(at->actions[6].opcode, OP_CALLN);
  _VALUE cells[STACK_DEPTH];
  // The -1 marks an empty stack, so after one push s_p is 0, the index of the top cell.
  _PARSER_EVAL pe = {cells, -1, 0, 0, 0, ud->equation, 0};
  // Pushes 10, 20 up to 70, two more than h has parameters. The distinct values tell which
  // arguments were used.
  for (int i = 1; i <= 7; ++i) {
    _VALUE v;
    // The derivative is set by hand because v starts uninitialised.
    Ginteger(&v, 10 * i)->deriv = 0.0;
    push(&pe, &v);
  }
  _VALUE count;
  Ginteger(&count, 7)->deriv = 0.0;
  // The count goes on top of the arguments, as in compiled code, where the constant 5 comes right
  // before the call.
  push(&pe, &count);
  ft[OP_CALLN].func(&pe, &at->actions[6].arg, nullptr);
  // One cell left means that the seven arguments and the count were consumed and a single result
  // pushed.
  ASSERT_EQ(pe.s_p, 0);
  // The sum is 550; the weights 1 to 5 would also expose swapped arguments, and neither 60 nor 70
  // enters.
  EXPECT_EQ(pe.stack[0].int_value, 10 + 2 * 20 + 3 * 30 + 4 * 40 + 5 * 50);
}

TEST(Calls, RecursionEndsAtTheRange) {
  // g(x) = 1 + g(x + 1) counts the steps up to the end of its range.
  _UD *ud = compile_text("[0 <= x < 50] g(x) = 1 + g(x + 1); f(x) = g(x);;", "x");
  // From x = 10 the calls for 10 to 49 each add 1, and g(50) is outside the range and gives 0, so
  // the sum is 40. The range is what ends the recursion.
  double x = 10.0, d = 0.0;
  EXPECT_EQ(parser_get_value(ud, &x, nullptr, nullptr, nullptr, "x", &d), 40.0);
  EXPECT_EQ(d, 0.0);
}

TEST(Random, SequenceOfTheGenerator) {
  // Restarts the generator, whose state outlives a single evaluation; without this an earlier use
  // of rand would shift the sequence.
  reset_rand();
  _UD *ud = compile_text("f(t) = rand(0);;");
  double t = 0.0, d = 0.0;
  const double expected[] = {0.22245744097451248, 0.13334812936861942, 0.5359890579535774};
  // Each evaluation of the same handle draws the next number, so the order of the expected values
  // matters. The tolerance is below the spacing of doubles near 0.54, so the third must match to
  // the last bit.
  for (double e : expected) EXPECT_NEAR(parser_get_value(ud, &t, nullptr, nullptr, nullptr, nullptr, &d), e, 1e-16);
}

}  // namespace
