/*
 * Writes the meshed models to the binary mesh file and reads them back. Pointers travel as values
 * within one model: nodes, materials and gap neighbours as array positions, edges as their
 * numbers; the reader turns them back into addresses. The writer counts the node, edge and partner
 * slots of each model, and the reader allocates pools of that size and hands slices of them to the
 * records. Writer and reader must agree word for word. The file-level pointers, limits and
 * counters describe the model in hand, so models are read one after another in chain order.
 */
#include "mesh_io/mesh_data_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/section_stub.h"
#include "materials/mat_property.h"
#include "mesh_io/binary_check.h"
#include "mesh/gap_element.h"
#include "mesh/mesh_pools.h"

// The node count is not kept in the side; it is taken from the type of the gap element's surface.
// The surface must therefore be set before a side that has an element is asked for. Returns 0 and
// a count of 0 for a side without an element.
int gap_element_side(_GAP_ELEMENT *array, int k, int side, GAP_ELEMENT_SIDE *out) {
  const _GAP_SIDE &g = array[k].side[side];
  out->element = g.element;
  out->face = g.face;
  out->start = g.rotation;
  out->no_nodes = g.element != nullptr ? array[k].surface->type->no_nodes : 0;
  out->nodes = g.face_nodes;
  return g.element != nullptr ? 1 : 0;
}
// Stores the node pointer list itself, not a copy, so the list must live as long as the gap
// element. The direction is not taken from `in` but follows from the side: 1 for GAP_LOWER, 0 for
// the other.
void set_gap_element_side(_GAP_ELEMENT *array, int k, int side, const GAP_ELEMENT_SIDE *in) {
  _GAP_SIDE &g = array[k].side[side];
  g.element = in->element;
  g.face = static_cast<unsigned char>(in->face);
  g.rotation = static_cast<unsigned char>(in->start);
  g.direction = side == GAP_LOWER ? 1 : 0;
  g.face_nodes = in->nodes;
}

SlidingSurfaceSection sliding_surface_section = {nullptr, nullptr};

// The sliding faces write and read their own section; every run installs
// both before it reads the control input.
void output_sliding_surface(_FFILE *file) {
  // Without the section's writer the file would lack a part that the reader of a sliding run goes
  // on to read, so the run is handed to service_not_installed instead.
  if (sliding_surface_section.write == nullptr)
    service_not_installed("The mesh file", "the writer of the sliding-surface section");
  sliding_surface_section.write(file);
}
void input_sliding_surface(_FFILE *file, _MESHED_MODEL *first) {
  if (sliding_surface_section.read == nullptr)
    service_not_installed("The mesh file", "the reader of the sliding-surface section");
  sliding_surface_section.read(file, first);
}

_S_ELEMENT *gap_element_surface(_GAP_ELEMENT *array, int k) { return array[k].surface; }

// Decides whether a node record carries two more words. The file does not say which form it has,
// so it must be read under the same three settings it was written with; otherwise the words after
// the coordinates are taken for the wrong fields.
int mesh_file_long_node_records() {
  return (calculation.electro_static != 0 || calculation.dielectric != 0 || calculation.ac_type4 != 0) ? 1 : 0;
}

// Bytes of a node record before its partner count: the number (4), three coordinates (24) and
// eleven words (44) make 72, and the two words of the long form make 80. A word added to
// write_node has to be added here and in input_a_node as well.
long mesh_file_node_record_bytes() { return mesh_file_long_node_records() ? 80 : 72; }

