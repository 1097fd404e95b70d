#include "analysis/deformed_mesh_steps.h"

#include <vector>

#include "analysis/variable_conductivity.h"
#include "assembly/deformation_matrix.h"
#include "dofs/potential.h"
#include "assembly/non_linear_assembly.h"
#include "dofs/element_scatter.h"
#include "assembly/run_system.h"
#include "analysis/motion_steps.h"
#include "circuits/circuit_currents.h"
#include "circuits/circuit_input.h"
#include "circuits/network.h"
#include "circuits/network_coupling.h"
#include "circuits/circuit_terms.h"
#include "circuits/network_equations.h"
#include "circuits/power_supply_matrices.h"
#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/source_records.h"
#include "input/solver_controls.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "mesh_io/mesh_file_type.h"
#include "motion/deformed_mesh.h"
#include "motion/deformation_input.h"
#include "motion/deformed_nodes.h"
#include "solvers/sparse_vector.h"
#include "solvers/system_equation.h"
#include "sources/DC_current.h"
#include "sources/current_regularization.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "sources/surface_current_fluxes.h"
#include "sources/time_evolutions.h"
#include "dofs/unknowns.h"
#include "dofs/nonconformal_potentials.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/element_controls.h"

namespace {
bool deforming_run() { return calculation.mesh_motion == 1 && deformed_mesh != nullptr; }
bool transient_steps() { return deforming_run() && calculation.TRANSIENT != 0 && !Direct_Current; }

// The iterated coupling of a transient step: its right-hand side less the
// terms that follow the deforming nodes (kept at the step's start), and the
// scratch of those terms at an iterate's positions.
std::vector<double> step_rhs_at_rest, position_terms;

// out = the terms of the step's right-hand side that the deforming nodes
// change, at their present positions: the old level of the variable
// conductivity (R_nl x_prev, refreshed here), -(1 - theta) H x_prev of the
// deforming elements and the explicit part of the nonlinear elements.
void terms_of_positions(_SYSTEM_EQUATION *system, const double *x_prev, double dt, double *out, int N) {
  for (int j = 0; j < N; j++) out[j] = 0.0;
  _SPARSE_MATRIX *R_nl = system->r_matrix_nonlinear;
  if (R_nl != nullptr) {
    assemble_non_linear_r_matrix(nullptr, r_matrix_read(system, dt), R_nl, dt);
    product_of_matrix_and_vector(R_nl, x_prev, out, system->phi_index, 0);
  }
  deformed_mesh_old_level(out, x_prev);
  if ((calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3) && theta_method_theta != 1.0)
    update_RHS_element_vectors(out, const_cast<double *>(x_prev));
}
}  // namespace

bool deformed_mesh_follows_iterates() {
  return transient_steps() && calculation.MOTION == 1 && calculation.position_iteration != 0;
}

// Nonconforming surfaces (QUAD_TRI 2) tie their two sides through grids
// laid where the mesh was read; a face in fixed material stays there, one
// whose nodes move with the deformation would be tied at the wrong places.
static void refuse_moving_nonconforming_faces() {
  if (apply_nonconformal_mesh != 2) return;
  mark_nonconformal_face_edges();
  for (int i = 0; i < no_edges; i++) {
    const _EDGE &e = edges[i];
    if (e.nonconformal_face == 0) continue;
    for (const _NODE *n : {e.start, e.end}) {
      if ((n->state & NODE_STATE_DEFORMED) == 0) continue;
      error_message("**** QUAD_TRI 2 in a deformed-mesh run: node %d of nonconforming face %d is a node of a rigid "
                    "or deforming element and moves with the mesh, while the face's grid ties its two sides where "
                    "the mesh was read. Let the face lie in fixed material (its nodes on no rigid or deforming "
                    "element), or mesh the parts to meet node for node there (QUAD_TRI 0). Job stops. ****\n",
                    n->number, e.nonconformal_face);
      EXIT(1);
    }
  }
}

void deformed_mesh_start() {
  if (!deforming_run()) return;
  set_deform_motion_to_nodes(no_v_elements, v_elements, no_nodes, nodes, no_input_s_elements, input_s_elements);
  refuse_moving_nonconforming_faces();
  read_deformed_nodes(no_v_elements, v_elements, no_nodes, nodes, input_mesh_file_type.UNIT == 1 ? 0.001 : 1.0);
  keep_stretched_gap_matrices();
}

