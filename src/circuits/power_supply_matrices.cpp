/*
 * Ties the circuit to the finite-element equations: it numbers one current unknown per voltage
 * supply, folds the series inductances and resistances down to supply level, and adds the
 * supplies' loads to right-hand sides and matrices. Supply routines walk the series through
 * for_each_series_of, which hands over the connection factor K, and scale each series' load vector
 * by it. Surface-current series under Phi_option take their own factors, so these are asked for
 * per series. The unknowns must be defined before their equation numbers are collected, and
 * power_supply_matrix reads the field sources' matrices, so those come first.
 */
#include "circuits/power_supply_matrices.h"

#include <cmath>

#include "circuits/circuit_input.h"
#include "core/allocate.h"
#include "core/complex.h"
#include "input/calculation.h"
#include "dofs/variables.h"
#include "solvers/sparse_matrix.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"

namespace {

// Row-major offset into a square matrix; i = 2, k = 1, size = 4 gives 9. The cast comes before the
// product so that it is formed in long, not int.
long supply_at(int i, int k, int size) { return static_cast<long>(i) * size + k; }

// Visits every series s that supply p reaches with its factor K[s][p] (the
// zero entries too when all is set).
template <class F>
void for_each_series_of(int p, bool all, F f) {
  // Without a given connection matrix supply p feeds series p alone with factor 1, and a supply
  // numbered past the last series reaches none.
  if (circuit.connection_matrix.given != 1) {
    if (p < circuit.no_series) f(p, 1.0);
    return;
  }
  for (int s = 0; s < circuit.no_series; ++s) {
    const double k = circuit_connection(s, p);
    if (all || k != 0.0) f(s, k);
  }
}

// Null when the series has no source or the source has no load vector; the callers then skip the
// series.
const SPARSE_VECTOR *load_of(int s) {
  const _FIELD_SOURCE *source = circuit.field_sources[s];
  return source != nullptr ? source->load_vector : nullptr;
}

}  // namespace

int define_unknowns_to_power_supplies(int n) {
  if (circuit.flag != 1 || calculation.STATIC) return n;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    _POWER_SUPPLY &ps = circuit.power_supplies[p];
    // Cleared for every supply first, so a current supply ends with a null potential and no
    // unknown left from an earlier call.
    ps.potential = nullptr;
    if (ps.type != POWER_SUPPLY_VOLTAGE) continue;
    ps.potential = potential_allocate(1);
    // Incrementing before use makes the numbers 1-based and consecutive: with n = 100 the first
    // voltage supply gets 101 and the next one 102, whatever current supplies lie between them.
    ps.potential->variables[0] = _VARIABLE{1.0, ++n, CIRCUIT_CURRENT};
  }
  // This needs a loop of its own after the one above: a series may draw on several supplies, and
  // their potentials must all exist before they are combined with the factors K.
  for (int s = 0; s < circuit.no_series; ++s) {
    _POTENTIAL *current = nullptr;
    for (int p = 0; p < circuit.no_power_supplies; ++p) {
      const double k = circuit_connection(s, p);
      if (k != 0.0) current = potential_copy(current, circuit.power_supplies[p].potential, k);
    }
    _FIELD_SOURCE *source = circuit.field_sources[s];
    // An existing parameter block is kept and only its potential is replaced.
    if (source->circuit_parm == nullptr) source->circuit_parm = CALLOC_T<_CIRCUIT_PARM>(1, "data->circuit_parm");
    source->circuit_parm->potential = current;
  }
  return n;
}

