// Return paths of terminal-fed conductor sources: see the header.
#include "sources/terminal_return_paths.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "core/exit.h"
#include "dofs/unknowns.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "mesh/boundary_settings.h"
#include "mesh/cyclic.h"
#include "mesh/domains.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "mesh/planes.h"
#include "mesh/topology_services.h"
#include "sources/DC_current.h"
#include "sources/field_sources.h"
#include "sources/phi_coil.h"

namespace {

// A node where the field lets a conduction current leave the model: on a
// Bn = 0 plane or the outer boundary held at Bn = 0. The Bn = 0 marker alone
// does not tell: the nodes of an A = 0 line carry it too, and no current
// leaves through a line (the line only holds the scalar potential at 0).
bool on_return_boundary(const _NODE *n) {
  if (n->Bn0 != 0 && node_on_planes(const_cast<_NODE *>(n), Bn0_planes) != nullptr) return true;
  return far_boundary_condition == 0 && (n->state & NODE_STATE_FAR_BOUNDARY) != 0;
}

bool gap_side_present(const _GAP_SIDE &side) { return side.element != nullptr && side.face_nodes != nullptr; }

// Components of the conducting elements joined through their shared nodes
// and through the node pairs of periodic (not antiperiodic) conditions, where
// a conductor leaves the model on one face and comes back on the other; made
// on the first question.
class ConductorComponents {
 public:
  bool joined(const _NODE *a, const _NODE *b) { return root(a) == root(b); }
  int root(const _NODE *a) {
    if (parent_.empty()) build();
    return find(static_cast<int>(a - nodes));
  }

