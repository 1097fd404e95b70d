/*
 * Shrinks the mesh in memory to the parts still needed during the solve, and restores it
 * afterwards. data_compress marks the elements to keep with their nodes and edges, numbers them,
 * frees the full arrays, then reads the mesh and potentials files again, storing the marked
 * records and passing over the others. The map arrays link old positions to new ones through all
 * these steps, so marking must be finished before numbering, and numbering before reading.
 * data_expand drops the reduced arrays and reads both files in full, so the files must still match
 * the mesh that was compressed.
 */
#include "dofs/mesh_reduction.h"

#include <cstdint>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh_io/binary_check.h"
#include "mesh_io/mesh_data_file.h"
#include "mesh/meshed_model.h"
#include "motion/deformed_nodes.h"
#include "dofs/potentials_file.h"
#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "input/source_records.h"

// Counts of what is kept, indexed by the C_ constants below. While numbering runs, each count is
// also the next free position.
int compressed_data[7] = {0, 0, 0, 0, 0, 0, 0};
// Sums of the node and edge references of all kept elements: the sizes of the two shared pointer
// pools.
int no_node_pointers = 0;
int no_edge_pointers = 0;
int data_compressed = 0;

// Hooks for code that holds its own references to elements or nodes; data_compress skips those
// left null.
_MESH_REDUCTION_HOLDERS mesh_reduction_holders = {nullptr, nullptr, nullptr};