// The conductor sources whose current comes from potentials over their
// parts (SDEFCOIL, PHICOIL, DCCURR) with a part on a deforming material:
// the potentials are made again where the nodes stand, so that the
// current keeps the card's value and follows the stretched conductor (the
// load, the loss and the outputs read them).
static void remake_deforming_conductor_potentials() {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if ((s->type == SOURCE_SDEFCOIL || s->type == SOURCE_PHICOIL || s->type == SOURCE_DCCURR) &&
        source_parts_motion_kind(s) == 2)
      remake_conductor_potentials(s);
  }
  // The flux linkage of a terminal series follows its current path.
  remake_surface_current_fluxes();
}

namespace {

// The given number of a surface of given vector potential (MPOTSUF)
// outside circuits; 0 when it has none.
int given_surface_number(const _FIELD_SOURCE *s) {
  if (s->type != SOURCE_MPOTSUF || s->in_circuit != 0 || s->field.magnetic_potential_surface == nullptr) return 0;
  const _MAGNETIC_POTENTIAL_SURFACE *surface = s->field.magnetic_potential_surface;
  if (surface->given == 0 || potential_count(surface->potential) == 0) return 0;
  const int g = surface->potential->variables[0].no;
  return g >= 1 && g <= no_given_potentials ? g : 0;
}

// The coupling of each such surface through the elements at rest, as the
// stored matrices made it (kept before the first remake; null where no
// element at rest touches it).
struct GivenLoadAtRest {
  const _FIELD_SOURCE *source;
  SPARSE_VECTOR *load;
};
std::vector<GivenLoadAtRest> given_loads_at_rest;

// The load of a surface of given vector potential: its coupling through the
// elements at rest plus that of the deforming elements at the present nodes.
void remake_given_surface_load(_FIELD_SOURCE *s) {
  const int g = given_surface_number(s);
  if (g == 0) return;
  const int n = no_unknowns > 0 ? no_unknowns : 1;
  static std::vector<double> column;
  column.assign(static_cast<size_t>(n), 0.0);
  const GivenLoadAtRest *kept = nullptr;
  for (const GivenLoadAtRest &k : given_loads_at_rest)
    if (k.source == s) kept = &k;
  if (kept == nullptr) {
    SPARSE_VECTOR *copy = nullptr;
    if (s->load_vector != nullptr) {
      add_sparse_vector(s->load_vector, 1.0, column.data());
      copy = shrink_vector_to_sparse(n, column.data());
    }
    given_loads_at_rest.push_back({s, copy});
  } else if (kept->load != nullptr) {
    add_sparse_vector(kept->load, 1.0, column.data());
  }
  add_deforming_given_value_coupling(g, n, column.data());
  if (s->load_vector != nullptr) free_sparse_vector(s->load_vector);
  s->load_vector = shrink_vector_to_sparse(n, column.data());
}

// The surfaces' loads as the stored matrices made them, for what follows
// the steps (the nodes stand where the mesh was read again).
void restore_given_surface_loads() {
  for (GivenLoadAtRest &k : given_loads_at_rest) {
    _FIELD_SOURCE *s = const_cast<_FIELD_SOURCE *>(k.source);
    if (s->load_vector != nullptr) free_sparse_vector(s->load_vector);
    s->load_vector = k.load;
  }
  given_loads_at_rest.clear();
}

}  // namespace

bool load_follows_deforming_nodes(const _FIELD_SOURCE *s) {
  if (s == nullptr) return false;
  // A surface of given vector potential couples through the deforming
  // elements' curl-curl terms at the nodes where they stand.
  if (given_surface_number(s) != 0) return true;
  const bool kind = s->type == SOURCE_MAGNET || s->type == SOURCE_ELMCUR || s->type == SOURCE_SDEFCOIL ||
                    s->type == SOURCE_PHICOIL || s->type == SOURCE_DCCURR;
  return kind && source_parts_motion_kind(s) == 2;
}

