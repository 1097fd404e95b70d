// The built-in mathematical functions of the expression language.
#include <atomic>
#include <cmath>
#include <cstdint>

#include "expression/parser.h"

static const double PI = 3.141592653589793;
static const double LN10 = 2.302585092994046;

namespace {

// One popped operand z = x + iy with its derivative d.
struct Operand {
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

bool wants(const char *var, double d) { return var != nullptr && d != 0.0; }  // NaN counts as nonzero

void push_complex(_PARSER_EVAL *pe, double re, double im, double deriv) {
  _VALUE r;
  Gcomplex(&r, re, im)->deriv = deriv;
  push(pe, &r);
}

void push_integer(_PARSER_EVAL *pe, int i, double deriv) {
  _VALUE r;
  Ginteger(&r, i)->deriv = deriv;
  push(pe, &r);
}

// Derivative kinds of the built-ins.
double undefined_deriv(_PARSER_EVAL *pe, const char *var, double d) {
  if (wants(var, d)) pe->deriv_undefined = 1;
  return d;
}

double carried_deriv(_PARSER_EVAL *pe, const char *var, double kept, double examined) {
  if (wants(var, examined)) pe->deriv_uncomputable = 1;
  return kept;
}

double acosh_of(double s) { return std::log(s + std::sqrt(s * s - 1.0)); }  // A(s)

// A real value as a 32-bit integer; false when it does not fit.
bool to_int32(double v, int *out) {
  if (!std::isfinite(v) || v < static_cast<double>(INT32_MIN) || v > static_cast<double>(INT32_MAX)) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

void f_sin(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_complex(pe, std::sin(z.x) * std::cosh(z.y), std::cos(z.x) * std::sinh(z.y),
               wants(var, z.d) ? z.d * std::cos(z.x) : z.d);
}

void f_cos(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_complex(pe, std::cos(z.x) * std::cosh(z.y), -std::sin(z.x) * std::sinh(z.y),
               wants(var, z.d) ? -z.d * std::sin(z.x) : z.d);
}

void f_tan(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  if (z.y == 0.0) {
    double d = z.d;
    if (wants(var, z.d)) {
      double c = std::cos(z.x);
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
  double den = std::cos(2.0 * z.x) + std::cosh(2.0 * z.y);
  double d = undefined_deriv(pe, var, z.d);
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
    if (wants(var, z.d)) {
      double q = 1.0 - z.x * z.x;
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
    push_complex(pe, 0.0, -std::log(std::sqrt(z.y * z.y + 1.0) - z.y), d);
    return;
  }
  double alpha = 0.5 * std::sqrt((z.x + 1.0) * (z.x + 1.0) + z.y * z.y);
  double beta = 0.5 * std::sqrt((z.x - 1.0) * (z.x - 1.0) + z.y * z.y);
  push_complex(pe, std::asin(std::fmin(1.0, alpha - beta)), -acosh_of(alpha + beta), d);
}

void f_acos(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  if (z.y == 0.0 && std::fabs(z.x) <= 1.0) {
    double d = z.d;
    if (wants(var, z.d)) {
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
  double alpha = 0.5 * std::sqrt((z.x + 1.0) * (z.x + 1.0) + z.y * z.y);
  double beta = 0.5 * std::sqrt((z.x - 1.0) * (z.x - 1.0) + z.y * z.y);
  double c = std::fmax(-1.0, std::fmin(1.0, alpha - beta));
  push_complex(pe, std::acos(c), acosh_of(alpha + beta), d);
}

void f_atan(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  if (z.y == 0.0) {
    double d = z.d;
    if (wants(var, z.d)) {
      double q = z.x * z.x + 1.0;
      d = q >= 1e99 ? 0.0 : z.d / q;
    }
    push_complex(pe, std::atan(z.x), 0.0, d);
    return;
  }
  double d = undefined_deriv(pe, var, z.d);
  if (z.x == 0.0 && std::fabs(z.y) >= 1.0) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  double a = std::fabs(z.x);
  double v = z.x >= 0.0 ? z.y : -z.y;
  double u = std::atan(2.0 * a / (1.0 - a * a - v * v));
  double r = u < 0.0 ? u + PI : u;
  double L = 0.25 * std::log(((v + 1.0) * (v + 1.0) + a * a) / (a * a + (v - 1.0) * (v - 1.0)));
  if (z.x < 0.0) {
    r = -r;
    L = -L;
  }
  push_complex(pe, r / 2.0, L, d);
}

void f_atan2(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand x = pop_operand(pe);
  Operand y = pop_operand(pe);
  double d = 0.0;
  if (x.x == 0.0 && y.x == 0.0) {
    pe->undefined = 1;
    pe->deriv_undefined = 1;
    push_integer(pe, 0, 0.0);
    return;
  }
  if (var != nullptr && (y.d != 0.0 || x.d != 0.0)) d = (y.d * x.x - x.d * y.x) / (x.x * x.x + y.x * y.x);
  push_complex(pe, std::atan2(y.x, x.x), 0.0, d);
}

void f_sinh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_complex(pe, std::sinh(z.x) * std::cos(z.y), std::cosh(z.x) * std::sin(z.y),
               wants(var, z.d) ? z.d * std::cosh(z.x) : z.d);
}

void f_cosh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_complex(pe, std::cosh(z.x) * std::cos(z.y), std::sinh(z.x) * std::sin(z.y),
               wants(var, z.d) ? z.d * std::sinh(z.x) : z.d);
}

void f_tanh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = wants(var, z.d) ? z.d / std::cosh(z.x) / std::cosh(z.x) : z.d;
  if (z.y == 0.0) {  // on the real axis: no overflow of sinh 2x / cosh 2x for large x
    push_complex(pe, std::tanh(z.x), 0.0, d);
    return;
  }
  double den = std::cosh(2.0 * z.x) + std::cos(2.0 * z.y);
  push_complex(pe, std::sinh(2.0 * z.x) / den, std::sin(2.0 * z.y) / den, d);
}

void f_asinh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  if (z.y == 0.0 && z.x != 0.0) {
    // ln(x + sqrt(x^2 + 1)), evaluated without cancellation for negative x
    push_complex(pe, std::asinh(z.x), 0.0, wants(var, z.d) ? z.d / std::sqrt(z.x * z.x + 1.0) : z.d);
    return;
  }
  double d = undefined_deriv(pe, var, z.d);
  if (z.x == 0.0 && std::fabs(z.y) <= 1.0) {
    push_complex(pe, 0.0, std::asin(z.y), d);
    return;
  }
  if (z.x == 0.0) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  double alpha = 0.5 * std::sqrt(z.x * z.x + (1.0 - z.y) * (1.0 - z.y));
  double beta = 0.5 * std::sqrt(z.x * z.x + (1.0 + z.y) * (1.0 + z.y));
  push_complex(pe, acosh_of(alpha + beta), -std::asin(alpha - beta), d);
}

void f_acosh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = undefined_deriv(pe, var, z.d);
  if (z.y == 0.0 && std::fabs(z.x) <= 1.0) {
    push_complex(pe, 0.0, std::acos(z.x), d);
  } else if (z.y == 0.0) {
    push_complex(pe, acosh_of(z.x), 0.0, d);
  } else {
    double alpha = 0.5 * std::sqrt((z.x + 1.0) * (z.x + 1.0) + z.y * z.y);
    double beta = 0.5 * std::sqrt((z.x - 1.0) * (z.x - 1.0) + z.y * z.y);
    push_complex(pe, acosh_of(alpha + beta), std::acos(alpha - beta), d);
  }
}

void f_atanh(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  if (wants(var, z.d)) {
    if (std::fabs(z.x) < 1.0)
      d = z.d / (1.0 - z.x * z.x);
    else
      pe->deriv_undefined = 1;
  }
  if (z.x == 0.0) {
    push_complex(pe, 0.0, std::atan(z.y), d);
    return;
  }
  if (z.y == 0.0 && std::fabs(z.x) >= 1.0) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  double a = std::fabs(z.y);
  double w = z.y <= 0.0 ? z.x : -z.x;
  double u = std::atan(2.0 * a / (1.0 - a * a - w * w));
  double r = u < 0.0 ? u + PI : u;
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
  if (wants(var, z.d)) d = z.x > 0.0 ? z.d : (z.x == 0.0 ? 0.0 : -z.d);
  if (z.v.type == VALUE_INTEGER) {
    int64_t n = z.v.int_value;
    push_integer(pe, static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(n < 0 ? -n : n))), d);
  } else {
    push_complex(pe, std::hypot(z.x, z.y), 0.0, d);
  }
}

