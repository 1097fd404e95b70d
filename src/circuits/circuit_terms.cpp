/*
 * Adds the voltage equations of the circuit's voltage supplies to matrices and right-hand sides
 * that the caller owns. A supply takes part as a row only if terms_unknown_of finds its current
 * unknown; a current supply has none, so its known current goes to the right-hand side instead. In
 * transient runs the two predicates on motion decide whether a term goes into the stored step
 * matrix or is added again at each step, and both assembly paths must get the same answer from
 * them. RHS_vector_by_circuit supplies the old-level part of a step and post_RHS_vector_by_circuit
 * the new-level part. The AC functions use (real, imaginary) pairs and divide each row by its own
 * frequency.
 */
#include "circuits/circuit_terms.h"

#include <cmath>
#include <vector>

#include "circuits/circuit_input.h"
#include "circuits/power_supply_matrices.h"
#include "core/complex.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "dofs/variables.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"

namespace {

// Row-major position in the square supply matrices. The cast comes before the product, so the
// multiplication is done in long.
long at(int i, int k) { return static_cast<long>(i) * circuit.no_power_supplies + k; }
double Lp(int i, int k) { return circuit.power_supply_inductance[at(i, k)]; }
double terms_Rp(int i, int k) { return circuit.power_supply_resistance[at(i, k)]; }

// The single variable of a voltage supply's current unknown, or null.
const _VARIABLE *terms_unknown_of(int p) {
  // A current supply yields null because its current is given, and so does a voltage supply
  // without a variable. Callers take null as "no row here" and skip the supply.
  const _POWER_SUPPLY &ps = circuit.power_supplies[p];
  if (ps.type != POWER_SUPPLY_VOLTAGE || ps.potential == nullptr || ps.potential->count < 1) return nullptr;
  return &ps.potential->variables[0];
}

// The supply block of row u_p: value(q) g_p g_q at (u_p, u_q) for every
// voltage supply q <= p, placed through a sparse row so that a missing
// profile position stops the run as every other term does.
template <class Value>
void add_supply_block(int p, double *values, const int *rp, const int *index, int pairs, Value value) {
  // The caller must have checked that p has an unknown, since up is used without a test. Stopping
  // at q = p places each pair of supplies once: with three voltage supplies, p = 1 writes columns
  // 0 and 1, and p = 2 writes 0, 1 and 2.
  const _VARIABLE *up = terms_unknown_of(p);
  std::vector<int> columns;
  std::vector<double> re, im;
  for (int q = 0; q <= p; ++q) {
    const _VARIABLE *uq = terms_unknown_of(q);
    if (uq == nullptr) continue;
    double r = 0.0, i = 0.0;
    // Real callers set only r, so i keeps its zero and the im list goes unused when pairs is 1.
    value(q, r, i);
    columns.push_back(uq->no - 1);
    re.push_back(r * up->coefficient * uq->coefficient);
    im.push_back(i * up->coefficient * uq->coefficient);
  }
  SPARSE_VECTOR row{static_cast<int>(columns.size()), columns.data(), re.data()};
  if (pairs == 1) {
    add_sparse_vector_to_matrix(&row, 1.0, up->no, values, rp, index);
  } else {
    // The row holds real numbers only, so a complex entry takes two passes over the same columns:
    // the real parts times (1, 0), then the imaginary parts times (0, 1).
    add_sparse_vector_to_matrix_in_complex(&row, 1.0, 0.0, up->no, values, rp, index);
    row.values = im.data();
    add_sparse_vector_to_matrix_in_complex(&row, 0.0, 1.0, up->no, values, rp, index);
  }
}

// The supply's voltage (divided by the circuit's scale) or current function.
double supply_function(const _POWER_SUPPLY &ps, double t, int side) {
  // The value comes back undivided; the voltage rows divide it by circuit.scale themselves. They
  // pass side 1 for the voltage at the start of a step and -1 at its end, while currents are asked
  // for with side 0.
  return time_function(t, ps.time_evolution, side);
}

// The angular frequency of supply p's row: the slip times omega for a rotor
// supply of a sliding AC run.
double row_frequency(int p, double omega, double factor) {
  // The callers divide by this value, so it must not be zero. With omega = 300 and factor = 0.05 a
  // rotor supply's row works at 15, a stator supply's at 300.
  const bool rotor = calculation.sliding_motion == 1 && (circuit.power_supplies[p].flags & POWER_SUPPLY_IN_ROTOR);
  return rotor ? factor * omega : omega;
}

}  // namespace