namespace {

void remake_source_load(_FIELD_SOURCE *s) {
  if (s->type == SOURCE_MPOTSUF) {
    remake_given_surface_load(s);
    return;
  }
  static std::vector<double> work;
  work.resize(static_cast<size_t>(no_unknowns > 0 ? no_unknowns : 1));
  free_sparse_vector(s->load_vector);
  // The conductor kinds give their loss at unit current too: the
  // resistance of a series that a circuit or network drives (the printed
  // one is that of the mesh as read).
  double R = 0.0;
  if (s->type == SOURCE_DCCURR) set_DC_current_sigma();
  // The regularization is solved again on the moved nodes, from fresh
  // unknowns (the last solve left psi values in their place).
  renumber_current_regularization_potential(s);
  s->load_vector = calculate_load_vector_by_field_source(s, no_unknowns, work.data(), &R);
  if (s->type == SOURCE_DCCURR) clear_DC_current_sigma();
  if (s->in_circuit != 0 && field_sources.resistances != nullptr && s->index >= 0 &&
      s->index < field_sources.no_field_sources)
    field_sources.resistances[s->index] = R;
}

// The supply matrices of a circuit after its series' resistances changed
// (a network reads them where it needs them); a static circuit inverts its
// resistance block again.
void driven_series_remade() {
  power_supply_matrix();
  reset_static_circuit_block();
}

// The iterated coupling: the new-time share of the loads that follow the
// deforming nodes, as the step's right-hand side took them (kept) and as
// it holds them now (applied: their change since).
std::vector<double> loads_kept, loads_applied, loads_now;

bool load_follows_iterates(const _FIELD_SOURCE *s) { return load_follows_deforming_nodes(s) && s->in_circuit == 0; }

bool iterated_coupling() { return deforming_run() && calculation.MOTION == 1 && calculation.position_iteration != 0; }

// Transient steps of moving coils iterated with the field: every iterate
// adds the whole new level of the sources outside circuits and of the
// circuit (and of a network that follows the coils) at its positions, so
// the step's right-hand side holds none of it.
bool new_level_per_iterate() { return transient_steps() && calculation.coil_motion == 1; }

// A conductor series on a deforming material that a circuit or network
// drives.
bool driven_deforming_series() {
  for (int k = 0; k < field_sources.no_field_sources; ++k)
    if (load_follows_deforming_nodes(field_sources.data[k]) && field_sources.data[k]->in_circuit != 0) return true;
  return false;
}

bool circuit_current_supplies() {
  if (circuit.flag != 1) return false;
  for (int p = 0; p < circuit.no_power_supplies; ++p)
    if (circuit.power_supplies[p].type != POWER_SUPPLY_VOLTAGE) return true;
  return false;
}

bool network_current_sources() {
  if (network == nullptr) return false;
  for (auto &e : network->elements)
    if (e->type == NETWORK_CPS) return true;
  return false;
}

// The terms of the circuit or network that carry a driven series' load or
// resistance at given currents, where the step's right-hand side took them
// at the step's start: the supplies' loads of static steps (currents by
// Ohm's law through the series' resistances) and, in transient steps, the
// new level of current supplies and current sources (theta K I, and the
// resistive and inductive terms of their currents in the voltage rows).
// (Voltage supplies of transient steps hold their series' terms in the
// step matrix, which takes them at each iterate.)
bool circuit_loads_follow_iterates() {
  if (!iterated_coupling() || !driven_deforming_series()) return false;
  if (!transient_steps()) return (circuit.flag == 1 && calculation.STATIC != 0) || network != nullptr;
  return (circuit_current_supplies() && !new_level_per_iterate()) ||
         (network_current_sources() && !network_follows_coil_motion());
}

// Sum over those sources of their load at time t, weighted as the step's
// new level takes it: theta in transient steps, 1 in static ones; a magnet
// by its time function, a conductor source by its own current (in its
// load); and the circuit's or network's terms above, at step length dt.
void following_loads(double t, double dt, double *out, int N) {
  for (int j = 0; j < N; j++) out[j] = 0.0;
  // Transient steps: the old level as well, (1 - theta) f(t - dt), which a
  // step of a prescribed motion takes at its end nodes too (moving coils'
  // iterates add the new level themselves).
  const bool transient = transient_steps();
  const double w_new = !transient ? 1.0 : new_level_per_iterate() ? 0.0 : theta_method_theta;
  const double w_old = transient ? 1.0 - theta_method_theta : 0.0;
  for (int k = 0; k < field_sources.no_field_sources && (w_new != 0.0 || w_old != 0.0); ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (!load_follows_iterates(s) || s->load_vector == nullptr) continue;
    // A magnet and a surface of given vector potential take their time
    // functions; a conductor source its own current (in its load).
    const bool timed = s->type == SOURCE_MAGNET || s->type == SOURCE_MPOTSUF;
    const double f = timed ? time_function(t, s->time_evolution, 0) : 1.0;
    const double f_old = timed ? time_function(t - dt, s->time_evolution, 0) : 1.0;
    add_sparse_vector(s->load_vector, w_new * f + w_old * f_old, out);
  }
  if (!circuit_loads_follow_iterates()) return;
  if (transient_steps()) {
    if (circuit_current_supplies() && !new_level_per_iterate()) post_RHS_vector_by_circuit(out, t, dt);
    if (network_current_sources() && !network_follows_coil_motion()) post_RHS_vector_by_network(out, t, dt);
    return;
  }
  if (circuit.flag == 1 && calculation.STATIC != 0) {
    // The supplies' currents at the series' present resistances; moving
    // coils' iterates add the supplies' loads themselves.
    circuit_current_in_static_case(t);
    if (calculation.coil_motion != 1)
      for (int p = 0; p < circuit.no_power_supplies; ++p)
        add_power_supply_load_vector(p, circuit.power_supplies[p].current * region_parallel, out);
  }
  if (network != nullptr && !network_static_loads_follow_iterates()) add_network_static_loads(t, out);
}

}  // namespace

