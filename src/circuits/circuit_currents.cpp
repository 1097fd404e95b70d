/*
 * Turns a solution vector or the time functions into the circuit's currents, and those currents
 * into flux linkages and voltages. Supply currents come first: from time functions, from solution
 * unknowns or, in a static run, from the inverted supply resistances. The connection coefficients
 * then spread them over the series, and the results are stored in each source's amplitude and
 * circuit_parm. circuit_flux_and_voltage and circuit_voltages_from_flux_rates read those stored
 * currents back, so circuit_element_current has to run before them. Both form the supply voltages
 * last, because a current supply's voltage is summed from its series.
 */
#include "circuits/circuit_currents.h"

#include <vector>

#include "circuits/circuit_input.h"
#include "circuits/power_supply_matrices.h"
#include "core/exit.h"
#include "input/calculation.h"
#include "input/time_controls.h"
#include "dofs/variables.h"
#include "solvers/dense_matrix.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "sources/surface_current_fluxes.h"
#include "sources/time_evolutions.h"

namespace {

// The inverted resistance block of the voltage supplies of a static run.
struct StaticBlock {
  const double *built_from = nullptr;  // the supply resistances it was built from
  int m = 0;
  std::vector<double> inverse;
} static_block;

double Rp(int i, int k) { return circuit.power_supply_resistance[static_cast<long>(i) * circuit.no_power_supplies + k]; }

// Number of the unknown that holds a voltage supply's path current, counted from 1, so its entry
// in a solution vector is at u - 1. The result 0 means there is none: a current supply, or a
// voltage supply without a potential variable.
int unknown_of(int p) {
  const _POWER_SUPPLY &ps = circuit.power_supplies[p];
  if (ps.type != POWER_SUPPLY_VOLTAGE || ps.potential == nullptr || ps.potential->count < 1) return 0;
  return ps.potential->variables[0].no;
}

void build_static_block(const std::vector<int> &voltage) {
  const int m = static_cast<int>(voltage.size());
  static_block.m = m;
  static_block.inverse.assign(static_cast<size_t>(m) * m, 0.0);
  // Picks the rows and columns of the voltage supplies out of the full supply matrix. With
  // supplies 0 and 2 in the list, m is 2 and entry [1] of the block is Rp(0, 2).
  for (int k = 0; k < m; ++k)
    for (int g = 0; g < m; ++g) static_block.inverse[static_cast<size_t>(k) * m + g] = Rp(voltage[k], voltage[g]);
  std::vector<int> work1(m), work2(m);
  double determinant = 0.0;
  matinv_(static_block.inverse.data(), &m, &determinant, work1.data(), work2.data());
  if (determinant == 0.0) {
    error_message("**** CIRCUIT: the resistance matrix of the voltage supplies is singular, so their static "
                  "currents are not defined. Job stops. ****\n");
    EXIT(1);
  }
  // Set only after the determinant test, so the block counts as built only once the inversion has
  // succeeded.
  static_block.built_from = circuit.power_supply_resistance;
}

// The series currents from the supply currents, each its source's amplitude.
void series_currents() {
  // The factor region_parallel turns a supply's total current into that of one path: with two
  // parallel paths it is 0.5, and a supply of 10 A connected with coefficient 1 gives I = 5.
  for (int s = 0; s < circuit.no_series; ++s) {
    double I = 0.0;
    for (int p = 0; p < circuit.no_power_supplies; ++p)
      I += circuit_connection(s, p) * circuit.power_supplies[p].current * region_parallel;
    _FIELD_SOURCE *source = circuit.field_sources[s];
    if (source->circuit_parm != nullptr) source->circuit_parm->current = I;
    source->amplitude = I;
  }
}

}  // namespace

void reset_static_circuit_block() { static_block = StaticBlock{}; }

