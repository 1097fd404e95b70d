// The flux-density members that read the solution through the edges' and
// nodes' variable lists.
#include "coils/coil_point_fields.h"
#include "coils/external_field.h"
#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "quantities/B_in_a_v_element.h"

namespace {

// Decides between the two forms of the field: true sends the evaluators to the nodal potential,
// false to the edge values. Both the global switch and one of the element's flag bits are needed.
bool reduced_region(const _V_ELEMENT *e) { return Potential_in_reduced_region != 0 && (e->flags & 0x30) != 0; }

// Global nodal gradients at a local point.
void nodal_gradients(const _V_ELEMENT *e, double xi, double eta, double zeta, double (*grad)[3]) {
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3], lg[27][3], inv[9];
  int numbers[27];
  v_element_geometry_of(e, &g, xyz, numbers);
  // The shape functions' gradients come out in local coordinates; the inverse Jacobian at the same
  // point then carries them over to global ones, so the order of these three calls matters.
  e->type->gradient_functions(xi, eta, zeta, lg);
  v_jacobian_openmp(&g, xi, eta, zeta, lg, inv);
  gradient_func_of_v_element(e->type->no_nodes, lg, inv, grad);
}

// Reads each edge's A from the given vector and applies the direction sign here, so the result can
// go straight to the curl routines without signed_edge_values.
void total_region_values(_V_ELEMENT *e, double *values, double *a) {
  for (int j = 0; j < e->type->no_edges; j++) a[j] = edge_sign(e, j) * A_on_an_edge_in_total_region(e->edges[j], values);
}

void complex_values(_V_ELEMENT *e, double omega, double *values, double *a) {
  for (int j = 0; j < e->type->no_edges; j++) {
    double re, im;
    A_on_an_edge_complex(omega, values, e->edges[j], &re, &im);
    // One sign serves both parts, since reversing an edge negates the whole complex line integral.
    const double s = edge_sign(e, j);
    a[2 * j] = s * re;
    a[2 * j + 1] = s * im;
  }
}

// Splits the interleaved pairs and takes the curl of each part on its own, which is valid because
// the curl is linear with real coefficients; the results are interleaved again as Re, Im per
// component.
void complex_B_of_values(_V_ELEMENT *e, double xi, double eta, double zeta, const double *a, double *B) {
  double re[54], im[54], Br[3], Bi[3];
  for (int j = 0; j < e->type->no_edges; j++) re[j] = a[2 * j], im[j] = a[2 * j + 1];
  B_in_a_v_element_of_values(e, xi, eta, zeta, re, Br);
  B_in_a_v_element_of_values(e, xi, eta, zeta, im, Bi);
  for (int k = 0; k < 3; k++) B[2 * k] = Br[k], B[2 * k + 1] = Bi[k];
}

// What the gather callbacks need besides the element, handed through the check's void pointer; dA
// stays the caller's.
struct Correction {
  double omega;
  double *dA;
};
void gather_real(const _V_ELEMENT *e, void *ctx, double *a) {
  // The callback type takes a const element while the helper asks for a mutable one; the helper
  // itself only reads the element.
  total_region_values(const_cast<_V_ELEMENT *>(e), static_cast<Correction *>(ctx)->dA, a);
}
void gather_complex(const _V_ELEMENT *e, void *ctx, double *a) {
  const auto *c = static_cast<Correction *>(ctx);
  complex_values(const_cast<_V_ELEMENT *>(e), c->omega, c->dA, a);
}

}  // namespace

void B_of_A_in_a_v_element(const _V_ELEMENT *e, double xi, double eta, double zeta, double B[3]) {
  double a[54];
  // The 0 leaves the source part out, unlike B_in_a_v_element, which chooses it by element and
  // run.
  for (int j = 0; j < e->type->no_edges; ++j) a[j] = edge_sign(e, j) * A_on_an_edge(0, e->edges[j]);
  B_in_a_v_element_of_values(e, xi, eta, zeta, a, B);
}

void B_in_a_v_element(_V_ELEMENT *e, double xi, double eta, double zeta, double *B) {
  if (reduced_region(e)) {
    double grad[27][3];
    nodal_gradients(e, xi, eta, zeta, grad);
    B[0] = B[1] = B[2] = 0.0;
    for (int i = 0; i < e->type->no_nodes; i++) {
      const double omega = Omega_at_a_node(e->nodes[i]);
      // B = -grad of the nodal potential: two nodes with x gradients -1 and 1 and potentials 2 and
      // 5 give Bx = 2 - 5 = -3.
      for (int k = 0; k < 3; k++) B[k] -= grad[i][k] * omega;
    }
    return;
  }
  // One choice for the whole element, so that all its edges enter the curl on the same footing,
  // with or without the source potential.
  const int with_source = (Direct_Current != 0 || (e->flags & 0xC0) != 0) ? 1 : 0;
  double a[54];
  for (int j = 0; j < e->type->no_edges; j++) a[j] = edge_sign(e, j) * A_on_an_edge(with_source, e->edges[j]);
  B_in_a_v_element_of_values(e, xi, eta, zeta, a, B);
}

