#include "analysis/conductor_potential_gradients.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/time_periodic_correction.h"
#include "dofs/potential.h"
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

}  // namespace

void conductor_gradients(ConductorGradients &g, int size) {
  g.nodal.clear();
  g.heads.assign(1, 0);
  g.unknown.clear();
  g.value.clear();
  // Per nodal unknown: (edge unknown, value) pairs; invalid ones flagged.
  std::vector<std::vector<std::pair<int, double>>> entries((size_t)(size > 0 ? size : 1));
  std::vector<signed char> nodal((size_t)(size > 0 ? size : 1), 0);  // 1 listed, -1 not representable
  // Each edge once. Edge numbers run per mesh (a rotor's edges repeat the
  // stator's numbers), so the edges are told apart by themselves.
  const std::vector<const _EDGE *> list_of_edges = distinct_element_edges();
  for (const _EDGE *e : list_of_edges) {
    const _POTENTIAL *ends[2] = {e->start != nullptr ? e->start->potential : nullptr,
                                 e->end != nullptr ? e->end->potential : nullptr};
    int u = -1;
    double coefficient = 0.0;
    const bool single = single_edge_unknown(e, size, u, coefficient);
    for (int s = 0; s < 2; s++)
      for (int a = 0; a < potential_count(ends[s]); a++) {
        const _VARIABLE &w = ends[s]->variables[a];
        if (w.type != PHI_NODE || w.no < 1 || w.no > size) continue;
        const int row = w.no - 1;
        if (nodal[(size_t)row] == 0) nodal[(size_t)row] = 1;
        if (!single) {
          nodal[(size_t)row] = -1;
          continue;
        }
        // A = -grad psi along the edge, from its start to its end.
        const double gradient = (s == 1 ? 1.0 : -1.0) * w.coefficient;
        entries[(size_t)row].emplace_back(u, -gradient / coefficient);
      }
  }
  for (int row = 0; row < size; row++) {
    if (nodal[(size_t)row] != 1) continue;
    auto &list = entries[(size_t)row];
    std::sort(list.begin(), list.end());
    // An edge unknown shared by several edges (periodic partners) takes
    // the sum over them of what each contributes only once: equal values.
    bool consistent = true;
    size_t first = g.unknown.size();
    for (size_t a = 0; a < list.size(); a++) {
      if (a > 0 && list[a].first == list[a - 1].first) {
        if (std::fabs(list[a].second - list[a - 1].second) > 1e-12 * std::fabs(list[a].second)) consistent = false;
        continue;
      }
      g.unknown.push_back(list[a].first);
      g.value.push_back(list[a].second);
    }
    if (!consistent) {
      g.unknown.resize(first);
      g.value.resize(first);
      continue;
    }
    g.nodal.push_back(row);
    g.heads.push_back((int)g.unknown.size());
  }
}

void complete_nodal_rows(const ConductorGradients &g, const std::vector<signed char> &rows, const double *change,
                         double *rhs) {
  for (size_t k = 0; k < g.nodal.size(); k++) {
    double s = 0.0;
    for (int a = g.heads[k]; a < g.heads[k + 1]; a++)
      if (rows[(size_t)g.unknown[(size_t)a]]) s += g.value[(size_t)a] * change[g.unknown[(size_t)a]];
    rhs[g.nodal[k]] -= g.edge_scale * s;
  }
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
    ConductorGradients &to = on_face ? face : kept;
    to.nodal.push_back(g.nodal[k]);
    for (int a = g.heads[k]; a < g.heads[k + 1]; a++) {
      to.unknown.push_back(g.unknown[(size_t)a]);
      to.value.push_back(g.value[(size_t)a]);
    }
    to.heads.push_back((int)to.unknown.size());
  }
  g = std::move(kept);
}

void fold_nodal_potentials(const ConductorGradients &g, double *x) {
  for (size_t k = 0; k < g.nodal.size(); k++) {
    const double s = x[g.nodal[k]];
    if (s == 0.0) continue;
    x[g.nodal[k]] = 0.0;
    for (int a = g.heads[k]; a < g.heads[k + 1]; a++) x[g.unknown[(size_t)a]] -= s * g.edge_scale * g.value[(size_t)a];
  }
}
