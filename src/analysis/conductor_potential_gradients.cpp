#include "analysis/conductor_potential_gradients.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

#include "analysis/time_periodic_correction.h"
#include "dofs/potential.h"
#include "elements/element_types.h"
#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"

namespace {

// The single unknown and coefficient of an edge's field potential; false
// when the edge has none or more than one.
bool single_edge_unknown(const _EDGE *e, int size, int &u, double &coefficient) {
  int found = 0;
  const _POTENTIAL *p = e->potential;
  for (int a = 0; a < potential_count(p); a++) {
    const _VARIABLE &v = p->variables[a];
    if (v.type != A_EDGE) continue;
    if (++found > 1 || v.no < 1 || v.no > size || v.coefficient == 0.0) return false;
    u = v.no - 1;
    coefficient = v.coefficient;
  }
  return found == 1;
}

// The single nodal unknown (0-based) and coefficient of a node's scalar
// potential: 1 found, 0 none (no potential there), -1 given or shared.
int single_nodal_unknown(const _NODE &node, int size, int &w, double &coefficient) {
  int found = 0;
  const _POTENTIAL *p = node.potential;
  for (int a = 0; a < potential_count(p); a++) {
    const _VARIABLE &v = p->variables[a];
    if (v.type == PHI_NODE_GIVEN) return -1;
    if (v.type != PHI_NODE) continue;
    if (++found > 1 || v.no < 1 || v.no > size || v.coefficient == 0.0) return -1;
    w = v.no - 1;
    coefficient = v.coefficient;
  }
  return found;
}

// Sorts an unknown's (unknown, value) list and keeps each unknown once: an
// unknown shared by several entities (periodic partners) takes the sum over
// them of what each contributes only once, equal values. False when they
// differ.
bool distinct_entries(std::vector<std::pair<int, double>> &list, std::vector<int> &unknown, std::vector<double> &value) {
  std::sort(list.begin(), list.end());
  const size_t first = unknown.size();
  for (size_t a = 0; a < list.size(); a++) {
    if (a > 0 && list[a].first == list[a - 1].first) {
      if (std::fabs(list[a].second - list[a - 1].second) > 1e-12 * std::fabs(list[a].second)) {
        unknown.resize(first);
        value.resize(first);
        return false;
      }
      continue;
    }
    unknown.push_back(list[a].first);
    value.push_back(list[a].second);
  }
  return true;
}

// The face edges of the stator mesh (the side at rest) whose potential is a
// combination of the face's grid unknowns: an edge off the grid positions
// takes a share of a second one. The null vector of a conductor's node on
// the face raises the grid unknowns so that every such edge takes the
// gradient of the node's hat: the edges at the node their value, the other
// edges nothing. Along the grid positions one unknown per edge does that;
// off them each edge's share of its neighbour's unknown asks for a share
// back there, which a sweep over the edges (each edge setting its largest
// unknown) brings in: a share s leaves s^k after k sweeps. Where the sweeps
// do not settle (edges near the middle between grid positions, whose
// vectors reach the grid's nodes around them) the node is not listed.
class StatorFaceEdges {
 public:
  explicit StatorFaceEdges(int size) {
    for (int k = 0; k < no_v_elements; k++) {
      const _V_ELEMENT &v = v_elements[k];
      if (mesh_no_of_element(&v) != 0 || v.edges == nullptr) continue;
      for (int i = 0; i < v_element_type_no_edges(v.type); i++) {
        const _EDGE *e = v.edges[i];
        if (e == nullptr || e->sliding_face == 0 || index_.count(e) != 0) continue;
        Edge row{(int)unknown_.size(), 0, -1, 0.0};
        bool valid = true;
        for (int a = 0; a < potential_count(e->potential); a++) {
          const _VARIABLE &x = e->potential->variables[a];
          if (x.type != A_EDGE) continue;
          if (x.no < 1 || x.no > size || x.coefficient == 0.0) valid = false;
          unknown_.push_back(x.no - 1);
          coefficient_.push_back(x.coefficient);
          if (row.dominant < 0 || std::fabs(x.coefficient) > std::fabs(row.largest)) {
            row.dominant = x.no - 1;
            row.largest = x.coefficient;
          }
          row.count++;
        }
        if (!valid || row.count == 0) {
          unknown_.resize((size_t)row.first);
          coefficient_.resize((size_t)row.first);
          continue;
        }
        index_[e] = (int)edges_.size();
        for (int a = row.first; a < row.first + row.count; a++) users_[unknown_[(size_t)a]].push_back((int)edges_.size());
        edges_.push_back(row);
      }
    }
  }
  // The edge's index, -1 when it is no such edge; shared: it takes more
  // than one unknown.
  int find(const _EDGE *e, bool &shared) const {
    const auto it = index_.find(e);
    if (it == index_.end()) return -1;
    shared = edges_[(size_t)it->second].count > 1;
    return it->second;
  }
  // The grid values that give the listed edges their values and every
  // other edge of the side nothing; false when the sweeps do not settle.
  bool solve(const std::vector<std::pair<int, double>> &targets, std::vector<std::pair<int, double>> &values) const {
    std::unordered_map<int, double> g, target;
    double scale = 0.0;
    for (const auto &t : targets) {
      target[t.first] += t.second;
      scale = std::max(scale, std::fabs(t.second));
    }
    if (scale == 0.0) return false;
    std::vector<int> active;
    for (int sweep = 0; sweep < 40; sweep++) {
      // The edges that take an unknown raised so far, and the targets.
      active.clear();
      for (const auto &t : target) active.push_back(t.first);
      for (const auto &x : g) {
        const auto it = users_.find(x.first);
        if (it != users_.end()) active.insert(active.end(), it->second.begin(), it->second.end());
      }
      std::sort(active.begin(), active.end());
      active.erase(std::unique(active.begin(), active.end()), active.end());
      if (active.size() > 400) return false;
      std::unordered_map<int, int> owner;
      for (const int k : active)
        if (!owner.emplace(edges_[(size_t)k].dominant, k).second) return false;
      double worst = 0.0;
      for (const int k : active) {
        const Edge &e = edges_[(size_t)k];
        double value = 0.0;
        for (int a = e.first; a < e.first + e.count; a++) {
          const auto it = g.find(unknown_[(size_t)a]);
          if (it != g.end()) value += coefficient_[(size_t)a] * it->second;
        }
        const auto t = target.find(k);
        const double r = (t != target.end() ? t->second : 0.0) - value;
        worst = std::max(worst, std::fabs(r));
        if (r != 0.0) g[e.dominant] += r / e.largest;
      }
      if (worst <= 1e-14 * scale) {
        values.clear();
        for (const auto &x : g)
          if (x.second != 0.0) values.emplace_back(x.first, x.second);
        return true;
      }
    }
    return false;
  }

