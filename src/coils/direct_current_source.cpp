/*
 * Builds the load of a coil source in two timed stages. The coil potential is first integrated
 * along the edges that hold source variables; then the element matrices are read from file one
 * record at a time, and their node-edge coupling with those potentials goes to the right-hand
 * side. The stages are linked by A_source, indexed by source variable number less one, so the
 * first must be complete before the second starts.
 */
#include "coils/direct_current_source.h"

#include "mesh_io/element_matrix_records.h"
#include "dofs/element_scatter.h"
#include "dofs/potential.h"
#include "coils/source_fields_on_mesh.h"
#include "core/allocate.h"
#include "core/clock.h"
#include "core/files.h"
#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "solvers/solver_output.h"
#include "sources/source_settings.h"

namespace {

void source_potentials_on_all_edges(_EXTERNAL_FIELD *field, double *A_source, int *edge_flags) {
  GAUSSN *rule = create_1d_gauss(1);
  for (int i = 0; i < no_edges; ++i) edge_flags[i] = 1;
  for (int k = 0; k < no_v_elements; ++k) {
    _V_ELEMENT *el = &v_elements[k];
    if (el->edges == nullptr) continue;
    const int order = el->type->order == 2 ? 2 : 1;
    for (int j = 0; j < el->type->no_edges; ++j) {
      _EDGE *edge = el->edges[j];
      const long index = edge - edges;
      // A flag stays 1 until its edge is done, so an edge shared by several elements is integrated
      // once, with the order of the first element that reaches it.
      if (index < 0 || index >= no_edges || edge_flags[index] == 0) continue;
      const _POTENTIAL *p = edge->potential;
      for (int q = 0; q < potential_count(p); ++q) {
        const _VARIABLE &v = p->variables[q];
        if (v.type != A_EDGE_SOURCE || v.no < 1 || v.no > no_source_variables) continue;
        double points[3][3] = {{edge->start->x, edge->start->y, edge->start->z},
                               {edge->end->x, edge->end->y, edge->end->z},
                               {0.0, 0.0, 0.0}};
        if (order == 2) edge_center_location(el, j, points[2]);
        A_source[v.no - 1] = integral_source_A_on_edge(field, points, order, rule);
      }
      edge_flags[index] = 0;
    }
  }
  free_gaussN(rule);
}

}  // namespace

void add_direct_current_element_load(const _V_ELEMENT &e, const double *K, int n, const double *A_source,
                                     double factor, double *load) {
  const int ne = e.type->no_edges, nn = e.type->no_nodes;
  if (e.edges == nullptr) return;
  for (int i = 0; i < nn; ++i) {
    const _POTENTIAL *pn = e.nodes[i]->potential;
    // K is a packed lower triangle whose row r starts at r(r + 1) / 2. Edges come first, so the
    // leading ne entries of a node's row are its couplings to the edges. With ne = 6 and i = 2
    // this is row 8, starting at 36.
    const double *row = &K[(ne + i) * (ne + i + 1) / 2];
    for (int a = 0; a < potential_count(pn); ++a) {
      const _VARIABLE &t = pn->variables[a];
      if (t.type != PHI_NODE || t.no < 1 || t.no > n) continue;
      for (int j = 0; j < ne; ++j) {
        const _POTENTIAL *pe = e.edges[j]->potential;
        const double sj = edge_sign(e.edge_directions, j);
        for (int b = 0; b < potential_count(pe); ++b) {
          const _VARIABLE &s = pe->variables[b];
          if (s.type != A_EDGE_SOURCE || s.no < 1 || s.no > no_source_variables) continue;
          // The source potential is known, so its product with the matrix moves to the right-hand
          // side with a minus sign.
          load[t.no - 1] -= factor * sj * row[j] * A_source[s.no - 1] * t.coefficient * s.coefficient;
        }
      }
    }
  }
}

void load_vector_by_external_field_source_direct_current2(int n, _EXTERNAL_FIELD *field, double *load,
                                                          double *A_source, int *edge_flags) {
  _StopWatch *watch = createStopWatch();
  startWatch(watch);
  source_potentials_on_all_edges(field, A_source, edge_flags);
  stopWatch(watch);
  check_printf("      Calculation time( external_field_source_A_on_edges_direct_current); %15.5e (sec)  ***\n",
               getUserTime(watch));
  FREE(&watch, "StopWatch");

  _StopWatch *second = createStopWatch();
  startWatch(second);
  // The element shares are accumulated, so the vector has to start from zero.
  for (int i = 0; i < n; ++i) load[i] = 0.0;
  double *K = real_allocate(ELEMENT_C_VALUES, "element_matrix in direct_current2");
  _FFILE *file = ffile_element_c_matrices;
  ffile_open(file, "r");
  int number = 0, m = 0;
  while (read_element_matrix_record(file, &number, &m, K, ELEMENT_C_VALUES, no_v_elements)) {
    const _V_ELEMENT &e = v_elements[number - 1];
    const int ne = e.type->no_edges, nn = e.type->no_nodes;
    // The full triangle is needed to reach the node rows; 6 edges and 4 nodes take 55 values.
    // Shorter records are passed over.
    if (e.edges == nullptr || m < (ne + nn) * (ne + nn + 1) / 2) continue;
    add_direct_current_element_load(e, K, n, A_source, 1.0, load);
  }
  ffile_close(file);
  FREE(&K, "element_matrix in direct_current2");
  stopWatch(second);
  check_printf("      Calculation time( load_vector_by_external_field_source_direct_current2); %15.5e (sec)  ***\n",
               getUserTime(second));
  FREE(&second, "StopWatch");
}
