/*
 * Sorts the faces of the volume elements into shared and unshared ones and turns them into surface
 * elements, marks on nodes and edges, and tagged output faces. define_surface drives this for one
 * mesh model: a matcher leaves unmatched faces in a boundary list, the impedance and periodic
 * steps take faces out of it, and what remains becomes the far boundary. Tagged copies gather in
 * an output list that feeds the face sink and the boundary-surface file. The tag base and the
 * file's element numbers run on from model to model, so the file is prepared before the first
 * model and ended after the last.
 */
#include "mesh/boundary_faces.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/linked_list.h"
#include "core/thread_settings.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "mesh/cyclic.h"
#include "mesh/mesh_pools.h"
#include "mesh/periodic_pairing.h"
#include "mesh/planes.h"
#include "mesh/s_elements.h"
#include "mesh/topology_services.h"
#include "mesh/v_element_faces.h"

// Base of the face tags. define_surface raises it by 100 at its end, so the tags of successive
// models stay apart as long as the added codes are below 100.
int boundary_id = 0;
BOUNDARY_FACE_SINK *boundary_face_sink = nullptr;
// Runs on over the models, so that element numbers in the boundary-surface file do not repeat;
// prepare_output_boundary_surfaces sets it back to 0.
static int boundary_surface_element_no = 0;

// Puts a zeroed record at the head of the list, so a walk from head_face meets the newest face
// first. The memset has to come before the linking, or it would wipe the links. It also leaves the
// tag and a triangle's fourth vertex at zero.
static _FACE *new_face(_LINKED_LIST_WITH_BUFFER *list) {
  auto *f = reinterpret_cast<_FACE *>(get_linkable_from_buffer(list));
  std::memset(static_cast<void *>(f), 0, sizeof(_FACE));
  _LINKED_LIST *l = &list->lists[0];
  f->next = reinterpret_cast<_FACE *>(l->head);
  if (l->head != nullptr) reinterpret_cast<_FACE *>(l->head)->previous = f;
  l->head = reinterpret_cast<_LINKABLE *>(f);
  if (l->tail == nullptr) l->tail = reinterpret_cast<_LINKABLE *>(f);
  return f;
}

// Stores just the corner vertices. Code that needs the other nodes of the face rebuilds them from
// element and face with set_surface_nodes.
_FACE *create_face(_NODE **vertices, _S_ELEMENT_TYPE *type, _V_ELEMENT *element, int face,
                   _LINKED_LIST_WITH_BUFFER *list) {
  _FACE *f = new_face(list);
  f->type = type;
  f->element = element;
  f->face = face;
  for (int i = 0; i < type->no_vertices; i++) f->vertices[i] = vertices[i];
  return f;
}

// The copy has its own links and a zero tag, so it can stay in the output list after the original
// has left the boundary list.
_FACE *copy_face(_FACE *face, _LINKED_LIST_WITH_BUFFER *list) {
  _FACE *f = new_face(list);
  f->type = face->type;
  f->element = face->element;
  f->face = face->face;
  for (int i = 0; i < face->type->no_vertices; i++) f->vertices[i] = face->vertices[i];
  return f;
}

void remove_face(_FACE *face, _LINKED_LIST_WITH_BUFFER *list) {
  remove_bi_linkable(reinterpret_cast<_BI_LINKABLE *>(face), list);
}

static _LINKED_LIST_WITH_BUFFER *new_face_list() { return create_linked_list_with_buffer(1, sizeof(_FACE), nullptr); }

_FACE *head_face(_LINKED_LIST_WITH_BUFFER *list) { return reinterpret_cast<_FACE *>(list->lists[0].head); }

// Open faces by their vertex set: open addressing with linear probing over
// the sorted vertex positions; a removed entry is filled by shifting later
// entries of its probe run back, so that no tombstones accumulate.
namespace {
struct FaceSlot {
  int key[4];  // sorted node positions plus one, 0 padding for triangles
  _FACE *face;
  int state;   // 0 empty, 1 live
  int seq;     // insertion order
};

// The capacity is a power of two, so the mask does the work of a modulo. At most half the slots
// are live after an insertion, which guarantees the empty slot that ends each probe loop.
struct FaceTable {
  FaceSlot *slots = nullptr;
  uint64_t mask = 0;
  uint64_t live = 0;
  int seq = 0;

