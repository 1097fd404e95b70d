// The value stack, the instruction table and the stack-machine instructions
// and operators of the expression language.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "expression/parser.h"

// Runs expressions as a stack machine in which an instruction pops its operands from pe->stack and
// pushes one result that holds both a value and a derivative. The var argument names the variable
// to differentiate by, and null means that no derivative is wanted. Numerical trouble sets a flag
// in pe and still pushes a placeholder, so the stack stays balanced, while structural errors end
// in ErrorTexts. Calls pass their arguments through the dummy_values of the called function, which
// are shared by all activations of it and so are saved and restored around the body. The table ft
// ties instruction names to handlers.
static const double PI = 3.141592653589793;

// ---------------------------------------------------------------- values and stack

static const char *text_of(const _PARSER_EVAL *pe) { return pe->equation ? pe->equation : ""; }

// s_p is the index of the top element and -1 means empty, so popping the last value takes s_p from
// 0 to -1. The caller gets its own copy.
void pop(_PARSER_EVAL *pe, _VALUE *out) {
  // The code relies on ErrorTexts not returning; otherwise the next statement would read
  // stack[-1].
  if (pe->s_p < 0)
    ErrorTexts("*** Parser error: Error in evaluating parsed function definition:", "\n\t\t\t", text_of(pe), "\n",
               "Stack underflow (function call with missing parameters ?)");
  *out = pe->stack[pe->s_p--];
}

void push(_PARSER_EVAL *pe, const _VALUE *v) {
  // The highest valid index is STACK_DEPTH - 1, and with s_p already there the pre-increment below
  // would write one element past the array.
  if (pe->s_p >= STACK_DEPTH - 1)
    ErrorTexts("*** Parser error: Error in evaluating parsed function definition:", "\n\t\t\t", text_of(pe), "\n",
               "Stack overflow !", "");
  pe->stack[++pe->s_p] = *v;
}

// Leaves deriv untouched, so a caller with a fresh _VALUE must set it before pushing. The unused
// re and im are zeroed.
_VALUE *Ginteger(_VALUE *v, int i) {
  v->type = VALUE_INTEGER;
  v->int_value = i;
  v->re = v->im = 0.0;
  return v;
}

// Like Ginteger this does not set deriv; it returns v so that callers can chain the assignment of
// deriv.
_VALUE *Gcomplex(_VALUE *v, double re, double im) {
  v->type = VALUE_COMPLEX;
  v->int_value = 0;
  v->re = re;
  v->im = im;
  return v;
}

// The heading is built in a local string that stays alive during the ErrorTexts call, which
// receives only its character pointer.
[[noreturn]] static void unknown_type(const _PARSER_EVAL *pe, const char *function, const char *detail) {
  std::string heading = std::string("*** Parser error: Error when evaluating function '") + function + "' in:";
  ErrorTexts(heading.c_str(), "\n\t\t\t", text_of(pe), "\n", detail);
}

double real(const _PARSER_EVAL *pe, const _VALUE *v) {
  if (v->type == VALUE_INTEGER) return static_cast<double>(v->int_value);
  if (v->type == VALUE_COMPLEX) return v->re;
  unknown_type(pe, "real", "Unknown type in real().");
}

double imag(const _PARSER_EVAL *pe, const _VALUE *v) {
  if (v->type == VALUE_INTEGER) return 0.0;
  if (v->type == VALUE_COMPLEX) return v->im;
  unknown_type(pe, "imag", "Unknown type in imag().");
}

double magnitude(const _PARSER_EVAL *pe, const _VALUE *v) {
  // The conversion to double comes before fabs, so -2147483648 gives 2147483648 without integer
  // overflow.
  if (v->type == VALUE_INTEGER) return std::fabs(static_cast<double>(v->int_value));
  if (v->type == VALUE_COMPLEX) return std::sqrt(v->re * v->re + v->im * v->im);
  unknown_type(pe, "magnitude", "Unknown type in magnitude().");
}

