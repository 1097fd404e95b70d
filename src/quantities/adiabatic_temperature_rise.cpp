/*
 * Raises the temperature of elements whose material has a heating table, using their own Joule
 * power over one time step and passing no heat between elements. The mesh loop turns each
 * element's power into a mean density by dividing by its volume, and the per-element routine
 * converts that density into a rise at the element's current temperature and stores the sum.
 */
#include "quantities/adiabatic_temperature_rise.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "materials/mat_property.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "temperature/t_depend_sigma_reader.h"

namespace {

const _SIGMA_VS_TEMPERATURE_TABLE *heating_table(const _V_ELEMENT *e) {
  const _MAT_PROPERTY *m = e->material;
  if (m == nullptr || (m->flags2 & MAT_FLAG2_T_DEPEND_MASK) == 0 || m->t_depend_sigma == nullptr) return nullptr;
  const auto *t = static_cast<const _SIGMA_VS_TEMPERATURE_TABLE *>(m->t_depend_sigma->table);
  return t != nullptr && t_depend_table_heats(t) ? t : nullptr;
}

}  // namespace

void calculateAdiabaticTemperatureRise_in_a_v_element(_V_ELEMENT *e, double q, double dt) {
  const _SIGMA_VS_TEMPERATURE_TABLE *t = heating_table(e);
  if (t == nullptr) return;
  const double T = get_temperature_in_v_element(e);
  const double rise = adiabatic_temperature_rise(t, q, dt, T);
  // In linear runs slot 1 keeps the temperature from before this step; nonlinear runs leave that
  // slot untouched here.
  if (calculation.nonlinear_solution == 0) e->temperature[1] = T;
  e->temperature[0] = T + rise;
}

void calculateAdiabaticTemperatureRise(double dt, const EdgeRates &edge_rate) {
  // Sized for the largest element so one buffer serves the whole loop: 12 edges and 8 nodes would
  // give n = 20 and 210 packed values.
  const int n = max_no_edges_in_v_element + (Phi_gauge != 1 ? max_no_nodes_in_v_element : 0);
  const int size = n * (n + 1) / 2;
  double *work = real_allocate(static_cast<unsigned long>(size), "element_matrix in Q_average_in_elements");
  for (int i = 0; i < no_v_elements; i++) {
    _V_ELEMENT *e = &v_elements[i];
    if (heating_table(e) == nullptr) continue;
    // Written as a negation so that a NaN volume stops the job too, before the division below.
    if (!(e->volume > 0.0)) {
      error_message("*** Error: element %d has no volume for its temperature rise. Job stops.\n", e->number);
      EXIT(1);
    }
    const double Q = edge_rate ? Q_in_a_v_element_with_edge_rates(e, work, size, edge_rate)
                               : Q_in_a_v_element(e, work, size, dt);
    calculateAdiabaticTemperatureRise_in_a_v_element(e, Q / e->volume, dt);
  }
  FREE(&work, "element_matrix");
}
