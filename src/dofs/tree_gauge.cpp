#include "dofs/tree_gauge.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/element_type_access.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "mesh/s_elements.h"
#include "mesh/topology_services.h"
#include "mesh/v_element_faces.h"

// The tree is a spanning forest of the graph that the periodic conditions
// reduce: partner nodes are one node and partner edges one edge. The node
// groups are kept in a union-find over the nodes in which every partner
// pair starts joined; a partner edge class takes part once, and when it
// joins the tree every edge of the class is a tree edge, so no unknown of
// the class is left to the other side.
//
// A tree edge is a gauge: the gauge function psi of its end node is free
// against that of its start. Pre-joined nodes share one psi, an
// antiperiodic partner takes -psi. A group in which these ties meet with
// opposite signs (a far boundary that runs from one face of an
// antiperiodic pair to the other, say) has psi = 0, like the group held by
// scalar potentials; a tree path between two such groups would fix a line
// integral of A that no gauge can change, so they all become one group
// before the tree is grown. Each node keeps its sign against its root.
namespace {
struct Groups {
  int *parent;
  signed char *sign;     // psi(node) = sign * psi(parent)
  unsigned char *fixed;  // per root: psi = 0
  int find(int a, int &s) {
    s = 1;
    int r = a;
    while (parent[r] != r) {
      s *= sign[r];
      r = parent[r];
    }
    // Path compression with the signs carried along.
    int t = s;
    while (parent[a] != a) {
      const int next = parent[a], own = sign[a];
      parent[a] = r;
      sign[a] = static_cast<signed char>(t);
      t *= own;
      a = next;
    }
    return r;
  }
  int find(int a) {
    int s;
    return find(a, s);
  }
  // Ties psi(b) = tie * psi(a) (tie 0: a tree edge, no tie). False when a
  // and b are one group already; a tie that contradicts the group's signs
  // fixes the group.
  bool join(int a, int b, int tie = 1) {
    int sa, sb;
    a = find(a, sa);
    b = find(b, sb);
    if (a == b) {
      if (tie != 0 && sa * sb != tie) fixed[a] = 1;
      return false;
    }
    parent[b] = a;
    sign[b] = static_cast<signed char>(tie == 0 ? 1 : sa * tie * sb);
    fixed[a] = static_cast<unsigned char>(fixed[a] | fixed[b]);
    return true;
  }
};

// Gap layers cut the scalar potential, not A: a layer node has a potential
// on each side, and the edges stay whole. Over a part of a conductor that
// the layers do not cut, u = psi + phi' is one value (phi' the change of
// phi under the gauge), so where phi is held (the held face of a terminal,
// a held conductor boundary) psi equals that part's u, and on the fed face
// of a terminal psi equals u minus the terminal's shift. The layer nodes of
// a terminal thus join the u of its held part and a member of their own
// for the fed face, not one group for all terminals: two terminals whose
// held faces lie on two parts that only the layers separate (a ring cut
// twice) have psi free between them, and one tree path there is a gauge;
// without it the gauged system keeps a null vector per such part.
//
// Each conductor element stands for its u at member no_nodes + element; the
// fed faces take members after those. Where a terminal's sides cannot be
// told on the uncut mesh (a side across a periodic boundary, a layer node
// with periodic partners, mixed signs), its nodes join the held group as a
// whole, which leaves at worst a null vector but never fixes a flux.
class TerminalLayers {
 public:
  // Union-find positions needed: the nodes, and the members when a terminal
  // lies on gap elements.
  static int members(const std::vector<int> &terminal_ids) {
    if (terminal_ids.empty() || no_gap_elements <= 0 || gap_elements == nullptr) return no_nodes;
    return no_nodes + no_v_elements + no_gap_elements;
  }

  TerminalLayers(Groups &groups, const std::vector<int> &terminal_ids) : groups_(groups) {
    if (terminal_ids.empty() || no_gap_elements <= 0 || gap_elements == nullptr) return;
    std::vector<const _S_ELEMENT *> terminal_faces;
    for (int k = 0; k < no_gap_elements; k++) {
      const _S_ELEMENT *s = gap_elements[k].surface;
      if (s != nullptr && std::find(terminal_ids.begin(), terminal_ids.end(), s->property_id) != terminal_ids.end())
        terminal_faces.push_back(s);
    }
    if (terminal_faces.empty()) return;
    active_ = true;
    index_elements();
    join_uncut_parts();
    join_terminals(terminal_faces);
  }

