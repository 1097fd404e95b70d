// Thin elements: long parallel edges of the narrow faces of flat volume
// elements (of the materials of the thin-element region) are gathered into
// groups, and each group gets one more A unknown that enters every edge of
// the group with +1 or -1 besides the edge's own unknown.
//
// sign[e] is the coefficient with which the group's unknown enters the
// global value of edge e. An accepted pair (a, b) of an element with result
// r asks, in the element's own edge orientation, for the unknown to enter b
// with r times its share in a: sb sign[eb] = r sa sign[ea] (sa, sb the
// element's direction signs of the two edges). A periodic partner p of edge
// i under any condition, with direction d (negated across an antiperiodic
// condition), shares the unknowns of i with the factor d:
// sign[p] = d sign[i]. Merging two groups multiplies the signs of the moved
// edges by the factor that makes the joining relation hold.
#include <vector>

#include "core/allocate.h"
#include "dofs/edge_unknowns.h"
#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "elements/element_types.h"
#include "input/element_controls.h"
#include "materials/mat_property.h"
#include "materials/thin_element_region.h"
#include "mesh/cyclic.h"
#include "mesh/edges.h"
#include "mesh/meshed_model.h"

namespace {

double direction_sign(const _V_ELEMENT &v, int i) {
  return ((v.edge_directions[i >> 5] >> (31 - (i & 31))) & 1u) ? 1.0 : -1.0;
}

// Groups of edges (by index), numbered from 1; members[g] lists group g.
struct SheetGroups {
  int *group;           // "edge_group"
  signed char *sign;    // "edge_direction"
  std::vector<std::vector<int>> members{1};

  int fresh() {
    members.emplace_back();
    return static_cast<int>(members.size()) - 1;
  }
  void join(int e, int g, int s) {
    group[e] = g;
    sign[e] = static_cast<signed char>(s);
    members[static_cast<size_t>(g)].push_back(e);
  }
  // Every edge of group from moves to group to, its sign times factor.
  void merge(int from, int to, int factor) {
    for (int e : members[static_cast<size_t>(from)]) {
      group[e] = to;
      sign[e] = static_cast<signed char>(sign[e] * factor);
      members[static_cast<size_t>(to)].push_back(e);
    }
    members[static_cast<size_t>(from)].clear();
  }
  void dissolve(int g) {
    for (int e : members[static_cast<size_t>(g)]) group[e] = 0;
    members[static_cast<size_t>(g)].clear();
  }
};

bool in_region(const _V_ELEMENT &v) {
  if (thin_element_region == nullptr) return false;
  const int id = v.material != nullptr ? v.material->id : v.material_id;
  return in_mat_property_region(thin_element_region, id) != 0;
}

void group_element(SheetGroups &G, const _V_ELEMENT &v, _EDGE *edges) {
  const _V_ELEMENT_TYPE *t = v.type;
  if (t->no_long_edge_pairs == 0 || t->long_edge_pair == nullptr || v.edges == nullptr) return;
  double lengths[54];
  for (int i = 0; i < t->no_edges && i < 54; i++) lengths[i] = edge_length(v.edges[i]);
  for (int j = 0; j < t->no_long_edge_pairs; j++) {
    int a = 0, b = 0;
    const int r = t->long_edge_pair(lengths, j, &a, &b);
    if (r == 0) continue;
    const int ea = static_cast<int>(v.edges[a] - edges), eb = static_cast<int>(v.edges[b] - edges);
    const int sa = static_cast<int>(direction_sign(v, a)), sb = static_cast<int>(direction_sign(v, b));
    const int ga = G.group[ea], gb = G.group[eb];
    if (ga == 0 && gb == 0) {
      const int g = G.fresh();
      G.join(ea, g, sa);
      G.join(eb, g, r * sb);
    } else if (ga != 0 && gb == 0) {
      G.join(eb, ga, r * sa * sb * G.sign[ea]);
    } else if (ga == 0) {
      G.join(ea, gb, r * sa * sb * G.sign[eb]);
    } else if (ga != gb) {
      // Afterwards sign[eb] = r sa sb sign[ea], whichever group moves.
      const int factor = r * sa * sb * G.sign[ea] * G.sign[eb];
      if (ga < gb)
        G.merge(gb, ga, factor);
      else
        G.merge(ga, gb, factor);
    }
  }
}

// The passes over the periodic partners, condition by condition: an edge
// and its partner enter one group (negated across an antiperiodic
// condition). A group that would hold an edge and its own negation can only
// carry zero: it is dissolved.
void group_partners(SheetGroups &G, int no_edges, _EDGE *edges) {
  const int conditions = cyclics.number < MAX_CYCLIC_CONDITIONS ? cyclics.number : MAX_CYCLIC_CONDITIONS;
  for (int c = 0; c < conditions; c++) {
    if (cyclics.cyclic[c].SYMMETRICITY != 1) continue;
    for (int i = 0; i < no_edges; i++) {
      if (G.group[i] == 0) continue;
      int s = 1;
      _EDGE *p = get_cyclic_edge(&edges[i], c, &s);
      if (p != nullptr && G.group[p - edges] == G.group[i]) G.dissolve(G.group[i]);
    }
  }
  for (int c = 0; c < conditions; c++) {
    const bool anti = cyclics.cyclic[c].SYMMETRICITY == 1;
    for (int i = 0; i < no_edges; i++) {
      int s = 1;
      _EDGE *p = get_cyclic_edge(&edges[i], c, &s);
      if (p == nullptr) continue;
      const int d = anti ? -s : s;
      const int k = static_cast<int>(p - edges);
      const int gi = G.group[i], gp = G.group[k];
      if (gi == 0 && gp != 0)
        G.join(i, gp, d * G.sign[k]);
      else if (gi != 0 && gp == 0)
        G.join(k, gi, d * G.sign[i]);
      else if (gi != 0 && gi != gp)
        G.merge(gi, gp, d * G.sign[k] * G.sign[i]);
    }
  }
  // Groups joined under one condition may meet again under another with the
  // opposite sign.
  for (int c = 0; c < conditions; c++) {
    const bool anti = cyclics.cyclic[c].SYMMETRICITY == 1;
    for (int i = 0; i < no_edges; i++) {
      if (G.group[i] == 0) continue;
      int s = 1;
      _EDGE *p = get_cyclic_edge(&edges[i], c, &s);
      if (p == nullptr) continue;
      const int k = static_cast<int>(p - edges);
      if (G.group[k] == G.group[i] && G.sign[k] != (anti ? -s : s) * G.sign[i]) G.dissolve(G.group[i]);
    }
  }
}

}  // namespace

