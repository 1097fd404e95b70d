#include "quantities/element_force_matrix.h"

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/element_controls.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/element_geometry.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "coils/coil_point_fields.h"
#include "coils/external_field.h"
#include "dofs/solution_values.h"
#include "dofs/variables.h"
#include "input/calculation.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "quantities/force_J_B.h"

namespace {

struct ElementGeometry {
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  const _V_ELEMENT *element;
  explicit ElementGeometry(const _V_ELEMENT *e) : element(e) { v_element_geometry_of(e, &g, xyz, numbers); }
};

// Global nodal gradients, inverse Jacobian and determinant at a local point.
double gradients_at(const ElementGeometry &eg, double u, double v, double w, double (*grad)[3], double *inv) {
  const _V_ELEMENT_TYPE *t = eg.g.type;
  double lg[27][3];
  t->gradient_functions(u, v, w, lg);
  const double dj = v_jacobian_openmp(&eg.g, u, v, w, lg, inv);
  gradient_func_of_v_element(t->no_nodes, lg, inv, grad);
  return dj;
}

void B_at(const _V_ELEMENT_TYPE *t, double u, double v, double w, const double *inv, const double *a, double *B) {
  double rot[54][3];
  t->rotation_functions(u, v, w, inv, rot);
  B[0] = B[1] = B[2] = 0.0;
  for (int j = 0; j < t->no_edges; j++)
    for (int k = 0; k < 3; k++) B[k] += a[j] * rot[j][k];
}

}  // namespace

namespace {

// How the flux density of an element is formed at a point: the curl of its
// edge values a, or minus the gradient of its nodal scalar potentials omega
// (reduced regions of the scalar form); with `amplitudes` the field of the
// COIL sources of the element's reduced region is added.
struct ElementField {
  const double *a = nullptr;
  const double *omega = nullptr;
  bool coils = false;
  int region = 0;
  int mode = 0;  // of coil_source_selected
  bool pointwise = false;  // at every Gauss point, whatever MAT_POINTS
  const double *amplitudes = nullptr;
};

void field_at(const ElementGeometry &eg, const ElementField &f, double u, double v, double w, const double *inv,
              const double (*grad)[3], double *B) {
  const _V_ELEMENT_TYPE *t = eg.g.type;
  if (f.omega != nullptr) {
    B[0] = B[1] = B[2] = 0.0;
    for (int i = 0; i < t->no_nodes; i++)
      for (int k = 0; k < 3; k++) B[k] -= grad[i][k] * f.omega[i];
  } else {
    B_at(t, u, v, w, inv, f.a, B);
  }
  if (!f.coils) return;
  double point[3], Bs[3];
  V_ELEMENT_SHAPE_FUNCTION sf;
  global_position_in_v_element_struct(&eg.g, u, v, w, point, &sf);
  coil_sources_B_at_element_point(eg.element, u, v, w, point, f.region, f.mode, f.amplitudes, Bs);
  for (int k = 0; k < 3; k++) B[k] += Bs[k];
}

void magnetic_force_rows(const _V_ELEMENT *element, const ElementField &f, double (*forces)[3]) {
  const _V_ELEMENT_TYPE *t = element->type;
  const _MAT_PROPERTY *m = element->material;
  const int n = t->no_nodes;
  for (int i = 0; i < n; i++) forces[i][0] = forces[i][1] = forces[i][2] = 0.0;
  ElementGeometry eg(element);
  double B[3], H[3], w = 0.0, e2 = 0.0;
  double grad[27][3], inv[9];
  const bool at_points = use_mat_property_at_gauss_points != 0 || f.pointwise;
  if (!at_points) {
    const double *c = t->center;
    gradients_at(eg, c[0], c[1], c[2], grad, inv);
    field_at(eg, f, c[0], c[1], c[2], inv, grad, B);
    m->magnetic->H_and_energy(m, B, element, c[0], c[1], c[2], H, &w, &e2);
  }
  const GAUSSN *rule = *t->gauss;
  for (int p = 0; p < rule->no_points; p++) {
    const double u = rule->p[0][p], v = rule->p[1][p], z = rule->p[2][p];
    const double dV = rule->w[p] * gradients_at(eg, u, v, z, grad, inv);
    if (at_points) {
      field_at(eg, f, u, v, z, inv, grad, B);
      m->magnetic->H_and_energy(m, B, element, u, v, z, H, &w, &e2);
    }
    for (int i = 0; i < n; i++) {
      const double s = B[0] * grad[i][0] + B[1] * grad[i][1] + B[2] * grad[i][2];
      const double q = H[0] * grad[i][0] + H[1] * grad[i][1] + H[2] * grad[i][2];
      for (int k = 0; k < 3; k++) forces[i][k] -= dV * ((H[k] * s + B[k] * q) * 0.5 - w * grad[i][k]);
    }
  }
}

}  // namespace

