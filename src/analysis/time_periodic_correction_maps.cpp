// The per-unknown maps of the time-periodic correction, and what of the
// correction this build serves.
#include "analysis/conductor_potential_gradients.h"
#include "analysis/hysteresis_memory.h"
#include "analysis/time_periodic_correction.h"
#include "analysis/sliding_surface_steps.h"

#include "circuits/circuit_input.h"
#include "circuits/network.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "dofs/unknowns.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "input/source_records.h"
#include "input/time_controls.h"
#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh/topology_services.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "temperature/t_depend_sigma_reader.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <functional>
#include <string>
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
  // The full anti-periodic correction of the dielectric analysis on the
  // symmetric matrix with the 24 edge functions of 10-node tetrahedra, or
  // on 20-node hexahedra (under a tree gauge: the input stops it without
  // one), leaves the nodal potentials alone as well. Its rate terms (2 R) hold the conductors'
  // field in their edges; corrected, the potentials kicked the sheets'
  // charge relaxation at every correction (the heat in the step after it
  // 700 times the settled step's, the heat per period 130 % off in the
  // second period); left alone, the second period met the settled one
  // within 0.44 % and its heat within 0.01 %, as on the asymmetric matrix.
  // Beside 10-node tetrahedra of 18 functions, whose potentials this form
  // corrects, the nodes of those tetrahedra are corrected and the others
  // left alone: screened sheets of 20-node hexahedra beside one such
  // tetrahedron of air then run as the bricks alone do.
  const bool dielectric_anti = c->sign == -1 && c->option == 0 && calculation.dielectric == 1 &&
                               some_second_order_edges_hold_node_gradients();
  const LinearHatNodes hats = dielectric_anti ? linear_hat_nodes() : LinearHatNodes();
  if (!(c->sign == 1 || dielectric_anti || (rotor_only && c->option >= 0))) return;
  c->phi_index = CALLOC_T<signed char>((unsigned long)(size > 0 ? size : 1), "correction->phi_index");
  auto keep = [c, dielectric_anti](int u) {
    return c->sign == 1 || dielectric_anti || (c->rotor_potential_index != nullptr && c->rotor_potential_index[u] != 0);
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
    if (!hats.kind.empty() && hats.kind[(size_t)k] != 0) continue;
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

namespace {
void mark_rotor_unknowns(signed char *index, int size, int no_elements, _V_ELEMENT *elements);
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
  mark_rotor_unknowns(index, size, no_elements, elements);
  return index;
}

signed char *periodic_start_rotor_index(int sign, int size, int no_elements, _V_ELEMENT *elements, bool *shared) {
  *shared = false;
  if (calculation.sliding_motion == 0 || sign != -1) return nullptr;
  // The full and simplified anti-periodic corrections keep the same
  // unknowns: one map serves both. The phase forms' maps list phases, and
  // a periodic correction has none.
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c != nullptr && c->sign == -1 && c->option >= 0 && c->option != 3 && c->rotor_potential_index != nullptr) {
    *shared = true;
    return c->rotor_potential_index;
  }
  signed char *index = CALLOC_T<signed char>((unsigned long)(size > 0 ? size : 1), "rotor_potential_index");
  mark_rotor_unknowns(index, size, no_elements, elements);
  return index;
}

namespace {
void mark_rotor_unknowns(signed char *index, int size, int no_elements, _V_ELEMENT *elements) {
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
    for (int i = 0; v.edges != nullptr && i < ne; i++)
      if (v.edges[i] != nullptr) mark(v.edges[i]->potential, A_EDGE);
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
}
}  // namespace