  // Terminal faces whose nodes have their groups; the others join the held
  // group as a whole.
  bool handled(const _S_ELEMENT *s) const { return handled_.count(s) != 0; }

  // A node whose potential is held: psi equals u of the parts around it.
  void hold(int n) {
    if (!active_) return;
    for (int k = start_[n]; k < start_[n + 1]; k++)
      if (conducts(element_[k])) groups_.join(n, no_nodes + element_[k]);
  }

 private:
  using Key = std::array<const _NODE *, 4>;
  struct KeyHash {
    size_t operator()(const Key &k) const {
      size_t h = 0;
      for (const _NODE *p : k) h = h * 1000003u ^ std::hash<const _NODE *>()(p);
      return h;
    }
  };
  static Key key(_NODE *const *vertices, int count) {
    Key k{};
    const int c = count < 4 ? count : 4;
    for (int i = 0; i < c; i++) {
      // Insertion in order: the same face from any element gives one key.
      int j = i;
      for (; j > 0 && k[static_cast<size_t>(j - 1)] > vertices[i]; j--) k[static_cast<size_t>(j)] = k[static_cast<size_t>(j - 1)];
      k[static_cast<size_t>(j)] = vertices[i];
    }
    return k;
  }
  static bool conducts(int e) {
    const _MAT_PROPERTY *m = v_elements[e].material;
    return m != nullptr && (m->flags & MAT_FLAG_CONDUCTOR) != 0;
  }
  static int node_of(const _NODE *p) {
    const long at = p - nodes;
    return at >= 0 && at < no_nodes ? static_cast<int>(at) : -1;
  }

  // The elements around each node (compressed rows) and the layer marks.
  void index_elements() {
    start_.assign(static_cast<size_t>(no_nodes) + 1, 0);
    for (int e = 0; e < no_v_elements; e++)
      for (int i = 0; i < v_elements[e].type->no_nodes; i++) {
        const int n = node_of(v_elements[e].nodes[i]);
        if (n >= 0) start_[n + 1]++;
      }
    for (int n = 0; n < no_nodes; n++) start_[n + 1] += start_[n];
    element_.resize(static_cast<size_t>(start_[no_nodes]));
    std::vector<int> at(start_.begin(), start_.end() - 1);
    for (int e = 0; e < no_v_elements; e++)
      for (int i = 0; i < v_elements[e].type->no_nodes; i++) {
        const int n = node_of(v_elements[e].nodes[i]);
        if (n >= 0) element_[at[n]++] = e;
      }
    on_layer_.assign(static_cast<size_t>(no_nodes), 0);
    for (int k = 0; k < no_gap_elements; k++) {
      _S_ELEMENT *s = gap_elements[k].surface;
      if (s == nullptr) continue;
      for (int i = 0; i < s->type->no_nodes; i++) {
        const int n = node_of(s->nodes[i]);
        if (n >= 0) on_layer_[n] = 1;
      }
      layer_faces_.insert(key(s->nodes, s->type->no_vertices));
    }
  }

