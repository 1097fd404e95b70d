// Integrals of A . J over the conductors of the present solution.
#include "quantities/source_flux_integrals.h"

#include <cmath>

#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "materials/mat_property.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "sources/field_sources.h"

namespace {

// An element without a material, or whose material has a null sigma, adds nothing to the integrals
// below.
bool conducts(const _V_ELEMENT &e, int mat_id) {
  return e.material != nullptr && e.material->id == mat_id && e.material->sigma != nullptr;
}

double material_integral(int mat_id) {
  double sum = 0.0;
  for (int k = 0; k < no_v_elements; ++k)
    if (conducts(v_elements[k], mat_id)) sum += flux_in_an_v_element(&v_elements[k], 0);
  return sum;
}

}  // namespace

double element_A_dot_J(const _V_ELEMENT *element, const double *a, const LocalCurrentDensity &J) {
  const _V_ELEMENT_TYPE *t = element->type;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  const GAUSSN *rule = *t->gauss;
  double sum = 0.0;
  for (int p = 0; p < rule->no_points; ++p) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    double lg[27][3], inv[9], N[54][3];
    t->gradient_functions(u, v, w, lg);
    // The Jacobian call also fills inv, which edge_functions takes as input, so it has to come
    // first. dw is the volume that this Gauss point stands for.
    const double dw = v_jacobian_openmp(&g, u, v, w, lg, inv) * rule->w[p];
    t->edge_functions(u, v, w, inv, N);
    double A[3] = {0.0, 0.0, 0.0}, j[3];
    for (int k = 0; k < t->no_edges; ++k)
      for (int c = 0; c < 3; ++c) A[c] += a[k] * N[k][c];
    J(u, v, w, j);
    sum += dw * (A[0] * j[0] + A[1] * j[1] + A[2] * j[2]);
  }
  return sum;
}

double flux_in_an_v_element(_V_ELEMENT *element, int) {
  double a[54];
  // edge_sign brings the stored edge value into the element's local edge direction, which
  // element_A_dot_J expects of a.
  for (int k = 0; k < element->type->no_edges; ++k) a[k] = edge_sign(element, k) * A_on_an_edge(0, element->edges[k]);
  return element_A_dot_J(element, a, [element](double u, double v, double w, double *J) {
    double Q = 0.0;
    J_and_Q_in_a_v_element(element, u, v, w, J, &Q);
  });
}

// The caller must pass a nonzero current, since it is the divisor. A material without conducting
// elements gives 0.
double flux_in_a_material(int mat_id, double current) { return material_integral(mat_id) / current; }

// Each surface's share is weighted by its own surface current.
double calculate_flux_of_fix_surfaces(_FIELD_SOURCE *source, double current) {
  // For other source kinds fix stays null, the loop does not run and the result is 0.
  const _CURRENT_FIX *fix = source->type == SOURCE_SUFCUR ? source->field.current_fix : nullptr;
  double F = 0.0;
  // Surface currents of 2 and -3 A with material integrals 0.4 and 0.6 and current 5 give (2 x 0.4
  // + 3 x 0.6) / 5 = 0.52. The sign of a surface current has no effect.
  for (int k = 0; fix != nullptr && k < fix->count; ++k)
    F += std::fabs(fix->fix_surfaces[k].current) * material_integral(fix->fix_surfaces[k].mat_id) / current;
  return F;
}
