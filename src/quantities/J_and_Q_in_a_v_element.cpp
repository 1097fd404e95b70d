/*
 * Turns one element's edge rates and nodal values into electric field, current density and Joule
 * loss. At a local point, edge functions and nodal gradients are summed into E, and the
 * conductivity tensor then gives J. For a whole element, a quadratic form runs over a packed
 * matrix the caller has already filled, with AC_local_values laying out the interleaved vector for
 * the complex form.
 */
#include "quantities/J_and_Q_in_a_v_element.h"

#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/element_geometry.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"

void E_J_Q_of_values(const _V_ELEMENT *element, double xi, double eta, double zeta, const double *edge_rates,
                     const double *node_values, double *E, double *J, double *Q) {
  const _V_ELEMENT_TYPE *t = element->type;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  double lg[27][3], inv[9], N[54][3];
  t->gradient_functions(xi, eta, zeta, lg);
  // Fills inv, so it must come before the edge functions and the nodal gradients, which both read
  // it.
  v_jacobian_openmp(&g, xi, eta, zeta, lg, inv);
  t->edge_functions(xi, eta, zeta, inv, N);
  E[0] = E[1] = E[2] = 0.0;
  for (int j = 0; j < t->no_edges; j++) {
    const double a = edge_rates[j];
    if (a == 0.0) continue;
    for (int k = 0; k < 3; k++) E[k] -= a * N[j][k];
  }
  if (node_values != nullptr) {
    double grad[27][3];
    gradient_func_of_v_element(t->no_nodes, lg, inv, grad);
    for (int i = 0; i < t->no_nodes; i++) {
      const double v = node_values[i];
      if (v == 0.0) continue;
      for (int k = 0; k < 3; k++) E[k] -= v * grad[i][k];
    }
  }
  _LinearProperty local;
  const _LinearProperty *sigma = element_conductivity(element, &local);
  if (sigma == nullptr) {
    J[0] = J[1] = J[2] = 0.0;
    *Q = 0.0;
    return;
  }
  double point[3];
  const double *p = nullptr;
  if (sigma->cylindrical()) {
    V_ELEMENT_SHAPE_FUNCTION sf;
    global_position_in_v_element_struct(&g, xi, eta, zeta, point, &sf);
    p = point;
  }
  tensor_vector(sigma, E, p, J);
  *Q = J[0] * E[0] + J[1] * E[1] + J[2] * E[2];
}

double element_quadratic_form(const double *K, const double *u, int n) {
  double P = 0.0;
  const double *row = K;
  // Row r starts at r(r+1)/2, so the pointer must advance before r is incremented: offsets 0, 1,
  // 3, 6.
  for (int r = 0; r < n; row += r + 1, r++) {
    const double ur = u[r];
    if (ur == 0.0) continue;
    double s = 0.0;
    for (int c = 0; c < r; c++)
      if (u[c] != 0.0) s += row[c] * u[c];
    // The stored half stands for both triangles, so off-diagonal terms count twice. With K = {2,
    // 1, 3} and u = {1, 2}, row 0 adds 2 and row 1 adds 2 * (2 * 1 + 3 * 2) = 16, giving 18.
    P += ur * (2.0 * s + row[r] * ur);
  }
  return P;
}

double element_quadratic_form_complex(const double *K, const double *u, int n) {
  double P = 0.0;
  const double *row = K;
  for (int r = 0; r < n; row += r + 1, r++) {
    const double re = u[2 * r], im = u[2 * r + 1];
    if (re == 0.0 && im == 0.0) continue;
    double s = 0.0;
    for (int c = 0; c < r; c++) {
      const double cr = u[2 * c], ci = u[2 * c + 1];
      if (cr == 0.0 && ci == 0.0) continue;
      // The imaginary parts of two mirrored terms cancel, so the real part is enough.
      s += row[c] * (re * cr + im * ci);
    }
    P += 2.0 * s + row[r] * (re * re + im * im);
  }
  return P;
}

void AC_local_values(double omega, int phi_option, const double *edges, int ne, const double *nodes, int nn,
                     double *u) {
  for (int j = 0; j < 2 * ne; j++) u[j] = omega * edges[j];
  const double f = phi_option == 1 ? 1.0 : omega;
  // Node pairs follow the edge pairs, so u needs room for 2 * (ne + nn) values.
  for (int i = 0; i < 2 * nn; i++) u[2 * ne + i] = f * nodes[i];
}

void J_of_E_in_a_v_element(const _V_ELEMENT *element, double xi, double eta, double zeta,
                           const _LinearProperty *sigma, const double *E, double *J) {
  double point[3];
  const double *p = nullptr;
  // Only a cylindrical conductivity needs the global position; otherwise the geometry is not
  // gathered and p stays null.
  if (sigma->cylindrical()) {
    _V_ELEMENT_GEOMETRY g;
    double xyz[27][3];
    int numbers[27];
    v_element_geometry_of(element, &g, xyz, numbers);
    V_ELEMENT_SHAPE_FUNCTION sf;
    global_position_in_v_element_struct(&g, xi, eta, zeta, point, &sf);
    p = point;
  }
  tensor_vector(sigma, E, p, J);
}