  // One u over each part of the conductors: elements that share a node off
  // the layers or a face that is no layer face; periodic partners tie the u
  // of their elements with the condition's sign. A layer node with partners
  // ties all its elements (both sides: more joined, never less).
  void join_uncut_parts() {
    for (int n = 0; n < no_nodes; n++) {
      if (on_layer_[n]) continue;
      int first = -1;
      for (int k = start_[n]; k < start_[n + 1]; k++) {
        const int e = element_[k];
        if (!conducts(e)) continue;
        if (first < 0)
          first = e;
        else
          groups_.join(no_nodes + first, no_nodes + e);
      }
    }
    std::unordered_map<Key, int, KeyHash> faces;
    _NODE *vertices[9];
    for (int e = 0; e < no_v_elements; e++) {
      if (!conducts(e)) continue;
      _V_ELEMENT *v = &v_elements[e];
      for (int f = 0; f < v->type->no_faces; f++) {
        _S_ELEMENT_TYPE *t = set_surface_vertecs(v, f, 0, FACE_OUTWARD, vertices);
        bool all_on_layer = true;
        for (int i = 0; i < t->no_vertices && all_on_layer; i++) {
          const int n = node_of(vertices[i]);
          all_on_layer = n >= 0 && on_layer_[n];
        }
        if (!all_on_layer) continue;
        const Key k = key(vertices, t->no_vertices);
        if (layer_faces_.count(k)) continue;
        auto [it, fresh] = faces.emplace(k, e);
        if (!fresh) groups_.join(no_nodes + it->second, no_nodes + e);
      }
    }
    auto first_conductor = [&](int n) {
      for (int k = start_[n]; k < start_[n + 1]; k++)
        if (conducts(element_[k])) return element_[k];
      return -1;
    };
    auto tie_all = [&](int n, int to) {
      for (int k = start_[n]; k < start_[n + 1]; k++)
        if (conducts(element_[k])) groups_.join(no_nodes + to, no_nodes + element_[k]);
    };
    for (int n = 0; n < no_nodes; n++) {
      const _NODE_CYCLICS *c = nodes[n].cyclic;
      if (c == nullptr) continue;
      for (int m = 0; m < c->no_entries; m++) {
        const int p = node_of(c->entries[m].node);
        if (p < 0) continue;
        const int a = first_conductor(n), b = first_conductor(p);
        if (a < 0 || b < 0) continue;
        const int condition = c->entries[m].code & 3;
        const bool anti = condition < cyclics.number && cyclics.cyclic[condition].SYMMETRICITY == 1;
        if (on_layer_[n]) tie_all(n, a);
        if (on_layer_[p]) tie_all(p, b);
        groups_.join(no_nodes + a, no_nodes + b, anti ? -1 : 1);
      }
    }
  }

  // The conducting side elements of a terminal face: the fed one (upper when
  // it conducts, else lower) and the held one (lower, when both conduct).
  struct Sides {
    int fed = -1, held = -1;
    bool sure = true;
  };
  Sides sides_of(_S_ELEMENT *s) {
    int upper = -1, lower = -1;
    _NODE *face[9];
    const int n0 = node_of(s->nodes[0]);
    for (int k = n0 < 0 ? 0 : start_[n0]; n0 >= 0 && k < start_[n0 + 1]; k++) {
      _V_ELEMENT *v = &v_elements[element_[k]];
      for (int f = 0; f < v->type->no_faces; f++) {
        _S_ELEMENT_TYPE *t = set_surface_nodes(v, f, 0, FACE_OUTWARD, face);
        int shift = 0;
        const int same = same_s_element_and_surface_nodes(s, face, t, &shift);
        if (same < 0 && upper < 0) upper = element_[k];
        if (same > 0 && lower < 0) lower = element_[k];
      }
    }
    Sides r;
    auto conducting = [](int e) { return e >= 0 && material_has_conductivity(v_elements[e].material); };
    r.fed = conducting(upper) ? upper : conducting(lower) ? lower : -1;
    r.held = conducting(upper) && conducting(lower) ? lower : -1;
    // A missing side may lie across a periodic boundary.
    if (cyclics.number > 0 && (upper < 0 || lower < 0)) r.sure = false;
    if ((r.fed >= 0 && !conducts(r.fed)) || (r.held >= 0 && !conducts(r.held))) r.sure = false;
    for (int i = 0; i < s->type->no_nodes; i++)
      if (s->nodes[i]->cyclic != nullptr) r.sure = false;
    return r;
  }