  // Each key position has its own multiplier, so equal numbers in different positions contribute
  // differently. The last shift folds high bits into the low bits, which are the ones the mask
  // keeps.
  static uint64_t hash_of(const int *k) {
    uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(k[0])) * 0xD6E8FEB86659FD93ULL;
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(k[1])) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(k[2])) * 0xC2B2AE3D27D4EB4FULL;
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(k[3])) * 0x165667B19E3779F9ULL;
    return h ^ (h >> 29);
  }
  uint64_t hash(const int *k) const { return hash_of(k) & mask; }
  // Rounds the capacity up to a power of two, at least 64: a request for 100 gives 128 slots and
  // the mask 127. The zeroed memory makes each slot empty, state 0.
  void create(uint64_t cap_min) {
    uint64_t cap = 64;
    while (cap < cap_min) cap <<= 1;
    slots = static_cast<FaceSlot *>(CALLOC(cap, sizeof(FaceSlot), "face_table"));
    mask = cap - 1;
    live = 0;
  }
  void destroy() { FREE(&slots, "face_table"); }
  // Does not look for an equal key: several open faces with the same key may stand in one probe
  // run, told apart by seq.
  void place(const FaceSlot &s) {
    uint64_t i = hash(s.key);
    while (slots[i].state != 0) i = (i + 1) & mask;
    slots[i] = s;
  }
  // A new mask changes the home slots, so the live entries are placed again rather than copied
  // across. Their seq goes with them and keeps their age. Slot pointers obtained before the call
  // are no longer valid.
  void grow() {
    FaceSlot *old = slots;
    uint64_t old_cap = mask + 1;
    slots = static_cast<FaceSlot *>(CALLOC(2 * old_cap, sizeof(FaceSlot), "face_table"));
    mask = 2 * old_cap - 1;
    for (uint64_t i = 0; i < old_cap; i++)
      if (old[i].state == 1) place(old[i]);
    FREE(&old, "face_table");
  }
  void insert(const int *key, _FACE *face) {
    FaceSlot s{};
    std::memcpy(s.key, key, sizeof(s.key));
    s.state = 1;
    s.face = face;
    s.seq = seq++;
    place(s);
    // With 128 slots the 65th live entry triggers the growth, since 130 > 128.
    if (++live * 2 > mask + 1) grow();
  }
  // The newest face with the key that passes the test; its slot.
  FaceSlot *find(const int *key, _NODE **vertices, _S_ELEMENT_TYPE *type) {
    uint64_t i = hash(key);
    FaceSlot *best = nullptr;
    // The scan cannot stop at the first match, because slot order is not age order. When a probe
    // run wraps round the end, growth starts at slot 0 and places a newer face there before an
    // older one of the same key in the last slot.
    while (slots[i].state != 0) {
      FaceSlot *s = &slots[i];
      if (std::memcmp(s->key, key, sizeof(s->key)) == 0 && (best == nullptr || s->seq > best->seq) &&
          face_coinside(vertices, type, s->face))
        best = s;
      i = (i + 1) & mask;
    }
    return best;
  }
  // The slot must come from find with no insertion in between, since growth replaces the slot
  // array.
  void erase(FaceSlot *s) {
    uint64_t i = static_cast<uint64_t>(s - slots), j = i;
    for (;;) {
      j = (j + 1) & mask;
      if (slots[j].state == 0) break;
      // Moving an entry in front of its home slot would hide it from find. With the hole at 5 and
      // an entry at 7, home 6 stays and home 5 moves. Across the end of 64 slots, with the hole at
      // 62 and the entry at 1, home 63 stays and home 60 moves.
      const uint64_t k = hash(slots[j].key);
      // The entry at j may move to i when its home slot is not in (i, j].
      const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (stays) continue;
      slots[i] = slots[j];
      i = j;
    }
    // By now i is the last slot vacated by a shift, or the erased slot itself if nothing moved.
    slots[i].state = 0;
    live--;
  }
};
}  // namespace

// Gives the same key for any starting vertex or direction of a face. Positions 7, 2, 5 become 3,
// 6, 8, 0. Adding one keeps position 0 apart from the padding, and sorting just the first n leaves
// the padding last, so a triangle never shares a key with a quadrilateral.
static void face_key(_NODE **vertices, int n, int *key) {
  for (int i = 0; i < 4; i++) key[i] = i < n ? static_cast<int>(vertices[i] - nodes) + 1 : 0;
  for (int i = 1; i < n; i++)
    for (int j = i; j > 0 && key[j - 1] > key[j]; j--) {
      int t = key[j];
      key[j] = key[j - 1];
      key[j - 1] = t;
    }
}

static int region_of(const _V_ELEMENT *v) { return (v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }

// The old two-bit code is cleared first, since or-ing code 2 onto code 1 would give 3. The other
// flags are kept.
static void set_edge_interface(_EDGE *e, int code) {
  e->flags = static_cast<uint8_t>((e->flags & ~(3u << EDGE_FLAG_INTERFACE_SHIFT)) |
                                  ((static_cast<unsigned>(code) & 3u) << EDGE_FLAG_INTERFACE_SHIFT));
}

static void set_node_interface(_NODE *p, int code) {
  p->state = (p->state & ~(3u << NODE_STATE_INTERFACE_SHIFT)) |
             ((static_cast<uint32_t>(code) & 3u) << NODE_STATE_INTERFACE_SHIFT);
}

// The new element goes to the head of s_elements, so the list runs from the highest number down to
// 1. The block list is created at the first use.
_S_ELEMENT *add_s_element(_V_ELEMENT *v, int face, int direction) {
  _S_ELEMENT made = make_s_element(v, face, direction, 1);
  if (s_elements_block_list == nullptr) s_elements_block_list = create_blocked_array_list(sizeof(_S_ELEMENT));
  auto *s = static_cast<_S_ELEMENT *>(get_element_from_blocked_array(s_elements_block_list, 1));
  *s = made;
  s->number = ++no_s_elements;
  s->next = s_elements;
  s_elements = s;
  return s;
}

// Marks all nodes of the element, not just its corners. A later code replaces an earlier one where
// two interfaces share a node or edge.
void mark_interface(_S_ELEMENT *s, int code) {
  if (s->edges != nullptr)
    for (int j = 0; j < s->type->no_edges; j++) set_edge_interface(s->edges[j], code);
  for (int j = 0; j < s->type->no_nodes; j++) set_node_interface(s->nodes[j], code);
}

// The tag goes on the copy alone; the face passed in keeps its own.
static void output_copy(_FACE *face, _LINKED_LIST_WITH_BUFFER *output, int code) {
  copy_face(face, output)->tag = boundary_id + code;
}

static void output_boundary_surfaces(_LINKED_LIST_WITH_BUFFER *output_faces, std::map<int, int> &tags);

// Nodes and edges can still carry marks from an earlier call, and the later steps mostly or new
// bits in, so old ones would survive. The edge mask 0x1E clears bits 1 to 4 and leaves the others.
// The periodic partners of the nodes are cleared separately in define_surface.
static void clear_previous_marks() {
  const uint32_t node_bits = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 9);
  for (int i = 0; i < no_nodes; i++) {
    _NODE *p = &nodes[i];
    p->Bn0 = p->Ht0 = p->sliding_face = p->nonconformal_face = 0;
    p->state &= ~node_bits;
  }
  for (_EDGE *e = edges; e != nullptr; e = e->next) {
    e->flags &= static_cast<uint8_t>(~0x1Eu);
    e->sliding_face = e->nonconformal_face = 0;
  }
}

