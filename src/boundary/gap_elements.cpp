#include <cmath>

#include "boundary/gap_processing.h"
#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/mat_property.h"
#include "mesh/gap_element.h"

namespace {

constexpr int MAX_GAP_NODES = 9;
constexpr int MAX_GAP_EDGES = 12;

// t1 x t2 of the surface element at a point, from the local gradients G.
void surface_normal(const _S_ELEMENT *s, const double (*G)[2], double *m) {
  double t1[3] = {0, 0, 0}, t2[3] = {0, 0, 0};
  for (int j = 0; j < s->type->no_nodes; j++) {
    const double x[3] = {s->nodes[j]->x, s->nodes[j]->y, s->nodes[j]->z};
    for (int a = 0; a < 3; a++) {
      t1[a] += x[a] * G[j][0];
      t2[a] += x[a] * G[j][1];
    }
  }
  m[0] = t1[1] * t2[2] - t1[2] * t2[1];
  m[1] = t1[2] * t2[0] - t1[0] * t2[2];
  m[2] = t1[0] * t2[1] - t1[1] * t2[0];
}

}  // namespace

int gap_element_h_matrix(_GAP_ELEMENT *gap, double *values, int *count) {
  const _S_ELEMENT *s = gap->surface;
  const _S_ELEMENT_TYPE *type = s->type;
  const int n = type->no_edges;
  *count = n * (n + 1) / 2;
  for (int k = 0; k < *count; k++) values[k] = 0.0;
  if (type->no_nodes > MAX_GAP_NODES || n > MAX_GAP_EDGES) return 0;
  const GapProperty *gp = s->property->prop.gap_prop;
  const double t_over_mu = gp->thick / gp->mu;
  const GAUSSN *g = *type->gauss;
  double G[MAX_GAP_NODES][2], c[MAX_GAP_EDGES], m[3];
  for (int p = 0; p < g->no_points; p++) {
    const double u = g->p[0][p], v = g->p[1][p], w = g->w[p];
    type->gradient_functions(u, v, G);
    type->rotation_functions(u, v, c);
    surface_normal(s, G, m);
    const double J = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (!(J > 0.0)) {
      *count = 0;
      return 0;
    }
    const double f = w * t_over_mu / J;
    int pos = 0;
    for (int k = 0; k < n; k++)
      for (int l = 0; l <= k; l++) values[pos++] += f * c[k] * c[l];
  }
  return 1;
}

void B_in_a_gap_element(_GAP_ELEMENT *gap, double *point, double *B) {
  B[0] = B[1] = B[2] = 0.0;
  _S_ELEMENT *s = gap->surface;
  const _S_ELEMENT_TYPE *type = s->type;
  if (type->no_nodes > MAX_GAP_NODES || type->no_edges > MAX_GAP_EDGES || s->edges == nullptr) return;
  double G[MAX_GAP_NODES][2], c[MAX_GAP_EDGES], m[3];
  type->gradient_functions(point[0], point[1], G);
  type->rotation_functions(point[0], point[1], c);
  surface_normal(s, G, m);
  const double mm = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
  if (!(mm > 0.0)) return;
  double flux = 0.0;
  for (int k = 0; k < type->no_edges; k++) {
    const double sign = ((s->edge_directions >> (31 - k)) & 1u) ? 1.0 : -1.0;
    flux += sign * A_on_an_edge(0, s->edges[k]) * c[k];
  }
  for (int a = 0; a < 3; a++) B[a] = m[a] * flux / mm;
}
