// The Gauss points of an element of a conductor source part with the part's
// unit-amplitude current density there, for the integrals of the load
// vector, the Joule loss and the regularization.
#pragma once

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"
#include "sources/internal_current.h"

// Calls f(u, v, w, J, q, dw, lg, inv) at every point (u, v, w) of the
// element type's first rule: J and q the current and loss densities of unit
// amplitude (no regularization correction), dw the weight times the Jacobian
// determinant, lg the local nodal gradients and inv the inverse Jacobian.
template <class F>
void for_each_unit_current_point(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part, _V_ELEMENT *element, F f) {
  const _V_ELEMENT_TYPE *t = element->type;
  double T[54];
  double *work = prepare_source_current_work(source, part, element, T);
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3], lg[27][3], inv[9];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  const GAUSSN *rule = *t->gauss;
  for (int p = 0; p < rule->no_points; ++p) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    double J[3], q = 0.0;
    source->functions->current_density(source, part, 1.0, element, u, v, w, work, J, &q, 0);
    t->gradient_functions(u, v, w, lg);
    const double dw = v_jacobian_openmp(&g, u, v, w, lg, inv) * rule->w[p];
    f(u, v, w, J, q, dw, lg, inv);
  }
}
