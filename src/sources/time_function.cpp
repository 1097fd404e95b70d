// Evaluation of time evolutions: value, derivative, plain and weighted
// integrals. Wave forms are integrated term by term in closed form; tables are
// integrated exactly as piecewise-linear functions.
#include <cmath>
#include <complex>

#include "expression/parser.h"
#include "motion/dynamic_motion.h"
#include "sources/time_evolutions.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
using cplx = std::complex<double>;

// ---- wave forms ----------------------------------------------------------

double wave_value(double t, const _WAVE_FORM &w) {
  double f = 0.0;
  if (w.C0 != 0.0) f += w.C0;
  if (w.C1 != 0.0) f += w.C1 * t;
  if (w.C2 != 0.0) f += w.C2 * std::exp(-t / w.TEXP);
  if (w.C3 != 0.0) f += w.C3 * std::sin(kTwoPi / w.TCYCLE * t);
  if (w.C4 != 0.0) f += w.C4 * std::cos(kTwoPi / w.TCYCLE * t);
  if (w.C5 != 0.0) f += w.C5 * std::exp(-t / w.TEXP) * std::sin(kTwoPi / w.TCYCLE * t);
  if (w.C6 != 0.0) f += w.C6 * std::exp(-t / w.TEXP) * std::cos(kTwoPi / w.TCYCLE * t);
  return f;
}

double wave_derivative(double t, const _WAVE_FORM &w) {
  double d = 0.0;
  if (w.C1 != 0.0) d += w.C1;
  if (w.C2 != 0.0) d -= w.C2 * std::exp(-t / w.TEXP) / w.TEXP;
  if (w.C3 != 0.0) {
    double om = kTwoPi / w.TCYCLE;
    d += w.C3 * om * std::cos(om * t);
  }
  if (w.C4 != 0.0) {
    double om = kTwoPi / w.TCYCLE;
    d -= w.C4 * om * std::sin(om * t);
  }
  if (w.C5 != 0.0) {
    double om = kTwoPi / w.TCYCLE;
    d += w.C5 * std::exp(-t / w.TEXP) * (om * std::cos(om * t) - std::sin(om * t) / w.TEXP);
  }
  if (w.C6 != 0.0) {
    double om = kTwoPi / w.TCYCLE;
    d += w.C6 * std::exp(-t / w.TEXP) * (-std::cos(om * t) / w.TEXP - om * std::sin(om * t));
  }
  return d;
}

// The three integrals of e^(lambda tau) are written with mu = lambda d:
//   K(mu) = int_0^1 e^(mu s) ds, I(mu) = int_0^1 e^(mu s) (1 - s^2) ds,
//   J(mu) = int_0^1 e^(mu s) s ds.
// Near mu = 0 the closed forms cancel, so their power series are used.
enum class Weight { plain, voltage, moment };

cplx unit_integral(cplx mu, Weight weight) {
  if (std::abs(mu) < 0.5) {
    cplx sum = 0.0, power = 1.0;
    double factorial = 1.0;
    for (int k = 0; k < 30; ++k) {
      if (k > 0) {
        power *= mu;
        factorial *= k;
      }
      double c;
      switch (weight) {
        case Weight::plain: c = 1.0 / (k + 1); break;
        case Weight::voltage: c = 2.0 / ((k + 1.0) * (k + 3.0)); break;
        default: c = 1.0 / (k + 2); break;
      }
      sum += power * (c / factorial);
    }
    return sum;
  }
  cplx e = std::exp(mu);
  switch (weight) {
    case Weight::plain: return (e - 1.0) / mu;
    case Weight::voltage: return -1.0 / mu + 2.0 * e / (mu * mu) - 2.0 * (e - 1.0) / (mu * mu * mu);
    default: return e / mu - (e - 1.0) / (mu * mu);
  }
}

// The weighted integral of e^(lambda tau) over [t_b, t_b + d]:
// plain: int e^(lambda tau) dtau; voltage: V; moment: M.
cplx exponential_integral(cplx lambda, double t_b, double d, Weight weight) {
  cplx base = std::exp(lambda * t_b);
  cplx u = unit_integral(lambda * d, weight);
  switch (weight) {
    case Weight::plain: return base * d * u;
    case Weight::voltage: return base * u;
    default: return base * (d * d) * u;
  }
}