// A face on a sliding (which 0) or nonconforming (which 1) interface.
static void interface_face(int which, int k, _V_ELEMENT *v, int f, _NODE **face_nodes, _S_ELEMENT_TYPE *t,
                           _LINKED_LIST_WITH_BUFFER *output) {
  _EDGE *face_edges[12];
  int ne = get_surface_edges(v, f, FACE_OUTWARD, face_edges);
  for (int i = 0; i < t->no_nodes; i++) {
    if (which == 0) face_nodes[i]->sliding_face = k;
    else face_nodes[i]->nonconformal_face = k;
  }
  for (int i = 0; i < ne; i++) {
    if (which == 0) face_edges[i]->sliding_face = k;
    else face_edges[i]->nonconformal_face = k;
  }
  // These faces never enter the boundary list, so a temporary record on the stack supplies what
  // output_copy needs.
  _FACE scratch{};
  scratch.type = t;
  scratch.element = v;
  scratch.face = f;
  for (int i = 0; i < t->no_vertices; i++) scratch.vertices[i] = face_nodes[i];
  output_copy(&scratch, output, which == 0 ? FACE_TAG_SLIDING : FACE_TAG_NONCONFORMAL);
}

// Whether two elements meeting at a face make a surface element there (what
// faces_meet tests; reads the elements only).
static bool meeting_makes_surface(const _V_ELEMENT *v, const _V_ELEMENT *w) {
  // Has to agree with the conditions in faces_meet: the threaded matcher drops each pair for which
  // this is false, and faces_meet never sees it.
  if (region_of(v) != region_of(w)) return true;
  return calculation.dielectric != 0 && material_is_conductor(v->material) != material_is_conductor(w->material);
}

// Two element faces with the same vertices meet: an interface face between
// potential regions (on the side of the total region) and, in dielectric
// runs, a face between conductor and insulator become surface elements.
static void faces_meet(_V_ELEMENT *v, int f, _V_ELEMENT *w, int wf) {
  const int r = region_of(v), rF = region_of(w);
  // If v is in region 0 and w in region 2, the element is built on v's face with code 2. With the
  // regions swapped it is built on w's face, again with code 2.
  if (r != rF) {
    _S_ELEMENT *s = r == 0 ? add_s_element(v, f, 1) : add_s_element(w, wf, 1);
    const int code = r == 0 ? rF : r;
    s->property_id = code;
    mark_interface(s, code);
  }
  // Independent of the region test above, so one meeting can make two surface elements. This one
  // lies on the insulator's face, whichever of the two elements came first.
  if (calculation.dielectric != 0) {
    const int cv = material_is_conductor(v->material) ? 1 : 0, cw = material_is_conductor(w->material) ? 1 : 0;
    if (cv != cw) {
      _S_ELEMENT *s = cv == 0 ? add_s_element(v, f, 1) : add_s_element(w, wf, 1);
      s->property_id = 10001;
      for (int k = 0; k < s->type->no_nodes; k++) s->nodes[k]->surface_flags |= 1u;
    }
  }
}

// A face on an Ht=0 plane (kind 1 or 2) or a Bn=0 plane (3 or 4); 0 for neither.
static int plane_kind(_NODE **face_nodes, int nv) {
  // Ht=0 planes are tried first and win for a face that lies on both sorts. A result of 1 or 2
  // from the Bn=0 planes is shifted to 3 or 4, which plane_face undoes with kind - 2.
  int p = surface_nodes_on_planes(face_nodes, nv, Ht0_planes);
  if (p != 0) return p;
  p = surface_nodes_on_planes(face_nodes, nv, Bn0_planes);
  return p != 0 ? 2 + p : 0;
}

// Which Bn=0 planes hold a face of the meshes, over every mesh of the run.
static std::vector<char> bn0_plane_touched;

// Call it once the planes are known and before the first mesh is processed. The marks then add up
// over the meshes; a call between two meshes would lose those of the first. While the vector is
// empty, plane_face records nothing and no warning is given.
void reset_Bn0_plane_marks() {
  bn0_plane_touched.assign(Bn0_planes != nullptr ? static_cast<size_t>(Bn0_planes->no_planes) : 0, 0);
}

void warn_untouched_Bn0_planes() {
  if (Bn0_planes == nullptr) return;
  for (int i = 0; i < Bn0_planes->no_planes && static_cast<size_t>(i) < bn0_plane_touched.size(); i++) {
    if (bn0_plane_touched[static_cast<size_t>(i)]) continue;
    const _PLANE &p = Bn0_planes->planes[i];
    const char *text = "**** Warning: Bn=0 plane %d (%g x + %g y + %g z = %g) holds no face of the mesh: it sets no "
                       "condition. ****\n";
    // Planes are held as ax + by + cz + d = 0, so the right-hand side shown is -d: a stored d of
    // -5 prints as 5.
    fprintf(stderr, text, i + 1, p.a, p.b, p.c, -p.d);
    if (check_file_open()) fprintf(ffile_check->fp, text, i + 1, p.a, p.b, p.c, -p.d);
  }
}

// The marks and output face of a face on a plane of kind plane_kind.
static void plane_face(_V_ELEMENT *v, int f, _S_ELEMENT_TYPE *t, _NODE **face_nodes, int kind,
                       _LINKED_LIST_WITH_BUFFER *output) {
  // The kind does not tell which plane was hit, so each plane is tested again. A face that
  // satisfies several planes marks them all.
  if (kind > 2 && Bn0_planes != nullptr)
    for (int i = 0; i < Bn0_planes->no_planes && static_cast<size_t>(i) < bn0_plane_touched.size(); i++)
      if (surface_nodes_on_plane(face_nodes, t->no_vertices, &Bn0_planes->planes[i]))
        bn0_plane_touched[static_cast<size_t>(i)] = 1;
  // Both Ht=0 kinds mark the nodes, but just kind 1 adds an output face. Among the Bn=0 kinds it
  // is kind 4, p = 2, that adds one.
  if (kind <= 2) {
    for (int k = 0; k < t->no_nodes; k++) face_nodes[k]->Ht0 = kind;
    if (kind == 1) create_face(face_nodes, t, v, f, output)->tag = boundary_id + FACE_TAG_HT0;
    return;
  }
  const int p = kind - 2;
  _EDGE *face_edges[12];
  for (int k = 0; k < t->no_nodes; k++) face_nodes[k]->Bn0 = p;
  int ne = get_surface_edges(v, f, FACE_OUTWARD, face_edges);
  for (int k = 0; k < ne; k++) face_edges[k]->flags |= EDGE_FLAG_BN0;
  if (p == 2) create_face(face_nodes, t, v, f, output)->tag = boundary_id + FACE_TAG_BN0;
}

