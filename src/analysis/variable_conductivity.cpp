#include "analysis/variable_conductivity.h"

#include <algorithm>
#include <vector>

#include "assembly/linear_assembly.h"
#include "assembly/step_matrices.h"
#include "boundary/thin_conductors.h"
#include "coils/direct_current_source.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "dofs/element_scatter.h"
#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "motion/deformation_input.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"

namespace {

// Conductors with a temperature-dependent law, and those of deforming
// meshes, whose matrix follows the nodes.
bool varies(const _V_ELEMENT &e) {
  if (e.material == nullptr || e.material->sigma == nullptr) return false;
  if ((e.material->flags2 & MAT_FLAG2_T_DEPEND_MASK) != 0) return true;
  return calculation.mesh_motion == 1 && material_motion_kind(e.material) == 2;
}

bool touches_given_values(const _V_ELEMENT &e) {
  if (e.edges == nullptr) return false;
  for (int k = 0; k < e.type->no_edges; k++) {
    if (e.edges[k]->sliding_face != 0) continue;  // grid unknowns only
    const _POTENTIAL *p = e.edges[k]->potential;
    for (int a = 0; a < potential_count(p); a++)
      if (p->variables[a].type == A_EDGE_GIVEN) return true;
  }
  return false;
}

void add_values(double *to, const double *from, long count) {
  if (to == nullptr) return;
  for (long p = 0; p < count; p++) to[p] += from[p];
}

// The conductivity record of a varying conductor at its present state,
// times region_multi; returns the record's length.
long varying_conductor_record(const _V_ELEMENT &e, double *K) {
  _LinearProperty local;
  element_conductivity_matrix(&e, element_conductivity(&e, &local), K, ELEMENT_C_VALUES);
  const int ne = e.type->no_edges, nn = Phi_gauge == 0 ? e.type->no_nodes : 0;
  const long m = (long)(ne + nn) * (ne + nn + 1) / 2;
  for (long p = 0; p < m; p++) K[p] *= region_multi;
  return m;
}

}  // namespace

namespace {

// R_nl := the conductivity terms of the varying elements at their present
// conductivities, times region_multi: edge-edge terms times edge_edge,
// edge-node terms times edge_node, node-node terms times node_node;
// direct-current runs keep the node-node terms alone.
void variable_part(_SPARSE_MATRIX *R_nl, double edge_edge, double edge_node, double node_node) {
  const long count = R_nl->profile->count;
  double *rn = R_nl->matrix_lower;
  std::fill(rn, rn + count, 0.0);
  const int *rhp = R_nl->profile->row_head_pointers, *index = R_nl->profile->index;
  double K[ELEMENT_C_VALUES];
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &e = v_elements[i];
    if (!varies(e)) continue;
    _LinearProperty local;
    const _LinearProperty *sigma = element_conductivity(&e, &local);
    element_conductivity_matrix(&e, sigma, K, ELEMENT_C_VALUES);
    const int ne = e.type->no_edges, nn = Phi_gauge == 0 ? e.type->no_nodes : 0;
    long pos = 0;
    for (int a = 0; a < ne + nn; a++)
      for (int b = 0; b <= a; b++, pos++) {
        const double f = a < ne ? edge_edge : (b < ne ? edge_node : node_node);
        K[pos] *= f * region_multi;
        if (Direct_Current != 0 && b < ne) K[pos] = 0.0;
      }
    _POTENTIAL *edge_potentials[54], *node_potentials[27];
    // An edge on a sliding face has the face's grid unknowns, whose
    // couplings the sliding block takes at each position
    // (interfaces/sliding_face_conductors); its list may belong to a
    // position already left.
    for (int k = 0; k < ne; k++) edge_potentials[k] = e.edges[k]->sliding_face != 0 ? nullptr : e.edges[k]->potential;
    for (int k = 0; k < nn; k++) node_potentials[k] = e.nodes[k]->potential;
    add_element_matrix_to_system_matrix(K, rn, rhp, index, edge_potentials, node_potentials, e.edge_directions, ne,
                                        nn, A_EDGE, PHI_NODE);
  }
  // Thin-conductor sheets of deformed meshes, at their nodes' positions.
  if (Direct_Current == 0 && thin_conductors_follow_nodes())
    add_thin_conductor_terms(rn, R_nl->profile, edge_edge * region_multi, edge_node * region_multi,
                             node_node * region_multi);
}

}  // namespace

