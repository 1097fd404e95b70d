// The block pools of the mesh while meshes are read and their topology is
// built: element node lists, edges, edge pointers, element centres, surface
// elements with their node and edge lists, and the periodic-partner lists.
// Pre-processing creates them before the meshes are read and frees them
// after the binary mesh file is written.
#pragma once

struct _BLOCKED_ARRAY_LIST;
struct _S_ELEMENT;
struct _GAP_ELEMENT;

extern _BLOCKED_ARRAY_LIST *v_element_nodes_list;    // node-pointer slots (8 bytes)
extern _BLOCKED_ARRAY_LIST *edge_pointers_buffer;    // edge-pointer slots (8 bytes)
extern _BLOCKED_ARRAY_LIST *edges_block_list;        // edges
extern _BLOCKED_ARRAY_LIST *v_element_centers_list;  // three doubles
extern _BLOCKED_ARRAY_LIST *s_elements_block_list;   // surface elements
extern _BLOCKED_ARRAY_LIST *s_element_nodes_list;    // node-pointer slots
extern _BLOCKED_ARRAY_LIST *s_element_edges_list;    // edge-pointer slots
extern _BLOCKED_ARRAY_LIST *cyclics_block_list;      // partner-list headers (16 bytes)
extern _BLOCKED_ARRAY_LIST *cyclic_block_list;       // partner-list entries (16 bytes)

// Creates the pools of the mesh input that are not yet made (the node-pointer
// pool and the two partner pools), and frees them again.
void create_mesh_input_pools();
void free_mesh_input_pools();

// The gap-element records are the boundary-condition subsystem's; the mesh
// allocates them and fills their first field, the surface element.
unsigned long gap_element_record_size();
void set_gap_element_surface(_GAP_ELEMENT *array, int k, _S_ELEMENT *element);
