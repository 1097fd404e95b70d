#include "mesh/edges.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "boundary/cyclic.h"
#include "core/allocate.h"
#include "core/bit_array.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "mesh/mesh_pools.h"
#include "mesh/topology_services.h"

// Open-addressing table of the edges made so far, keyed by the array
// positions of their two end nodes (smaller first). The home slot of an edge
// lies in a band of 2^shift slots owned by its first node, so that elements
// that share nodes search neighbouring slots.
namespace {
struct EdgeSlot {
  uint64_t key;  // 0: empty (node positions are stored plus one)
  _EDGE *edge;
};

struct EdgeTable {
  EdgeSlot *slots = nullptr;
  uint64_t mask = 0;
  uint64_t used = 0;
  int node_bits = 0;  // bits of a node position
  int shift = 0;      // band width of one node: 2^shift slots

  static uint64_t mix(uint64_t k) {
    k *= 0x9E3779B97F4A7C15ULL;
    return k ^ (k >> 29);
  }
  uint64_t home(uint64_t key) const {
    const uint64_t lo = key >> 32, hi = key & 0xffffffffULL;
    return ((lo << shift) + (mix(hi) & ((1ULL << shift) - 1))) & mask;
  }
  void size_for(uint64_t cap) {
    mask = cap - 1;
    int bits = 0;
    while ((1ULL << bits) < cap) bits++;
    shift = bits > node_bits ? bits - node_bits : 0;
  }
  void create(uint64_t nodes_count, uint64_t expected) {
    node_bits = 0;
    while ((1ULL << node_bits) < nodes_count + 1) node_bits++;
    uint64_t cap = 64;
    while (cap < 2 * expected) cap <<= 1;
    slots = static_cast<EdgeSlot *>(CALLOC(cap, sizeof(EdgeSlot), "edge_table"));
    size_for(cap);
    used = 0;
  }
  void destroy() { FREE(&slots, "edge_table"); }
  EdgeSlot *find(uint64_t key) {
    uint64_t i = home(key);
    while (slots[i].key != 0 && slots[i].key != key) i = (i + 1) & mask;
    return &slots[i];
  }
  void grow() {
    EdgeSlot *old = slots;
    uint64_t old_cap = mask + 1;
    slots = static_cast<EdgeSlot *>(CALLOC(2 * old_cap, sizeof(EdgeSlot), "edge_table"));
    size_for(2 * old_cap);
    for (uint64_t i = 0; i < old_cap; i++)
      if (old[i].key != 0) *find(old[i].key) = old[i];
    FREE(&old, "edge_table");
  }
};
}  // namespace

static uint64_t edge_key(const _NODE *a, const _NODE *b) {
  uint64_t ia = static_cast<uint64_t>(a - nodes) + 1, ib = static_cast<uint64_t>(b - nodes) + 1;
  return ia < ib ? (ia << 32) | ib : (ib << 32) | ia;
}

static void create_edge_pools() {
  if (edges_block_list == nullptr) edges_block_list = create_blocked_array_list(sizeof(_EDGE));
  if (edge_pointers_buffer == nullptr) edge_pointers_buffer = create_blocked_array_list(sizeof(_EDGE *));
}

// Finds or makes the edge a-b; returns it and its direction bit.
static _EDGE *edge_of_nodes(EdgeTable &table, _NODE *a, _NODE *b, int *edge_no, _EDGE **head, int *bit) {
  const uint64_t key = edge_key(a, b);
  EdgeSlot *slot = table.find(key);
  if (slot->key != 0) {
    *bit = slot->edge->start == a ? 1 : 0;
    return slot->edge;
  }
  _EDGE *e = static_cast<_EDGE *>(get_element_from_blocked_array(edges_block_list, 1));
  e->number = ++*edge_no;
  e->start = a;
  e->end = b;
  e->next = *head;
  *head = e;
  e->flags &= ~static_cast<uint8_t>(EDGE_FLAG_CONDUCTOR);
  e->nonconformal &= ~1u;
  e->order_flags &= ~2u;
  slot->key = key;
  slot->edge = e;
  if (++table.used * 2 > table.mask + 1) table.grow();
  *bit = 1;
  return e;
}