void magnetic_element_force_matrix_of_values(const _V_ELEMENT *element, const double *a, double (*forces)[3]) {
  ElementField f;
  f.a = a;
  magnetic_force_rows(element, f, forces);
}

void electric_element_force_matrix_of_values(const _V_ELEMENT *element, const double *phi, double (*forces)[3]) {
  const _V_ELEMENT_TYPE *t = element->type;
  const _MAT_PROPERTY *m = element->material;
  const int n = t->no_nodes;
  for (int i = 0; i < n; i++) forces[i][0] = forces[i][1] = forces[i][2] = 0.0;
  _LinearProperty local;
  const _LinearProperty *eps = m != nullptr ? element_permittivity(element, &local) : nullptr;
  if (eps == nullptr) return;
  ElementGeometry eg(element);
  double grad[27][3], inv[9], E[3], D[3], w = 0.0;
  auto field = [&](double u, double v, double z) {
    E[0] = E[1] = E[2] = 0.0;
    for (int i = 0; i < n; i++)
      for (int k = 0; k < 3; k++) E[k] -= phi[i] * grad[i][k];
    double point[3];
    const double *p = nullptr;
    if (eps->cylindrical()) {
      V_ELEMENT_SHAPE_FUNCTION sf;
      global_position_in_v_element_struct(&eg.g, u, v, z, point, &sf);
      p = point;
    }
    tensor_vector(eps, E, p, D);
    w = 0.5 * (E[0] * D[0] + E[1] * D[1] + E[2] * D[2]);
  };
  if (use_mat_property_at_gauss_points == 0) {
    const double *c = t->center;
    gradients_at(eg, c[0], c[1], c[2], grad, inv);
    field(c[0], c[1], c[2]);
  }
  const GAUSSN *rule = *t->gauss;
  for (int p = 0; p < rule->no_points; p++) {
    const double u = rule->p[0][p], v = rule->p[1][p], z = rule->p[2][p];
    const double dV = rule->w[p] * gradients_at(eg, u, v, z, grad, inv);
    if (use_mat_property_at_gauss_points != 0) field(u, v, z);
    for (int i = 0; i < n; i++) {
      const double s = D[0] * grad[i][0] + D[1] * grad[i][1] + D[2] * grad[i][2];
      for (int k = 0; k < 3; k++) forces[i][k] -= dV * (E[k] * s - w * grad[i][k]);
    }
  }
}