void f_sgn(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  if (wants(var, z.d)) {
    d = 0.0;
    if (z.x == 0.0) pe->deriv_undefined = 1;
  }
  push_integer(pe, z.x > 0.0 ? 1 : (z.x < 0.0 ? -1 : 0), d);
}

void f_sqrt(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  if (wants(var, z.d)) {
    if (z.x > 0.0)
      d = z.d / (2.0 * std::sqrt(z.x));
    else
      pe->deriv_undefined = 1;
  }
  double m = std::sqrt(magnitude(pe, &z.v));
  if (z.y == 0.0 && z.x >= 0.0) {
    push_complex(pe, m, 0.0, d);
  } else if (z.y == 0.0) {
    push_complex(pe, 0.0, m, d);
  } else {
    double th = 0.5 * angle(pe, &z.v);
    push_complex(pe, m * std::cos(th), m * std::sin(th), d);
  }
}

void f_exp(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double ex = std::exp(z.x);
  push_complex(pe, ex * std::cos(z.y), ex * std::sin(z.y), wants(var, z.d) ? z.d * ex : z.d);
}

void f_log10(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  if (wants(var, z.d)) {
    if (z.x > 0.0)
      d = z.d / z.x / LN10;
    else
      pe->deriv_undefined = 1;
  }
  push_complex(pe, std::log(magnitude(pe, &z.v)) / LN10, angle(pe, &z.v) / LN10, d);
}

