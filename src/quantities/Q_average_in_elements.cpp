// Joule power of whole elements, per element and per material, of the
// present time-domain solution and one-cycle averages of AC solutions; the
// current density at element centres and the displacement current.
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/element_geometry.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "mesh/v_element_faces.h"
#include "motion/motion.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "sources/field_sources.h"
#include "sources/DC_current.h"
#include "sources/source_materials.h"

bool material_loss_with_sources(const _MAT_PROPERTY *m) {
  return Is_DC_curent_region(m) != 0 || conductor_source_claiming_material(m) != nullptr;
}

namespace {

// Signed time derivatives of the element's edge values and, when the nodal
// scalar is not gauged away, its nodal values. The edges on a sliding face
// carry the lists the replay installed for the sample, whose rates are those
// of each record's own position.
int local_rates(_V_ELEMENT *e, double *u) {
  const double v = element_velocity_factor(e), f = element_rate_factor(e);
  const int ne = e->type->no_edges;
  for (int j = 0; j < ne; j++) u[j] = f * edge_sign(e, j) * A_dot_on_an_edge(e->edges[j], v);
  if (Phi_gauge != 0) return ne;
  for (int i = 0; i < e->type->no_nodes; i++) u[ne + i] = f * V_at_a_node(e->nodes[i], v);
  return ne + e->type->no_nodes;
}

// The materials whose loss the conductor sources' table carries: the parts
// of DC current sources (the parts name the materials; the source's domain
// names none) and the conducting parts of the other conductor sources,
// whose loss is that of the source's current with the current the field
// drives in them. One flag per material, in the order of mat_properties.
std::vector<char> loss_with_sources() {
  std::vector<char> with(static_cast<size_t>(no_mat_properties > 0 ? no_mat_properties : 1), 0);
  for (int i = 0; i < no_mat_properties; i++) with[i] = material_loss_with_sources(&mat_properties[i]) ? 1 : 0;
  return with;
}


}  // namespace

void element_conductivity_matrix(const _V_ELEMENT *element, const _LinearProperty *sigma, double *out, int n) {
  for (int k = 0; k < n; k++) out[k] = 0.0;
  const _V_ELEMENT_TYPE *t = element->type;
  const int L = t->no_edges, nn = t->no_nodes, m = Phi_gauge != 1 ? L + nn : L;
  if (m * (m + 1) / 2 > n) return;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  const bool scalar = !sigma->anisotropic() && sigma->kind() == 1;
  const GAUSSN *rule = *t->gauss;
  for (int p = 0; p < rule->no_points; p++) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    double lg[27][3], inv[9], phi[81][3], pos[3] = {0.0, 0.0, 0.0};
    t->gradient_functions(u, v, w, lg);
    const double Jw = v_jacobian_openmp(&g, u, v, w, lg, inv) * rule->w[p];
    // The local unknowns' vector functions: edge functions, then nodal
    // gradients.
    t->edge_functions(u, v, w, inv, phi);
    if (m > L) gradient_func_of_v_element(nn, lg, inv, &phi[L]);
    if (!scalar && sigma->cylindrical()) {
      V_ELEMENT_SHAPE_FUNCTION sf;
      global_position_in_v_element_struct(&g, u, v, w, pos, &sf);
    }
    for (int r = 0; r < m; r++) {
      double s[3];
      if (scalar)
        for (int d = 0; d < 3; d++) s[d] = sigma->value() * phi[r][d];
      else
        tensor_vector(sigma, phi[r], pos, s);
      double *row = &out[r * (r + 1) / 2];
      for (int c = 0; c <= r; c++) row[c] += (phi[c][0] * s[0] + phi[c][1] * s[1] + phi[c][2] * s[2]) * Jw;
    }
  }
}

double Q_in_a_v_element(_V_ELEMENT *element, double *work, int work_size, double) {
  _LinearProperty local;
  const _LinearProperty *sigma = element_conductivity(element, &local);
  if (sigma == nullptr) return 0.0;
  element_conductivity_matrix(element, sigma, work, work_size);
  double u[81];
  const int n = local_rates(element, u);
  return element_quadratic_form(work, u, n);
}