// The faces of the volume elements met one by one through the open-face
// table; runs with sliding or nonconforming interfaces, whose face tests
// belong to other subsystems.
static void match_faces_in_order(_LINKED_LIST_WITH_BUFFER *boundary,
                                 _LINKED_LIST_WITH_BUFFER *output) {
  FaceTable open;
  // A starting size, not a limit: 1000 elements ask for 1064 slots and get 2048, and insert
  // enlarges the table when needed.
  open.create(static_cast<uint64_t>(no_v_elements) + 64);
  _NODE *face_nodes[9];
  int key[4];
  for (int i = 0; i < no_v_elements; i++) {
    _V_ELEMENT *v = &v_elements[i];
    for (int f = 0; f < v->type->no_faces; f++) {
      _S_ELEMENT_TYPE *t = set_surface_nodes(v, f, 0, FACE_OUTWARD, face_nodes);
      const int nv = t->no_vertices;
      // Plane faces are settled before any matching. A face on a plane that two elements share is
      // therefore handled once for each of them and never makes an interface surface element.
      if (const int kind = plane_kind(face_nodes, nv); kind != 0) {
        plane_face(v, f, t, face_nodes, kind, output);
        continue;
      }
      if (calculation.sliding_motion == 1) {
        int k = on_interface_faces(0, face_nodes, nv);
        if (k != 0) {
          interface_face(0, k, v, f, face_nodes, t, output);
          continue;
        }
      }
      if (apply_nonconformal_mesh == 2) {
        int k = on_interface_faces(1, face_nodes, nv);
        if (k != 0) {
          interface_face(1, k, v, f, face_nodes, t, output);
          continue;
        }
      }
      // An unmatched face goes both into the boundary list and into the table. Later meetings take
      // it out of both, so the list ends up holding exactly the faces without a partner.
      face_key(face_nodes, nv, key);
      FaceSlot *slot = open.find(key, face_nodes, t);
      if (slot == nullptr) {
        open.insert(key, create_face(face_nodes, t, v, f, boundary));
        continue;
      }
      _FACE *F = slot->face;
      // F is read here before remove_face gives its record back. Since the pair leaves the table,
      // a third face with the same vertices opens a new entry instead of meeting either of them.
      faces_meet(v, f, F->element, F->face);
      open.erase(slot);
      remove_face(F, boundary);
    }
  }
  open.destroy();
}

