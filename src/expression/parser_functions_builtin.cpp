// The built-in mathematical functions of the expression language.
#include <atomic>
#include <cmath>
#include <cstdint>

#include "expression/parser.h"

// Implements the built-ins as stack instructions: a handler pops its operands with pop_operand,
// last argument first, computes the value for a complex argument where a formula is provided, and
// pushes one result with its derivative. Derivatives follow the real part only. Where a value or
// derivative cannot be given, the handler sets a flag in pe and still pushes something, so the
// stack stays balanced. The numerical kernels below work on plain doubles, and the iterative ones
// return -1 on failure, which handlers turn into the undefined flag. The random generator state is
// the only data kept between calls.
static const double BUILTIN_PI = 3.141592653589793;
static const double LN10 = 2.302585092994046;

namespace {

// One popped operand z = x + iy with its derivative d.
struct Operand {
  // The original value is kept beside its parts because f_abs tests its type and magnitude() and
  // angle() take a _VALUE.
  _VALUE v;
  double x, y, d;
};

Operand pop_operand(_PARSER_EVAL *pe) {
  Operand o;
  pop(pe, &o.v);
  o.x = real(pe, &o.v);
  o.y = imag(pe, &o.v);
  o.d = o.v.deriv;
  return o;
}

bool wants_value(const char *var, double d) { return var != nullptr && d != 0.0; }  // NaN counts as nonzero

// Gcomplex leaves deriv unset, so it is filled in here before the push.
void push_complex(_PARSER_EVAL *pe, double re, double im, double deriv) {
  _VALUE r;
  Gcomplex(&r, re, im)->deriv = deriv;
  push(pe, &r);
}

// The result keeps integer type, which matters to later operators: sgn(3)/2 is an integer division
// and gives 0.
void push_integer(_PARSER_EVAL *pe, int i, double deriv) {
  _VALUE r;
  Ginteger(&r, i)->deriv = deriv;
  push(pe, &r);
}

// Derivative kinds of the built-ins.
double undefined_deriv(_PARSER_EVAL *pe, const char *var, double d) {
  // The flag is raised only when a derivative was asked for and the operand depends on the
  // variable; the operand's own derivative is handed back as a placeholder.
  if (wants_value(var, d)) pe->deriv_undefined = 1;
  return d;
}

// Flags a derivative that has no formula here. The value tested and the value kept are separate
// parameters because f_ibeta tests the derivative of x but keeps that of a.
double carried_deriv(_PARSER_EVAL *pe, const char *var, double kept, double examined) {
  if (wants_value(var, examined)) pe->deriv_uncomputable = 1;
  return kept;
}

// alpha - beta lies in [-1, 1]; rounding must not push it outside.
double clamp1(double v) { return std::fmax(-1.0, std::fmin(1.0, v)); }

// Inverse hyperbolic cosine, which needs s >= 1: s = 1.25 gives ln(1.25 + 0.75) = ln 2.
double acosh_of(double s) { return std::log(s + std::sqrt(s * s - 1.0)); }  // A(s)

// A real value as a 32-bit integer; false when it does not fit.
bool to_int32(double v, int *out) {
  // The range test comes before the cast, which is undefined for NaN, infinities and values beyond
  // an int. Callers round first, so the cast itself loses nothing.
  if (!std::isfinite(v) || v < static_cast<double>(INT32_MIN) || v > static_cast<double>(INT32_MAX)) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

// Uses sin(x+iy) = sin x cosh y + i cos x sinh y. For y = 0 the factors are 1 and 0, so real input
// needs no branch of its own.
void f_sin(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_complex(pe, std::sin(z.x) * std::cosh(z.y), std::cos(z.x) * std::sinh(z.y),
               wants_value(var, z.d) ? z.d * std::cos(z.x) : z.d);
}

void f_cos(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_complex(pe, std::cos(z.x) * std::cosh(z.y), -std::sin(z.x) * std::sinh(z.y),
               wants_value(var, z.d) ? -z.d * std::sin(z.x) : z.d);
}

void f_tan(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  if (z.y == 0.0) {
    double d = z.d;
    if (wants_value(var, z.d)) {
      double c = std::cos(z.x);
      // Near a pole cos x vanishes and the slope 1/cos^2 x is unbounded, so the derivative is
      // flagged and not divided out.
      if (std::fabs(c) <= 1e-50) {
        d = 0.0;
        pe->deriv_undefined = 1;
      } else {
        d = z.d / c / c;
      }
    }
    push_complex(pe, std::tan(z.x), 0.0, d);
    return;
  }
  // From tan(x+iy) = (sin 2x + i sinh 2y) / (cos 2x + cosh 2y).
  double den = std::cos(2.0 * z.x) + std::cosh(2.0 * z.y);
  double d = undefined_deriv(pe, var, z.d);
  // Although y is not zero here, cosh 2y rounds to 1 for a tiny y, and with cos 2x = -1 the sum is
  // 0. The operand is then pushed back as the placeholder.
  if (den == 0.0) {
    pe->undefined = 1;
    push(pe, &z.v);
    return;
  }
  push_complex(pe, std::sin(2.0 * z.x) / den, std::sinh(2.0 * z.y) / den, d);
}

void f_asin(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  if (z.y == 0.0 && std::fabs(z.x) <= 1.0) {
    double d = z.d;
    if (wants_value(var, z.d)) {
      double q = 1.0 - z.x * z.x;
      // The slope 1/sqrt(1 - x^2) is infinite at x = 1 and x = -1, where the value itself is still
      // defined.
      if (q <= 1e-99) {
        d = 0.0;
        pe->deriv_undefined = 1;
      } else {
        d = z.d / std::sqrt(q);
      }
    }
    push_complex(pe, std::asin(z.x), 0.0, d);
    return;
  }
  double d = undefined_deriv(pe, var, z.d);
  if (z.x == 0.0) {
    // -ln(sqrt(y^2 + 1) - y), evaluated without cancellation for large y
    push_complex(pe, 0.0, std::asinh(z.y), d);
    return;
  }
  // alpha and beta are half the distances of z from -1 and +1, so their sum is at least 1, as
  // acosh_of needs. For z = 2 they are 1.5 and 0.5, giving the real part asin(1) and the imaginary
  // part -ln(2 + sqrt 3).
  double alpha = 0.5 * std::sqrt((z.x + 1.0) * (z.x + 1.0) + z.y * z.y);
  double beta = 0.5 * std::sqrt((z.x - 1.0) * (z.x - 1.0) + z.y * z.y);
  // The imaginary part takes the sign of y (on the cut y = 0 it is negative).
  double im = acosh_of(alpha + beta);
  push_complex(pe, std::asin(clamp1(alpha - beta)), z.y > 0.0 ? im : -im, d);
}

void f_acos(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  if (z.y == 0.0 && std::fabs(z.x) <= 1.0) {
    double d = z.d;
    if (wants_value(var, z.d)) {
      double q = 1.0 - z.x * z.x;
      if (q <= 1e-99) {
        d = 0.0;
        pe->deriv_undefined = 1;
      } else {
        d = -z.d / std::sqrt(q);
      }
    }
    push_complex(pe, std::acos(z.x), 0.0, d);
    return;
  }
  double d = undefined_deriv(pe, var, z.d);
  // The same half distances as in f_asin. The real parts of the two functions add up to PI/2 and
  // their imaginary parts cancel, so a change of sign on the cut must be made in both.
  double alpha = 0.5 * std::sqrt((z.x + 1.0) * (z.x + 1.0) + z.y * z.y);
  double beta = 0.5 * std::sqrt((z.x - 1.0) * (z.x - 1.0) + z.y * z.y);
  double c = clamp1(alpha - beta);
  // The imaginary part takes the sign of -y (on the cut y = 0 it is positive).
  double im = acosh_of(alpha + beta);
  push_complex(pe, std::acos(c), z.y > 0.0 ? -im : im, d);
}

void f_atan(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  if (z.y == 0.0) {
    double d = z.d;
    if (wants_value(var, z.d)) {
      double q = z.x * z.x + 1.0;
      // For a huge x the slope 1/(x^2 + 1) is taken as 0.
      d = q >= 1e99 ? 0.0 : z.d / q;
    }
    push_complex(pe, std::atan(z.x), 0.0, d);
    return;
  }
  double d = undefined_deriv(pe, var, z.d);
  // On the imaginary axis the points i and -i are poles and the rest beyond them is the branch
  // cut, so no value is given.
  if (z.x == 0.0 && std::fabs(z.y) >= 1.0) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  // Uses atan(-z) = -atan(z): the work is done for the mirrored point with real part a >= 0, and
  // both results are negated again at the end when x was negative.
  double a = std::fabs(z.x);
  double v = z.x >= 0.0 ? z.y : -z.y;
  double u = std::atan(2.0 * a / (1.0 - a * a - v * v));
  // r is twice the real part and must lie in 0 to PI, while atan returns a negative angle for the
  // upper half of that range. For z = 1+i the quotient is -2, u is -1.107 and r is 2.034, so the
  // real part is 1.017.
  double r = u < 0.0 ? u + BUILTIN_PI : u;
  double L = 0.25 * std::log(((v + 1.0) * (v + 1.0) + a * a) / (a * a + (v - 1.0) * (v - 1.0)));
  if (z.x < 0.0) {
    r = -r;
    L = -L;
  }
  push_complex(pe, r / 2.0, L, d);
}

// The arguments are y then x, so x lies on top and is popped first. Imaginary parts are ignored.
void f_atan2(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand x = pop_operand(pe);
  Operand y = pop_operand(pe);
  double d = 0.0;
  // The origin has no direction: both flags are set, whether or not a derivative was asked for,
  // and integer 0 is pushed.
  if (x.x == 0.0 && y.x == 0.0) {
    pe->undefined = 1;
    pe->deriv_undefined = 1;
    push_integer(pe, 0, 0.0);
    return;
  }
  // Derivative of the angle, (y'x - x'y) / (x^2 + y^2); the denominator is the reason the origin
  // has to be excluded above.
  if (var != nullptr && (y.d != 0.0 || x.d != 0.0)) d = (y.d * x.x - x.d * y.x) / (x.x * x.x + y.x * y.x);
  push_complex(pe, std::atan2(y.x, x.x), 0.0, d);
}

// Uses sinh(x+iy) = sinh x cos y + i cosh x sin y, which reduces to sinh x on the real axis.
void f_sinh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_complex(pe, std::sinh(z.x) * std::cos(z.y), std::cosh(z.x) * std::sin(z.y),
               wants_value(var, z.d) ? z.d * std::cosh(z.x) : z.d);
}

void f_cosh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_complex(pe, std::cosh(z.x) * std::cos(z.y), std::sinh(z.x) * std::sin(z.y),
               wants_value(var, z.d) ? z.d * std::sinh(z.x) : z.d);
}