double Q_in_a_v_element_with_edge_rates(_V_ELEMENT *element, double *work, int work_size, const EdgeRates &edge_rate) {
  _LinearProperty local;
  const _LinearProperty *sigma = element_conductivity(element, &local);
  if (sigma == nullptr) return 0.0;
  element_conductivity_matrix(element, sigma, work, work_size);
  double u[81];
  const int n = local_rates(element, u);
  const double f = element_rate_factor(element);
  for (int j = 0; j < element->type->no_edges; j++) {
    double rate = 0.0;
    if (edge_rate(element, j, &rate)) u[j] = f * rate;
  }
  return element_quadratic_form(work, u, n);
}

double Q_average_in_elements(double *Q_elements, double *Q_materials, double) {
  if (calculation.STATIC != 0 && calculation.STEADY_CURRENT == 0) return 0.0;
  for (int i = 0; i < no_v_elements; i++) Q_elements[i] = 0.0;
  for (int i = 0; i < no_mat_properties; i++) Q_materials[i] = 0.0;
  const int n = Phi_gauge == 1 ? max_no_edges_in_v_element : max_no_edges_in_v_element + max_no_nodes_in_v_element;
  double *K = real_allocate(static_cast<unsigned long>(n) * (n + 1) / 2, "element_matrix in Q_average_in_elements");
  double total = 0.0;
  const std::vector<char> with_sources = loss_with_sources();
  for (int e = 0; e < no_v_elements; e++) {
    _V_ELEMENT *el = &v_elements[e];
    const _MAT_PROPERTY *m = el->material;
    if (m == nullptr || m->sigma == nullptr || with_sources[m - mat_properties] != 0) continue;
    const double P = Q_in_a_v_element(el, K, n * (n + 1) / 2, 0.0);
    Q_elements[e] = P;
    Q_materials[m - mat_properties] += P;
    total += P;
  }
  FREE(&K, "element_matrix");
  return total;
}

namespace {

// Signed complex edge values (re, im interleaved) and complex node values of
// an element of the AC solution x.
void q_complex_values(double omega, double *x, _V_ELEMENT *e, double *a, double *v, int with_nodes) {
  for (int j = 0; j < e->type->no_edges; j++) {
    double re, im;
    A_on_an_edge_complex(omega, x, e->edges[j], &re, &im);
    const double s = edge_sign(e, j);
    a[2 * j] = s * re;
    a[2 * j + 1] = s * im;
  }
  if (!with_nodes) return;
  for (int i = 0; i < e->type->no_nodes; i++) V_at_a_node_complex(omega, x, e->nodes[i], &v[2 * i], &v[2 * i + 1]);
}

}  // namespace

double Q_average_in_AC(double omega, double *x, double *Q_materials, double *Q_elements) {
  for (int i = 0; i < no_mat_properties; i++) Q_materials[i] = 0.0;
  for (int i = 0; i < no_v_elements; i++) Q_elements[i] = 0.0;
  if (no_v_elements == 0) return 0.0;
  std::vector<double> K(ELEMENT_C_VALUES);
  double total = 0.0;
  const std::vector<char> with_sources = loss_with_sources();
  for (int e = 0; e < no_v_elements; e++) {
    _V_ELEMENT *el = &v_elements[e];
    const _MAT_PROPERTY *m = el->material;
    if (m == nullptr || m->sigma == nullptr || with_sources[m - mat_properties] != 0) continue;
    _LinearProperty local;
    element_conductivity_matrix(el, element_conductivity(el, &local), K.data(), ELEMENT_C_VALUES);
    const int ne = el->type->no_edges, nn = Phi_gauge == 0 ? el->type->no_nodes : 0;
    double a[108], v[54], u[162];
    // A rotor element sees the field at the slip frequency.
    const double w = omega * element_slip_factor(*el);
    q_complex_values(omega, x, el, a, v, nn != 0);
    AC_local_values(w, Phi_option, a, ne, v, nn, u);
    const double P = 0.5 * element_quadratic_form_complex(K.data(), u, ne + nn);
    Q_elements[e] = P;
    Q_materials[m - mat_properties] += P;
    total += P;
  }
  return total;
}

