/*
 * Evaluates the field of COIL sources at quadrature points, element centres and nodes, and gathers
 * it into interface-edge unknowns, load integrals and per-source tables. The line integrals use A;
 * the surface and volume integrals and the tables use B, with points given in global coordinates.
 * The mesh arrays must be complete first, because edges and nodes are numbered by their position
 * in them. The two table routines keep their results in the sources themselves, so a first call
 * allocates and later calls refill.
 */
#include "coils/source_fields_on_mesh.h"

#include <vector>

#include "dofs/potential.h"
#include "coils/external_field.h"
#include "core/allocate.h"
#include "core/thread_settings.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"

namespace {

// The local arrays below are sized by these bounds, so an element type with more nodes or edges
// needs them raised first.
constexpr int MAX_S_NODES = 9;
constexpr int MAX_S_EDGES = 12;
constexpr int MAX_V_NODES = 27;
constexpr int MAX_V_EDGES = 54;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

int region_bits_of(const _V_ELEMENT *e) { return (e->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }

bool taken_by_magnetic_rule(const _V_ELEMENT *e) {
  return post_file_out.MAGNETIC < 0 ? region_bits_of(e) == 0 : region_bits_of(e) != 0;
}

// A stored centre wins; without one the plain mean of all the element's nodes is taken, mid-side
// nodes of a quadratic element included.
void element_centre(const _V_ELEMENT *e, double *c) {
  if (e->centre) {
    for (int k = 0; k < 3; ++k) c[k] = e->centre[k];
    return;
  }
  c[0] = c[1] = c[2] = 0.0;
  const int n = e->type->no_nodes;
  for (int j = 0; j < n; ++j) {
    c[0] += e->nodes[j]->x / n;
    c[1] += e->nodes[j]->y / n;
    c[2] += e->nodes[j]->z / n;
  }
}

// Each flag covers all sources at once and is set only after a full pass. Later passes allocate
// just for sources whose table pointer is null, so an existing table keeps its first size and the
// mesh must not have grown since.
int centre_table_made = 0;
int node_table_made = 0;

}  // namespace

// The rule runs over p in [-1, 1]; t is dx/dp, so A.t times the weight already includes the length
// factor. A straight edge of length 2 along x in a uniform A = (3, 0, 0) has t = (1, 0, 0), and
// weights summing to 2 give 6. Swapping P0 and P1 changes the sign.
double integral_source_A_on_edge(_EXTERNAL_FIELD *field, double points[3][3], int order, GAUSSN *rule) {
  if (rule == nullptr || rule->no_points <= 0) return 0.0;
  const double *P0 = points[0], *P1 = points[1], *Pm = points[2];
  double sum = 0.0, x[3], t[3], A[3];
  for (int i = 0; i < rule->no_points; ++i) {
    const double p = rule->p[0][i];
    if (order == 1) {
      for (int c = 0; c < 3; ++c) {
        x[c] = P0[c] * (1 - p) / 2 + P1[c] * (1 + p) / 2;
        t[c] = 0.5 * (P1[c] - P0[c]);
      }
    } else {
      // Quadratic shape functions of the two ends and the mid point: p = -1 gives P0, p = 0 gives
      // Pm and p = 1 gives P1. The factors of t are their derivatives; with Pm halfway along a
      // straight edge, t reduces to the constant (P1 - P0)/2 of the linear case.
      const double N0 = -p * (1 - p) / 2, N1 = p * (1 + p) / 2, Nm = 1 - p * p;
      for (int c = 0; c < 3; ++c) {
        x[c] = N0 * P0[c] + N1 * P1[c] + Nm * Pm[c];
        t[c] = (p - 0.5) * P0[c] + (p + 0.5) * P1[c] - 2 * p * Pm[c];
      }
    }
    A_source_field_at_a_point(field, x, A);
    sum += dot3(A, t) * rule->w[i];
  }
  return sum;
}

void external_field_source_A_on_edges(_EXTERNAL_FIELD *field, double *A_source, int *edge_flags) {
  for (int i = 0; i < no_edges; ++i) edge_flags[i] = 1;
  const unsigned interface_bits = 3u << EDGE_FLAG_INTERFACE_SHIFT;
  // The interface edges with source unknowns, each with the first element
  // that meets it (its mid-point on curved elements); then the line
  // integrals on the run's threads, one unknown each.
  struct EdgeOfElement {
    _V_ELEMENT *element;
    int local_edge, unknown;
  };
  std::vector<EdgeOfElement> work;
  for (int e = 0; e < no_v_elements; ++e) {
    _V_ELEMENT *el = &v_elements[e];
    if (static_cast<unsigned>(region_bits_of(el)) != (field->potential & 3u)) continue;
    if (((el->flags >> V_ELEMENT_FLAG_SOURCE_SHIFT) & 3) == 0) continue;
    for (int k = 0; k < el->type->no_edges; ++k) {
      _EDGE *edge = el->edges[k];
      if ((edge->flags & interface_bits) == 0) continue;
      // The pointer difference is the edge's index in the edges array, which the flags follow; an
      // edge outside that array is passed over.
      const long index = edge - edges;
      if (index < 0 || index >= no_edges || edge_flags[index] == 0) continue;
      const _POTENTIAL *p = edge->potential;
      for (int v = 0; v < potential_count(p); ++v)
        if (p->variables[v].type == A_EDGE_SOURCE) work.push_back({el, k, p->variables[v].no});
      // Cleared even when the edge has no source unknown, so neighbouring elements skip it. An
      // edge shared by several elements thus enters the work list through the first one only, and
      // its integral is not repeated by another thread.
      edge_flags[index] = 0;
    }
  }
  const int count = static_cast<int>(work.size());
  const int T = numthreads > 1 ? numthreads : 1;
#pragma omp parallel for schedule(dynamic, 64) num_threads(T) if (T > 1 && count > 1)
  for (int i = 0; i < count; ++i) {
    const EdgeOfElement &w = work[static_cast<size_t>(i)];
    const _EDGE *edge = w.element->edges[w.local_edge];
    // Any order other than 1 is integrated as quadratic, and only then is the third point filled
    // and read.
    const int order = w.element->type->order == 1 ? 1 : 2;
    double points[3][3] = {{edge->start->x, edge->start->y, edge->start->z},
                           {edge->end->x, edge->end->y, edge->end->z},
                           {0.0, 0.0, 0.0}};
    if (order != 1) edge_center_location(w.element, w.local_edge, points[2]);
    // Unknown numbers start at 1, the array at 0.
    A_source[w.unknown - 1] = integral_source_A_on_edge(field, points, order, global_gauss->line);
  }
}

// Averages the local coordinates of the edge's end nodes and maps the result, so on a curved
// element the point lies on the curve and not on the chord. Ends at (-1, -1, -1) and (1, -1, -1)
// give local (0, -1, -1). The node numbers in edge_nodes start at 1, hence the subtraction.
void edge_center_location(_V_ELEMENT *element, int local_edge, double *xyz) {
  const _V_ELEMENT_TYPE *type = element->type;
  const int a = type->edge_nodes[local_edge][0] - 1, b = type->edge_nodes[local_edge][1] - 1;
  double uvw[3];
  for (int c = 0; c < 3; ++c)
    uvw[c] = 0.5 * (type->node_local_coordinates[a][c] + type->node_local_coordinates[b][c]);
  double positions[MAX_V_NODES][3];
  int numbers[MAX_V_NODES];
  _V_ELEMENT_GEOMETRY g{};
  v_element_geometry_of(element, &g, positions, numbers);
  global_position_in_v_element(&g, uvw[0], uvw[1], uvw[2], xyz);
}

double source_A_on_an_edge(_EDGE *edge) {
  double points[3][3] = {{edge->start->x, edge->start->y, edge->start->z},
                         {edge->end->x, edge->end->y, edge->end->z},
                         {0.0, 0.0, 0.0}};
  double sum = 0.0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    // Order 1 leaves the zero third point unread; a curved edge is integrated along its chord.
    sum += s->amplitude * integral_source_A_on_edge(s->field.external, points, 1, global_gauss->line);
  }
  return sum;
}