void power_supply_matrix() {
  if (circuit.flag != 1) return;
  const int n = circuit.no_series, P = circuit.no_power_supplies, m = field_sources.no_field_sources;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      // The field sources' matrices are m by m and addressed by source index, the circuit's are n
      // by n and addressed by series number. The two numberings can differ, so each lookup needs
      // its own index and stride.
      const int ai = circuit.field_sources[i]->index, ak = circuit.field_sources[k]->index;
      // With no field inductance matrix the external inductance stands alone.
      const double M = field_sources.inductance != nullptr ? field_sources.inductance[supply_at(ak, ai, m)] : 0.0;
      circuit.inductance[supply_at(i, k, n)] = M + circuit.external_inductance[supply_at(i, k, n)];
      circuit.resistance[supply_at(i, k, n)] = circuit.external_resistance[supply_at(i, k, n)];
    }
  // Must follow the loop above, which assigns the external resistance. Since that loop overwrites
  // the old totals, a repeated call rebuilds the sums instead of adding to them again.
  for (int i = 0; i < n; ++i)
    if (field_sources.resistances != nullptr)
      circuit.resistance[supply_at(i, i, n)] += field_sources.resistances[circuit.field_sources[i]->index];
  // Series through one conductor: the resistance between them.
  if (field_sources.mutual_resistances != nullptr)
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) {
        // The case i = k is not skipped, so a diagonal entry of mutual_resistances adds to the
        // source resistance already there.
        const int ai = circuit.field_sources[i]->index, ak = circuit.field_sources[k]->index;
        circuit.resistance[supply_at(i, k, n)] += field_sources.mutual_resistances[supply_at(ai, ak, m)];
      }
  // A series through the conductor of a source on its own current: that
  // current's voltage across the shared conductor enters the series' row.
  // (Kept as read from the stored matrices when none was computed here.)
  if (field_sources.mutual_resistances != nullptr && circuit.own_current_resistance != nullptr)
    for (int i = 0; i < n; ++i) {
      const int ai = circuit.field_sources[i]->index;
      for (int k = 0; k < m; ++k) {
        const _FIELD_SOURCE *other = field_sources.data[k];
        // Only a source outside the circuit that carries its own current counts. The range tests
        // keep the offset inside the m by m matrix, and every other entry is set to 0, which
        // clears older values.
        const bool own = other->in_circuit == 0 && carries_own_current(other->type) != 0 && other->index >= 0 &&
                         other->index < m && ai >= 0 && ai < m;
        circuit.own_current_resistance[supply_at(i, k, m)] =
            own ? field_sources.mutual_resistances[supply_at(ai, other->index, m)] : 0.0;
      }
    }
  // Reduces the finished series matrices to supply level, so it has to come last. Two series on
  // one supply with K = 1 and -1 and L = [4 1; 1 9] give 4 - 1 - 1 + 9 = 11.
  for (int i = 0; i < P; ++i)
    for (int j = 0; j < P; ++j) {
      double l = 0.0, r = 0.0;
      for (int k = 0; k < n; ++k) {
        const double a = circuit_connection(k, i);
        if (a == 0.0) continue;
        for (int q = 0; q < n; ++q) {
          const double b = circuit_connection(q, j);
          if (b == 0.0) continue;
          l += a * circuit.inductance[supply_at(k, q, n)] * b;
          r += a * circuit.resistance[supply_at(k, q, n)] * b;
        }
      }
      circuit.power_supply_inductance[supply_at(i, j, P)] = l;
      circuit.power_supply_resistance[supply_at(i, j, P)] = r;
    }
}

// Current supplies have no unknown and leave no gap: for the types voltage, current, voltage the
// second number belongs to the third supply. A position in the array is therefore not a supply
// index.
int power_supply_equation_numbers(int *numbers) {
  int count = 0;
  if (circuit.flag != 1) return 0;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _POTENTIAL *q = circuit.power_supplies[p].potential;
    // The test on count keeps the writes inside the caller's array.
    for (int k = 0; k < potential_count(q); ++k)
      if (q->variables[k].type == CIRCUIT_CURRENT && count < circuit.no_power_supplies)
        numbers[count++] = q->variables[k].no;
  }
  return count;
}

// For dt = 0.01 and a row weight of 0.5, a surface-current series under Phi_option gets 0.01 in a
// dielectric run and 0.01 / 0.5 = 0.02 otherwise. An s out of range gives 1.
double series_step_factor(int s, double dt) {
  if (Phi_option == 0 || s < 0 || s >= circuit.no_series) return 1.0;
  const _FIELD_SOURCE *source = circuit.field_sources[s];
  if (source->type != SOURCE_SUFCUR) return 1.0;
  // The load vector carries the weight of the node rows it enters; the
  // supply row takes the terminal's potential as it is.
  return calculation.dielectric != 0 ? dt : dt / surface_current_row_weight(source);
}

// Unlike the step factor this one leaves out the row weight and, outside dielectric runs, dt as
// well. The two halves of a supply's coupling can therefore differ, which a symmetric matrix could
// not hold.
double series_field_row_factor(int s, double dt) {
  if (Phi_option == 0 || s < 0 || s >= circuit.no_series || circuit.field_sources[s]->type != SOURCE_SUFCUR)
    return 1.0;
  return calculation.dielectric != 0 ? dt : 1.0;
}

double power_supply_field_row_factor(int p, double dt) {
  // Stays 1 when the supply reaches no series; otherwise the first visited series decides.
  double factor = 1.0;
  bool first = true;
  for_each_series_of(p, false, [&](int s, double) {
    if (first) factor = series_field_row_factor(s, dt);
    first = false;
  });
  return factor;
}