// The stored assembly leaves the flux terms out when this holds and the per-step assembly adds
// them. If the answer changed between the two, these terms would be counted twice or lost.
bool circuit_follows_coil_motion() {
  return circuit.flag == 1 && calculation.coil_motion == 1 && calculate_COIL_inductance != 0 &&
         external_field_source_is_used_in_circuit_or_network == 1 && calculation.TRANSIENT != 0 &&
         Direct_Current == 0;
}

bool conductor_series_deforms(const _FIELD_SOURCE *s) {
  if (s == nullptr || calculation.mesh_motion != 1) return false;
  const bool conductor = s->type == SOURCE_ELMCUR || s->type == SOURCE_SDEFCOIL || s->type == SOURCE_PHICOIL ||
                         s->type == SOURCE_DCCURR;
  return conductor && source_parts_motion_kind(s) == 2;
}

bool circuit_follows_deforming_conductors() {
  // One deforming series is enough, and the answer then holds for the rows of all supplies, not
  // just for the one that drives the series.
  if (circuit.flag != 1 || calculation.TRANSIENT == 0 || Direct_Current != 0) return false;
  for (int s = 0; s < circuit.no_series; ++s)
    if (conductor_series_deforms(circuit.field_sources[s])) return true;
  return false;
}

namespace {

// The supply rows of the step matrix: the coupling -THETA g a K f and the
// supply block -c1 Lp - c2 dt Rp, with weights flux (on f and Lp) and
// resistive (on Rp), each 0 or 1.
void add_supply_rows(double *T, const int *rp, const int *index, double dt, double flux, double resistive) {
  // The coupling needs u->coefficient in its factor, but the supply block does not, because
  // add_supply_block multiplies by the coefficients of both unknowns.
  const THETA_METHOD &m = theta_method;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _VARIABLE *u = terms_unknown_of(p);
    if (u == nullptr) continue;
    if (flux != 0.0)
      add_power_supply_load_vector_to_matrix(p, -m.theta * u->coefficient, u->no, T, rp, index, SeriesFactor::step,
                                             dt);
    add_supply_block(p, T, rp, index, 1,
                     [&](int q, double &r, double &) { r = -flux * m.c1 * Lp(p, q) - resistive * m.c2 * dt * terms_Rp(p, q); });
  }
}

}  // namespace

void assemble_t_matrix_by_circuit(double *T, const int *rp, const int *index, double dt) {
  if (circuit.flag != 1) return;
  // Coils that move take their flux terms at each step's position, and
  // deforming conductors their flux and resistive terms.
  if (circuit_follows_deforming_conductors()) return;
  // With moving coils only the resistive part is stored, weights (0, 1). The per-step call adds
  // (1, 0), so the two together give the full rows (1, 1).
  add_supply_rows(T, rp, index, dt, circuit_follows_coil_motion() ? 0.0 : 1.0, 1.0);
}

void assemble_t_matrix_by_circuit_in_asymmetric(double *lower, double *upper, const int *rp, const int *index,
                                                 double dt) {
  if (circuit.flag != 1 || circuit_follows_deforming_conductors()) return;
  const THETA_METHOD &m = theta_method;
  const double flux = circuit_follows_coil_motion() ? 0.0 : 1.0;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _VARIABLE *u = terms_unknown_of(p);
    if (u == nullptr) continue;
    // The same factor serves the supply row and the field rows; the difference between the two
    // comes from the series factors applied inside the coupling call.
    const double g = -m.theta * u->coefficient * flux;
    if (flux != 0.0)
      add_power_supply_coupling_to_asymmetric_matrix(p, g, g, dt, u->no, lower, upper, rp, index);
    auto block = [&](int q, double &r, double &) { r = -flux * m.c1 * Lp(p, q) - m.c2 * dt * terms_Rp(p, q); };
    // Lower and upper are separate value arrays over one profile, so the block, its diagonal entry
    // included, is written into both.
    add_supply_block(p, lower, rp, index, 1, block);
    add_supply_block(p, upper, rp, index, 1, block);
  }
}

void assemble_t_matrix_by_circuit_with_COIL_MOTION(double *T, const int *rp, const int *index, double dt) {
  // Deforming conductors are tested first because a run can meet both conditions. The stored
  // matrix then holds no supply rows at all, so the full rows are due here, not just their flux
  // terms.
  if (circuit_follows_deforming_conductors())
    add_supply_rows(T, rp, index, dt, 1.0, 1.0);
  else if (circuit_follows_coil_motion())
    add_supply_rows(T, rp, index, dt, 1.0, 0.0);
}

