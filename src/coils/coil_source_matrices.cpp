#include "coils/coil_source_matrices.h"

#include "core/allocate.h"
#include "elements/element_types.h"
#include "materials/material_reader.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

namespace {

int region_of(const _V_ELEMENT *e) { return (e->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }

void mark_nodes(_NODE **list, int count) {
  for (int j = 0; j < count; ++j) list[j]->state |= NODE_STATE_TOTAL_REGION;
}

bool has_marked_node(const _V_ELEMENT *e) {
  for (int j = 0; j < e->type->no_nodes; ++j)
    if (e->nodes[j]->state & NODE_STATE_TOTAL_REGION) return true;
  return false;
}

int derivative_length = 0;

void ensure_derivative(int n) {
  if (A_source_time_derivative != nullptr && n <= derivative_length) return;
  FREE(&A_source_time_derivative, "A_source_time_derivative");
  A_source_time_derivative = real_allocate(n > 0 ? n : 1, "A_source_time_derivative");
  derivative_length = n;
}

}  // namespace

void extend_total_potential_region() {
  for (int j = 0; j < no_nodes; ++j) nodes[j].state &= ~static_cast<uint32_t>(NODE_STATE_TOTAL_REGION);
  if (extend_total_potential_region_switch)
    for (int i = 0; i < no_v_elements; ++i)
      if (region_of(&v_elements[i]) == 0) mark_nodes(v_elements[i].nodes, v_elements[i].type->no_nodes);
  if (no_thin_conductor_elements)
    for (int i = 0; i < no_input_s_elements; ++i) {
      _S_ELEMENT *s = &input_s_elements[i];
      if (s->property_type == S_ELEMENT_THIN_CONDUCTOR) mark_nodes(s->nodes, s->type->no_nodes);
    }
  if (!extend_total_potential_region_switch && !no_thin_conductor_elements) return;
  // Decide first, so that only the marks above count: one layer moves.
  int *joins = int_allocate(no_v_elements > 0 ? no_v_elements : 1, "joins in extend_total_potential_region");
  for (int i = 0; i < no_v_elements; ++i) joins[i] = region_of(&v_elements[i]) != 0 && has_marked_node(&v_elements[i]);
  for (int i = 0; i < no_v_elements; ++i)
    if (joins[i]) v_elements[i].flags &= static_cast<uint8_t>(~(3u << V_ELEMENT_FLAG_REGION_SHIFT));
  FREE(&joins, "joins in extend_total_potential_region");
  for (int i = 0; i < no_v_elements; ++i)
    if (region_of(&v_elements[i]) == 0) mark_nodes(v_elements[i].nodes, v_elements[i].type->no_nodes);
}

void set_time_derivative_of_field_sources(double t, int n) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    s->amplitude_rate =
        (s->in_circuit || s->time_evolution == nullptr) ? 0.0 : derivative_of_time_function(t, s->time_evolution);
  }
  set_time_derivative_from_source_rates(n);
}

void set_time_derivative_from_source_rates(int n) {
  ensure_derivative(n);
  for (int k = 0; k < n; ++k) A_source_time_derivative[k] = 0.0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL || s->field.external == nullptr || s->field.external->A_source == nullptr) continue;
    const double *A = s->field.external->A_source;
    for (int k = 0; k < n; ++k) A_source_time_derivative[k] += s->amplitude_rate * A[k];
  }
}

double get_time_derivative_of_field_sources(double **A, double dt, int n) {
  ensure_derivative(n);
  for (int k = 0; k < n; ++k) A_source_time_derivative[k] = (A[1][k] - A[0][k]) / dt;
  return dt;
}

void free_time_derivative_of_field_sources() {
  FREE(&A_source_time_derivative, "A_source_time_derivative");
  derivative_length = 0;
}
