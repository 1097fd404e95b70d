#include "assembly/deformation_matrix.h"

#include "assembly/non_linear_element.h"
#include "dofs/element_scatter.h"
#include "elements/element_types.h"
#include "mesh/meshed_model.h"
#include "motion/deformation_input.h"
#include "solvers/sparse_matrix.h"
#include "sources/source_settings.h"

bool deforming_linear_element(const _V_ELEMENT &e) {
  // Nonlinear laws are assembled with the iterations' tangents and residuals,
  // at the same node positions.
  return material_motion_kind(e.material) == 2 && is_non_linear_element(&e) == 0;
}

_SPARSE_MATRIX *assemble_deformation_t_matrix(_SPARSE_MATRIX *matrix, double factor) {
  matrix->scaled = 0;
  matrix->factorized = 0;
  const int *rhp = matrix->profile->row_head_pointers, *index = matrix->profile->index;
  constexpr int MAX_EDGES = 54;
  double K[MAX_EDGES * (MAX_EDGES + 1) / 2];
  _POTENTIAL *potentials[MAX_EDGES];
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (!deforming_linear_element(e)) continue;
    int count = 0;
    linear_element_h_matrix(&e, K, &count);
    for (int k = 0; k < count; ++k) K[k] *= factor * region_multi;
    const int ne = e.type->no_edges;
    for (int k = 0; k < ne; ++k) potentials[k] = e.edges[k]->potential;
    add_element_matrix_to_system_matrix(K, matrix->matrix_lower, rhp, index, potentials, nullptr, e.edge_directions,
                                        ne, 0, A_EDGE, A_EDGE);
    if (matrix->asymmetric == 1 && matrix->matrix_upper != nullptr)
      add_element_matrix_to_system_matrix(K, matrix->matrix_upper, rhp, index, potentials, nullptr,
                                          e.edge_directions, ne, 0, A_EDGE, A_EDGE);
  }
  return matrix;
}