namespace {
void add_variable_conductivity_to_step_matrix_values(_SPARSE_MATRIX *T);
}  // namespace

namespace {

// Transient steady-current runs: the stored h holds the motion terms of the
// moving conductors and c their rate terms, so T = theta (h + motion) + c/dt
// and R = c/dt - (1 - theta) (h + motion). The varying conductors' share of
// each is formed at the step's temperatures: R's part is kept in R_nl (lower
// and upper values), T's here (lower values, then upper).
struct _STEADY_CURRENT_PARTS {
  std::vector<double> motion, rate, t_part;  // two blocks of count values each
};
_STEADY_CURRENT_PARTS steady_parts;

bool transient_steady_current_conductors_vary() {
  return calculation.STEADY_CURRENT != 0 && (calculation.TEMP_DEPEND != 0 || calculation.mesh_motion != 0) &&
         calculation.TRANSIENT != 0 && Direct_Current == 0;
}

void transient_steady_current_parts(_SPARSE_MATRIX *R, _SPARSE_MATRIX *R_nl, double dt) {
  const long count = R_nl->profile->count;
  double *r_upper = R->matrix_upper != nullptr ? R->matrix_upper : R->matrix_lower;
  double *rn_upper = R_nl->matrix_upper != nullptr ? R_nl->matrix_upper : R_nl->matrix_lower;
  for (long p = 0; p < count; p++) {
    R->matrix_lower[p] -= R_nl->matrix_lower[p];
    r_upper[p] -= rn_upper[p];
  }
  _STEADY_CURRENT_PARTS &s = steady_parts;
  const auto size = static_cast<size_t>(2 * count);
  s.motion.assign(size, 0.0);
  s.rate.assign(size, 0.0);
  s.t_part.resize(size);
  double *ml = s.motion.data(), *mu = ml + count, *cl = s.rate.data(), *cu = cl + count;
  double K[ELEMENT_C_VALUES], C[ELEMENT_C_VALUES];
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &e = v_elements[i];
    if (!varies(e)) continue;
    const long m = varying_conductor_record(e, K);
    std::copy(K, K + m, C);
    add_up_wind_element_terms(e, K, ml, mu, R_nl->profile);
    add_moving_conductor_rate_element_terms(e, C, cl, cu, R_nl->profile);
  }
  const double theta = theta_method_theta, keep = -(1.0 - theta), factor = 1.0 / dt;
  for (long p = 0; p < count; p++) {
    R_nl->matrix_lower[p] = keep * ml[p] + factor * cl[p];
    rn_upper[p] = keep * mu[p] + factor * cu[p];
    R->matrix_lower[p] += R_nl->matrix_lower[p];
    r_upper[p] += rn_upper[p];
  }
  if (Phi_option != 0) scalar_potential_at_new_level(R_nl->profile, ml, mu, theta);
  for (size_t p = 0; p < size; p++) s.t_part[p] = theta * s.motion[p] + factor * s.rate[p];
}

// T += T's part of the varying conductors (lower values, and upper values
// when T keeps them).
void add_variable_conductivity_to_step_matrix_values(_SPARSE_MATRIX *T) {
  const std::vector<double> &t = steady_parts.t_part;
  const long count = T->profile->count;
  if (static_cast<long>(t.size()) != 2 * count) {
    // The step's refresh forms the part before any step matrix takes it.
    error_message("*** Error: the step matrix takes the varying conductors' terms before they were formed. "
                  "Job stops.\n");
    EXIT(1);
  }
  add_values(T->matrix_lower, t.data(), count);
  add_values(T->matrix_upper, t.data() + count, count);
}

}  // namespace

