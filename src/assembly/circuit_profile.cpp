/*
 * Puts the couplings of circuit current unknowns into the global matrix profile. The element
 * routine extends a connection group held by its caller, while the other two build whole groups in
 * a work vector and list each one themselves. All three go through the global field sources and
 * pass over those without a circuit current potential, so these potentials must be in place before
 * the profile is built.
 */
#include "assembly/circuit_profile.h"

#include "assembly/matrix_profile.h"
#include "elements/element_types.h"
#include "mesh/domains.h"
#include "mesh/meshed_model.h"
#include "sources/DC_current.h"
#include "sources/field_sources.h"
#include "sources/internal_current.h"
#include "sources/wave_guide_mode.h"

// Appends to c without resetting or listing it; both are left to the caller.
void circuit_element_connections(const _V_ELEMENT &e, _CONNECTION_VECTOR *c) {
  // A CIRCUIT's supplies or a network's loops: the current variable of each
  // driven series (none in static runs).
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (s->in_circuit == 0 || s->circuit_parm == nullptr || s->circuit_parm->potential == nullptr) continue;
    // Each source type keeps its domains in its own member, so the type selects the test. Other
    // types leave holds false.
    bool holds = false;
    if (s->type == SOURCE_ELMCUR) holds = in_domains(internal_current_domains(s), e.material) != nullptr;
    if (s->type == SOURCE_SDEFCOIL) holds = in_domains(s->field.s_def_coil, e.material) != nullptr;
    if (s->type == SOURCE_PHICOIL) holds = in_domains(s->field.phi_coil, e.material) != nullptr;
    if (s->type == SOURCE_DCCURR) holds = in_domains_DC_current(s->field.dc_current, e.material) != nullptr;
    if (holds) add_connection(s->circuit_parm->potential, CIRCUIT_CURRENT, c);
  }
}

void circuit_matrix_profile(_CONNECTION_VECTOR *work, _LINKED_LIST_INT *rows) {
  if (circuit.flag == 1) {
    reset_connection(work);
    // All supplies go into one group: three supplies give the pairs 1-2, 1-3 and 2-3.
    for (int p = 0; p < circuit.no_power_supplies; p++)
      add_connection(circuit.power_supplies[p].potential, CIRCUIT_CURRENT, work);
    symmetric_put_numbers_in_list(work, rows);
  }
  // A surface-current series (of a CIRCUIT or a network) couples its current
  // with its terminal unknowns.
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_SUFCUR || s->in_circuit == 0 || s->circuit_parm == nullptr ||
        s->circuit_parm->potential == nullptr || s->field.current_fix == nullptr)
      continue;
    // Reset for each source, or the terminals of one series would be coupled with those of the
    // series before it.
    reset_connection(work);
    add_connection(s->circuit_parm->potential, CIRCUIT_CURRENT, work);
    for (int f = 0; f < s->field.current_fix->count; f++)
      add_connection(s->field.current_fix->fix_surfaces[f].potential, PHI_NODE, work);
    symmetric_put_numbers_in_list(work, rows);
  }
}

void wave_guide_port_connections(_CONNECTION_VECTOR *work, _LINKED_LIST_INT *rows) {
  if (circuit.flag != 1) return;
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_WGMODE || s->in_circuit == 0 || s->field.mode == nullptr || s->circuit_parm == nullptr ||
        s->circuit_parm->potential == nullptr)
      continue;
    for (int e = 0; e < no_input_s_elements; e++) {
      const _S_ELEMENT &f = input_s_elements[e];
      if (f.property_id != s->field.mode->surface_mat_id) continue;
      // One group per face, not per port: the current still meets every unknown of the port, but
      // unknowns of separate faces are not paired with each other, which would fill the profile
      // needlessly.
      reset_connection(work);
      add_connection(s->circuit_parm->potential, CIRCUIT_CURRENT, work);
      if (f.edges != nullptr)
        for (int j = 0; j < f.type->no_edges; j++) add_connection(f.edges[j]->potential, A_EDGE, work);
      for (int j = 0; j < f.type->no_nodes; j++) add_connection(f.nodes[j]->potential, PHI_NODE, work);
      symmetric_put_numbers_in_list(work, rows);
    }
  }
}
