/*
 * Evaluates E as minus the potential-weighted sum of shape-function gradients and derives current
 * density, flux density, energy density and Joule heat from it. The single-point functions compute
 * gradients at one local point, while the heat integration sets up each element's geometry once
 * and sums over its Gauss points. Both routes share the same helpers for field and current.
 * Potentials are read from the nodes at each call, so the results follow the solution present at
 * that moment.
 */
#include "quantities/node_potential_fields.h"

#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/element_geometry.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "mesh/v_element_faces.h"

namespace {

// Sizes the stack arrays below. The loops run to the type's no_nodes without a check, so no
// element type may have more nodes than this.
constexpr int kNpMaxNodes = 27;

// With potentials 10 and 4 and x-gradients -1 and +1, E[0] = 10 - 4 = 6, pointing from high to low
// potential. Zero potentials add nothing and are skipped.
void field_from_gradients(const _V_ELEMENT *e, const double *phi, const double (*grad)[3], double E[3]) {
  E[0] = E[1] = E[2] = 0.0;
  for (int i = 0; i < e->type->no_nodes; ++i) {
    if (phi[i] == 0.0) continue;
    for (int c = 0; c < 3; ++c) E[c] -= phi[i] * grad[i][c];
  }
}

void np_node_values(const _V_ELEMENT *e, double *phi) {
  for (int i = 0; i < e->type->no_nodes; ++i) phi[i] = V_at_a_node_electro_static(e->nodes[i]);
}

// J = sigma E at the point (the point matters for a cylindrical conductivity).
void sigma_times(_V_ELEMENT *e, double u, double v, double w, const double E[3], double J[3]) {
  _LinearProperty local;
  const _LinearProperty *sigma = element_conductivity(e, &local);  // at the element's temperature
  double position[3] = {0.0, 0.0, 0.0};
  if (sigma->cylindrical()) point_in_v_element(e, u, v, w, position);
  tensor_vector(sigma, E, position, J);
}

}  // namespace

void node_potential_field(_V_ELEMENT *e, double u, double v, double w, double E[3]) {
  double grad[kNpMaxNodes][3], phi[kNpMaxNodes];
  node_gradients_in_v_element(e, u, v, w, grad);
  np_node_values(e, phi);
  field_from_gradients(e, phi, grad, E);
}

void E_in_a_v_element_electro_static(_V_ELEMENT *e, double *local, double *E) {
  node_potential_field(e, local[0], local[1], local[2], E);
}

void q_in_a_v_element_thermal_static(_V_ELEMENT *e, double *local, double *g) {
  node_potential_field(e, local[0], local[1], local[2], g);
}

void current_density_electro_static(_V_ELEMENT *e, double u, double v, double w, double *J, double *p) {
  *p = 0.0;
  if (e->material == nullptr || e->material->sigma == nullptr) return;
  double E[3];
  node_potential_field(e, u, v, w, E);
  sigma_times(e, u, v, w, E, J);
  *p = J[0] * E[0] + J[1] * E[1] + J[2] * E[2];
}

void E_D_and_energy(_V_ELEMENT *e, double *phi, double (*grad)[3], double *E, double *D, double *w) {
  field_from_gradients(e, phi, grad, E);
  _LinearProperty local;
  const _LinearProperty *eps = e->material != nullptr ? element_permittivity(e, &local) : nullptr;
  // Without a material or permittivity k is 0, so D and the energy density become zero while E is
  // still set.
  const double k = eps != nullptr ? eps->value() : 0.0;
  for (int c = 0; c < 3; ++c) D[c] = k * E[c];
  *w = 0.5 * (D[0] * E[0] + D[1] * E[1] + D[2] * E[2]);
}

double Q_average_in_elements_electro_static(double *Q_elements, double *Q_materials) {
  for (int i = 0; i < no_v_elements; ++i) Q_elements[i] = 0.0;
  for (int m = 0; m < no_mat_properties; ++m) Q_materials[m] = 0.0;
  double total = 0.0;
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    // Elements without conductivity keep the zero set above and add nothing to their material or
    // the total.
    if (e->material == nullptr || e->material->sigma == nullptr) continue;
    const _V_ELEMENT_TYPE *type = e->type;
    _V_ELEMENT_GEOMETRY g;
    double xyz[kNpMaxNodes][3], lg[kNpMaxNodes][3], grad[kNpMaxNodes][3], phi[kNpMaxNodes], inv[9];
    int numbers[kNpMaxNodes];
    v_element_geometry_of(e, &g, xyz, numbers);
    np_node_values(e, phi);
    const GAUSSN *rule = *type->gauss;
    double q = 0.0;
    for (int p = 0; p < rule->no_points; ++p) {
      const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
      type->gradient_functions(u, v, w, lg);
      // v_jacobian also fills inv, which the next call needs to turn local gradients into global
      // ones, so this order matters.
      const double Jw = v_jacobian(&g, u, v, w, lg, inv) * rule->w[p];
      gradient_func_of_v_element(type->no_nodes, lg, inv, grad);
      double E[3], J[3];
      field_from_gradients(e, phi, grad, E);
      sigma_times(e, u, v, w, E, J);
      q += (J[0] * E[0] + J[1] * E[1] + J[2] * E[2]) * Jw;
    }
    Q_elements[i] = q;
    // The pointer difference is the table index, so a material at mat_properties + 2 adds to
    // Q_materials[2].
    Q_materials[e->material - mat_properties] += q;
    total += q;
  }
  return total;
}