// The same meetings found on the threads. Every element face ("occurrence",
// numbered in element order) is keyed by its sorted vertex positions and
// gathered in the bucket of its lowest vertex; within one key the
// occurrences are replayed in order as the table would meet them: a face
// meets the newest open face of its key that it coincides with, or opens
// one. What remains to do in order (plane faces, meetings that make surface
// elements, faces left open) is then done on one thread in occurrence order,
// so the result is that of match_faces_in_order.
namespace {
// FACE_NOTHING also covers the earlier face of a meeting, whose work is done from the later one,
// and meetings that make no surface element.
enum FaceAction : uint8_t { FACE_NOTHING = 0, FACE_PLANE = 1, FACE_MEETS = 2, FACE_STAYS_OPEN = 3 };

// The lowest vertex is not stored, as the bucket already implies it. Comparing the occurrence last
// makes the order total, so an unstable sort still puts equal keys in element order.
struct FaceEntry {
  int key[3];  // the sorted vertex positions after the lowest, plus one (0 padding)
  int occurrence;
  bool operator<(const FaceEntry &o) const {
    if (key[0] != o.key[0]) return key[0] < o.key[0];
    if (key[1] != o.key[1]) return key[1] < o.key[1];
    if (key[2] != o.key[2]) return key[2] < o.key[2];
    return occurrence < o.occurrence;
  }
  bool same_key(const FaceEntry &o) const { return key[0] == o.key[0] && key[1] == o.key[1] && key[2] == o.key[2]; }
};

struct FaceScratch {
  std::vector<int> face_start;     // first occurrence of each element, one more at the end
  std::vector<int> thread_place;   // per thread and node position: its count, then its next place
  std::vector<int> bucket_start;   // per node position, one more at the end
  std::vector<FaceEntry> entries;  // the matchable occurrences by bucket
  std::vector<uint8_t> action;     // FaceAction per occurrence
  std::vector<int> met;            // per occurrence that meets: the occurrence it meets
};

// With face_start = {0, 6, 10}, occurrence 5 gives element 0 and occurrence 6 gives element 1. The
// upper bound also steps over elements without faces, whose starts repeat.
int element_of_occurrence(const FaceScratch &w, int o) {
  return static_cast<int>(std::upper_bound(w.face_start.begin(), w.face_start.end(), o) - w.face_start.begin()) - 1;
}

// The vertices of occurrence o as a face record would hold them.
_S_ELEMENT_TYPE *occurrence_face(const FaceScratch &w, int o, _FACE *face) {
  const int i = element_of_occurrence(w, o);
  _NODE *face_nodes[9];
  _S_ELEMENT_TYPE *t = set_surface_nodes(&v_elements[i], o - w.face_start[static_cast<size_t>(i)], 0, FACE_OUTWARD,
                                         face_nodes);
  face->type = t;
  for (int k = 0; k < t->no_vertices; k++) face->vertices[k] = face_nodes[k];
  return t;
}

// A counting sort in two passes. The first counts the faces of each thread per lowest vertex, the
// counts become starting places, and the second writes the entries. The places of different
// threads do not overlap, so the writes need no lock.
void key_faces(FaceScratch &w, int T) {
  const size_t n = static_cast<size_t>(no_nodes);
  w.thread_place.assign(static_cast<size_t>(T) * n, 0);
  w.bucket_start.assign(n + 1, 0);
  w.action.assign(static_cast<size_t>(w.face_start.back()), FACE_NOTHING);
#pragma omp parallel num_threads(T) if (T > 1)
  {
    // The ranges use the number of threads really obtained, which can be below T. Both passes must
    // walk the same range, since a thread fills exactly the places it counted. Ten elements on
    // four threads split at 2, 5 and 7.
    const int t = omp_get_thread_num(), nt = omp_get_num_threads();
    const int i0 = static_cast<int>(static_cast<long>(no_v_elements) * t / nt);
    const int i1 = static_cast<int>(static_cast<long>(no_v_elements) * (t + 1) / nt);
    int *place = w.thread_place.data() + static_cast<size_t>(t) * n;
    _NODE *face_nodes[9];
    int key[4];
    for (int pass = 0; pass < 2; pass++) {
      for (int i = i0; i < i1; i++) {
        _V_ELEMENT *v = &v_elements[i];
        for (int f = 0; f < v->type->no_faces; f++) {
          const int o = w.face_start[static_cast<size_t>(i)] + f;
          _S_ELEMENT_TYPE *st = set_surface_nodes(v, f, 0, FACE_OUTWARD, face_nodes);
          // The plane test runs in the first pass and its result is kept for the second. An
          // occurrence belongs to one thread, so these writes do not collide.
          if (pass == 0 && plane_kind(face_nodes, st->no_vertices) != 0) w.action[static_cast<size_t>(o)] = FACE_PLANE;
          if (w.action[static_cast<size_t>(o)] == FACE_PLANE) continue;
          face_key(face_nodes, st->no_vertices, key);
          if (pass == 0) {
            place[key[0] - 1]++;
            continue;
          }
          FaceEntry &e = w.entries[static_cast<size_t>(place[key[0] - 1]++)];
          e = FaceEntry{{key[1], key[2], key[3]}, o};
        }
      }
      // Between the passes the barrier makes sure that all counts are complete before they are
      // summed. The implied barrier at the end of the single block then holds the threads until
      // entries has its size.
      if (pass == 1) break;
#pragma omp barrier
#pragma omp single
      {
        // If two threads counted 2 and 1 faces for the first bucket, their places start at 0 and
        // 2, and the second bucket starts at 3. Each count is overwritten by the place derived
        // from it.
        long at = 0;
        for (size_t p = 0; p < n; p++) {
          w.bucket_start[p] = static_cast<int>(at);
          for (int u = 0; u < nt; u++) {
            int &c = w.thread_place[static_cast<size_t>(u) * n + p];
            const int m = c;
            c = static_cast<int>(at);
            at += m;
          }
        }
        w.bucket_start[n] = static_cast<int>(at);
        w.entries.resize(static_cast<size_t>(at));
      }
    }
  }
  // This array holds one int per thread and node. Assigning an empty vector releases the memory,
  // which clear() would keep.
  w.thread_place = std::vector<int>();
}

// Replays the occurrences of every key in order on the threads.
void replay_keys(FaceScratch &w, int T) {
  // An occurrence lies in a single bucket and a bucket is handled by one thread, so action and met
  // are written without locks.
  w.met.assign(w.action.size(), -1);
#pragma omp parallel num_threads(T) if (T > 1)
  {
    std::vector<int> open;  // this thread's open occurrences of the key at hand
    open.reserve(16);
    _FACE a{}, b{};
#pragma omp for schedule(dynamic, 1024)
    for (int p = 0; p < no_nodes; p++) {
      FaceEntry *first = w.entries.data() + w.bucket_start[static_cast<size_t>(p)];
      FaceEntry *last = w.entries.data() + w.bucket_start[static_cast<size_t>(p) + 1];
      std::sort(first, last);
      for (FaceEntry *g = first; g != last;) {
        FaceEntry *end = g + 1;
        while (end != last && end->same_key(*g)) end++;
        open.clear();
        for (FaceEntry *e = g; e != end; e++) {
          const int o = e->occurrence;
          _S_ELEMENT_TYPE *t = occurrence_face(w, o, &a);
          int hit = -1;
          // Searching from the back finds the newest open face first, the same choice
          // FaceTable::find makes through seq.
          for (int q = static_cast<int>(open.size()) - 1; q >= 0 && hit < 0; q--) {
            occurrence_face(w, open[static_cast<size_t>(q)], &b);
            if (face_coinside(reinterpret_cast<_NODE **>(a.vertices), t, &b)) hit = q;
          }
          if (hit < 0) {
            open.push_back(o);
            continue;
          }
          // The occurrence met is the earlier of the two, so m < o. The ordered pass acts when it
          // reaches o, as match_faces_in_order does.
          const int m = open[static_cast<size_t>(hit)];
          w.met[static_cast<size_t>(o)] = m;
          // A meeting inside one region of one kind makes nothing: the pass
          // in order skips it.
          if (meeting_makes_surface(&v_elements[element_of_occurrence(w, o)], &v_elements[element_of_occurrence(w, m)]))
            w.action[static_cast<size_t>(o)] = FACE_MEETS;
          // Takes the partner out of the running. If occurrences 4, 9 and 20 coincide, 9 meets 4
          // and 20 stays open.
          open.erase(open.begin() + hit);
        }
        for (int o : open) w.action[static_cast<size_t>(o)] = FACE_STAYS_OPEN;
        g = end;
      }
    }
  }
}
}  // namespace