 private:
  struct Edge {
    int first, count, dominant;
    double largest;
  };
  std::vector<Edge> edges_;
  std::vector<int> unknown_;
  std::vector<double> coefficient_;
  std::unordered_map<const _EDGE *, int> index_;
  std::unordered_map<int, std::vector<int>> users_;
};

}  // namespace

LinearHatNodes linear_hat_nodes() {
  LinearHatNodes h;
  const size_t n = (size_t)(no_nodes > 0 ? no_nodes : 0);
  bool any = false;
  for (int k = 0; k < no_v_elements && !any; k++) any = v_elements[k].type == TETRA_N10E18;
  if (!any) return h;
  h.kind.assign(n, 0);
  h.parent.assign(2 * n, -1);
  std::vector<unsigned char> other(n, 0);
  // Local mid-side nodes 5 .. 10 and the corners (1-based) they lie between.
  static const int between[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {3, 4}, {2, 4}};
  auto index = [&](const _NODE *p) { return p == nullptr ? -1L : (long)(p - nodes); };
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT &v = v_elements[k];
    if (v.nodes == nullptr || v.type == nullptr) continue;
    if (v.type != TETRA_N10E18) {
      for (int i = 0; i < v.type->no_nodes; i++) {
        const long at = index(v.nodes[i]);
        if (at >= 0 && at < (long)n) other[(size_t)at] = 1;
      }
      continue;
    }
    for (int i = 0; i < 10; i++) {
      const long at = index(v.nodes[i]);
      if (at < 0 || at >= (long)n) continue;
      signed char &kind = h.kind[(size_t)at];
      const signed char want = i < 4 ? 1 : 2;
      if (kind != 0 && kind != want) kind = -1;
      if (kind == -1) continue;
      kind = want;
      if (i < 4) continue;
      const long a = index(v.nodes[between[i - 4][0] - 1]), b = index(v.nodes[between[i - 4][1] - 1]);
      int *pp = &h.parent[2 * (size_t)at];
      if (pp[0] < 0) {
        pp[0] = (int)a, pp[1] = (int)b;
      } else if (!((pp[0] == a && pp[1] == b) || (pp[0] == b && pp[1] == a))) {
        kind = -1;
      }
    }
  }
  for (size_t i = 0; i < n; i++)
    if (other[i] && h.kind[i] != 0) h.kind[i] = -1;
  return h;
}

int edge_potential_change(const _EDGE *e, const LinearHatNodes &hats, int size, NodalTerm *change,
                          bool &representable) {
  auto node_kind = [&](const _NODE *p) { return !hats.kind.empty() && p != nullptr ? hats.kind[(size_t)(p - nodes)] : 0; };
  // The corners' potentials a node's potential takes part in: a mid-side
  // node of TETRA_N10E18 those of its two corners, with weight 1/2.
  auto shares = [&](const _NODE *p, NodalTerm *out) {
    int count = 0;
    const signed char kind = node_kind(p);
    const _NODE *from[2] = {p, nullptr};
    double weight = 1.0;
    if (kind == 2) {
      const int *pp = &hats.parent[2 * (size_t)(p - nodes)];
      from[0] = nodes + pp[0], from[1] = nodes + pp[1];
      weight = 0.5;
    }
    for (const _NODE *q : from) {
      if (q == nullptr) continue;
      if (node_kind(q) < 0) representable = false;
      const _POTENTIAL *pq = q->potential;
      for (int a = 0; a < potential_count(pq); a++) {
        const _VARIABLE &w = pq->variables[a];
        if (w.type != PHI_NODE || w.no < 1 || w.no > size) continue;
        if (count == 8) {  // more potentials than a node's gradient is written with
          representable = false;
          return count;
        }
        out[count++] = {w.no - 1, weight * w.coefficient};
      }
    }
    return count;
  };
  NodalTerm at[2][8];
  int count[2] = {0, 0};
  const _NODE *ends[2] = {e->start, e->end};
  for (int s = 0; s < 2; s++)
    if (ends[s] != nullptr) count[s] = shares(ends[s], at[s]);
  int n_change = 0;
  for (int s = 0; s < 2; s++)
    for (int a = 0; a < count[s]; a++) {
      const double gradient = (s == 1 ? 1.0 : -1.0) * at[s][a].coefficient;
      int k = 0;
      while (k < n_change && change[k].unknown != at[s][a].unknown) k++;
      if (k == n_change) change[n_change++] = {at[s][a].unknown, 0.0};
      change[k].coefficient += gradient;
    }
  return n_change;
}