void f_tanh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = wants_value(var, z.d) ? z.d / std::cosh(z.x) / std::cosh(z.x) : z.d;
  if (z.y == 0.0) {  // on the real axis: no overflow of sinh 2x / cosh 2x for large x
    push_complex(pe, std::tanh(z.x), 0.0, d);
    return;
  }
  // From tanh(x+iy) = (sinh 2x + i sin 2y) / (cosh 2x + cos 2y).
  double den = std::cosh(2.0 * z.x) + std::cos(2.0 * z.y);
  push_complex(pe, std::sinh(2.0 * z.x) / den, std::sin(2.0 * z.y) / den, d);
}

void f_asinh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  if (z.y == 0.0 && z.x != 0.0) {
    // ln(x + sqrt(x^2 + 1)), evaluated without cancellation for negative x
    push_complex(pe, std::asinh(z.x), 0.0, wants_value(var, z.d) ? z.d / std::sqrt(z.x * z.x + 1.0) : z.d);
    return;
  }
  double d = undefined_deriv(pe, var, z.d);
  // On the imaginary axis between -i and i the result is i asin(y); beyond these points the next
  // branch reports undefined.
  if (z.x == 0.0 && std::fabs(z.y) <= 1.0) {
    push_complex(pe, 0.0, std::asin(z.y), d);
    return;
  }
  if (z.x == 0.0) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  // Here alpha and beta are half the distances from i and -i, the points where asinh branches. For
  // 1+i they are 0.5 and 1.118, giving 1.061 + 0.666i.
  double alpha = 0.5 * std::sqrt(z.x * z.x + (1.0 - z.y) * (1.0 - z.y));
  double beta = 0.5 * std::sqrt(z.x * z.x + (1.0 + z.y) * (1.0 + z.y));
  double re = acosh_of(alpha + beta);  // takes the sign of x
  push_complex(pe, z.x < 0.0 ? -re : re, -std::asin(clamp1(alpha - beta)), d);
}

