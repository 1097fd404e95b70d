// Reading the far-boundary variables of an edge or node from its variable list.
#include "boundary/far_boundary.h"

#include "dofs/potential.h"

void boundary_entity_variables(const _POTENTIAL *potential, int T, int *eq, double *coef) {
  const bool has = potential != nullptr && potential->count >= T;
  for (int k = 0; k < T; k++) {
    const bool a_edge = has && potential->variables[k].type == A_EDGE;
    eq[k] = a_edge ? potential->variables[k].no : 0;
    coef[k] = a_edge ? potential->variables[k].coefficient : 0.0;
  }
}