// Principal angle between -PI and PI, with 0 for a zero operand.
double angle(const _PARSER_EVAL *pe, const _VALUE *v) {
  if (v->type == VALUE_INTEGER) return v->int_value >= 0 ? 0.0 : PI;
  if (v->type == VALUE_COMPLEX) {
    // The real axis is kept away from atan2, because an imaginary part of -0.0 would turn the
    // angle of a negative number into -PI; here -1 gives PI whatever the sign of that zero.
    if (v->im != 0.0) return std::atan2(v->im, v->re);
    return v->re >= 0.0 ? 0.0 : PI;
  }
  unknown_type(pe, "angle", "Unknown type in angle().");
}

// Only warns and lets the evaluation go on. In pop_two the following real() then stops on the bad
// type.
static void check_type(const _VALUE *v) {
  if (v->type != VALUE_INTEGER && v->type != VALUE_COMPLEX)
    WarningTexts("Parser warning: Internal error : \n\t\t\t", " Variable type error. Possibly fatal. ");
}

// 32-bit integer arithmetic wraps: the exact result is formed in 64 bits and
// reduced modulo 2^32.
static int wrap32(int64_t v) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

static bool nonzero(double d) { return d != 0.0; }  // a NaN derivative counts as nonzero

// ---------------------------------------------------------------- stack-machine instructions

[[noreturn]] static void definition_error(const _PARSER_EVAL *pe, const std::string &detail) {
  ErrorTexts("*** Parser error: Error in function definition:", "\n\t\t\t", text_of(pe), "\n", detail.c_str(), "");
}

// Starts the chain rule: the variable named by var enters with derivative 1 and any other with 0,
// and the operators combine these seeds.
static void f_push(_PARSER_EVAL *pe, argument *arg, const char *var) {
  UDVT_ENTRY *v = arg->udv;
  if (var != nullptr) v->value.deriv = strcmp(v->name, var) == 0 ? 1.0 : 0.0;
  // With equation text at hand an undefined variable is an error that names it. Without the text
  // the evaluation is flagged undefined and goes on with the stored value, so later instructions
  // still find their operand.
  if (v->is_undefined) {
    if (pe->equation != nullptr) definition_error(pe, std::string("Undefined variable: ") + v->name);
    pe->undefined = 1;
  }
  _VALUE value = v->value;
  // The table entry may still hold the seed of an earlier differentiating run, so the pushed copy
  // is cleared.
  if (var == nullptr) value.deriv = 0.0;
  push(pe, &value);
}

static void f_pushc(_PARSER_EVAL *pe, argument *arg, const char *) {
  arg->value.deriv = 0.0;
  push(pe, &arg->value);
}

// The slot was filled by f_call or f_calln with the popped argument including its derivative,
// which is how the chain rule passes into a function body.
static void f_pushd1(_PARSER_EVAL *pe, argument *arg, const char *) { push(pe, &arg->udf->dummy_values[0]); }
static void f_pushd2(_PARSER_EVAL *pe, argument *arg, const char *) { push(pe, &arg->udf->dummy_values[1]); }

// Here the zero-based parameter number is itself taken from the stack, as the result of preceding
// instructions.
static void f_pushd(_PARSER_EVAL *pe, argument *arg, const char *) {
  _VALUE slot;
  pop(pe, &slot);
  if (slot.type != VALUE_INTEGER || slot.int_value < 0 || slot.int_value >= MAX_NUM_VAR)
    WarningTexts("Parser warning: Internal error : \n\t\t\t", " Variable type error. Possibly fatal. ");
  push(pe, &arg->udf->dummy_values[slot.int_value]);
}

// Runs the body on the same stack, so the value it leaves on top is the result of the call. The
// depth is counted before the test: MAX_CALL_DEPTH nested calls are allowed and one more is an
// error.
static void run_body(_PARSER_EVAL *pe, _UDFT_ENTRY *f, const char *var) {
  if (++pe->call_depth > MAX_CALL_DEPTH)
    definition_error(pe, std::string("Too many nested calls of function '") + f->name +
                             "' (recursive definition ?) Please reformulate.");
  execute_at(pe, f->at, var);
  --pe->call_depth;
}