static void match_faces_on_threads(_LINKED_LIST_WITH_BUFFER *boundary, _LINKED_LIST_WITH_BUFFER *output) {
  const int T = numthreads > 1 ? numthreads : 1;
  FaceScratch w;
  w.face_start.assign(static_cast<size_t>(no_v_elements) + 1, 0);
  for (int i = 0; i < no_v_elements; i++) {
    // Occurrences are stored as int, so the running total is checked before it is narrowed.
    const long next = static_cast<long>(w.face_start[static_cast<size_t>(i)]) + v_elements[i].type->no_faces;
    if (next > INT32_MAX) {
      error_message("*** Error: the volume elements have more than %d faces. Job stops.\n", INT32_MAX);
      EXIT(1);
    }
    w.face_start[static_cast<size_t>(i) + 1] = static_cast<int>(next);
  }
  key_faces(w, T);
  replay_keys(w, T);
  w.entries = std::vector<FaceEntry>();
  _NODE *face_nodes[9];
  // The visiting order fixes the numbers handed out by add_s_element and the order of both face
  // lists, which is why this pass is not divided among threads.
  for (int i = 0; i < no_v_elements; i++) {
    _V_ELEMENT *v = &v_elements[i];
    for (int f = 0; f < v->type->no_faces; f++) {
      const int o = w.face_start[static_cast<size_t>(i)] + f;
      switch (w.action[static_cast<size_t>(o)]) {
        case FACE_PLANE: {
          _S_ELEMENT_TYPE *t = set_surface_nodes(v, f, 0, FACE_OUTWARD, face_nodes);
          // The kind is worked out again because the action records just that the face is on some
          // plane.
          plane_face(v, f, t, face_nodes, plane_kind(face_nodes, t->no_vertices), output);
          break;
        }
        case FACE_MEETS: {
          // Subtracting the element's first occurrence gives its local face: with starts {0, 6,
          // 10}, occurrence 8 is face 2 of element 1.
          const int m = w.met[static_cast<size_t>(o)], k = element_of_occurrence(w, m);
          faces_meet(v, f, &v_elements[k], m - w.face_start[static_cast<size_t>(k)]);
          break;
        }
        case FACE_STAYS_OPEN: {
          _S_ELEMENT_TYPE *t = set_surface_nodes(v, f, 0, FACE_OUTWARD, face_nodes);
          create_face(face_nodes, t, v, f, boundary);
          break;
        }
        default:
          break;
      }
    }
  }
}

// Has to be installed through set_periodic_tie_reader before define_surface meets a periodic
// condition with pre_mesh_file 8; otherwise the job stops.
static PERIODIC_TIE_READER periodic_tie_reader = nullptr;