// Term by term over [t_b, t_b + d].
double wave_integral(const _WAVE_FORM &w, double t_b, double d, Weight weight) {
  double sum = 0.0;
  const double t_a = t_b + d;
  if (w.C0 != 0.0) {
    switch (weight) {
      case Weight::plain: sum += w.C0 * d; break;
      case Weight::voltage: sum += w.C0 * 2.0 / 3.0; break;
      default: sum += w.C0 * d * d / 2.0; break;
    }
  }
  if (w.C1 != 0.0) {
    switch (weight) {
      case Weight::plain: sum += w.C1 * (t_a * t_a - t_b * t_b) / 2.0; break;
      case Weight::voltage: sum += w.C1 * (3.0 * t_a + 5.0 * t_b) / 12.0; break;
      default: sum += w.C1 * d * d * (t_b / 2.0 + d / 3.0); break;
    }
  }
  if (w.C2 != 0.0) sum += w.C2 * exponential_integral(cplx(-1.0 / w.TEXP, 0.0), t_b, d, weight).real();
  if (w.C3 != 0.0 || w.C4 != 0.0) {
    cplx r = exponential_integral(cplx(0.0, kTwoPi / w.TCYCLE), t_b, d, weight);
    if (w.C3 != 0.0) sum += w.C3 * r.imag();
    if (w.C4 != 0.0) sum += w.C4 * r.real();
  }
  if (w.C5 != 0.0 || w.C6 != 0.0) {
    cplx r = exponential_integral(cplx(-1.0 / w.TEXP, kTwoPi / w.TCYCLE), t_b, d, weight);
    if (w.C5 != 0.0) sum += w.C5 * r.imag();
    if (w.C6 != 0.0) sum += w.C6 * r.real();
  }
  return sum;
}

// ---- tables --------------------------------------------------------------

// Segment k (1 .. n-1) of x: 1 at or before the first point, else the first
// k with x <= time[k], else the last one.
int table_segment(const _TIME_TABLE &table, double x) {
  if (x <= table.time[0]) return 1;
  for (int k = 1; k < table.n; ++k)
    if (x <= table.time[k]) return k;
  return table.n - 1;
}

double segment_value(const _TIME_TABLE &table, int k, double y) {
  double dt = table.time[k] - table.time[k - 1];
  if (dt == 0.0) return table.value[k - 1];
  return table.value[k - 1] + (table.value[k] - table.value[k - 1]) / dt * (y - table.time[k - 1]);
}

double segment_slope(const _TIME_TABLE &table, int k) {
  double dt = table.time[k] - table.time[k - 1];
  if (dt == 0.0) return 0.0;
  return (table.value[k] - table.value[k - 1]) / dt;
}

// Into [0, cycle]: a time below 0 moves up by whole periods into [0, cycle),
// a time above cycle moves down into (0, cycle] (a whole multiple of the
// period gives cycle itself). fmod is exact and cannot loop for long.
double wrap(double x, double cycle) {
  if (cycle == 0.0) return x;
  if (x < 0.0) {
    x = std::fmod(x, cycle);
    if (x < 0.0) x += cycle;
  }
  if (x > cycle) {
    x = std::fmod(x, cycle);
    if (x == 0.0) x = cycle;
  }
  return x;
}

double table_value(double t, const _TIME_TABLE &table, int side) {
  if (table.n <= 0) return 0.0;
  if (table.n == 1) return table.value[0];
  double half = table.shift / 2.0;
  double x = t;
  if (side == 1) x = t + half;
  if (side == -1) x = t - half;
  x = wrap(x, table.cycle);
  int k = table_segment(table, x);
  double y = x;
  if (side == 1) y = x - half;
  if (side == -1) y = x + half;
  return segment_value(table, k, y);
}

double table_derivative(double t, const _TIME_TABLE &table) {
  if (table.n <= 1) return 0.0;
  double x = wrap(t, table.cycle);
  return segment_slope(table, table_segment(table, x));
}

// Exact integral of the piecewise-linear table from lo to hi (lo <= hi),
// with the weight of the kind: plain; voltage (1 - ((tau - t_b)/d)^2)/d;
// moment (tau - t_b). Outside the points the end segments are extended.
double table_integral(const _TIME_TABLE &table, double lo, double hi, Weight weight, double t_b, double d) {
  if (table.n <= 0) return 0.0;
  auto span = [&](double alpha, double beta, double L, double D) {
    // f(tau) = alpha + beta tau = A + B u with u = tau - t_b
    double A = alpha + beta * t_b, B = beta;
    double u0 = L - t_b, u1 = D - t_b;
    switch (weight) {
      case Weight::plain: return (alpha + beta * L + alpha + beta * D) * (D - L) / 2.0;
      case Weight::voltage: {
        auto F = [&](double u) {
          return (A * u + B * u * u / 2.0 - A * u * u * u / (3.0 * d * d) - B * u * u * u * u / (4.0 * d * d)) / d;
        };
        return F(u1) - F(u0);
      }
      default: {
        auto F = [&](double u) { return A * u * u / 2.0 + B * u * u * u / 3.0; };
        return F(u1) - F(u0);
      }
    }
  };
  if (table.n == 1) return span(table.value[0], 0.0, lo, hi);
  double sum = 0.0;
  double L = lo;
  int k = table_segment(table, L);
  for (;;) {
    double D;
    bool last = (k == table.n - 1);
    if (hi < table.time[k] || last) {
      D = hi;
    } else {
      D = table.time[k];
    }
    if (D > L) {
      double beta = segment_slope(table, k);
      double alpha = table.value[k - 1] - beta * table.time[k - 1];
      if (table.time[k] == table.time[k - 1]) alpha = table.value[k - 1];
      sum += span(alpha, beta, L, D);
    }
    if (D >= hi || last) break;
    L = D;
    ++k;
  }
  return sum;
}

}  // namespace