void f_log(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = z.d;
  if (wants(var, z.d)) {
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
  int i = 0;
  if (!to_int32(v, &i)) pe->undefined = 1;
  push_integer(pe, i, d);
}

void f_floor(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_rounded(pe, std::floor(z.x), undefined_deriv(pe, var, z.d));
}

void f_ceil(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  push_rounded(pe, std::ceil(z.x), undefined_deriv(pe, var, z.d));
}

// ---------------------------------------------------------------- Bessel functions

static double bessel_argument(_PARSER_EVAL *pe, const Operand &z) {
  if (std::fabs(z.y) > 1e-8)
    ErrorTexts("*** Parser error: Error when evaluating value for function definition:", "\n\t\t\t",
               pe->equation ? pe->equation : "", "\n", "Can only do Bessel functions of reals.", "");
  return z.x;
}

void f_besj0(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double x = bessel_argument(pe, z);
  double j = std::isfinite(x) ? std::cyl_bessel_j(0.0, std::fabs(x)) : x;
  push_complex(pe, j, 0.0, carried_deriv(pe, var, z.d, z.d));
}

void f_besj1(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double x = bessel_argument(pe, z);
  double j = std::isfinite(x) ? std::cyl_bessel_j(1.0, std::fabs(x)) : x;
  push_complex(pe, x < 0.0 ? -j : j, 0.0, carried_deriv(pe, var, z.d, z.d));
}

static void bessel_y(_PARSER_EVAL *pe, const char *var, double order) {
  Operand z = pop_operand(pe);
  double x = bessel_argument(pe, z);
  double d = carried_deriv(pe, var, z.d, z.d);
  if (!(x > 0.0) || !std::isfinite(x)) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  push_complex(pe, std::cyl_neumann(order, x), 0.0, d);
}

void f_besy0(_PARSER_EVAL *pe, argument *, const char *var) { bessel_y(pe, var, 0.0); }
void f_besy1(_PARSER_EVAL *pe, argument *, const char *var) { bessel_y(pe, var, 1.0); }

// ---------------------------------------------------------------- gamma family

double lngamma(double x, int *sign) {
  static const double c[8] = {676.5203681218851,     -1259.1392167224028,  771.3234287776531,
                              -176.6150291621406,    12.507343278686905,   -0.13857109526572012,
                              9.984369578019572e-06, 1.5056327351493116e-07};
  if (x > 0.0) {
    double s = 0.9999999999998099;
    for (int k = 1; k <= 8; ++k) s += c[k - 1] / (x + k - 1.0);
    *sign = 1;
    return std::log(s) + 0.9189385332046727 - (x + 6.5) + (x - 0.5) * std::log(x + 6.5);
  }
  double s = std::sin(PI * x);
  if (std::fabs(s) < 1e-8) s = 0.0;
  *sign = s < 0.0 ? -1 : 1;
  int ignored = 1;
  return 1.1447298858494002 - lngamma(1.0 - x, &ignored) - std::log(std::fabs(s));
}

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
  double f = a * std::log(x) - x - lng(a + 1.0);
  if (f < -88.0) {
    *underflow = true;
    return -1.0;
  }
  double F = std::exp(f);
  if (x <= 1.0 || x < a + 2.0) {
    double t = 1.0, sum = 1.0;
    for (int i = 0; i < 201; ++i) {
      a += 1.0;
      t *= x / a;
      sum += t;
      if (t < 1e-8 * sum) return F * sum;
    }
    return -1.0;
  }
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
      if (std::fabs(g - r) <= std::fmin(1e-8, 1e-8 * r)) return 1.0 - F * a * r;
      g = r;
    }
    p1 = p3;
    p2 = p4;
    p3 = p5;
    p4 = p6;
    if (std::fabs(p5) >= 1e37) {
      p1 /= 1e37;
      p2 /= 1e37;
      p3 /= 1e37;
      p4 /= 1e37;
    }
  }
  return -1.0;
}

