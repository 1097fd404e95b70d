/*
 * Derives currents, flux linkages, current rates and voltages of the network elements from a
 * solution vector and prints them as a table. The results are stored in the elements themselves,
 * and each stage builds on the one before. Currents must be updated first, because fluxes and
 * voltages are computed from the stored currents; the voltage stage sets the rates before it uses
 * them. Optional callbacks and a vector of given flux rates, both kept as file-wide state, change
 * how the field part of FEM elements is formed until they are reset.
 */
#include "circuits/network_results.h"

#include <vector>

#include "circuits/network.h"
#include "circuits/network_equations.h"
#include "circuits/network_switch.h"
#include "circuits/nonlinear_network_element.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"
#include "sources/surface_current_fluxes.h"
#include "sources/time_evolutions.h"

namespace {

// The matrix is stored by rows with no_field_sources entries each: with 3 sources, the pair of
// indices 1 and 2 is entry 5. Both elements must be FEM elements, since their source is
// dereferenced.
double inductance_between(const _NETWORK_ELEMENT *e, const _NETWORK_ELEMENT *f) {
  if (field_sources.inductance == nullptr) return 0.0;
  return field_sources.inductance[e->source->index * field_sources.no_field_sources + f->source->index];
}

// Rates of the FEM elements' flux linkages that replace f . xdot + L dI/dt
// (moving coils), by element position; empty when not given.
std::vector<double> fem_flux_rates;

FemFluxBeyondLoadVector network_flux_beyond = nullptr, network_rate_beyond = nullptr;

}  // namespace

void set_network_flux_beyond_load_vector(FemFluxBeyondLoadVector flux, FemFluxBeyondLoadVector rate) {
  network_flux_beyond = flux;
  network_rate_beyond = rate;
}

void network_element_currents(double t, const double *x, bool static_run) { network_current_update(t, x, static_run); }

double network_fem_flux(const _NETWORK_ELEMENT *e, const double *x, double d) {
  // A surface-current series loads only its terminals: its flux is that of
  // the stored current path behind them.
  const SPARSE_VECTOR *g = e->source->load_vector;
  // With no solution vector the field part is zero and only the inductance part below remains.
  double flux = x == nullptr                       ? 0.0
                : e->source->type == SOURCE_SUFCUR ? calculate_flux_of_sufcur(e->source, x)
                : g != nullptr                     ? dot_product_between_sparse_vector_and_vector(g, x) / d
                                                   : 0.0;
  if (network_flux_beyond != nullptr && x != nullptr) flux += network_flux_beyond(e->source, x) / d;
  // The sum includes the element itself, which brings in its self-inductance. Only the field part
  // is divided by d, not this one.
  for (auto &f : network->elements)
    if (f->type == NETWORK_FEM) flux += inductance_between(e, f.get()) * f->current;
  return flux;
}

void set_network_fem_flux_rates(const std::vector<double> &rates) { fem_flux_rates = rates; }

void network_element_flux(const double *x, double d) {
  for (auto &e : network->elements) {
    if (e->type == NETWORK_FEM) {
      e->flux = network_fem_flux(e.get(), x, d);
    } else if (e->type == NETWORK_L) {
      e->flux = e->value * e->current;
    }
  }
  // Must follow the loop above, which assigns the flux and would wipe out these additions.
  for (const _MUTUAL_INDUCTANCE &m : network->mutual_inductance_list) {
    m.element1->flux += m.MUTUAL_INDUCTANCE * m.element2->current;
    m.element2->flux += m.MUTUAL_INDUCTANCE * m.element1->current;
  }
}