void B_with_coils_in_a_v_element(_V_ELEMENT *e, double xi, double eta, double zeta, double *B) {
  B_in_a_v_element(e, xi, eta, zeta, B);
  const int region = (e->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3;
  // Leaves B as computed where there is nothing to add: outside the coil regions, and in
  // direct-current runs, where adding the coils' field would count it twice.
  if (region == 0 || Direct_Current != 0) return;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3], point[3], Bs[3];
  int numbers[27];
  v_element_geometry_of(e, &g, xyz, numbers);
  V_ELEMENT_SHAPE_FUNCTION sf;
  // The coils are evaluated in global coordinates, so the local point is mapped through the
  // element's geometry first.
  global_position_in_v_element_struct(&g, xi, eta, zeta, point, &sf);
  coil_sources_B_at_a_point(point, region, 0, nullptr, Bs);
  for (int k = 0; k < 3; k++) B[k] += Bs[k];
}

void coil_field_in_a_v_element(const _V_ELEMENT *e, double xi, double eta, double zeta, double *B) {
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3], point[3];
  int numbers[27];
  v_element_geometry_of(e, &g, xyz, numbers);
  V_ELEMENT_SHAPE_FUNCTION sf;
  global_position_in_v_element_struct(&g, xi, eta, zeta, point, &sf);
  // B is set by this call alone; no edge or nodal value of the solution is read here.
  coil_sources_B_at_element_point(e, xi, eta, zeta, point, 0, 2, nullptr, B);
}

void B_in_a_v_element_in_total_region(_V_ELEMENT *e, double *local, double *values, double *B) {
  double a[54];
  // No region test is made: the edge values are used whatever the element's flags say, and values
  // has to be a real vector of the solution's layout.
  total_region_values(e, values, a);
  B_in_a_v_element_of_values(e, local[0], local[1], local[2], a, B);
}

void B_at_element_center_in_total_region(_V_ELEMENT *e, double *values, double *B) {
  double a[54];
  total_region_values(e, values, a);
  calculate_B_center(e, a, B);
}

void complex_B_in_a_v_element(_V_ELEMENT *e, double omega, double *values, double xi, double eta, double zeta,
                              double *B) {
  // The same two branches as the real B_in_a_v_element, with both parts accumulated side by side
  // from one set of gradients.
  if (reduced_region(e)) {
    double grad[27][3];
    nodal_gradients(e, xi, eta, zeta, grad);
    for (int k = 0; k < 6; k++) B[k] = 0.0;
    for (int i = 0; i < e->type->no_nodes; i++) {
      double re, im;
      complex_Omega_at_a_node(omega, values, e->nodes[i], &re, &im);
      for (int k = 0; k < 3; k++) {
        B[2 * k] -= grad[i][k] * re;
        B[2 * k + 1] -= grad[i][k] * im;
      }
    }
    return;
  }
  double a[108];
  complex_values(e, omega, values, a);
  complex_B_of_values(e, xi, eta, zeta, a, B);
}

void complex_B_in_a_v_element_in_total_region(_V_ELEMENT *e, double omega, double *local, double *values,
                                              double *B) {
  double a[108];
  // Goes straight to the edges without the reduced-region branch of complex_B_in_a_v_element.
  complex_values(e, omega, values, a);
  complex_B_of_values(e, local[0], local[1], local[2], a, B);
}

void complex_B_at_element_center_in_total_region(_V_ELEMENT *e, double omega, double *values, double *B) {
  double a[108];
  complex_values(e, omega, values, a);
  // The centre routine takes the interleaved pairs as they are and evaluates the curls once, where
  // complex_B_of_values would do so twice.
  calculate_complex_B_center(e, a, B);
}

void check_dB_in_nonlinear_calculation(_V_ELEMENT *elements, int count, double *dA, double scale,
                                       double tolerance, int *no_unsatisfied, double *max_dB, _V_ELEMENT **worst) {
  // The 0.0 only fills the omega slot, which gather_real does not read. The context may live on
  // the stack, as the check uses it only during the call.
  Correction c{0.0, dA};
  check_dB_of_elements(elements, count, gather_real, &c, scale, tolerance, no_unsatisfied, max_dB, worst);
}

void check_complex_dB_in_nonlinear_calculation(_V_ELEMENT *elements, int count, double omega, double *dA,
                                               double scale, double tolerance, int *no_unsatisfied,
                                               double *max_dB, _V_ELEMENT **worst) {
  // Here omega is read: gather_complex passes it on with dA for every edge.
  Correction c{omega, dA};
  check_complex_dB_of_elements(elements, count, gather_complex, &c, scale, tolerance, no_unsatisfied, max_dB,
                               worst);
}