void assemble_non_linear_r_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R, _SPARSE_MATRIX *R_nl, double dt) {
  if (calculation.electro_static != 0 || R == nullptr || R_nl == nullptr) return;
  if (transient_steady_current_conductors_vary()) {
    transient_steady_current_parts(R, R_nl, dt);
    if (T != nullptr) add_variable_conductivity_to_step_matrix_values(T);
    return;
  }
  const long count = R->profile->count;
  double *r = R->matrix_lower, *rn = R_nl->matrix_lower;
  for (long p = 0; p < count; p++) {
    r[p] -= rn[p];
    if (R->matrix_upper != nullptr) R->matrix_upper[p] -= rn[p];
  }
  // Edge-edge terms over dt; with PHI_OPTION the edge-node terms are not
  // divided by dt and the node-node terms are multiplied by it.
  const double edge_node = Phi_option != 0 ? 1.0 : 1.0 / dt, node_node = Phi_option != 0 ? dt : 1.0 / dt;
  variable_part(R_nl, 1.0 / dt, edge_node, node_node);
  add_values(r, rn, count);
  add_values(R->matrix_upper, rn, count);
  if (T != nullptr) {
    add_values(T->matrix_lower, rn, count);
    add_values(T->matrix_upper, rn, count);
  }
}

void direct_current_conductance_at_step(_SYSTEM_EQUATION *system) {
  if (Direct_Current == 0 || calculation.TEMP_DEPEND == 0 || system->r_matrix_nonlinear == nullptr) return;
  // The step matrix of the direct-current form is the conductance itself.
  variable_part(system->r_matrix_nonlinear, 0.0, 0.0, 1.0);
}

void direct_current_loads_of_varying_conductors(double t, int n, double *load) {
  if (Direct_Current == 0 || calculation.TEMP_DEPEND == 0 || calculation.coil_motion != 0) return;
  double K[ELEMENT_C_VALUES];
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &e = v_elements[i];
    if (!varies(e) || e.edges == nullptr) continue;
    _LinearProperty local;
    const _LinearProperty *sigma = element_conductivity(&e, &local);
    element_conductivity_matrix(&e, sigma, K, ELEMENT_C_VALUES);
    for (int k = 0; k < field_sources.no_field_sources; k++) {
      const _FIELD_SOURCE *s = field_sources.data[k];
      if (s->type != SOURCE_COIL || s->in_circuit != 0 || s->field.external == nullptr ||
          s->field.external->A_source == nullptr)
        continue;
      // As the stored loads: the source's rate times its potentials' coupling.
      const double rate = derivative_of_time_function(t, s->time_evolution) * region_multi;
      if (rate != 0.0) add_direct_current_element_load(e, K, n, s->field.external->A_source, rate, load);
    }
  }
}

void direct_current_moving_coil_loads_of_varying_conductors(const double *A_rate, int n, double *load) {
  if (Direct_Current == 0 || calculation.TEMP_DEPEND == 0 || calculation.coil_motion == 0) return;
  double K[ELEMENT_C_VALUES];
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &e = v_elements[i];
    if (!varies(e) || e.edges == nullptr) continue;
    _LinearProperty local;
    element_conductivity_matrix(&e, element_conductivity(&e, &local), K, ELEMENT_C_VALUES);
    add_direct_current_element_load(e, K, n, A_rate, region_multi, load);
  }
}

const double *steady_current_step_matrix_part(long count) {
  const std::vector<double> &t = steady_parts.t_part;
  if (!transient_steady_current_conductors_vary() || static_cast<long>(t.size()) != 2 * count) return nullptr;
  return t.data();
}

bool steady_current_conductors_vary() {
  return calculation.STEADY_CURRENT != 0 && calculation.TEMP_DEPEND != 0 && calculation.TRANSIENT == 0 &&
         Direct_Current == 0;
}

void steady_current_terms_at_step(_SYSTEM_EQUATION *system) {
  _SPARSE_MATRIX *R_nl = system->r_matrix_nonlinear;
  if (!steady_current_conductors_vary() || R_nl == nullptr || R_nl->matrix_upper == nullptr) return;
  const long count = R_nl->profile->count;
  std::fill(R_nl->matrix_lower, R_nl->matrix_lower + count, 0.0);
  std::fill(R_nl->matrix_upper, R_nl->matrix_upper + count, 0.0);
  double K[ELEMENT_C_VALUES];
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &e = v_elements[i];
    if (!varies(e)) continue;
    varying_conductor_record(e, K);
    add_up_wind_element_terms(e, K, R_nl->matrix_lower, R_nl->matrix_upper, R_nl->profile);
  }
}