namespace {

enum { C_V = 0, C_S = 1, C_NODES = 2, C_EDGES = 3, C_LISTS = 4, C_ENTRIES = 5, C_INPUT_S = 6 };

// One map per array, from full position to reduced position. An entry is -1 when dropped, 0 when
// marked, and its new position after numbering.
int *f_v_elements = nullptr, *f_s_elements = nullptr, *f_input_s_elements = nullptr;
int *f_nodes = nullptr, *f_edges = nullptr;
// Sizes of the full arrays, noted before anything is freed; the file's counts are checked against
// them while reading.
int full_nodes = 0, full_edges = 0, full_v = 0, full_s = 0, full_input_s = 0;

// The reduced arrays and pools (owned here until data_expand).
_NODE *r_nodes = nullptr;
_EDGE *r_edges = nullptr;
_V_ELEMENT *r_v_elements = nullptr;
_S_ELEMENT *r_s_elements = nullptr;
_S_ELEMENT *r_input_s_elements = nullptr;
_NODE **r_node_pointers = nullptr;
_EDGE **r_edge_pointers = nullptr;

int *map_allocate(int n, const char *name) {
  int *map = int_allocate(static_cast<unsigned long>(n), name);
  for (int i = 0; i < n; i++) map[i] = -1;
  return map;
}

// Marks an element with its nodes and edges. Its references are turned into positions by
// subtracting the full arrays' bases, so this works only while those arrays exist.
template <class E>
void mark_element(E *e, int no_nodes_of_type, int no_edges_of_type, int *map, long index) {
  // Several rules may pick the same element; returning here keeps its references from being
  // counted twice in the pool sizes.
  if (map[index] == 0) return;
  map[index] = 0;
  for (int k = 0; k < no_nodes_of_type; k++) f_nodes[e->nodes[k] - nodes] = 0;
  no_node_pointers += no_nodes_of_type;
  if (e->edges != nullptr) {
    for (int k = 0; k < no_edges_of_type; k++) f_edges[e->edges[k] - edges] = 0;
    no_edge_pointers += no_edges_of_type;
  }
}

// Tells whether an element is needed again while solving: its magnetic law has a type other than
// 0, its material depends on temperature, or it takes part in a coil, sliding or mesh motion.
bool changes_during_solve(const _V_ELEMENT *v) {
  const _MAT_PROPERTY *m = v->material;
  if (m != nullptr && m->magnetic != nullptr && m->magnetic->type != 0) return true;
  if (m != nullptr && (m->flags2 & MAT_FLAG2_T_DEPEND_MASK)) return true;
  // Bits 6 and 7 of the flags, which input_necessary_mesh fills from a two-bit value of the file.
  if (calculation.coil_motion == 1 && (v->flags & 0xC0)) return true;
  if (calculation.sliding_motion == 1 && (v->flags & V_ELEMENT_FLAG_SLIDING)) return true;
  if (calculation.mesh_motion == 1 && m != nullptr && ((m->flags >> MAT_FLAG_MOTION_SHIFT) & 3) == 2) return true;
  return false;
}

// Handed to the keep hook. The element must belong to v_elements, as its position comes from the
// pointer difference.
void keep_v_element(_V_ELEMENT *v) {
  mark_element(v, v->type->no_nodes, v->type->no_edges, f_v_elements, v - v_elements);
}

// Gives marked entries consecutive positions in their old order: {-1, 0, -1, 0} becomes {-1, 0,
// -1, 1} with count 2. It may run only once per map, because the first kept entry holds 0 again
// afterwards and would be taken as merely marked.
void number_marked(int *map, int n, int *count) {
  for (int i = 0; i < n; i++)
    if (map[i] == 0) map[i] = (*count)++;
}

// Marks by all rules first, then numbers and counts. The rules add up: an element stays when at
// least one of them asks for it.
void necessary_data() {
  if (calculation.electro_static == 0 && calculation.thermal_static == 0)
    for (int i = 0; i < no_v_elements; i++)
      if (changes_during_solve(&v_elements[i]))
        mark_element(&v_elements[i], v_elements[i].type->no_nodes, v_elements[i].type->no_edges, f_v_elements, i);
  // In these runs all volume elements stay, whatever their material.
  if ((calculation.electro_static != 0 && calculation.TEMP_DEPEND != 0) || node_potential_mesh_deforms())
    for (int i = 0; i < no_v_elements; i++)
      mark_element(&v_elements[i], v_elements[i].type->no_nodes, v_elements[i].type->no_edges, f_v_elements, i);
  if (mesh_reduction_holders.keep != nullptr) mesh_reduction_holders.keep(keep_v_element);
  // The nodes a deformed-mesh motion moves stay, so that its lists follow them.
  if (calculation.mesh_motion == 1) mark_deformed_nodes(nodes, f_nodes);
  if (calculation.coil_motion == 1)
    for (int i = 0; i < no_s_elements; i++)
      mark_element(&s_elements[i], s_elements[i].type->no_nodes, s_elements[i].type->no_edges, f_s_elements, i);
  // A deformed mesh's electrode, charge and heat-transfer surfaces are
  // integrated again where their nodes stand at every step.
  if (node_potential_mesh_deforms())
    for (int i = 0; i < no_input_s_elements; i++)
      mark_element(&input_s_elements[i], input_s_elements[i].type->no_nodes, input_s_elements[i].type->no_edges,
                   f_input_s_elements, i);
  if (calculation.AC != 0)
    for (int i = 0; i < no_input_s_elements; i++)
      if (input_s_elements[i].property_type == S_ELEMENT_IMPEDANCE)
        mark_element(&input_s_elements[i], input_s_elements[i].type->no_nodes, input_s_elements[i].type->no_edges,
                     f_input_s_elements, i);
  // No marking may follow from here on: mark_element would overwrite a new position with 0.
  number_marked(f_v_elements, no_v_elements, &compressed_data[C_V]);
  number_marked(f_s_elements, no_s_elements, &compressed_data[C_S]);
  number_marked(f_input_s_elements, no_input_s_elements, &compressed_data[C_INPUT_S]);
  // Nodes and edges are numbered here and not by number_marked, so that the potential list of each
  // kept one is counted in the same pass.
  for (int i = 0; i < no_nodes; i++)
    if (f_nodes[i] == 0) {
      f_nodes[i] = compressed_data[C_NODES]++;
      necessary_potential(nodes[i].potential);
    }
  for (int i = 0; i < no_edges; i++)
    if (f_edges[i] == 0) {
      f_edges[i] = compressed_data[C_EDGES]++;
      necessary_potential(edges[i].potential);
    }
  // Lists that hang on sources, power supplies and the network map rather than on nodes or edges
  // are needed as well and enter the same totals.
  for_each_source_list([](_FIELD_SOURCE *, int, _POTENTIAL **p) { necessary_potential(*p); });
  if (circuit.flag == 1)
    for (int i = 0; i < circuit.no_power_supplies; i++) necessary_potential(circuit.power_supplies[i].potential);
  int network_entries = 0;
  compressed_data[C_LISTS] += network_map_lists(&network_entries);
  compressed_data[C_ENTRIES] += network_entries;
}

// Map lookup of a stored position that must have been kept.
int kept(_FFILE *f, const int *map, int offset, int p, int limit, const char *what) {
  // p counts within one model while the map covers all models: with offset 100, p = 5 looks up
  // entry 105. The range is tested first so that a damaged file cannot index outside the map.
  if (p < 0 || p >= limit) bin_mismatch(f, "%s position %d is not in 0 .. %d", what, p, limit - 1);
  int k = map[offset + p];
  if (k < 0) bin_mismatch(f, "a kept element refers to a %s that is not kept", what);
  return k;
}

// Reads the mesh file from start to end and stores only the marked records. The file is
// sequential, so each dropped record must be passed over by exactly its length, or everything
// after it is misread.
void input_necessary_mesh() {
  _FFILE *f = ffile_mesh_data;
  ffile_open(f, "r");
  bin_begin(f);
  bin_skip(f, MESH_FILE_HEADER_BYTES);
  r_node_pointers = static_cast<_NODE **>(CALLOC(no_node_pointers, sizeof(_NODE *), "node_pointers"));
  r_edge_pointers = static_cast<_EDGE **>(CALLOC(no_edge_pointers, sizeof(_EDGE *), "edge_pointers"));
  r_nodes = static_cast<_NODE *>(CALLOC(compressed_data[C_NODES], sizeof(_NODE), "nodes"));
  r_edges = static_cast<_EDGE *>(CALLOC(compressed_data[C_EDGES], sizeof(_EDGE), "edges"));
  r_v_elements = static_cast<_V_ELEMENT *>(CALLOC(compressed_data[C_V], sizeof(_V_ELEMENT), "v_elements"));
  r_s_elements = static_cast<_S_ELEMENT *>(CALLOC(compressed_data[C_S], sizeof(_S_ELEMENT), "s_elements"));
  r_input_s_elements =
      static_cast<_S_ELEMENT *>(CALLOC(compressed_data[C_INPUT_S], sizeof(_S_ELEMENT), "input_s_elements"));
  // Next free places in the two pools. Each kept element takes as many as its type has nodes and
  // edges, so the pools must not be moved or freed while elements point into them.
  _NODE **node_slot = r_node_pointers;
  _EDGE **edge_slot = r_edge_pointers;
  const _NODE **node_end = const_cast<const _NODE **>(r_node_pointers + no_node_pointers);
  const _EDGE **edge_end = const_cast<const _EDGE **>(r_edge_pointers + no_edge_pointers);
  int on = 0, oe = 0, ov = 0, os = 0, oi = 0;  // offsets of the model in the full arrays
  bool first_model = true;
  for (_MESHED_MODEL *m = global_model; m != nullptr; m = m->next) {
    int h[20];
    for (int &v : h) v = bin_int(f);
    const int N = h[7], E = h[8], V = h[9], S = h[10], I = h[11], G = h[14];
    // Checked before the loops, because on + i and its counterparts index the maps directly.
    if (N < 0 || E < 0 || V < 0 || S < 0 || I < 0 || G < 0 || on + N > full_nodes || oe + E > full_edges ||
        ov + V > full_v || os + S > full_s || oi + I > full_input_s)
      bin_mismatch(f, "its model counts differ from the mesh it was read into");
    mesh_file_set_limits(N, E);
    for (int i = 0; i < N; i++) {
      int k = f_nodes[on + i];
      if (k < 0)
        skip_a_node(f);
      else
        input_a_node(&r_nodes[k], r_nodes, f, 1);
    }
    for (int i = 0; i < E; i++) {
      int k = f_edges[oe + i];
      if (k < 0) {
        skip_an_edge(f);
        continue;
      }
      _EDGE *e = &r_edges[k];
      e->number = bin_int(f);
      e->start = &r_nodes[kept(f, f_nodes, on, bin_int(f), N, "node")];
      e->end = &r_nodes[kept(f, f_nodes, on, bin_int(f), N, "node")];
      // Packs six file values into bits 0, 1, 2, 3-4, 5 and 6: the values 1, 0, 1, 2, 0, 1 give 1
      // + 4 + 16 + 64 = 85. Each read is a statement of its own, which fixes the order of the
      // reads.
      uint8_t flags = 0;
      flags |= static_cast<uint8_t>(bin_int(f) & 1);
      flags |= static_cast<uint8_t>((bin_int(f) & 1) << 1);
      flags |= static_cast<uint8_t>((bin_int(f) & 1) << 2);
      flags |= static_cast<uint8_t>((bin_int(f) & 3) << 3);
      flags |= static_cast<uint8_t>((bin_int(f) & 1) << 5);
      flags |= static_cast<uint8_t>((bin_int(f) & 1) << 6);
      e->flags = flags;
      skip_cyclic_edge(f);
      e->nonconformal = static_cast<uint8_t>(bin_int(f) & 1);
    }
    for (int i = 0; i < V; i++) {
      int k = f_v_elements[ov + i];
      if (k < 0) {
        // Passes over the same fields that a kept element reads below: the number, the type id,
        // the nodes, then the edges with two direction words if present. The last 52 bytes are the
        // material (4), two flag values (8), the volume (8), 24 unused bytes and two more flag
        // values (8). A change to one branch has to be made in the other.
        bin_skip(f, 4);
        int id = bin_int(f);
        _V_ELEMENT_TYPE *t = id >= 0 ? get_v_element_type_of_id(static_cast<unsigned>(id)) : nullptr;
        if (t == nullptr) bin_mismatch(f, "volume element type id %d is unknown", id);
        bin_skip(f, 4L * t->no_nodes);
        if (bin_int(f)) bin_skip(f, 4L * t->no_edges + 8);
        bin_skip(f, 52);
        continue;
      }
      _V_ELEMENT *v = &r_v_elements[k];
      v->number = bin_int(f);
      int id = bin_int(f);
      v->type = id >= 0 ? get_v_element_type_of_id(static_cast<unsigned>(id)) : nullptr;
      if (v->type == nullptr) bin_mismatch(f, "volume element type id %d is unknown", id);
      // Tested before the slots are handed out, so that nothing is written past the end of the
      // pool.
      if (node_slot + v->type->no_nodes > const_cast<_NODE **>(node_end))
        bin_mismatch(f, "its kept elements hold more nodes than the marked ones");
      v->nodes = node_slot;
      node_slot += v->type->no_nodes;
      for (int n = 0; n < v->type->no_nodes; n++) v->nodes[n] = &r_nodes[kept(f, f_nodes, on, bin_int(f), N, "node")];
      if (bin_int(f)) {
        if (edge_slot + v->type->no_edges > const_cast<_EDGE **>(edge_end))
          bin_mismatch(f, "its kept elements hold more edges than the marked ones");
        v->edges = edge_slot;
        edge_slot += v->type->no_edges;
        // Edge positions are stored from 1 and node positions from 0, hence the subtraction here
        // only.
        for (int n = 0; n < v->type->no_edges; n++)
          v->edges[n] = &r_edges[kept(f, f_edges, oe, bin_int(f) - 1, E, "edge")];
        v->edge_directions[0] = static_cast<uint32_t>(bin_int(f));
        v->edge_directions[1] = static_cast<uint32_t>(bin_int(f));
      }
      int material = bin_int(f);
      // -1 stands for an element without material, which gets a null pointer and the id 0.
      if (material < -1 || material >= no_mat_properties) bin_mismatch(f, "material position %d", material);
      v->material = material >= 0 ? &mat_properties[material] : nullptr;
      v->material_id = v->material != nullptr ? v->material->id : 0;
      // The flags are gathered in a local variable because their parts lie on both sides of the
      // volume in the file: bits 4-5 and 6-7 first, then bit 0 and bits 1-3.
      uint8_t flags = static_cast<uint8_t>((bin_int(f) & 3) << 4);
      flags |= static_cast<uint8_t>((bin_int(f) & 3) << 6);
      v->volume = bin_double(f);
      bin_skip(f, 24);
      flags |= static_cast<uint8_t>(bin_int(f) & 1);
      flags |= static_cast<uint8_t>((bin_int(f) & 7) << 1);
      v->flags = flags;
    }
    for (int pass = 0; pass < 2; pass++) {
      const int count = pass == 0 ? S : I;
      const int offset = pass == 0 ? os : oi;
      int *map = pass == 0 ? f_s_elements : f_input_s_elements;
      _S_ELEMENT *out = pass == 0 ? r_s_elements : r_input_s_elements;
      for (int i = 0; i < count; i++) {
        int k = map[offset + i];
        if (k < 0) {
          skip_s_element(f);
          continue;
        }
        // The maps are shifted to the present model, since the file's positions start again with
        // each model. The call moves both pool cursors on.
        input_s_element(&out[k], r_nodes, r_edges, f, &node_slot, &edge_slot, f_nodes + on, f_edges + oe);
        if (node_slot > r_node_pointers + no_node_pointers || edge_slot > r_edge_pointers + no_edge_pointers)
          bin_mismatch(f, "its kept surface elements hold more nodes or edges than the marked ones");
      }
    }
    // None of these are kept, but they have to be read past to reach the next model.
    for (int i = 0; i < G; i++) skip_gap_element(f);
    // The boundary elements follow the first model only; looking for them after another model
    // would shift the reading.
    if (first_model) {
      int b = bin_check_count(f, bin_int(f), 20, -1, "boundary-element count");
      for (int i = 0; i < b; i++) skip_s_element(f);
      first_model = false;
    }
    // The maps cover all models in list order, so the offsets grow by the full counts of the file,
    // not by the kept ones.
    on += N;
    oe += E;
    ov += V;
    os += S;
    oi += I;
  }
  bin_end(f);
  ffile_close(f);
}

// Runs after the mesh has been read, because it passes the reduced nodes and edges along with the
// maps and the totals counted by necessary_data.
void input_necessary_potentials() {
  _FFILE *f = ffile_potentials;
  ffile_open(f, "r");
  read_potentials_map(f, {r_nodes, compressed_data[C_NODES], r_edges, compressed_data[C_EDGES], f_nodes, f_edges,
                          full_nodes, full_edges, compressed_data[C_LISTS], compressed_data[C_ENTRIES]});
  bin_end(f);
  ffile_close(f);
}

void free_reduced() {
  FREE(&r_nodes, "nodes");
  FREE(&r_edges, "edges");
  FREE(&r_v_elements, "v_elements");
  FREE(&r_s_elements, "s_elements");
  FREE(&r_input_s_elements, "input_s_elements");
  FREE(&r_node_pointers, "node_pointers");
  FREE(&r_edge_pointers, "edge_pointers");
}

}  // namespace