// Works in passes over all elements: rates, source shares in the rates, own voltages, mutual
// terms, and last the voltages of the current sources. The order matters because each pass reads
// what earlier ones stored for other elements.
void network_element_voltage(double t, const double *x, const double *xdot, bool static_run) {
  auto &elements = network->elements;
  for (auto &e : elements) {
    e->current_rate = 0.0;
    if (static_run) continue;
    // Unknown numbers start at 1, hence the shift by one. Coefficients 1 and -1 on loops with
    // rates 5 and 2 give a current rate of 3.
    if (e->has_current_potential() && xdot != nullptr)
      for (const _VARIABLE &v : e->current_potential) e->current_rate += v.coefficient * xdot[v.no - 1];
    // A current source follows its time function, so its rate is assigned and replaces any sum
    // over loops.
    if (e->type == NETWORK_CPS) e->current_rate = network_source_rate(e->evolution, t) * region_parallel;
  }
  // Needs its own pass, since a source may stand after the elements that depend on it and its rate
  // must be final by then.
  if (!static_run)
    for (auto &e : elements) {
      if (e->type == NETWORK_CPS) continue;
      for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
        if (d.element->type == NETWORK_CPS) e->current_rate += d.coefficient * d.element->current_rate;
    }
  for (auto &ep : elements) {
    _NETWORK_ELEMENT *e = ep.get();
    switch (e->type) {
      case NETWORK_R:
        e->voltage = -e->value * e->current;
        break;
      case NETWORK_L:
        e->voltage = -e->value * e->current_rate;
        break;
      case NETWORK_C:
        e->voltage = !static_run && e->voltage_potential.no != 0 ? x[e->voltage_potential.no - 1] : 0.0;
        break;
      case NETWORK_FEM: {
        const double rs = field_sources.resistances != nullptr ? field_sources.resistances[e->source->index] : 0.0;
        double v = -rs * e->current;
        // Given rates replace the whole flux-linkage rate, inductance terms included, so nothing
        // from the other branch may be added to them.
        if (!static_run && static_cast<size_t>(e->index) < fem_flux_rates.size()) {
          v -= fem_flux_rates[static_cast<size_t>(e->index)];
        } else if (!static_run) {
          const SPARSE_VECTOR *g = e->source->load_vector;
          if (g != nullptr && xdot != nullptr) v -= dot_product_between_sparse_vector_and_vector(g, xdot);
          if (network_rate_beyond != nullptr && xdot != nullptr) v -= network_rate_beyond(e->source, xdot);
          for (auto &f : elements)
            if (f->type == NETWORK_FEM) v -= inductance_between(e, f.get()) * f->current_rate;
        }
        e->voltage = v;
        break;
      }
      case NETWORK_VPS:
        e->voltage = network_source_value(e->evolution, t, -1);
        break;
      case NETWORK_NONLINEAR: {
        double slope = 0.0;
        V_and_dVdI(e->law, e->current, &e->voltage, &slope);
        break;
      }
      case NETWORK_SWITCH:
        // The shift of -1 looks half an offset before t when the switch runs on time directly. At
        // a switching instant this gives the state that held up to t.
        e->voltage = -getSwitchResistance(e->network_switch, t, -1) * e->current;
        break;
      case NETWORK_VR:
        e->voltage = -time_function(t, e->evolution, -1) * e->current;
        break;
      default:
        e->voltage = 0.0;
        break;
    }
  }
  for (const _MUTUAL_INDUCTANCE &m : network->mutual_inductance_list) {
    m.element1->voltage -= m.MUTUAL_INDUCTANCE * m.element2->current_rate;
    m.element2->voltage -= m.MUTUAL_INDUCTANCE * m.element1->current_rate;
  }
  // A source's voltage starts at 0 from the default case and collects the negated, weighted
  // voltages of the elements it feeds. A source of 3 A through a 2 ohm resistor with coefficient 1
  // leaves -6 V on the resistor and 6 V on the source. Mutual terms must already be in.
  for (auto &e : elements) {
    if (e->type == NETWORK_CPS) continue;
    for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
      if (d.element->type == NETWORK_CPS) d.element->voltage -= e->voltage * d.coefficient;
  }
}

void output_network_result(FILE *file, bool wide) {
  fprintf(file, "***  Network elements  ***************************************************\n");
  fprintf(file, "       ID No.         Current            Voltage            Flux          \n");
  for (auto &e : network->elements) {
    if (e->type == NETWORK_L || e->type == NETWORK_FEM) {
      fprintf(file, wide ? "       %6d     %16.8e       %16.8e     %16.8e\n" : "       %6d     %13.5e       %13.5e     %13.5e\n",
              e->ID, e->current, e->voltage, e->flux);
      // Printing has a side effect: the current is copied to the circuit data of the source, so
      // leaving out the table would leave that value stale.
      if (e->type == NETWORK_FEM && e->source->circuit_parm != nullptr) e->source->circuit_parm->current = e->current;
    } else if (e->ID > 0 && (e->flags & NETWORK_PRINT) != 0) {
      fprintf(file, wide ? "       %6d     %16.8e       %16.8e\n" : "       %6d     %13.5e       %13.5e\n", e->ID,
              e->current, e->voltage);
    }
  }
  fprintf(file, "\n");
}
