// Current density and electric field on the present solution.
#include "coils/coil_source_matrices.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "motion/motion.h"
#include "dofs/regular_mesh_grid.h"
#include "dofs/solution_values.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/J_and_Q_in_a_v_element.h"

namespace {

// The nodal values; the nodes on a sliding face are each mesh's own.
void node_values(_V_ELEMENT *e, double *V, double v) {
  for (int i = 0; i < e->type->no_nodes; i++) V[i] = V_at_a_node(e->nodes[i], v);
}

}  // namespace

namespace {

void E_J_Q_direct_current(_V_ELEMENT *element, double xi, double eta, double zeta, double E[3], double J[3],
                          double *Q) {
  const _V_ELEMENT_TYPE *type = element->type;
  double rate[54] = {0.0}, V[27] = {0.0};
  if (element->edges != nullptr && A_source_time_derivative != nullptr)
    for (int j = 0; j < type->no_edges; ++j) {
      const long k = element->edges[j] - edges;
      if (k >= 0 && k < no_edges) rate[j] = edge_sign(element, j) * A_source_time_derivative[k];
    }
  for (int i = 0; i < type->no_nodes; ++i) V[i] = V_at_a_node(element->nodes[i], 0.0);
  E_J_Q_of_values(element, xi, eta, zeta, rate, V, E, J, Q);
}

}  // namespace

void J_and_Q_in_a_v_element_direct_current(_V_ELEMENT *element, double xi, double eta, double zeta, double J[3],
                                           double *Q) {
  double E[3];
  E_J_Q_direct_current(element, xi, eta, zeta, E, J, Q);
}

double element_velocity_factor(const _V_ELEMENT *e) {
  return calculation.STEADY_CURRENT != 0 ? get_delta_time_inverse(e) : 0.0;
}

double element_rate_factor(const _V_ELEMENT *e) {
  return calculation.AC != 0 && Phi_option == 0 ? element_slip_factor(*e) : 1.0;
}

void J_and_Q_in_a_v_element(_V_ELEMENT *e, double xi, double eta, double zeta, double *J, double *Q) {
  if (Direct_Current != 0) {
    J_and_Q_in_a_v_element_direct_current(e, xi, eta, zeta, J, Q);
    return;
  }
  double E[3];
  E_J_Q_in_a_v_element(e, xi, eta, zeta, E, J, Q);
}

void E_J_Q_in_a_v_element(_V_ELEMENT *e, double xi, double eta, double zeta, double *E, double *J, double *Q) {
  if (Direct_Current != 0) {
    E_J_Q_direct_current(e, xi, eta, zeta, E, J, Q);
    return;
  }
  // The edges on a sliding face carry the lists the replay installed for
  // the sample: their rates are those of each record's own position.
  const double v = element_velocity_factor(e), f = element_rate_factor(e);
  double rate[54], V[27];
  for (int j = 0; j < e->type->no_edges; j++) rate[j] = f * edge_sign(e, j) * A_dot_on_an_edge(e->edges[j], v);
  if (Phi_gauge == 0) {
    node_values(e, V, v);
    for (int i = 0; i < e->type->no_nodes; i++) V[i] *= f;
  }
  E_J_Q_of_values(e, xi, eta, zeta, rate, Phi_gauge == 0 ? V : nullptr, E, J, Q);
}

void E_in_a_v_element(_V_ELEMENT *e, double xi, double eta, double zeta, double *E) {
  double rate[54] = {0}, V[27] = {0}, J[3], Q;
  const double f = element_rate_factor(e);
  if (calculation.dielectric != 0 || calculation.ac_type4 != 0) {
    for (int j = 0; j < e->type->no_edges; j++) rate[j] = f * edge_sign(e, j) * A_dot_on_an_edge(e->edges[j], 0.0);
  }
  if (Phi_gauge == 0) {
    node_values(e, V, 0.0);
    for (int i = 0; i < e->type->no_nodes; i++) V[i] *= f;
    const bool conductor = e->material != nullptr && e->material->sigma != nullptr;
    for (int i = 0; i < e->type->no_nodes; i++) {
      _NODE *n = e->nodes[i];
      switch (calculation.dielectric) {
        // The gauge form of AC 3 and TRANSIENT 3 carries the whole
        // displacement current in the scalar-potential rows, as the plain
        // form does; its gauge variable only fixes the gauge of A (eps (A +
        // grad g) free of divergence) and is no part of the field.
        // AC -4 and -5 (AC forms only) likewise: their potential rows hold
        // the charge balance of A and V alone, and their gauge variables
        // answer gauge rows of their own (zero in AC -4, the gradient part
        // of A in AC -5); the field, its loss and its energy are those of A
        // and V.
        case 2: break;
        case 3: if (!conductor) V[i] += Gauge_variable_at_a_node(n); break;
        case 4: break;
        default: break;
      }
    }
  }
  E_J_Q_of_values(e, xi, eta, zeta, rate, Phi_gauge == 0 ? V : nullptr, E, J, &Q);
}