  void join_terminals(const std::vector<const _S_ELEMENT *> &faces) {
    struct Face {
      _S_ELEMENT *s;
      Sides sides;
      int root = -1, sign = 1;
    };
    std::vector<Face> list;
    std::unordered_set<int> unsure;  // terminal ids
    for (const _S_ELEMENT *c : faces) {
      _S_ELEMENT *s = const_cast<_S_ELEMENT *>(c);
      Face f{s, sides_of(s)};
      if (!f.sides.sure) unsure.insert(s->property_id);
      if (f.sides.fed >= 0) f.root = groups_.find(no_nodes + f.sides.fed, f.sign);
      list.push_back(f);
    }
    // One member per terminal and part for its fed faces; a part whose
    // elements meet the terminal with both signs stays whole.
    std::map<std::pair<int, int>, std::pair<int, int>> fed;  // (id, root) -> (member, sign)
    int next = no_nodes + no_v_elements;
    for (const Face &f : list) {
      if (f.root < 0 || unsure.count(f.s->property_id)) continue;
      auto [it, fresh] = fed.emplace(std::make_pair(f.s->property_id, f.root), std::make_pair(next, f.sign));
      if (fresh) next++;
      if (it->second.second != f.sign) unsure.insert(f.s->property_id);
    }
    for (const Face &f : list) {
      if (unsure.count(f.s->property_id)) continue;
      handled_.insert(f.s);
      if (f.root < 0) continue;
      const int member = fed.at({f.s->property_id, f.root}).first;
      for (int i = 0; i < f.s->type->no_nodes; i++) {
        const _NODE *p = f.s->nodes[i];
        if (!(p->flags & NODE_FLAG_CONDUCTOR)) continue;
        groups_.join(node_of(p), member);
        if (f.sides.held >= 0) groups_.join(node_of(p), no_nodes + f.sides.held);
      }
    }
  }

  Groups &groups_;
  bool active_ = false;
  std::vector<int> start_, element_;
  std::vector<char> on_layer_;
  std::unordered_set<Key, KeyHash> layer_faces_;
  std::unordered_set<const _S_ELEMENT *> handled_;
};
}  // namespace

int identify_tree() { return identify_tree_at_terminals({}); }