namespace {

[[noreturn]] void maps_refuse(const char *card, const char *what, const char *why = nullptr) {
  error_message("**** %s: the time-periodic correction %s. Job stops. ****\n", card, what);
  if (why != nullptr) error_message("    %s\n", why);
  EXIT(1);
}

// The simplified anti-periodic correction keeps the rotor's unknowns as the
// steps left them (set_rotor_potential_index), the currents of the supplies
// and network branches that feed rotor series among them: in the rotor's
// frame they repeat from one half period to the next, so that the half
// difference of a period's first and last states, which every other unknown
// takes, would take out their settled value as well, and the mean of the
// two keeps (1 + q) / 2 of an offset that a plain half period reduces by q,
// more than the last state keeps. Two states do not tell a repeating value
// from a slowly decaying offset; only a solve does (the full correction).
// So a rotor winding's start-up offset decays at its own time constant, as
// without the correction (a rotor winding of a time constant of seven
// periods, its bars on the face, was 74 % off its settled current in the
// second period, corrected or not), and the run is told.
void warn_kept_rotor_supply_currents(int n_correct) {
  if (calculation.sliding_motion == 0) return;
  std::string named;
  auto name = [&named](int series, const char *what, int id) {
    char text[120];
    snprintf(text, sizeof(text), "%sseries %d (%s %d)", named.empty() ? "" : ", ", series, what, id);
    named += text;
  };
  if (circuit.flag == 1) {
    for (int q = 0; q < circuit.no_power_supplies; q++) {
      if (circuit.power_supplies[q].potential == nullptr) continue;  // a given current
      for (int s = 0; s < circuit.no_series; s++) {
        const _FIELD_SOURCE *source = circuit.field_sources != nullptr ? circuit.field_sources[s] : nullptr;
        const bool fed = circuit.connection_matrix.given == 1 ? circuit_connection(s, q) != 0.0 : s == q;
        if (source != nullptr && source->IN_ROTOR != 0 && fed)
          name(source->SERIES_NO, "power supply", circuit.power_supplies[q].id);
      }
    }
  } else if (network != nullptr) {
    for (const auto &e : network->elements)
      if (e->type == NETWORK_FEM && e->source != nullptr && e->source->IN_ROTOR != 0)
        name(e->source->SERIES_NO, "NETWORK element", e->ID);
  }
  static bool warned = false;  // the checks run once per phase of the run
  if (named.empty() || warned) return;
  warned = true;
  warning_message("**** Warning: N_CORRECT %d with TP_EEC_OPTION 1: the simplified anti-periodic correction leaves "
                  "the current of the rotor mesh's %s as the steps left it: a start-up offset of that current "
                  "decays at the winding's own time constant, as without the correction. ****\n"
                  "    The rotor's currents repeat from one half period to the next: the half difference of a "
                  "period's first and last states, which the other unknowns take, would take out their settled "
                  "value as well, and two states do not tell a repeating current from a slowly decaying offset.\n"
                  "    Where that winding's time constant (its inductance over its resistance) is longer than a "
                  "period, use the full correction (TP_EEC_OPTION 0, the winding off the sliding face) or run until its "
                  "current has settled.\n",
                  n_correct, named.c_str());
}


// The same holds for the eddy currents of the rotor's conductors (volume
// conductors and thin-conductor sheets of the rotor meshes): in the rotor's
// frame their field repeats from one half period to the next, and the
// correction keeps their unknowns as the steps left them (beside a SUFCUR
// series on a face below THETA 1, the mean of a period's two states, which
// settles more slowly still). A rotor layer under a magnet of the stator
// pulsating at the period, started from rest: its loss in the second and
// third periods was as far off the settled period as the plain run's (142 %,
// 90 %); the full correction brought it within 0.25 %. The run is told.
void warn_kept_rotor_eddy_conductors(int n_correct) {
  if (calculation.sliding_motion == 0) return;
  static bool warned = false;  // the checks run once per phase of the run
  if (warned) return;
  const RotorEddyConductor conductor = first_rotor_eddy_conductor();
  if (conductor.id == 0) return;
  warned = true;
  warning_message("**** Warning: N_CORRECT %d with TP_EEC_OPTION 1: the simplified anti-periodic correction does "
                  "not take out a start-up offset of the eddy currents of the rotor mesh's conductors (%s %d among "
                  "them): they are left to settle at their own time constant, as without the correction. ****\n"
                  "    In the rotor's frame their field repeats from one half period to the next: the half "
                  "difference of a period's first and last states, which the stator's unknowns take, would take out "
                  "their settled currents as well, and two states do not tell a repeating current from a slowly "
                  "decaying offset.\n"
                  "    Where that conductor's time constant is longer than a period, use the full correction "
                  "(TP_EEC_OPTION 0), which takes such offsets out, or run until its currents have settled.\n",
                  n_correct, conductor.sheet ? "the thin-conductor sheet of SMAT_ID" : "material", conductor.id);
}

}  // namespace