namespace {

double series_factor(SeriesFactor by, int s, double dt) {
  return by == SeriesFactor::step        ? series_step_factor(s, dt)
         : by == SeriesFactor::field_row ? series_field_row_factor(s, dt)
                                         : 1.0;
}

}  // namespace

void add_power_supply_coupling_to_asymmetric_matrix(int p, double supply_value, double field_value, double dt,
                                                    int row, double *lower, double *upper,
                                                    const int *row_head_pointers, const int *index) {
  // Series the supply does not reach have no place in the profile.
  for_each_series_of(p, false, [&](int s, double k) {
    const SPARSE_VECTOR *f = load_of(s);
    if (f == nullptr) return;
    const double to_supply = supply_value * series_step_factor(s, dt);
    const double to_field = field_value * series_field_row_factor(s, dt);
    for (int i = 0; i < f->count; ++i) {
      // Load vector indices count from 0 and equation numbers from 1, hence the shift. The same
      // entry v then goes into the supply's row and, with its own scale, into the supply's column.
      const int column = f->index[i] + 1;
      const double v = k * f->values[i];
      addValue_in_asymmetric_matrix(row, column, to_supply * v, lower, upper, row_head_pointers, index);
      addValue_in_asymmetric_matrix(column, row, to_field * v, lower, upper, row_head_pointers, index);
    }
  });
}

// Adds to what rhs already holds, so the caller sets its starting values. A series with K = 0 is
// visited but contributes zero.
void add_power_supply_load_vector(int p, double value, double *rhs, SeriesFactor by, double dt) {
  for_each_series_of(p, true, [&](int s, double k) {
    if (const SPARSE_VECTOR *f = load_of(s)) add_sparse_vector(f, value * k * series_factor(by, s, dt), rhs);
  });
}

void add_power_supply_load_vector_in_complex(int p, double re, double im, COMPLEX *rhs) {
  for_each_series_of(p, true, [&](int s, double k) {
    if (const SPARSE_VECTOR *f = load_of(s)) add_sparse_vector_in_complex(f, k * re, k * im, &rhs[0].re);
  });
}

void add_power_supply_load_vector_in_AC(int p, double re, double im, double w, COMPLEX *rhs) {
  for_each_series_of(p, true, [&](int s, double k) {
    const SPARSE_VECTOR *f = load_of(s);
    if (f == nullptr) return;
    // Division by j w turns re + j im into im / w - j re / w: 3 + 4j at w = 2 becomes 2 - 1.5j.
    // The frequency w must not be 0 here.
    if (Phi_option != 0 && circuit.field_sources[s]->type == SOURCE_SUFCUR)
      add_sparse_vector_in_complex(f, k * im / w, -k * re / w, &rhs[0].re);
    else
      add_sparse_vector_in_complex(f, k * re, k * im, &rhs[0].re);
  });
}

void add_power_supply_load_vector_to_matrix(int p, double value, int row, double *values,
                                            const int *row_head_pointers, const int *index, SeriesFactor by,
                                            double dt) {
  // Series with K = 0 are passed on too and add zeros, whereas the asymmetric coupling has to
  // leave them out.
  for_each_series_of(p, true, [&](int s, double k) {
    if (const SPARSE_VECTOR *f = load_of(s))
      add_sparse_vector_to_matrix(f, value * k * series_factor(by, s, dt), row, values, row_head_pointers, index);
  });
}

void add_power_supply_coupling_in_AC(int p, double g, double w, int row, double *values,
                                     const int *row_head_pointers, const int *index) {
  for_each_series_of(p, true, [&](int s, double k) {
    const SPARSE_VECTOR *f = load_of(s);
    if (f == nullptr) return;
    // -g / (j w) equals +j g / w, which is why the sign changes along with the move to the
    // imaginary part: g = 6, w = 3 and K = 1 give 2j.
    if (Phi_option != 0 && circuit.field_sources[s]->type == SOURCE_SUFCUR)
      add_sparse_vector_to_matrix_in_complex(f, 0.0, k * g / w, row, values, row_head_pointers, index);
    else
      add_sparse_vector_to_matrix_in_complex(f, -k * g, 0.0, row, values, row_head_pointers, index);
  });
}