int add_unkowns_to_thin_elements(int no_v_elements, _V_ELEMENT *v_elements, int no_edges, _EDGE *edges, int last_no) {
  const unsigned long n = static_cast<unsigned long>(no_edges > 0 ? no_edges : 1);
  SheetGroups G;
  G.group = int_allocate(n, "edge_group");
  G.sign = CALLOC_T<signed char>(n, "edge_direction");
  for (int e = 0; e < no_v_elements; e++)
    if (in_region(v_elements[e])) group_element(G, v_elements[e], edges);
  if (cyclics.number != 0 && cyclics.cyclic != nullptr) group_partners(G, no_edges, edges);
  for (size_t g = 1; g < G.members.size(); g++)
    for (int e : G.members[g])
      if (unknown_A_edge(&edges[e]) == 0) {
        G.dissolve(static_cast<int>(g));
        break;
      }
  // One unknown per remaining group, taken at its first edge in index order.
  std::vector<int> number(G.members.size(), 0), first_sign(G.members.size(), 0);
  for (int e = 0; e < no_edges; e++) {
    const int g = G.group[e];
    if (g == 0) continue;
    if (number[static_cast<size_t>(g)] == 0) {
      number[static_cast<size_t>(g)] = ++last_no;
      first_sign[static_cast<size_t>(g)] = G.sign[e];
    }
    edges[e].potential = add_variable_to_potential(edges[e].potential, number[static_cast<size_t>(g)],
                                                   G.sign[e] * first_sign[static_cast<size_t>(g)], THIN_ELEMENT,
                                                   &total_no_variables);
    G.group[e] = 0;
  }
  for (int e = 0; e < no_edges; e++) {
    _POTENTIAL *p = edges[e].potential;
    for (int k = 0; p != nullptr && k < p->count; k++)
      if (p->variables[k].type == THIN_ELEMENT) {
        p->variables[k].type = A_EDGE;
        break;
      }
  }
  FREE(&G.group, "edge_group");
  FREE(&G.sign, "edge_direction");
  return last_no;
}