// The result of a call whose argument lies outside the declared range: complex zero with zero
// derivative.
static void push_zero(_PARSER_EVAL *pe) {
  _VALUE z;
  Gcomplex(&z, 0.0, 0.0)->deriv = 0.0;
  push(pe, &z);
}

// Calls a function of one argument. The old slot value is saved before the pop overwrites it, so
// when a function calls itself the outer activation gets its argument back.
static void f_call(_PARSER_EVAL *pe, argument *arg, const char *var) {
  _UDFT_ENTRY *f = arg->udf;
  // An entry without an action table has a name but no body to run.
  if (f->at == nullptr) definition_error(pe, std::string("Undefined function: ") + f->name);
  _VALUE saved = f->dummy_values[0];
  pop(pe, &f->dummy_values[0]);
  if (f->range_defs != nullptr) {
    // A function called with one argument can carry only one range, so any other count is reported
    // as a definition error.
    if (f->range_defs->count != 1) definition_error(pe, "Unused range defined.");
    if (val_curr_out_of_range(f->range_defs, f->dummy_values[0], 0)) {
      push_zero(pe);
      // This early exit skips the body and needs its own restore, or the outer activation would
      // continue with the wrong argument.
      f->dummy_values[0] = saved;
      return;
    }
  }
  run_body(pe, f, var);
  f->dummy_values[0] = saved;
}

// Calls a function with a counted argument list. The stack holds the arguments in order with their
// count on top.
static void f_calln(_PARSER_EVAL *pe, argument *arg, const char *var) {
  _UDFT_ENTRY *f = arg->udf;
  if (f->at == nullptr) definition_error(pe, std::string("Undefined function: ") + f->name);
  _VALUE saved[MAX_NUM_VAR];
  memcpy(saved, f->dummy_values, sizeof(saved));
  _VALUE count;
  pop(pe, &count);
  int n = count.int_value < 0 ? 0 : count.int_value;
  // Surplus arguments are the last ones and lie on top, so they are dropped first; with
  // MAX_NUM_VAR + 2 arguments two pops discard the final two.
  for (; n > MAX_NUM_VAR; --n) {
    _VALUE discarded;
    pop(pe, &discarded);
  }
  // The last argument is on top, so the slots fill downwards: for f(1,2,3) slot 2 gets 3 first and
  // slot 0 gets 1 last.
  for (int i = n - 1; i >= 0; --i) pop(pe, &f->dummy_values[i]);
  if (f->range_defs != nullptr) {
    for (int i = n - 1; i >= 0; --i) {
      // There may be fewer ranges than arguments, in which case the later arguments are
      // unrestricted, but not more ranges than arguments.
      if (n < f->range_defs->count)
        definition_error(pe, "Range defs.(probably too many range defs.) Please reformulate.");
      if (i < f->range_defs->count && val_curr_out_of_range(f->range_defs, f->dummy_values[i], i)) {
        push_zero(pe);
        memcpy(f->dummy_values, saved, sizeof(saved));
        return;
      }
    }
  }
  run_body(pe, f, var);
  memcpy(f->dummy_values, saved, sizeof(saved));
}

// ---------------------------------------------------------------- operators

static void f_uminus(_PARSER_EVAL *pe, argument *, const char *var) {
  _VALUE a;
  pop(pe, &a);
  check_type(&a);
  _VALUE r;
  // Negating -2147483648 gives 2147483648 in 64 bits, which wraps back to -2147483648.
  if (a.type == VALUE_INTEGER)
    Ginteger(&r, wrap32(-static_cast<int64_t>(a.int_value)));
  else
    Gcomplex(&r, -a.re, -a.im);
  r.deriv = (var != nullptr && nonzero(a.deriv)) ? -a.deriv : 0.0;
  push(pe, &r);
}