// Derivatives are not worked out for any argument; when one is wanted it is flagged undefined.
void f_acosh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = undefined_deriv(pe, var, z.d);
  if (z.y == 0.0 && std::fabs(z.x) <= 1.0) {
    // Between -1 and 1 the result is purely imaginary, i acos(x).
    push_complex(pe, 0.0, std::acos(z.x), d);
  } else if (z.y == 0.0) {
    push_complex(pe, acosh_of(z.x), 0.0, d);
  } else {
    double alpha = 0.5 * std::sqrt((z.x + 1.0) * (z.x + 1.0) + z.y * z.y);
    double beta = 0.5 * std::sqrt((z.x - 1.0) * (z.x - 1.0) + z.y * z.y);
    double im = std::acos(clamp1(alpha - beta));  // takes the sign of y
    push_complex(pe, acosh_of(alpha + beta), z.y < 0.0 ? -im : im, d);
  }
}

void f_atanh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  if (wants_value(var, z.d)) {
    // The slope 1/(1 - x^2) is used only inside the interval where the real function exists.
    if (std::fabs(z.x) < 1.0)
      d = z.d / (1.0 - z.x * z.x);
    else
      pe->deriv_undefined = 1;
  }
  if (z.x == 0.0) {
    push_complex(pe, 0.0, std::atan(z.y), d);
    return;
  }
  // On the real axis 1 and -1 are poles and the parts beyond them form the branch cut.
  if (z.y == 0.0 && std::fabs(z.x) >= 1.0) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  // Runs the f_atan computation on iz = -y + ix and multiplies the result by -i. That is why a is
  // |y|, w is x with a possible change of sign, and at the end L becomes the real part and -r/2
  // the imaginary part.
  double a = std::fabs(z.y);
  double w = z.y <= 0.0 ? z.x : -z.x;
  double u = std::atan(2.0 * a / (1.0 - a * a - w * w));
  double r = u < 0.0 ? u + BUILTIN_PI : u;
  double L = 0.25 * std::log(((w + 1.0) * (w + 1.0) + a * a) / (a * a + (w - 1.0) * (w - 1.0)));
  if (z.y > 0.0) {
    r = -r;
    L = -L;
  }
  push_complex(pe, L, -r / 2.0, d);
}

void f_abs(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  // The derivative follows the sign of the real part and is set to 0 at x = 0, without raising a
  // flag.
  if (wants_value(var, z.d)) d = z.x > 0.0 ? z.d : (z.x == 0.0 ? 0.0 : -z.d);
  if (z.v.type == VALUE_INTEGER) {
    int64_t n = z.v.int_value;
    // Negating in 64 bits avoids overflow, but the result wraps like other integer arithmetic:
    // abs(-2147483648) stays -2147483648.
    push_integer(pe, static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(n < 0 ? -n : n))), d);
  } else {
    // hypot avoids the overflow that squaring large components could cause.
    push_complex(pe, std::hypot(z.x, z.y), 0.0, d);
  }
}

// Looks at the real part only and gives an integer. The derivative is 0 away from the jump and
// flagged undefined at x = 0.
void f_sgn(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  if (wants_value(var, z.d)) {
    d = 0.0;
    if (z.x == 0.0) pe->deriv_undefined = 1;
  }
  push_integer(pe, z.x > 0.0 ? 1 : (z.x < 0.0 ? -1 : 0), d);
}

void f_sqrt(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  if (wants_value(var, z.d)) {
    // The slope 1/(2 sqrt x) needs x > 0; at 0 it is infinite.
    if (z.x > 0.0)
      d = z.d / (2.0 * std::sqrt(z.x));
    else
      pe->deriv_undefined = 1;
  }
  double m = std::sqrt(magnitude(pe, &z.v));
  // Real arguments are treated apart to give exact zeros: sqrt(-4) is 2i with real part 0, where
  // cos(PI/2) would leave a rounding residue.
  if (z.y == 0.0 && z.x >= 0.0) {
    push_complex(pe, m, 0.0, d);
  } else if (z.y == 0.0) {
    push_complex(pe, 0.0, m, d);
  } else {
    // Halving the principal angle gives the root with nonnegative real part: for 3+4i the result
    // is 2+i.
    double th = 0.5 * angle(pe, &z.v);
    push_complex(pe, m * std::cos(th), m * std::sin(th), d);
  }
}

void f_exp(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double ex = std::exp(z.x);
  push_complex(pe, ex * std::cos(z.y), ex * std::sin(z.y), wants_value(var, z.d) ? z.d * ex : z.d);
}