void conductor_gradients(ConductorGradients &g, int size) {
  g = ConductorGradients();
  g.heads.assign(1, 0);
  const LinearHatNodes hats = linear_hat_nodes();
  const bool with_hats = !hats.kind.empty();
  if (with_hats) g.node_heads.assign(1, 0);
  // Per nodal unknown: (edge unknown, value) pairs; invalid ones flagged.
  std::vector<std::vector<std::pair<int, double>>> entries((size_t)(size > 0 ? size : 1));
  std::vector<std::vector<std::pair<int, double>>> node_entries((size_t)(with_hats && size > 0 ? size : 0));
  std::vector<signed char> nodal((size_t)(size > 0 ? size : 1), 0);  // 1 listed, -1 not representable
  // Each edge once. Edge numbers run per mesh (a rotor's edges repeat the
  // stator's numbers), so the edges are told apart by themselves.
  const std::vector<const _EDGE *> list_of_edges = distinct_element_edges();
  // The stator's face edges at a node, per nodal unknown whose null vector
  // needs the sweeps (one of its face edges takes shares of two unknowns).
  std::unique_ptr<StatorFaceEdges> face;
  std::unordered_map<int, std::vector<std::pair<int, double>>> face_targets;
  std::vector<int> swept;
  for (const _EDGE *e : list_of_edges) {
    int u = -1;
    double coefficient = 0.0;
    const bool single = single_edge_unknown(e, size, u, coefficient);
    int on_face = -1;
    bool shared = false;
    if (e->sliding_face != 0) {
      if (face == nullptr) face = std::make_unique<StatorFaceEdges>(size);
      on_face = face->find(e, shared);
    }
    // A = -grad psi along the edge, from its start to its end.
    bool representable = single || shared;
    NodalTerm change[16];
    const int n_change = edge_potential_change(e, hats, size, change, representable);
    for (int k = 0; k < n_change; k++) {
      const int row = change[k].unknown;
      if (nodal[(size_t)row] == 0) nodal[(size_t)row] = 1;
      if (!representable) {
        nodal[(size_t)row] = -1;
        continue;
      }
      // The two halves of a segment between mid-side nodes of one corner.
      if (change[k].coefficient == 0.0) continue;
      if (on_face >= 0) {
        face_targets[row].emplace_back(on_face, -change[k].coefficient);
        if (shared) swept.push_back(row);
        if (!single) continue;
      }
      entries[(size_t)row].emplace_back(u, -change[k].coefficient / coefficient);
    }
  }
  // Those nodes' face edges take the swept grid values in place of one
  // unknown each.
  std::sort(swept.begin(), swept.end());
  swept.erase(std::unique(swept.begin(), swept.end()), swept.end());
  std::vector<std::pair<int, double>> values;
  for (const int row : swept) {
    if (nodal[(size_t)row] != 1) continue;
    if (!face->solve(face_targets[row], values)) {
      nodal[(size_t)row] = -1;
      continue;
    }
    std::vector<std::pair<int, double>> &list = entries[(size_t)row];
    // Drop the single-unknown face edges' entries of this node: the sweep
    // gives every face unknown it needs.
    std::vector<std::pair<int, double>> kept;
    std::vector<int> face_unknowns;
    for (const auto &v : values) face_unknowns.push_back(v.first);
    std::sort(face_unknowns.begin(), face_unknowns.end());
    for (const auto &x : list)
      if (!std::binary_search(face_unknowns.begin(), face_unknowns.end(), x.first)) kept.push_back(x);
    kept.insert(kept.end(), values.begin(), values.end());
    list.swap(kept);
  }
  if (with_hats)
    for (int k = 0; k < no_nodes; k++) {
      const signed char kind = hats.kind[(size_t)k];
      if (kind == 0) continue;
      int w = -1;
      double c = 0.0;
      const int found = single_nodal_unknown(nodes[k], size, w, c);
      if (kind != 2) {
        // A mid-side node has no null vector of its own; nor has a node that
        // other elements share.
        if (kind < 0 && found == 1) nodal[(size_t)w] = -1;
        continue;
      }
      if (found == 1) nodal[(size_t)w] = -1;
      // Its corners' vectors raise its potential by half theirs.
      for (int s = 0; s < 2; s++) {
        const _POTENTIAL *p = nodes[hats.parent[2 * (size_t)k + s]].potential;
        for (int a = 0; a < potential_count(p); a++) {
          const _VARIABLE &v = p->variables[a];
          if (v.type != PHI_NODE || v.no < 1 || v.no > size) continue;
          if (found < 0) nodal[(size_t)v.no - 1] = -1;
          if (found == 1) node_entries[(size_t)v.no - 1].emplace_back(w, 0.5 * v.coefficient / c);
        }
      }
    }
  for (int row = 0; row < size; row++) {
    if (nodal[(size_t)row] != 1) continue;
    const size_t first = g.unknown.size();
    if (!distinct_entries(entries[(size_t)row], g.unknown, g.value)) continue;
    if (with_hats && !distinct_entries(node_entries[(size_t)row], g.node_unknown, g.node_value)) {
      g.unknown.resize(first);
      g.value.resize(first);
      continue;
    }
    g.nodal.push_back(row);
    g.heads.push_back((int)g.unknown.size());
    if (with_hats) g.node_heads.push_back((int)g.node_unknown.size());
  }
}