// Holds the raw values for the integer paths and their parts as doubles, so mixed integer and
// complex pairs can use the complex formulas directly.
struct Operands {
  _VALUE a, b;
  double ar, ai, br, bi;
};

// The right operand was pushed last and comes off first; swapping the pops would reverse
// subtraction, division, modulus and power.
static Operands pop_two(_PARSER_EVAL *pe) {
  Operands o;
  pop(pe, &o.b);
  pop(pe, &o.a);
  check_type(&o.a);
  check_type(&o.b);
  o.ar = real(pe, &o.a);
  o.ai = imag(pe, &o.a);
  o.br = real(pe, &o.b);
  o.bi = imag(pe, &o.b);
  return o;
}

// Integer arithmetic is used only when both sides are integers; one complex operand makes the
// result complex.
static bool both_integers(const Operands &o) { return o.a.type == VALUE_INTEGER && o.b.type == VALUE_INTEGER; }
static bool wants(const char *var, const Operands &o) {
  return var != nullptr && (nonzero(o.a.deriv) || nonzero(o.b.deriv));
}

static void f_plus(_PARSER_EVAL *pe, argument *, const char *var) {
  Operands o = pop_two(pe);
  _VALUE r;
  // Widening one side makes the sum exact before it wraps: 2147483647 + 1 becomes -2147483648.
  if (both_integers(o))
    Ginteger(&r, wrap32(static_cast<int64_t>(o.a.int_value) + o.b.int_value));
  else
    Gcomplex(&r, o.ar + o.br, o.ai + o.bi);
  r.deriv = wants(var, o) ? o.a.deriv + o.b.deriv : 0.0;
  push(pe, &r);
}

static void f_minus(_PARSER_EVAL *pe, argument *, const char *var) {
  Operands o = pop_two(pe);
  _VALUE r;
  if (both_integers(o))
    Ginteger(&r, wrap32(static_cast<int64_t>(o.a.int_value) - o.b.int_value));
  else
    Gcomplex(&r, o.ar - o.br, o.ai - o.bi);
  r.deriv = wants(var, o) ? o.a.deriv - o.b.deriv : 0.0;
  push(pe, &r);
}

static void f_mult(_PARSER_EVAL *pe, argument *, const char *var) {
  Operands o = pop_two(pe);
  _VALUE r;
  // The product of two 32-bit values fits in 64 bits, so only the wrap loses digits: 65536 * 65536
  // is 2^32 and gives 0.
  if (both_integers(o))
    Ginteger(&r, wrap32(static_cast<int64_t>(o.a.int_value) * o.b.int_value));
  else
    Gcomplex(&r, o.ar * o.br - o.ai * o.bi, o.ai * o.br + o.ar * o.bi);
  // Product rule on the real parts, since a value carries one real derivative and none for its
  // imaginary part.
  r.deriv = wants(var, o) ? o.a.deriv * o.br + o.ar * o.b.deriv : 0.0;
  push(pe, &r);
}

static void f_div(_PARSER_EVAL *pe, argument *, const char *var) {
  Operands o = pop_two(pe);
  _VALUE r;
  if (both_integers(o)) {
    if (o.b.int_value == 0) {
      Ginteger(&r, 0);
      pe->undefined = 1;
    } else {
      // Integer division drops the fraction toward zero, so 7/2 is 3 and -7/2 is -3. The 64-bit
      // quotient also covers -2147483648 / -1, which would overflow an int.
      Ginteger(&r, wrap32(static_cast<int64_t>(o.a.int_value) / o.b.int_value));
    }
  } else if (o.br == 0.0 && o.bi == 0.0) {
    Gcomplex(&r, 0.0, 0.0);
    pe->undefined = 1;
  } else {
    // Multiplies by the conjugate of the divisor: for (1+2i)/(3+4i) den is 25 and the result is
    // 11/25 + 2/25 i.
    double den = o.br * o.br + o.bi * o.bi;
    Gcomplex(&r, (o.ar * o.br + o.ai * o.bi) / den, (o.ai * o.br - o.ar * o.bi) / den);
  }
  r.deriv = 0.0;
  if (wants(var, o)) {
    // The quotient rule uses real parts only, so a purely imaginary divisor has a value but an
    // undefined derivative.
    if (o.br == 0.0)
      pe->deriv_undefined = 1;
    else
      r.deriv = (o.a.deriv * o.br - o.ar * o.b.deriv) / (o.br * o.br);
  }
  push(pe, &r);
}