// The complex logarithm with both parts divided by ln 10, so log10(-100) is 2 + 1.364i.
void f_log10(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  if (wants_value(var, z.d)) {
    if (z.x > 0.0)
      d = z.d / z.x / LN10;
    else
      pe->deriv_undefined = 1;
  }
  push_complex(pe, std::log(magnitude(pe, &z.v)) / LN10, angle(pe, &z.v) / LN10, d);
}

// Principal logarithm, ln|z| + i angle(z), so a negative real operand gets the imaginary part PI.
void f_log(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  if (wants_value(var, z.d)) {
    if (z.x > 0.0)
      d = z.d / z.x;
    else
      pe->deriv_undefined = 1;
  }
  push_complex(pe, std::log(magnitude(pe, &z.v)), angle(pe, &z.v), d);
}

// floor and ceil of a value outside the 32-bit range have no integer result:
// the value is undefined.
static void push_rounded(_PARSER_EVAL *pe, double v, double d) {
  // i keeps the value 0 when the conversion fails, so an undefined result is pushed as integer 0.
  int i = 0;
  if (!to_int32(v, &i)) pe->undefined = 1;
  push_integer(pe, i, d);
}

// Works on the real part and rounds toward minus infinity, so -1.5 gives -2. A wanted derivative
// is flagged as undefined at every point, not just at the jumps.
void f_floor(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_rounded(pe, std::floor(z.x), undefined_deriv(pe, var, z.d));
}

// Rounds toward plus infinity, so -1.5 gives -1; the rest works as in f_floor.
void f_ceil(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_rounded(pe, std::ceil(z.x), undefined_deriv(pe, var, z.d));
}

// ---------------------------------------------------------------- Bessel functions

// Rational approximations (coefficients low order first; denominators monic),
// least-squares fits in extended precision to the power series of J0, J1,
// Y0, Y1 for |x| < 8 and to their asymptotic amplitudes P and Q, functions of
// w = (8/x)^2, for |x| >= 8.
static const double j0_num[9] = {4.9605522841670805e+20, -1.1855636295154772e+20, 6.416900643254008e+18, -1.3751555566244245e+17, 1442373345771264.5, -8131374888135.189, 25218827857.847042, -40751028.12251695, 27029.52900173549};
// The constant terms of numerator and denominator agree, so J0(0) comes out as exactly 1.
static const double j0_den[9] = {4.9605522841670805e+20, 5.457444152629294e+18, 3.039873740026872e+16, 113312247543559.39, 313674240807.1778, 672597387.8728036, 1118149.7262495223, 1365.8430876348177, 1.0};
static const double j1_num[9] = {5.840090188810477e+20, -6.704460510804259e+19, 2.3277443986625116e+18, -3.606546702687788e+16, 292341618637243.56, -1329795120461.4233, 3431376563.894708, -4721754.494260234, 2716.8657665209084};
// The ratio of the constant terms is 1/2, matching J1(x) close to x/2 near zero; the factor x is
// applied in bessel_j1.
static const double j1_den[9] = {1.1680180377620954e+21, 1.1913044504176746e+19, 6.119208033620292e+16, 209037529243061.34, 526380688210.93787, 1017265951.2486761, 1505829.7257530994, 1609.6492716236014, 1.0};
static const double y0_num[9] = {-2.7636153313213055e+19, 6.619402516239266e+19, -5.272602416404273e+18, 1.3823752693391202e+17, -1656806657006240.5, 10307243803753.242, -34542901020.87094, 59471901.81258947, -41604.55288817874};
// This quotient covers only the smooth part of Y0; the logarithmic term is added in bessel_y0.
static const double y0_den[9] = {3.7445182929414776e+20, 4.2121227147958774e+18, 2.4036853302299136e+16, 92011843757797.38, 262338941179.87848, 581545169.8779367, 1004577.454248705, 1284.8660902034844, 1.0};
static const double y1_num[8] = {-2.939925815711331e+19, 7.791250973622887e+18, -3.460139856720755e+17, 5948334711017581.0, -48910514588916.38, 206166837164.05984, -431535167.27835286, 357931.3430806505};
static const double y1_den[9] = {1.4995253709115107e+20, 1.8284097883929528e+18, 1.1374880957024478e+16, 47785557683522.33, 150709015267.21008, 373191692.60461104, 729392.766376556, 1075.1705261495897, 1.0};
static const double p0_num[6] = {22734.44569703446, 41288.75017183555, 21151.777672506814, 3478.91525935238, 153.73138004580724, 0.8896279406865584};
// Equal constant terms make P tend to 1 as x grows, leaving the plain cosine and sine waves.
static const double p0_den[6] = {22734.44569703446, 41313.726979852305, 21196.54379936033, 3501.1209217244705, 157.07944139142876, 1.0};
static const double q0_num[6] = {-89.09296075661649, -185.73098552426734, -111.76374014130917, -22.29275827874655, -1.2439564209081546, -0.008803693620778163};
static const double q0_den[6] = {5701.9494884234555, 11938.985980246394, 7259.65483472694, 1488.2055163865493, 90.58118025300064, 1.0};
static const double p1_num[6] = {35150.427303726654, 62665.711461050865, 31323.59481332167, 4982.720461659997, 211.10286766586196, 1.2571348135410443};
static const double p1_den[6] = {35150.427303726654, 62601.34910636876, 31210.205755004197, 4927.685962491661, 203.03157780606674, 1.0};
static const double q1_num[6] = {350.6092193311804, 720.2442325071394, 425.69095495363996, 83.15825333521373, 4.5675104227955625, 0.03532919516801105};
static const double q1_den[6] = {7479.663345731848, 15397.166862955908, 9145.839154354495, 1810.4871792684798, 103.80252686775742, 1.0};

static const double TWO_OVER_PI = 0.6366197723675814;
static const double QUARTER_PI = 0.7853981633974483;
static const double THREE_QUARTER_PI = 2.356194490192345;

