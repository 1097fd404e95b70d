#include "dofs/tree_gauge.h"

#include <cstddef>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "elements/element_types.h"
#include "input/element_controls.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "mesh/topology_services.h"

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
}  // namespace

void identify_tree() { identify_tree_at_terminals({}); }

void identify_tree_at_terminals(const std::vector<int> &terminal_surface_ids) {
  for (_EDGE *e = edges; e != nullptr; e = e->next) e->flags &= ~static_cast<uint8_t>(EDGE_FLAG_TREE);
  if (gauge_of_tree_edges == -1) return;
  if (gauge_of_tree_edges == 4) {
    tree_by_sliding_face();
    return;
  }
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
  const size_t n_nodes = static_cast<size_t>(no_nodes > 0 ? no_nodes : 1);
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
  };
  for (const _EDGE *e : list)
    if (e->flags & EDGE_FLAG_BN0) join_fixed(e);
  // Terminal faces of surface-current sources hold the scalar potential of
  // their conductor nodes like a Bn = 0 surface: a tree path from one such
  // node to another (along the face, or round a ring from a gap terminal's
  // fed side to its held side) would fix a line integral of A that the
  // held potentials make physical.
  for (int k = 0; k < no_input_s_elements && !terminal_surface_ids.empty(); k++) {
    const _S_ELEMENT &s = input_s_elements[k];
    bool terminal = false;
    for (int id : terminal_surface_ids) terminal = terminal || s.property_id == id;
    if (!terminal) continue;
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
  // The groups whose psi is 0 become one, with the group held by scalar
  // potentials.
  for (int j = 0; j < no_nodes; j++) {
    const int r = groups.find(j);
    if (!groups.fixed[r]) continue;
    if (fixed < 0) fixed = r;
    groups.join(fixed, r, 0);
  }
  // Each class is decided by its first edge in chain order; the tree marks
  // go to every edge of a class that joins.
  enum : char { OPEN, DECIDED, IN_TREE };
  std::vector<char> decision(static_cast<size_t>(n_edges > 0 ? n_edges : 1), OPEN);
  for (int pass = 0; pass < 2; pass++)
    for (int k = 0; k < n_edges; k++) {
      const _EDGE *e = list[static_cast<size_t>(k)];
      const bool conductor = (e->flags & EDGE_FLAG_CONDUCTOR) != 0;
      if (conductor != (pass == 0)) continue;
      char &d = decision[static_cast<size_t>(classes.find(k))];
      if (d != OPEN) continue;
      d = DECIDED;
      if (weight[static_cast<size_t>(k)] >= TREE_EDGE_WEIGHT_THRESHOLD && grow(e)) d = IN_TREE;
    }
  for (int k = 0; k < n_edges; k++)
    if (decision[static_cast<size_t>(classes.find(k))] == IN_TREE) list[static_cast<size_t>(k)]->flags |= EDGE_FLAG_TREE;
}
