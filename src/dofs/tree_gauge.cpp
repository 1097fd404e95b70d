#include "dofs/tree_gauge.h"

#include "core/allocate.h"
#include "input/element_controls.h"
#include "mesh/meshed_model.h"
#include "mesh/topology_services.h"

// The node groups are kept in a union-find over the labels that the
// periodic partners give the nodes: two nodes are in one group exactly when
// the joins so far connect their labels.
namespace {
struct Groups {
  int *parent;
  int find(int a) {
    while (parent[a] != a) {
      parent[a] = parent[parent[a]];
      a = parent[a];
    }
    return a;
  }
  // Joins the groups of the two labels; false when they are one group.
  bool join(int a, int b) {
    a = find(a);
    b = find(b);
    if (a == b) return false;
    parent[b] = a;
    return true;
  }
};
}  // namespace

void identify_tree() {
  for (_EDGE *e = edges; e != nullptr; e = e->next) e->flags &= ~static_cast<uint8_t>(EDGE_FLAG_TREE);
  if (gauge_of_tree_edges == -1) return;
  if (gauge_of_tree_edges == 4) {
    tree_by_sliding_face();
    return;
  }
  int *label = int_allocate(static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1), "id");
  double *weight = real_allocate(static_cast<unsigned long>(no_edges > 0 ? no_edges : 1), "direction");
  int *parent = int_allocate(static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1), "tree_groups");
  int k = 0;
  for (_EDGE *e = edges; e != nullptr; e = e->next, k++) {
    if (gauge_of_tree_edges >= 1 && gauge_of_tree_edges <= 3) {
      const double d[3] = {e->end->x - e->start->x, e->end->y - e->start->y, e->end->z - e->start->z};
      const double dk = d[gauge_of_tree_edges - 1];
      // A zero-length edge gives 0/0 and never takes part.
      weight[k] = dk * dk / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    } else {
      weight[k] = 1.0;
    }
  }
  for (int i = 0; i < no_nodes; i++) label[i] = i;
  for (int j = 0; j < no_nodes; j++) {
    _NODE_CYCLICS *c = nodes[j].cyclic;
    if (c == nullptr) continue;
    for (int m = 0; m < c->no_entries; m++) label[c->entries[m].node - nodes] = j;
  }
  for (int i = 0; i < no_nodes; i++) parent[i] = i;
  Groups groups{parent};
  auto join_edge = [&](_EDGE *e) { return groups.join(label[e->start - nodes], label[e->end - nodes]); };
  // The edges of given A and (far boundary condition other than 1) of the
  // far boundary are pre-joined. Those in conductors, where the scalar
  // potential is held too, all go into ONE group, however many separate
  // surfaces they lie on: a tree path between two such surfaces (two Bn = 0
  // planes as electrodes, say) would fix the line integral of A from one to
  // the other, which is no gauge there: the loop closed through the
  // surfaces links a physical flux, whose EMF the path would lose. Elsewhere
  // such a path is a gauge, and the tree keeps it.
  int fixed = -1;
  auto join_fixed = [&](_EDGE *e) {
    if (!(e->flags & EDGE_FLAG_CONDUCTOR)) {
      join_edge(e);
      return;
    }
    if (fixed < 0) fixed = label[e->start - nodes];
    groups.join(fixed, label[e->start - nodes]);
    groups.join(fixed, label[e->end - nodes]);
  };
  for (_EDGE *e = edges; e != nullptr; e = e->next)
    if (e->flags & EDGE_FLAG_BN0) join_fixed(e);
  if (far_boundary_condition != 1)
    for (_EDGE *e = edges; e != nullptr; e = e->next)
      if (e->flags & EDGE_FLAG_FAR_BOUNDARY) join_fixed(e);
  for (int pass = 0; pass < 2; pass++) {
    k = 0;
    for (_EDGE *e = edges; e != nullptr; e = e->next, k++) {
      const bool conductor = (e->flags & EDGE_FLAG_CONDUCTOR) != 0;
      if (conductor != (pass == 0)) continue;
      if (!(weight[k] >= TREE_EDGE_WEIGHT_THRESHOLD) || e->cyclic != nullptr) continue;
      if (join_edge(e)) e->flags |= EDGE_FLAG_TREE;
    }
  }
  FREE(&parent, "tree_groups");
  FREE(&label, "p_id");
  FREE(&weight, "p_direction");
}
