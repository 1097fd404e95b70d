// The per-unknown maps of the time-periodic correction, and what of the
// correction this build serves.
#include "analysis/hysteresis_memory.h"
#include "analysis/time_periodic_correction.h"

#include "circuits/circuit_input.h"
#include "circuits/network.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "input/source_records.h"
#include "input/time_controls.h"
#include "interfaces/sliding_face.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh/topology_services.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "temperature/t_depend_sigma_reader.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Marks the circuit-current unknowns of p (entry = 1) where `keep` allows.
template <class Keep> void mark_currents(signed char *index, int size, const _POTENTIAL *p, Keep &&keep) {
  for (int a = 0; a < potential_count(p); a++) {
    const _VARIABLE &v = p->variables[a];
    if (v.type == CIRCUIT_CURRENT && v.no >= 1 && v.no <= size && keep(v.no - 1)) index[v.no - 1] = 1;
  }
}

}  // namespace

void set_correction_phi_index(_TIME_PERIODIC_CORRECTION *c, int size, int no_nodes, _NODE *nodes) {
  c->phi_index = nullptr;
  if (Phi_gauge != 0) return;
  const bool rotor_only = c->sign == -1 && calculation.sliding_motion != 0;
  if (!(c->sign == 1 || (rotor_only && c->option >= 0))) return;
  c->phi_index = CALLOC_T<signed char>((unsigned long)(size > 0 ? size : 1), "correction->phi_index");
  auto keep = [c](int u) {
    return c->sign == 1 || (c->rotor_potential_index != nullptr && c->rotor_potential_index[u] != 0);
  };
  // The nodal potentials of conductors: every one of them, unless
  // surface-current terminals hold some. In a conductor the field takes
  // A + grad psi, so that its edges alone carry any correction of the field
  // there, and the correction of psi is a gauge that no row of the
  // correction matrix fixes (the gradient taken up by psi and given back by
  // the edges is a null vector of it). The asymmetric solve of anti-periodic
  // sliding runs stalls on it; left alone, psi keeps the correction that of
  // the run without nodal potentials. A terminal's potential is no gauge: it
  // drives the surface's current, and a stator's is corrected.
  bool terminals = false;
  for (int s = 0; s < field_sources.no_field_sources; s++)
    terminals = terminals || (field_sources.data[s] != nullptr && field_sources.data[s]->type == SOURCE_SUFCUR);
  for (int k = 0; k < no_nodes; k++) {
    const _POTENTIAL *p = nodes[k].potential;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type == PHI_NODE && v.no >= 1 && v.no <= size && (!terminals || keep(v.no - 1)))
        c->phi_index[v.no - 1] = 1;
    }
  }
  // The currents of supplies or network series that feed surface-current series.
  if (circuit.flag != 1) {
    if (network == nullptr) return;
    for (auto &e : network->elements)
      if (e->type == NETWORK_FEM && e->source != nullptr && e->source->type == SOURCE_SUFCUR)
        for (const _VARIABLE &v : e->current_potential)
          if (v.type == CIRCUIT_CURRENT && v.no >= 1 && v.no <= size && keep(v.no - 1)) c->phi_index[v.no - 1] = 1;
    return;
  }
  for (int q = 0; q < circuit.no_power_supplies; q++)
    for (int s = 0; s < circuit.no_series; s++) {
      const _FIELD_SOURCE *source = circuit.field_sources != nullptr ? circuit.field_sources[s] : nullptr;
      if (source != nullptr && source->type == SOURCE_SUFCUR && circuit_connection(s, q) != 0.0)
        mark_currents(c->phi_index, size, circuit.power_supplies[q].potential, keep);
    }
}