bool deformed_mesh_series_follow_steps() {
  return deforming_run() && (circuit_follows_deforming_conductors() || network_follows_deforming_conductors());
}

void deformed_mesh_source_loads(bool driven_series_too) {
  if (!deforming_run()) return;
  bool driven = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (!load_follows_deforming_nodes(s) || (s->in_circuit != 0 && !driven_series_too)) continue;
    remake_source_load(s);
    driven = driven || s->in_circuit != 0;
  }
  if (driven) driven_series_remade();
}

void deformed_mesh_driven_series_loads() {
  if (!deforming_run()) return;
  bool driven = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (!load_follows_deforming_nodes(s) || s->in_circuit == 0) continue;
    remake_source_load(s);
    driven = true;
  }
  if (driven) driven_series_remade();
}

void deformed_mesh_driven_series_iterate() {
  if ((deformed_mesh_follows_iterates() && deformed_mesh_series_follow_steps()) ||
      (iterated_coupling() && !transient_steps() && driven_deforming_series()))
    deformed_mesh_driven_series_loads();
}

bool deformed_mesh_loads_follow_iterates() {
  if (!iterated_coupling()) return false;
  if (circuit_loads_follow_iterates()) return true;
  const bool levels = !new_level_per_iterate() || theta_method_theta != 1.0;
  for (int k = 0; k < field_sources.no_field_sources && levels; ++k)
    if (load_follows_iterates(field_sources.data[k])) return true;
  return false;
}

void deformed_mesh_keep_step_loads(double t, double dt, int N) {
  if (!deformed_mesh_loads_follow_iterates()) return;
  loads_kept.resize(static_cast<size_t>(N));
  following_loads(t, dt, loads_kept.data(), N);
  loads_applied.assign(static_cast<size_t>(N), 0.0);
}

void deformed_mesh_iterate_loads(double t, double dt, double *rhs, int N, bool rhs_formed_again) {
  if (!iterated_coupling()) return;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (load_follows_iterates(s)) remake_source_load(s);
  }
  if (!deformed_mesh_loads_follow_iterates() || loads_kept.size() != static_cast<size_t>(N)) return;
  loads_now.resize(static_cast<size_t>(N));
  following_loads(t, dt, loads_now.data(), N);
  // A right-hand side formed again from the kept one holds no change yet.
  if (rhs_formed_again) loads_applied.assign(static_cast<size_t>(N), 0.0);
  for (int j = 0; j < N; j++) {
    const double change = loads_now[j] - loads_kept[j];
    rhs[j] += change - loads_applied[j];
    loads_applied[j] = change;
  }
}

void deformed_mesh_move_nodes() {
  if (!deforming_run()) return;
  set_deformed_node_position();
  refresh_moved_element_geometry(no_v_elements, v_elements);
  remake_deforming_conductor_potentials();
}

void deformed_mesh_step_matrix(_SPARSE_MATRIX *M) {
  // The node-potential analyses form their whole matrix at each step.
  if (!deforming_run() || node_potential_mesh_deforms()) return;
  // The stored step matrix holds theta times the curl-curl terms in
  // transient runs and the terms themselves in static ones.
  const double factor = calculation.TRANSIENT != 0 && !Direct_Current ? theta_method_theta : 1.0;
  assemble_deformation_t_matrix(M, factor);
  add_deforming_conductance_to_static_step_matrix(M);
}

