/*
 * Supplies the curl-curl terms that change while the mesh deforms, evaluated at the present node
 * positions. Linear deforming elements add their whole matrix, whereas a stretching gap surface
 * adds only its difference from a kept matrix. That kept copy lives in gap_matrices_as_read, which
 * must be filled before the nodes first move and stays in use until it is freed. Couplings with
 * given edge values go into a column through a separate routine over the same linear elements.
 */
#include "assembly/deformation_matrix.h"

#include <algorithm>
#include <vector>

#include "assembly/non_linear_element.h"
#include "boundary/gap_processing.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/element_scatter.h"
#include "elements/element_types.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "motion/deformation_input.h"
#include "solvers/sparse_matrix.h"
#include "sources/source_settings.h"

// Motion kind 2 is a deforming material; kind 1, tested for gap sides below, is a rigid one.
bool deforming_linear_element(const _V_ELEMENT &e) {
  // Nonlinear laws are assembled with the iterations' tangents and residuals,
  // at the same node positions.
  return material_motion_kind(e.material) == 2 && is_non_linear_element(&e) == 0;
}

// Adds to the values already in the matrix and clears nothing, so a second call on the same matrix
// would count every term twice.
_SPARSE_MATRIX *assemble_deformation_t_matrix(_SPARSE_MATRIX *matrix, double factor) {
  // The values are about to change, so marks left by an earlier scaling or factorization no longer
  // hold.
  matrix->scaled = 0;
  matrix->factorized = 0;
  const int *rhp = matrix->profile->row_head_pointers, *index = matrix->profile->index;
  // Upper limit on the edges of an element: the packed triangle K then has room for 54 * 55 / 2 =
  // 1485 values.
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
    // The element matrix is symmetric, so the upper half takes the same values as the lower.
    if (matrix->asymmetric == 1 && matrix->matrix_upper != nullptr)
      add_element_matrix_to_system_matrix(K, matrix->matrix_upper, rhp, index, potentials, nullptr,
                                          e.edge_directions, ne, 0, A_EDGE, A_EDGE);
  }
  // A gap surface stretching with the mesh: its reluctance where the nodes
  // stand now, in place of the stored one made where they were read.
  for (int g = 0; g < no_gap_elements; ++g) {
    // K now holds a change, not a full matrix; zero edges means that nothing was kept for this
    // gap.
    const int ne = stretched_gap_matrix_change(g, K);
    if (ne == 0) continue;
    const _S_ELEMENT *s = gap_elements[g].surface;
    for (int k = 0; k < ne * (ne + 1) / 2; ++k) K[k] *= factor * region_multi;
    for (int k = 0; k < ne; ++k) potentials[k] = s->edges[k]->potential;
    // A surface element keeps its direction bits in a single word, hence the address here where a
    // volume element passes its array.
    add_element_matrix_to_system_matrix(K, matrix->matrix_lower, rhp, index, potentials, nullptr, &s->edge_directions,
                                        ne, 0, A_EDGE, A_EDGE);
    if (matrix->asymmetric == 1 && matrix->matrix_upper != nullptr)
      add_element_matrix_to_system_matrix(K, matrix->matrix_upper, rhp, index, potentials, nullptr,
                                          &s->edge_directions, ne, 0, A_EDGE, A_EDGE);
  }
  return matrix;
}

namespace {

// column -= w K g over one element's edges, K packed by rows of its lower
// triangle: each term between a free edge unknown and given number g.
void subtract_given_couplings(_EDGE *const *element_edges, const unsigned int *directions, int ne, const double *K,
                              double w, int g, int n, double *column) {
  // Handles one ordered pair. An edge potential can combine several variables, so each free part
  // is multiplied with each matching given part and both coefficients. With w = 1, k = 2 and
  // coefficients 1 and -1 the column entry rises by 2.
  const auto couple = [&](const _POTENTIAL *free, const _POTENTIAL *given, double k) {
    for (int a = 0; a < potential_count(free); ++a) {
      const _VARIABLE &va = free->variables[a];
      if (va.type != A_EDGE || va.no < 1 || va.no > n) continue;
      for (int b = 0; b < potential_count(given); ++b) {
        const _VARIABLE &vb = given->variables[b];
        if (vb.type == A_EDGE_GIVEN && vb.no == g) column[va.no - 1] -= w * k * va.coefficient * vb.coefficient;
      }
    }
  };
  // The running index follows the packed rows: row 0 is at 0, row 1 at 1 and 2, row 2 at 3 to 5,
  // so the pair (2, 1) is read at 4.
  for (int j = 0, at = 0; j < ne; ++j)
    for (int k = 0; k <= j; ++k, ++at) {
      const double term = K[at] * edge_sign(directions, j) * edge_sign(directions, k);
      const _POTENTIAL *pj = element_edges[j]->potential, *pk = element_edges[k]->potential;
      couple(pj, pk, term);
      // An off-diagonal value is stored once but stands for both orders, and either edge may be
      // the given one. The diagonal is taken once, or it would count double.
      if (k != j) couple(pk, pj, term);
    }
}

}  // namespace