double dot_product_between_power_supply_load_vector_and_vector(int p, const double *x) {
  double sum = 0.0;
  for_each_series_of(p, false, [&](int s, double k) {
    if (Phi_option != 0 && circuit.field_sources[s]->type == SOURCE_SUFCUR) return;
    if (const SPARSE_VECTOR *f = load_of(s)) sum += k * dot_product_between_sparse_vector_and_vector(f, x);
  });
  return sum;
}

// A conductor source on its own current carries its CURRENT at every time
// (its amplitude is 1 in every load): the voltage it drops is constant.
double own_current_voltage_of_series(int s) {
  // Without a circuit, without the matrix or with s out of range there is no such voltage and the
  // result is 0.
  if (circuit.flag != 1 || circuit.own_current_resistance == nullptr || s < 0 || s >= circuit.no_series) return 0.0;
  const int m = field_sources.no_field_sources;
  double v = 0.0;
  // A plain sum over the row is enough, because power_supply_matrix stores 0 for sources that do
  // not carry their own current.
  for (int k = 0; k < m; ++k) v += circuit.own_current_resistance[supply_at(s, k, m)];
  return v;
}

double own_current_voltage_of_supply(int p) {
  double v = 0.0;
  for_each_series_of(p, false, [&](int s, double a) { v += a * own_current_voltage_of_series(s); });
  return v;
}

namespace {

// The air-core mutual inductance between circuit series s and COIL source k
// when k carries a current of its own time function in the reduced-potential
// region of s (the field unknowns there leave the coils' own fields out).
double given_coil_inductance(int s, const _FIELD_SOURCE *k) {
  const _FIELD_SOURCE *series = circuit.field_sources[s];
  if (k->type != SOURCE_COIL || k->in_circuit != 0 || k->time_evolution == nullptr || series->type != SOURCE_COIL ||
      k->field.external == nullptr || series->field.external == nullptr || field_sources.inductance == nullptr)
    return 0.0;
  // Only the two lowest bits of the potential settings are compared; coils that differ in them are
  // not coupled here.
  if ((k->field.external->potential & 3u) != (series->field.external->potential & 3u)) return 0.0;
  const int m = field_sources.no_field_sources, ai = series->index, ak = k->index;
  if (ai < 0 || ai >= m || ak < 0 || ak >= m) return 0.0;
  return field_sources.inductance[supply_at(ak, ai, m)];
}

// Sums M times an amplitude chosen by the caller. The amplitude is asked for only where M is not
// 0, and given_coil_inductance returns 0 for a coil without a time function, so the callbacks
// below may use time_evolution without testing it.
template <class Amplitude>
double given_coil_sum(int s, Amplitude amplitude) {
  if (circuit.flag != 1 || s < 0 || s >= circuit.no_series) return 0.0;
  double v = 0.0;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *coil = field_sources.data[k];
    const double M = given_coil_inductance(s, coil);
    if (M != 0.0) v += M * amplitude(coil);
  }
  return v;
}

}  // namespace

double given_coil_flux_of_series(int s, double t) {
  return given_coil_sum(s, [t](const _FIELD_SOURCE *c) { return time_function(t, c->time_evolution, 0); });
}

// Reads the amplitudes stored in the sources, so these must have been set for the wanted instant
// before the call.
double given_coil_flux_of_series_now(int s) {
  return given_coil_sum(s, [](const _FIELD_SOURCE *c) { return c->amplitude; });
}

double given_coil_flux_rate_of_series(int s, double t) {
  return given_coil_sum(s, [t](const _FIELD_SOURCE *c) {
    // In an AC run the stored rate is used and t has no effect; otherwise the time function is
    // differentiated at t.
    return calculation.AC != 0 ? c->amplitude_rate : derivative_of_time_function(t, c->time_evolution);
  });
}

double given_coil_flux_of_supply(int p, double t) {
  double v = 0.0;
  for_each_series_of(p, false, [&](int s, double a) { v += a * given_coil_flux_of_series(s, t); });
  return v;
}

// Each coil enters as amplitude times cos and sin of its phase: amplitude 2 at a phase of a
// quarter turn adds nothing to re and 2 M K to im.
void given_coil_flux_phasor_of_supply(int p, double *re, double *im) {
  double r = 0.0, i = 0.0;
  for_each_series_of(p, false, [&](int s, double a) {
    r += a * given_coil_sum(s, [](const _FIELD_SOURCE *c) {
      return c->time_evolution->amplitude * std::cos(c->time_evolution->phase);
    });
    i += a * given_coil_sum(s, [](const _FIELD_SOURCE *c) {
      return c->time_evolution->amplitude * std::sin(c->time_evolution->phase);
    });
  });
  *re = r;
  *im = i;
}