namespace {

// Smallest records, for the size checks of counts.
constexpr long MIN_NODE_BYTES = 76;
// Nine words, the partner count and the nonconforming mark: 11 x 4 = 44, for an edge without
// partners.
constexpr long MIN_EDGE_BYTES = 44;
// Number and type (8), the has-edges flag (4) and the tail (52). The node positions are left out
// because their count depends on the type, so this is a lower bound.
constexpr long MIN_V_ELEMENT_BYTES = 64;
// Number, property type, property, type id and has-edges flag, again without the nodes.
constexpr long MIN_S_ELEMENT_BYTES = 20;
// The surface position and the two volume positions; a side without a volume element adds nothing.
constexpr long MIN_GAP_BYTES = 12;

// ---- writing ----------------------------------------------------------------

_FFILE *out_file = nullptr;

// The bytes of a run of records, formed in memory by one thread and written
// whole. A node that is not one of the model's stops the writing: the first
// such node is kept (its record's bytes are not complete) and reported once
// the records before it have been checked.
struct PackedRecords {
  std::vector<char> bytes;  // bytes[0, used) are packed; the rest is room
  size_t used = 0;
  bool foreign = false;
  int foreign_number = 0;
  // Appends the value in the machine's own byte order. The room doubles, starting at 65536 bytes,
  // and a value is at most 8 bytes as used here, so one resize is enough. `used`, not the vector's
  // size, tells how much is valid.
  template <class T>
  void put_value(T v) {
    if (used + sizeof(v) > bytes.size()) bytes.resize(std::max<size_t>(2 * bytes.size(), 65536));
    memcpy(bytes.data() + used, &v, sizeof(v));
    used += sizeof(v);
  }
  void put_int(int v) { put_value(v); }
  void put_double(double v) { put_value(v); }
};

// Writes the packed bytes to the file and clears them; a foreign node stops the run.
void write_packed(PackedRecords &out) {
  if (out.foreign) {
    error_message("**** Node %d is not a node of its mesh model: mesh_data cannot be written ****\n",
                  out.foreign_number);
    EXIT(1);
  }
  if (out.used > 0) blocked_write(out.bytes.data(), 1, out.used, out_file);
  // The vector keeps its size, so the next run packed into this buffer needs no new allocation.
  out.used = 0;
}

// The k-th record of a list that is either linked through `next` or a plain
// array (records read back from the file are arrays with no links).
template <class T>
std::vector<T *> records_of(T *head, int n) {
  std::vector<T *> v;
  v.reserve(n > 0 ? n : 0);
  T *r = head;
  // Stops at n records or at the end of the links, whichever comes first, so a list shorter than
  // its count gives a shorter vector.
  for (int i = 0; i < n && r != nullptr; i++) {
    v.push_back(r);
    r = next_record(r);
  }
  return v;
}

// Positions of a model's nodes in the file: own nodes, then coincident ones.
struct NODE_POSITIONS {
  _NODE *own = nullptr;
  int no_own = 0;
  std::unordered_map<const _NODE *, int> coincident;
  int position(const _NODE *node, PackedRecords &out) const {
    // With 100 own nodes the first has position 0, the last 99, and the third coincident copy 102.
    // A node of another model is in neither range and counts as foreign. The map is not changed
    // after it has been filled, so the packing threads can share it; what is noted goes into the
    // thread's own buffer.
    if (node >= own && node < own + no_own) return static_cast<int>(node - own);
    auto it = coincident.find(node);
    if (it != coincident.end()) return it->second;
    // The first foreign node is kept, so the message names the one met first in this run; a null
    // node is reported as number 0.
    if (!out.foreign) {
      out.foreign = true;
      out.foreign_number = node != nullptr ? node->number : 0;
    }
    return 0;
  }
};

// Unpacks the bit fields of flags and state into one int each. The order of the words is what
// input_a_node relies on: the mesh number from bits 14 to 16 goes out before sliding_face, and
// bits 6 to 9 after it. State bits outside the fields written here are lost and come back as zero.
void write_node(const _NODE *n, const NODE_POSITIONS &positions, PackedRecords &out) {
  out.put_int(n->number);
  out.put_double(n->x);
  out.put_double(n->y);
  out.put_double(n->z);
  if (mesh_file_long_node_records()) {
    out.put_int(n->flags & 1);
    out.put_int(n->surface_flags & 1);
  }
  out.put_int((n->flags >> 1) & 1);
  out.put_int(n->Bn0);
  out.put_int(n->Ht0);
  out.put_int(static_cast<int>(n->state & 1u));
  out.put_int(static_cast<int>((n->state >> 1) & 3u));
  out.put_int(static_cast<int>((n->state >> 14) & 7u));
  out.put_int(n->sliding_face);
  out.put_int(static_cast<int>((n->state >> 6) & 1u));
  out.put_int(static_cast<int>((n->state >> 7) & 1u));
  out.put_int(static_cast<int>((n->state >> 8) & 1u));
  out.put_int(static_cast<int>((n->state >> 9) & 1u));
  int p = n->cyclic != nullptr ? n->cyclic->no_entries : 0;
  out.put_int(p);
  for (int i = 0; i < p; i++) {
    const _NODE_CYCLIC &c = n->cyclic->entries[i];
    // Partner positions are stored from 1, unlike the node positions of edges and elements, which
    // start at 0.
    out.put_int(positions.position(c.node, out) + 1);
    // The low two bits give an index 0 to 3 and bit 2 the sign. Code 5 has index 1 with bit 2 set
    // and is written as 2; code 1 has the same index without it and is written as -2. The added 1
    // keeps index 0 apart from its negative.
    int index = (c.code & 3) + 1;
    out.put_int(((c.code >> 2) & 1) ? index : -index);
  }
}

// Edges are referred to by number, and the reader finds them as edges[number - 1]. The numbers of
// a model must therefore run from 1 in the order in which its edge records are written.
void write_edge(const _EDGE *e, const NODE_POSITIONS &positions, PackedRecords &out) {
  out.put_int(e->number);
  out.put_int(positions.position(e->start, out));
  out.put_int(positions.position(e->end, out));
  out.put_int(e->flags & 1);
  out.put_int((e->flags >> 1) & 1);
  out.put_int((e->flags >> 2) & 1);
  out.put_int((e->flags >> 3) & 3);
  out.put_int((e->flags >> 5) & 1);
  out.put_int((e->flags >> 6) & 1);
  // The count shares its byte with other bits, and two bits hold at most 3 partners, which is the
  // limit the reader applies.
  int p = e->cyclic != nullptr ? (e->cyclic->count & 3) : 0;
  out.put_int(p);
  for (int i = 0; i < p; i++) {
    out.put_int(e->cyclic->entries[i].edge->number);
    out.put_int(e->cyclic->entries[i].code & 3);
  }
  out.put_int(e->nonconformal & 1);
}

// No node or edge count is written; the reader gets both from the type id, which is why that id
// comes before the lists.
void write_v_element(const _V_ELEMENT *v, const NODE_POSITIONS &positions, PackedRecords &out) {
  out.put_int(v->number);
  out.put_int(v->type->id);
  for (int i = 0; i < v->type->no_nodes; i++) out.put_int(positions.position(v->nodes[i], out));
  out.put_int(v->edges != nullptr ? 1 : 0);
  if (v->edges != nullptr) {
    for (int i = 0; i < v->type->no_edges; i++) out.put_int(v->edges[i]->number);
    out.put_int(static_cast<int>(v->edge_directions[0]));
    out.put_int(static_cast<int>(v->edge_directions[1]));
  }
  // The material goes out as its place in mat_properties, -1 for none, so the file fits a run with
  // the same material table in the same order.
  out.put_int(v->material != nullptr ? static_cast<int>(v->material - mat_properties) : -1);
  out.put_int((v->flags >> 4) & 3);
  out.put_int((v->flags >> 6) & 3);
  out.put_double(v->volume);
  for (int k = 0; k < 3; k++) out.put_double(v->centre != nullptr ? v->centre[k] : 0.0);
  out.put_int(v->flags & 1);
  out.put_int((v->flags >> 1) & 7);
}

// For these types the property word of a surface element is a position in smat_properties; for the
// others it is a property id. Writer and reader both ask here, so that they interpret the word
// alike.
bool property_is_surface_material(int property_type) {
  return property_type == S_ELEMENT_IMPEDANCE || property_type == S_ELEMENT_GAP ||
         property_type == S_ELEMENT_THIN_CONDUCTOR;
}

void write_s_element(const _S_ELEMENT *s, const NODE_POSITIONS &positions, PackedRecords &out) {
  out.put_int(s->number);
  out.put_int(s->property_type);
  if (property_is_surface_material(s->property_type))
    out.put_int(s->property != nullptr ? static_cast<int>(s->property - smat_properties) : -1);
  else
    out.put_int(s->property_id);
  out.put_int(s->type->id);
  for (int i = 0; i < s->type->no_nodes; i++) out.put_int(positions.position(s->nodes[i], out));
  out.put_int(s->edges != nullptr ? 1 : 0);
  if (s->edges != nullptr) {
    for (int i = 0; i < s->type->no_edges; i++) out.put_int(s->edges[i]->number);
    out.put_int(static_cast<int>(s->edge_directions));
  }
}

// Surface and volume elements are written as distances from the start of the model's arrays, so
// those arrays must still exist at this point. Both volume positions come before the data of
// either side, which lets the reader know in advance which sides follow.
void write_gap_element(_MESHED_MODEL *m, int k, const NODE_POSITIONS &positions, PackedRecords &out) {
  _S_ELEMENT *surface = gap_element_surface(m->gap_elements, k);
  out.put_int(static_cast<int>(surface - m->input_s_elements));
  GAP_ELEMENT_SIDE side[2];
  for (int s = 0; s < 2; s++)
    if (!gap_element_side(m->gap_elements, k, s, &side[s])) side[s].element = nullptr;
  for (int s = 0; s < 2; s++) out.put_int(side[s].element ? static_cast<int>(side[s].element - m->v_elements) : -1);
  for (int s = 0; s < 2; s++) {
    if (side[s].element == nullptr) continue;
    out.put_int(side[s].face);
    out.put_int(side[s].start);
    out.put_int(side[s].no_nodes);
    for (int i = 0; i < side[s].no_nodes; i++) out.put_int(positions.position(side[s].nodes[i], out));
  }
}

// Packs records 0 .. n-1 (pack(i, out)) on the threads, in runs of
// consecutive records, each run into its own buffer of `pieces` (kept by the
// caller and reused), and writes the runs in record order: the bytes are
// those of packing one record after the other.
template <class Pack>
void write_records(long n, Pack pack, std::vector<PackedRecords> &pieces) {
  // With 4 threads, 1000 records give a share of 250, raised to 256, so the four runs hold 256,
  // 256, 256 and 232 records. With 100000 records the share of 25000 is cut to 8192, and the loop
  // goes on in blocks of 32768, which bounds the memory the buffers take.
  const int threads = numthreads > 1 ? numthreads : 1;
  // Records per buffer: a share of the block for each thread, at most 8192.
  const long RUN = std::min(8192L, std::max(256L, (n + threads - 1) / threads));
  if (pieces.size() < static_cast<size_t>(threads)) pieces.resize(static_cast<size_t>(threads));
  for (long start = 0; start < n; start += RUN * threads) {
    const long stop = std::min(n, start + RUN * threads);
    // Rounded up; a block holds at most RUN * threads records, so there are never more runs than
    // buffers in `pieces`.
    const long runs = (stop - start + RUN - 1) / RUN;
#pragma omp parallel for schedule(static, 1) num_threads(threads) if (threads > 1 && runs > 1)
    for (long r = 0; r < runs; ++r) {
      // Each run packs into a buffer of its own, so the threads need no lock. The buffers come in
      // empty because write_packed resets them.
      PackedRecords &out = pieces[static_cast<size_t>(r)];
      const long last = std::min(stop, start + (r + 1) * RUN);
      // A run ends at its first foreign node, since nothing packed after it would be written.
      for (long i = start + r * RUN; i < last && !out.foreign; ++i) pack(i, out);
    }
    // Done by one thread after the parallel loop: this is what puts the runs into the file in
    // record order.
    for (long r = 0; r < runs; ++r) write_packed(pieces[static_cast<size_t>(r)]);
  }
}

// Sizes of the four pools the reader allocates for one model. Nodes and edges share the two
// partner pools, so their partners are added together.
struct MODEL_COUNTS {
  int node_slots = 0, edge_slots = 0, partner_lists = 0, partner_entries = 0;
};

// Mirrors what the reader takes: node slots for each element, edge slots only if the element has
// an edge list.
template <class E>
void count_element(const E *e, int no_nodes_of_type, int no_edges_of_type, MODEL_COUNTS &c) {
  c.node_slots += no_nodes_of_type;
  if (e->edges != nullptr) c.edge_slots += no_edges_of_type;
}

}  // namespace

