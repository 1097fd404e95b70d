/*
 * Adds the gap elements' terms to the symmetric system matrix by two separate routes. Edge
 * unknowns get packed matrices read from an already open stream, which stays open for the caller
 * to go on reading. Scalar-potential unknowns get a layer permeance computed on the spot. Both
 * routes spread a local entry over the variables of its two potentials, weighted by their
 * coefficients.
 */
#include "assembly/gap_assembly.h"

#include <algorithm>

#include "assembly/element_matrix_streams.h"
#include "boundary/gap_processing.h"
#include "dofs/element_scatter.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/element_controls.h"
#include "mesh/gap_element.h"
#include "solvers/system_equation.h"

void assemble_gap_h_matrix(const int *row_head_pointers, const int *index, double *H, _FFILE *stream) {
  // Room for the largest surface type (twelve edges) whatever the setting says.
  const int n_max = std::max(max_no_edges_in_s_element, 12);
  // A packed lower triangle with its diagonal: 12 edges need 78 values.
  const int capacity = n_max * (n_max + 1) / 2;
  double *K = real_allocate(static_cast<unsigned long>(capacity), "element_matrix in assemble_gap_h_matrix");
  int number, m;
  while (read_element_matrix_record(stream, &number, &m, K, capacity, no_gap_elements)) {
    const _S_ELEMENT *s = gap_elements[number - 1].surface;
    const int n = s->type->no_edges;
    if (m != n * (n + 1) / 2 || s->edges == nullptr) {
      error_message("*** Error: gap record %d of %s has %d values, its element %d. Job stops.\n", number,
                    stream->name, m, n * (n + 1) / 2);
      EXIT(1);
    }
    const unsigned int bits = s->edge_directions;
    // pos follows the packed order row by row. It advances in the loop header, so pairs skipped
    // for lack of variables still use up their value.
    int pos = 0;
    for (int j = 0; j < n; j++) {
      const _POTENTIAL *r = s->edges[j]->potential;
      const double sj = edge_sign(&bits, j);
      for (int i = 0; i <= j; i++, pos++) {
        const _POTENTIAL *c = s->edges[i]->potential;
        if (potential_count(r) == 0 || potential_count(c) == 0) continue;
        const double v = K[pos] * sj * edge_sign(&bits, i);
        for (int a = 0; a < r->count; a++) {
          const _VARIABLE &P = r->variables[a];
          if (P.type != A_EDGE) continue;
          // On a diagonal entry, pairs stop at b = a so that none is taken twice: two variables
          // give (0,0), (1,0) and (1,1).
          const int last = i == j ? a + 1 : c->count;
          for (int b = 0; b < last; b++) {
            const _VARIABLE &Q = c->variables[b];
            if (Q.type != A_EDGE) continue;
            H[location_in_symmetric_matrix(P.no, Q.no, row_head_pointers, index)] +=
                v * P.coefficient * Q.coefficient * doubling_factor(P.no, Q.no, i == j && a == b);
          }
        }
      }
    }
  }
  FREE(&K, "element_matrix in assemble_gap_h_matrix");
}

void assemble_reduced_gap_layers(const int *row_head_pointers, const int *index, double *H) {
  double M[MAX_GAP_LAYER_NODES][MAX_GAP_LAYER_NODES];
  for (int g = 0; g < no_gap_elements; g++) {
    const _GAP_ELEMENT &gap = gap_elements[g];
    if (gap_layer_reduced_region(gap) == 0) continue;
    const int n = gap_layer_permeance_matrix(gap, M);
    // Local unknowns: the upper side's face nodes, then the lower side's.
    for (int a = 0; a < 2 * n; a++) {
      // With n = 4, local unknown 6 is node 2 of the lower side.
      const _POTENTIAL *r = gap.side[a < n ? GAP_UPPER : GAP_LOWER].face_nodes[a % n]->potential;
      for (int b = 0; b < 2 * n; b++) {
        const _POTENTIAL *c = gap.side[b < n ? GAP_UPPER : GAP_LOWER].face_nodes[b % n]->potential;
        // The signs form the block matrix [M, -M; -M, M], so the layer responds to the difference
        // between the two sides' potentials; equal values on both cancel. For n = 4, a = 1 and b =
        // 6 give -M[1][2].
        const double v = ((a < n) == (b < n) ? 1.0 : -1.0) * M[a % n][b % n];
        for (int p = 0; p < potential_count(r); p++) {
          const _VARIABLE &P = r->variables[p];
          if (P.type != OMEGA_NODE) continue;
          // Unlike the packed edge records, a and b run over the full square, so both orders of a
          // pair turn up. Dropping Q.no > P.no keeps one of them, and two local nodes sharing an
          // unknown add both orders to its diagonal without a doubling factor.
          for (int q = 0; q < potential_count(c); q++) {
            const _VARIABLE &Q = c->variables[q];
            // Each ordered pair once: the lower triangle and the diagonal.
            if (Q.type != OMEGA_NODE || Q.no > P.no) continue;
            H[location_in_symmetric_matrix(P.no, Q.no, row_head_pointers, index)] += v * P.coefficient * Q.coefficient;
          }
        }
      }
    }
  }
}