signed char *set_rotor_potential_index(int sign, int size, int no_elements, _V_ELEMENT *elements) {
  if (calculation.sliding_motion == 0 || sign != -1) return nullptr;
  _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  signed char *index = nullptr;
  const unsigned long count = (unsigned long)(size > 0 ? size : 1);
  if (c != nullptr) {
    if (c->rotor_potential_index != nullptr) return c->rotor_potential_index;
    index = c->rotor_potential_index = CALLOC_T<signed char>(count, "correction->rotor_potential_index");
  } else {
    index = CALLOC_T<signed char>(count, "rotor_potential_index");
  }
  auto mark = [index, size](const _POTENTIAL *p, int type) {
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type == type && v.no >= 1 && v.no <= size) index[v.no - 1] = 1;
    }
  };
  // The edges and nodes of the rotor meshes.
  for (int e = 0; e < no_elements; e++) {
    const _V_ELEMENT &v = elements[e];
    if (mesh_no_of_element(&v) == 0) continue;
    const int ne = v_element_type_no_edges(v.type), nn = v_element_type_no_nodes(v.type);
    for (int i = 0; i < ne; i++) mark(v.edges[i]->potential, A_EDGE);
    for (int i = 0; i < nn; i++) mark(v.nodes[i]->potential, PHI_NODE);
  }
  // The grid unknowns of the sliding faces belong to the stator: they are
  // numbered after the system's own unknowns.
  const int first = sliding_faces.first_unknown;
  for (int u = first; u < first + sliding_faces.no_added_unknowns && u < size; u++)
    if (u >= 0) index[u] = 0;
  // The currents of supplies or network elements that feed rotor series.
  if (circuit.flag == 1) {
    search_power_supply_connection_to_rotor();
    for (int q = 0; q < circuit.no_power_supplies; q++)
      if ((circuit.power_supplies[q].flags & POWER_SUPPLY_IN_ROTOR) != 0)
        mark_currents(index, size, circuit.power_supplies[q].potential, [](int) { return true; });
  } else if (network != nullptr) {
    search_network_connection_to_rotor();
    for (auto &e : network->elements) {
      if ((e->flags & NETWORK_IN_ROTOR) == 0) continue;
      for (const _VARIABLE &v : e->current_potential)
        if (v.type == CIRCUIT_CURRENT && v.no >= 1 && v.no <= size) index[v.no - 1] = 1;
      const int u = e->voltage_potential.no;
      if (e->type == NETWORK_C && u >= 1 && u <= size) index[u - 1] = 1;
    }
  }
  return index;
}

namespace {

[[noreturn]] void maps_refuse(const char *card, const char *what, const char *why = nullptr) {
  error_message("**** %s: the time-periodic correction %s is not available in this build. Job stops. ****\n", card,
                what);
  if (why != nullptr) error_message("    %s\n", why);
  EXIT(1);
}

}  // namespace