// Writes the eight totals, then for each model its header, nodes, coincident nodes, edges, volume,
// surface and input surface elements and gap elements; the first model is followed by the boundary
// elements. The model's arrays are released as soon as it is written, so afterwards the mesh has
// to come from the file. Small pieces gather in `head`, which must be flushed before write_records
// puts bytes into the file directly.
void output_mesh_file(_MESHED_MODEL *first) {
  out_file = ffile_mesh_data;
  ffile_open(out_file, "w");
  PackedRecords head;  // file and model headers, gap elements
  std::vector<PackedRecords> pieces;
  int totals[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    // Copies made by gap processing count as ordinary nodes in the file, here and in the model
    // header.
    totals[0] += m->no_nodes + m->no_coincident_nodes;
    totals[1] += m->no_edges;
    totals[2] += m->no_v_elements;
    totals[3] += m->no_s_elements;
    totals[4] += m->no_input_s_elements;
    totals[5] += m->no_impedance_elements;
    totals[6] += m->no_thin_conductor_elements;
    totals[7] += m->gap_elements != nullptr ? m->no_gap_elements : 0;
  }
  for (int v : totals) head.put_int(v);

  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    const bool first_model = (m == first);
    NODE_POSITIONS positions;
    positions.own = m->nodes;
    positions.no_own = m->no_nodes;
    // The copies of gap processing follow the model's own nodes.
    for (int i = 0; i < m->no_coincident_nodes; i++) positions.coincident[&m->new_gap_nodes[i]] = m->no_nodes + i;
    std::vector<_EDGE *> edge_list = records_of(m->edges, m->no_edges);
    std::vector<_S_ELEMENT *> s_list = records_of(m->s_elements, m->no_s_elements);
    std::vector<_S_ELEMENT *> b_list;
    if (first_model) b_list = records_of(boundary_elements, no_boundary_elements);
    const int no_gaps = m->gap_elements != nullptr ? m->no_gap_elements : 0;

    // What the reader will take from its pools.
    MODEL_COUNTS c;
    // Whatever the reader takes from a pool must be counted here. One reference too few and
    // take_node_slots or take_edge_slots stops the reading run; this is why the boundary elements
    // are counted with the first model, whose pools they use.
    for (int i = 0; i < m->no_v_elements; i++)
      count_element(&m->v_elements[i], m->v_elements[i].type->no_nodes, m->v_elements[i].type->no_edges, c);
    for (const _S_ELEMENT *s : s_list) count_element(s, s->type->no_nodes, s->type->no_edges, c);
    for (int i = 0; i < m->no_input_s_elements; i++) {
      const _S_ELEMENT *s = &m->input_s_elements[i];
      count_element(s, s->type->no_nodes, s->type->no_edges, c);
    }
    for (const _S_ELEMENT *s : b_list) count_element(s, s->type->no_nodes, s->type->no_edges, c);
    for (int k = 0; k < no_gaps; k++)
      for (int s = 0; s < 2; s++) {
        GAP_ELEMENT_SIDE side;
        if (gap_element_side(m->gap_elements, k, s, &side) && side.element != nullptr) c.node_slots += side.no_nodes;
      }
    auto count_node = [&](const _NODE *n) {
      if (n->cyclic != nullptr && n->cyclic->no_entries > 0) {
        c.partner_lists++;
        c.partner_entries += n->cyclic->no_entries;
      }
    };
    for (int i = 0; i < m->no_nodes; i++) count_node(&m->nodes[i]);
    for (int i = 0; i < m->no_coincident_nodes; i++) count_node(&m->new_gap_nodes[i]);
    // Edge partners go into the same two sums as node partners. An edge with 2 partners adds one
    // list and two entries.
    for (const _EDGE *e : edge_list)
      if (e->cyclic != nullptr && (e->cyclic->count & 3) > 0) {
        c.partner_lists++;
        c.partner_entries += e->cyclic->count & 3;
      }

    // The reader takes these twenty words by index, so a change of order here needs the same
    // change in input_mesh_file.
    const int header[20] = {m->node_no_offset,
                            m->element_no_offset,
                            m->min_node_no,
                            m->max_node_no,
                            m->min_element_no,
                            m->max_element_no,
                            no_mat_properties,
                            m->no_nodes + m->no_coincident_nodes,
                            m->no_edges,
                            m->no_v_elements,
                            m->no_s_elements,
                            m->no_input_s_elements,
                            m->no_impedance_elements,
                            m->no_thin_conductor_elements,
                            no_gaps,
                            m->no_coincident_nodes,
                            c.node_slots,
                            c.edge_slots,
                            c.partner_lists,
                            c.partner_entries};
    for (int v : header) head.put_int(v);
    // For the first model this also carries the eight totals packed before the loop.
    write_packed(head);

    // Own nodes first, copies right after them: the order that NODE_POSITIONS assumes when it
    // numbers the copies from no_nodes on.
    write_records(m->no_nodes, [&](long i, PackedRecords &out) { write_node(&m->nodes[i], positions, out); }, pieces);
    write_records(
        m->no_coincident_nodes,
        [&](long i, PackedRecords &out) { write_node(&m->new_gap_nodes[i], positions, out); }, pieces);
    write_records(
        static_cast<long>(edge_list.size()),
        [&](long i, PackedRecords &out) { write_edge(edge_list[static_cast<size_t>(i)], positions, out); }, pieces);
    write_records(
        m->no_v_elements, [&](long i, PackedRecords &out) { write_v_element(&m->v_elements[i], positions, out); },
        pieces);
    write_records(
        static_cast<long>(s_list.size()),
        [&](long i, PackedRecords &out) {
          _S_ELEMENT *s = s_list[static_cast<size_t>(i)];
          // Changes the element itself, not just its record, and write_s_element picks the value
          // up in the next call. Each thread handles different entries of s_list.
          s->property_type = 1;
          write_s_element(s, positions, out);
        },
        pieces);
    write_records(
        m->no_input_s_elements,
        [&](long i, PackedRecords &out) { write_s_element(&m->input_s_elements[i], positions, out); }, pieces);
    // Gap elements are packed by this thread into `head`, because write_gap_element needs no more
    // than the model and its positions.
    for (int k = 0; k < no_gaps; k++) write_gap_element(m, k, positions, head);
    if (first_model) {
      head.put_int(static_cast<int>(b_list.size()));
      // Sends the gap elements and the boundary count ahead of the boundary records, which
      // write_records puts into the file itself.
      write_packed(head);
      write_records(
          static_cast<long>(b_list.size()),
          [&](long i, PackedRecords &out) { write_s_element(b_list[static_cast<size_t>(i)], positions, out); },
          pieces);
    }
    // Flushes the gap elements of the later models; for the first model `head` is already empty
    // here.
    write_packed(head);

    // Not before this point: the gap records are formed from addresses in v_elements and
    // input_s_elements, and the keys of positions.coincident are addresses in new_gap_nodes.
    FREE(&m->v_elements, "v_elements");
    FREE(&m->input_s_elements, "input_s_elements");
    FREE(&m->gap_elements, "gap_elements");
    FREE(&m->coincident_nodes, "coincident_nodes");
    FREE(&m->new_gap_nodes, "new_gap_nodes");
    FREE_ptr(&m->gap_pool, "gap_face_nodes");
  }
  // Has something to write only when the chain is empty and the totals are still waiting in
  // `head`.
  write_packed(head);
  if (calculation.sliding_motion == 1) output_sliding_surface(out_file);
  // The models' own nodes are kept through the loop and released after the sliding-surface section
  // has been written.
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) FREE(&m->nodes, "nodes");
  ffile_close(out_file);
  out_file = nullptr;
}