 private:
  std::vector<int> parent_;
  int find(int i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void build() {
    parent_.resize(static_cast<size_t>(no_nodes));
    std::iota(parent_.begin(), parent_.end(), 0);
    for (int k = 0; k < no_v_elements; ++k) {
      const _V_ELEMENT &v = v_elements[k];
      if (!material_has_conductivity(v.material)) continue;
      const int first = find(static_cast<int>(v.nodes[0] - nodes));
      for (int j = 1; j < v.type->no_nodes; ++j) {
        const int r = find(static_cast<int>(v.nodes[j] - nodes));
        if (r != first) parent_[r] = first;
      }
    }
    for (int i = 0; i < no_nodes; ++i) {
      const _NODE_CYCLICS *list = nodes[i].cyclic;
      for (int e = 0; list != nullptr && e < list->no_entries; ++e) {
        const int c = list->entries[e].code & 3;
        if (c >= cyclics.number || cyclics.cyclic[c].SYMMETRICITY != 0) continue;
        const int a = find(i), b = find(static_cast<int>(list->entries[e].node - nodes));
        if (a != b) parent_[b] = a;
      }
    }
  }
};

const char *kind_name(const _FIELD_SOURCE *source) {
  return source->type == SOURCE_PHICOIL ? "PHICOIL" : source->type == SOURCE_SUFCUR ? "SUFCUR" : "DCCURR";
}

[[noreturn]] void stop_open_terminal(const _FIELD_SOURCE *source, int surface_id) {
  error_message(
      "**** %s source series ID %d: the current fed through surface %d has no return path: it enters the model "
      "away from a Bn = 0 outer boundary or plane and no conductor of the source leads it back, so its field would "
      "be that of a current without return. Put the terminal on the outer boundary or close the conductor with a "
      "cut. Job stops. ****\n",
      kind_name(source), source->SERIES_NO, surface_id);
  EXIT(1);
}

// True when a node of the conductor given by mark lies on a plain terminal
// surface of id surface_id or on a one-sided gap layer of that id, away from
// the return boundary. A gap layer with both sides is a cut: closed.
bool in_surface_open(int surface_id, const std::vector<unsigned char> &mark) {
  auto open_node = [&](const _NODE *n) { return mark[n - nodes] != 0 && !on_return_boundary(n); };
  for (int k = 0; k < no_input_s_elements; ++k) {
    const _S_ELEMENT &s = input_s_elements[k];
    if (s.property != nullptr || s.property_id != surface_id) continue;
    for (int j = 0; j < s.type->no_nodes; ++j)
      if (open_node(s.nodes[j])) return true;
  }
  for (int k = 0; k < no_gap_elements; ++k) {
    const _GAP_ELEMENT &gap = gap_elements[k];
    if (gap.surface == nullptr || gap.surface->property_id != surface_id) continue;
    const bool upper = gap_side_present(gap.side[GAP_UPPER]), lower = gap_side_present(gap.side[GAP_LOWER]);
    if (upper == lower) continue;
    const _GAP_SIDE &side = gap.side[upper ? GAP_UPPER : GAP_LOWER];
    for (int j = 0; j < gap.surface->type->no_nodes; ++j)
      if (open_node(side.face_nodes[j])) return true;
  }
  return false;
}

std::vector<unsigned char> nodes_of_materials(const std::vector<const _MAT_PROPERTY *> &materials) {
  std::vector<unsigned char> mark(static_cast<size_t>(no_nodes), 0);
  for (int k = 0; k < no_v_elements; ++k) {
    const _V_ELEMENT &v = v_elements[k];
    bool in = false;
    for (const _MAT_PROPERTY *m : materials) in = in || v.material == m;
    if (!in) continue;
    for (int j = 0; j < v.type->no_nodes; ++j) mark[v.nodes[j] - nodes] = 1;
  }
  return mark;
}

void check_DC_current(const _FIELD_SOURCE *source) {
  const _VOLUME_DOMAINS *domains = source->field.dc_current;
  if (domains == nullptr) return;
  for (int d = 0; d < domains->no_domains; ++d) {
    const _VOLUME_DOMAIN &domain = domains->domains[d];
    if (domain.no_parts <= 0 || domain.part == nullptr) continue;
    const auto *parts = static_cast<const _DC_CURRENT_PART *>(domain.part);
    std::vector<const _MAT_PROPERTY *> materials;
    for (int p = 0; p < domain.no_parts; ++p) materials.push_back(parts[p].mat_property);
    if (in_surface_open(parts[0].s_mat_id_in, nodes_of_materials(materials)))
      stop_open_terminal(source, parts[0].s_mat_id_in);
  }
}

void check_phi_coil(const _FIELD_SOURCE *source) {
  const _VOLUME_DOMAINS *domains = source->field.phi_coil;
  if (domains == nullptr) return;
  for (int d = 0; d < domains->no_domains; ++d) {
    const _VOLUME_DOMAIN &domain = domains->domains[d];
    const auto *part = static_cast<const _PHI_COIL_PART *>(domain.part);
    if (part == nullptr || domain.material == nullptr) continue;
    if (in_surface_open(part->S_MAT_ID_IN, nodes_of_materials({domain.material}))) stop_open_terminal(source, part->S_MAT_ID_IN);
  }
}

// A gap terminal whose fed side and zero-held side lie on two conductors
// that do not meet: it closes only in a chain of such terminals around a
// loop (a ring cut by several terminals in series), where the current that
// one terminal feeds into a conductor is drawn off by another terminal's
// held side on the same conductor.
struct ChainTerminal {
  const _FIELD_SOURCE *source;
  int surface_id;
  double current;
  int fed, held;  // conductor components
  DrivenCurrent driven;  // the driving circuit's or network's sum, times current
};

enum class Terminal { CLOSED, OPEN, CHAIN, REVERSED };

// A gap terminal on an antiperiodic boundary (one side reached across it)
// whose two sides are joined by a conductor that meets that boundary
// nowhere else: the images of that conductor carry the current in opposite
// senses, so in the whole model each layer feeds the current into both of
// its sides (a chain of terminals whose currents alternate). The conductor
// must also cross the boundary away from the layer, where the images' currents
// meet (two rings joined by bridges, say).
bool closed_only_through_reversal(const _GAP_ELEMENT &gap, ConductorComponents &components) {
  int condition = gap_side_condition(gap, GAP_UPPER);
  if (condition < 0) condition = gap_side_condition(gap, GAP_LOWER);
  if (condition < 0 || cyclics.cyclic[condition].SYMMETRICITY != 1) return false;
  const int fed = gap_terminal_fed_side(gap);
  const _NODE *start = nullptr;
  for (int j = 0; j < gap.surface->type->no_nodes && start == nullptr; ++j)
    if (gap.side[fed].face_nodes[j]->flags & NODE_FLAG_CONDUCTOR) start = gap.side[fed].face_nodes[j];
  if (start == nullptr) return false;
  const int root = components.root(start);
  // The nodes of every layer element with this surface id, on both sides.
  std::vector<unsigned char> layer(static_cast<size_t>(no_nodes), 0);
  for (int k = 0; k < no_gap_elements; ++k) {
    const _GAP_ELEMENT &g = gap_elements[k];
    if (g.surface == nullptr || g.surface->property_id != gap.surface->property_id) continue;
    for (const _GAP_SIDE &side : g.side)
      if (gap_side_present(side))
        for (int j = 0; j < g.surface->type->no_nodes; ++j) layer[side.face_nodes[j] - nodes] = 1;
  }
  auto on_that_boundary = [condition](const _NODE &n) {
    for (int e = 0; n.cyclic != nullptr && e < n.cyclic->no_entries; ++e)
      if ((n.cyclic->entries[e].code & 3) == condition) return true;
    return false;
  };
  for (int i = 0; i < no_nodes; ++i)
    if (on_that_boundary(nodes[i]) && !layer[i] && (nodes[i].flags & NODE_FLAG_CONDUCTOR) &&
        components.root(&nodes[i]) == root)
      return false;
  return true;
}

// A surface-current terminal is open when a conductor node it feeds lies
// away from the return boundary, unless it is a gap layer whose fed side
// reaches the other, zero-held side through the conductor (closed), or
// whose two sides lie on two separate conductors, each layer element the
// same two (a link of a chain: fed and held give the components).
Terminal fix_surface_kind(const _FIX_SURFACE &surface, ConductorComponents &components, int &fed_component,
                          int &held_component) {
  auto open_node = [](const _NODE *n) { return (n->flags & NODE_FLAG_CONDUCTOR) != 0 && !on_return_boundary(n); };
  for (int k = 0; k < no_input_s_elements; ++k) {
    const _S_ELEMENT &s = input_s_elements[k];
    if (s.property_type == S_ELEMENT_GAP || s.property_id != surface.surface_mat_id) continue;
    for (int j = 0; j < s.type->no_nodes; ++j)
      if (open_node(s.nodes[j])) return Terminal::OPEN;
  }
  bool chain = false, mixed = false;
  fed_component = held_component = -1;
  for (int k = 0; k < no_gap_elements; ++k) {
    const _GAP_ELEMENT &gap = gap_elements[k];
    if (gap.surface == nullptr || gap.surface->property_id != surface.surface_mat_id) continue;
    const int side = gap_terminal_fed_side(gap);
    if (side < 0) continue;
    const int no_face_nodes = gap.surface->type->no_nodes;
    _NODE **fed = gap.side[side].face_nodes;
    if (side == GAP_UPPER && gap_side_conducts(gap.side[GAP_LOWER])) {
      _NODE **held = gap.side[GAP_LOWER].face_nodes;
      bool closed = false;
      int f = -1, h = -1;
      for (int j = 0; j < no_face_nodes && !closed; ++j) {
        if (!(fed[j]->flags & NODE_FLAG_CONDUCTOR) || !(held[j]->flags & NODE_FLAG_CONDUCTOR)) continue;
        closed = components.joined(fed[j], held[j]);
        if (f < 0) f = components.root(fed[j]), h = components.root(held[j]);
        mixed |= components.root(fed[j]) != f || components.root(held[j]) != h;
      }
      if (closed) {
        if (closed_only_through_reversal(gap, components)) return Terminal::REVERSED;
        continue;
      }
      if (f >= 0) {
        mixed |= chain && (f != fed_component || h != held_component);
        chain = true;
        fed_component = f, held_component = h;
        continue;
      }
    }
    for (int j = 0; j < no_face_nodes; ++j)
      if (open_node(fed[j])) return Terminal::OPEN;
  }
  if (chain) return mixed ? Terminal::OPEN : Terminal::CHAIN;
  return Terminal::CLOSED;
}

// Two links carry the same current at every instant: the same time function
// and current, neither driven by a circuit or network; or both driven by
// the same sum of the circuit's or network's independent currents (series
// of one branch).
bool same_current(const ChainTerminal &a, const ChainTerminal &b) {
  if (a.source->in_circuit != 0 || b.source->in_circuit != 0) {
    if (a.source->in_circuit == 0 || b.source->in_circuit == 0 || a.driven.empty()) return false;
    if (a.driven.size() != b.driven.size()) return false;
    for (size_t k = 0; k < a.driven.size(); ++k) {
      const double x = a.driven[k].second, y = b.driven[k].second;
      if (a.driven[k].first != b.driven[k].first || std::fabs(x - y) > 1e-12 * std::max(std::fabs(x), std::fabs(y)))
        return false;
    }
    return true;
  }
  return a.source->time_id == b.source->time_id && a.source->time_evolution == b.source->time_evolution &&
         a.source->amplitude == b.source->amplitude && a.current == b.current;
}

// Every conductor of a chain takes in through the fed sides of its links
// what the held sides of others draw off: the links fed into it pair off
// one by one with the links held on it, with the same current.
void check_chains(const std::vector<ChainTerminal> &links) {
  for (const ChainTerminal &link : links) {
    for (int component : {link.fed, link.held}) {
      std::vector<const ChainTerminal *> in, out;
      for (const ChainTerminal &t : links) {
        if (t.fed == component) in.push_back(&t);
        if (t.held == component) out.push_back(&t);
      }
      std::vector<char> used(out.size(), 0);
      bool balanced = in.size() == out.size(), circuit_driven = false;
      for (size_t i = 0; i < in.size() && balanced; ++i) {
        bool found = false;
        for (size_t o = 0; o < out.size() && !found; ++o)
          if (!used[o] && same_current(*in[i], *out[o])) used[o] = 1, found = true;
        balanced = found;
      }
      if (balanced) continue;
      for (const ChainTerminal *t : in) circuit_driven |= t->source->in_circuit != 0;
      for (const ChainTerminal *t : out) circuit_driven |= t->source->in_circuit != 0;
      if (circuit_driven && in.size() == out.size()) {
        error_message("**** SUFCUR source series ID %d: its gap surface %d is one of several gap terminals in series "
                      "round a loop, but the CIRCUIT or NETWORK does not drive them all with one current: such a "
                      "chain is not defined, since the conductor between two of them would take in another current "
                      "than it gives off, and a conductor holds no charge. Put their series in one branch, with the "
                      "same factor and surface current, none driven by a time function alone. Job stops. ****\n",
                      link.source->SERIES_NO, link.surface_id);
        EXIT(1);
      }
      stop_open_terminal(link.source, link.surface_id);
    }
  }
}

void check_surface_current(const _FIELD_SOURCE *source, ConductorComponents &components,
                           std::vector<ChainTerminal> &links, const DrivenCurrentOf &driven_current) {
  const _CURRENT_FIX *fix = source->field.current_fix;
  if (fix == nullptr) return;
  for (int k = 0; k < fix->count; ++k) {
    const _FIX_SURFACE &surface = fix->fix_surfaces[k];
    int fed = -1, held = -1;
    const Terminal kind = fix_surface_kind(surface, components, fed, held);
    if (kind == Terminal::OPEN) stop_open_terminal(source, surface.surface_mat_id);
    if (kind == Terminal::REVERSED) {
      error_message(
          "**** SUFCUR source series ID %d: the conductor that joins the two sides of gap surface %d meets the "
          "antiperiodic boundary only at that surface, so its periodic images carry the current in opposite senses "
          "and each layer would feed it into both of its sides: the current has no return path. Use a periodic "
          "condition (SYMMETRICITY 0), or let the conductor cross the boundary elsewhere. Job stops. ****\n",
          source->SERIES_NO, surface.surface_mat_id);
      EXIT(1);
    }
    if (kind == Terminal::CHAIN) {
      DrivenCurrent driven = driven_current ? driven_current(source) : DrivenCurrent{};
      for (auto &term : driven) term.second *= surface.current;
      links.push_back({source, surface.surface_mat_id, surface.current, fed, held, std::move(driven)});
    }
  }
}

}  // namespace

void check_terminal_return_paths(_FIELD_SOURCES &sources, const DrivenCurrentOf &driven_current) {
  if (has_displacement_currents()) return;
  ConductorComponents components;
  std::vector<ChainTerminal> links;
  for (int s = 0; s < sources.no_field_sources; ++s) {
    const _FIELD_SOURCE *source = sources.data[s];
    if (source->type == SOURCE_DCCURR) check_DC_current(source);
    if (source->type == SOURCE_PHICOIL) check_phi_coil(source);
    if (source->type == SOURCE_SUFCUR) check_surface_current(source, components, links, driven_current);
  }
  check_chains(links);
}
