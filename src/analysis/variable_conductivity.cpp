#include "analysis/variable_conductivity.h"

#include <algorithm>

#include "dofs/element_scatter.h"
#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"
#include "sources/source_settings.h"

namespace {

bool varies(const _V_ELEMENT &e) {
  return e.material != nullptr && e.material->sigma != nullptr && (e.material->flags2 & MAT_FLAG2_T_DEPEND_MASK) != 0;
}

void add_values(double *to, const double *from, long count) {
  if (to == nullptr) return;
  for (long p = 0; p < count; p++) to[p] += from[p];
}

}  // namespace

void assemble_non_linear_r_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R, _SPARSE_MATRIX *R_nl, double dt) {
  if (calculation.electro_static != 0 || R == nullptr || R_nl == nullptr) return;
  const long count = R->profile->count;
  double *r = R->matrix_lower, *rn = R_nl->matrix_lower;
  for (long p = 0; p < count; p++) {
    r[p] -= rn[p];
    if (R->matrix_upper != nullptr) R->matrix_upper[p] -= rn[p];
  }
  std::fill(rn, rn + count, 0.0);
  const int *rhp = R->profile->row_head_pointers, *index = R->profile->index;
  // Edge-edge terms over dt; with PHI_OPTION the edge-node terms are not
  // divided by dt and the node-node terms are multiplied by it.
  const double edge_node = Phi_option != 0 ? 1.0 : 1.0 / dt, node_node = Phi_option != 0 ? dt : 1.0 / dt;
  double K[ELEMENT_C_VALUES];
  for (int i = 0; i < no_v_elements; i++) {
    const _V_ELEMENT &e = v_elements[i];
    if (!varies(e)) continue;
    _LinearProperty local;
    const _LinearProperty *sigma = element_conductivity(&e, &local);
    element_conductivity_matrix(&e, sigma, K, ELEMENT_C_VALUES);
    const int ne = e.type->no_edges, nn = Phi_gauge == 0 ? e.type->no_nodes : 0;
    long pos = 0;
    for (int a = 0; a < ne + nn; a++)
      for (int b = 0; b <= a; b++, pos++) {
        const double f = a < ne ? 1.0 / dt : (b < ne ? edge_node : node_node);
        K[pos] *= f * region_multi;
        // Direct-current runs keep only the node-node terms.
        if (Direct_Current != 0 && b < ne) K[pos] = 0.0;
      }
    _POTENTIAL *edge_potentials[54], *node_potentials[27];
    for (int k = 0; k < ne; k++) edge_potentials[k] = e.edges[k]->potential;
    for (int k = 0; k < nn; k++) node_potentials[k] = e.nodes[k]->potential;
    add_element_matrix_to_system_matrix(K, rn, rhp, index, edge_potentials, node_potentials, e.edge_directions, ne,
                                        nn, A_EDGE, PHI_NODE);
  }
  add_values(r, rn, count);
  add_values(R->matrix_upper, rn, count);
  if (T != nullptr) {
    add_values(T->matrix_lower, rn, count);
    add_values(T->matrix_upper, rn, count);
  }
}

void add_variable_conductivity_to_step_matrix(_SYSTEM_EQUATION *system, _SPARSE_MATRIX *T) {
  const _SPARSE_MATRIX *R_nl = system->r_matrix_nonlinear;
  if (calculation.TEMP_DEPEND == 0 || R_nl == nullptr || calculation.electro_static != 0) return;
  add_values(T->matrix_lower, R_nl->matrix_lower, T->profile->count);
  if (system->asymmetric) add_values(T->matrix_upper, R_nl->matrix_lower, T->profile->count);
}