void deformed_mesh_keep_step_rhs(_SYSTEM_EQUATION *system, const double *x_prev, double dt, const double *rhs,
                                  int N) {
  if (!deformed_mesh_follows_iterates()) return;
  step_rhs_at_rest.resize(static_cast<size_t>(N));
  position_terms.resize(static_cast<size_t>(N));
  terms_of_positions(system, x_prev, dt, position_terms.data(), N);
  for (int j = 0; j < N; j++) step_rhs_at_rest[j] = rhs[j] - position_terms[j];
}

void deformed_mesh_iterate_rhs(_SYSTEM_EQUATION *system, const double *x_prev, double dt, double *rhs, int N) {
  if (!deformed_mesh_follows_iterates()) return;
  terms_of_positions(system, x_prev, dt, position_terms.data(), N);
  for (int j = 0; j < N; j++) rhs[j] = step_rhs_at_rest[j] + position_terms[j];
}

void deformed_mesh_close() {
  for (auto *v : {&loads_kept, &loads_applied, &loads_now}) {
    v->clear();
    v->shrink_to_fit();
  }
  step_rhs_at_rest.clear();
  step_rhs_at_rest.shrink_to_fit();
  position_terms.clear();
  position_terms.shrink_to_fit();
  restore_given_surface_loads();
  if (!deforming_run()) return;
  free_stretched_gap_matrices();
  free_deformed_mesh();
  refresh_moved_element_geometry(no_v_elements, v_elements);
  remake_deforming_conductor_potentials();
}

void deformed_mesh_step_conductivity(_SYSTEM_EQUATION *system, double dt) {
  // With temperature dependence the step's temperature refresh has taken
  // the deforming conductors in.
  if (!transient_steps() || calculation.TEMP_DEPEND != 0) return;
  assemble_non_linear_r_matrix(nullptr, r_matrix_read(system, dt), system->r_matrix_nonlinear, dt);
}

void deformed_mesh_old_level(double *rhs, const double *x_prev) {
  if (!transient_steps()) return;
  const double w = (1.0 - theta_method_theta) * region_multi;
  if (w == 0.0) return;
  constexpr int MAX_EDGES = 54;
  double K[MAX_EDGES * (MAX_EDGES + 1) / 2], a[MAX_EDGES], y[MAX_EDGES];
  // rhs -= w K a over one element's edges, a the previous step's edge
  // values; K is packed by rows of its lower triangle.
  const auto subtract_old_level = [&](_EDGE *const *element_edges, const uint32_t *directions, int ne,
                                      const double *Kp, double *av, double *yv) {
    for (int j = 0; j < ne; ++j) {
      av[j] = edge_sign(directions, j) * A_on_an_edge_in_total_region(element_edges[j], const_cast<double *>(x_prev));
      yv[j] = 0.0;
    }
    for (int j = 0, at = 0; j < ne; ++j)
      for (int k = 0; k <= j; ++k, ++at) {
        yv[j] += Kp[at] * av[k];
        if (k != j) yv[k] += Kp[at] * av[j];
      }
    for (int j = 0; j < ne; ++j) {
      const _POTENTIAL *p = element_edges[j]->potential;
      const double s = edge_sign(directions, j);
      for (int v = 0; v < potential_count(p); ++v)
        if (p->variables[v].type == A_EDGE) rhs[p->variables[v].no - 1] -= w * s * p->variables[v].coefficient * yv[j];
    }
  };
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    // Nonlinear laws take their explicit part with the other nonlinear
    // elements (update_RHS_element_vectors).
    if (!deforming_linear_element(e)) continue;
    int count = 0;
    linear_element_h_matrix(&e, K, &count);
    subtract_old_level(e.edges, e.edge_directions, e.type->no_edges, K, a, y);
  }
  // A stretching gap surface: the change of its reluctance from the stored
  // one, which the stored matrices' old level holds.
  for (int g = 0; g < no_gap_elements; ++g) {
    const int ne = stretched_gap_matrix_change(g, K);
    if (ne == 0) continue;
    const _S_ELEMENT *sg = gap_elements[g].surface;
    subtract_old_level(sg->edges, &sg->edge_directions, ne, K, a, y);
  }
}
