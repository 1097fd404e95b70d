#include "dofs/unknowns.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/edge_unknowns.h"
#include "dofs/nonconformal_potentials.h"
#include "dofs/variables.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "mesh/cyclic.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "mesh/topology_services.h"
#include "input/source_records.h"

int no_unknowns = 0;
int *set_PHI = nullptr;

namespace {

int *set_NodalGauge = nullptr;
int *set_NodalCharge = nullptr;

constexpr int MAX_PARTNER_DEPTH = 8;

bool condition_antiperiodic(int k) {
  return cyclics.cyclic != nullptr && k >= 0 && k < cyclics.number && cyclics.cyclic[k].SYMMETRICITY == 1;
}

int partner_count(const _EDGE *e) { return e->cyclic != nullptr ? (e->cyclic->count & 3) : 0; }
int partner_condition(const _EDGE *e, int k) { return e->cyclic->entries[k].code & 3; }

// The first A_EDGE entry on the edge or, following its partner links, on a
// partner; *sign gathers the link directions and antiperiodic crossings.
_VARIABLE *find_A_along_partners(_EDGE *e, int *sign, int depth) {
  _VARIABLE *v = find_variable(e->potential, A_EDGE);
  if (v != nullptr || depth >= MAX_PARTNER_DEPTH) return v;
  for (int k = 0; k < partner_count(e); k++) {
    int cond = partner_condition(e, k), s = 1;
    _EDGE *p = get_cyclic_edge(e, cond, &s);
    if (p == nullptr) continue;
    int sub = 1;
    v = find_A_along_partners(p, &sub, depth + 1);
    if (v != nullptr) {
      *sign *= s * sub * (condition_antiperiodic(cond) ? -1 : 1);
      return v;
    }
  }
  return nullptr;
}

void give_A_to_partners(_EDGE *e, int number, int coefficient, int depth) {
  if (depth >= MAX_PARTNER_DEPTH) return;
  for (int k = 0; k < partner_count(e); k++) {
    int cond = partner_condition(e, k), s = 1;
    _EDGE *p = get_cyclic_edge(e, cond, &s);
    if (p == nullptr) continue;
    int c = coefficient * s * (condition_antiperiodic(cond) ? -1 : 1);
    if (find_variable(p->potential, A_EDGE) == nullptr) p->potential = set_variable(p->potential, A_EDGE, number, c);
    give_A_to_partners(p, number, c, depth + 1);
  }
}

int index_of(const _POTENTIAL *p, const _VARIABLE *v) { return static_cast<int>(v - p->variables); }

// The far-boundary terms of an edge or node are shared by all its periodic
// images, under every CYCLIC condition: the edges (nodes) linked by partner
// pairs of any condition form one class, whose members carry the same T
// terms, each with the sign of its link chain (edge orientation and
// antiperiodic crossings). Edge partner links run from the source face to
// its image only; the links back are gathered once per numbering.
std::unordered_map<const _EDGE *, std::vector<std::pair<_EDGE *, int>>> far_edge_sources;

void gather_far_edge_sources() {
  far_edge_sources.clear();
  if (far_boundary_condition != 2 || cyclics.number == 0) return;
  for (int i = 0; i < no_edges; i++) {
    _EDGE *e = &edges[i];
    if ((e->flags & EDGE_FLAG_FAR_BOUNDARY) == 0) continue;
    for (int k = 0; k < partner_count(e); k++)
      far_edge_sources[e->cyclic->entries[k].edge].push_back({e, partner_condition(e, k)});
  }
}

// The class of e with each member's sign relative to e (e first, sign 1).
void far_edge_class(_EDGE *e, std::vector<std::pair<_EDGE *, int>> &members) {
  members.clear();
  members.push_back({e, 1});
  auto seen = [&members](const _EDGE *x) {
    for (const auto &m : members)
      if (m.first == x) return true;
    return false;
  };
  for (size_t at = 0; at < members.size(); at++) {
    _EDGE *x = members[at].first;
    const int sx = members[at].second;
    for (int k = 0; k < partner_count(x); k++) {
      const int cond = partner_condition(x, k);
      int s = 1;
      _EDGE *p = get_cyclic_edge(x, cond, &s);
      if (p != nullptr && !seen(p)) members.push_back({p, sx * s * (condition_antiperiodic(cond) ? -1 : 1)});
    }
    auto back = far_edge_sources.find(x);
    if (back == far_edge_sources.end()) continue;
    for (const auto &[source, cond] : back->second) {
      if (seen(source)) continue;
      int s = 1;
      if (get_cyclic_edge(source, cond, &s) != x) continue;
      members.push_back({source, sx * s * (condition_antiperiodic(cond) ? -1 : 1)});
    }
  }
}

// The first member of a class that already carries terms, or -1.
template <class Member>
int member_with_terms(const std::vector<Member> &members) {
  for (size_t i = 0; i < members.size(); i++)
    if (find_variable(members[i].first->potential, A_EDGE) != nullptr) return static_cast<int>(i);
  return -1;
}

// Gives every member of the class that has no terms yet n terms: new
// numbers (coefficient: the member's sign) or copies of the terms of the
// member that has them.
template <class Member>
void far_boundary_class_terms(std::vector<Member> &members, int *last) {
  const int n = no_boundary_terms;
  const int from = member_with_terms(members);
  if (from < 0) {
    for (int i = 0; i < n; i++) {
      ++*last;
      for (auto &m : members) m.first->potential = set_variable(m.first->potential, A_EDGE, *last, m.second);
    }
    return;
  }
  _POTENTIAL *source = members[static_cast<size_t>(from)].first->potential;
  const int first = index_of(source, find_variable(source, A_EDGE));
  const int count = source->count;
  const int s0 = members[static_cast<size_t>(from)].second;
  for (auto &m : members) {
    if (find_variable(m.first->potential, A_EDGE) != nullptr) continue;
    for (int i = first, taken = 0; i < count && taken < n; i++, taken++) {
      _VARIABLE entry = members[static_cast<size_t>(from)].first->potential->variables[i];
      m.first->potential = set_variable(m.first->potential, entry.type, entry.no, entry.coefficient * s0 * m.second);
    }
  }
}

void far_boundary_edge(_EDGE *e, int *last) {
  if (Direct_Current != 0 || unknown_A_edge(e) == 0 || find_variable(e->potential, A_EDGE) != nullptr) return;
  static thread_local std::vector<std::pair<_EDGE *, int>> members;
  far_edge_class(e, members);
  far_boundary_class_terms(members, last);
}

void far_node_class(_NODE *node, std::vector<std::pair<_NODE *, int>> &members) {
  members.clear();
  members.push_back({node, 1});
  for (size_t at = 0; at < members.size(); at++) {
    _NODE *x = members[at].first;
    const int sx = members[at].second;
    for (int k = 0; x->cyclic != nullptr && k < x->cyclic->no_entries; k++) {
      _NODE *p = x->cyclic->entries[k].node;
      const int cond = x->cyclic->entries[k].code & 3;
      bool seen = p == nullptr;
      for (const auto &m : members) seen = seen || m.first == p;
      if (!seen) members.push_back({p, sx * (condition_antiperiodic(cond) ? -1 : 1)});
    }
  }
}

// A node on the z axis has no normal terms when a rotation about the axis
// ties it (it is its own image).
bool on_axis_of_rotation(_NODE *node) {
  if (!node_on_axis(node)) return false;
  if (cyclics.number > 0 && cyclics.cyclic[0].kind == 2) return true;
  for (int k = 0; node->cyclic != nullptr && k < node->cyclic->no_entries; k++) {
    const int cond = node->cyclic->entries[k].code & 3;
    if (cond < cyclics.number && cyclics.cyclic[cond].kind == 2) return true;
  }
  return false;
}

void far_boundary_node(_NODE *node, int *last) {
  if (node->Bn0 != 0 || find_variable(node->potential, A_EDGE) != nullptr) return;
  if (on_axis_of_rotation(node)) return;
  static thread_local std::vector<std::pair<_NODE *, int>> members;
  far_node_class(node, members);
  far_boundary_class_terms(members, last);
}

void number_edge(_EDGE *e, int *last) {
  if (far_boundary_condition == 2 && (e->flags & EDGE_FLAG_FAR_BOUNDARY)) {
    far_boundary_edge(e, last);
    return;
  }
  if (unknown_A_edge(e) == 0) return;
  int sign = 1;
  _VARIABLE *v = find_variable(e->potential, A_EDGE);
  if (v == nullptr) {
    for (int k = 0; k < partner_count(e) && v == nullptr; k++) {
      int cond = partner_condition(e, k), s = 1;
      _EDGE *p = get_cyclic_edge(e, cond, &s);
      if (p == nullptr) continue;
      int sub = 1;
      v = find_A_along_partners(p, &sub, 1);
      if (v != nullptr) sign = sub * s * (condition_antiperiodic(cond) ? -1 : 1);
    }
  }
  int number, coefficient;
  if (v != nullptr) {
    number = v->no;
    coefficient = static_cast<int>(v->coefficient) * sign;
  } else {
    number = ++*last;
    coefficient = 1;
    e->potential = set_variable(e->potential, A_EDGE, number, 1.0);
  }
  if (find_variable(e->potential, A_EDGE) == nullptr) e->potential = set_variable(e->potential, A_EDGE, number, coefficient);
  give_A_to_partners(e, number, coefficient, 0);
}

bool in_reduced_region(const _V_ELEMENT *v) { return ((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0; }

int node_index(const _NODE *n) { return static_cast<int>(n - nodes); }

int formulation() { return calculation.dielectric; }
bool gauge_formulation() { return formulation() >= 2 && formulation() <= 5; }

void number_node_potentials(_NODE *node, int *last) {
  int i = node_index(node);
  if (set_PHI[i]) *last = define_unknowns_to_node(node, *last, PHI_NODE);
  if (gauge_formulation() && set_NodalGauge[i]) *last = define_unknowns_to_node(node, *last, GAUGE_NODE);
  if (formulation() == 6 && set_NodalCharge[i]) *last = define_unknowns_to_node(node, *last, CHARGE_NODE);
}

// The gauge tree of the sliding band (TREE_GAUGE 4) runs from the nodes on
// the faces to those on the band's far side. Where such an edge ends in a
// conductor, a scalar potential of that node would undo the edge's gauge:
// the gradient of a function that is one on both its nodes, taken up by the
// node's potential, changes no field and no current, and it reaches the
// sliding face, whose couplings follow the rotor's position. A step's
// right-hand side formed at one position (the old level of the theta step)
// then need not be solvable at the next. Such a node holds no potential of
// its own (nor do its periodic partners, which would lend it theirs): the
// conductor's edges carry its field in full, as they do without potentials.
void unmark_conductor_nodes_of_band_tree() {
  if (gauge_of_tree_edges != 4 || calculation.sliding_motion == 0) return;
  std::vector<_NODE *> stack;
  for (int i = 0; i < no_edges; i++) {
    const _EDGE &e = edges[i];
    if (!(e.flags & EDGE_FLAG_TREE)) continue;
    for (_NODE *end : {e.start, e.end})
      if (end != nullptr && (end->flags & NODE_FLAG_CONDUCTOR) && set_PHI[node_index(end)]) stack.push_back(end);
    while (!stack.empty()) {
      _NODE *n = stack.back();
      stack.pop_back();
      if (!set_PHI[node_index(n)]) continue;
      set_PHI[node_index(n)] = 0;
      if (n->cyclic != nullptr)
        for (int k = 0; k < n->cyclic->no_entries; k++)
          if (_NODE *partner = n->cyclic->entries[k].node) stack.push_back(partner);
    }
  }
}

void mark_nodes() {
  const int f = formulation();
  const bool dielectric_run = f != 0 || calculation.ac_type4 != 0;
  for (int i = 0; i < no_nodes; i++) {
    const _NODE &n = nodes[i];
    const int F = n.flags, B = n.Bn0;
    const uint32_t W = n.state;
    int &PHI = set_PHI[i];
    int dummy = 0;
    int &GAUGE = set_NodalGauge ? set_NodalGauge[i] : dummy;
    int &CHARGE = set_NodalCharge ? set_NodalCharge[i] : dummy;
    if (dielectric_run && (F & NODE_FLAG_DIELECTRIC)) {
      PHI = 1;
      if (f >= 2 && f <= 5) GAUGE = 1;
    }
    if (F & NODE_FLAG_CONDUCTOR) {
      PHI = 1;
      if (f == 2 || f == 3) GAUGE = 0;
      if (f == 6) CHARGE = 1;
    }
    if (calculation.STATIC != 0 && calculation.STEADY_CURRENT == 0) PHI = 0;
    if (Phi_gauge0 == 1) PHI = 0;
    if (B == 0 && (W & NODE_STATE_FAR_BOUNDARY)) {
      if (far_boundary_condition == 0) {
        PHI = phi_boundary_condition == 1;
        if (f >= 2 && f <= 4) GAUGE = phi_boundary_condition == 1;
        if (f == 6) CHARGE = 0;
      } else if (far_boundary_condition == 1) {
        if (Phi_gauge0 == 0 && dielectric_run && (F & NODE_FLAG_DIELECTRIC)) {
          PHI = phi_boundary_condition == 1;
          if (f >= 2 && f <= 5) GAUGE = phi_boundary_condition == 1;
        }
      }
    }
    if (B == 1) {
      PHI = 0;
      if (f >= 2 && f <= 5) GAUGE = 0;
      if (f == 6) CHARGE = 0;
    } else if (B == 2) {
      if (W & NODE_STATE_SURFACE_CURRENT) {
        PHI = 0;
        if (f == 2) GAUGE = 0;
      }
      if (F & NODE_FLAG_CONDUCTOR) {
        PHI = 0;
        if (f == 2) GAUGE = 0;
      }
      if (f >= 3 && f <= 5) GAUGE = 0;
      if (f == 6) CHARGE = 0;
    }
    // A terminal surface's node carries the surface's shared unknown alone,
    // as on the outer boundary: a potential of its own besides (a terminal
    // inside a conductor or on a face towards air) would let the shared
    // unknown shift the surface's nodes freely, a direction in which the
    // surface current's load leaves the system without solution. A node
    // with periodic partners keeps its potential.
    const bool terminal_node = (F & NODE_FLAG_CONDUCTOR) || (dielectric_run && (F & NODE_FLAG_DIELECTRIC));
    if ((W & NODE_STATE_SURFACE_CURRENT) && terminal_node && n.cyclic == nullptr) PHI = 0;
  }
  unmark_conductor_nodes_of_band_tree();
}

// Calls f(surface) for every terminal surface of every surface-current source.
template <class F>
void for_each_fix_surface(_FIELD_SOURCES &sources, F f) {
  for (int s = 0; s < sources.no_field_sources; s++) {
    _FIELD_SOURCE *source = sources.data[s];
    if (source->type != SOURCE_SUFCUR || source->field.current_fix == nullptr) continue;
    _CURRENT_FIX *fix = source->field.current_fix;
    for (int k = 0; k < fix->count; k++) f(fix->fix_surfaces[k]);
  }
}

bool on_fix_surface(const _S_ELEMENT &element, const _FIX_SURFACE &surface) {
  return element.property_type != S_ELEMENT_GAP && element.property_id == surface.surface_mat_id;
}

void mark_SUFCUR_nodes(_FIELD_SOURCES &sources) {
  for_each_fix_surface(sources, [](_FIX_SURFACE &surface) {
    for (int i = 0; i < no_input_s_elements; i++) {
      const _S_ELEMENT &element = input_s_elements[i];
      if (!on_fix_surface(element, surface)) continue;
      for (int k = 0; k < element.type->no_nodes; k++) element.nodes[k]->state |= NODE_STATE_SURFACE_CURRENT;
    }
  });
}

// The unknown of a terminal surface, made when the first node takes it: a
// surface that reaches no conductor node gets none, and its source's load
// stops the run naming it (an unknown without nodes would leave the system
// singular).
int terminal_unknown(_FIX_SURFACE &surface, int *number, int *last) {
  if (*number == 0) {
    *number = ++*last;
    surface.potential = set_variable(surface.potential, PHI_NODE, *number, 1.0);
  }
  return *number;
}

// Each terminal surface gets one scalar-potential unknown, shared by the
// conductor nodes of its surface elements (dielectric nodes too in the
// dielectric formulations); a node takes the unknown of the first surface
// that reaches it.
void define_unknowns_on_SUFCUR_faces(_FIELD_SOURCES &sources, int *last) {
  const bool dielectric_run = formulation() != 0 || calculation.ac_type4 != 0;
  int *node_flags = int_allocate(no_nodes, "node_flags");
  for_each_fix_surface(sources, [&](_FIX_SURFACE &surface) {
    int number = 0;
    for (int i = 0; i < no_input_s_elements; i++) {
      const _S_ELEMENT &element = input_s_elements[i];
      if (!on_fix_surface(element, surface)) continue;
      for (int k = 0; k < element.type->no_nodes; k++) {
        _NODE *n = element.nodes[k];
        const bool take = (n->flags & NODE_FLAG_CONDUCTOR) || (dielectric_run && (n->flags & NODE_FLAG_DIELECTRIC));
        int &claimed = node_flags[node_index(n)];
        if (!take || claimed) continue;
        n->potential = set_variable(n->potential, PHI_NODE, terminal_unknown(surface, &number, last), 1.0);
        claimed = 1;
      }
    }
  });
  FREE(&node_flags, "node_flags");
}

// A terminal surface on gap elements: its current enters the conductor on
// one side of the layer, whose conductor nodes on the gap face share the
// surface's unknown and keep no potential of their own. The upper side takes
// it when it conducts, else the lower side; where both sides conduct, the
// lower side's face is held at potential zero, so the source drives its
// current across the layer through the conductor around it. The image of a
// terminal node under any periodic condition keeps no potential. A fed side
// that lies across an antiperiodic boundary stands for the image of the fed
// face, whose potential is the negative of the terminal's: its nodes take
// the unknown with coefficient -1.
//
// A layer cuts a conductor only where its nodes were copied for each side:
// a layer whose every node lies on its rim has no side at all, and a
// conductor node on the rim of a layer with conducting elements on both
// sides joins the two sides there. Either stops the run naming the surface.
void check_gap_terminal_layer(const _FIELD_SOURCE &source, const _FIX_SURFACE &surface) {
  bool layer = false, sides = false;
  for (int i = 0; i < no_gap_elements; i++) {
    const _GAP_ELEMENT &gap = gap_elements[i];
    const _S_ELEMENT *s = gap.surface;
    if (s == nullptr || s->property_id != surface.surface_mat_id) continue;
    layer = true;
    for (const _GAP_SIDE &side : gap.side) sides |= side.element != nullptr && side.face_nodes != nullptr;
    if (!gap_side_conducts(gap.side[GAP_UPPER]) || !gap_side_conducts(gap.side[GAP_LOWER])) continue;
    for (int k = 0; k < s->type->no_nodes; k++) {
      const _NODE *a = gap.side[GAP_UPPER].face_nodes[k], *b = gap.side[GAP_LOWER].face_nodes[k];
      const bool rim = (a->state & NODE_STATE_GAP_DUPLICATE) && (b->state & NODE_STATE_GAP_DUPLICATE);
      if (!rim || !(a->flags & NODE_FLAG_CONDUCTOR) || !(b->flags & NODE_FLAG_CONDUCTOR)) continue;
      error_message("**** SUFCUR source series ID %d: gap surface %d ends on the conductor it feeds: node %d on its "
                    "rim belongs to conducting elements on both sides of the layer, which stay joined there, so "
                    "the layer does not cut the conductor. Let the layer run on beyond the conductor into "
                    "non-conducting material (or end on the outer boundary). Job stops. ****\n",
                    source.SERIES_NO, surface.surface_mat_id, a->number);
      EXIT(1);
    }
  }
  if (!layer || sides) return;
  error_message("**** SUFCUR source series ID %d: gap surface %d has no node inside it (every node of its gap "
                "elements lies on its rim), so it separates no volume elements and has no side to feed. A terminal "
                "layer needs nodes inside it: let it run across the conductor and beyond. Job stops. ****\n",
                source.SERIES_NO, surface.surface_mat_id);
  EXIT(1);
}

void define_unknowns_on_SUFCUR_faces_on_gap(_FIELD_SOURCES &sources, int *last) {
  for (int j = 0; j < sources.no_field_sources; j++) {
    const _FIELD_SOURCE *source = sources.data[j];
    if (source->type != SOURCE_SUFCUR || source->field.current_fix == nullptr) continue;
    for (int k = 0; k < source->field.current_fix->count; k++)
      check_gap_terminal_layer(*source, source->field.current_fix->fix_surfaces[k]);
  }
  for_each_fix_surface(sources, [&](_FIX_SURFACE &surface) {
    int number = 0;
    for (int i = 0; i < no_gap_elements; i++) {
      const _GAP_ELEMENT &gap = gap_elements[i];
      const _S_ELEMENT *s = gap.surface;
      if (s == nullptr || s->property_id != surface.surface_mat_id) continue;
      const int side = gap_terminal_fed_side(gap);
      if (side < 0) continue;
      const int across = gap_side_condition(gap, side);
      const double coefficient = across >= 0 && cyclics.cyclic[across].SYMMETRICITY == 1 ? -1.0 : 1.0;
      const int no_nodes_on_face = s->type->no_nodes;
      _NODE **fed = gap.side[side].face_nodes;
      for (int k = 0; k < no_nodes_on_face; k++) {
        _NODE *n = fed[k];
        if (!(n->flags & NODE_FLAG_CONDUCTOR) || find_variable(n->potential, PHI_NODE) != nullptr) continue;
        n->potential = set_variable(n->potential, PHI_NODE, terminal_unknown(surface, &number, last), coefficient);
        for (int c = 0; c < cyclics.number; c++)
          if (_NODE *partner = get_cyclic_node(n, c, 1)) set_PHI[node_index(partner)] = 0;
      }
      if (side != GAP_UPPER || !gap_side_conducts(gap.side[GAP_LOWER])) continue;
      for (int k = 0; k < no_nodes_on_face; k++) {
        _NODE *n = gap.side[GAP_LOWER].face_nodes[k];
        if (n->flags & NODE_FLAG_CONDUCTOR) set_PHI[node_index(n)] = 0;
      }
    }
    // A fed node whose image under a condition is fed too must take the
    // terminal's potential with the sign the condition gives it: a layer
    // whose conductor runs on across an antiperiodic boundary would be its
    // own negated image, which no potential but zero satisfies.
    for (int i = 0; number != 0 && i < no_gap_elements; i++) {
      const _GAP_ELEMENT &gap = gap_elements[i];
      if (gap.surface == nullptr || gap.surface->property_id != surface.surface_mat_id) continue;
      const int side = gap_terminal_fed_side(gap);
      for (int k = 0; side >= 0 && k < gap.surface->type->no_nodes; k++) {
        const _NODE *n = gap.side[side].face_nodes[k];
        const _VARIABLE *a = find_variable(n->potential, PHI_NODE);
        const _NODE_CYCLICS *list = n->cyclic;
        for (int e = 0; a != nullptr && a->no == number && list != nullptr && e < list->no_entries; e++) {
          const int c = list->entries[e].code & 3;
          const _VARIABLE *b = find_variable(list->entries[e].node->potential, PHI_NODE);
          if (b == nullptr || b->no != number || c >= cyclics.number) continue;
          const double tie = cyclics.cyclic[c].SYMMETRICITY == 1 ? -1.0 : 1.0;
          if (b->coefficient == tie * a->coefficient) continue;
          error_message("**** SUFCUR: the terminal on gap surface %d feeds conductor node %d and its "
                        "image node %d across the antiperiodic boundary of CYCLIC condition %d, which must carry "
                        "the opposite potential: the conductor it feeds runs on across that boundary, where the "
                        "layer would be its own negated image. Let the conductor meet an antiperiodic boundary "
                        "away from the layer. Job stops. ****\n",
                        surface.surface_mat_id, n->number, list->entries[e].node->number,
                        c + 1);
          EXIT(1);
        }
      }
    }
  });
}

void number_MPOTSUF_sources(_FIELD_SOURCES &sources) {
  no_given_potentials = 0;
  for (int s = 0; s < sources.no_field_sources; s++) {
    _FIELD_SOURCE *source = sources.data[s];
    if (source->type != SOURCE_MPOTSUF || source->field.magnetic_potential_surface == nullptr) continue;
    _MAGNETIC_POTENTIAL_SURFACE *surface = source->field.magnetic_potential_surface;
    const int g = ++no_given_potentials;
    surface->potential = set_variable(surface->potential, A_EDGE_GIVEN, g, 1.0);
    for (int i = 0; i < no_input_s_elements; i++) {
      _S_ELEMENT *element = &input_s_elements[i];
      if (element->property_id != surface->SURFACE_MAT_ID || element->edges == nullptr) continue;
      for (int k = 0; k < element->type->no_edges; k++) {
        _EDGE *e = element->edges[k];
        if ((e->flags & EDGE_FLAG_BN0) || find_variable(e->potential, A_EDGE_GIVEN) != nullptr) continue;
        e->potential = set_variable(e->potential, A_EDGE_GIVEN, g, 1.0);
      }
    }
  }
}

void mark_edge(_V_ELEMENT *v, int k) {
  if (k < v->type->no_edges) v->edges[k]->order_flags |= EDGE_ORDER_ELIMINATED;
}

}  // namespace

bool gap_side_conducts(const _GAP_SIDE &side) {
  return side.element != nullptr && side.face_nodes != nullptr && material_has_conductivity(side.element->material);
}

int gap_terminal_fed_side(const _GAP_ELEMENT &gap) {
  if (gap_side_conducts(gap.side[GAP_UPPER])) return GAP_UPPER;
  return gap_side_conducts(gap.side[GAP_LOWER]) ? GAP_LOWER : -1;
}

void set_PHI_on_a_selement(_S_ELEMENT *element, int no, int type, int *flags) {
  const bool dielectric_run = formulation() != 0 || calculation.ac_type4 != 0;
  for (int k = 0; k < element->type->no_nodes; k++) {
    _NODE *n = element->nodes[k];
    bool take = (n->flags & NODE_FLAG_CONDUCTOR) || (dielectric_run && (n->flags & NODE_FLAG_DIELECTRIC));
    int i = node_index(n);
    if (!take || flags[i]) continue;
    n->potential = set_variable(n->potential, type, no, 1.0);
    flags[i] = 1;
  }
}

namespace {

// The choices of SetHighOrderElementBoundaries go by node numbers. A node
// and its periodic partners (under every condition, along chains of them)
// answer with the least number of their group, so that a face and its
// periodic image choose alike and their unknowns pair one for one.
int choice_number(const _NODE *n) {
  constexpr int MAX_GROUP = 64;
  const _NODE *group[MAX_GROUP];
  int count = 0, least = n->number;
  group[count++] = n;
  for (int at = 0; at < count; at++) {
    const _NODE_CYCLICS *c = group[at]->cyclic;
    if (c == nullptr) continue;
    for (int k = 0; k < c->no_entries; k++) {
      const _NODE *p = c->entries[k].node;
      bool known = p == nullptr;
      for (int i = 0; i < count && !known; i++) known = group[i] == p;
      if (known) continue;
      if (count == MAX_GROUP) return least;
      group[count++] = p;
      if (p->number < least) least = p->number;
    }
  }
  return least;
}

}  // namespace

// The pairs hold one half of every edge at zero: a gauge of the mid-side
// nodes' gradients. A tree gauge over the mesh (TREE_GAUGE 0 to 3) gauges
// those gradients already (the tree runs through the mid-side nodes of these
// types); both together would hold field unknowns at zero as well, and the
// field would follow the tree. Under such a tree no pairs are flagged.
void SetHighOrderElementBoundaries(_V_ELEMENT *v) {
  const bool spanning_tree = gauge_of_tree_edges >= 0 && gauge_of_tree_edges <= 3;
  const bool eliminating = eliminate_higher_order_edges != 0 && (v->type == TETRA_N10E18 || v->type == TETRA_N10E24);
  const bool pairing = high_order_element_biro_style != 0 && !spanning_tree &&
                       (v->type == TETRA_N10E24 || v->type == HEXA_N20E36);
  if (v->edges == nullptr || !(eliminating || pairing)) return;
  for (int k = 0; k < v->type->no_edges; k++)
    if ((v->edges[k]->flags >> EDGE_FLAG_INTERFACE_SHIFT) & 3) return;
  auto number = [&](int i) { return choice_number(v->nodes[i]); };
  if (eliminating) {
    // Per face: three mid-edge nodes and the edge each one marks when it is the largest.
    static const int faces[4][3] = {{4, 7, 5}, {5, 8, 6}, {6, 9, 4}, {9, 8, 7}};
    static const int e18[4][3] = {{8, 7, 6}, {11, 10, 9}, {14, 13, 12}, {17, 16, 15}};
    static const int e24[4][3] = {{14, 13, 12}, {17, 16, 15}, {20, 19, 18}, {23, 22, 21}};
    const int(*table)[3] = v->type == TETRA_N10E18 ? e18 : e24;
    for (int f = 0; f < 4; f++) {
      int best = 0;
      for (int j = 1; j < 3; j++)
        if (number(faces[f][j]) > number(faces[f][best])) best = j;
      bool shared = false;
      for (int j = 0; j < 3; j++)
        if (j != best && number(faces[f][j]) == number(faces[f][best])) shared = true;
      if (!shared) mark_edge(v, table[f][best]);
    }
  }
  if (pairing) {
    static const int tetra[6][4] = {{0, 1, 0, 1}, {0, 2, 2, 3}, {0, 3, 4, 5}, {1, 2, 6, 7}, {2, 3, 8, 9}, {3, 1, 10, 11}};
    static const int hexa[12][4] = {{0, 1, 0, 4},   {3, 2, 1, 5},   {7, 6, 2, 6},   {4, 5, 3, 7},
                                    {0, 3, 12, 16}, {4, 7, 13, 17}, {5, 6, 14, 18}, {1, 2, 15, 19},
                                    {0, 4, 24, 28}, {1, 5, 25, 29}, {2, 6, 26, 30}, {3, 7, 27, 31}};
    const int(*pairs)[4] = v->type == TETRA_N10E24 ? tetra : hexa;
    const int no_pairs = v->type == TETRA_N10E24 ? 6 : 12;
    for (int i = 0; i < no_pairs; i++) {
      int a = number(pairs[i][0]), b = number(pairs[i][1]);
      if (b < a) mark_edge(v, pairs[i][2]);
      if (a < b) mark_edge(v, pairs[i][3]);
    }
  }
}

int define_unknowns(_FIELD_SOURCES &sources) {
  int last = 0;
  const int f = formulation();
  mark_SUFCUR_nodes(sources);
  set_PHI = int_allocate(no_nodes, "set_PHI");
  if (gauge_formulation()) set_NodalGauge = int_allocate(no_nodes, "set_NodalGauge");
  if (f == 6) set_NodalCharge = int_allocate(no_nodes, "set_NodalCharge");
  mark_nodes();

  for (int i = 0; i < no_edges; i++) edges[i].potential = nullptr;
  for (int i = 0; i < no_nodes; i++) nodes[i].potential = nullptr;
  gather_far_edge_sources();
  // The edges on nonconforming faces take their potentials over the faces'
  // grids: their marks come back from the faces' block before numbering.
  if (apply_nonconformal_mesh == 2) mark_nonconformal_face_edges();
  define_unknowns_on_SUFCUR_faces_on_gap(sources, &last);

  if (calculation.STEADY_CURRENT != 0 && calculation.sliding_motion != 0) {
    for (int i = 0; i < no_v_elements; i++) {
      _V_ELEMENT *v = &v_elements[i];
      if (mesh_no_of_element(v) == 0) continue;
      if (!(Potential_in_reduced_region && in_reduced_region(v)) && v->edges != nullptr)
        for (int k = 0; k < v->type->no_edges; k++) number_edge(v->edges[k], &last);
      for (int k = 0; k < v->type->no_nodes; k++)
        if (set_PHI[node_index(v->nodes[k])]) last = define_unknowns_to_node(v->nodes[k], last, PHI_NODE);
    }
  }

  // A second visit of an edge changes nothing (the first set its number and
  // its partners'; its marks only ever take it out): the loop skips it
  // without reading the edge.
  std::vector<unsigned char> numbered(static_cast<size_t>(no_edges), 0);
  auto number_edge_once = [&](_EDGE *e) {
    const long k = e - edges;
    if (k < 0 || k >= no_edges) {
      number_edge(e, &last);
    } else if (!numbered[static_cast<size_t>(k)]) {
      numbered[static_cast<size_t>(k)] = 1;
      number_edge(e, &last);
    }
  };
  for (int i = 0; i < no_v_elements; i++) {
    _V_ELEMENT *v = &v_elements[i];
    SetHighOrderElementBoundaries(v);
    if (Potential_in_reduced_region && in_reduced_region(v)) {
      for (int k = 0; k < v->type->no_nodes; k++) {
        _NODE *n = v->nodes[k];
        if (n->Ht0 != 0) continue;
        if (far_boundary_condition == 1 && (n->state & NODE_STATE_FAR_BOUNDARY)) continue;
        last = define_unknowns_to_node(n, last, OMEGA_NODE);
      }
    } else if (v->edges != nullptr) {
      for (int k = 0; k < v->type->no_edges; k++) number_edge_once(v->edges[k]);
    }
    for (int k = 0; k < v->type->no_nodes; k++) {
      _NODE *n = v->nodes[k];
      number_node_potentials(n, &last);
      if (normal_boundary_term != 0 && far_boundary_condition == 2 && (n->state & NODE_STATE_FAR_BOUNDARY))
        far_boundary_node(n, &last);
    }
  }

  // A side of a gap layer in a reduced region that lies across a periodic
  // boundary meets the layer through its region's copies of the surface's
  // nodes, which no element holds: they take the unknowns of the partners
  // the side's elements hold (with the condition's sign).
  if (Potential_in_reduced_region)
    for (int i = 0; i < no_gap_elements; i++) {
      const _GAP_ELEMENT &gap = gap_elements[i];
      for (int side = GAP_UPPER; side <= GAP_LOWER; side++) {
        const _GAP_SIDE &g = gap.side[side];
        if (g.element == nullptr || g.face_nodes == nullptr || !in_reduced_region(g.element)) continue;
        for (int k = 0; k < gap.surface->type->no_nodes; k++) {
          _NODE *n = g.face_nodes[k];
          if (n->Ht0 != 0 || find_variable(n->potential, OMEGA_NODE) != nullptr) continue;
          last = define_unknowns_to_node(n, last, OMEGA_NODE);
        }
      }
    }

  if (no_thin_conductor_elements != 0)
    for (int i = 0; i < no_input_s_elements; i++) {
      _S_ELEMENT *s = &input_s_elements[i];
      if (s->property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
      for (int k = 0; k < s->type->no_nodes; k++) number_node_potentials(s->nodes[k], &last);
    }

  define_unknowns_on_SUFCUR_faces(sources, &last);
  number_MPOTSUF_sources(sources);

  FREE(&set_PHI, "set_PHI");
  FREE(&set_NodalGauge, "set_NodalGauge");
  FREE(&set_NodalCharge, "set_NodalCharge");
  if (thin_element_calculation != 0.0)
    last = add_unkowns_to_thin_elements(no_v_elements, v_elements, no_edges, edges, last);
  no_unknowns = last;
  if (apply_nonconformal_mesh != 0) last = set_nonconformal_edge_potential(edges, last);
  return last;
}
