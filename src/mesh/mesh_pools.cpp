/*
 * Owns the global block pools that hold mesh records while the input is read. The three pools for
 * element node lists and periodic partners are created and freed as a group; the other pointers
 * only start as null here.
 */
#include "mesh/mesh_pools.h"

#include "core/blocked_array.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"

_BLOCKED_ARRAY_LIST *v_element_nodes_list = nullptr;
_BLOCKED_ARRAY_LIST *edge_pointers_buffer = nullptr;
_BLOCKED_ARRAY_LIST *edges_block_list = nullptr;
_BLOCKED_ARRAY_LIST *v_element_centers_list = nullptr;
_BLOCKED_ARRAY_LIST *s_elements_block_list = nullptr;
_BLOCKED_ARRAY_LIST *s_element_nodes_list = nullptr;
_BLOCKED_ARRAY_LIST *s_element_edges_list = nullptr;
_BLOCKED_ARRAY_LIST *cyclics_block_list = nullptr;
_BLOCKED_ARRAY_LIST *cyclic_block_list = nullptr;

void create_mesh_input_pools() {
  // A pool that already exists is kept with its contents, so a repeated call loses nothing.
  if (v_element_nodes_list == nullptr) v_element_nodes_list = create_blocked_array_list(sizeof(_NODE *));
  if (cyclics_block_list == nullptr) cyclics_block_list = create_blocked_array_list(sizeof(_NODE_CYCLICS));
  if (cyclic_block_list == nullptr) cyclic_block_list = create_blocked_array_list(sizeof(_NODE_CYCLIC));
}

void free_mesh_input_pools() {
  free_blocked_array_list(&v_element_nodes_list);
  free_blocked_array_list(&cyclics_block_list);
  free_blocked_array_list(&cyclic_block_list);
}

unsigned long gap_element_record_size() { return sizeof(_GAP_ELEMENT); }

void set_gap_element_surface(_GAP_ELEMENT *array, int k, _S_ELEMENT *element) {
  // Clears the whole record first, so fields other than the surface start at zero.
  array[k] = _GAP_ELEMENT{};
  array[k].surface = element;
}