// Works on the global nodes, edges and volume elements, which must already be those of the given
// model. The model itself supplies its number and its count of impedance elements.
void define_surface(_MESHED_MODEL *model, std::map<int, int> &tags) {
  _LINKED_LIST_WITH_BUFFER *boundary = new_face_list();
  _LINKED_LIST_WITH_BUFFER *output = new_face_list();
  no_s_elements = 0;
  s_elements = nullptr;
  clear_previous_marks();
  if (calculation.sliding_motion == 1 || apply_nonconformal_mesh == 2)
    match_faces_in_order(boundary, output);
  else
    match_faces_on_threads(boundary, output);
  _NODE *face_nodes[9];
  _EDGE *face_edges[12];

  if (no_impedance_elements != 0) {
    int matched = 0;
    for (_FACE *F = head_face(boundary); F != nullptr;) {
      // The next face is fetched first because F may be removed below.
      _FACE *next = F->next;
      if (on_impedance_boundary(F)) {
        matched++;
        output_copy(F, output, FACE_TAG_IMPEDANCE);
        // A face of a region 0 element gets its output copy but no surface element here. Removing
        // the face afterwards keeps it out of the periodic search and the far boundary.
        const int r = region_of(F->element);
        if (r != 0) mark_interface(add_s_element(F->element, F->face, 0), r);
        remove_face(F, boundary);
      }
      F = next;
    }
    // An impedance element that lies on no boundary face in the reverse
    // vertex order would leave its face a far boundary (a perfect conductor)
    // and report no loss.
    if (matched < model->no_impedance_elements) {
      error_message("**** %d of the %d impedance surface elements lie on no boundary face of the mesh with their "
                    "vertices in the reverse order of the face (normal into the conductor left out). Job stops. ****\n",
                    model->no_impedance_elements - matched, model->no_impedance_elements);
      EXIT(1);
    }
  }

  // Done even without periodic conditions, so that no partner pointer from an earlier mesh is left
  // behind.
  for (int i = 0; i < no_nodes; i++) nodes[i].cyclic = nullptr;
  if (cyclics.number > 0 && cyclics.cyclic != nullptr) {
    // Servo links serve one condition, so any conditions after the first are dropped.
    if (pre_mesh_file == 8) {
      cyclics.number = 1;
      if (periodic_tie_reader == nullptr) {
        error_message("*** Internal error: no reader of the servo links of the mesh file was installed for the "
                      "periodic condition. Job stops.\n");
        EXIT(1);
      }
    }
    // Collects the indices of the conditions that concern this mesh, for the check on unpaired
    // faces below. The bound on no_applied protects the array and does not stop a condition from
    // being applied.
    int applied[MAX_CYCLIC_CONDITIONS], no_applied = 0;
    if (pre_mesh_file == 8) {
      // The servo links of the Marc file say which nodes pair; they are
      // turned into the node and edge partners of face pairs.
      periodic_tie_reader(&cyclics.cyclic[0], no_nodes, nodes);
      cyclics.cyclic[0].paired_faces +=
          pair_tied_faces(&cyclics.cyclic[0], boundary, output, boundary_id, no_nodes, nodes);
      applied[no_applied++] = 0;
    } else {
      for (int c = 0; c < cyclics.number; c++) {
        _CYCLIC *condition = &cyclics.cyclic[c];
        // MESH_NO counts from 1 and mesh_no from 0, so MESH_NO 3 selects mesh_no 2. A MESH_NO of 0
        // applies to all meshes.
        if (condition->MESH_NO == 0 || condition->MESH_NO - 1 == static_cast<int>(model->mesh_no)) {
          condition->paired_faces += find_periodic_faces(condition, boundary, output, boundary_id);
          if (no_applied < MAX_CYCLIC_CONDITIONS) applied[no_applied++] = c;
        }
      }
    }
    {
      // A face on one side of a periodic boundary whose nodes all pair but
      // which has no image face would be left a far boundary: the field there
      // would be wrong without a sign. Nonconforming faces tie such sides
      // in their own pass.
      int which = 0;
      _FACE *first = nullptr;
      const int unpaired =
          apply_nonconformal_mesh == 0 ? count_unpaired_periodic_faces(boundary, applied, no_applied, &which, &first) : 0;
      if (unpaired > 0) {
        char vertices[96] = "";
        // An int takes at most 12 characters with its space. The last append starts at 79 or
        // earlier and ends by 91, within the 96 bytes.
        for (int i = 0, at = 0; i < first->type->no_vertices && at < 80; i++)
          at += snprintf(vertices + at, sizeof(vertices) - at, " %d", face_vertex(first, i)->number);
        error_message("**** %d boundary face(s) of mesh model %d lie on the periodic boundary of CYCLIC condition %d "
                      "(every node of theirs pairs) but have no image face under it, the first with nodes%s: the two "
                      "sides of the periodic boundary must be meshed alike. Job stops. ****\n",
                      unpaired, static_cast<int>(model->mesh_no) + 1, which + 1, vertices);
        EXIT(1);
      }
    }
  }
  if (apply_nonconformal_mesh != 0) find_nonconformal_edges(boundary);

  for (_FACE *F = head_face(boundary); F != nullptr; F = F->next) {
    if (far_boundary_condition == 2) {
      output_copy(F, output, FACE_TAG_BOUNDARY_ELEMENT);
      // Boundary elements share the block storage of the surface elements but have their own list
      // and numbering, so no_s_elements does not count them.
      _S_ELEMENT made = make_s_element(F->element, F->face, 1, 1);
      if (s_elements_block_list == nullptr) s_elements_block_list = create_blocked_array_list(sizeof(_S_ELEMENT));
      auto *s = static_cast<_S_ELEMENT *>(get_element_from_blocked_array(s_elements_block_list, 1));
      *s = made;
      s->number = ++no_boundary_elements;
      s->next = boundary_elements;
      boundary_elements = s;
      for (int k = 0; k < s->type->no_nodes; k++) s->nodes[k]->state |= NODE_STATE_FAR_BOUNDARY;
      if (s->edges != nullptr)
        for (int k = 0; k < s->type->no_edges; k++) s->edges[k]->flags |= EDGE_FLAG_FAR_BOUNDARY;
      continue;
    }
    output_copy(F, output, FACE_TAG_OUTER);
    // The record holds corners only, so the nodes are fetched again from the element to mark the
    // remaining ones as well.
    _S_ELEMENT_TYPE *t = set_surface_nodes(F->element, F->face, 0, FACE_OUTWARD, face_nodes);
    for (int k = 0; k < t->no_nodes; k++) face_nodes[k]->state |= NODE_STATE_FAR_BOUNDARY;
    int ne = get_surface_edges(F->element, F->face, FACE_OUTWARD, face_edges);
    for (int k = 0; k < ne; k++) face_edges[k]->flags |= EDGE_FLAG_FAR_BOUNDARY;
    if (far_boundary_condition == 3 && region_of(F->element) == 0)
      mark_interface(add_s_element(F->element, F->face, 1), 1);
  }

  for (int l = 0; l < no_A_fixed_lines && A_fixed_lines != nullptr; l++) {
    // An edge is flagged only if both its ends are on the line. An edge that merely starts there
    // leaves the line, so just its start node is marked.
    for (_EDGE *e = edges; e != nullptr; e = e->next) {
      if (!node_on_line(e->start, &A_fixed_lines[l], 0)) continue;
      e->start->Bn0 = 1;
      if (node_on_line(e->end, &A_fixed_lines[l], 0)) {
        e->end->Bn0 = 1;
        e->flags |= EDGE_FLAG_BN0;
      }
    }
  }

  // The sink outlives the output list freed below, so it gets node numbers instead of pointers.
  // Its storage grows 64, 128, 256 and so on, and a triangle's fourth number is 0.
  if (boundary_face_sink != nullptr) {
    for (_FACE *F = head_face(output); F != nullptr; F = F->next) {
      BOUNDARY_FACE_SINK *sink = boundary_face_sink;
      if (sink->count == sink->capacity) {
        sink->capacity = sink->capacity ? 2 * sink->capacity : 64;
        sink->records = static_cast<BOUNDARY_FACE_RECORD *>(
            REALLOC(sink->records, static_cast<unsigned long>(sink->capacity) * sizeof(BOUNDARY_FACE_RECORD),
                    "boundary_face_sink"));
      }
      BOUNDARY_FACE_RECORD *rec = &sink->records[sink->count++];
      rec->tag = F->tag;
      rec->no_vertices = F->type->no_vertices;
      for (int k = 0; k < 4; k++) rec->vertices[k] = k < rec->no_vertices ? face_vertex(F, k)->number : 0;
    }
  }
  if (post_data_file != 0) output_boundary_surfaces(output, tags);
  // Comes after the output, since the tags written above were formed with the old base.
  boundary_id += 100;
  free_linked_list_with_buffer(boundary);
  free_linked_list_with_buffer(output);
}

void set_periodic_tie_reader(PERIODIC_TIE_READER reader) { periodic_tie_reader = reader; }

static BoundarySurfaceWriters surface_writers;
static bool surface_writers_set = false;