// ---- reading -------------------------------------------------------------------

namespace {

// Arrays of the last read (every model owns a slice of each).
_NODE *all_nodes = nullptr;
_EDGE *all_edges = nullptr;
_V_ELEMENT *all_v_elements = nullptr;
_S_ELEMENT *all_s_elements = nullptr;
_S_ELEMENT *all_input_s_elements = nullptr;
_GAP_ELEMENT *all_gap_elements = nullptr;
// Kept beside the global boundary_elements so that free_mesh_file_arrays can tell whether the
// global still points to the array made here.
_S_ELEMENT *read_boundary_elements = nullptr;
// Set once a read has begun to allocate; it guards the arrays of the mesh builders from being
// dropped by free_mesh_file_arrays.
bool mesh_was_read = false;

// Limits and pools of the model being read.
int limit_nodes = 0;
int limit_edges = 0;
_NODE_CYCLICS *node_lists = nullptr;  // partner-list records (nodes and edges share the pool)
_NODE_CYCLIC *partner_entries = nullptr;
// Records still free behind node_lists and partner_entries. Pointer and remainder must move
// together, or the test before the next take is wrong.
int lists_left = 0, entries_left = 0;
_NODE **node_slots = nullptr;
_EDGE **edge_slots = nullptr;
int node_slots_left = 0, edge_slots_left = 0;

// Hands out the next n pointers of the model's pool and moves on. Nothing is returned singly; the
// pool is released as a whole with the model's node_pointers. The test comes before the pointer
// moves, so a record cannot reach past the pool.
_NODE **take_node_slots(_FFILE *f, int n) {
  if (n > node_slots_left) bin_mismatch(f, "its elements hold more node references than its model header counts");
  _NODE **s = node_slots;
  node_slots += n;
  node_slots_left -= n;
  return s;
}

_EDGE **take_edge_slots(_FFILE *f, int n) {
  if (n > edge_slots_left) bin_mismatch(f, "its elements hold more edge references than its model header counts");
  _EDGE **s = edge_slots;
  edge_slots += n;
  edge_slots_left -= n;
  return s;
}

// Positions start at 0 and cover own nodes and copies alike. The result is used as an index
// straight away, so the test has to come first.
int node_position(_FFILE *f, int p) {
  if (p < 0 || p >= limit_nodes) bin_mismatch(f, "node position %d is not in 0 .. %d", p, limit_nodes - 1);
  return p;
}

// Edge numbers start at 1; callers subtract 1 after the test.
int edge_number(_FFILE *f, int k) {
  if (k < 1 || k > limit_edges) bin_mismatch(f, "edge number %d is not in 1 .. %d", k, limit_edges);
  return k;
}

// Besides catching a damaged file, the range keeps a value inside its bit field: the callers shift
// the result and OR it into flags, where a 4 in a two-bit field would spill into the next one.
int flag_value(_FFILE *f, int v, int max, const char *what) {
  if (v < 0 || v > max) bin_mismatch(f, "%s %d is not in 0 .. %d", what, v, max);
  return v;
}

// Words of a record read at once (one checked read instead of one per word).
// The record's words come out in file order.
struct RecordWords {
  // read() refuses a longer record before it touches the array. i() and d() do not test the end,
  // so a caller must take no more words than the length it asked for.
  static constexpr long CAPACITY = 512;
  unsigned char bytes[CAPACITY];
  long at = 0, size = 0;
  void read(_FFILE *f, long n) {
    if (n > CAPACITY) bin_mismatch(f, "a record of %ld bytes is longer than any it may hold", n);
    bin_read(f, bytes, 1, static_cast<unsigned long>(n));
    at = 0;
    size = n;
  }
  int i() {
    int v;
    memcpy(&v, bytes + at, sizeof v);
    at += static_cast<long>(sizeof v);
    return v;
  }
  // Copied rather than read through a double pointer, because doubles need not be aligned here:
  // the x of a node starts at byte 4.
  double d() {
    double v;
    memcpy(&v, bytes + at, sizeof v);
    at += static_cast<long>(sizeof v);
    return v;
  }
};

}  // namespace

// Sets the bounds that node_position, edge_number and the partner test use. It has to be called
// with the counts of a model before the first of that model's records is read.
void mesh_file_set_limits(int no_nodes_in_model, int no_edges_in_model) {
  limit_nodes = no_nodes_in_model;
  limit_edges = no_edges_in_model;
}