void magnetic_element_force_matrix(const _V_ELEMENT *element, void *context, double (*forces)[3]) {
  const MagneticForceField present{solution, A_source, nullptr};
  const MagneticForceField &field = context != nullptr ? *static_cast<const MagneticForceField *>(context) : present;
  if (direct_current_eddy_rows_alone(magnetic_element_force_matrix, context)) {
    double a[54];
    for (int j = 0; j < element->type->no_edges; j++)
      a[j] = edge_sign(element, j) * A_on_an_edge_of(element->edges[j], field.x, field.A_source);
    for (int i = 0; i < element->type->no_nodes; i++) forces[i][0] = forces[i][1] = forces[i][2] = 0.0;
    add_direct_current_eddy_force_rows(element, a, forces);
    return;
  }
  const int region = (element->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3;
  ElementField f;
  double a[54], omega[27];
  if (region != 0 && Potential_in_reduced_region != 0) {
    // The scalar form: the reduced field is minus the gradient of the nodal
    // potentials.
    for (int i = 0; i < element->type->no_nodes; i++) {
      const _VARIABLE *v = find_variable(element->nodes[i]->potential, OMEGA_NODE);
      omega[i] = v != nullptr && field.x != nullptr ? v->coefficient * field.x[v->no - 1] : 0.0;
    }
    f.omega = omega;
  } else {
    // Edges of a reduced element on the region's border carry the total
    // potential less the coils' (the direct-current form: every edge adds
    // the coils' potential).
    const bool with_source = Direct_Current != 0 || ((element->flags >> V_ELEMENT_FLAG_SOURCE_SHIFT) & 3) != 0;
    const double *source = with_source ? field.A_source : nullptr;
    for (int j = 0; j < element->type->no_edges; j++)
      a[j] = edge_sign(element, j) * A_on_an_edge_of(element->edges[j], field.x, source);
    f.a = a;
  }
  // In a reduced region the coils' own field is not in the unknowns. The
  // direct-current form has the coils' field alone, taken from the coils
  // at every point: the curl of its edge values is no solution of the mesh,
  // and its stress would pull on nodes where no current flows.
  double none[54] = {};
  f.coils = region != 0 || Direct_Current != 0;
  f.region = region;
  if (Direct_Current != 0) {
    f.a = none;
    f.mode = 2;
    f.pointwise = true;
  }
  f.amplitudes = field.amplitudes;
  magnetic_force_rows(element, f, forces);
  if (direct_current_eddy_rows(context)) add_direct_current_eddy_force_rows(element, a, forces);
}

bool direct_current_eddy_rows_alone(void (*force)(const _V_ELEMENT *, void *, double (*)[3]), const void *context) {
  return Direct_Current != 0 && force == magnetic_element_force_matrix && context != nullptr &&
         static_cast<const MagneticForceField *>(context)->eddy_currents;
}

bool direct_current_eddy_rows(const void *context) {
  return Direct_Current != 0 &&
         (context == nullptr || static_cast<const MagneticForceField *>(context)->eddy_currents);
}

namespace {
int eddy_current(const _V_ELEMENT *e, double u, double v, double w, double, void *, double *J) {
  double Q;
  J_and_Q_in_a_v_element(const_cast<_V_ELEMENT *>(e), u, v, w, J, &Q);
  return 1;
}
}  // namespace

void add_direct_current_eddy_force_rows(const _V_ELEMENT *element, const double *a, double (*forces)[3]) {
  // The eddy currents of the direct-current form have no field of their
  // own in the model: the stress of the coils' field, curl-free in a
  // conductor, leaves out the force J x B_s they take. Added as the nodal
  // shares N_i J x B_s of it, as the stress of the whole field would give
  // it with the currents' field included (their force on themselves sums to
  // none over a body).
  const _MAT_PROPERTY *m = element->material;
  if (m == nullptr || m->sigma == nullptr || (m->flags & MAT_FLAG_CURRENT_REGION) == 0) return;
  double rows[27][3];
  element_J_B_matrix(element, a, eddy_current, nullptr, rows);
  for (int i = 0; i < element->type->no_nodes; i++)
    for (int k = 0; k < 3; k++) forces[i][k] += rows[i][k];
}

void electric_element_force_matrix(const _V_ELEMENT *element, void *, double (*forces)[3]) {
  double phi[27];
  for (int i = 0; i < element->type->no_nodes; i++) phi[i] = V_at_a_node_electro_static(element->nodes[i]);
  electric_element_force_matrix_of_values(element, phi, forces);
}