void refuse_unbuilt_time_periodic_correction() {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c == nullptr) return;
  if (job_task.SOLVE_EQUATION != 0) {
    if (calculation.TRANSIENT == 0) maps_refuse("N_CORRECT", "in a static run (it serves transient runs)");
    // The correction acts on the step matrices of the transient steps; the
    // steps of the direct-current form are static steps.
    if (Direct_Current != 0)
      maps_refuse("N_CORRECT", "in a run of the direct-current source form",
             "Its steps are static steps without step matrices: each solution is that of its own step's sources, "
             "and a periodic source gives a periodic solution from the first period on. Set N_CORRECT 0.");
    if (calculation.NON_LINEAR == 2)
      maps_refuse("N_CORRECT", "with the nonlinear surface impedance (NON_LINEAR 2)",
             "The nonlinear surface impedance is a form of AC runs, the correction one of transient runs.");
    // Temperatures that rise with the Joule heat of the steps have no
    // periodic state, and the heat of a correcting step would take the
    // correction's jump for a rate.
    if (calculation.TEMP_DEPEND != 0 && IsCalculateAdiabaticTemperatureRise() == 1)
      maps_refuse("N_CORRECT", "with the adiabatic temperature rise of TEMP_DEPEND (the temperatures of such a run rise "
                          "from period to period: it has no periodic state)");
    if (c->n_back >= c->n_correct)
      maps_refuse("N_BACK", "placed back by a whole correction period or more (N_BACK not below the steps of a period, "
                       "the magnitude of N_CORRECT)");
    // The loads of cyclic sources are taken again from each step's record
    // (cyclic_source_repeat_from); moving coils keep their summed source
    // potentials beside them, which no step computed again takes back.
    if (c->n_back != 0 && time_controls.CYCLE != 0 && calculation.coil_motion != 0)
      maps_refuse("N_BACK", "placed back in time with cyclic sources (CYCLE) of moving coils");
    if (const char *what = unbuilt_phase_correction()) maps_refuse("TP_EEC_OPTION", what);
    check_phase_counts();
    // The simplified correction of a periodic run puts the state at the mean
    // of the period's first and last states: where the offset decays from
    // period to period, that mean lies further from the periodic state than
    // the last state (a machine sector's coil currents came 10-20 % further
    // off than a plain run's in the second to fourth periods). Of a linear
    // run's offset e the period's steps leave P e, the correction
    // (e + P e) / 2: a part that a plain period reduces by a factor q keeps
    // (1 + q) / 2 of itself, never less than q. The first period starts
    // from the run's start state, so what dies out within a period (the
    // eddy currents of conductors where the sources are switched on) comes
    // back halved at every correction: a rotor block under a coil winding,
    // N_CORRECT of a whole period, kept 0.80 of the coils' offset per period
    // where the plain run keeps 0.60, and the block's mean loss in the
    // second period was 3e4 times the settled one (the step after the
    // correction 6e5 times), a quarter of that a period later. A later
    // start does not help: the first period begun one or six steps after the
    // switch-on, the block's mean loss in the third period was still 1e5
    // times the settled one (the state where a period starts holds decaying
    // currents as well), the coils' offset kept 0.8 a period. Where the
    // field changes sign over half a period the anti-periodic form takes
    // the offset out (the same model: the coils' amplitudes within 1.1 % of
    // the settled ones in its second period, 0.1 % in the third).
    static bool warned = false;  // the checks run once per phase of the run
    if (c->option == 1 && c->sign > 0 && !warned) {
      warned = true;
      warning_message("**** Warning: N_CORRECT %d with TP_EEC_OPTION 1: the simplified correction of a periodic run "
                      "replaces the state by the mean of a period's first and last states, which settles more "
                      "slowly than no correction where the offset decays. ****\n"
                      "    Each correction puts back half of what the period's steps took off the offset: a part "
                      "that a plain period reduces by a factor q keeps (1 + q) / 2 of itself, and currents that die "
                      "out within a period (those of conductors where the sources are switched on) come back halved "
                      "at every correction.\n"
                      "    Use the anti-periodic form (negative N_CORRECT, the steps of half a period) where the field "
                      "changes sign over half a period; else the full correction (TP_EEC_OPTION 0) or no "
                      "correction.\n",
                      c->n_correct);
    }
  }
}

// The correction's matrix N (T - R) with the nodal potentials left alone is
// N K on the edges: the gradient of every node the fixed edges (those
// without an unknown, e.g. n x A = 0 on the boundary) do not tie down is a
// null vector of it, in conductors as well (their rate terms cancel in
// T - R). Its right-hand side holds the conductors' R (x_N - x_0), whose
// divergence the nodal rows (left alone) would have balanced: it is not
// orthogonal to those null vectors, and the asymmetric solve without a
// gauge ended at relative residuals of 0.2 to 2 on a layered dielectric
// column. The edges of a spanning forest (fixed edges contract their end
// nodes into one) take no correction: the system left is that of a tree
// gauge, non-singular and solvable, and the correction's gradient part,
// a gauge of A that changes no field (the steps after it take the field's
// rate from differences of corrected states), is zero on the forest. The
// solve then meets its tolerance in 14 to 21 iterations on the screened
// sheets, the SUFCUR bar and the layered column (21 to 258 under the
// mesh's tree gauge), on either matrix.
std::vector<const _EDGE *> distinct_element_edges() {
  std::vector<const _EDGE *> list;
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT &v = v_elements[k];
    const int ne = v_element_type_no_edges(v.type);
    for (int i = 0; i < ne; i++)
      if (v.edges[i] != nullptr) list.push_back(v.edges[i]);
  }
  std::sort(list.begin(), list.end(), std::less<const _EDGE *>());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

