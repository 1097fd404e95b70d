#include "mesh/linked_conductors.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "elements/element_types.h"
#include "mesh/planes.h"
#include "mesh/topology_services.h"
#include "mesh/v_element_faces.h"

namespace {

// How a face of a set's closed surface enters the capped surface.
enum FaceRole : uint8_t {
  FACE_KEPT = 0,      // stays: towards other elements, Ht = 0 planes, fixed scalar potential
  FACE_IMAGE = 1,     // the current passes into an image: one cap for all such faces of the set
  FACE_BARRIER = 2,   // neither current nor scalar-potential loops pass: a cap per connected piece
  FACE_INNER_CUT = 3, // a gap surface with the set on both sides (one side listed): the set is slit there
};

// Element classes.
enum : uint8_t { CLASS_REDUCED = 0, CLASS_TOTAL = 1, CLASS_CONDUCTOR = 2 };

int linked_region_of(const _V_ELEMENT &v) { return (v.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return h;
}

// Open-addressing table of sorted vertex keys (up to four node indices,
// unused places -1) to an occurrence number; sized once.
struct FaceKeys {
  std::vector<int> keys;  // 4 per slot
  std::vector<int> value; // -1: empty
  uint64_t mask = 0;
  void create(size_t n) {
    uint64_t cap = 64;
    while (cap < 2 * n) cap <<= 1;
    keys.assign(4 * cap, -1);
    value.assign(cap, -1);
    mask = cap - 1;
  }
  static uint64_t hash(const int *k) {
    uint64_t h = 0;
    for (int i = 0; i < 4; i++) h = mix(h ^ (static_cast<uint64_t>(static_cast<uint32_t>(k[i])) + 0x9E3779B97F4A7C15ULL * (i + 1)));
    return h;
  }
  // The slot holding the key, or the empty slot where it would go.
  uint64_t slot(const int *k) const {
    uint64_t i = hash(k) & mask;
    while (value[i] >= 0) {
      const int *s = &keys[4 * i];
      if (s[0] == k[0] && s[1] == k[1] && s[2] == k[2] && s[3] == k[3]) return i;
      i = (i + 1) & mask;
    }
    return i;
  }
  void put(uint64_t i, const int *k, int v) {
    for (int j = 0; j < 4; j++) keys[4 * i + j] = k[j];
    value[i] = v;
  }
};

// Edges of surface faces (pairs of node indices) counted per stamp: a slot
// whose stamp is not the current one counts as empty, so the table is
// reused across sets without clearing.
struct EdgeCounts {
  std::vector<int> a, b, stamp, count;
  uint64_t mask = 0;
  void create(size_t n) {
    uint64_t cap = 64;
    while (cap < 2 * n) cap <<= 1;
    a.assign(cap, 0);
    b.assign(cap, 0);
    stamp.assign(cap, 0);
    count.assign(cap, 0);
    mask = cap - 1;
  }
  // Adds one use of the edge under the stamp s; slots of stamps from
  // live_from on are in use (several pieces are counted at once), older
  // ones are free. Returns 1 when the edge is new under s.
  int add(int p, int q, int s, int live_from, std::vector<uint64_t> &touched) {
    if (p > q) std::swap(p, q);
    uint64_t i = mix((static_cast<uint64_t>(static_cast<uint32_t>(p)) << 32) | static_cast<uint32_t>(q)) & mask;
    while (stamp[i] >= live_from) {
      if (stamp[i] == s && a[i] == p && b[i] == q) {
        count[i]++;
        return 0;
      }
      i = (i + 1) & mask;
    }
    a[i] = p;
    b[i] = q;
    stamp[i] = s;
    count[i] = 1;
    touched.push_back(i);
    return 1;
  }
};

int find(std::vector<int> &parent, int x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}
void unite(std::vector<int> &parent, int x, int y) {
  x = find(parent, x);
  y = find(parent, y);
  if (x != y) parent[x < y ? y : x] = x < y ? x : y;
}

struct BoundaryFace {
  int occurrence;
  uint8_t role;
};

// The work of one call: faces of the model, their neighbours and roles.
class LinkedConductorSearch {
 public:
  LinkedConductorSearch(const _MESHED_MODEL *model, const LinkedConductorSettings &settings)
      : model_(model), settings_(settings) {}

  int run(LinkedConductor *found);

 private:
  const _MESHED_MODEL *model_;
  LinkedConductorSettings settings_;
  int ne_ = 0, nn_ = 0;
  std::vector<uint8_t> cls_;
  std::vector<int> face_start_, occ_element_, neighbour_;
  std::vector<uint8_t> cut_;  // the face lies on an insulating gap surface
  std::vector<uint8_t> outer_role_;  // role of an unmatched face
  // Per-node scratch of the surface passes, valid by stamp.
  std::vector<int> node_stamp_, piece_node_stamp_, uf_parent_, wuf_stamp_, wuf_parent_, piece_of_, piece_of_stamp_;
  std::vector<BoundaryFace> faces_;
  std::vector<int> face_first_;
  std::vector<int> pv_, pe_, pf_, pbound_;
  EdgeCounts edges_;
  std::vector<uint64_t> touched_;
  int stamp_ = 0;

  int vertices(int occurrence, int *index) const;
  void match_faces();
  void surface_genus(const std::vector<int> &label, int labels, std::vector<int> &genus,
                     std::vector<int> &reduced_region);
  int node_index(const _NODE *n) const { return static_cast<int>(n - model_->nodes); }
  int count_pieces(const BoundaryFace *first, const BoundaryFace *last, uint8_t role);
};

int LinkedConductorSearch::vertices(int occurrence, int *index) const {
  const int e = occ_element_[static_cast<size_t>(occurrence)];
  _V_ELEMENT *v = &model_->v_elements[e];
  _NODE *face_nodes[9];
  _S_ELEMENT_TYPE *t =
      set_surface_vertecs(v, occurrence - face_start_[static_cast<size_t>(e)], 0, FACE_OUTWARD, face_nodes);
  const int nv = t->no_vertices;
  for (int i = 0; i < nv; i++) index[i] = node_index(face_nodes[i]);
  return nv;
}

void sort_key(const int *index, int nv, int *key) {
  for (int i = 0; i < 4; i++) key[i] = i < nv ? index[i] : -1;
  for (int i = 1; i < nv; i++)
    for (int j = i; j > 0 && key[j - 1] > key[j]; j--) std::swap(key[j - 1], key[j]);
}

bool all_nodes(const _MESHED_MODEL *m, const int *index, int nv, bool (*test)(const _NODE &)) {
  for (int i = 0; i < nv; i++)
    if (!test(m->nodes[index[i]])) return false;
  return true;
}

void LinkedConductorSearch::match_faces() {
  const size_t nocc = static_cast<size_t>(face_start_[static_cast<size_t>(ne_)]);
  neighbour_.assign(nocc, -1);
  cut_.assign(nocc, 0);
  outer_role_.assign(nocc, FACE_BARRIER);
  FaceKeys table;
  table.create(nocc);
  int index[4], key[4];
  for (size_t o = 0; o < nocc; o++) {
    const int nv = vertices(static_cast<int>(o), index);
    sort_key(index, nv, key);
    const uint64_t s = table.slot(key);
    if (table.value[s] < 0) {
      table.put(s, key, static_cast<int>(o));
    } else if (table.value[s] != INT32_MAX) {
      const int other = table.value[s];
      neighbour_[o] = other;
      neighbour_[static_cast<size_t>(other)] = static_cast<int>(o);
      table.value[s] = INT32_MAX;  // a third face with the key stays unmatched
    }
  }
  // Gap surfaces cut the faces they lie on: the current does not cross them.
  std::vector<uint8_t> cut_slot;
  for (int i = 0; i < model_->no_input_s_elements; i++) {
    const _S_ELEMENT &s = model_->input_s_elements[i];
    if (s.property_type != S_ELEMENT_GAP) continue;
    const int nv = s.type->no_vertices;
    for (int k = 0; k < nv; k++) index[k] = node_index(s.nodes[k]);
    sort_key(index, nv, key);
    const uint64_t slot = table.slot(key);
    if (table.value[slot] < 0) continue;
    if (cut_slot.empty()) cut_slot.assign(table.value.size(), 0);
    cut_slot[slot] = 1;
  }
  if (!cut_slot.empty())
    for (size_t o = 0; o < nocc; o++) {
      const int nv = vertices(static_cast<int>(o), index);
      sort_key(index, nv, key);
      if (cut_slot[table.slot(key)]) cut_[o] = 1;
    }
  // Roles of the faces that meet no other element face.
  for (size_t o = 0; o < nocc; o++) {
    if (neighbour_[o] >= 0 && !cut_[o]) continue;
    if (cut_[o]) {
      outer_role_[o] = FACE_BARRIER;
      continue;
    }
    const int nv = vertices(static_cast<int>(o), index);
    _NODE *face_nodes[4];
    for (int k = 0; k < nv; k++) face_nodes[k] = &model_->nodes[index[k]];
    uint8_t role = FACE_BARRIER;
    if (surface_nodes_on_planes(face_nodes, nv, Ht0_planes) != 0) role = FACE_KEPT;
    else if (surface_nodes_on_planes(face_nodes, nv, Bn0_planes) != 0) role = FACE_IMAGE;
    else if (all_nodes(model_, index, nv, [](const _NODE &n) { return n.cyclic != nullptr; })) role = FACE_IMAGE;
    else if (all_nodes(model_, index, nv, [](const _NODE &n) { return n.sliding_face != 0; })) role = FACE_KEPT;
    else if (all_nodes(model_, index, nv, [](const _NODE &n) { return (n.state & NODE_STATE_FAR_BOUNDARY) != 0; })) {
      if (settings_.far_boundary_condition == 0) role = FACE_IMAGE;
      else if (settings_.far_boundary_condition == 1) role = FACE_KEPT;
    }
    outer_role_[o] = role;
  }
}

// The faces of one role among [first, last) in pieces: one piece for the
// image faces, connected pieces (through nodes) for the others. Fills the
// node, edge, face and rim-edge counts of each piece (pv_, pe_, pf_,
// pbound_) and returns the number of pieces.
int LinkedConductorSearch::count_pieces(const BoundaryFace *first, const BoundaryFace *last, uint8_t role) {
  int index[4];
  const int ws = ++stamp_;
  int pieces = 0;
  if (role == FACE_IMAGE) {
    for (const BoundaryFace *f = first; f != last && pieces == 0; ++f) pieces = f->role == role ? 1 : 0;
  } else {
    for (int round = 0; round < 2; round++)
      for (const BoundaryFace *f = first; f != last; ++f) {
        if (f->role != role) continue;
        const int nv = vertices(f->occurrence, index);
        if (round == 0) {
          for (int k = 0; k < nv; k++) {
            const int v = index[k];
            if (wuf_stamp_[static_cast<size_t>(v)] != ws) {
              wuf_stamp_[static_cast<size_t>(v)] = ws;
              wuf_parent_[static_cast<size_t>(v)] = v;
            }
          }
          for (int k = 1; k < nv; k++) unite(wuf_parent_, index[0], index[k]);
        } else {
          const int r = find(wuf_parent_, index[0]);
          if (piece_of_stamp_[static_cast<size_t>(r)] != ws) {
            piece_of_stamp_[static_cast<size_t>(r)] = ws;
            piece_of_[static_cast<size_t>(r)] = pieces++;
          }
        }
      }
  }
  pv_.assign(static_cast<size_t>(pieces), 0);
  pe_.assign(static_cast<size_t>(pieces), 0);
  pf_.assign(static_cast<size_t>(pieces), 0);
  pbound_.assign(static_cast<size_t>(pieces), 0);
  if (pieces == 0) return 0;
  const int base = stamp_ + 1;
  stamp_ += pieces;
  touched_.clear();
  for (const BoundaryFace *f = first; f != last; ++f) {
    if (f->role != role) continue;
    const int nv = vertices(f->occurrence, index);
    const int p = role == FACE_IMAGE ? 0 : piece_of_[static_cast<size_t>(find(wuf_parent_, index[0]))];
    const int st = base + p;
    pf_[static_cast<size_t>(p)]++;
    for (int k = 0; k < nv; k++) {
      const int v = index[k];
      if (piece_node_stamp_[static_cast<size_t>(v)] != st) {
        piece_node_stamp_[static_cast<size_t>(v)] = st;
        pv_[static_cast<size_t>(p)]++;
      }
      pe_[static_cast<size_t>(p)] += edges_.add(v, index[(k + 1) % nv], st, base, touched_);
    }
  }
  for (uint64_t slot : touched_)
    if (edges_.count[slot] == 1) pbound_[static_cast<size_t>(edges_.stamp[slot] - base)]++;
  return pieces;
}

// Sums over each label's closed surface of the genus of the capped surface.
void LinkedConductorSearch::surface_genus(const std::vector<int> &label, int labels, std::vector<int> &genus,
                                          std::vector<int> &reduced_region) {
  genus.assign(static_cast<size_t>(labels), 0);
  reduced_region.assign(static_cast<size_t>(labels), 0);
  if (labels == 0) return;
  const size_t nocc = neighbour_.size();
  // The set's faces bucketed by label.
  face_first_.assign(static_cast<size_t>(labels) + 1, 0);
  for (int pass = 0; pass < 2; pass++) {
    for (size_t o = 0; o < nocc; o++) {
      const int e = occ_element_[o];
      const int L = label[static_cast<size_t>(e)];
      if (L < 0) continue;
      const int n = neighbour_[o];
      uint8_t role;
      if (n >= 0 && cut_[o] && label[static_cast<size_t>(occ_element_[static_cast<size_t>(n)])] == L) {
        if (n < static_cast<int>(o)) continue;  // the other side is listed
        role = FACE_INNER_CUT;
      } else if (n >= 0 && !cut_[o]) {
        const int f = occ_element_[static_cast<size_t>(n)];
        if (label[static_cast<size_t>(f)] == L) continue;
        role = FACE_KEPT;
        if (pass == 0 && cls_[static_cast<size_t>(f)] == CLASS_REDUCED && reduced_region[static_cast<size_t>(L)] == 0)
          reduced_region[static_cast<size_t>(L)] = linked_region_of(model_->v_elements[f]);
      } else {
        role = outer_role_[o];
      }
      if (pass == 0) face_first_[static_cast<size_t>(L) + 1]++;
      else faces_[static_cast<size_t>(face_first_[static_cast<size_t>(L)]++)] = BoundaryFace{static_cast<int>(o), role};
    }
    if (pass == 0) {
      for (int L = 0; L < labels; L++) face_first_[static_cast<size_t>(L) + 1] += face_first_[static_cast<size_t>(L)];
      faces_.resize(static_cast<size_t>(face_first_[static_cast<size_t>(labels)]));
    } else {
      for (int L = labels; L > 0; L--) face_first_[static_cast<size_t>(L)] = face_first_[static_cast<size_t>(L) - 1];
      face_first_[0] = 0;
    }
  }
  edges_.create(4 * faces_.size() + 16);
  int index[4];
  for (int L = 0; L < labels; L++) {
    const BoundaryFace *first = faces_.data() + face_first_[static_cast<size_t>(L)];
    const BoundaryFace *last = faces_.data() + face_first_[static_cast<size_t>(L) + 1];
    // The whole closed surface: Euler characteristic and node union-find.
    const int s0 = ++stamp_;
    long chi = 0, extra_components = 0;
    for (const BoundaryFace *f = first; f != last; ++f) {
      if (f->role == FACE_INNER_CUT) continue;
      const int nv = vertices(f->occurrence, index);
      chi += 1;
      for (int k = 0; k < nv; k++) {
        const int v = index[k];
        if (node_stamp_[static_cast<size_t>(v)] != s0) {
          node_stamp_[static_cast<size_t>(v)] = s0;
          uf_parent_[static_cast<size_t>(v)] = v;
          chi += 1;
        }
        touched_.clear();
        chi -= edges_.add(v, index[(k + 1) % nv], s0, s0, touched_);
      }
      for (int k = 1; k < nv; k++) unite(uf_parent_, index[0], index[k]);
    }
    // The barrier faces in connected pieces (node union-find), each a cap
    // of its own; the image faces all under one cap; the inner cuts in
    // pieces, each slitting the set (two sides, each capped).
    for (const uint8_t role : {FACE_BARRIER, FACE_IMAGE, FACE_INNER_CUT}) {
      const int pieces = count_pieces(first, last, role);
      if (pieces == 0) continue;
      for (int p = 0; p < pieces; p++) {
        const long chi_piece =
            static_cast<long>(pv_[static_cast<size_t>(p)]) - pe_[static_cast<size_t>(p)] + pf_[static_cast<size_t>(p)];
        const bool rim = pbound_[static_cast<size_t>(p)] > 0;
        if (role == FACE_INNER_CUT) {
          // Both sides of the slit join the surface, each replaced by its cap.
          chi += rim ? 4 - 2 * chi_piece : 2 * chi_piece;
          if (!rim) extra_components += 2;
        } else if (rim) {
          // A piece with a rim is replaced by a cap (a sphere less the piece).
          chi += 2 - 2 * chi_piece;
        }
      }
      if (role == FACE_IMAGE && pbound_[0] > 0) {
        int anchor = -1;
        for (const BoundaryFace *f = first; f != last; ++f) {
          if (f->role != FACE_IMAGE) continue;
          const int nv = vertices(f->occurrence, index);
          if (anchor < 0) anchor = index[0];
          for (int k = 0; k < nv; k++) unite(uf_parent_, anchor, index[k]);
        }
      }
    }
    // Components of the capped surface.
    const int cs = ++stamp_;
    long components = extra_components;
    for (const BoundaryFace *f = first; f != last; ++f) {
      if (f->role == FACE_INNER_CUT) continue;
      const int nv = vertices(f->occurrence, index);
      for (int k = 0; k < nv; k++) {
        const int r = find(uf_parent_, index[k]);
        if (piece_of_stamp_[static_cast<size_t>(r)] != cs) {
          piece_of_stamp_[static_cast<size_t>(r)] = cs;
          components++;
        }
      }
    }
    const long twice_genus = 2 * components - chi;
    genus[static_cast<size_t>(L)] = twice_genus >= 2 ? static_cast<int>(twice_genus / 2) : 0;
  }
}

int LinkedConductorSearch::run(LinkedConductor *found) {
  if (!settings_.eddy_currents || model_ == nullptr) return 0;
  ne_ = model_->no_v_elements;
  nn_ = model_->no_nodes;
  if (ne_ <= 0 || nn_ <= 0) return 0;
  cls_.assign(static_cast<size_t>(ne_), CLASS_REDUCED);
  bool any_reduced = false, any_conductor = false;
  for (int e = 0; e < ne_; e++) {
    const _V_ELEMENT &v = model_->v_elements[e];
    if (linked_region_of(v) != 0) {
      any_reduced = true;
      continue;
    }
    const bool conductor = material_has_conductivity(v.material) != 0;
    cls_[static_cast<size_t>(e)] = conductor ? CLASS_CONDUCTOR : CLASS_TOTAL;
    any_conductor = any_conductor || conductor;
  }
  if (!any_reduced || !any_conductor) return 0;
  face_start_.assign(static_cast<size_t>(ne_) + 1, 0);
  for (int e = 0; e < ne_; e++)
    face_start_[static_cast<size_t>(e) + 1] = face_start_[static_cast<size_t>(e)] + model_->v_elements[e].type->no_faces;
  occ_element_.resize(static_cast<size_t>(face_start_[static_cast<size_t>(ne_)]));
  for (int e = 0; e < ne_; e++)
    for (int o = face_start_[static_cast<size_t>(e)]; o < face_start_[static_cast<size_t>(e) + 1]; o++)
      occ_element_[static_cast<size_t>(o)] = e;
  match_faces();
  // Pieces of the total-potential region and conductors, joined through faces.
  std::vector<int> total(static_cast<size_t>(ne_)), conductor(static_cast<size_t>(ne_));
  for (int e = 0; e < ne_; e++) total[static_cast<size_t>(e)] = conductor[static_cast<size_t>(e)] = e;
  for (size_t o = 0; o < neighbour_.size(); o++) {
    const int n = neighbour_[o];
    if (n < static_cast<int>(o) || cut_[o]) continue;
    const int e = occ_element_[o], f = occ_element_[static_cast<size_t>(n)];
    const uint8_t ce = cls_[static_cast<size_t>(e)], cf = cls_[static_cast<size_t>(f)];
    if (ce != CLASS_REDUCED && cf != CLASS_REDUCED) unite(total, e, f);
    if (ce == CLASS_CONDUCTOR && cf == CLASS_CONDUCTOR) unite(conductor, e, f);
  }
  // Labels: the total pieces that hold a conductor, and the conductors.
  std::vector<int> total_label(static_cast<size_t>(ne_), -1), conductor_label(static_cast<size_t>(ne_), -1);
  int total_labels = 0, conductor_labels = 0;
  for (int e = 0; e < ne_; e++) {
    if (cls_[static_cast<size_t>(e)] != CLASS_CONDUCTOR) continue;
    const int r = find(total, e);
    if (total_label[static_cast<size_t>(r)] < 0) total_label[static_cast<size_t>(r)] = total_labels++;
    const int c = find(conductor, e);
    if (conductor_label[static_cast<size_t>(c)] < 0) conductor_label[static_cast<size_t>(c)] = conductor_labels++;
  }
  for (int e = 0; e < ne_; e++) {
    if (cls_[static_cast<size_t>(e)] == CLASS_REDUCED) continue;
    total_label[static_cast<size_t>(e)] = total_label[static_cast<size_t>(find(total, e))];
    if (cls_[static_cast<size_t>(e)] == CLASS_CONDUCTOR)
      conductor_label[static_cast<size_t>(e)] = conductor_label[static_cast<size_t>(find(conductor, e))];
  }
  const size_t nn = static_cast<size_t>(nn_);
  node_stamp_.assign(nn, 0);
  piece_node_stamp_.assign(nn, 0);
  uf_parent_.assign(nn, 0);
  wuf_stamp_.assign(nn, 0);
  wuf_parent_.assign(nn, 0);
  piece_of_.assign(nn, 0);
  piece_of_stamp_.assign(nn, 0);
  std::vector<int> total_genus, total_region, conductor_genus, conductor_region;
  surface_genus(total_label, total_labels, total_genus, total_region);
  surface_genus(conductor_label, conductor_labels, conductor_genus, conductor_region);
  for (int e = 0; e < ne_; e++) {
    if (cls_[static_cast<size_t>(e)] != CLASS_CONDUCTOR) continue;
    const size_t K = static_cast<size_t>(total_label[static_cast<size_t>(e)]);
    const size_t C = static_cast<size_t>(conductor_label[static_cast<size_t>(e)]);
    if (total_region[K] == 0 || total_genus[K] == 0 || conductor_genus[C] == 0) continue;
    if (found != nullptr) {
      found->material_id = model_->v_elements[e].material_id;
      found->element_number = model_->v_elements[e].number;
      found->region = total_region[K];
    }
    return 1;
  }
  return 0;
}

}  // namespace

int find_linked_conductor(const _MESHED_MODEL *model, const LinkedConductorSettings &settings,
                          LinkedConductor *found) {
  LinkedConductorSearch search(model, settings);
  return search.run(found);
}