// The integer part (toward zero) of an operand; false when it does not fit
// a 32-bit int.
static bool integer_part(const _VALUE &v, int64_t *out) {
  if (v.type == VALUE_INTEGER) {
    *out = v.int_value;
    return true;
  }
  double t = std::trunc(v.re);
  // The test must precede the cast, because converting NaN, an infinity or a too large double to
  // an integer is undefined behaviour.
  if (!std::isfinite(t) || t < static_cast<double>(INT32_MIN) || t > static_cast<double>(INT32_MAX)) return false;
  *out = static_cast<int64_t>(t);
  return true;
}

// The remainder takes the sign of the dividend, so -7 mod 3 is -1, and it is pushed as a complex
// value even for two integers.
static void f_mod(_PARSER_EVAL *pe, argument *, const char *var) {
  Operands o = pop_two(pe);
  _VALUE r;
  int64_t a = 0, b = 0;
  // Operands are truncated before the zero test, so a divisor of 0.5 becomes 0 and makes the
  // result undefined.
  if (!integer_part(o.a, &a) || !integer_part(o.b, &b) || b == 0) {
    Gcomplex(&r, 0.0, 0.0);
    pe->undefined = 1;
  } else {
    Gcomplex(&r, static_cast<double>(a % b), 0.0);
  }
  r.deriv = 0.0;
  if (wants(var, o)) pe->deriv_uncomputable = 1;
  push(pe, &r);
}

static void f_factorial(_PARSER_EVAL *pe, argument *, const char *var) {
  _VALUE a;
  pop(pe, &a);
  check_type(&a);
  // A fractional operand is truncated, so 4.7 gives 4! = 24. Anything below 2 skips the loop and
  // leaves the product 1.
  double n = a.type == VALUE_INTEGER ? static_cast<double>(a.int_value) : std::trunc(a.re);
  double product = 1.0;
  // NaN must be caught first, since it fails both later comparisons and would come out as 1.
  if (std::isnan(n))
    product = n;
  else if (n > 170.0)
    product = HUGE_VAL;  // the product overflows the double range
  else
    for (double k = n; k >= 2.0; k -= 1.0) product *= k;
  _VALUE r;
  Gcomplex(&r, product, 0.0);
  r.deriv = 0.0;
  if (var != nullptr && nonzero(a.deriv)) {
    // The operand's derivative is passed on unchanged, so it means something only together with
    // the flag set below.
    r.deriv = a.deriv;
    pe->deriv_uncomputable = 1;
  }
  push(pe, &r);
}