bool mark_correction_tree_edges(_TIME_PERIODIC_CORRECTION *c, int size) {
  if (c == nullptr || size <= 0 || no_nodes <= 0) return false;
  // The anti-periodic form corrects every unknown: its map starts empty.
  if (c->phi_index == nullptr && c->sign != -1) return false;
  if (order_of_edge_shape_functions != 1 || apply_nonconformal_mesh != 0) return false;
  const std::vector<const _EDGE *> list = distinct_element_edges();
  // Per edge: its own unknown (>= 0), -1 fixed (no edge unknown), -2 other.
  std::vector<int> own(list.size(), -1);
  std::vector<int> users((size_t)size, 0);
  for (size_t e = 0; e < list.size(); e++) {
    const _POTENTIAL *p = list[e]->potential;
    int count = 0, found = -1;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type != A_EDGE || v.no < 1 || v.no > size || v.coefficient == 0.0) continue;
      count++;
      found = v.no - 1;
    }
    if (count > 1) return false;
    if (count == 1) {
      own[e] = found;
      if (++users[(size_t)found] > 1) return false;
    }
    const long s = list[e]->start - nodes, t = list[e]->end - nodes;
    if (s < 0 || s >= no_nodes || t < 0 || t >= no_nodes) return false;
  }
  std::vector<int> parent((size_t)no_nodes);
  for (int k = 0; k < no_nodes; k++) parent[(size_t)k] = k;
  auto root = [&parent](int k) {
    while (parent[(size_t)k] != k) {
      parent[(size_t)k] = parent[(size_t)parent[(size_t)k]];
      k = parent[(size_t)k];
    }
    return k;
  };
  auto ends = [&](size_t e) {
    return std::pair<int, int>(root((int)(list[e]->start - nodes)), root((int)(list[e]->end - nodes)));
  };
  for (size_t e = 0; e < list.size(); e++)
    if (own[e] < 0) {
      const auto [a, b] = ends(e);
      if (a != b) parent[(size_t)a] = b;
    }
  // The anti-periodic form keeps the rate terms of both levels (2 R): the
  // gradient of a node of a conductor without a nodal potential is no null
  // vector of its matrix but the conductor's field, which the forest must
  // leave free. Those nodes are contracted as fixed ones. (One forest edge
  // in a screened sheet put its field 1.2 % off the settled period in the
  // second period, against 0.06 % under the mesh's tree gauge.) Where a
  // nodal potential pairs with the gradient the forest gauges the edges as
  // a tree gauge does, and the potential takes the rest (contracted there
  // too, the correction solves of a layered column stopped at 1e-10
  // against ICCG_CONV 1e-12).
  if (c->sign == -1) {
    std::vector<signed char> held((size_t)no_nodes, 0);
    for (int k = 0; k < no_v_elements; k++) {
      const _V_ELEMENT &v = v_elements[k];
      if (!material_has_conductivity(v.material) && !material_is_conductor(v.material)) continue;
      const int nn = v_element_type_no_nodes(v.type);
      for (int i = 0; i < nn; i++) {
        const long at = v.nodes[i] - nodes;
        if (at >= 0 && at < no_nodes) held[(size_t)at] = 1;
      }
    }
    for (int k = 0; k < no_nodes; k++) {
      const _POTENTIAL *p = nodes[k].potential;
      for (int a = 0; a < potential_count(p); a++)
        if (p->variables[a].type == PHI_NODE || p->variables[a].type == GAUGE_NODE) held[(size_t)k] = 0;
    }
    int joined = -1;
    for (int k = 0; k < no_nodes; k++) {
      if (!held[(size_t)k]) continue;
      const int r = root(k);
      if (joined < 0)
        joined = r;
      else if (r != joined)
        parent[(size_t)r] = joined;
    }
  }
  if (c->phi_index == nullptr) c->phi_index = CALLOC_T<signed char>((unsigned long)size, "correction->phi_index");
  for (size_t e = 0; e < list.size(); e++) {
    if (own[e] < 0) continue;
    const auto [a, b] = ends(e);
    if (a == b) continue;
    parent[(size_t)a] = b;
    c->phi_index[own[e]] = 1;
  }
  return true;
}
