#include "mesh/edges.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/allocate.h"
#include "core/bit_array.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "mesh/cyclic.h"
#include "mesh/mesh_pools.h"
#include "mesh/topology_services.h"

static void create_edge_pools() {
  if (edges_block_list == nullptr) edges_block_list = create_blocked_array_list(sizeof(_EDGE));
  if (edge_pointers_buffer == nullptr) edge_pointers_buffer = create_blocked_array_list(sizeof(_EDGE *));
}

// The edges of the current model from its volume elements, then its input
// surface elements. An edge is made where an element meets its two nodes
// first (element order, then local edge order); it runs the way that element
// lists it, and the list of edges runs from the last made to the first, which
// is also their numbering. The element edges ("slots") are gathered by their
// lower node position and sorted there by the other node and slot, so the
// first slot of every node pair, and with it the numbering, does not depend
// on the threads. Scratch lives in the caller-owned EdgeScratch.
namespace {
struct EdgeScratch {
  std::vector<long> slot_start;     // first slot of each element (volume, then input surface), one more at the end
  std::vector<long> bucket_start;   // first entry of each node position's bucket, one more at the end
  std::vector<int> thread_place;    // per thread and node position: its count, then its next place
  std::vector<uint64_t> bucket;     // (higher node position << 32 | slot << 1 | listed high to low) per slot
  std::vector<int> first_slot;      // per slot: the slot that makes its edge, then that edge's place in the making
  std::vector<uint8_t> makes;       // per slot: bit 0 makes its edge, bit 1 conductor, bit 2 runs as its edge
  std::vector<_EDGE *> edge_at;     // the edges in the order of making
};

// Element k's edge list: volume elements first, then the input surface elements.
struct ElementEdges {
  _NODE **nodes;
  const int (*pairs)[2];
  int count;
  bool conductor;
  bool skipped;  // a volume element of the reduced region: no edges
};

ElementEdges element_edges(long k) {
  if (k < no_v_elements) {
    _V_ELEMENT *v = &v_elements[k];
    const bool skipped = Potential_in_reduced_region == 1 && ((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0;
    return {v->nodes, v->type->edge_nodes, skipped ? 0 : v->type->no_edges, material_is_conductor(v->material) != 0,
            skipped};
  }
  _S_ELEMENT *s = &input_s_elements[k - no_v_elements];
  return {s->nodes, s->type->edge_nodes, s->type->no_edges,
          s->property_type == S_ELEMENT_IMPEDANCE || s->property_type == S_ELEMENT_THIN_CONDUCTOR, false};
}

// Array positions of the two nodes of local edge j.
inline uint32_t node_position(const ElementEdges &el, int j, int end) {
  return static_cast<uint32_t>(el.nodes[el.pairs[j][end] - 1] - nodes);
}

// The slots of every node's bucket, in slot order: each thread counts and
// then places the slots of its own run of elements, the runs in element order.
void gather_edge_slots(EdgeScratch &w, long no_elements, int T) {
  const long n_slots = w.slot_start[static_cast<size_t>(no_elements)];
  const size_t n = static_cast<size_t>(no_nodes);
  w.thread_place.assign(static_cast<size_t>(T) * n, 0);
  w.bucket_start.assign(n + 1, 0);
  w.bucket.resize(static_cast<size_t>(n_slots));
  w.makes.assign(static_cast<size_t>(n_slots), 0);
#pragma omp parallel num_threads(T) if (T > 1)
  {
    const int t = omp_get_thread_num(), nt = omp_get_num_threads();
    const long k0 = no_elements * t / nt, k1 = no_elements * (t + 1) / nt;
    int *place = w.thread_place.data() + static_cast<size_t>(t) * n;
    for (long k = k0; k < k1; k++) {
      const ElementEdges el = element_edges(k);
      for (int j = 0; j < el.count; j++) place[std::min(node_position(el, j, 0), node_position(el, j, 1))]++;
    }
#pragma omp barrier
#pragma omp single
    {
      long at = 0;
      for (size_t i = 0; i < n; i++) {
        w.bucket_start[i] = at;
        for (int u = 0; u < nt; u++) {
          int &c = w.thread_place[static_cast<size_t>(u) * n + i];
          const long m = c;
          c = static_cast<int>(at);
          at += m;
        }
      }
      w.bucket_start[n] = at;
    }
    for (long k = k0; k < k1; k++) {
      const ElementEdges el = element_edges(k);
      const long s0 = w.slot_start[static_cast<size_t>(k)];
      for (int j = 0; j < el.count; j++) {
        const uint32_t a = node_position(el, j, 0), b = node_position(el, j, 1);
        w.bucket[static_cast<size_t>(place[std::min(a, b)]++)] =
            static_cast<uint64_t>(std::max(a, b)) << 32 | static_cast<uint64_t>(s0 + j) << 1 | (a > b ? 1u : 0u);
        if (el.conductor) w.makes[static_cast<size_t>(s0 + j)] = 2;
      }
    }
  }
  w.thread_place = std::vector<int>();
}

inline size_t slot_of(uint64_t entry) { return static_cast<size_t>((entry & 0xffffffffULL) >> 1); }

// Within each node's bucket: the slots of one node pair are consecutive after
// the sort, the first of them makes the edge, which runs as that slot lists
// its nodes; a conductor slot makes it a conductor edge.
void find_first_slots(EdgeScratch &w, int T) {
  w.first_slot.resize(w.bucket.size());
#pragma omp parallel for schedule(dynamic, 2048) num_threads(T) if (T > 1)
  for (int i = 0; i < no_nodes; i++) {
    uint64_t *first = w.bucket.data() + w.bucket_start[static_cast<size_t>(i)];
    uint64_t *last = w.bucket.data() + w.bucket_start[static_cast<size_t>(i) + 1];
    std::sort(first, last);
    for (uint64_t *p = first; p != last;) {
      uint64_t *q = p;
      uint8_t conductor = 0;
      for (; q != last && (*q >> 32) == (*p >> 32); ++q) conductor |= w.makes[slot_of(*q)] & 2u;
      const size_t maker = slot_of(*p);
      for (uint64_t *r = p; r != q; ++r) {
        const size_t s = slot_of(*r);
        w.first_slot[s] = static_cast<int>(maker);
        const unsigned same_way = (*r & 1u) == (*p & 1u) ? 4u : 0u;
        w.makes[s] = static_cast<uint8_t>((w.makes[s] & 2u) | same_way);
      }
      w.makes[maker] = static_cast<uint8_t>(w.makes[maker] | 1u | conductor);
      p = q;
    }
  }
}

void check_edge_slot_range(long n_slots) {
  if (n_slots > INT32_MAX / 2) {
    error_message("*** Error: the elements have %ld edges in all, more than %d. Job stops.\n", n_slots, INT32_MAX / 2);
    EXIT(1);
  }
}
}  // namespace

void define_edges() {
  create_edge_pools();
  const int T = numthreads > 1 ? numthreads : 1;
  const long no_elements = static_cast<long>(no_v_elements) + no_input_s_elements;
  EdgeScratch w;
  w.slot_start.assign(static_cast<size_t>(no_elements) + 1, 0);
  // The elements' edge pointers from the pool, in element order.
  for (long k = 0; k < no_elements; k++) {
    const ElementEdges el = element_edges(k);
    _EDGE **list =
        el.skipped ? nullptr : static_cast<_EDGE **>(get_element_from_blocked_array(edge_pointers_buffer, el.count));
    if (k < no_v_elements)
      v_elements[k].edges = list;
    else
      input_s_elements[k - no_v_elements].edges = list;
    w.slot_start[static_cast<size_t>(k) + 1] = w.slot_start[static_cast<size_t>(k)] + el.count;
  }
  const long n_slots = w.slot_start[static_cast<size_t>(no_elements)];
  check_edge_slot_range(n_slots);
  gather_edge_slots(w, no_elements, T);
  find_first_slots(w, T);
  w.bucket = std::vector<uint64_t>();
  // Places in the order of making: a slot's maker comes before it or is itself.
  int edge_no = 0;
  for (size_t s = 0; s < static_cast<size_t>(n_slots); s++)
    w.first_slot[s] = (w.makes[s] & 1) ? edge_no++ : w.first_slot[static_cast<size_t>(w.first_slot[s])];
  // The edges from the pool in that order.
  w.edge_at.resize(static_cast<size_t>(edge_no));
  for (int c = 0; c < edge_no; c++)
    w.edge_at[static_cast<size_t>(c)] = static_cast<_EDGE *>(get_element_from_blocked_array(edges_block_list, 1));
#pragma omp parallel for schedule(static) num_threads(T) if (T > 1)
  for (long k = 0; k < no_elements; k++) {
    const ElementEdges el = element_edges(k);
    const long s0 = w.slot_start[static_cast<size_t>(k)];
    _EDGE **list = k < no_v_elements ? v_elements[k].edges : input_s_elements[k - no_v_elements].edges;
    unsigned int *bits =
        k < no_v_elements ? v_elements[k].edge_directions : &input_s_elements[k - no_v_elements].edge_directions;
    for (int j = 0; j < el.count; j++) {
      const long s = s0 + j;
      _NODE *a = el.nodes[el.pairs[j][0] - 1];
      const int c = w.first_slot[static_cast<size_t>(s)];
      _EDGE *e = w.edge_at[static_cast<size_t>(c)];
      if (w.makes[static_cast<size_t>(s)] & 1) {
        // This slot makes the edge: the head of the list before it came next.
        e->number = edge_no - c;
        e->start = a;
        e->end = el.nodes[el.pairs[j][1] - 1];
        e->next = c > 0 ? w.edge_at[static_cast<size_t>(c) - 1] : nullptr;
        e->flags &= ~static_cast<uint8_t>(EDGE_FLAG_CONDUCTOR);
        if (w.makes[static_cast<size_t>(s)] & 2) e->flags |= EDGE_FLAG_CONDUCTOR;
        e->nonconformal &= ~1u;
        e->order_flags &= ~2u;
      }
      list[j] = e;
      set_bit(bits, j, (w.makes[static_cast<size_t>(s)] >> 2) & 1);
    }
  }
  edges = edge_no > 0 ? w.edge_at[static_cast<size_t>(edge_no) - 1] : nullptr;
  no_edges = edge_no;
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
// never read. Only the model holds node references here: the node array moves
// only in the topology pass, before the sliding faces are set up and before
// the deformed-mesh nodes are read.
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
  // The mid-side nodes are numbered base + 1001 on: they must stay within
  // the int range of node numbers.
  if (static_cast<long long>(base) + 1000 + c > INT_MAX) {
    error_message("**** The %d mid-side nodes of the second-order mesh are numbered above its largest node number %d "
                  "and would run past 2147483647: renumber the mesh's nodes lower. ****\n",
                  c, model->max_node_no);
    EXIT(1);
  }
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
