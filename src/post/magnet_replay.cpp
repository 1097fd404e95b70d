#include "post/magnet_replay.h"

#include "elements/element_types.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "quantities/B_in_a_v_element.h"
#include "sources/magnet_nonlinear.h"

namespace {

void solution_B(const _V_ELEMENT *e, double xi, double eta, double zeta, double B[3]) {
  double a[54];
  for (int j = 0; j < e->type->no_edges; ++j) a[j] = edge_sign(e, j) * A_on_an_edge(0, e->edges[j]);
  B_in_a_v_element_of_values(e, xi, eta, zeta, a, B);
}

}  // namespace

void magnet_replay_start() {
  if (MagnetNonlinearFlag) initialize_Magnet_nonlinear_memory(no_v_elements, v_elements);
}

void magnet_replay_step(double *x) {
  if (!MagnetNonlinearFlag) return;
  double *keep = solution;
  solution = x;
  renew_Magnet_nonlinear_memory(no_v_elements, v_elements, solution_B);
  solution = keep;
}