void assemble_t_matrix_by_circuit_with_COIL_MOTION_in_asymmetric(double *lower, double *upper, const int *rp,
                                                                 const int *index, double dt) {
  const bool deforming = circuit_follows_deforming_conductors();
  // Past this test the flux terms are due in both cases, so unlike in the stored version they
  // carry no weight; only the resistive terms depend on which case applies.
  if (!deforming && !circuit_follows_coil_motion()) return;
  const THETA_METHOD &m = theta_method;
  const double resistive = deforming ? 1.0 : 0.0;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _VARIABLE *u = terms_unknown_of(p);
    if (u == nullptr) continue;
    const double g = -m.theta * u->coefficient;
    add_power_supply_coupling_to_asymmetric_matrix(p, g, g, dt, u->no, lower, upper, rp, index);
    auto block = [&](int q, double &r, double &) { r = -m.c1 * Lp(p, q) - resistive * m.c2 * dt * terms_Rp(p, q); };
    add_supply_block(p, lower, rp, index, 1, block);
    add_supply_block(p, upper, rp, index, 1, block);
  }
}

void assemble_r_matrix_by_circuit(double *lower, double *upper, const int *rp, const int *index, double dt) {
  if (circuit.flag != 1) return;
  const THETA_METHOD &m = theta_method;
  const double theta = theta_method_theta;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _VARIABLE *u = terms_unknown_of(p);
    if (u == nullptr) continue;
    const double g = u->coefficient;
    // The lower side has the supply rows with -theta and the upper side the field rows with 1 -
    // theta. For theta = 2/3 the factors are -2/3 and +1/3, so the matrix is not symmetric even
    // for symmetric couplings.
    add_power_supply_load_vector_to_matrix(p, -theta * g, u->no, lower, rp, index, SeriesFactor::step, dt);
    if (upper != nullptr)
      add_power_supply_load_vector_to_matrix(p, (1.0 - theta) * g, u->no, upper, rp, index, SeriesFactor::step, dt);
    // The resistive term has the opposite sign to the one in the step matrix, because it belongs
    // to the old level.
    auto block = [&](int q, double &r, double &) { r = -m.c1 * Lp(p, q) + m.c4 * dt * terms_Rp(p, q); };
    add_supply_block(p, lower, rp, index, 1, block);
    if (upper != nullptr) add_supply_block(p, upper, rp, index, 1, block);
  }
}

void assemble_t_matrix_in_AC_by_circuit(double *H, const int *rp, const int *index, double omega, double factor) {
  if (circuit.flag != 1) return;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _VARIABLE *u = terms_unknown_of(p);
    if (u == nullptr) continue;
    const double v = row_frequency(p, omega, factor), g = u->coefficient;
    add_power_supply_coupling_in_AC(p, g, v, u->no, H, rp, index);
    // Dividing j v L + R by -j v gives -L + j R / v, hence a real inductance and an imaginary
    // resistance. With R = 2 and v = 100 the imaginary part is 0.02. Only the row's frequency
    // enters, even if supply q has another.
    add_supply_block(p, H, rp, index, 2, [&](int q, double &r, double &i) {
      r = -Lp(p, q);
      i = terms_Rp(p, q) / v;
    });
  }
}

void RHS_vector_by_circuit(int /*n*/, double *rhs, const double *x, double t_old, double dt) {
  if (circuit.flag != 1) return;
  const THETA_METHOD &m = theta_method;
  const double theta = theta_method_theta;
  const int P = circuit.no_power_supplies;
  for (int i = 0; i < P; ++i) {
    const _POWER_SUPPLY &ps = circuit.power_supplies[i];
    const _VARIABLE *ui = terms_unknown_of(i);
    if (ps.type == POWER_SUPPLY_VOLTAGE && ui == nullptr) continue;
    // The old current is read from the previous solution for a voltage supply and from the time
    // function for a current supply, the latter times region_parallel to give the current of one
    // parallel path.
    const double I = ui != nullptr ? x[ui->no - 1] : supply_function(ps, t_old, 0) * region_parallel;
    // A fully implicit step, theta = 1, has no old-level current in the field rows.
    if (theta != 1.0) add_power_supply_load_vector(i, (1.0 - theta) * I, rhs, SeriesFactor::field_row, dt);
    if (ui != nullptr) {
      rhs[ui->no - 1] -= m.c3 * dot_product_between_power_supply_load_vector_and_vector(i, x);
      rhs[ui->no - 1] -= m.c4 * dt * supply_function(ps, t_old, 1) / circuit.scale;
    }
    // The loop runs by source: the old current of supply i is spread over every voltage row j.
    // That way a current supply, which has no row of its own, still reaches the others.
    for (int j = 0; j < P; ++j)
      if (const _VARIABLE *uj = terms_unknown_of(j)) rhs[uj->no - 1] += (-m.c3 * Lp(i, j) + m.c4 * dt * terms_Rp(i, j)) * I;
    // The drop of the sources on their own current across shared conductors.
    if (ui != nullptr) rhs[ui->no - 1] += m.c4 * dt * own_current_voltage_of_supply(i);
    // The flux of the coils on their own time functions beside its series.
    if (ui != nullptr) rhs[ui->no - 1] -= m.c3 * given_coil_flux_of_supply(i, t_old);
  }
}