template <int N>
static double poly(const double (&c)[N], double w) {
  // Horner's scheme from the highest coefficient down. N comes from the array type, so numerator
  // and denominator may differ in degree.
  double r = c[N - 1];
  for (int j = N - 2; j >= 0; --j) r = r * w + c[j];
  return r;
}

// sqrt((2/pi)/x) (P cos(phi) - z Q sin(phi)) and (P sin(phi) + z Q cos(phi)), x >= 8
template <int N>
static void bessel_asymptotic(const double (&pn)[N], const double (&pd)[N], const double (&qn)[N],
                              const double (&qd)[N], double x, double shift, double *j, double *y) {
  // x >= 8 keeps z in (0, 1] and w in the interval for which the quotients were fitted.
  double z = 8.0 / x, w = z * z;
  double P = poly(pn, w) / poly(pd, w), Q = poly(qn, w) / poly(qd, w);
  // The shift is PI/4 for order 0 and 3 PI/4 for order 1 and must be paired with the coefficient
  // tables of the same order.
  double phi = x - shift, a = std::sqrt(TWO_OVER_PI / x);
  *j = a * (P * std::cos(phi) - z * Q * std::sin(phi));
  *y = a * (P * std::sin(phi) + z * Q * std::cos(phi));
}

static double bessel_j0(double x) {
  // J0 is even, so the absolute value serves both branches.
  double ax = std::fabs(x);
  if (ax < 8.0) return poly(j0_num, ax * ax) / poly(j0_den, ax * ax);
  double j, y;
  bessel_asymptotic(p0_num, p0_den, q0_num, q0_den, ax, QUARTER_PI, &j, &y);
  return j;
}

// J1 is odd. The factor x carries the sign in the first branch, while the asymptotic branch works
// on |x| and restores the sign on return.
static double bessel_j1(double x) {
  double ax = std::fabs(x);
  if (ax < 8.0) return x * poly(j1_num, ax * ax) / poly(j1_den, ax * ax);
  double j, y;
  bessel_asymptotic(p1_num, p1_den, q1_num, q1_den, ax, THREE_QUARTER_PI, &j, &y);
  return x < 0.0 ? -j : j;
}

static double bessel_y0(double x) {  // x > 0
  // Y0 goes to minus infinity at 0 through the term (2/PI) J0(x) ln x, which no rational function
  // could follow, so only the remainder is fitted.
  if (x < 8.0) return poly(y0_num, x * x) / poly(y0_den, x * x) + TWO_OVER_PI * bessel_j0(x) * std::log(x);
  double j, y;
  bessel_asymptotic(p0_num, p0_den, q0_num, q0_den, x, QUARTER_PI, &j, &y);
  return y;
}

static double bessel_y1(double x) {  // x > 0
  // As in bessel_y0, with the additional pole -2/(PI x) of Y1 split off from the fitted part.
  if (x < 8.0)
    return x * poly(y1_num, x * x) / poly(y1_den, x * x) + TWO_OVER_PI * (bessel_j1(x) * std::log(x) - 1.0 / x);
  double j, y;
  bessel_asymptotic(p1_num, p1_den, q1_num, q1_den, x, THREE_QUARTER_PI, &j, &y);
  return y;
}

// An imaginary part of up to 1e-8 is taken as rounding residue and dropped; a larger one ends the
// evaluation with an error.
static double bessel_argument(_PARSER_EVAL *pe, const Operand &z) {
  if (std::fabs(z.y) > 1e-8)
    ErrorTexts("*** Parser error: Error when evaluating value for function definition:", "\n\t\t\t",
               pe->equation ? pe->equation : "", "\n", "Can only do Bessel functions of reals.", "");
  return z.x;
}

void f_besj0(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double x = bessel_argument(pe, z);
  push_complex(pe, bessel_j0(x), 0.0, carried_deriv(pe, var, z.d, z.d));
}

void f_besj1(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double x = bessel_argument(pe, z);
  push_complex(pe, bessel_j1(x), 0.0, carried_deriv(pe, var, z.d, z.d));
}

// Shared body for Y0 and Y1, which differ only in the kernel passed as y.
static void bessel_y(_PARSER_EVAL *pe, const char *var, double (*y)(double)) {
  Operand z = pop_operand(pe);
  double x = bessel_argument(pe, z);
  double d = carried_deriv(pe, var, z.d, z.d);
  // The negated comparison also catches NaN, which x <= 0 would let through.
  if (!(x > 0.0)) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  push_complex(pe, y(x), 0.0, d);
}

void f_besy0(_PARSER_EVAL *pe, argument *, const char *var) { bessel_y(pe, var, bessel_y0); }
void f_besy1(_PARSER_EVAL *pe, argument *, const char *var) { bessel_y(pe, var, bessel_y1); }

// ---------------------------------------------------------------- gamma family

double lngamma(double x, int *sign) {
  // Coefficients of a Lanczos series for the gamma function; they belong to the leading term and
  // the offset 6.5 used below and cannot be changed separately.
  static const double c[8] = {676.5203681218851,     -1259.1392167224028,  771.3234287776531,
                              -176.6150291621406,    12.507343278686905,   -0.13857109526572012,
                              9.984369578019572e-06, 1.5056327351493116e-07};
  if (x > 0.0) {
    double s = 0.9999999999998099;
    for (int k = 1; k <= 8; ++k) s += c[k - 1] / (x + k - 1.0);
    *sign = 1;
    // With t = x + 6.5 this is ln(s) + ln(2 PI)/2 - t + (x - 1/2) ln t. Working with logarithms
    // keeps large x from overflowing.
    return std::log(s) + 0.9189385332046727 - (x + 6.5) + (x - 0.5) * std::log(x + 6.5);
  }
  // For x <= 0 the reflection formula gamma(x) gamma(1-x) = PI / sin(PI x) is used, and 1 - x is
  // then at least 1 and takes the branch above. For x = -0.5 s is -1, so sign is -1 and the
  // logarithm is 1.2655, the gamma value being -3.545.
  double s = std::sin(BUILTIN_PI * x);
  // Close to zero and the negative integers, the poles, the sine is set to exactly 0, so the
  // logarithm becomes infinite and f_gamma reports undefined.
  if (std::fabs(s) < 1e-8) s = 0.0;
  *sign = s < 0.0 ? -1 : 1;
  int ignored = 1;
  return 1.1447298858494002 - lngamma(1.0 - x, &ignored) - std::log(std::fabs(s));
}