void add_deforming_conductance_to_static_step_matrix(_SPARSE_MATRIX *M) {
  if (calculation.STEADY_CURRENT == 0 || calculation.TRANSIENT != 0 || Direct_Current != 0 ||
      calculation.mesh_motion != 1 || calculation.electro_static != 0 || steady_current_conductors_vary())
    return;
  if (M->matrix_upper == nullptr) {
    error_message("*** Error: the static steady-current step matrix keeps no upper values for the deforming "
                  "conductors' terms. Job stops.\n");
    EXIT(1);
  }
  add_deforming_conductance(M->matrix_lower, M->matrix_upper, M->profile);
  M->scaled = 0;
  M->factorized = 0;
}

void add_deforming_conductance(double *lower, double *upper, const _MATRIX_PROFILE *profile) {
  if (calculation.mesh_motion != 1 && calculation.TEMP_DEPEND == 0) return;
  double K[ELEMENT_C_VALUES];
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &e = v_elements[i];
    if (!varies(e)) continue;
    varying_conductor_record(e, K);
    add_up_wind_element_terms(e, K, lower, upper, profile);
  }
}

bool varying_conductor_static_current_terms(std::vector<MatrixTerm> &terms) {
  if (calculation.mesh_motion != 1 && calculation.TEMP_DEPEND == 0) return true;
  bool alone = true;
  double K[ELEMENT_C_VALUES];
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &e = v_elements[i];
    if (!varies(e)) continue;
    if (e.type->no_edges > 0 && e.edges == nullptr) {
      error_message("*** Internal error: varying conductor element %d has no edges at the start of the given "
                    "supply currents. Job stops.\n",
                    e.number);
      EXIT(1);
    }
    // Unscaled, as the stored records that the other conductors' terms
    // come from; at the start's temperatures.
    _LinearProperty local;
    element_conductivity_matrix(&e, element_conductivity(&e, &local), K, ELEMENT_C_VALUES);
    alone = add_rest_conductor_element_static_current_terms(e, K, terms) && alone;
  }
  return alone;
}

void add_variable_conductivity_to_step_matrix(_SYSTEM_EQUATION *system, _SPARSE_MATRIX *T) {
  const _SPARSE_MATRIX *R_nl = system->r_matrix_nonlinear;
  if ((calculation.TEMP_DEPEND == 0 && calculation.mesh_motion == 0) || R_nl == nullptr || calculation.electro_static != 0) return;
  if (transient_steady_current_conductors_vary()) {
    add_variable_conductivity_to_step_matrix_values(T);
    return;
  }
  add_values(T->matrix_lower, R_nl->matrix_lower, T->profile->count);
  // The motion terms of steady-current runs are asymmetric and keep their
  // own upper values; the other parts are symmetric.
  const double *upper = steady_current_conductors_vary() ? R_nl->matrix_upper : R_nl->matrix_lower;
  if (system->asymmetric) add_values(T->matrix_upper, upper, T->profile->count);
}

void set_given_value_rates_over_step(double t, double dt) {
  if (no_given_potentials <= 0 || !(dt > 0.0)) return;
  if (given_potential_rates == nullptr)
    given_potential_rates = real_allocate(static_cast<unsigned long>(no_given_potentials), "given_potential_rates");
  const double times[2] = {t - dt, t};
  set_given_rates_of_potential_surfaces(1, times);
}

void given_value_rate_loads_of_varying_conductors(double *rhs, int n, double t, double dt) {
  // Varying conductors hold no stored conductivity record: those of
  // temperature-dependent laws and those of deforming meshes.
  if ((calculation.TEMP_DEPEND == 0 && calculation.mesh_motion == 0) || calculation.electro_static != 0 ||
      no_given_potentials <= 0)
    return;
  set_given_value_rates_over_step(t, dt);
  if (given_potential_rates == nullptr) return;
  double K[ELEMENT_C_VALUES];
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &e = v_elements[i];
    if (!varies(e) || !touches_given_values(e)) continue;
    _LinearProperty local;
    const _LinearProperty *sigma = element_conductivity(&e, &local);
    element_conductivity_matrix(&e, sigma, K, ELEMENT_C_VALUES);
    add_given_value_element_loads(e, K, n, no_given_potentials, given_potential_rates, rhs);
  }
}