// The simplified anti-periodic correction of a sliding run below THETA 1
// solved by passes of full solves (NON_LINEAR 3): the rows without rate are
// not balanced against the corrected conductors after each correction (that
// balance takes the step matrix with the laws' tangents, which NON_LINEAR 1
// has, by Newton's iterations or the fixed point), so the step after it
// takes the conductors' old level with the uncorrected air beside them. A
// 1 mm layer of 1e9 S/m (two cells) under a magnet sliding a grid step a
// step, 16 steps a period, THETA 2/3, linear materials, against the last of
// 60 plain periods: with air cells of 0.5 mm beside it, its loss in the
// second period 150 times the settled one (31 times in the first; the
// corrections fell at first, so a two-period run ended with status 0); with
// cells of 1 mm 4 to 7 times off in periods 1 to 4, status 0; 2 mm 18 % off
// in the second period; 4 mm 2.3 %; 8 mm 0.66 %; 125 mm 0.10 %. The fixed
// point of NON_LINEAR 1 came out the same before its air was balanced; now
// balanced, it takes Newton's corrected steps (the layer beside cells of
// 0.5 mm 0.15 % off in the second period, 0.03 % in the third), and the full
// correction and THETA 1 settle as well. Which cells are thin depends on
// the conductor, its conductivity and the step: the run stops whatever its
// mesh, where NON_LINEAR 1 would balance the air: not beside a CIRCUIT or
// NETWORK (nor, once the mesh is read, beside a SUFCUR series on a face,
// whose rotor unknowns repeat), where no iteration balances it (there the
// fixed points of a series on its own current take Newton's steps).
void refuse_unbalanced_simplified_sliding_correction(const _TIME_PERIODIC_CORRECTION *c, bool mesh_read) {
  if (c == nullptr || c->option != 1 || c->sign > 0 || calculation.sliding_motion == 0 ||
      calculation.TRANSIENT == 0 || theta_method_theta == 1.0 || calculation.NON_LINEAR != 3 || circuit.flag == 1 ||
      network != nullptr)
    return;
  bool surface_current = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k)
    surface_current = surface_current || field_sources.data[k]->type == SOURCE_SUFCUR;
  // A SUFCUR series is decided once the mesh tells whether it lies on a face.
  if (surface_current && (!mesh_read || sliding_correction_repeats_rotor())) return;
  error_message("**** NON_LINEAR 3 with N_CORRECT %d, TP_EEC_OPTION 1 and THETA %g in a sliding run: the simplified "
                "anti-periodic correction below THETA 1 solved by passes of full solves is not available in this "
                "build: the step after each correction takes the corrected conductors' old level with the "
                "uncorrected air beside them, which linear runs and NON_LINEAR 1 balance, and where those air cells "
                "are thin the periods drift away from the periodic state while the corrections still fall (a 1 mm "
                "conducting layer under a sliding magnet at THETA 2/3 with air cells of 0.5 mm beside it: its loss "
                "in the second period 150 times the settled one, status 0; with cells of 1 mm 4 to 7 times it in "
                "every period; with cells of 2 mm 18 %% off). Take NON_LINEAR 1 (Newton's iterations or the fixed "
                "point), the full correction (TP_EEC_OPTION 0) or THETA 1. Job stops. ****\n",
                c->sign * c->n_correct, theta_method_theta);
  EXIT(1);
}