void define_edges() {
  create_edge_pools();
  int edge_no = 0;
  _EDGE *head = nullptr;
  EdgeTable table;
  table.create(static_cast<uint64_t>(no_nodes), static_cast<uint64_t>(no_nodes) * 8 + 16);
  for (int i = 0; i < no_v_elements; i++) {
    _V_ELEMENT *v = &v_elements[i];
    if (Potential_in_reduced_region == 1 && ((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0) {
      v->edges = nullptr;
      continue;
    }
    const _V_ELEMENT_TYPE *t = v->type;
    v->edges = static_cast<_EDGE **>(get_element_from_blocked_array(edge_pointers_buffer, t->no_edges));
    const int conductor = material_is_conductor(v->material);
    for (int j = 0; j < t->no_edges; j++) {
      _NODE *a = v->nodes[t->edge_nodes[j][0] - 1], *b = v->nodes[t->edge_nodes[j][1] - 1];
      int bit;
      _EDGE *e = edge_of_nodes(table, a, b, &edge_no, &head, &bit);
      v->edges[j] = e;
      if (conductor) e->flags |= EDGE_FLAG_CONDUCTOR;
      set_bit(v->edge_directions, j, bit);
    }
  }
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    const _S_ELEMENT_TYPE *t = s->type;
    s->edges = static_cast<_EDGE **>(get_element_from_blocked_array(edge_pointers_buffer, t->no_edges));
    const int conductor = s->property_type == S_ELEMENT_IMPEDANCE || s->property_type == S_ELEMENT_THIN_CONDUCTOR;
    for (int j = 0; j < t->no_edges; j++) {
      _NODE *a = s->nodes[t->edge_nodes[j][0] - 1], *b = s->nodes[t->edge_nodes[j][1] - 1];
      int bit;
      _EDGE *e = edge_of_nodes(table, a, b, &edge_no, &head, &bit);
      s->edges[j] = e;
      if (conductor) e->flags |= EDGE_FLAG_CONDUCTOR;
      set_bit(&s->edge_directions, j, bit);
    }
  }
  table.destroy();
  edges = head;
  no_edges = edge_no;
  int k = 0;
  for (_EDGE *e = head; e != nullptr; e = e->next) e->number = ++k;
}

void set_potential_region_on_edges() {
  for (_EDGE *e = edges; e != nullptr; e = e->next) e->flags &= ~static_cast<uint8_t>(EDGE_FLAG_TOTAL);
  for (int i = 0; i < no_v_elements; i++) {
    _V_ELEMENT *v = &v_elements[i];
    if (((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0 || v->edges == nullptr) continue;
    for (int j = 0; j < v->type->no_edges; j++) v->edges[j]->flags |= EDGE_FLAG_TOTAL;
  }
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_IMPEDANCE && s->property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    if (s->edges == nullptr) continue;
    for (int j = 0; j < s->type->no_edges; j++) s->edges[j]->flags |= EDGE_FLAG_TOTAL;
  }
}

// Mid-side node index of each edge (by number - 1), -1 for none; lives
// during the conversion only.
static int *edge_node_no = nullptr;

static bool v_element_gets_mid_nodes(const _V_ELEMENT *v) {
  if (v->type->quadratic_type == nullptr) return false;
  if (calculation.electro_static) return true;
  return Phi_gauge == 0 && material_is_conductor(v->material);
}

static bool s_element_listed_for_mid_nodes(const _S_ELEMENT *s) {
  if (s->type->quadratic_type == nullptr) return false;
  if (calculation.electro_static) return true;
  return Phi_gauge == 0 && s->property_type == S_ELEMENT_THIN_CONDUCTOR;
}

static int count_mid_nodes(_MESHED_MODEL *model) {
  edge_node_no = int_allocate(static_cast<unsigned long>(model->no_edges > 0 ? model->no_edges : 1), "edge_node_no");
  for (int i = 0; i < model->no_edges; i++) edge_node_no[i] = -1;
  int c = 0;
  for (int i = 0; i < model->no_v_elements; i++) {
    _V_ELEMENT *v = &model->v_elements[i];
    if (!v_element_gets_mid_nodes(v) || v->edges == nullptr) continue;
    for (int j = 0; j < v->type->no_edges; j++)
      if (edge_node_no[v->edges[j]->number - 1] < 0) edge_node_no[v->edges[j]->number - 1] = c++;
  }
  for (int i = 0; i < model->no_input_s_elements; i++) {
    _S_ELEMENT *s = &model->input_s_elements[i];
    if (!s_element_listed_for_mid_nodes(s) || s->edges == nullptr) continue;
    for (int j = 0; j < s->type->no_edges; j++)
      if (edge_node_no[s->edges[j]->number - 1] < 0) edge_node_no[s->edges[j]->number - 1] = c++;
  }
  return c;
}

void set_mid_node(_EDGE *edge, int number, _NODE *node) {
  node->number = number;
  node->x = 0.5 * (edge->start->x + edge->end->x);
  node->y = 0.5 * (edge->start->y + edge->end->y);
  node->z = 0.5 * (edge->start->z + edge->end->z);
}

// Re-points the node references of the model from old_block[0..n) to
// new_block; the arithmetic is done on addresses so that the freed block is
// never read.
static void repoint_model_nodes(_MESHED_MODEL *model, _NODE *old_block, int n, _NODE *new_block) {
  auto move = [&](_NODE *&p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p), lo = reinterpret_cast<uintptr_t>(old_block);
    if (a >= lo && a < lo + static_cast<uintptr_t>(n) * sizeof(_NODE))
      p = new_block + (a - lo) / sizeof(_NODE);
  };
  for (int i = 0; i < model->no_v_elements; i++) {
    _V_ELEMENT *v = &model->v_elements[i];
    for (int k = 0; k < v->type->no_nodes; k++) move(v->nodes[k]);
  }
  for (int i = 0; i < model->no_input_s_elements; i++) {
    _S_ELEMENT *s = &model->input_s_elements[i];
    for (int k = 0; k < s->type->no_nodes; k++) move(s->nodes[k]);
  }
  int k = 0;
  for (_EDGE *e = model->edges; e != nullptr && k < model->no_edges; e = next_record(e), k++) {
    move(e->start);
    move(e->end);
  }
  _S_ELEMENT *s = model->s_elements;
  for (int i = 0; i < model->no_s_elements && s != nullptr; i++, s = next_record(s))
    for (int m = 0; m < s->type->no_nodes; m++) move(s->nodes[m]);
  for (int i = 0; i < model->no_coincident_nodes && model->coincident_nodes != nullptr; i++)
    move(model->coincident_nodes[i]);
  // Partner lists of the nodes themselves (held in the moved array).
  for (int i = 0; i < model->no_nodes; i++) {
    _NODE_CYCLICS *c = new_block[i].cyclic;
    if (c == nullptr) continue;
    for (int m = 0; m < c->no_entries; m++) move(c->entries[m].node);
  }
  if (nodes == old_block) nodes = new_block;
  shift_external_node_references(model->mesh_no, old_block, n, new_block);
}

void shift_node_address(_MESHED_MODEL *model, _NODE *old_block, _NODE *new_block) {
  model->nodes = new_block;
  repoint_model_nodes(model, old_block, model->no_nodes, new_block);
}

// The mid-side node of an edge in the new nodes, or NULL when the edge has none.
static _NODE *mid_node_of_edge(_EDGE *e, _NODE *first_new, int base) {
  int k = edge_node_no[e->number - 1];
  if (k < 0) return nullptr;
  _NODE *m = &first_new[k];
  if (m->number == 0) set_mid_node(e, base + 1001 + k, m);
  return m;
}

void convert_to_second_order(_MESHED_MODEL *model) {
  const int c = count_mid_nodes(model);
  if (c == 0) {
    FREE(&edge_node_no, "edge_node_no");
    return;
  }
  const int base = ((model->max_node_no - 1) / 1000) * 1000;
  const int old_n = model->no_nodes;
  _NODE *old_block = model->nodes;
  _NODE *grown = static_cast<_NODE *>(
      REALLOC(old_block, static_cast<unsigned long>(old_n + c) * sizeof(_NODE), "nodes_in_add_mid_nodes"));
  for (int i = old_n; i < old_n + c; i++) grown[i] = _NODE{};
  if (grown != old_block) {
    model->nodes = grown;
    repoint_model_nodes(model, old_block, old_n, grown);
  }
  _NODE *first_new = grown + old_n;
  if (v_element_nodes_list == nullptr) v_element_nodes_list = create_blocked_array_list(sizeof(_NODE *));
  if (s_element_nodes_list == nullptr) s_element_nodes_list = create_blocked_array_list(sizeof(_NODE *));
  for (int i = 0; i < model->no_v_elements; i++) {
    _V_ELEMENT *v = &model->v_elements[i];
    if (!v_element_gets_mid_nodes(v) || v->edges == nullptr) continue;
    _V_ELEMENT_TYPE *old_type = v->type, *q = old_type->quadratic_type;
    _NODE **list = static_cast<_NODE **>(get_element_from_blocked_array(v_element_nodes_list, q->no_nodes));
    for (int k = 0; k < old_type->no_nodes; k++) list[k] = v->nodes[k];
    for (int j = 0; j < old_type->no_edges; j++)
      list[old_type->mid_nodes[j] - 1] = mid_node_of_edge(v->edges[j], first_new, base);
    v->nodes = list;
    v->type = q;
  }
  for (int i = 0; i < model->no_input_s_elements; i++) {
    _S_ELEMENT *s = &model->input_s_elements[i];
    _S_ELEMENT_TYPE *old_type = s->type, *q = old_type->quadratic_type;
    if (q == nullptr || s->edges == nullptr) continue;
    if (s->property_type != S_ELEMENT_THIN_CONDUCTOR && edge_node_no[s->edges[0]->number - 1] < 0) continue;
    // Every edge must have its mid-side node; an element touching converted
    // elements along some of its edges only keeps its linear type.
    bool complete = true;
    for (int j = 0; j < old_type->no_edges; j++)
      if (edge_node_no[s->edges[j]->number - 1] < 0) complete = false;
    if (!complete) continue;
    _NODE **list = static_cast<_NODE **>(get_element_from_blocked_array(s_element_nodes_list, q->no_nodes));
    for (int k = 0; k < old_type->no_nodes; k++) list[k] = s->nodes[k];
    for (int j = 0; j < old_type->no_edges; j++)
      list[old_type->mid_nodes[j] - 1] = mid_node_of_edge(s->edges[j], first_new, base);
    s->nodes = list;
    s->type = q;
  }
  model->max_node_no = base + c + 1000;
  model->no_nodes = old_n + c;
  FREE(&edge_node_no, "edge_node_no");
  if (model->next != nullptr) renumber_rotor_mesh(model, model->next);
}

int edge_node_connection(_EDGE *edge, _NODE *a, _NODE *b) {
  if (edge->start == a && edge->end == b) return 1;
  if (edge->start == b && edge->end == a) return -1;
  return 0;
}

int edge_on_line(_EDGE *edge, LINE *line, int mode) {
  if (!node_on_line(edge->start, line, mode) || !node_on_line(edge->end, line, mode)) return 0;
  double d = (line->p2.x - line->p1.x) * (edge->end->x - edge->start->x) +
             (line->p2.y - line->p1.y) * (edge->end->y - edge->start->y) +
             (line->p2.z - line->p1.z) * (edge->end->z - edge->start->z);
  return d > 0.0 ? 1 : -1;
}

int edge_on_s_elements(_EDGE *edge, _S_ELEMENT *elements, int n, int property_type) {
  for (int i = 0; i < n; i++) {
    _S_ELEMENT *s = &elements[i];
    if (s->property_type != property_type || s->edges == nullptr) continue;
    for (int j = 0; j < s->type->no_edges; j++)
      if (s->edges[j] == edge) return 1;
  }
  return 0;
}

static void create_cyclic_pools() {
  if (cyclics_block_list == nullptr) cyclics_block_list = create_blocked_array_list(sizeof(_NODE_CYCLICS));
  if (cyclic_block_list == nullptr) cyclic_block_list = create_blocked_array_list(sizeof(_NODE_CYCLIC));
}

void add_cyclic_edge_index(_EDGE *edge, _EDGE *partner, int condition_index) {
  static_assert(sizeof(_EDGE_CYCLICS) <= sizeof(_NODE_CYCLICS) && sizeof(_EDGE_CYCLIC) <= sizeof(_NODE_CYCLIC),
                "partner records share the node partner pools");
  create_cyclic_pools();
  condition_index &= 3;
  if (edge->cyclic == nullptr)
    edge->cyclic = static_cast<_EDGE_CYCLICS *>(get_element_from_blocked_array(cyclics_block_list, 1));
  _EDGE_CYCLICS *list = edge->cyclic;
  const int n = list->count & 3;
  for (int i = 0; i < n; i++)
    if ((list->entries[i].code & 3) == condition_index) return;
  if (n == 3) {
    error_message("**** edge %d has periodic partners under more than three conditions ****\n", edge->number);
    EXIT(1);
  }
  auto *entries = static_cast<_EDGE_CYCLIC *>(get_element_from_blocked_array(cyclic_block_list, n + 1));
  for (int i = 0; i < n; i++) entries[i] = list->entries[i];
  entries[n].edge = partner;
  entries[n].code = static_cast<unsigned char>(condition_index);
  list->entries = entries;
  list->count = static_cast<unsigned char>((list->count & ~3u) | static_cast<unsigned>(n + 1));
}

void add_cyclic_edge(_EDGE *edge, _EDGE *partner, _CYCLIC *condition) {
  add_cyclic_edge_index(edge, partner, static_cast<int>(condition->number));
}

int node_below_on_axis(_NODE *node) { return node_on_axis(node) && node->z < -distance_for_judgement; }

static _NODE *image_node(_NODE *node, int condition_index) {
  _NODE *p;
  if (cyclics.cyclic != nullptr && condition_index < cyclics.number && cyclics.cyclic[condition_index].kind == 3 &&
      node_below_on_axis(node))
    p = get_cyclic_node(node, condition_index, 0);
  else
    p = get_cyclic_node(node, condition_index, 1);
  return p != nullptr ? p : node;
}

_EDGE *get_cyclic_edge(_EDGE *edge, int condition_index, int *sign) {
  _EDGE_CYCLICS *list = edge->cyclic;
  if (list == nullptr) return nullptr;
  _EDGE *partner = nullptr;
  for (int i = 0; i < (list->count & 3); i++)
    if ((list->entries[i].code & 3) == (condition_index & 3)) {
      partner = list->entries[i].edge;
      break;
    }
  if (sign == nullptr || partner == nullptr) return partner;
  _NODE *a = image_node(edge->start, condition_index), *b = image_node(edge->end, condition_index);
  if (a == partner->start && b == partner->end) {
    *sign = 1;
  } else if (a == partner->end && b == partner->start) {
    *sign = -1;
  } else {
    error_message("**** ERROR in get_cyclic_edge *****\n   start_node=%d, end_node=%d", a->number, b->number);
    EXIT_WITH_DETAILED_MESSAGE(999, "**** ERROR in get_cyclic_edge *****");
  }
  return partner;
}

double edge_length(_EDGE *edge) {
  double dx = edge->end->x - edge->start->x, dy = edge->end->y - edge->start->y, dz = edge->end->z - edge->start->z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

_EDGE *get_edge_with_node_nos(int first, int second, int *direction) {
  for (int i = 0; i < no_edges; i++) {
    _EDGE *e = &edges[i];
    if (e->start == nullptr || e->end == nullptr) continue;
    if (e->start->number == first && e->end->number == second) {
      *direction = 1;
      return e;
    }
    if (e->start->number == second && e->end->number == first) {
      *direction = -1;
      return e;
    }
  }
  return nullptr;
}
