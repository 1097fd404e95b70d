// Current regularization of conductor sources.
#include "sources/current_regularization.h"

#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "mesh/meshed_model.h"
#include "mesh/variables.h"

void regularization_current(_FIELD_SOURCE *source, _V_ELEMENT *element, double xi, double eta, double zeta,
                            double factor, double *J) {
  const int R = CURRENT_REGULARIZATION_BASE + source->index;
  double grad[27][3];
  node_gradients_in_v_element(element, xi, eta, zeta, grad);
  for (int k = 0; k < element->type->no_nodes; ++k) {
    const _POTENTIAL *p = element->nodes[k]->potential;
    for (int a = 0; a < potential_count(p); ++a) {
      if (p->variables[a].type != R) continue;
      const double psi = p->variables[a].coefficient;
      for (int c = 0; c < 3; ++c) J[c] -= factor * psi * grad[k][c];
      break;
    }
  }
}