void refuse_unbuilt_time_periodic_correction() {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c == nullptr) return;
  if (job_task.SOLVE_EQUATION != 0) {
    if (calculation.TRANSIENT == 0)
      maps_refuse("N_CORRECT", "in a static run is not defined: it acts on the step matrices of transient steps, "
                               "which static steps do not have",
                  "Run it as a transient (TRANSIENT 1), or set N_CORRECT 0.");
    // The correction acts on the step matrices of the transient steps; the
    // steps of the direct-current form are static steps.
    if (Direct_Current != 0)
      maps_refuse("N_CORRECT", "in a run of the direct-current source form is not defined: it acts on the step "
                               "matrices of transient steps",
             "Its steps are static steps without step matrices: each solution is that of its own step's sources, "
             "and a periodic source gives a periodic solution from the first period on. Set N_CORRECT 0.");
    if (calculation.NON_LINEAR == 2)
      maps_refuse("N_CORRECT", "with the nonlinear surface impedance (NON_LINEAR 2) is not defined: the impedance "
                               "is a form of AC runs, the correction one of transient runs",
             "An AC run (AC 1) gives the steady state of the impedance surfaces itself.");
    // Temperatures that rise with the Joule heat of the steps have no
    // periodic state, and the heat of a correcting step would take the
    // correction's jump for a rate.
    if (calculation.TEMP_DEPEND != 0 && IsCalculateAdiabaticTemperatureRise() == 1)
      maps_refuse("N_CORRECT", "with the adiabatic temperature rise of TEMP_DEPEND is not defined: the temperatures "
                          "of such a run rise from period to period, so it has no periodic state",
                  "Set N_CORRECT 0.");
    if (c->n_back >= c->n_correct)
      maps_refuse("N_BACK", "placed back by a whole correction period or more (N_BACK not below the steps of a period, "
                       "the magnitude of N_CORRECT) is not defined: the steps computed again would begin before "
                       "the period's start",
                  "Take N_BACK below the magnitude of N_CORRECT.");
    // The loads of cyclic sources are taken again from each step's record
    // (cyclic_source_repeat_from); moving coils keep their summed source
    // potentials beside them, which no step computed again takes back.
    if (c->n_back != 0 && time_controls.CYCLE != 0 && calculation.coil_motion != 0)
      maps_refuse("N_BACK", "placed back in time with cyclic sources (CYCLE) of moving coils is not defined: the "
                       "cyclic loads are the first cycle's records, and the summed source potentials of moving "
                       "coils stored beside them are not taken back",
                  "Take N_BACK 0 or CYCLE 0.");
    if (const char *what = unbuilt_phase_correction()) maps_refuse("TP_EEC_OPTION", what);
    refuse_unbalanced_simplified_sliding_correction(c, false);
    check_phase_counts();
    // The simplified correction of a periodic run leaves the state as the
    // steps left it (end_of_period): two states do not tell a repeating
    // state from an offset, and every mean of them that is not the last
    // state itself brings back what dies out within a period. It once took
    // the mean of the period's first and last states: of a linear run's
    // offset e the period's steps leave P e, that mean (e + P e) / 2, so a
    // part that a plain period reduces by a factor q kept (1 + q) / 2 of
    // itself, never less than q; the first period starts from the run's
    // start state, so what dies out within a period (the eddy currents of
    // conductors where the sources are switched on) came back halved at
    // every correction: a machine sector's coil currents 10-20 % further
    // off than a plain run's in the second to fourth periods; a rotor block
    // under a coil winding, its mean loss in the second period 3e4 times the
    // settled one; a conducting block in a 50 Hz field started from rest,
    // 14 % above its settled period-average heat in the period after the
    // first correction. Where the field changes sign over half a period the
    // anti-periodic form takes the offset out (the same machine sector: the
    // coils' amplitudes within 1.1 % of the settled ones in its second
    // period, 0.1 % in the third). The run is told that it is not corrected.
    static bool warned = false;  // the checks run once per phase of the run
    if (c->option == 1 && c->sign > 0 && !warned) {
      warned = true;
      warning_message("**** Warning: N_CORRECT %d with TP_EEC_OPTION 1: the simplified correction of a periodic run "
                      "leaves the state as the steps left it: the run settles as without the correction. ****\n"
                      "    A period's first and last states do not tell a repeating state from a decaying offset; "
                      "their mean, taken before, brought back half of what the period's steps took off (a "
                      "conducting block started from rest came 14 %% above its settled period-average Joule heat "
                      "in the period after the first correction, 3.1 %% in the next).\n"
                      "    Use the anti-periodic form (negative N_CORRECT, the steps of half a period) where the field "
                      "changes sign over half a period; else the full correction (TP_EEC_OPTION 0).\n",
                      c->n_correct);
    }
    if (c->option == 1 && c->sign < 0) {
      warn_kept_rotor_supply_currents(c->sign * c->n_correct);
      warn_kept_rotor_eddy_conductors(c->sign * c->n_correct);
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
    // A reduced-potential region's elements have no edges.
    if (v.edges == nullptr) continue;
    const int ne = v_element_type_no_edges(v.type);
    for (int i = 0; i < ne; i++)
      if (v.edges[i] != nullptr) list.push_back(v.edges[i]);
  }
  std::sort(list.begin(), list.end(), std::less<const _EDGE *>());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

namespace {

// The node groups of the correction's gauge: psi(node) = sign * psi(parent),
// psi the node function whose gradient is a null vector. A group in which
// the ties meet with opposite signs (round a ring of antiperiodic pairs, or
// a forest path closing such a ring) has psi = 0.
struct GaugeGroups {
  std::vector<int> parent;
  std::vector<signed char> sign;
  std::vector<unsigned char> fixed;
  explicit GaugeGroups(int n) : parent((size_t)n), sign((size_t)n, 1), fixed((size_t)n, 0) {
    for (int k = 0; k < n; k++) parent[(size_t)k] = k;
  }
  int find(int a, int &s) {
    s = 1;
    int r = a;
    while (parent[(size_t)r] != r) {
      s *= sign[(size_t)r];
      r = parent[(size_t)r];
    }
    int t = s;
    while (parent[(size_t)a] != a) {
      const int next = parent[(size_t)a], own = sign[(size_t)a];
      parent[(size_t)a] = r;
      sign[(size_t)a] = (signed char)t;
      t *= own;
      a = next;
    }
    return r;
  }
  // Ties psi(b) = tie * psi(a). True when the tie removes a free psi: it
  // joins two groups that are not both held at zero, or contradicts the
  // signs of a free group (which it then holds at zero).
  bool join(int a, int b, int tie) {
    int sa, sb;
    a = find(a, sa);
    b = find(b, sb);
    if (a == b) {
      if (fixed[(size_t)a] || sa * sb == tie) return false;
      fixed[(size_t)a] = 1;
      return true;
    }
    const bool both_fixed = fixed[(size_t)a] && fixed[(size_t)b];
    parent[(size_t)b] = a;
    sign[(size_t)b] = (signed char)(sa * tie * sb);
    fixed[(size_t)a] = (unsigned char)(fixed[(size_t)a] | fixed[(size_t)b]);
    return !both_fixed;
  }
};

// The gradient of psi along an edge: at most two (group, coefficient)
// terms, groups held at zero left out.
struct GaugeGradient {
  int group[2];
  double value[2];
  int count;
};

// Adds factor * g to row, one entry per group.
void add_gauge_terms(std::vector<std::pair<int, double>> &row, const GaugeGradient &g, double factor) {
  for (int k = 0; k < g.count; k++) {
    auto it = std::find_if(row.begin(), row.end(),
                           [group = g.group[k]](const std::pair<int, double> &t) { return t.first == group; });
    if (it == row.end())
      row.emplace_back(g.group[k], factor * g.value[k]);
    else
      it->second += factor * g.value[k];
  }
}

}  // namespace

// Second-order tetrahedra: each face's three segments between its mid-edge
// nodes (local edges first .. first + 2 of the face) carry functions that
// sum to zero, a null vector of every matrix beside the node gradients. The
// gradient of a quadratic node function is, in the 24 functions of
// TETRA_N10E24, the incidence of that node on the half-edges and segments
// (each function runs from its edge's start node to its end node); the 18
// of TETRA_N10E18 hold only the gradients of the corners' linear hats,
// which the corner-to-corner edges fix (their incidence there), and the
// mid-edge nodes carry none. One segment per face whose three segments all carry an unknown of
// their own is marked first and kept out of the forest, which grows on the
// other edges (on TETRA_N10E18 on the corner edges alone). Eliminated
// higher-order edges (ELIMINATE_HIGHER_ORDER_EDGES, BIRO_STYLE) of
// TETRA_N10E24 move the gradients off the incidences, and other
// second-order elements have their own: nothing is marked there. On
// TETRA_N10E18 elimination takes one face segment of each face, which
// leaves the face's other two without a dependent combination. Elements of first-order edges take
// the forest alone.
namespace {
// The first face segment's local edge; 0 for elements of first-order edges
// (as many as their linear type has), -1 for other second-order edges.
int second_order_face_segments(const _V_ELEMENT_TYPE *type) {
  if (type == TETRA_N10E24) return 12;
  if (type == TETRA_N10E18) return 6;
  if (type != nullptr && (type->linear_type == nullptr || type->no_edges == type->linear_type->no_edges)) return 0;
  return -1;
}
}  // namespace

bool mark_correction_tree_edges(_TIME_PERIODIC_CORRECTION *c, int size) {
  if (c == nullptr || size <= 0 || no_nodes <= 0) return false;
  // The anti-periodic form corrects every unknown: its map starts empty.
  if (c->phi_index == nullptr && c->sign != -1) return false;
  const bool second_order = order_of_edge_shape_functions != 1;
  if (second_order) {
    if (order_of_edge_shape_functions != 2) return false;
    // (Periodic partners of second-order faces are not taken.)
    for (int j = 0; j < no_nodes; j++)
      if (nodes[j].cyclic != nullptr) return false;
    for (int k = 0; k < no_v_elements; k++) {
      const _V_ELEMENT &v = v_elements[k];
      if (second_order_face_segments(v.type) < 0 || v.edges == nullptr) return false;
      for (int i = 0; i < v_element_type_no_edges(v.type); i++)
        if (v.edges[i] == nullptr ||
            ((v.edges[i]->order_flags & EDGE_ORDER_ELIMINATED) && (v.type != TETRA_N10E18 || i < 6)))
          return false;
    }
  }
  const std::vector<const _EDGE *> list = distinct_element_edges();
  const size_t n_list = list.size();
  auto node_index = [](const _NODE *n) {
    const long k = n != nullptr ? (long)(n - nodes) : -1;
    return k >= 0 && k < no_nodes ? (int)k : -1;
  };
  // The edge unknowns of each edge (rows of first .. first + 1); an edge
  // without one is held at zero.
  std::vector<size_t> first(n_list + 1, 0);
  std::vector<_VARIABLE> terms;
  for (size_t e = 0; e < n_list; e++) {
    if (node_index(list[e]->start) < 0 || node_index(list[e]->end) < 0) return false;
    const _POTENTIAL *p = list[e]->potential;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type == A_EDGE && v.no >= 1 && v.no <= size && v.coefficient != 0.0) terms.push_back(v);
    }
    first[e + 1] = terms.size();
  }
  auto count = [&first](size_t e) { return first[e + 1] - first[e]; };
  // Periodic partners share psi (antiperiodic ones with the sign turned),
  // and so do the ends of an edge held at zero.
  GaugeGroups groups(no_nodes);
  for (int j = 0; j < no_nodes; j++) {
    const _NODE_CYCLICS *cy = nodes[j].cyclic;
    if (cy == nullptr) continue;
    for (int m = 0; m < cy->no_entries; m++) {
      const int partner = node_index(cy->entries[m].node), condition = cy->entries[m].code & 3;
      if (partner < 0 || condition >= cyclics.number || cyclics.cyclic == nullptr) return false;
      groups.join(j, partner, cyclics.cyclic[condition].SYMMETRICITY == 1 ? -1 : 1);
    }
  }
  for (size_t e = 0; e < n_list; e++)
    if (count(e) == 0) groups.join(node_index(list[e]->start), node_index(list[e]->end), 1);
  auto gradient = [&](size_t e) {
    int ss, st;
    const int rs = groups.find(node_index(list[e]->start), ss), rt = groups.find(node_index(list[e]->end), st);
    GaugeGradient g{{0, 0}, {0.0, 0.0}, 0};
    if (!groups.fixed[(size_t)rt]) g.group[g.count] = rt, g.value[g.count++] = st;
    if (!groups.fixed[(size_t)rs]) g.group[g.count] = rs, g.value[g.count++] = -ss;
    return g;
  };
  // Each unknown is stood for by an edge that carries it alone, one with
  // coefficient +-1 (a master of periodic or nonconforming partners) first.
  std::vector<long> representative((size_t)size, -1);
  for (int pass = 0; pass < 2; pass++)
    for (size_t e = 0; e < n_list; e++) {
      if (count(e) != 1) continue;
      const _VARIABLE &v = terms[first[e]];
      if ((pass == 1 || std::fabs(std::fabs(v.coefficient) - 1.0) < 1e-12) && representative[(size_t)(v.no - 1)] < 0)
        representative[(size_t)(v.no - 1)] = (long)e;
    }
  // The forest fixes the gradients only where every edge's unknowns are
  // those of a node gradient wherever the representatives' are: a partner
  // edge takes its master's gradient with its sign, a slave edge of a
  // nonconforming face the combination of its masters'. Otherwise the null
  // vectors are not the node gradients and nothing is marked.
  std::vector<std::pair<int, double>> expected;
  for (size_t e = 0; e < n_list; e++) {
    if (count(e) == 0) continue;
    expected.clear();
    for (size_t a = first[e]; a < first[e + 1]; a++) {
      const long r = representative[(size_t)(terms[a].no - 1)];
      if (r < 0) return false;
      add_gauge_terms(expected, gradient((size_t)r), terms[a].coefficient / terms[first[(size_t)r]].coefficient);
    }
    add_gauge_terms(expected, gradient(e), -1.0);
    for (const auto &t : expected)
      if (std::fabs(t.second) > 1e-9) return false;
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
  // against ICCG_CONV 1e-12). Beside a conductor more than one cell across
  // (a node of a conductor with a potential off the mesh's boundaries)
  // every conductor node with a potential is contracted as well, on either
  // matrix: the steps leave the gradient of such a node in the
  // edges as a gauge of their own (its rate balanced by the potential), and
  // a forest that fixed those gradients made the correction's answer
  // depend on that gauge. On screened sheets two by two cells across
  // (nodes on their faces off the boundary planes) the second period came
  // out 13 % of the settled peak off at ICCG_CONV 1e-10 (1.7 % in the
  // third), 71 % at 1e-12, 28 % with the potentials folded into the edges
  // at every step, 12 % with only the nodes off the boundaries contracted;
  // with all of them, 0.071 % at 1e-8 to 1e-12. On the symmetric matrix
  // those sheets met the second period as well, but the gauge the forest
  // fixed there drifted from period to period and took the field with it:
  // 0.19 / 1.9 / 6.5 / 19 / 56 % of the settled peak off in the fourth to
  // eighth periods at ICCG_CONV 1e-8 (15 % in the eighth at 1e-9, 0.36 % at
  // 1e-10, 14 % in the third at 1e-6); with the nodes contracted, 0.07 % over
  // eight periods at 1e-8 to 1e-12 (0.60 % at 1e-6), beside the
  // nonconforming faces of QUAD_TRI 1 as well (0.07 % at 1e-8, 0.40 % at
  // 1e-6, where 2.3 to 8 % before). The 24 functions of 10-node tetrahedra
  // put mid-side nodes inside the conductors, even in sheets one cell
  // thick, whose edges hold those nodes' gradients: left in the forest on
  // the symmetric matrix the screened sheets' second period came out 58 %
  // off; contracted, within 0.07 % from the second period on at ICCG_CONV
  // 1e-7 to 1e-12 on sheets one and two cells thick (0.33 % at 1e-6), heat
  // within 3e-4 (unbuilt_dielectric_time_loop). Where every such node lies
  // on the boundaries (a layered column one cell deep) the forest keeps
  // them: contracted, its solves stopped short.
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
    bool free_potentials = false;
    for (int k = 0; k < no_nodes; k++) {
      const _NODE &node = nodes[k];
      if (!held[(size_t)k] || (node.state & NODE_STATE_FAR_BOUNDARY) != 0 || node.Bn0 != 0 || node.Ht0 != 0 ||
          node.cyclic != nullptr)
        continue;
      for (int a = 0; a < potential_count(node.potential); a++)
        free_potentials = free_potentials || node.potential->variables[a].type == PHI_NODE;
    }
    for (int k = 0; k < no_nodes; k++) {
      const _POTENTIAL *p = nodes[k].potential;
      for (int a = 0; a < potential_count(p); a++)
        if ((p->variables[a].type == PHI_NODE && !free_potentials) || p->variables[a].type == GAUGE_NODE)
          held[(size_t)k] = 0;
    }
    int joined = -1;
    for (int k = 0; k < no_nodes; k++) {
      if (!held[(size_t)k]) continue;
      if (joined < 0)
        joined = k;
      else
        groups.join(joined, k, 1);
    }
  }
  if (c->phi_index == nullptr) c->phi_index = CALLOC_T<signed char>((unsigned long)size, "correction->phi_index");
  // Second order: a segment per face, and the edges the forest leaves out.
  std::vector<unsigned char> out_of_forest(second_order ? n_list : 0, 0);
  if (second_order) {
    auto position = [&list](const _EDGE *e) {
      return (size_t)(std::lower_bound(list.begin(), list.end(), e, std::less<const _EDGE *>()) - list.begin());
    };
    std::vector<unsigned char> marked_unknown((size_t)size, 0);
    for (int k = 0; k < no_v_elements; k++) {
      const _V_ELEMENT &v = v_elements[k];
      const int segments = second_order_face_segments(v.type);
      for (int f = 0; f < (segments > 0 ? 4 : 0); f++) {
        size_t at[3];
        bool free_face = true;
        for (int j = 0; j < 3; j++) {
          at[j] = position(v.edges[segments + 3 * f + j]);
          free_face = free_face && count(at[j]) == 1;
          if (v.type == TETRA_N10E18) out_of_forest[at[j]] = 1;
        }
        if (!free_face) continue;
        // A face seen before, from its other element, has one of its
        // unknowns marked already.
        bool seen = false;
        for (int j = 0; j < 3; j++) seen = seen || marked_unknown[(size_t)(terms[first[at[j]]].no - 1)] != 0;
        if (seen) continue;
        const int u = terms[first[at[0]]].no - 1;
        marked_unknown[(size_t)u] = 1;
        c->phi_index[u] = 1;
        out_of_forest[at[0]] = 1;
      }
    }
  }
  // The forest: an unknown whose edge removes a free psi is marked.
  for (size_t e = 0; e < n_list; e++) {
    if (count(e) != 1) continue;
    if (second_order && out_of_forest[e]) continue;
    const int u = terms[first[e]].no - 1;
    if (representative[(size_t)u] != (long)e) continue;
    if (groups.join(node_index(list[e]->start), node_index(list[e]->end), 1)) c->phi_index[u] = 1;
  }
  return true;
}