// Reads one node record and returns its partner count. With skip set, the node's own fields are
// still filled, but the partners are passed over, nothing is taken from the pools and node->cyclic
// stays as it was.
int input_a_node(_NODE *node, _NODE *first_node, _FFILE *f, int skip) {
  // The record and its partner count in one read, then taken word by word.
  const bool long_record = mesh_file_long_node_records();
  RecordWords w;
  w.read(f, mesh_file_node_record_bytes() + 4);
  node->number = w.i();
  node->x = w.d();
  node->y = w.d();
  node->z = w.d();
  node->flags = 0;
  node->surface_flags = 0;
  if (long_record) {
    node->flags |= static_cast<uint8_t>(flag_value(f, w.i(), 1, "dielectric mark"));
    node->surface_flags |= static_cast<uint8_t>(flag_value(f, w.i(), 1, "surface mark"));
  }
  node->flags |= static_cast<uint8_t>(flag_value(f, w.i(), 1, "conductor mark") << 1);
  node->Bn0 = w.i();
  node->Ht0 = w.i();
  // Rebuilds state from the separate words: interface code 2 and mesh number 3 give 2 << 1 = 4 and
  // 3 << 14 = 49152, together 49156. Each statement takes one word, which fixes the order of the
  // reads.
  uint32_t state = static_cast<uint32_t>(flag_value(f, w.i(), 1, "far-boundary mark"));
  state |= static_cast<uint32_t>(flag_value(f, w.i(), 3, "interface code")) << 1;
  state |= static_cast<uint32_t>(flag_value(f, w.i(), 7, "mesh number")) << 14;
  node->sliding_face = w.i();
  state |= static_cast<uint32_t>(flag_value(f, w.i(), 1, "gap-node mark")) << 6;
  state |= static_cast<uint32_t>(flag_value(f, w.i(), 1, "gap-duplicate mark")) << 7;
  state |= static_cast<uint32_t>(flag_value(f, w.i(), 1, "node state bit 8")) << 8;
  state |= static_cast<uint32_t>(flag_value(f, w.i(), 1, "surface-current mark")) << 9;
  node->state = state;
  node->nonconformal_face = 0;
  node->potential = nullptr;
  node->temperature = nullptr;
  // A partner is two words, so the count must fit the bytes left at 8 each; there is no other
  // upper limit at this point.
  int p = bin_check_count(f, w.i(), 8, -1, "partner count of a node");
  if (skip || p == 0) {
    bin_skip(f, 8L * p);
    if (!skip) node->cyclic = nullptr;
    return p;
  }
  // One list and p entries are needed. Both are tested before either pool moves.
  if (lists_left < 1 || p > entries_left) bin_mismatch(f, "its nodes hold more partners than its model header counts");
  _NODE_CYCLICS *list = node_lists++;
  lists_left--;
  list->entries = partner_entries;
  list->no_entries = p;
  partner_entries += p;
  entries_left -= p;
  for (int i = 0; i < p; i++) {
    int position = bin_int(f);
    int code = bin_int(f);
    if (position < 1 || position > limit_nodes)
      bin_mismatch(f, "partner position %d of node %d is not in 1 .. %d", position, node->number, limit_nodes);
    if (code == 0 || code > 4 || code < -4) bin_mismatch(f, "partner code %d of node %d", code, node->number);
    // The partner may come later in the file and still be unread; its address is already fixed,
    // because the node array was allocated for all models in advance.
    list->entries[i].node = &first_node[position - 1];
    // Reverses the writer's coding: 2 becomes index 1 with bit 2 set, which is 5, and -2 becomes
    // 1. Zero was refused above because it has no sign.
    int index = (code > 0 ? code : -code) - 1;
    list->entries[i].code = static_cast<unsigned char>(index | (code > 0 ? 4 : 0));
  }
  node->cyclic = list;
  return p;
}

// Partner edges are looked up through the global `edges`, which must point to the first edge of
// the model being read. With skip set the partners are passed over and edge->cyclic is left alone.
void input_an_edge(_EDGE *edge, _NODE *first_node, _FFILE *f, int skip) {
  // The record's nine words and its partner count in one read.
  RecordWords w;
  w.read(f, 40);
  edge->number = w.i();
  edge->start = &first_node[node_position(f, w.i())];
  edge->end = &first_node[node_position(f, w.i())];
  uint8_t flags = static_cast<uint8_t>(flag_value(f, w.i(), 1, "edge conductor mark"));
  flags |= static_cast<uint8_t>(flag_value(f, w.i(), 1, "edge Bn0 mark") << 1);
  flags |= static_cast<uint8_t>(flag_value(f, w.i(), 1, "edge far-boundary mark") << 2);
  flags |= static_cast<uint8_t>(flag_value(f, w.i(), 3, "edge interface code") << 3);
  flags |= static_cast<uint8_t>(flag_value(f, w.i(), 1, "edge total-region mark") << 5);
  flags |= static_cast<uint8_t>(flag_value(f, w.i(), 1, "tree mark") << 6);
  edge->flags = flags;
  edge->potential = nullptr;
  edge->next = nullptr;
  edge->sliding_face = 0;
  edge->nonconformal_face = 0;
  edge->order_flags = 0;
  int p = bin_check_count(f, w.i(), 8, 3, "partner count of an edge");
  if (skip || p == 0) {
    bin_skip(f, 8L * p);
    if (!skip) edge->cyclic = nullptr;
  } else {
    if (lists_left < 1 || p > entries_left) bin_mismatch(f, "its edges hold more partners than its model header counts");
    // Edge lists come from the pools of the node lists and are viewed through the edge types. The
    // pools advance by the size of the node types, so the edge types must not need more room than
    // those.
    auto *list = reinterpret_cast<_EDGE_CYCLICS *>(node_lists++);
    lists_left--;
    list->entries = reinterpret_cast<_EDGE_CYCLIC *>(partner_entries);
    list->count = static_cast<unsigned char>(p);
    partner_entries += p;
    entries_left -= p;
    for (int i = 0; i < p; i++) {
      int number = edge_number(f, bin_int(f));
      int condition = flag_value(f, bin_int(f), 3, "edge partner condition");
      list->entries[i].edge = &edges[number - 1];
      list->entries[i].code = static_cast<unsigned char>(condition);
    }
    edge->cyclic = list;
  }
  // This word lies behind the partners, whose number varies, so it cannot be part of the 40-byte
  // read and is taken in both branches.
  edge->nonconformal = static_cast<uint8_t>(flag_value(f, bin_int(f), 1, "nonconforming mark"));
}

// A negative id is refused before the cast would turn it into a large unsigned number. An unknown
// type stops the run, because without its node and edge counts the rest of the record cannot be
// measured.
static _V_ELEMENT_TYPE *v_type_of(_FFILE *f, int id) {
  _V_ELEMENT_TYPE *t = id >= 0 ? get_v_element_type_of_id(static_cast<unsigned>(id)) : nullptr;
  if (t == nullptr) bin_mismatch(f, "volume element type id %d is unknown", id);
  return t;
}