void complete_nodal_rows(const ConductorGradients &g, const std::vector<signed char> &rows, const double *change,
                         double *rhs) {
  for (size_t k = 0; k < g.nodal.size(); k++) {
    double s = 0.0;
    for (int a = g.heads[k]; a < g.heads[k + 1]; a++)
      if (rows[(size_t)g.unknown[(size_t)a]]) s += g.value[(size_t)a] * change[g.unknown[(size_t)a]];
    double t = 0.0;
    if (!g.node_heads.empty())
      for (int a = g.node_heads[k]; a < g.node_heads[k + 1]; a++)
        if (rows[(size_t)g.node_unknown[(size_t)a]]) t += g.node_value[(size_t)a] * change[g.node_unknown[(size_t)a]];
    const double weight = k < g.row_weight.size() ? g.row_weight[k] : 1.0;
    rhs[g.nodal[k]] -= (g.edge_scale * s + t) / weight;
  }
}

void append_nodal_unknown(const ConductorGradients &g, size_t k, ConductorGradients &to) {
  if (to.heads.empty()) to.heads.assign(1, 0);
  to.nodal.push_back(g.nodal[k]);
  for (int a = g.heads[k]; a < g.heads[k + 1]; a++) {
    to.unknown.push_back(g.unknown[(size_t)a]);
    to.value.push_back(g.value[(size_t)a]);
  }
  to.heads.push_back((int)to.unknown.size());
  if (g.node_heads.empty()) return;
  if (to.node_heads.empty()) to.node_heads.assign(to.nodal.size(), 0);
  for (int a = g.node_heads[k]; a < g.node_heads[k + 1]; a++) {
    to.node_unknown.push_back(g.node_unknown[(size_t)a]);
    to.node_value.push_back(g.node_value[(size_t)a]);
  }
  to.node_heads.push_back((int)to.node_unknown.size());
}

void split_face_nodes(ConductorGradients &g, int first_grid, ConductorGradients &face) {
  ConductorGradients kept;
  kept.edge_scale = g.edge_scale;
  face = ConductorGradients();
  face.edge_scale = g.edge_scale;
  kept.heads.assign(1, 0);
  face.heads.assign(1, 0);
  for (size_t k = 0; k < g.nodal.size(); k++) {
    bool on_face = false;
    for (int a = g.heads[k]; a < g.heads[k + 1]; a++) on_face = on_face || g.unknown[(size_t)a] >= first_grid;
    append_nodal_unknown(g, k, on_face ? face : kept);
  }
  g = std::move(kept);
}

void fold_nodal_potentials(const ConductorGradients &g, double *x) {
  for (size_t k = 0; k < g.nodal.size(); k++) {
    const double s = x[g.nodal[k]];
    if (s == 0.0) continue;
    x[g.nodal[k]] = 0.0;
    for (int a = g.heads[k]; a < g.heads[k + 1]; a++) x[g.unknown[(size_t)a]] -= s * g.edge_scale * g.value[(size_t)a];
    if (g.node_heads.empty()) continue;
    for (int a = g.node_heads[k]; a < g.node_heads[k + 1]; a++) x[g.node_unknown[(size_t)a]] -= s * g.node_value[(size_t)a];
  }
}

namespace {

// The edges at each node: those of node i are node_edges[node_heads[i] ..
// node_heads[i + 1]), indices into list.
void edges_at_nodes(const std::vector<const _EDGE *> &list, size_t n_nodes, std::vector<int> &node_heads,
                    std::vector<int> &node_edges) {
  auto at = [](const _NODE *p) { return (size_t)(p - nodes); };
  node_heads.assign(n_nodes + 1, 0);
  node_edges.assign(2 * list.size(), 0);
  for (const _EDGE *e : list) {
    node_heads[at(e->start) + 1]++;
    node_heads[at(e->end) + 1]++;
  }
  for (size_t i = 0; i < n_nodes; i++) node_heads[i + 1] += node_heads[i];
  std::vector<int> fill(node_heads.begin(), node_heads.end() - 1);
  for (size_t k = 0; k < list.size(); k++) {
    node_edges[(size_t)fill[at(list[k]->start)]++] = (int)k;
    node_edges[(size_t)fill[at(list[k]->end)]++] = (int)k;
  }
}

// The tables a null vector of nodal potentials is stamped from: the mesh's
// distinct edges, the edges at each node, each edge's single unknown (-1
// none, -2 several) and coefficient, each node's nodal unknown, and the
// edges left out (null: none).
struct NullVectorTables {
  const std::vector<const _EDGE *> &list;
  const std::vector<int> &node_heads, &node_edges, &edge_unknown, &potential;
  const std::vector<double> &edge_coefficient;
  const std::vector<signed char> *skip;
};

// The entries of the null vector of the nodes in `queue` (those stamped
// with `group`, of nodal values chi; 0 at the others): each node's own
// potential, and on each edge at them that carries one unknown (and is not
// left out) -(chi(end) - chi(start)) / its coefficient. Appends the nodal
// entries to out.nodal and out.chi and the unknowns stamped to entries.
// False where an unknown that edges share (the grid's, periodic partners)
// would take two values.
bool stamp_null_vector(const NullVectorTables &t, const std::vector<int> &queue, const std::vector<int> &stamp,
                       const std::vector<double> &chi, int group, std::vector<int> &unknown_stamp,
                       std::vector<double> &unknown_value, std::vector<int> &entries, FaceNullVectors &out) {
  auto at = [](const _NODE *p) { return (int)(p - nodes); };
  for (const int a : queue) {
    const int w = t.potential[(size_t)a];
    if (w >= 0) {
      out.nodal.push_back(w);
      out.chi.push_back(chi[(size_t)a]);
      unknown_stamp[(size_t)w] = group;
      unknown_value[(size_t)w] = chi[(size_t)a];
      entries.push_back(w);
    }
    for (int j = t.node_heads[(size_t)a]; j < t.node_heads[(size_t)a + 1]; j++) {
      const int k = t.node_edges[(size_t)j];
      const int u = t.edge_unknown[(size_t)k];
      if (u < 0 || (t.skip != nullptr && (*t.skip)[(size_t)k])) continue;
      const _EDGE *e = t.list[(size_t)k];
      const double c_end = stamp[(size_t)at(e->end)] == group ? chi[(size_t)at(e->end)] : 0.0;
      const double c_start = stamp[(size_t)at(e->start)] == group ? chi[(size_t)at(e->start)] : 0.0;
      const double value = -(c_end - c_start) / t.edge_coefficient[(size_t)k];
      if (unknown_stamp[(size_t)u] == group) {
        if (std::fabs(unknown_value[(size_t)u] - value) > 1e-9 * (std::fabs(value) + 1.0)) return false;
        continue;
      }
      unknown_stamp[(size_t)u] = group;
      unknown_value[(size_t)u] = value;
      entries.push_back(u);
    }
  }
  return true;
}

// Closes the vector whose nodal entries out holds last: its nonzero
// unknowns' values, and the heads of both lists.
void close_null_vector(const std::vector<int> &entries, const std::vector<double> &unknown_value,
                       FaceNullVectors &out) {
  for (const int u : entries) {
    if (unknown_value[(size_t)u] == 0.0) continue;
    out.unknown.push_back(u);
    out.value.push_back(unknown_value[(size_t)u]);
  }
  out.heads.push_back((int)out.nodal.size());
  out.entry_heads.push_back((int)out.unknown.size());
}

}  // namespace

