/*
 * Turns time functions and the solution vector into the current amplitudes of the field sources,
 * and sums the source potentials with them. set_amplitude stores amplitudes in the sources, and
 * totaling_A_source relies on those stored values. driven_amplitude_of_solution and
 * coil_amplitudes_of_solution instead hand their results back through arguments, for any given
 * time and solution. The last two routines describe the drive itself: which supplies or network
 * elements a source's current is made of, and which of them follow a time function.
 */
#include "circuits/source_amplitudes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "circuits/circuit_currents.h"
#include "circuits/circuit_input.h"
#include "circuits/network_coupling.h"
#include "circuits/network.h"
#include "circuits/network_equations.h"
#include "input/calculation.h"
#include "dofs/variables.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/time_controls.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"
#include "sources/timed_loads.h"

void totaling_A_source(double *A, int n) {
  for (int i = 0; i < n; ++i) A[i] = 0.0;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    // Sources of other types, or without an A_source array, add nothing; with none left A stays
    // all zero.
    if (s->type != 0 || s->field.external == nullptr || s->field.external->A_source == nullptr) continue;
    const double a = s->amplitude;
    const double *As = s->field.external->A_source;
    for (int i = 0; i < n; ++i) A[i] += a * As[i];
  }
}

void totaling_A_source_sources_read_write(double *A, int n, int step, double /*time*/, int use_file) {
  // With CYCLE = 100, steps up to 100 are computed and, with use_file, appended to the cyclic
  // file, while step 101 onward reads them back in file order. Both phases must use the same n.
  if (step <= time_controls.CYCLE) {
    totaling_A_source(A, n);
    if (use_file != 0 && n > 0) {
      blocked_write(A, sizeof(double), static_cast<unsigned long>(n), ffile_cyclic_source);
      end_blocked_write(ffile_cyclic_source);
    }
    return;
  }
  // Without a file, or with n = 0, A is left as it came in.
  if (use_file == 0 || n <= 0) return;
  if (blocked_read(A, sizeof(double), static_cast<unsigned long>(n), ffile_cyclic_source) <= 0) {
    error_message("*** Error: file %s holds no source potentials for step %d. Job stops.\n", ffile_cyclic_source->name,
                  step);
    EXIT(1);
  }
}

// The circuit's and the network's currents follow the solution and drive
// their series' and FEM elements' sources.
void set_amplitude(double t, double *x) {
  // Comes first so that the circuit and network calls can then set the currents that depend on the
  // solution. With a null x only the time functions act.
  set_amplitude_of_field_sources(t);
  if (x == nullptr) return;
  circuit_element_current(t, x);
  network_currents_after_step(t, x);
}

namespace {

// The series current of circuit series k for the solution x at time t.
double series_current_of_solution(int k, double t, const double *x) {
  double I = 0.0;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _POWER_SUPPLY &ps = circuit.power_supplies[p];
    // A static run keeps this stored current for every supply type; other runs replace it below.
    double supply = ps.current;
    if (calculation.STATIC == 0) {
      if (ps.type == POWER_SUPPLY_CURRENT) {
        supply = time_function(t, ps.time_evolution, 0);
      } else {
        const bool unknown = ps.type == POWER_SUPPLY_VOLTAGE && ps.potential != nullptr && ps.potential->count > 0;
        const int u = unknown ? ps.potential->variables[0].no : 0;
        // Unknown numbers are 1-based, hence u - 1. The division cancels the later product with
        // region_parallel: for region_parallel = 2 and K = 1, an unknown of 10 gives 10, while a
        // current supply of 10 gives 20. Without an unknown or a solution the supply counts as 0.
        supply = u > 0 && x != nullptr ? x[u - 1] / region_parallel : 0.0;
      }
    }
    I += circuit_connection(k, p) * supply * region_parallel;
  }
  return I;
}

}  // namespace

bool driven_amplitude_of_solution(const _FIELD_SOURCE *s, double t, const double *x, double *I) {
  *I = 0.0;
  if (s->in_circuit == 0) return false;
  if (network_coil_current(s, t, x, calculation.STATIC == 1, I)) return true;
  if (circuit.flag != 1) return false;
  for (int j = 0; j < circuit.no_series; ++j)
    if (circuit.field_sources[j] == s) {
      *I = series_current_of_solution(j, t, x);
      return true;
    }
  return false;
}