// The struct is copied, so the caller need not keep it. Passing null uninstalls the writers, after
// which no boundary-surface file is written.
void set_boundary_surface_writers(const BoundarySurfaceWriters *writers) {
  surface_writers_set = writers != nullptr;
  surface_writers = writers != nullptr ? *writers : BoundarySurfaceWriters{};
}

static FILE *boundary_surface_file() {
  return surface_writers_set && ffile_post_b_surf != nullptr ? ffile_post_b_surf->fp : nullptr;
}

// One model's blocks of the boundary-surface file: the vertices of its
// output faces in node order, then one linear surface element per face with
// its tag as the property; every tag enters the tag map.
static void output_boundary_surfaces(_LINKED_LIST_WITH_BUFFER *output_faces, std::map<int, int> &tags) {
  FILE *file = boundary_surface_file();
  if (file == nullptr) {
    // Without a file the elements are still numbered and their tags still entered, so later users
    // of the map see the same tags. An existing entry keeps its value.
    for (_FACE *F = head_face(output_faces); F != nullptr; F = F->next) {
      ++boundary_surface_element_no;
      if (tags.find(F->tag) == tags.end()) tags[F->tag] = 2;
    }
    return;
  }
  const BoundarySurfaceWriters &w = surface_writers;
  // The size is at least 1 so that a mesh without nodes does not ask for an empty block. The test
  // below relies on the marks starting at zero.
  int *marks = int_allocate(static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1), "output_nodes");
  int no_faces = 0, no_marked = 0;
  for (_FACE *F = head_face(output_faces); F != nullptr; F = F->next) {
    ++no_faces;
    for (int k = 0; k < F->type->no_vertices; ++k) {
      // A node shared by several faces is counted once. A vertex outside the node array is passed
      // over.
      const long at = face_vertex(F, k) - nodes;
      if (at >= 0 && at < no_nodes && marks[at] == 0) {
        marks[at] = 1;
        ++no_marked;
      }
    }
  }
  // The totals are passed on ahead of the nodes and elements, which is why the faces are first
  // walked just to count. This writer is optional; those called without a test must be set.
  if (w.write_model_control_data != nullptr) w.write_model_control_data(file, no_marked, no_faces);
  w.write_node_header(file);
  for (int i = 0; i < no_nodes; ++i) {
    if (marks[i] == 0) continue;
    double xyz[3] = {nodes[i].x, nodes[i].y, nodes[i].z};
    w.write_node(file, nodes[i].number, xyz);
  }
  w.write_terminator(file);
  w.write_v_element_header(file);
  for (_FACE *F = head_face(output_faces); F != nullptr; F = F->next) {
    const int n = F->type->no_vertices;
    int vertices[4];
    for (int k = 0; k < n; ++k) vertices[k] = face_vertex(F, k)->number;
    w.write_s_element(file, ++boundary_surface_element_no, n == 3 ? TRIANGLE_N3E3 : QUAD_N4E4, vertices, F->tag);
    if (tags.find(F->tag) == tags.end()) tags[F->tag] = 2;
  }
  w.write_terminator(file);
  FREE(&marks, "output_nodes");
}

// The writers must be installed before this call, and the call has to precede the first model's
// output, because it opens the file and writes its header.
void prepare_output_boundary_surfaces() {
  boundary_surface_element_no = 0;
  if (!surface_writers_set) return;
  FILE *file = ffile_open(ffile_post_b_surf, "w");
  surface_writers.write_file_header(file, 3);
}

// Meant to follow the last define_surface, when the map holds the tags of all models.
void femap_output_boundary_surfaces(std::map<int, int> &tags) {
  FILE *file = boundary_surface_file();
  if (file != nullptr && surface_writers.write_properties != nullptr) surface_writers.write_properties(file, tags);
}

void end_output_boundary_surfaces() {
  if (!surface_writers_set || ffile_post_b_surf == nullptr) return;
  surface_writers.file_terminator(ffile_post_b_surf);
  ffile_close(ffile_post_b_surf);
}

static double heron(const _NODE *a, const _NODE *b, const _NODE *c) {
  auto d = [](const _NODE *p, const _NODE *q) {
    return std::sqrt((p->x - q->x) * (p->x - q->x) + (p->y - q->y) * (p->y - q->y) + (p->z - q->z) * (p->z - q->z));
  };
  const double x = d(a, b), y = d(b, c), z = d(c, a), s = 0.5 * (x + y + z);
  // For sides 3, 4 and 5, s is 6 and q is 6*3*2*1 = 36, so the area is 6. Rounding can make q
  // slightly negative for points on one line; the test then gives 0 instead of NaN.
  const double q = s * (s - x) * (s - y) * (s - z);
  return q > 0.0 ? std::sqrt(q) : 0.0;
}

// Side of q relative to the line p1-p2 in the x-y plane.
static double side(const _NODE *p1, const _NODE *p2, const _NODE *q) {
  // Positive when q is to the left of the direction p1 to p2: for (0,0), (1,0) and q = (0,1) it is
  // 1. It ignores z.
  return (p2->x - p1->x) * (q->y - p1->y) - (p2->y - p1->y) * (q->x - p1->x);
}

double face_area(_FACE *face) {
  _NODE *p1 = face_vertex(face, 0), *p2 = face_vertex(face, 1), *p3 = face_vertex(face, 2), *p4 = face_vertex(face, 3);
  // A missing fourth vertex, or one numbered below 1, marks a triangle.
  if (p4 == nullptr || p4->number < 1) return heron(p1, p2, p3);
  // Split along the diagonal that separates the two other points.
  if (side(p1, p3, p2) * side(p1, p3, p4) <= 0.0) return heron(p1, p2, p3) + heron(p1, p3, p4);
  // Reached when points 2 and 4 are on the same side of the diagonal 1-3, as with a reentrant
  // corner at one of them. For the unit square the sides are -1 and 1, so the split above applies.
  // A face upright to the x-y plane gives a product of 0, up to rounding, and also takes that
  // split.
  return heron(p1, p2, p4) + heron(p2, p3, p4);
}