void face_null_vectors(const ConductorGradients &face, int size, FaceNullVectors &out) {
  out = FaceNullVectors();
  out.heads.assign(1, 0);
  out.entry_heads.assign(1, 0);
  if (face.nodal.empty() || no_nodes <= 0 || size <= 0) return;
  const std::vector<const _EDGE *> list = distinct_element_edges();
  const int n_edges = (int)list.size();
  const size_t n_nodes = (size_t)no_nodes;
  auto at = [&](const _NODE *p) { return (int)(p - nodes); };
  // Per edge: its single unknown (-1 none, -2 several or out of range) and
  // its coefficient.
  std::vector<int> edge_unknown((size_t)n_edges, -1);
  std::vector<double> edge_coefficient((size_t)n_edges, 0.0);
  for (int k = 0; k < n_edges; k++) {
    const _POTENTIAL *p = list[(size_t)k]->potential;
    int found = 0;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type != A_EDGE || v.coefficient == 0.0) continue;
      found += v.no < 1 || v.no > size ? 2 : 1;
      edge_unknown[(size_t)k] = v.no - 1;
      edge_coefficient[(size_t)k] = v.coefficient;
    }
    if (found > 1) edge_unknown[(size_t)k] = -2;
  }
  // The edges at each node, and the edges on each grid unknown.
  std::vector<int> node_heads, node_edges;
  edges_at_nodes(list, n_nodes, node_heads, node_edges);
  // The edges on each unknown: more than one where edges share it (the
  // face's grid unknowns, periodic partners).
  std::vector<int> unknown_heads((size_t)size + 1, 0), unknown_edges;
  for (int k = 0; k < n_edges; k++)
    if (edge_unknown[(size_t)k] >= 0) unknown_heads[(size_t)edge_unknown[(size_t)k] + 1]++;
  for (int i = 0; i < size; i++) unknown_heads[(size_t)i + 1] += unknown_heads[(size_t)i];
  unknown_edges.resize((size_t)unknown_heads[(size_t)size]);
  std::vector<int> fill(unknown_heads.begin(), unknown_heads.end() - 1);
  for (int k = 0; k < n_edges; k++)
    if (edge_unknown[(size_t)k] >= 0) unknown_edges[(size_t)fill[(size_t)edge_unknown[(size_t)k]]++] = k;
  // Each node's nodal unknown (-1 none, -2 given, shared or weighted).
  std::vector<int> potential(n_nodes, -1);
  std::vector<int> node_of_unknown((size_t)size, -1);
  for (size_t i = 0; i < n_nodes; i++) {
    int w = -1;
    double c = 0.0;
    const int found = single_nodal_unknown(nodes[i], size, w, c);
    if (found == 1 && c == 1.0) {
      potential[i] = w;
      node_of_unknown[(size_t)w] = (int)i;
    } else if (found != 0) {
      potential[i] = -2;
    }
  }
  const NullVectorTables tables{list, node_heads, node_edges, edge_unknown, potential, edge_coefficient, nullptr};
  std::vector<double> chi(n_nodes, 0.0);
  std::vector<int> stamp(n_nodes, -1), unknown_stamp((size_t)size, -1);
  std::vector<double> unknown_value((size_t)size, 0.0);
  std::vector<int> queue, entries, pinned;
  // The nodes standing where a reached node does: chi, how many of its
  // edges reach each and whether they agree.
  struct Candidate {
    int node;
    double value;
    int count, last_edge;
    bool agrees;
  };
  std::vector<Candidate> candidates;
  for (size_t s = 0; s < face.nodal.size(); s++) {
    const int start = node_of_unknown[(size_t)face.nodal[s]];
    if (start < 0 || stamp[(size_t)start] >= 0) continue;
    const int group = (int)s;
    bool valid = true;
    queue.clear();
    pinned.clear();
    auto reach = [&](int b, double value) {
      if (stamp[(size_t)b] == group) {
        if (std::fabs(chi[(size_t)b] - value) > 1e-9 * std::fabs(value)) valid = false;
        return;
      }
      if (stamp[(size_t)b] >= 0) {  // a class met before (the ties are mutual, so only through a broken one)
        valid = false;
        return;
      }
      stamp[(size_t)b] = group;
      chi[(size_t)b] = value;
      queue.push_back(b);
    };
    reach(start, 1.0);
    for (size_t q = 0; q < queue.size(); q++) {
      const int a = queue[q];
      const double x = chi[(size_t)a];
      if (potential[(size_t)a] == -2) valid = false;
      candidates.clear();
      int shared_edges = 0;
      for (int j = node_heads[(size_t)a]; j < node_heads[(size_t)a + 1]; j++) {
        const int k = node_edges[(size_t)j];
        const _EDGE *e = list[(size_t)k];
        const int b = at(e->start) == a ? at(e->end) : at(e->start);
        const int u = edge_unknown[(size_t)k];
        if (u == -2) {
          valid = false;
          continue;
        }
        if (u == -1) {  // no unknown of its own: chi goes on unchanged
          reach(b, x);
          continue;
        }
        if (e->flags & EDGE_FLAG_CONDUCTOR) {
          const bool own = potential[(size_t)a] >= 0, other = potential[(size_t)b] >= 0;
          if (!own && !other)
            reach(b, x);  // a conductor without nodal potentials
          else if (own != other)
            pinned.push_back(own ? b : a);  // E = -grad chi there: chi stays 0 at the end without a potential
        }
        // An unknown that other edges share: one end of each such edge
        // stands where this node does (its image across the face, its
        // periodic partner), the end that two edges or more of this node
        // reach.
        bool shared = false;
        for (int h = unknown_heads[(size_t)u]; h < unknown_heads[(size_t)u + 1]; h++) {
          const int f = unknown_edges[(size_t)h];
          if (f == k) continue;
          shared = true;
          const _EDGE *ef = list[(size_t)f];
          for (int end = 0; end < 2; end++) {
            const int c = at(end ? ef->end : ef->start);
            if (c == a) continue;
            // -(chi_c g_c) / c_f = -(chi_a g_a) / c_e along the shared unknown.
            const double g_a = at(e->end) == a ? 1.0 : -1.0, g_c = end ? 1.0 : -1.0;
            const double value = x * g_a * edge_coefficient[(size_t)f] / (g_c * edge_coefficient[(size_t)k]);
            size_t i = 0;
            while (i < candidates.size() && candidates[i].node != c) i++;
            if (i == candidates.size()) candidates.push_back({c, value, 0, -1, true});
            Candidate &cand = candidates[i];
            if (cand.last_edge == k) continue;
            cand.last_edge = k;
            cand.count++;
            if (std::fabs(cand.value - value) > 1e-9 * std::fabs(value)) cand.agrees = false;
          }
        }
        shared_edges += shared ? 1 : 0;
      }
      int images = 0;
      for (const Candidate &c : candidates) {
        if (c.count < 2) continue;
        images++;
        if (!c.agrees) valid = false;
        reach(c.node, c.value);
      }
      if (shared_edges > 0 && images == 0) valid = false;
    }
    for (const int p : pinned) valid = valid && stamp[(size_t)p] != group;
    if (!valid) continue;
    // The vector: each reached node's potential, the edges at them.
    entries.clear();
    const size_t first_nodal = out.nodal.size();
    if (!stamp_null_vector(tables, queue, stamp, chi, group, unknown_stamp, unknown_value, entries, out)) {
      out.nodal.resize(first_nodal);
      out.chi.resize(first_nodal);
      continue;
    }
    close_null_vector(entries, unknown_value, out);
  }
}