double Q_average_in_AC_Phi_option(double omega, double *x, double *Q_materials, double *Q_elements) {
  for (int i = 0; i < no_mat_properties; i++) Q_materials[i] = 0.0;
  for (int i = 0; i < no_v_elements; i++) Q_elements[i] = 0.0;
  double total = 0.0;
  const std::vector<char> with_sources = loss_with_sources();
  for (int e = 0; e < no_v_elements; e++) {
    _V_ELEMENT *el = &v_elements[e];
    const _MAT_PROPERTY *m = el->material;
    if (m == nullptr || m->sigma == nullptr || with_sources[m - mat_properties] != 0) continue;
    const _V_ELEMENT_TYPE *t = el->type;
    const int ne = t->no_edges, nn = t->no_nodes;
    double a[108], v[54], re[54], im[54], vre[27], vim[27];
    q_complex_values(omega, x, el, a, v, Phi_gauge == 0);
    for (int j = 0; j < ne; j++) re[j] = a[2 * j], im[j] = a[2 * j + 1];
    for (int i = 0; i < nn && Phi_gauge == 0; i++) vre[i] = v[2 * i], vim[i] = v[2 * i + 1];
    _V_ELEMENT_GEOMETRY g;
    double xyz[27][3];
    int numbers[27];
    v_element_geometry_of(el, &g, xyz, numbers);
    const GAUSSN *rule = *t->gauss;
    double P = 0.0;
    for (int p = 0; p < rule->no_points; p++) {
      const double u = rule->p[0][p], w2 = rule->p[1][p], z = rule->p[2][p];
      double lg[27][3], inv[9], E[3], J[3], Qr, Qi;
      t->gradient_functions(u, w2, z, lg);
      const double dj = v_jacobian_openmp(&g, u, w2, z, lg, inv);
      E_J_Q_of_values(el, u, w2, z, re, Phi_gauge == 0 ? vre : nullptr, E, J, &Qr);
      E_J_Q_of_values(el, u, w2, z, im, Phi_gauge == 0 ? vim : nullptr, E, J, &Qi);
      // E = -(a N + V grad N) of the values themselves: the rate factor
      // omega is not applied to the potentials of this formulation.
      P += 0.25 * (Qr + Qi) * dj * rule->w[p];
    }
    Q_elements[e] = P;
    Q_materials[m - mat_properties] += P;
    total += P;
  }
  return total;
}

void J_and_Q_at_element_centers(double *J, double *Q) {
  for (int i = 0; i < 3 * no_v_elements; i++) J[i] = 0.0;
  for (int i = 0; i < no_v_elements; i++) Q[i] = 0.0;
  for (int e = 0; e < no_v_elements; e++) {
    _V_ELEMENT *el = &v_elements[e];
    if (el->material == nullptr || el->material->sigma == nullptr) continue;
    const double *c = el->type->center;
    J_and_Q_in_a_v_element(el, c[0], c[1], c[2], &J[3 * e], &Q[e]);
  }
}

void displacement_current_in_a_v_element(_V_ELEMENT *e, double xi, double eta, double zeta, double *D) {
  if (calculation.dielectric == 0 && calculation.ac_type4 == 0) return;
  const _LinearProperty *eps = e->material != nullptr ? e->material->eps : nullptr;
  double a2[54], v[27], E[3], J[3], Q;
  for (int j = 0; j < e->type->no_edges; j++) a2[j] = edge_sign(e, j) * A_dot2_on_an_edge(e->edges[j]);
  if (Phi_gauge == 0)
    for (int i = 0; i < e->type->no_nodes; i++) v[i] = V_dot_at_a_node(e->nodes[i]);
  // F = -(sum a2 N + sum Vd grad N): the field of the second rates.
  E_J_Q_of_values(e, xi, eta, zeta, a2, Phi_gauge == 0 ? v : nullptr, E, J, &Q);
  if (eps == nullptr) {
    D[0] = D[1] = D[2] = 0.0;
    return;
  }
  double point[3];
  const double *p = nullptr;
  if (eps->cylindrical()) {
    point_in_v_element(e, xi, eta, zeta, point);
    p = point;
  }
  tensor_vector(eps, E, p, D);
}