double time_function(double t, _TIME_EVOLUTION *e, int side) {
  if (e == nullptr || e->form.any == nullptr) return 0.0;
  switch (e->type) {
    case TIME_EVOLUTION_WAVE_FORM: return wave_value(t, *e->form.wave_form);
    case TIME_EVOLUTION_TABLE: return table_value(t, *e->form.time_table, side);
    case TIME_EVOLUTION_PSIM: {
      const _PSIM_DATA &p = *e->form.psim;
      // Before two distinct samples exist the later sample stands alone.
      if (p.time1 == p.time0) return p.value1;
      return ((t - p.time0) * p.value1 + (p.time1 - t) * p.value0) / (p.time1 - p.time0);
    }
    case TIME_EVOLUTION_DYNAMIC_MOTION: return e->form.dynamic_motion->position;
    case TIME_EVOLUTION_EXPRESSION: {
      double x = t, unused = 0.0;
      return parser_get_value(e->form.expression, &x, nullptr, nullptr, nullptr, nullptr, &unused);
    }
    default: return 0.0;
  }
}

double derivative_of_time_function(double t, _TIME_EVOLUTION *e) {
  if (e == nullptr || e->form.any == nullptr) return 0.0;
  switch (e->type) {
    case TIME_EVOLUTION_WAVE_FORM: return wave_derivative(t, *e->form.wave_form);
    case TIME_EVOLUTION_TABLE: return table_derivative(t, *e->form.time_table);
    case TIME_EVOLUTION_EXPRESSION: {
      double x = t, derivative = 0.0;
      parser_get_value(e->form.expression, &x, nullptr, nullptr, nullptr, "t", &derivative);
      return derivative;
    }
    default: return 0.0;
  }
}

double integral_of_time_function(double t_from, double t_to, _TIME_EVOLUTION *e) {
  if (e == nullptr || e->form.any == nullptr) return 0.0;
  switch (e->type) {
    case TIME_EVOLUTION_WAVE_FORM: return wave_integral(*e->form.wave_form, t_from, t_to - t_from, Weight::plain);
    case TIME_EVOLUTION_TABLE:
      if (t_to >= t_from) return table_integral(*e->form.time_table, t_from, t_to, Weight::plain, t_from, 0.0);
      return -table_integral(*e->form.time_table, t_to, t_from, Weight::plain, t_from, 0.0);
    default: return 0.0;
  }
}

double voltage_integral_time_function(double t_a, double t_b, _TIME_EVOLUTION *e) {
  if (e == nullptr || e->form.any == nullptr) return 0.0;
  const double d = t_a - t_b;
  // The limit of an empty interval: the weight integrates to 2/3.
  if (d == 0.0) return 2.0 / 3.0 * time_function(t_b, e, 0);
  switch (e->type) {
    case TIME_EVOLUTION_WAVE_FORM: return wave_integral(*e->form.wave_form, t_b, d, Weight::voltage);
    case TIME_EVOLUTION_TABLE:
      // (1/d) times the weighted integral from t_b to t_a, in either direction
      if (d > 0) return table_integral(*e->form.time_table, t_b, t_a, Weight::voltage, t_b, d);
      return -table_integral(*e->form.time_table, t_a, t_b, Weight::voltage, t_b, d);
    default: return 0.0;
  }
}

double time_integral_function_of_source_field(double t_a, double t_b, _TIME_EVOLUTION *e) {
  if (e == nullptr || e->form.any == nullptr) return 0.0;
  const double d = t_a - t_b;
  switch (e->type) {
    case TIME_EVOLUTION_WAVE_FORM: return wave_integral(*e->form.wave_form, t_b, d, Weight::moment);
    case TIME_EVOLUTION_TABLE:
      if (d >= 0) return table_integral(*e->form.time_table, t_b, t_a, Weight::moment, t_b, d);
      return -table_integral(*e->form.time_table, t_a, t_b, Weight::moment, t_b, d);
    default: return 0.0;
  }
}
