/*
 * Enlarges region 0 of the current model by way of marks on the nodes. Nodes of the causes are
 * marked, elements of other regions that touch a mark are chosen and moved, and then the nodes of
 * the enlarged region are marked.
 */
#include "mesh/total_potential_region.h"

#include "core/allocate.h"
#include "elements/element_types.h"
#include "materials/material_reader.h"
#include "mesh/meshed_model.h"

namespace {

int tp_region_of(const _V_ELEMENT *e) { return (e->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }

void tp_mark_nodes(_NODE **list, int count) {
  for (int j = 0; j < count; ++j) list[j]->state |= NODE_STATE_TOTAL_REGION;
}

bool has_marked_node(const _V_ELEMENT *e) {
  for (int j = 0; j < e->type->no_nodes; ++j)
    if (e->nodes[j]->state & NODE_STATE_TOTAL_REGION) return true;
  return false;
}

}  // namespace

void extend_total_potential_region() {
  // A mark left from an earlier call would pull in elements that touch no present cause.
  for (int j = 0; j < no_nodes; ++j) nodes[j].state &= ~static_cast<uint32_t>(NODE_STATE_TOTAL_REGION);
  if (extend_total_potential_region_switch)
    for (int i = 0; i < no_v_elements; ++i)
      if (tp_region_of(&v_elements[i]) == 0) tp_mark_nodes(v_elements[i].nodes, v_elements[i].type->no_nodes);
  if (no_thin_conductor_elements)
    for (int i = 0; i < no_input_s_elements; ++i) {
      _S_ELEMENT *s = &input_s_elements[i];
      if (s->property_type == S_ELEMENT_THIN_CONDUCTOR) tp_mark_nodes(s->nodes, s->type->no_nodes);
    }
  if (!extend_total_potential_region_switch && !no_thin_conductor_elements) return;
  // Decide first, so that only the marks above count: one layer moves.
  int *joins = int_allocate(no_v_elements > 0 ? no_v_elements : 1, "joins in extend_total_potential_region");
  // In a row of elements A, B, C with only A in region 0, B shares marked nodes with A and joins.
  // C touches only B, whose far nodes are still unmarked, and stays.
  for (int i = 0; i < no_v_elements; ++i) joins[i] = tp_region_of(&v_elements[i]) != 0 && has_marked_node(&v_elements[i]);
  for (int i = 0; i < no_v_elements; ++i)
    if (joins[i]) v_elements[i].flags &= static_cast<uint8_t>(~(3u << V_ELEMENT_FLAG_REGION_SHIFT));
  FREE(&joins, "joins in extend_total_potential_region");
  // This also reaches the elements that were in region 0 from the start, which have no marks yet
  // when thin conductors alone caused the growth.
  for (int i = 0; i < no_v_elements; ++i)
    if (tp_region_of(&v_elements[i]) == 0) tp_mark_nodes(v_elements[i].nodes, v_elements[i].type->no_nodes);
}