void post_RHS_vector_by_circuit(double *rhs, double t, double dt) {
  if (circuit.flag != 1) return;
  const double theta = theta_method_theta, b = theta_network;
  const int P = circuit.no_power_supplies;
  for (int p = 0; p < P; ++p) {
    const _POWER_SUPPLY &ps = circuit.power_supplies[p];
    if (ps.type == POWER_SUPPLY_VOLTAGE) {
      if (const _VARIABLE *u = terms_unknown_of(p)) {
        // Only the given quantities of a voltage supply appear here. Its new current is an
        // unknown, and the matrix already holds those terms.
        rhs[u->no - 1] -= theta * b * dt * supply_function(ps, t, -1) / circuit.scale;
        rhs[u->no - 1] += theta * b * dt * own_current_voltage_of_supply(p);
        rhs[u->no - 1] += theta * given_coil_flux_of_supply(p, t);
      }
      continue;
    }
    const double I = supply_function(ps, t, 0) * region_parallel;
    add_power_supply_load_vector(p, theta * I, rhs, SeriesFactor::field_row, dt);
    // The new current is known, so its terms stand on the right with the sign opposite to the
    // matrix. With theta = b = 1, dt = 0.01, Lp = 0.2, Rp = 3 and I = 10, the row gains (0.2 +
    // 0.03) x 10 = 2.3.
    for (int j = 0; j < P; ++j)
      if (const _VARIABLE *uj = terms_unknown_of(j)) rhs[uj->no - 1] += (theta * Lp(p, j) + theta * b * dt * terms_Rp(p, j)) * I;
  }
}

void RHS_vector_in_AC_by_circuit(double *rhs, double omega, double factor) {
  if (circuit.flag != 1) return;
  const int P = circuit.no_power_supplies;
  for (int i = 0; i < P; ++i) {
    const _POWER_SUPPLY &ps = circuit.power_supplies[i];
    const _TIME_EVOLUTION *e = ps.time_evolution;
    // A supply without a time function adds nothing, not even the flux of given coils below.
    if (e == nullptr) continue;
    const double A = e->amplitude, phase = e->phase;
    if (ps.type == POWER_SUPPLY_VOLTAGE) {
      const _VARIABLE *u = terms_unknown_of(i);
      if (u == nullptr) continue;
      const double amplitude = A / (row_frequency(i, omega, factor) * circuit.scale);
      // These two lines add j V / v for V = A (cos + j sin). With A = 10, phase 0, v = 100 and
      // scale 1, the real part gains 0 and the imaginary part 0.1.
      rhs[2 * (u->no - 1)] -= amplitude * std::sin(phase);
      rhs[2 * (u->no - 1) + 1] += amplitude * std::cos(phase);
      double flux_re = 0.0, flux_im = 0.0;
      given_coil_flux_phasor_of_supply(i, &flux_re, &flux_im);
      rhs[2 * (u->no - 1)] += flux_re;
      rhs[2 * (u->no - 1) + 1] += flux_im;
      continue;
    }
    // The current phasor of one parallel path; each voltage row takes it
    // through Lp and Rp with the row's own frequency, as its matrix entries.
    const double m = A * std::cos(phase) * region_parallel, h = A * std::sin(phase) * region_parallel;
    add_power_supply_load_vector_in_AC(i, m, h, row_frequency(i, omega, factor), reinterpret_cast<COMPLEX *>(rhs));
    for (int j = 0; j < P; ++j) {
      const _VARIABLE *uj = terms_unknown_of(j);
      if (uj == nullptr) continue;
      const double w = row_frequency(j, omega, factor), L = Lp(i, j), X = terms_Rp(i, j);
      // This is (L - j X / w)(m + j h), the negative of the matrix entry times the known current,
      // since the term has moved to the right-hand side.
      rhs[2 * (uj->no - 1)] += m * L + h * X / w;
      rhs[2 * (uj->no - 1) + 1] += h * L - m * X / w;
    }
  }
}