namespace {

// The grid values of -grad psi for psi the hat of grid point `point` at
// position `position` (1 there, 0 at every other grid point, the wrapped
// position D taking the period's sign): per grid unknown (0-based) the value
// that its entries' line integrals ask for. False when the entries of one
// unknown ask for two values or a held unknown for one other than zero.
bool grid_hat_values(const _SLIDING_FACE &f, int point, int position, double wrap_sign,
                     std::unordered_map<int, double> &x) {
  x.clear();
  const int D = f.division, n = f.no_edges;
  auto psi = [&](int r, int k) {
    if (r != point) return 0.0;
    if (k == position) return 1.0;
    return k == D && position == 0 ? wrap_sign : 0.0;
  };
  bool valid = true;
  auto put = [&](const _VARIABLE &entry, double value) {
    if (value == 0.0) return;
    if (entry.coefficient == 0.0 || entry.no < 1) {
      valid = false;
      return;
    }
    const int u = entry.no - 1;
    const double v = value / entry.coefficient;
    const auto it = x.find(u);
    if (it == x.end())
      x.emplace(u, v);
    else if (std::fabs(it->second - v) > 1e-12 * std::fabs(v))
      valid = false;
  };
  for (int r = 0; r <= n; r++) {
    if (f.h_variables[r] == nullptr) continue;
    for (int k = 0; k < D; k++) put(f.h_variables[r][k], -(psi(r, k + 1) - psi(r, k)));
  }
  for (int r = 0; r < n; r++) {
    if (f.v_variables[r] == nullptr) continue;
    for (int k = 0; k <= D; k++) put(f.v_variables[r][k], -(psi(r + 1, k) - psi(r, k)));
  }
  return valid && !x.empty();
}

}  // namespace