int identify_tree_at_terminals(const std::vector<int> &terminal_surface_ids) {
  for (_EDGE *e = edges; e != nullptr; e = e->next) e->flags &= ~static_cast<uint8_t>(EDGE_FLAG_TREE);
  if (gauge_of_tree_edges == -1) return 0;
  const bool band = gauge_of_tree_edges == 4;
  std::vector<_EDGE *> list;
  std::unordered_map<const _EDGE *, int> index;
  for (_EDGE *e = edges; e != nullptr; e = e->next) {
    index.emplace(e, static_cast<int>(list.size()));
    list.push_back(e);
  }
  const int n_edges = static_cast<int>(list.size());
  std::vector<double> weight(static_cast<size_t>(n_edges), 1.0);
  if (gauge_of_tree_edges >= 1 && gauge_of_tree_edges <= 3)
    for (int k = 0; k < n_edges; k++) {
      const _EDGE *e = list[static_cast<size_t>(k)];
      const double d[3] = {e->end->x - e->start->x, e->end->y - e->start->y, e->end->z - e->start->z};
      const double dk = d[gauge_of_tree_edges - 1];
      // A zero-length edge gives 0/0 and never takes part.
      weight[static_cast<size_t>(k)] = dk * dk / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
  const size_t n_nodes = static_cast<size_t>(std::max(1, TerminalLayers::members(terminal_surface_ids)));
  std::vector<int> node_parent(n_nodes);
  std::iota(node_parent.begin(), node_parent.end(), 0);
  std::vector<signed char> node_sign(n_nodes, 1);
  std::vector<unsigned char> node_fixed(n_nodes, 0);
  Groups groups{node_parent.data(), node_sign.data(), node_fixed.data()};
  for (int j = 0; j < no_nodes; j++) {
    const _NODE_CYCLICS *c = nodes[j].cyclic;
    if (c != nullptr)
      for (int m = 0; m < c->no_entries; m++) {
        const int condition = c->entries[m].code & 3;
        const bool anti = condition < cyclics.number && cyclics.cyclic[condition].SYMMETRICITY == 1;
        groups.join(j, static_cast<int>(c->entries[m].node - nodes), anti ? -1 : 1);
      }
  }
  // Partner edge classes: a union-find over the edge positions.
  const size_t n_list = static_cast<size_t>(n_edges > 0 ? n_edges : 1);
  std::vector<int> edge_parent(n_list);
  std::iota(edge_parent.begin(), edge_parent.end(), 0);
  std::vector<signed char> edge_sign(n_list, 1);
  std::vector<unsigned char> edge_fixed(n_list, 0);
  Groups classes{edge_parent.data(), edge_sign.data(), edge_fixed.data()};
  for (int k = 0; k < n_edges; k++) {
    const _EDGE_CYCLICS *c = list[static_cast<size_t>(k)]->cyclic;
    if (c == nullptr) continue;
    for (int m = 0; m < (c->count & 3); m++) {
      auto it = index.find(c->entries[m].edge);
      if (it != index.end()) classes.join(k, it->second, 0);
    }
  }
  TerminalLayers layers(groups, terminal_surface_ids);
  auto node_of = [](const _NODE *n) { return static_cast<int>(n - nodes); };
  auto join_edge = [&](const _EDGE *e) { return groups.join(node_of(e->start), node_of(e->end)); };
  auto grow = [&](const _EDGE *e) { return groups.join(node_of(e->start), node_of(e->end), 0); };
  // The edges of given A and (far boundary condition other than 1) of the
  // far boundary are pre-joined. Those in conductors, where the scalar
  // potential is held too, all go into ONE group, however many separate
  // surfaces they lie on: a tree path between two such surfaces (two Bn = 0
  // planes as electrodes, say) would fix the line integral of A from one to
  // the other, which is no gauge there: the loop closed through the
  // surfaces links a physical flux, whose EMF the path would lose. Elsewhere
  // such a path is a gauge, and the tree keeps it.
  int fixed = -1;
  auto join_fixed = [&](const _EDGE *e) {
    if (!(e->flags & EDGE_FLAG_CONDUCTOR)) {
      join_edge(e);
      return;
    }
    if (fixed < 0) fixed = node_of(e->start);
    groups.join(fixed, node_of(e->start));
    groups.join(fixed, node_of(e->end));
    layers.hold(node_of(e->start));
    layers.hold(node_of(e->end));
  };
  for (const _EDGE *e : list)
    if (e->flags & EDGE_FLAG_BN0) join_fixed(e);
  // Terminal faces of surface-current sources hold the scalar potential of
  // their conductor nodes like a Bn = 0 surface: a tree path from one such
  // node to another (along the face, or round a ring from a gap terminal's
  // fed side to its held side) would fix a line integral of A that the
  // held potentials make physical. Gap terminals whose sides were told
  // apart have their groups already.
  for (int k = 0; k < no_input_s_elements && !terminal_surface_ids.empty(); k++) {
    const _S_ELEMENT &s = input_s_elements[k];
    bool terminal = false;
    for (int id : terminal_surface_ids) terminal = terminal || s.property_id == id;
    if (!terminal || layers.handled(&s)) continue;
    for (int j = 0; j < s.type->no_nodes; j++) {
      const _NODE *n = s.nodes[j];
      if (!(n->flags & NODE_FLAG_CONDUCTOR)) continue;
      if (fixed < 0) fixed = node_of(n);
      groups.join(fixed, node_of(n));
    }
  }
  if (far_boundary_condition != 1)
    for (const _EDGE *e : list)
      if (e->flags & EDGE_FLAG_FAR_BOUNDARY) join_fixed(e);
  // Sliding runs: an edge on a sliding face takes the face's grid unknowns,
  // which the two sides share, so a tree edge there fixes nothing. A side's
  // forest that linked two points of the face through the side's interior
  // would fix the difference of the grid's potential between them; with the
  // other side's forest linking the same points it would close a loop across
  // the face whose flux the gauge then sets to zero. The face's edges are
  // joined first (as those of given A are): each part of a side's forest
  // meets the face once, and the gauge leaves the grid alone. (The band's
  // tree, below, grows from the face nodes instead.)
  //
  // Nonconforming surfaces (QUAD_TRI 2) are faces that never move: their
  // edges take the faces' grid unknowns alike, and are joined the same way.
  if ((calculation.sliding_motion == 1 || apply_nonconformal_mesh == 2) && !band)
    for (const _EDGE *e : list)
      if ((calculation.sliding_motion == 1 && e->sliding_face != 0) ||
          (apply_nonconformal_mesh == 2 && e->nonconformal_face != 0))
        join_edge(e);
  // The groups whose psi is 0 become one, with the group held by scalar
  // potentials.
  for (int j = 0; j < static_cast<int>(n_nodes); j++) {
    const int r = groups.find(j);
    if (!groups.fixed[r]) continue;
    if (fixed < 0) fixed = r;
    groups.join(fixed, r, 0);
  }
  // The 18 edge functions of TETRA_N10E18 hold the gradients of the corners'
  // linear hats only (+-1 on the corner edges, +-1/2 on the segments between
  // mid-side nodes), none of a mid-side node: the corner edges fix them, and
  // a tree edge at a mid-side node would remove a field unknown. Edges at
  // those nodes stay out of the tree.
  std::vector<unsigned char> no_gradient_node(static_cast<size_t>(no_nodes > 0 ? no_nodes : 1), 0);
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT &v = v_elements[k];
    if (v.type != TETRA_N10E18 || v.nodes == nullptr) continue;
    for (int i = 4; i < v.type->no_nodes; i++) {
      const long at = v.nodes[i] - nodes;
      if (at >= 0 && at < no_nodes) no_gradient_node[static_cast<size_t>(at)] = 1;
    }
  }
  // The pairs of BIRO_STYLE hold one half of every edge of these types at
  // zero, a gauge of each mid-side node's gradient; the band's tree, which
  // leaves the pairs in place, keeps away from those nodes (the spanning
  // trees take the pairs' place instead).
  if (band && high_order_element_biro_style != 0)
    for (int k = 0; k < no_v_elements; k++) {
      const _V_ELEMENT &v = v_elements[k];
      if ((v.type != TETRA_N10E24 && v.type != HEXA_N20E36) || v.nodes == nullptr) continue;
      for (int i = v.type == TETRA_N10E24 ? 4 : 8; i < v.type->no_nodes; i++) {
        const long at = v.nodes[i] - nodes;
        if (at >= 0 && at < no_nodes) no_gradient_node[static_cast<size_t>(at)] = 1;
      }
    }
  auto carries_gradient = [&](const _EDGE *e) {
    return !no_gradient_node[static_cast<size_t>(node_of(e->start))] &&
           !no_gradient_node[static_cast<size_t>(node_of(e->end))];
  };
  // Each class is decided by its first edge in chain order; the tree marks
  // go to every edge of a class that joins.
  enum : char { OPEN, DECIDED, IN_TREE };
  std::vector<char> decision(static_cast<size_t>(n_edges > 0 ? n_edges : 1), OPEN);
  if (band) {
    // The tree of the sliding band: in the elements that touch a sliding
    // face, in element order, the edges off the faces that leave a face
    // node. Each tree edge is the gauge of the gradient of one node of its
    // part of the tree, a part of k edges has k + 1 nodes, and so at most
    // one node of a part may be one without a gradient of its own to give.
    // Such are a conductor's nodes off the faces (their gradient drives
    // current; where they hold scalar potentials, the tree's nodes give
    // theirs up) and the groups held at psi = 0. A face node's gradient is
    // the grid's and free. A face node with edges to two nodes of one
    // conductor (a tetrahedron over its face triangle) gauged one of them
    // by nothing: eddy bars beyond the band came out 99 % of their field's
    // peak off. Nodes without a gradient in the edges stay out as in the
    // spanning tree.
    //
    // On 10-node tetrahedra of 18 edge functions a face corner's gradient
    // (+-1 on the corner edges, +-1/2 on the segments between mid-side
    // nodes, which lie on the face too) is no free gauge: taken as one, the
    // eddy bars' field came out 25 % of its peak off. There the face nodes
    // hold psi too, joined through the face's edges as in the spanning tree.
    bool face_held = false;
    for (int k = 0; k < no_v_elements && !face_held; k++)
      face_held = (v_elements[k].flags & V_ELEMENT_FLAG_SLIDING) && v_elements[k].type == TETRA_N10E18;
    std::vector<unsigned char> held(n_nodes, 0);
    for (const _EDGE *e : list)
      if (face_held && e->sliding_face != 0) {
        join_edge(e);
        held[static_cast<size_t>(groups.find(node_of(e->start)))] = 1;
      }
    for (int j = 0; j < no_nodes; j++)
      if ((nodes[j].flags & NODE_FLAG_CONDUCTOR) && nodes[j].sliding_face == 0) held[static_cast<size_t>(groups.find(j))] = 1;
    // Without scalar potentials in the conductors (POTENTIAL 0 or 1) the
    // tree keeps away from the conductors' nodes, of either mesh: a tree
    // edge at such a node gauged a gradient that reaches a conductor's node
    // on the face where the rotor brings it, and drives its current. A plate
    // of the rotor on the face without the scalar potential so lost 4.7
    // times the loss of the same run without a tree, its solves stalling
    // where the rotor stood every half period; kept away, the ungauged run's
    // field and loss to the solves' tolerance, and those of the plate with
    // the scalar potential.
    auto at_conductor = [](const _EDGE *e) {
      return Phi_gauge0 == 1 &&
             ((e->start->flags & NODE_FLAG_CONDUCTOR) != 0 || (e->end->flags & NODE_FLAG_CONDUCTOR) != 0);
    };
    // A node on a nonconforming face (QUAD_TRI 2) has no gradient of its
    // own either: its edges along that face take the face grid's unknowns,
    // which carry the trace of the other side's field, not its hat's
    // gradient. Such a node gives up its gradient as a conductor's does,
    // and the face's own edges never enter the band's tree.
    if (apply_nonconformal_mesh == 2)
      for (int j = 0; j < no_nodes; j++)
        if (nodes[j].nonconformal_face != 0) held[static_cast<size_t>(groups.find(j))] = 1;
    for (int j = 0; j < static_cast<int>(n_nodes); j++)
      if (groups.fixed[groups.find(j)]) held[static_cast<size_t>(groups.find(j))] = 1;
    for (int k = 0; k < no_v_elements; k++) {
      const _V_ELEMENT &v = v_elements[k];
      if ((v.flags & V_ELEMENT_FLAG_SLIDING) == 0 || v.edges == nullptr) continue;
      const int ne = v_element_type_no_edges(v.type);
      for (int j = 0; j < ne; j++) {
        const _EDGE *e = v.edges[j];
        if (e == nullptr || e->sliding_face != 0 || e->start->sliding_face == 0) continue;
        if (apply_nonconformal_mesh == 2 && e->nonconformal_face != 0) continue;
        auto it = index.find(e);
        if (it == index.end()) continue;
        char &d = decision[static_cast<size_t>(classes.find(it->second))];
        if (d != OPEN) continue;
        d = DECIDED;
        const size_t a = static_cast<size_t>(groups.find(node_of(e->start))),
                     b = static_cast<size_t>(groups.find(node_of(e->end)));
        if (!carries_gradient(e) || at_conductor(e) || (held[a] && held[b]) || !grow(e)) continue;
        d = IN_TREE;
        held[static_cast<size_t>(groups.find(node_of(e->start)))] = static_cast<unsigned char>(held[a] | held[b]);
      }
    }
    for (int k = 0; k < n_edges; k++)
      if (decision[static_cast<size_t>(classes.find(k))] == IN_TREE) list[static_cast<size_t>(k)]->flags |= EDGE_FLAG_TREE;
    return 0;
  }
  for (int pass = 0; pass < 2; pass++)
    for (int k = 0; k < n_edges; k++) {
      const _EDGE *e = list[static_cast<size_t>(k)];
      const bool conductor = (e->flags & EDGE_FLAG_CONDUCTOR) != 0;
      if (conductor != (pass == 0)) continue;
      char &d = decision[static_cast<size_t>(classes.find(k))];
      if (d != OPEN) continue;
      d = DECIDED;
      if (weight[static_cast<size_t>(k)] >= TREE_EDGE_WEIGHT_THRESHOLD && carries_gradient(e) && grow(e)) d = IN_TREE;
    }
  for (int k = 0; k < n_edges; k++)
    if (decision[static_cast<size_t>(classes.find(k))] == IN_TREE) list[static_cast<size_t>(k)]->flags |= EDGE_FLAG_TREE;
  // The groups the tree leaves apart. Along the tree, the pre-joined edges
  // and the conductor edges (whose unknowns the conductivity holds) a
  // node's gradient is fixed; every further edge that still joins two
  // groups leaves one group's gradient free in the field unknowns: a null
  // vector of the curl-curl matrix.
  for (const _EDGE *e : list)
    if (e->flags & EDGE_FLAG_CONDUCTOR) grow(e);
  int free_groups = 0;
  for (const _EDGE *e : list)
    if (grow(e)) free_groups++;
  return free_groups;
}