// Works in three steps whose order matters: the current supplies are set from their time
// functions, their voltage drops are subtracted from the given voltages, and the remainder is
// multiplied by the inverted block. Without voltage supplies the first step is all there is.
void circuit_current_in_static_case(double t) {
  if (circuit.flag != 1) return;
  std::vector<int> voltage;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    _POWER_SUPPLY &ps = circuit.power_supplies[p];
    if (ps.type != POWER_SUPPLY_CURRENT) {
      ps.voltage = time_function(t, ps.time_evolution, -1) / circuit.scale;
      voltage.push_back(p);
    } else {
      ps.current = time_function(t, ps.time_evolution, 0);
    }
  }
  const int m = static_cast<int>(voltage.size());
  if (m == 0) return;
  // The inverse is reused as long as the resistance array has the same address and the number of
  // voltage supplies is the same. Values changed in place do not trigger a rebuild;
  // reset_static_circuit_block does.
  if (static_block.built_from != circuit.power_supply_resistance || static_block.m != m) build_static_block(voltage);
  // The voltage left for the voltage supplies once the current supplies'
  // path currents have taken their share of the shared resistances.
  std::vector<double> left(m);
  // For a 10 V supply sharing 2 ohm with a current supply of 3 A at region_parallel 0.5, the drop
  // is 2 * 3 * 0.5 = 3 and 7 V are left, before the own-current part is taken off.
  for (int k = 0; k < m; ++k) {
    left[k] = circuit.power_supplies[voltage[k]].voltage;
    for (int c = 0; c < circuit.no_power_supplies; ++c)
      if (circuit.power_supplies[c].type == POWER_SUPPLY_CURRENT)
        left[k] -= Rp(voltage[k], c) * circuit.power_supplies[c].current * region_parallel;
    left[k] -= own_current_voltage_of_supply(voltage[k]);
  }
  // The product is a path current, so dividing by region_parallel restores the supply's total: 3.5
  // A per path at 0.5 is stored as 7 A.
  for (int k = 0; k < m; ++k) {
    double I = 0.0;
    for (int g = 0; g < m; ++g) I += static_block.inverse[static_cast<size_t>(k) * m + g] * left[g];
    circuit.power_supplies[voltage[k]].current = I / region_parallel;
  }
}

// The static branch does not read x. Otherwise x must hold the unknown of every voltage supply
// that has one; a voltage supply without an unknown gets zero current.
void circuit_element_current(double t, const double *x) {
  if (circuit.flag != 1) return;
  if (calculation.STATIC) {
    circuit_current_in_static_case(t);
  } else {
    for (int p = 0; p < circuit.no_power_supplies; ++p) {
      _POWER_SUPPLY &ps = circuit.power_supplies[p];
      if (ps.type == POWER_SUPPLY_CURRENT) {
        ps.current = time_function(t, ps.time_evolution, 0);
      } else {
        const int u = unknown_of(p);
        ps.current = u > 0 ? x[u - 1] / region_parallel : 0.0;
      }
    }
  }
  series_currents();
}

namespace {

// A voltage supply's own voltage; a current supply's the sum of its series'.
void supply_voltages(double t) {
  // Reads the series voltages, so they must already be stored. They are weighted by the connection
  // coefficients: series at 5 V and 2 V connected with 1 and -1 give 3 V at scale 1.
  const int n = circuit.no_series, P = circuit.no_power_supplies;
  for (int p = 0; p < P; ++p) {
    _POWER_SUPPLY &ps = circuit.power_supplies[p];
    if (ps.type != POWER_SUPPLY_CURRENT) {
      ps.voltage = time_function(t, ps.time_evolution, -1);
    } else {
      double v = 0.0;
      for (int s = 0; s < n; ++s)
        if (const _CIRCUIT_PARM *c = circuit.field_sources[s]->circuit_parm) v += circuit_connection(s, p) * c->voltage;
      ps.voltage = v * circuit.scale;
    }
  }
}

}  // namespace

namespace {
// Only the pointer is kept, so the structure handed over must outlive its use here.
const SeriesFluxBeyondLoadVector *flux_beyond = nullptr;
}  // namespace

void set_series_flux_beyond_load_vector(const SeriesFluxBeyondLoadVector *beyond) { flux_beyond = beyond; }

