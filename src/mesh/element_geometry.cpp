/*
 * Copies a volume element's node data into a plain geometry record, from which the Jacobian and
 * the global shape function gradients are worked out. The gradient routine keeps its work arrays
 * on the stack, while the type counters change records shared by the whole program. The surface
 * sum leaves the integrand to a callback and only adds up weighted point values.
 */
#include "mesh/element_geometry.h"

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"

void v_element_geometry_of(const _V_ELEMENT *element, _V_ELEMENT_GEOMETRY *g, double (*xyz)[3],
                           int *node_numbers) {
  const int n = element->type->no_nodes;
  for (int i = 0; i < n; i++) {
    const _NODE *node = element->nodes[i];
    xyz[i][0] = node->x;
    xyz[i][1] = node->y;
    xyz[i][2] = node->z;
    node_numbers[i] = node->number;
  }
  g->number = element->number;
  g->type = element->type;
  g->xyz = xyz;
  g->node_numbers = node_numbers;
  // An element without a stored centre gets the origin, so the record's centre is defined either
  // way.
  for (int k = 0; k < 3; k++) g->centre[k] = element->centre != nullptr ? element->centre[k] : 0.0;
  g->volume = element->volume;
}

void node_gradients_in_v_element(const _V_ELEMENT *element, double u, double v, double w,
                                 double (*grad)[3]) {
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3], lg[27][3], inv[9];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  element->type->gradient_functions(u, v, w, lg);
  // This call has to come before the next one: it fills inv, which turns the local gradients lg
  // into global ones.
  v_jacobian_openmp(&g, u, v, w, lg, inv);
  gradient_func_of_v_element(element->type->no_nodes, lg, inv, grad);
}

void count_no_of_v_element_type(int n, const _V_ELEMENT *elements) {
  // Counts live in the shared type records, so a new call replaces the earlier counts and types
  // absent from the array end at 0.
  for (int i = 0; i < NO_OF_V_ELEMENT_TYPES; i++) V_ELEMENT_TYPE_SET[i]->no_elements = 0;
  for (int i = 0; i < n; i++) elements[i].type->no_elements++;
}

void count_no_of_s_element_type(int n, const _S_ELEMENT *elements) {
  for (int i = 0; i < NO_OF_S_ELEMENT_TYPES; i++) S_ELEMENT_TYPE_SET[i]->no_elements = 0;
  for (int i = 0; i < n; i++) elements[i].type->no_elements++;
}

void s_element_integration(_S_ELEMENT *s,
                           void (*f)(_S_ELEMENT *s, double u, double v, double *out, void *context),
                           int n, double *result, double *work, void *context) {
  const GAUSSN *g = *s->type->gauss;
  for (int j = 0; j < n; j++) result[j] = 0.0;
  for (int k = 0; k < g->no_points; k++) {
    // The callback has to fill all n entries of work at each point, because work is not cleared in
    // between.
    f(s, g->p[0][k], g->p[1][k], work, context);
    for (int j = 0; j < n; j++) result[j] += g->w[k] * work[j];
  }
}