// Drops the sign, so for negative x this is the logarithm of the absolute value of gamma.
static double lng(double x) {
  int s = 1;
  return lngamma(x, &s);
}

// P(a, x); -1 on failure. *underflow tells that the prefactor fell below
// exp(-88), where P is 0 below the mean a and 1 above it.
static double igamma_detail(double a, double x, bool *underflow) {
  *underflow = false;
  if (x < 0.0 || a <= 0.0) return -1.0;
  if (x == 0.0) return 0.0;
  if (x > 1e8) return 1.0;
  // Logarithm of the common prefactor x^a e^-x / gamma(a+1); the special cases above keep log(x)
  // away from 0.
  double f = a * std::log(x) - x - lng(a + 1.0);
  if (f < -88.0) {
    *underflow = true;
    return -1.0;
  }
  double F = std::exp(f);
  if (x <= 1.0 || x < a + 2.0) {
    // Series 1 + x/(a+1) + x^2/((a+1)(a+2)) + ..., chosen where its terms soon shrink. F was
    // formed before the loop because a is incremented as the terms are built.
    double t = 1.0, sum = 1.0;
    for (int i = 0; i < 201; ++i) {
      a += 1.0;
      t *= x / a;
      sum += t;
      if (t < 1e-8 * sum) return F * sum;
    }
    return -1.0;
  }
  // For larger x the upper tail is found by a continued fraction and subtracted from 1. p1 and p2
  // hold the previous numerator and denominator, p3 and p4 the current ones.
  double c = 1.0 - a, b = x + c + 1.0;
  double p1 = 1.0, p2 = x, p3 = x + 1.0, p4 = x * b;
  double g = p3 / p4;
  for (int k = 1; k <= 200; ++k) {
    c += 1.0;
    b += 2.0;
    double e = k * c;
    double p5 = b * p3 - e * p1, p6 = b * p4 - e * p2;
    if (p6 != 0.0) {
      double r = p5 / p6;
      // Two successive quotients must agree both absolutely and relatively to 1e-8. F * a equals
      // x^a e^-x / gamma(a), the factor belonging to the tail.
      if (std::fabs(g - r) <= std::fmin(1e-8, 1e-8 * r)) return 1.0 - F * a * r;
      g = r;
    }
    p1 = p3;
    p2 = p4;
    p3 = p5;
    p4 = p6;
    // Numerators and denominators grow without limit; dividing all four by the same number
    // prevents overflow and leaves their ratios unchanged.
    if (std::fabs(p5) >= 1e37) {
      p1 /= 1e37;
      p2 /= 1e37;
      p3 /= 1e37;
      p4 /= 1e37;
    }
  }
  return -1.0;
}

// Discards the underflow mark, so a caller sees -1 for a tiny prefactor as well as for a bad
// argument or missing convergence.
double igamma(double a, double x) {
  bool underflow = false;
  return igamma_detail(a, x, &underflow);
}

// P(1/2, x^2) for the error functions; large arguments give 1.
static double erf_p(double x) {
  bool underflow = false;
  double p = igamma_detail(0.5, x * x, &underflow);
  // For x = 10 the logarithm of the prefactor is about -98, below the limit, and x^2 = 100 lies
  // above the mean 0.5, so the result is 1 and not a failure.
  if (p == -1.0 && underflow && x * x > 0.5) p = 1.0;
  return p;
}

void f_erf(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = carried_deriv(pe, var, z.d, z.d);
  double p = erf_p(z.x);
  if (p == -1.0) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  // erf_p works on x^2 and loses the sign, which is put back here as erf is odd.
  push_complex(pe, z.x >= 0.0 ? p : -p, 0.0, d);
}

void f_erfc(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = carried_deriv(pe, var, z.d, z.d);
  double p = erf_p(z.x);
  if (p == -1.0) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  // For negative x erf is -p, so the complement is 1 + p.
  push_complex(pe, z.x >= 0.0 ? 1.0 - p : 1.0 + p, 0.0, d);
}

void f_gamma(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = carried_deriv(pe, var, z.d, z.d);
  int sign = 1;
  double lg = lngamma(z.x, &sign);
  // Values up to exp(88), about 1.65e38, are accepted; larger ones and the poles, where lg is
  // infinite, are reported as undefined. The sign found by lngamma is applied after the
  // exponential.
  if (lg <= 88.0) {
    push_complex(pe, sign * std::exp(lg), 0.0, d);
  } else {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
  }
}

void f_lgamma(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_complex(pe, lng(z.x), 0.0, carried_deriv(pe, var, z.d, z.d));
}

// Called as igamma(a, x), so x is on top. The derivative carried along is that of a.
void f_igamma(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand x = pop_operand(pe);
  Operand a = pop_operand(pe);
  double d = carried_deriv(pe, var, a.d, a.d);
  double p = igamma(a.x, x.x);
  // -1 can serve as the failure mark because a valid result lies between 0 and 1.
  if (p == -1.0) {
    pe->undefined = 1;
    push_integer(pe, 0, d);
    return;
  }
  push_complex(pe, p, 0.0, d);
}