void surface_integration_of_external_field(_EXTERNAL_FIELD *field, _S_ELEMENT *face, int regularization,
                                           double *edge_values, double *node_flux, double *node_regularization) {
  const _S_ELEMENT_TYPE *type = face->type;
  const int n = type->no_nodes, m = type->no_edges;
  for (int k = 0; k < m; ++k) edge_values[k] = 0.0;
  if (n > 0) {
    for (int j = 0; j < n; ++j) {
      if (node_flux) node_flux[j] = 0.0;
      if (node_regularization) node_regularization[j] = 0.0;
    }
  }
  // A node array that is passed but not wanted still comes back as zeros, since the clearing above
  // does not depend on these switches.
  const bool want_flux = Potential_in_reduced_region == 1 && node_flux != nullptr;
  const bool want_reg = regularization != 0 && node_regularization != nullptr;
  const GAUSSN *rule = *type->gauss;
  double N[MAX_S_NODES], G[MAX_S_NODES][2], E[MAX_S_EDGES][2];
  for (int q = 0; q < rule->no_points; ++q) {
    const double u = rule->p[0][q], v = rule->p[1][q], w = rule->w[q];
    type->shape_functions(u, v, N);
    type->gradient_functions(u, v, G);
    type->edge_functions(u, v, E);
    double x[3] = {0, 0, 0}, tu[3] = {0, 0, 0}, tv[3] = {0, 0, 0};
    for (int j = 0; j < n; ++j) {
      const double X[3] = {face->nodes[j]->x, face->nodes[j]->y, face->nodes[j]->z};
      for (int c = 0; c < 3; ++c) {
        x[c] += N[j] * X[c];
        tu[c] += G[j][0] * X[c];
        tv[c] += G[j][1] * X[c];
      }
    }
    double B[3];
    B_source_field_at_a_point(field, x, B);
    const double Btu = dot3(B, tu), Btv = dot3(B, tv);
    // With E the components of W along u and v, this is (W x B).(tu x tv), so the area factor is
    // already in the tangents and no Jacobian is applied. For tu = (1, 0, 0), tv = (0, 2, 0), B =
    // (0, 3, 0) and E = (1, 0), Btv = 6 and Btu = 0 give 6.
    for (int k = 0; k < m; ++k) edge_values[k] += (E[k][0] * Btv - E[k][1] * Btu) * w;
    // The same product with the gradient of the nodal function in place of W.
    if (want_reg)
      for (int j = 0; j < n; ++j) node_regularization[j] += (G[j][0] * Btv - G[j][1] * Btu) * w;
    if (want_flux) {
      // Left unnormalised: its length is the area factor of the surface, and its direction, hence
      // the sign of the flux, follows the face's u, v orientation.
      const double nrm[3] = {tu[1] * tv[2] - tu[2] * tv[1], tu[2] * tv[0] - tu[0] * tv[2],
                             tu[0] * tv[1] - tu[1] * tv[0]};
      const double flux = dot3(B, nrm);
      for (int j = 0; j < n; ++j) node_flux[j] += N[j] * flux * w;
    }
  }
  for (int k = 0; k < m; ++k) edge_values[k] /= SOURCE_MU0;
  for (int j = 0; j < n; ++j) {
    if (node_flux) node_flux[j] /= SOURCE_MU0;
    if (node_regularization) node_regularization[j] /= SOURCE_MU0;
  }
}