// Splits into four cases: two integers, a zero base with a non-integer exponent type, an integer
// exponent, and the general complex power. The derivative is worked out afterwards from the real
// parts alone.
static void f_power(_PARSER_EVAL *pe, argument *, const char *var) {
  Operands o = pop_two(pe);
  _VALUE r;
  const bool a_int = o.a.type == VALUE_INTEGER, b_int = o.b.type == VALUE_INTEGER;
  const bool a_zero = a_int ? o.a.int_value == 0 : (o.a.re == 0.0 && o.a.im == 0.0);
  if (a_int && b_int) {
    // Repeated wrapping multiplication, formed by squaring (same result mod 2^32).
    uint64_t m = static_cast<uint64_t>(std::llabs(static_cast<long long>(o.b.int_value)));
    // Unsigned arithmetic makes the wrap well defined. For 3^5 the bits of 5 are 101: t becomes 3,
    // base goes to 9 and 81, and t ends as 3 * 81 = 243.
    uint32_t t = 1, base = static_cast<uint32_t>(o.a.int_value);
    while (m != 0) {
      if (m & 1u) t *= base;
      base *= base;
      m >>= 1;
    }
    int ti = static_cast<int>(t);
    if (o.b.int_value >= 0) {
      Ginteger(&r, ti);
    } else if (ti == 0) {
      Gcomplex(&r, 0.0, 0.0);
      pe->undefined = 1;
    } else {
      // A negative exponent leaves the integers: 2 to the power -2 has ti = 4 and gives the
      // complex value 0.25.
      Gcomplex(&r, 1.0 / ti, 0.0);
    }
  } else if (!b_int && a_zero) {
    // A zero base is handled apart because the general case would take log(0). 0^0.0 is 1, a
    // positive real exponent gives 0, and negative or complex exponents are undefined.
    if (o.b.im != 0.0 || o.b.re < 0.0) pe->undefined = 1;
    Gcomplex(&r, o.b.re == 0.0 ? 1.0 : 0.0, 0.0);
  } else if (b_int) {  // complex base, integer exponent
    int n = o.b.int_value;
    double an = std::fabs(static_cast<double>(n));
    if (o.a.im == 0.0) {
      // A real base stays exactly real: pow gives -8 for (-2)^3, where the polar form would leave
      // a small imaginary residue.
      double v = std::pow(o.a.re, an);
      if (n < 0) {
        if (v == 0.0)
          pe->undefined = 1;
        else
          v = 1.0 / v;
      }
      Gcomplex(&r, v, 0.0);
    } else {
      // Polar form: the modulus is raised to |n| and the angle multiplied by n. For (1+i)^2 m is 2
      // and th is PI/2, so the result is about 2i.
      double m = std::pow(std::sqrt(o.a.re * o.a.re + o.a.im * o.a.im), an);
      if (n < 0) {
        if (m == 0.0)
          pe->undefined = 1;
        else
          m = 1.0 / m;
      }
      double th = std::atan2(o.a.im, o.a.re) * n;
      Gcomplex(&r, m * std::cos(th), m * std::sin(th));
    }
  } else {  // general case
    // Evaluates exp(b * ln a) in polar form. The base is not zero here, so log(mag) is finite for
    // finite bases.
    double mag = magnitude(pe, &o.a), ang = angle(pe, &o.a);
    double m = std::pow(mag, std::fabs(o.br));
    if (o.br < 0.0) {
      if (m == 0.0)
        pe->undefined = 1;
      else
        m = 1.0 / m;
    }
    // For (-4)^0.5 m is 2, ang is PI and bi is 0, so rho is 2 and th is PI/2, giving about 2i.
    double rho = m * std::exp(-ang * o.bi);
    double th = ang * o.br + o.bi * std::log(mag);
    Gcomplex(&r, rho * std::cos(th), rho * std::sin(th));
  }
  r.deriv = 0.0;
  if (var != nullptr) {
    double x = o.ar, p = o.br;
    bool da = nonzero(o.a.deriv), db = nonzero(o.b.deriv);
    if (da && !db) {
      // Power rule for a varying base. At x = 0 it needs p >= 1, as x^(p-1) is finite there: p = 1
      // gives exactly the derivative of the base.
      if (x != 0.0 || p >= 1.0)
        r.deriv = p * std::pow(x, p - 1.0) * o.a.deriv;
      else
        pe->deriv_undefined = 1;
    } else if (!da && db) {
      // With only the exponent varying the rule contains ln x, so the base must be positive.
      if (x > 0.0)
        r.deriv = std::log(x) * std::exp(p * std::log(x)) * o.b.deriv;
      else
        pe->deriv_undefined = 1;
    } else if (da && db) {
      // The case of base and exponent both varying is not worked out; the derivative stays 0 and
      // the flag says so.
      pe->deriv_uncomputable = 1;
    }
  }
  push(pe, &r);
}

// ---------------------------------------------------------------- the instruction table