// Continued fraction for the incomplete beta function; it needs a, b > 0 and 0 < x < 1 so that the
// logarithms are finite. Returns -1 when it does not settle.
double confrac(double a, double b, double x) {
  double F = std::exp(lng(a + b) + a * std::log(x) + b * std::log(1.0 - x) - lng(a + 1.0) - lng(b));
  // The numerators start from the prefactor F, so the quotient Ahi / Bhi is the finished value and
  // needs no final scaling.
  double Alo = 0.0, Ahi = F, Blo = 1.0, Bhi = 1.0, f = F;
  for (int i = 0; i <= 200; ++i) {
    double j = i + 1.0;
    double e = a + j + i;
    double s = -(a + i) * (a + b + i) * x / e / (e - 1.0);
    // Each pass makes two steps of the recurrence in place, first with the coefficient s and then
    // with t. The order matters: Alo needs Ahi from the previous pass, and Ahi then needs the new
    // Alo.
    Alo = Ahi + s * Alo;
    Blo = Bhi + s * Blo;
    double t = j * (b - j) * x / e / (e + 1.0);
    Ahi = Alo + t * Ahi;
    Bhi = Blo + t * Bhi;
    // A denominator this close to zero is set to 0, which skips the quotient and the convergence
    // test for this pass.
    if (std::fabs(Bhi) < 1e-8) Bhi = 0.0;
    if (Bhi != 0.0) {
      double f_old = f;
      f = Ahi / Bhi;
      if (std::fabs(f - f_old) < std::fabs(f) * 1e-8) return f;
    }
  }
  return -1.0;
}

void f_ibeta(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand x = pop_operand(pe);
  Operand b = pop_operand(pe);
  Operand a = pop_operand(pe);
  double d = carried_deriv(pe, var, a.d, x.d);
  // Written as negated comparisons so that a NaN in any argument also counts as outside the
  // domain.
  if (!(a.x > 0.0) || !(b.x > 0.0) || !(x.x >= 0.0) || !(x.x <= 1.0)) {
    pe->undefined = 1;
    push_integer(pe, 0, d);
    return;
  }
  // The function equals x at both ends, and returning here keeps log(0) out of confrac.
  if (x.x == 0.0 || x.x == 1.0) {
    push_complex(pe, x.x, 0.0, d);
    return;
  }
  // The fraction converges fast for x up to a/(a+b); beyond it the symmetry I_x(a,b) = 1 -
  // I_(1-x)(b,a) is used. For a = 1, b = 3, x = 0.5 the test compares 2 with 1, so the result is 1
  // - 0.125 = 0.875.
  double I = (a.x + b.x) * x.x <= a.x ? confrac(a.x, b.x, x.x) : 1.0 - confrac(b.x, a.x, 1.0 - x.x);
  if (I == -1.0) {
    pe->undefined = 1;
    push_integer(pe, 0, d);
    return;
  }
  push_complex(pe, I, 0.0, d);
}

// ---------------------------------------------------------------- random numbers
// The two generator states live in one atomic word (s1 in the high half, s2
// in the low half; 0 = not seeded yet), so that a draw is one atomic update.
static std::atomic<uint64_t> rand_state{0};

// The next draw starts again from the built-in seeds and so repeats the same sequence.
void reset_rand() { rand_state.store(0); }

// A pure function of the state word, so f_rand can repeat it when another thread got in between.
static uint64_t advance(uint64_t state) {
  int64_t s1 = 1234567890, s2 = 1234567890;
  if (state != 0) {
    s1 = static_cast<int64_t>(state >> 32);
    s2 = static_cast<int64_t>(state & 0xffffffffu);
  }
  // Computes 40014 * s1 modulo 2147483563 without a large product: 53668 and 12211 are the
  // quotient and remainder of the modulus by the multiplier. A negative difference gets the
  // modulus added. The second generator below works alike with its own constants.
  int64_t k = s1 / 53668;
  s1 = 40014 * (s1 - 53668 * k) - 12211 * k;
  if (s1 < 0) s1 += 2147483563;
  k = s2 / 52774;
  s2 = 40692 * (s2 - 52774 * k) - 3791 * k;
  if (s2 < 0) s2 += 2147483399;
  // Both halves stay at least 1, so a packed state is not 0 and cannot be mistaken for the
  // unseeded one.
  return (static_cast<uint64_t>(s1) << 32) | static_cast<uint64_t>(s2);
}

void f_rand(_PARSER_EVAL *pe, argument *, const char *var) {
  _VALUE arg;
  // The argument does not influence the number drawn, but it must be popped to keep the stack
  // balanced.
  pop(pe, &arg);
  if (arg.type != VALUE_INTEGER && arg.type != VALUE_COMPLEX)
    WarningTexts("Parser warning: Internal error : \n\t\t\t", " Variable type error. Possibly fatal. ");
  double d = carried_deriv(pe, var, arg.deriv, arg.deriv);
  uint64_t old = rand_state.load(), next = 0;
  // A failed exchange loads the current state into old, and the step is computed anew, so
  // concurrent draws do not use the same state twice.
  do {
    next = advance(old);
  } while (!rand_state.compare_exchange_weak(old, next));
  int64_t z = static_cast<int64_t>(next >> 32) - static_cast<int64_t>(next & 0xffffffffu);
  // Brings the difference of the two generators into 1 to 2147483562; the scale factor, just below
  // 1/2147483563, then gives a number strictly between 0 and 1.
  if (z < 1) z += 2147483562;
  push_complex(pe, static_cast<double>(z) * 4.656613057e-10, 0.0, d);
}

// ---------------------------------------------------------------- operations outside the table

void f_real(_PARSER_EVAL *pe, argument *, const char *) {
  Operand z = pop_operand(pe);
  push_complex(pe, z.x, 0.0, z.d);
}

void f_imag(_PARSER_EVAL *pe, argument *, const char *) {
  Operand z = pop_operand(pe);
  push_complex(pe, z.y, 0.0, z.d);
}

void f_arg(_PARSER_EVAL *pe, argument *, const char *) {
  Operand z = pop_operand(pe);
  push_complex(pe, angle(pe, &z.v), 0.0, z.d);
}