double igamma(double a, double x) {
  bool underflow = false;
  return igamma_detail(a, x, &underflow);
}

// P(1/2, x^2) for the error functions; large arguments give 1.
static double erf_p(double x) {
  bool underflow = false;
  double p = igamma_detail(0.5, x * x, &underflow);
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
  push_complex(pe, z.x >= 0.0 ? 1.0 - p : 1.0 + p, 0.0, d);
}

void f_gamma(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = carried_deriv(pe, var, z.d, z.d);
  int sign = 1;
  double lg = lngamma(z.x, &sign);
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

void f_igamma(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand x = pop_operand(pe);
  Operand a = pop_operand(pe);
  double d = carried_deriv(pe, var, a.d, a.d);
  double p = igamma(a.x, x.x);
  if (p == -1.0) {
    pe->undefined = 1;
    push_integer(pe, 0, d);
    return;
  }
  push_complex(pe, p, 0.0, d);
}

double confrac(double a, double b, double x) {
  double F = std::exp(lng(a + b) + a * std::log(x) + b * std::log(1.0 - x) - lng(a + 1.0) - lng(b));
  double Alo = 0.0, Ahi = F, Blo = 1.0, Bhi = 1.0, f = F;
  for (int i = 0; i <= 200; ++i) {
    double j = i + 1.0;
    double e = a + j + i;
    double s = -(a + i) * (a + b + i) * x / e / (e - 1.0);
    Alo = Ahi + s * Alo;
    Blo = Bhi + s * Blo;
    double t = j * (b - j) * x / e / (e + 1.0);
    Ahi = Alo + t * Ahi;
    Bhi = Blo + t * Bhi;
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
  if (!(a.x > 0.0) || !(b.x > 0.0) || !(x.x >= 0.0) || !(x.x <= 1.0)) {
    pe->undefined = 1;
    push_integer(pe, 0, d);
    return;
  }
  if (x.x == 0.0 || x.x == 1.0) {
    push_complex(pe, x.x, 0.0, d);
    return;
  }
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

void reset_rand() { rand_state.store(0); }

static uint64_t advance(uint64_t state) {
  int64_t s1 = 1234567890, s2 = 1234567890;
  if (state != 0) {
    s1 = static_cast<int64_t>(state >> 32);
    s2 = static_cast<int64_t>(state & 0xffffffffu);
  }
  int64_t k = s1 / 53668;
  s1 = 40014 * (s1 - 53668 * k) - 12211 * k;
  if (s1 < 0) s1 += 2147483563;
  k = s2 / 52774;
  s2 = 40692 * (s2 - 52774 * k) - 3791 * k;
  if (s2 < 0) s2 += 2147483399;
  return (static_cast<uint64_t>(s1) << 32) | static_cast<uint64_t>(s2);
}

void f_rand(_PARSER_EVAL *pe, argument *, const char *var) {
  _VALUE arg;
  pop(pe, &arg);
  if (arg.type != VALUE_INTEGER && arg.type != VALUE_COMPLEX)
    WarningTexts("Parser warning: Internal error : \n\t\t\t", " Variable type error. Possibly fatal. ");
  double d = carried_deriv(pe, var, arg.deriv, arg.deriv);
  uint64_t old = rand_state.load(), next = 0;
  do {
    next = advance(old);
  } while (!rand_state.compare_exchange_weak(old, next));
  int64_t z = static_cast<int64_t>(next >> 32) - static_cast<int64_t>(next & 0xffffffffu);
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
  if (!to_int32(std::trunc(z.x), &i)) pe->undefined = 1;
  push_integer(pe, i, z.d);
}

void f_normal(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = carried_deriv(pe, var, z.d, z.d);
  double p = erf_p(z.x / std::sqrt(2.0));
  if (p == -1.0) {
    pe->undefined = 1;
    push_complex(pe, 0.0, 0.0, d);
    return;
  }
  double sign = z.x > 0.0 ? 1.0 : (z.x < 0.0 ? -1.0 : 0.0);
  push_complex(pe, 0.5 * (1.0 + sign * p), 0.0, d);
}

// The inverse error function on (-1, 1): a closed-form first guess on each
// of the intervals |x| <= 0.85 and, with w = sqrt(-ln(1 - |x|)), w <= 2.5,
// 2.5 < w < 4 and w >= 4, refined by Halley steps to double precision.
static double inverse_erf(double x) {
  double ax = std::fabs(x);
  double y;
  if (ax <= 0.85) {
    double l = std::log((1.0 - ax) * (1.0 + ax));
    double t = 2.0 / (PI * 0.147) + 0.5 * l;
    y = std::sqrt(std::sqrt(t * t - l / 0.147) - t);
  } else {
    double w = std::sqrt(-std::log(1.0 - ax));
    // erfc(y) ~ exp(-y^2) / (y sqrt(pi)): y^2 ~ w^2 - ln(y sqrt(pi))
    y = w;
    int steps = w <= 2.5 ? 3 : (w < 4.0 ? 2 : 1);
    for (int i = 0; i < steps; ++i) y = std::sqrt(std::fmax(w * w - std::log(y * std::sqrt(PI)), 0.25));
  }
  double q = 1.0 - ax;  // solve erfc(y) = q, which keeps the tail accurate
  for (int i = 0; i < 6; ++i) {
    double f = std::erfc(y) - q;
    double fp = -2.0 / std::sqrt(PI) * std::exp(-y * y);
    if (fp == 0.0) break;
    double step = f / fp;
    step = step / (1.0 + step * y);  // Halley correction
    y -= step;
    if (std::fabs(step) <= 1e-16 * std::fabs(y)) break;
  }
  return x < 0.0 ? -y : y;
}

void f_inverse_erf(_PARSER_EVAL *pe, argument *, const char *var) {
  Operand z = pop_operand(pe);
  double d = carried_deriv(pe, var, z.d, z.d);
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
  double v = z.x == 0.5 ? 0.0 : std::sqrt(2.0) * inverse_erf(2.0 * z.x - 1.0);
  push_complex(pe, v, 0.0, d);
}