// Adds one list and its entries to the totals that are later passed on for reading the potentials.
// An object without a list adds nothing.
void necessary_potential(_POTENTIAL *p) {
  if (p == nullptr) return;
  compressed_data[C_LISTS]++;
  compressed_data[C_ENTRIES] += p->count;
}

// Replaces the full mesh by the reduced one. The global pointers and counts change only at the
// end, after both files have been read.
void data_compress() {
  for (int &c : compressed_data) c = 0;
  no_node_pointers = no_edge_pointers = 0;
  full_nodes = no_nodes;
  full_edges = no_edges;
  full_v = no_v_elements;
  full_s = no_s_elements;
  full_input_s = no_input_s_elements;
  f_v_elements = map_allocate(no_v_elements, "f_v_elements");
  f_s_elements = map_allocate(no_s_elements, "f_s_elements");
  f_input_s_elements = map_allocate(no_input_s_elements, "f_input_s_elements");
  f_nodes = map_allocate(no_nodes, "f_nodes");
  f_edges = map_allocate(no_edges, "f_edges");
  necessary_data();
  const _MESH_REDUCTION_HOLDERS &holders = mesh_reduction_holders;
  // The hooks see the old bases before the arrays are freed, and the new bases with the maps after
  // reading, so that references held elsewhere can be carried over.
  if (holders.to_indices != nullptr) holders.to_indices(v_elements, nodes);
  _NODE *const full_nodes_base = nodes;  // only the lists' offsets from it are taken
  free_mesh_file_arrays(global_model);
  free_potential_pools();
  free_reduced();
  input_necessary_mesh();
  input_necessary_potentials();
  if (holders.to_pointers != nullptr) holders.to_pointers(r_v_elements, r_nodes, f_v_elements, f_nodes);
  // Must come before the maps are freed below, as it needs the node map.
  if (calculation.mesh_motion == 1) renumber_deformed_nodes(full_nodes_base, r_nodes, f_nodes);
  FREE(&f_v_elements, "f_v_elements");
  FREE(&f_s_elements, "f_s_elements");
  FREE(&f_input_s_elements, "f_input_s_elements");
  FREE(&f_nodes, "f_nodes");
  FREE(&f_edges, "f_edges");
  // From here the global names and the r_ names point to the same memory, which is freed through
  // the r_ names.
  nodes = r_nodes;
  edges = r_edges;
  v_elements = r_v_elements;
  s_elements = r_s_elements;
  input_s_elements = r_input_s_elements;
  no_v_elements = compressed_data[C_V];
  no_s_elements = compressed_data[C_S];
  no_nodes = compressed_data[C_NODES];
  no_edges = compressed_data[C_EDGES];
  total_no_potentials = compressed_data[C_LISTS];
  total_no_variables = compressed_data[C_ENTRIES];
  no_input_s_elements = compressed_data[C_INPUT_S];
  data_compressed = 1;
}

// Undoes data_compress by reading the complete mesh and then the potentials from their files; it
// does nothing when no reduction was made.
void data_expand() {
  if (!data_compressed) return;
  free_reduced();
  free_potential_pools();
  // These still point to the reduced arrays just freed, so they are cleared before the mesh is
  // read again.
  nodes = nullptr;
  edges = nullptr;
  v_elements = nullptr;
  s_elements = nullptr;
  input_s_elements = nullptr;
  input_mesh_file(global_model);
  ffile_open(ffile_potentials, "r");
  input_potentials(ffile_potentials);
  bin_end(ffile_potentials);
  ffile_close(ffile_potentials);
}