static _S_ELEMENT_TYPE *s_type_of(_FFILE *f, int id) {
  _S_ELEMENT_TYPE *t = id >= 0 ? get_s_element_type_of_id(static_cast<unsigned>(id)) : nullptr;
  if (t == nullptr) bin_mismatch(f, "surface element type id %d is unknown", id);
  return t;
}

// Each read needs what the one before it delivered. For a type with 4 nodes and 6 edges that has
// its edges, the reads take 8, 20 and 24 + 8 + 52 = 84 bytes. The centre goes into storage of the
// caller, which the element keeps a pointer to.
static void input_v_element(_V_ELEMENT *v, _NODE *first_node, _EDGE *first_edge, _FFILE *f, double *centre) {
  // Three reads: number and type; the node positions and the has-edges flag;
  // the edges with their directions (when it has them) and the tail.
  RecordWords w;
  w.read(f, 8);
  v->number = w.i();
  v->type = v_type_of(f, w.i());
  const int n = v->type->no_nodes, m = v->type->no_edges;
  v->nodes = take_node_slots(f, n);
  w.read(f, 4L * n + 4);
  for (int i = 0; i < n; i++) v->nodes[i] = &first_node[node_position(f, w.i())];
  int has_edges = flag_value(f, w.i(), 1, "has-edges flag");
  constexpr long TAIL_BYTES = 52;  // material, two codes, volume, centre, two marks
  v->edges = nullptr;
  v->edge_directions[0] = v->edge_directions[1] = 0;
  if (has_edges) {
    v->edges = take_edge_slots(f, m);
    w.read(f, 4L * m + 8 + TAIL_BYTES);
    for (int i = 0; i < m; i++) v->edges[i] = &first_edge[edge_number(f, w.i()) - 1];
    v->edge_directions[0] = static_cast<uint32_t>(w.i());
    v->edge_directions[1] = static_cast<uint32_t>(w.i());
  } else {
    w.read(f, TAIL_BYTES);
  }
  int material = w.i();
  // -1 stands for no material and gives a null pointer and id 0; anything else must be a position
  // in this run's table.
  if (material < -1 || material >= no_mat_properties)
    bin_mismatch(f, "material position %d of element %d is not in 0 .. %d", material, v->number, no_mat_properties - 1);
  v->material = material >= 0 ? &mat_properties[material] : nullptr;
  v->material_id = v->material != nullptr ? v->material->id : 0;
  uint8_t flags = static_cast<uint8_t>(flag_value(f, w.i(), 3, "potential-region code") << 4);
  flags |= static_cast<uint8_t>(flag_value(f, w.i(), 3, "source-region code") << 6);
  v->volume = w.d();
  for (int k = 0; k < 3; k++) centre[k] = w.d();
  v->centre = centre;
  flags |= static_cast<uint8_t>(flag_value(f, w.i(), 1, "sliding-element mark"));
  flags |= static_cast<uint8_t>(flag_value(f, w.i(), 7, "element mesh number") << 1);
  v->flags = flags;
  v->temperature = nullptr;
}

// With null pools the node and edge lists come from the tested pools of the model. A caller that
// passes its own pools gets its pointers moved on without a test, so they must have room enough.
// The maps serve a caller that keeps part of a mesh: they turn a position in the file into a
// position in the kept arrays, a negative entry meaning not kept. The edge map is indexed by edge
// number minus 1.
void input_s_element(_S_ELEMENT *s, _NODE *first_node, _EDGE *first_edge, _FFILE *f, _NODE ***node_pool,
                     _EDGE ***edge_pool, int *node_map, int *edge_map) {
  s->number = bin_int(f);
  s->property_type = bin_int(f);
  int property = bin_int(f);
  s->property = nullptr;
  if (property_is_surface_material(s->property_type)) {
    if (property < -1 || property >= no_smat_properties)
      bin_mismatch(f, "surface material position %d of surface element %d is not in 0 .. %d", property, s->number,
                   no_smat_properties - 1);
    s->property = property >= 0 ? &smat_properties[property] : nullptr;
    s->property_id = s->property != nullptr ? s->property->id : 0;
  } else {
    s->property_id = property;
    // A plain element carries an id, so its property is looked up by id, and just when the run has
    // surface materials. For the remaining types the pointer stays null.
    if (s->property_type == S_ELEMENT_PLAIN && no_smat_properties > 0) s->property = get_smat_property_ptr(property);
  }
  s->type = s_type_of(f, bin_int(f));
  const int n = s->type->no_nodes, m = s->type->no_edges;
  if (node_pool != nullptr) {
    s->nodes = *node_pool;
    *node_pool += n;
  } else {
    s->nodes = take_node_slots(f, n);
  }
  for (int i = 0; i < n; i++) {
    int p = node_position(f, bin_int(f));
    if (node_map != nullptr) {
      if (node_map[p] < 0) bin_mismatch(f, "surface element %d refers to a node that is not kept", s->number);
      p = node_map[p];
    }
    s->nodes[i] = &first_node[p];
  }
  s->edges = nullptr;
  s->edge_directions = 0;
  if (flag_value(f, bin_int(f), 1, "has-edges flag")) {
    if (edge_pool != nullptr) {
      s->edges = *edge_pool;
      *edge_pool += m;
    } else {
      s->edges = take_edge_slots(f, m);
    }
    for (int i = 0; i < m; i++) {
      int k = edge_number(f, bin_int(f)) - 1;
      if (edge_map != nullptr) {
        if (edge_map[k] < 0) bin_mismatch(f, "surface element %d refers to an edge that is not kept", s->number);
        k = edge_map[k];
      }
      s->edges[i] = &first_edge[k];
    }
    s->edge_directions = static_cast<uint32_t>(bin_int(f));
  }
  // Centre, area and link are not in the file and start out empty; after a read the elements form
  // a plain array.
  s->centre = nullptr;
  s->area = 0.0;
  s->next = nullptr;
}