void f_conjg(_PARSER_EVAL *pe, argument *, const char *) {
  Operand z = pop_operand(pe);
  push_complex(pe, z.x, -z.y, z.d);
}

void f_int(_PARSER_EVAL *pe, argument *, const char *) {
  Operand z = pop_operand(pe);
  int i = 0;
  // Truncation is toward zero, so -2.7 gives -2. A value beyond the int range is flagged undefined
  // and pushed as 0.
  if (!to_int32(std::trunc(z.x), &i)) pe->undefined = 1;
  push_integer(pe, i, z.d);
}

void f_normal(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = carried_deriv(pe, var, z.d, z.d);
  // The normal distribution function is (1 + erf(x / sqrt 2)) / 2, and erf_p supplies the size of
  // the erf term.
  double p = erf_p(z.x / std::sqrt(2.0));
  if (p == -1.0) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  // Restores the sign lost in erf_p; with sign 0 at x = 0 the result is exactly 0.5.
  double sign = z.x > 0.0 ? 1.0 : (z.x < 0.0 ? -1.0 : 0.0);
  push_complex(pe, 0.5 * (1.0 + sign * p), 0.0, d);
}

// The inverse error function on (-1, 1): rational approximations, least-squares
// fits in extended precision, on |x| <= 0.85 (in x^2 - 0.36125, times x) and,
// with w = sqrt(-ln(1 - |x|)), on w <= 2.5, 2.5 < w < 4 and w >= 4 (in w less
// the start of the interval); one Halley step then gives the last bits.
static const double erfinv_c_num[8] = {-50.34146883001031, 274.5635617840766, -590.2315466104556, 632.0729318947118, -349.79975163624204, 93.15478991460726, -9.4873028148919, 0.16955142611954266};
static const double erfinv_c_den[8] = {-50.73051518223449, 295.9678139959397, -691.15510257, 822.4337856366332, -524.1904582556335, 171.3132364108487, -24.563501652526067, 1.0};
static const double erfinv_t1_num[7] = {3134802.5822272566, 9806566.74421634, 12637936.181831367, 8552727.741970977, 3171174.217529146, 596551.447504398, 42350.44424896938};
static const double erfinv_t1_den[7] = {3079668.9177332483, 6511646.174806877, 5700627.603496041, 2508414.6306371903, 539451.1751095036, 42312.12692228938, 1.0};
static const double erfinv_t2_num[6] = {159180884.5192233, 236103224.89817688, 134486270.57768014, 36199061.08353644, 4491209.211126282, 198286.56133223494};
static const double erfinv_t2_den[6] = {72600935.25780146, 73016137.43317017, 26625251.933782283, 3999008.681280608, 198221.22450125, 1.0};
static const double erfinv_t3_num[7] = {92789338453.09644, 100049048529.918, 43313458114.699776, 9541022902.583216, 1111956869.4192894, 63658255.780532345, 1351822.265737772};
static const double erfinv_t3_den[7] = {24734857405.883953, 19866481570.88436, 6109798918.945961, 882304035.1569988, 58262611.21642221, 1351707.8281138546, 1.0};
static const double ERFINV_W0 = 1.3773597877409813;  // w at |x| = 0.85

static double inverse_erf(double x) {
  double ax = std::fabs(x);
  double y;
  if (ax <= 0.85) {
    // 0.36125 is half of 0.85^2, so s runs symmetrically from -0.36125 to 0.36125 over this
    // branch.
    double s = ax * ax - 0.36125;
    y = ax * poly(erfinv_c_num, s) / poly(erfinv_c_den, s);
  } else {
    // w grows slowly as |x| nears 1: 0.99 gives sqrt(4.605) = 2.146, which falls to the first tail
    // table. The subtracted offsets must match the interval starts used for the fits.
    double w = std::sqrt(-std::log(1.0 - ax));
    if (w <= 2.5)
      y = poly(erfinv_t1_num, w - ERFINV_W0) / poly(erfinv_t1_den, w - ERFINV_W0);
    else if (w < 4.0)
      y = poly(erfinv_t2_num, w - 2.5) / poly(erfinv_t2_den, w - 2.5);
    else
      y = poly(erfinv_t3_num, w - 4.0) / poly(erfinv_t3_den, w - 4.0);
  }
  // erf(y) = |x| near the origin, erfc(y) = 1 - |x| in the tails
  double f = ax <= 0.85 ? std::erf(y) - ax : std::erfc(y) - (1.0 - ax);
  // Slope of the function compared above; it is negative in the tails because erfc falls where erf
  // rises.
  double fp = (ax <= 0.85 ? 2.0 : -2.0) / std::sqrt(BUILTIN_PI) * std::exp(-y * y);
  if (fp != 0.0) {
    double step = f / fp;
    // Halley's refinement of the Newton step: the second derivative of erf is -2y times the first,
    // which yields the divisor 1 + step * y.
    y -= step / (1.0 + step * y);
  }
  return x < 0.0 ? -y : y;
}

void f_inverse_erf(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = carried_deriv(pe, var, z.d, z.d);
  // Both ends are excluded because the inverse is infinite there, and the negated form rejects NaN
  // as well.
  if (!(z.x > -1.0 && z.x < 1.0)) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  push_complex(pe, z.x == 0.0 ? 0.0 : inverse_erf(z.x), 0.0, d);
}

void f_inverse_normal(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = carried_deriv(pe, var, z.d, z.d);
  if (!(z.x > 0.0 && z.x < 1.0)) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  // Inverts the formula of f_normal: 0.975 becomes 2 * 0.975 - 1 = 0.95, whose inverse erf times
  // sqrt 2 is about 1.96. The median 0.5 gives exactly 0.
  double v = z.x == 0.5 ? 0.0 : std::sqrt(2.0) * inverse_erf(2.0 * z.x - 1.0);
  push_complex(pe, v, 0.0, d);
}