void circuit_flux_and_voltage(double t, int /*n*/, const double *x, const double *dxdt) {
  if (circuit.flag != 1) return;
  const int n = circuit.no_series, P = circuit.no_power_supplies;
  const bool is_static = calculation.STATIC != 0;
  // Divides the field part of the flux by omega in AC runs under the phi option, and by 1
  // otherwise. The surface-current flux and the voltage terms are not divided.
  const double w = calculation.AC != 0 && Phi_option != 0 && omega_control != nullptr ? omega_control->omega : 1.0;
  for (int p = 0; p < P; ++p) {
    _POWER_SUPPLY &ps = circuit.power_supplies[p];
    if (is_static) {
      ps.current_rate = 0.0;
    } else if (ps.type == POWER_SUPPLY_CURRENT) {
      ps.current_rate = derivative_of_time_function(t, ps.time_evolution);
    } else {
      const int u = unknown_of(p);
      ps.current_rate = u > 0 && dxdt != nullptr ? dxdt[u - 1] / region_parallel : 0.0;
    }
  }
  // Series currents and rates of one parallel path, as the currents.
  std::vector<double> I(n), dI(n);
  // Finished for all series before any voltage is formed, because the resistance and inductance
  // matrices couple each series to the others.
  for (int s = 0; s < n; ++s) {
    const _CIRCUIT_PARM *c = circuit.field_sources[s]->circuit_parm;
    I[s] = c != nullptr ? c->current : 0.0;
    for (int p = 0; p < P; ++p) dI[s] += circuit_connection(s, p) * circuit.power_supplies[p].current_rate * region_parallel;
  }
  for (int s = 0; s < n; ++s) {
    _FIELD_SOURCE *source = circuit.field_sources[s];
    if (source->circuit_parm == nullptr) continue;
    _CIRCUIT_PARM &c = *source->circuit_parm;
    c.current_rate = dI[s];
    double voltage = 0.0, lumped = 0.0;
    // With a single series of R = 2, L = 0.1, I = 3 and dI = 10, the voltage gains 6 + 1 = 7 and
    // the lumped flux 0.3.
    for (int k = 0; k < n; ++k) {
      const long sk = static_cast<long>(s) * n + k;
      voltage += circuit.resistance[sk] * I[k] + circuit.inductance[sk] * dI[k];
      lumped += circuit.inductance[sk] * I[k];
    }
    voltage += own_current_voltage_of_series(s);
    lumped += given_coil_flux_of_series_now(s);
    if (!is_static) voltage += given_coil_flux_rate_of_series(s, t);
    const SPARSE_VECTOR *f = source->load_vector;
    // A surface-current source loads only its terminals: its flux comes from
    // the stored vector of its current path.
    double field = x == nullptr                  ? 0.0
                   : source->type == SOURCE_SUFCUR ? calculate_flux_of_sufcur(source, x)
                   : f != nullptr                  ? dot_product_between_sparse_vector_and_vector(f, x) / w
                                                   : 0.0;
    // The induced voltage uses the load vector for every source type, surface-current sources
    // included, although their flux comes from another vector.
    if (!is_static && f != nullptr && dxdt != nullptr) voltage += dot_product_between_sparse_vector_and_vector(f, dxdt);
    if (flux_beyond != nullptr && x != nullptr) {
      field += flux_beyond->flux(s, x) / w;
      if (!is_static && dxdt != nullptr) voltage += flux_beyond->rate(s, x, dxdt);
    }
    c.flux = (field + lumped) * circuit.scale;
    c.voltage = voltage * circuit.scale;
  }
  supply_voltages(t);
}

void circuit_voltages_from_flux_rates(double t, const double *rates, const double *fluxes) {
  if (circuit.flag != 1) return;
  const int n = circuit.no_series;
  for (int s = 0; s < n; ++s) {
    _CIRCUIT_PARM *c = circuit.field_sources[s]->circuit_parm;
    if (c == nullptr) continue;
    // The given rate stands for the whole linkage, so no inductance term is added here; only the
    // resistive and own-current voltages are.
    double voltage = rates[s];
    for (int k = 0; k < n; ++k) {
      const _CIRCUIT_PARM *ck = circuit.field_sources[k]->circuit_parm;
      voltage += circuit.resistance[static_cast<long>(s) * n + k] * (ck != nullptr ? ck->current : 0.0);
    }
    voltage += own_current_voltage_of_series(s);
    c->voltage = voltage * circuit.scale;
    if (fluxes != nullptr) c->flux = fluxes[s] * circuit.scale;
  }
  supply_voltages(t);
}

void circuit_flux_of_fix_surfaces(int mode, double **v) {
  for (int s = 0; s < circuit.no_series; ++s) {
    _FIELD_SOURCE *source = circuit.field_sources[s];
    if (source->type != SOURCE_SUFCUR || source->circuit_parm == nullptr) continue;
    const _CURRENT_FIX *fix = source->field.current_fix;
    const int c = fix != nullptr ? fix->count : 0;
    const _POTENTIAL *p = c > 0 ? fix->fix_surfaces[0].potential : nullptr;
    const int u = p != nullptr && p->count > 0 ? p->variables[0].no : 0;
    // Picks the later vector, so v[2] is touched in mode 3 only. With two surfaces and a terminal
    // value going from 1 to 4, the flux is 2 * 3 / 2 = 3.
    const int later = mode == 1 || mode == 2 ? 1 : mode == 3 ? 2 : -1;
    // The vectors are indexed by unknown number - 1, as every solution vector.
    source->circuit_parm->flux = later > 0 && u > 0 ? c * (v[later][u - 1] - v[0][u - 1]) / 2.0 : 0.0;
  }
}

// Writes only the entries of voltage supplies that have an unknown and leaves the rest of v alone.
// For a = 2, b = 1, c = 3, d = 4, e = 5 the entry is -2 * (12 + 5) = -34.
void calculate_circuit_current_of_Phi_option(double a, double b, double c, double d, double e, double *v) {
  if (circuit.flag != 1 || calculation.STATIC || Phi_option == 0) return;
  for (int p = 0; p < circuit.no_power_supplies; ++p)
    if (const int u = unknown_of(p)) v[u - 1] = -a * (c * d + b * e);
}