// Works on the globals input_s_elements, v_elements and nodes, which must still stand at the start
// of the current model, and needs the surface elements read already, since the type of the surface
// gives the node count.
static void input_gap_element(_GAP_ELEMENT *array, int k, int no_input, int no_volume, _FFILE *f) {
  int surface = bin_int(f);
  if (surface < 0 || surface >= no_input)
    bin_mismatch(f, "gap element %d: surface element position %d is not in 0 .. %d", k, surface, no_input - 1);
  _S_ELEMENT *s = &input_s_elements[surface];
  // Before the sides, because gap_element_side looks up the node count through the surface.
  set_gap_element_surface(array, k, s);
  int volume[2];
  for (int &v : volume) {
    v = bin_int(f);
    if (v < -1 || v >= no_volume) bin_mismatch(f, "gap element %d: volume element position %d", k, v);
  }
  for (int side = 0; side < 2; side++) {
    if (volume[side] < 0) continue;
    GAP_ELEMENT_SIDE g{};
    g.element = &v_elements[volume[side]];
    g.face = flag_value(f, bin_int(f), 7, "gap face index");
    g.start = flag_value(f, bin_int(f), 3, "gap start position");
    g.no_nodes = bin_int(f);
    // The count is stored nowhere; later it is derived from the surface type, so a different one
    // in the file would make the list too short or too long.
    if (g.no_nodes != s->type->no_nodes)
      bin_mismatch(f, "gap element %d: %d face nodes for a surface of %d nodes", k, g.no_nodes, s->type->no_nodes);
    g.nodes = take_node_slots(f, g.no_nodes);
    for (int i = 0; i < g.no_nodes; i++) g.nodes[i] = &nodes[node_position(f, bin_int(f))];
    set_gap_element_side(array, k, side, &g);
  }
  // Both sides: the gap-node mark is common to each pair of face nodes.
  GAP_ELEMENT_SIDE a, b;
  // Node i of one side is paired with node i of the other. If one of the two carries the mark, the
  // other gets it too; if neither does, nothing changes.
  if (volume[0] >= 0 && volume[1] >= 0 && gap_element_side(array, k, 0, &a) && gap_element_side(array, k, 1, &b) &&
      a.element != nullptr && b.element != nullptr) {
    for (int i = 0; i < a.no_nodes && i < b.no_nodes; i++) {
      if (a.nodes[i]->state & NODE_STATE_GAP)
        b.nodes[i]->state |= NODE_STATE_GAP;
      else if (b.nodes[i]->state & NODE_STATE_GAP)
        a.nodes[i]->state |= NODE_STATE_GAP;
    }
  }
}

// The skip functions must pass over exactly what the matching write function puts out. Here that
// is the 72 or 80 fixed bytes, the partner count and 8 bytes for each partner.
void skip_a_node(_FFILE *f) {
  bin_skip(f, mesh_file_node_record_bytes());
  int p = bin_check_count(f, bin_int(f), 8, -1, "partner count of a node");
  bin_skip(f, 8L * p);
}

// Nine words, then the count with its partners, then the nonconforming mark.
void skip_an_edge(_FFILE *f) {
  bin_skip(f, 36);
  skip_cyclic_edge(f);
  bin_skip(f, 4);
}

void skip_cyclic_edge(_FFILE *f) {
  int p = bin_check_count(f, bin_int(f), 8, 3, "partner count of an edge");
  bin_skip(f, 8L * p);
}

// The first 12 bytes are number, property type and property. The type id has to be read, since it
// gives the lengths of the lists; the extra 4 bytes after the edges are their directions.
void skip_s_element(_FFILE *f) {
  bin_skip(f, 12);
  _S_ELEMENT_TYPE *t = s_type_of(f, bin_int(f));
  bin_skip(f, 4L * t->no_nodes);
  if (flag_value(f, bin_int(f), 1, "has-edges flag")) bin_skip(f, 4L * t->no_edges + 4);
}

void skip_gap_element(_FFILE *f) {
  bin_skip(f, 4);
  // Initialisers in braces are evaluated from left to right, so volume[0] gets the first word.
  int volume[2] = {bin_int(f), bin_int(f)};
  for (int v : volume) {
    // A side without a volume element has no data in the file. Otherwise face and start (8 bytes)
    // come before the node count.
    if (v < 0) continue;
    bin_skip(f, 8);
    int n = bin_check_count(f, bin_int(f), 4, 8, "face node count of a gap element");
    bin_skip(f, 4L * n);
  }
}

// The element arrays were allocated once for the whole chain, so the models' pointers into them
// are just cleared and the arrays released through the all_ pointers. The partner lists, pointer
// pools and centres belong to each model and are released one by one.
void free_mesh_file_arrays(_MESHED_MODEL *first) {
  // Only what a read made: before the first read the models' fields belong
  // to the mesh builders.
  if (!mesh_was_read) return;
  mesh_was_read = false;
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    m->nodes = nullptr;
    m->edges = nullptr;
    m->v_elements = nullptr;
    m->s_elements = nullptr;
    m->input_s_elements = nullptr;
    m->gap_elements = nullptr;
    FREE(&m->node_pointers, "node_pointers");
    FREE(&m->edge_pointers, "edge_pointers");
    FREE(&m->p_cyclics, "p_cyclics");
    FREE(&m->p_cyclic, "p_cyclic");
    FREE(&m->v_element_centers, "v_element_centers");
  }
  FREE(&all_nodes, "nodes");
  FREE(&all_edges, "edges");
  FREE(&all_v_elements, "v_elements");
  FREE(&all_s_elements, "s_elements");
  FREE(&all_input_s_elements, "total_input_s_elements");
  FREE(&all_gap_elements, "total_gap_elements");
  // The global is reset only if it still points to the array about to be released; a list set by
  // someone else is left in place.
  if (read_boundary_elements != nullptr && boundary_elements == read_boundary_elements) {
    boundary_elements = nullptr;
    no_boundary_elements = 0;
  }
  FREE(&read_boundary_elements, "boundary_elements");
}