void coil_amplitudes_of_solution(double t, const double *x, double *amplitudes) {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    amplitudes[k] = 0.0;
    if (s->type != SOURCE_COIL) continue;
    // A coil outside the circuit follows its own time function, or is 0 without one.
    if (s->in_circuit == 0) {
      amplitudes[k] = s->time_evolution ? time_function(t, s->time_evolution, 0) : 0.0;
      continue;
    }
    // The return value can be ignored, because a source that is not driven leaves the entry at 0.
    driven_amplitude_of_solution(s, t, x, &amplitudes[k]);
  }
}

std::vector<std::pair<int, double>> driven_current_of(const _FIELD_SOURCE *source) {
  std::vector<std::pair<int, double>> sum;
  if (source == nullptr || source->in_circuit == 0) return sum;
  if (circuit.flag == 1) {
    // Stops at the first series of this source that yields a nonzero factor. The pairs hold supply
    // index and K.
    for (int s = 0; s < circuit.no_series && sum.empty(); ++s) {
      if (circuit.field_sources[s] != source) continue;
      for (int p = 0; p < circuit.no_power_supplies; ++p)
        if (const double k = circuit_connection(s, p); k != 0.0) sum.emplace_back(p, k);
    }
  } else if (network != nullptr && network->topology_built) {
    for (const auto &e : network->elements) {
      if (e->type != NETWORK_FEM || e->source != source) continue;
      for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
        if (d.coefficient != 0.0) sum.emplace_back(d.element->index, d.coefficient);
      break;
    }
  }
  // Sorted by index and then coefficient, so equal combinations give equal lists whatever order
  // they were gathered in.
  std::sort(sum.begin(), sum.end());
  return sum;
}

void append_supply_timed_loads(std::vector<TimedLoad> &loads) {
  for (int p = 0; circuit.flag == 1 && p < circuit.no_power_supplies; ++p) {
    const _POWER_SUPPLY &ps = circuit.power_supplies[p];
    // A supply without a time function is no timed load.
    if (ps.time_id == 0) continue;
    TimedLoad load{};
    std::snprintf(load.name, sizeof load.name, "CIRCUIT power supply %d (%s)", ps.id,
                  ps.type == POWER_SUPPLY_CURRENT ? "current" : "voltage");
    // Starts at 1, which is also the floor for current supplies: factors 0.5 and -2 on series with
    // card values 10 and 3 give max(1, 5, 6) = 6.
    double value = 1.0;
    if (ps.type == POWER_SUPPLY_CURRENT) {
      for (int k = 0; k < circuit.no_series; ++k)
        if (circuit.field_sources != nullptr && circuit.field_sources[k] != nullptr)
          value =
              std::fmax(value, std::fabs(circuit_connection(k, p)) * card_value_of_source(circuit.field_sources[k]));
    } else if (circuit.scale != 0.0) {
      // A voltage supply takes the inverse of the scale's size, so a scale of -0.5 gives 2; a
      // scale of 0 keeps the 1 and avoids the division.
      value = 1.0 / std::fabs(circuit.scale);
    }
    load.card_value = value;
    load.evolution = time_evolution_pointer(ps.time_id);
    load.time_id = ps.time_id;
    loads.push_back(load);
  }
  if (network == nullptr) return;
  for (const auto &e : network->elements) {
    // Of the network, only these three element types with a time function are listed, each with a
    // card value of 1.
    if ((e->type != NETWORK_VPS && e->type != NETWORK_CPS && e->type != NETWORK_VR) || e->time_id == 0) continue;
    TimedLoad load{};
    std::snprintf(load.name, sizeof load.name, "NETWORK element %d (%s)", e->ID,
                  e->type == NETWORK_VPS ? "VPS" : e->type == NETWORK_CPS ? "CPS" : "VR");
    load.card_value = 1.0;
    load.evolution = time_evolution_pointer(e->time_id);
    load.time_id = e->time_id;
    loads.push_back(load);
  }
}