void f_sin(_PARSER_EVAL *, argument *, const char *);
void f_cos(_PARSER_EVAL *, argument *, const char *);
void f_tan(_PARSER_EVAL *, argument *, const char *);
void f_asin(_PARSER_EVAL *, argument *, const char *);
void f_acos(_PARSER_EVAL *, argument *, const char *);
void f_atan(_PARSER_EVAL *, argument *, const char *);
void f_atan2(_PARSER_EVAL *, argument *, const char *);
void f_sinh(_PARSER_EVAL *, argument *, const char *);
void f_cosh(_PARSER_EVAL *, argument *, const char *);
void f_tanh(_PARSER_EVAL *, argument *, const char *);
void f_asinh(_PARSER_EVAL *, argument *, const char *);
void f_acosh(_PARSER_EVAL *, argument *, const char *);
void f_atanh(_PARSER_EVAL *, argument *, const char *);
void f_abs(_PARSER_EVAL *, argument *, const char *);
void f_sgn(_PARSER_EVAL *, argument *, const char *);
void f_sqrt(_PARSER_EVAL *, argument *, const char *);
void f_exp(_PARSER_EVAL *, argument *, const char *);
void f_log10(_PARSER_EVAL *, argument *, const char *);
void f_log(_PARSER_EVAL *, argument *, const char *);
void f_besj0(_PARSER_EVAL *, argument *, const char *);
void f_besj1(_PARSER_EVAL *, argument *, const char *);
void f_besy0(_PARSER_EVAL *, argument *, const char *);
void f_besy1(_PARSER_EVAL *, argument *, const char *);
void f_erf(_PARSER_EVAL *, argument *, const char *);
void f_erfc(_PARSER_EVAL *, argument *, const char *);
void f_gamma(_PARSER_EVAL *, argument *, const char *);
void f_lgamma(_PARSER_EVAL *, argument *, const char *);
void f_ibeta(_PARSER_EVAL *, argument *, const char *);
void f_igamma(_PARSER_EVAL *, argument *, const char *);
void f_rand(_PARSER_EVAL *, argument *, const char *);
void f_floor(_PARSER_EVAL *, argument *, const char *);
void f_ceil(_PARSER_EVAL *, argument *, const char *);

// The null pair marks the end of the table. The fixed bound rejects surplus entries at compile
// time, but a missing entry would just leave one more null pair at the end, so a new operation has
// to be added here and in OP_COUNT together.
const _FT_ENTRY ft[OP_COUNT + 1] = {
    {"push", f_push},   {"pushc", f_pushc},   {"pushd1", f_pushd1}, {"pushd2", f_pushd2},
    {"pushd", f_pushd}, {"call", f_call},     {"calln", f_calln},   {"uminus", f_uminus},
    {"plus", f_plus},   {"minus", f_minus},   {"mult", f_mult},     {"div", f_div},
    {"mod", f_mod},     {"power", f_power},   {"factorial", f_factorial},
    {"sin", f_sin},     {"cos", f_cos},       {"tan", f_tan},       {"asin", f_asin},
    {"acos", f_acos},   {"atan", f_atan},     {"atan2", f_atan2},   {"sinh", f_sinh},
    {"cosh", f_cosh},   {"tanh", f_tanh},     {"asinh", f_asinh},   {"acosh", f_acosh},
    {"atanh", f_atanh}, {"abs", f_abs},       {"sgn", f_sgn},       {"sqrt", f_sqrt},
    {"exp", f_exp},     {"log10", f_log10},   {"log", f_log},       {"besj0", f_besj0},
    {"besj1", f_besj1}, {"besy0", f_besy0},   {"besy1", f_besy1},   {"erf", f_erf},
    {"erfc", f_erfc},   {"gamma", f_gamma},   {"lgamma", f_lgamma}, {"ibeta", f_ibeta},
    {"igamma", f_igamma}, {"rand", f_rand},   {"floor", f_floor},   {"ceil", f_ceil},
    {nullptr, nullptr}};