// Releases the previous read, tests the totals, allocates the arrays for the whole chain and then
// fills one slice per model. The chain must have as many models as the file, because their number
// is not stored. During the loop the globals nodes, edges and so on stand at the start of the
// current model, and the record readers depend on that.
void input_mesh_file(_MESHED_MODEL *first) {
  _FFILE *f = ffile_mesh_data;
  free_mesh_file_arrays(first);
  ffile_open(f, "r");
  bin_begin(f);
  if (bin_left(f) < MESH_FILE_HEADER_BYTES) bin_mismatch(f, "it holds %ld bytes, less than its header", bin_left(f));
  int totals[8];
  for (int &v : totals) v = bin_int(f);
  // Impedance and thin-conductor elements have no records of their own, hence 0: their counts are
  // merely tested for being non-negative.
  const long min_bytes[8] = {MIN_NODE_BYTES, MIN_EDGE_BYTES, MIN_V_ELEMENT_BYTES, MIN_S_ELEMENT_BYTES,
                             MIN_S_ELEMENT_BYTES, 0, 0, MIN_GAP_BYTES};
  const char *names[8] = {"node count", "edge count", "volume-element count", "surface-element count",
                          "input surface-element count", "impedance-element count", "thin-conductor count",
                          "gap-element count"};
  // Done before any allocation. With 760 bytes left, for instance, a node count above 10 is
  // refused, so a damaged count cannot ask for a huge array.
  for (int i = 0; i < 8; i++) bin_check_count(f, totals[i], min_bytes[i], -1, names[i]);

  mesh_was_read = true;
  all_nodes = static_cast<_NODE *>(CALLOC(totals[0], sizeof(_NODE), "nodes"));
  all_edges = static_cast<_EDGE *>(CALLOC(totals[1], sizeof(_EDGE), "edges"));
  all_v_elements = static_cast<_V_ELEMENT *>(CALLOC(totals[2], sizeof(_V_ELEMENT), "v_elements"));
  all_s_elements = static_cast<_S_ELEMENT *>(CALLOC(totals[3], sizeof(_S_ELEMENT), "s_elements"));
  all_input_s_elements = static_cast<_S_ELEMENT *>(CALLOC(totals[4], sizeof(_S_ELEMENT), "total_input_s_elements"));
  all_gap_elements = static_cast<_GAP_ELEMENT *>(CALLOC(totals[7], gap_element_record_size(), "total_gap_elements"));

  nodes = all_nodes;
  edges = all_edges;
  v_elements = all_v_elements;
  s_elements = all_s_elements;
  input_s_elements = all_input_s_elements;
  gap_elements = all_gap_elements;
  int used[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    if (bin_left(f) < MESH_MODEL_HEADER_BYTES)
      bin_mismatch(f, "it ends before the header of mesh model %d", static_cast<int>(m->mesh_no));
    int h[20];
    for (int &v : h) v = bin_int(f);
    m->node_no_offset = h[0];
    m->element_no_offset = h[1];
    m->min_node_no = h[2];
    m->max_node_no = h[3];
    m->min_element_no = h[4];
    m->max_element_no = h[5];
    // Volume elements name their material by position, so a table of another size would give them
    // the wrong one or none.
    if (h[6] != no_mat_properties)
      bin_mismatch(f, "it was written with %d materials, the run has %d", h[6], no_mat_properties);
    const int counts[8] = {h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14]};
    for (int i = 0; i < 8; i++) {
      // The limit is what earlier models have left of the total. Of 100 nodes with 60 used, the
      // next model may claim 40; this keeps the slices inside the arrays.
      bin_check_count(f, counts[i], min_bytes[i], totals[i] - used[i], names[i]);
      used[i] += counts[i];
    }
    const int N = h[7], E = h[8], V = h[9], S = h[10], I = h[11], G = h[14];
    // The copies are already part of N, so they cannot outnumber it.
    const int coincident = bin_check_count(f, h[15], 0, N, "coincident-node count");
    const int slots_n = bin_check_count(f, h[16], 4, -1, "node-pointer count");
    const int slots_e = bin_check_count(f, h[17], 4, -1, "edge-pointer count");
    // A node or an edge has at most one list, and a list has at least one entry of 8 bytes.
    const int lists = bin_check_count(f, h[18], 8, static_cast<long>(N) + E, "partner-list count");
    const int entries = bin_check_count(f, h[19], 8, -1, "partner-entry count");

    m->node_pointers = CALLOC(slots_n, sizeof(_NODE *), "node_pointers");
    m->edge_pointers = CALLOC(slots_e, sizeof(_EDGE *), "edge_pointers");
    m->p_cyclics = CALLOC(lists, sizeof(_NODE_CYCLICS), "p_cyclics");
    m->p_cyclic = CALLOC(entries, sizeof(_NODE_CYCLIC), "p_cyclic");
    m->v_element_centers = real_allocate(3UL * V, "v_element_centers");
    node_slots = static_cast<_NODE **>(m->node_pointers);
    edge_slots = static_cast<_EDGE **>(m->edge_pointers);
    node_slots_left = slots_n;
    edge_slots_left = slots_e;
    node_lists = static_cast<_NODE_CYCLICS *>(m->p_cyclics);
    partner_entries = static_cast<_NODE_CYCLIC *>(m->p_cyclic);
    lists_left = lists;
    entries_left = entries;
    // The pools and limits must describe this model before its first record is read.
    mesh_file_set_limits(N, E);

    // The same order as in output_mesh_file. The gap elements come last because they use the
    // surface types and change the state of nodes read before them.
    for (int i = 0; i < N; i++) input_a_node(&nodes[i], nodes, f, 0);
    for (int i = 0; i < E; i++) input_an_edge(&edges[i], nodes, f, 0);
    for (int i = 0; i < V; i++) input_v_element(&v_elements[i], nodes, edges, f, &m->v_element_centers[3 * i]);
    for (int i = 0; i < S; i++) input_s_element(&s_elements[i], nodes, edges, f, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < I; i++)
      input_s_element(&input_s_elements[i], nodes, edges, f, nullptr, nullptr, nullptr, nullptr);
    for (int k = 0; k < G; k++) input_gap_element(gap_elements, k, I, V, f);
    // The boundary elements refer to the first model's nodes and edges and draw on its pools, so
    // they are read before the globals and pools move on.
    if (m == first) {
      int b = bin_check_count(f, bin_int(f), MIN_S_ELEMENT_BYTES, -1, "boundary-element count");
      if (b != 0) {
        read_boundary_elements = static_cast<_S_ELEMENT *>(CALLOC(b, sizeof(_S_ELEMENT), "boundary_elements"));
        for (int i = 0; i < b; i++)
          input_s_element(&read_boundary_elements[i], nodes, edges, f, nullptr, nullptr, nullptr, nullptr);
      }
      boundary_elements = read_boundary_elements;
      no_boundary_elements = b;
    }

    m->no_nodes = N;
    m->no_edges = E;
    m->no_v_elements = V;
    m->no_s_elements = S;
    m->no_input_s_elements = I;
    m->no_impedance_elements = h[12];
    m->no_thin_conductor_elements = h[13];
    m->no_gap_elements = G;
    m->no_coincident_nodes = coincident;
    m->nodes = nodes;
    m->edges = edges;
    m->v_elements = v_elements;
    m->s_elements = s_elements;
    m->input_s_elements = input_s_elements;
    // Null rather than the start of the next slice when there are none; output_mesh_file takes a
    // null pointer to mean no gap elements.
    m->gap_elements = G > 0 ? gap_elements : nullptr;
    m->coincident_nodes = nullptr;
    no_coincident_nodes = coincident;

    // Moves the globals to the slice of the next model; after the last model they stand at the
    // ends of the arrays.
    nodes += N;
    edges += E;
    v_elements += V;
    s_elements += S;
    input_s_elements += I;
    // Moved on in bytes with gap_element_record_size(), the same size the array was allocated
    // with.
    gap_elements = reinterpret_cast<_GAP_ELEMENT *>(reinterpret_cast<char *>(gap_elements) +
                                                    static_cast<unsigned long>(G) * gap_element_record_size());
  }
  // The limits above rule out more records than the totals; this catches fewer, as when the file
  // holds more models than the chain. The two counts without records are left out.
  for (int i = 0; i < 8; i++)
    if (i != 5 && i != 6 && used[i] != totals[i])
      bin_mismatch(f, "its header counts %d for the %s, its models hold %d", totals[i], names[i], used[i]);

  get_global_mesh(first);
  restore_edge_marks(first);
  // A sliding run leaves the rest of the file to the section's reader. Otherwise the last model
  // must end exactly at the end of the file.
  if (calculation.sliding_motion == 1) input_sliding_surface(f, first);
  else if (bin_left(f) != 0)
    bin_mismatch(f, "%ld bytes follow the last mesh model (more models than the run has?)", bin_left(f));
  bin_end(f);
  ffile_close(f);
}

// The sliding face of an edge is not stored in the file and is 0 after input_an_edge, so it is
// derived from the end nodes. Ends marked 2 and 2 give the edge 2; 2 and 0, or 1 and 2, leave it
// as it is. The nodes must have been read before this is called.
void restore_edge_marks(_MESHED_MODEL *first) {
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_edges; i++) {
      _EDGE *e = &m->edges[i];
      if (e->start->sliding_face != 0 && e->start->sliding_face == e->end->sliding_face)
        e->sliding_face = e->start->sliding_face;
    }
}