void grid_hat_null_vectors(int size, int first_grid, FaceNullVectors &out, int *left_out) {
  if (left_out != nullptr) *left_out = 0;
  if (out.heads.empty()) out.heads.assign(1, 0);
  if (out.entry_heads.empty()) out.entry_heads.assign(1, 0);
  if (no_nodes <= 0 || size <= 0 || first_grid < 0 || first_grid >= size) return;
  const std::vector<const _EDGE *> list = distinct_element_edges();
  const int n_edges = (int)list.size();
  const size_t n_nodes = (size_t)no_nodes;
  auto at = [&](const _NODE *p) { return (int)(p - nodes); };
  // Per edge: on a face (all its unknowns the grid's), its single unknown
  // (-1 none, -2 several or out of range) and coefficient.
  std::vector<signed char> on_grid((size_t)n_edges, 0);
  std::vector<int> edge_unknown((size_t)n_edges, -1), uses((size_t)size, 0);
  std::vector<double> edge_coefficient((size_t)n_edges, 0.0);
  for (int k = 0; k < n_edges; k++) {
    const _POTENTIAL *p = list[(size_t)k]->potential;
    int found = 0, grid = 0;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type != A_EDGE || v.coefficient == 0.0) continue;
      found += v.no < 1 || v.no > size ? 2 : 1;
      grid += v.no > first_grid && v.no <= size ? 1 : 0;
      edge_unknown[(size_t)k] = v.no - 1;
      edge_coefficient[(size_t)k] = v.coefficient;
    }
    if (list[(size_t)k]->sliding_face != 0 && found == grid) on_grid[(size_t)k] = 1;
    if (found > 1) edge_unknown[(size_t)k] = -2;
    if (found == 1 && !on_grid[(size_t)k]) uses[(size_t)edge_unknown[(size_t)k]]++;
  }
  std::vector<int> node_heads, node_edges;
  edges_at_nodes(list, n_nodes, node_heads, node_edges);
  std::vector<int> potential(n_nodes, -1);
  std::vector<signed char> on_face(n_nodes, 0);
  for (size_t i = 0; i < n_nodes; i++) {
    int w = -1;
    double c = 0.0;
    const int found = single_nodal_unknown(nodes[i], size, w, c);
    if (found == 1 && c == 1.0)
      potential[i] = w;
    else if (found != 0)
      potential[i] = -2;
  }
  // The face nodes, and the grid unknowns that a face edge at a node with a
  // nodal potential takes: a hat that raises none of them reaches no
  // conductor's face node.
  std::vector<signed char> near_conductor((size_t)size, 0);
  for (int k = 0; k < n_edges; k++) {
    if (!on_grid[(size_t)k]) continue;
    const int a = at(list[(size_t)k]->start), b = at(list[(size_t)k]->end);
    on_face[(size_t)a] = on_face[(size_t)b] = 1;
    if (potential[(size_t)a] < 0 && potential[(size_t)b] < 0) continue;
    const _POTENTIAL *p = list[(size_t)k]->potential;
    for (int c = 0; c < potential_count(p); c++)
      if (p->variables[c].type == A_EDGE && p->variables[c].no > first_grid && p->variables[c].no <= size)
        near_conductor[(size_t)p->variables[c].no - 1] = 1;
  }
  std::vector<int> face_nodes;
  for (size_t i = 0; i < n_nodes; i++)
    if (on_face[i]) face_nodes.push_back((int)i);
  const NullVectorTables tables{list, node_heads, node_edges, edge_unknown, potential, edge_coefficient, &on_grid};
  std::vector<double> chi(n_nodes, 0.0), unknown_value((size_t)size, 0.0);
  std::vector<int> stamp(n_nodes, -1), unknown_stamp((size_t)size, -1), queue, entries, order;
  std::unordered_map<int, double> x;
  int group = 0;
  for (int fi = 0; fi < sliding_faces.no_faces; fi++) {
    const _SLIDING_FACE &f = sliding_faces.faces[fi];
    const bool mirrored = f.cyclic != nullptr && f.cyclic->kind == 3;
    const bool periodic = !(f.nonconformal != 0 && f.cyclic != nullptr && f.cyclic->SYMMETRICITY == -1);
    if (mirrored || !periodic || f.first_point_on_axis == 1 || f.last_point_on_axis == 1 || f.h_variables == nullptr ||
        f.v_variables == nullptr)
      continue;
    const double wrap_sign = f.cyclic != nullptr && f.cyclic->SYMMETRICITY == 1 ? -1.0 : 1.0;
    for (int point = 0; point <= f.no_edges; point++)
      for (int position = 0; position < f.division; position++) {
        if (!grid_hat_values(f, point, position, wrap_sign, x)) continue;
        bool near = false;
        for (const auto &g : x) near = near || near_conductor[(size_t)g.first];
        if (!near) continue;
        group++;
        bool valid = true;
        // The hat's values at the face nodes: its line integrals along the
        // face edges from a node of each connected part, less the value
        // most of the part's nodes take (the hat is 0 away from its point).
        queue.clear();
        for (const int s0 : face_nodes) {
          if (!valid) break;
          if (stamp[(size_t)s0] == group) continue;
          order.clear();
          stamp[(size_t)s0] = group;
          chi[(size_t)s0] = 0.0;
          order.push_back(s0);
          for (size_t q = 0; q < order.size() && valid; q++) {
            const int a = order[q];
            for (int j = node_heads[(size_t)a]; j < node_heads[(size_t)a + 1]; j++) {
              const int k = node_edges[(size_t)j];
              if (!on_grid[(size_t)k]) continue;
              const _EDGE *e = list[(size_t)k];
              double value = 0.0;
              for (int c = 0; c < potential_count(e->potential); c++) {
                const _VARIABLE &v = e->potential->variables[c];
                if (v.type != A_EDGE) continue;
                const auto it = x.find(v.no - 1);
                if (it != x.end()) value += v.coefficient * it->second;
              }
              // A = -grad chi: chi_end = chi_start - value.
              const int b = at(e->start) == a ? at(e->end) : at(e->start);
              const double want = at(e->start) == a ? chi[(size_t)a] - value : chi[(size_t)a] + value;
              if (stamp[(size_t)b] == group) {
                if (std::fabs(chi[(size_t)b] - want) > 1e-9) valid = false;
                continue;
              }
              stamp[(size_t)b] = group;
              chi[(size_t)b] = want;
              order.push_back(b);
            }
          }
          // The value most nodes of the part share.
          std::vector<double> values;
          for (const int a : order) values.push_back(chi[(size_t)a]);
          std::sort(values.begin(), values.end());
          double base = values.empty() ? 0.0 : values[0];
          size_t best = 0;
          for (size_t a = 0; a < values.size();) {
            size_t b = a;
            while (b < values.size() && values[b] - values[a] <= 1e-9) b++;
            if (b - a > best) best = b - a, base = values[a];
            a = b;
          }
          for (const int a : order) {
            chi[(size_t)a] -= base;
            if (std::fabs(chi[(size_t)a]) <= 1e-12) chi[(size_t)a] = 0.0;
            if (chi[(size_t)a] != 0.0) queue.push_back(a);
          }
        }
        // No grid gradient on the face edges (held grid unknowns at the
        // face's far boundary pin the hat there): no null vector.
        if (!valid) continue;

        // On from the face: along edges without an unknown of their own
        // and through conductors without nodal potentials chi goes on
        // unchanged; at a conductor's node without a potential beside one
        // with a potential it stays 0.
        bool conductor = false;
        auto reach = [&](int b, double value) {
          if (stamp[(size_t)b] == group) {
            if (std::fabs(chi[(size_t)b] - value) > 1e-9) valid = false;
            return;
          }
          stamp[(size_t)b] = group;
          chi[(size_t)b] = value;
          queue.push_back(b);
        };
        for (size_t q = 0; q < queue.size() && valid; q++) {
          const int a = queue[q];
          const double v = chi[(size_t)a];
          if (potential[(size_t)a] == -2) valid = false;
          if (potential[(size_t)a] >= 0) conductor = true;
          for (int j = node_heads[(size_t)a]; j < node_heads[(size_t)a + 1] && valid; j++) {
            const int k = node_edges[(size_t)j];
            if (on_grid[(size_t)k]) continue;
            const _EDGE *e = list[(size_t)k];
            const int b = at(e->start) == a ? at(e->end) : at(e->start);
            const int u = edge_unknown[(size_t)k];
            if (u == -2) {
              valid = false;
            } else if (u == -1) {
              reach(b, v);
            } else if (e->flags & EDGE_FLAG_CONDUCTOR) {
              const bool own = potential[(size_t)a] >= 0, other = potential[(size_t)b] >= 0;
              if (!own && !other) reach(b, v);
              else if (!own && other) valid = false;  // E = -grad chi at a node without a potential
              else if (own && !other && stamp[(size_t)b] == group && chi[(size_t)b] != 0.0) valid = false;
            }
          }
        }
        if (!valid) {
          if (left_out != nullptr) ++*left_out;
          continue;
        }
        if (!conductor) continue;
        // Conductor nodes without a potential reached with a value.
        for (const int a : queue)
          if (potential[(size_t)a] == -1 && chi[(size_t)a] != 0.0)
            for (int j = node_heads[(size_t)a]; j < node_heads[(size_t)a + 1]; j++) {
              const int k = node_edges[(size_t)j];
              const _EDGE *e = list[(size_t)k];
              const int b = at(e->start) == a ? at(e->end) : at(e->start);
              if ((e->flags & EDGE_FLAG_CONDUCTOR) && potential[(size_t)b] >= 0) valid = false;
            }
        if (!valid) {
          if (left_out != nullptr) ++*left_out;
          continue;
        }
        entries.clear();
        const size_t first_nodal = out.nodal.size();
        // The face's own edges take the hat's grid values instead.
        if (!stamp_null_vector(tables, queue, stamp, chi, group, unknown_stamp, unknown_value, entries, out)) {
          if (left_out != nullptr) ++*left_out;
          out.nodal.resize(first_nodal);
          out.chi.resize(first_nodal);
          continue;
        }
        for (const auto &g : x) {
          if (unknown_stamp[(size_t)g.first] == group) continue;
          unknown_stamp[(size_t)g.first] = group;
          unknown_value[(size_t)g.first] = g.second;
          entries.push_back(g.first);
        }
        if (out.nodal.size() == first_nodal) continue;
        close_null_vector(entries, unknown_value, out);
      }
  }
}