// Accumulates into column, so the caller must have initialised it.
void add_deforming_given_value_coupling(int g, int n, double *column) {
  constexpr int MAX_EDGES = 54;
  double K[MAX_EDGES * (MAX_EDGES + 1) / 2];
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (!deforming_linear_element(e)) continue;
    int count = 0;
    linear_element_h_matrix(&e, K, &count);
    subtract_given_couplings(e.edges, e.edge_directions, e.type->no_edges, K, region_multi, g, n, column);
  }
  // Gap surfaces couple no given value in the stored matrices either.
}

namespace {

// The reluctance of each gap surface that stretches with the deforming
// mesh, as the element-matrix stream holds it (made at the nodes as read);
// empty for the other gap elements.
std::vector<std::vector<double>> gap_matrices_as_read;

bool node_deforms(const _NODE *p) { return p != nullptr && (p->state & NODE_STATE_DEFORMED) != 0; }

}  // namespace

// One deforming node is enough to make the surface a candidate, and one rigid neighbour rules it
// out. A side without an element has no say.
bool gap_stretches_with_mesh(const _GAP_ELEMENT &gap) {
  const _S_ELEMENT *s = gap.surface;
  if (s == nullptr || s->type == nullptr) return false;
  bool moves = false;
  for (int k = 0; k < s->type->no_nodes; ++k) moves = moves || node_deforms(s->nodes[k]);
  if (!moves) return false;
  for (const _GAP_SIDE &f : gap.side)
    if (f.element != nullptr && material_motion_kind(f.element->material) == 1) return false;
  return true;
}

// Every gap gets an entry so that positions match gap_elements; an entry left empty marks a gap
// that is not tracked. A repeated call replaces the whole set with matrices at the nodes of that
// moment.
void keep_stretched_gap_matrices() {
  gap_matrices_as_read.assign(static_cast<size_t>(std::max(no_gap_elements, 0)), {});
  for (int g = 0; g < no_gap_elements; ++g) {
    _GAP_ELEMENT &gap = gap_elements[g];
    if (!gap_stretches_with_mesh(gap) || gap_layer_reduced_region(gap) != 0) continue;
    const int n = gap.surface->type->no_edges;
    std::vector<double> &K = gap_matrices_as_read[static_cast<size_t>(g)];
    K.assign(static_cast<size_t>(n * (n + 1) / 2), 0.0);
    int count = 0;
    gap_element_h_matrix(&gap, K.data(), &count);
  }
}

// Once this has run, stretched_gap_matrix_change returns 0 for every gap, and the assembly adds no
// gap terms.
void free_stretched_gap_matrices() {
  gap_matrices_as_read.clear();
  gap_matrices_as_read.shrink_to_fit();
}

int stretched_gap_matrix_change(int g, double *D) {
  if (g < 0 || static_cast<size_t>(g) >= gap_matrices_as_read.size()) return 0;
  const std::vector<double> &K0 = gap_matrices_as_read[static_cast<size_t>(g)];
  if (K0.empty()) return 0;
  int count = 0;
  // Without a matrix of the same size as the kept one no difference can be formed, so the run ends
  // here.
  if (gap_element_h_matrix(&gap_elements[g], D, &count) == 0 || count != static_cast<int>(K0.size())) {
    error_message("*** Error: the gap element %d has become degenerate where the deformed mesh put its nodes. Job "
                  "stops.\n",
                  gap_elements[g].surface->number);
    EXIT(1);
  }
  // D arrives with the present matrix and leaves with the change: a kept 5.0 that is now 4.2 gives
  // -0.8, which brings the stored 5.0 to the present value when added.
  for (int k = 0; k < count; ++k) D[k] -= K0[static_cast<size_t>(k)];
  return gap_elements[g].surface->type->no_edges;
}
