/*
 * Treats thin layers as surface elements whose thickness and permeability come from the gap
 * property, so the layer needs no volume mesh. One set of functions works with edge values of the
 * vector potential and gives the element matrix and the normal flux density. The other serves
 * layers between two reduced-potential regions, where the jump of the nodal scalar potential
 * across the layer drives the flux. Both use the cross product of the surface tangents for
 * direction and area scale, and both yield a flux density along the normal only.
 */
#include <cmath>

#include "boundary/gap_processing.h"
#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/gap_element.h"

namespace {

// These bound the local arrays below; the functions that fill such arrays test the element type
// against them first.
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

// Fills the lower triangle row by row, (0,0), (1,0), (1,1), (2,0) and so on, so 4 edges give 10
// values. Edge direction signs are not applied here. An oversized type returns 0 with zeroed
// values and the full count, so values needs room for the count even then.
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
    // Earlier points may already have added to values, so the count is cleared to mark them as
    // void.
    if (!(J > 0.0)) {
      *count = 0;
      return 0;
    }
    // The normal flux density is the edge sum divided by J. Its square brings 1/J^2 and the area
    // element brings J, which leaves 1/J.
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
    // Edge 0 is the highest of 32 bits, edge 1 the next one down.
    const double sign = ((s->edge_directions >> (31 - k)) & 1u) ? 1.0 : -1.0;
    flux += sign * A_on_an_edge(0, s->edges[k]) * c[k];
  }
  // flux / |m| is the magnitude and m / |m| the direction, hence the division by |m| squared: m =
  // (0, 0, 2) with flux 6 gives B = (0, 0, 3).
  for (int a = 0; a < 3; a++) B[a] = m[a] * flux / mm;
}

namespace {

// Takes the two-bit region number from the flags; a missing element counts as 0.
int region_of(const _V_ELEMENT *v) { return v != nullptr ? (v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3 : 0; }

}  // namespace

// Returns the region number when both sides have an element and face nodes and lie in the same
// non-zero region, otherwise 0. A non-zero result therefore also guarantees that the face nodes
// can be read.
int gap_layer_reduced_region(const _GAP_ELEMENT &gap) {
  const _V_ELEMENT *up = gap.side[GAP_UPPER].element, *low = gap.side[GAP_LOWER].element;
  if (up == nullptr || low == nullptr || gap.side[GAP_UPPER].face_nodes == nullptr ||
      gap.side[GAP_LOWER].face_nodes == nullptr)
    return 0;
  const int r = region_of(up);
  if (r == 0 || r != region_of(low)) return 0;
  // A side whose nodes stand at the surface's image (found across a periodic
  // boundary and not met through copies at the surface) joins nothing.
  return gap_side_condition(gap, GAP_UPPER) < 0 && gap_side_condition(gap, GAP_LOWER) < 0 ? r : 0;
}

// Fills the full symmetric n by n matrix of N_i N_j and returns n, or 0 on failure, when M may
// hold partial sums. It carries no signs for the two sides of the jump: in the square of the jump,
// same-side products are positive and cross products negative.
int gap_layer_permeance_matrix(const _GAP_ELEMENT &gap, double (*M)[MAX_GAP_LAYER_NODES]) {
  const _S_ELEMENT *s = gap.surface;
  const _S_ELEMENT_TYPE *type = s->type;
  const int n = type->no_nodes;
  if (n > MAX_GAP_LAYER_NODES || n > MAX_GAP_NODES || s->property == nullptr) return 0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) M[i][j] = 0.0;
  const GapProperty *gp = s->property->prop.gap_prop;
  // The unknown is mu0 times the scalar potential, and the region's volume
  // matrices carry -1/mu0: the layer's (mu/t) |jump|^2 takes -mu/(mu0^2 t).
  const double f0 = -gp->mu / (MU0 * MU0 * gp->thick);
  const GAUSSN *g = *type->gauss;
  double N[MAX_GAP_NODES], G[MAX_GAP_NODES][2], m[3];
  for (int p = 0; p < g->no_points; p++) {
    const double u = g->p[0][p], v = g->p[1][p];
    type->shape_functions(u, v, N);
    type->gradient_functions(u, v, G);
    surface_normal(s, G, m);
    const double J = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (!(J > 0.0)) return 0;
    const double f = f0 * J * g->w[p];
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) M[i][j] += f * N[i] * N[j];
  }
  return n;
}

// Minus the relative permeability less one: 0 for a layer with mu = MU0, -999 for one with mu =
// 1000 MU0.
double gap_layer_source_factor(const _GAP_ELEMENT &gap) {
  const _S_ELEMENT *s = gap.surface;
  if (s == nullptr || s->property == nullptr) return 0.0;
  return -(s->property->prop.gap_prop->mu / MU0 - 1.0);
}

void B_in_a_reduced_gap_element(const _GAP_ELEMENT &gap, const double *point, const double *Bs, double *B) {
  B[0] = B[1] = B[2] = 0.0;
  const _S_ELEMENT *s = gap.surface;
  const _S_ELEMENT_TYPE *type = s->type;
  const int n = type->no_nodes;
  // The region test also protects the face-node reads below.
  if (n > MAX_GAP_NODES || gap_layer_reduced_region(gap) == 0) return;
  double N[MAX_GAP_NODES], G[MAX_GAP_NODES][2], m[3];
  type->shape_functions(point[0], point[1], N);
  type->gradient_functions(point[0], point[1], G);
  surface_normal(s, G, m);
  const double J = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  if (!(J > 0.0)) return;
  double jump = 0.0;  // mu0 times the scalar potential, upper side less lower side
  // Both face-node lists must follow the node order of the surface element, since one N[j] weighs
  // the pair.
  for (int j = 0; j < n; j++)
    jump += N[j] * (Omega_at_a_node(gap.side[GAP_UPPER].face_nodes[j]) -
                    Omega_at_a_node(gap.side[GAP_LOWER].face_nodes[j]));
  const GapProperty *gp = s->property->prop.gap_prop;
  const double e[3] = {m[0] / J, m[1] / J, m[2] / J};
  // B_n = mu (H_s,n - jump of the scalar potential / t), the normal from
  // the lower side to the upper one.
  const double Bn = gp->mu / MU0 * (Bs[0] * e[0] + Bs[1] * e[1] + Bs[2] * e[2] - jump / gp->thick);
  for (int a = 0; a < 3; a++) B[a] = Bn * e[a];
}

// Interpolates the node positions at the local point; a type with too many nodes yields the
// origin.
void global_point_of_gap_element(const _GAP_ELEMENT &gap, const double *point, double *x) {
  const _S_ELEMENT *s = gap.surface;
  double N[MAX_GAP_NODES];
  x[0] = x[1] = x[2] = 0.0;
  if (s->type->no_nodes > MAX_GAP_NODES) return;
  s->type->shape_functions(point[0], point[1], N);
  for (int j = 0; j < s->type->no_nodes; j++) {
    x[0] += N[j] * s->nodes[j]->x;
    x[1] += N[j] * s->nodes[j]->y;
    x[2] += N[j] * s->nodes[j]->z;
  }
}