void volume_integration_of_source(_EXTERNAL_FIELD *field, _V_ELEMENT *element, double *edge_values) {
  _V_ELEMENT_TYPE *type = element->type;
  const int m = type->no_edges;
  for (int k = 0; k < m; ++k) edge_values[k] = 0.0;
  double positions[MAX_V_NODES][3];
  int numbers[MAX_V_NODES];
  _V_ELEMENT_GEOMETRY g{};
  v_element_geometry_of(element, &g, positions, numbers);
  const GAUSSN *rule = *type->gauss;
  double rot[MAX_V_EDGES][3];
  for (int q = 0; q < rule->no_points; ++q) {
    const double u = rule->p[0][q], v = rule->p[1][q], w3 = rule->p[2][q], w = rule->w[q];
    // One call yields both the curls of the edge functions and the Jacobian that turns the rule's
    // weight into a volume.
    const double J = Jacobian_and_rotations(&g, u, v, w3, rot);
    double x[3], B[3];
    global_position_in_v_element(&g, u, v, w3, x);
    B_source_field_at_a_point(field, x, B);
    for (int k = 0; k < m; ++k) edge_values[k] += -dot3(rot[k], B) * J * w;
  }
  for (int k = 0; k < m; ++k) edge_values[k] /= SOURCE_MU0;
}

void source_B_at_element_centers() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    _EXTERNAL_FIELD *f = s->field.external;
    // A source added after the first call gets its own table as well.
    if (!centre_table_made || f->B_source == nullptr)
      f->B_source = real_allocate(3UL * (no_v_elements > 0 ? no_v_elements : 1), "external->B_source");
    for (int e = 0; e < no_v_elements; ++e) {
      _V_ELEMENT *el = &v_elements[e];
      // Skipped elements still own their three entries, so the table is indexed directly by
      // element number.
      if (!taken_by_magnetic_rule(el)) continue;
      double c[3];
      element_centre(el, c);
      B_source_field_at_a_point(f, c, &f->B_source[3 * e]);
    }
  }
  centre_table_made = 1;
}

void source_B_at_nodes() {
  int *node_flag = int_allocate(no_nodes > 0 ? no_nodes : 1, "node_flag in source_B_at_nodes");
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    _EXTERNAL_FIELD *f = s->field.external;
    if (!node_table_made || f->B_source_at_nodes == nullptr)
      f->B_source_at_nodes = real_allocate(3UL * (no_nodes > 0 ? no_nodes : 1), "external->B_source_at_nodes");
    // Every source fills its own table, so the nodes must be marked as pending again for each.
    for (int j = 0; j < no_nodes; ++j) node_flag[j] = 1;
    for (int e = 0; e < no_v_elements; ++e) {
      _V_ELEMENT *el = &v_elements[e];
      if (!taken_by_magnetic_rule(el)) continue;
      for (int j = 0; j < el->type->no_nodes; ++j) {
        _NODE *node = el->nodes[j];
        const long k = node - nodes;
        // A node shared by several elements is evaluated once per source, at the first taken
        // element that has it. Node index 5 fills entries 15 to 17.
        if (k < 0 || k >= no_nodes || node_flag[k] == 0) continue;
        double x[3] = {node->x, node->y, node->z};
        B_source_field_at_a_point(f, x, &f->B_source_at_nodes[3 * k]);
        node_flag[k] = 0;
      }
    }
  }
  FREE(&node_flag, "node_flag");
  node_table_made = 1;
}
