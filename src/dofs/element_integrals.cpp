/*
 * Integrates element matrices and loads over volume elements by Gauss quadrature. Node positions
 * are first copied into a local buffer; at each Gauss point the Jacobian routine then supplies the
 * weight and the inverse matrix that turns local derivatives into gradients or curls. One template
 * loop serves the nodal gradient matrices and another the edge curl matrices, the caller's
 * function object supplying the integrand. Matrices are packed lower triangles by rows, in the
 * element's own edge orientation; signs are applied later, when they are scattered. Working
 * storage is on the stack, bounded by the size check made on copying the nodes.
 */
#include "dofs/element_scatter.h"

#include "core/exit.h"
#include "core/files.h"
#include "core/vector.h"
#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/meshed_model.h"

namespace {

// Sizes of the stack buffers in this file. An element type with more nodes or edges needs larger
// values here, otherwise the Geometry constructor stops the run.
constexpr int MAX_NODES = 27, MAX_EDGES = 54;

// The element's node positions in the caller's buffer, as the element library reads them.
struct Geometry {
  // g refers to this buffer, so the object has to outlive every use of g and is handed on by
  // reference.
  double xyz[MAX_NODES][3];
  _V_ELEMENT_GEOMETRY g;
  explicit Geometry(const _V_ELEMENT *e) {
    const _V_ELEMENT_TYPE *type = e->type;
    // Tested before the copy below, which would otherwise run past xyz; the edge limit protects
    // the curl arrays of the functions that build a Geometry first.
    if (type->no_nodes > MAX_NODES || type->no_edges > MAX_EDGES) {
      error_message("*** Error: element %d has more nodes or edges than the element buffers hold. Job stops.\n",
                    e->number);
      EXIT(1);
    }
    for (int i = 0; i < type->no_nodes; i++) {
      xyz[i][0] = e->nodes[i]->x;
      xyz[i][1] = e->nodes[i]->y;
      xyz[i][2] = e->nodes[i]->z;
    }
    g = _V_ELEMENT_GEOMETRY{e->number, e->type, xyz, nullptr, {0, 0, 0}, 0.0, nullptr};
  }
};

// Sums product(grad N_j, grad N_k, pos) x J x weight over the Gauss points into the packed matrix.
// pos holds the point's coordinates only when need_position is set, and zeros otherwise.
template <class Product>
int nodal_matrix(const _V_ELEMENT *element, double *matrix, double *volume, bool need_position, Product product) {
  Geometry geo(element);
  const _V_ELEMENT_TYPE *type = element->type;
  const int nn = type->no_nodes, count = nn * (nn + 1) / 2;
  for (int k = 0; k < count; k++) matrix[k] = 0.0;
  double lg[MAX_NODES][3], inv[9], grad[MAX_NODES][3], phi[MAX_NODES], pos[3] = {0, 0, 0};
  const GAUSSN *g = *type->gauss;
  double V = 0.0;
  for (int p = 0; p < g->no_points; p++) {
    const double u = g->p[0][p], v = g->p[1][p], w = g->p[2][p];
    type->gradient_functions(u, v, w, lg);
    // Has to precede the gradient call, which uses the inverse matrix inv obtained here.
    const double Jw = v_jacobian_openmp(&geo.g, u, v, w, lg, inv) * g->w[p];
    gradient_func_of_v_element(nn, lg, inv, grad);
    if (need_position) {
      type->geometry_functions(u, v, w, phi);
      pos[0] = pos[1] = pos[2] = 0.0;
      for (int i = 0; i < nn; i++)
        for (int d = 0; d < 3; d++) pos[d] += phi[i] * geo.xyz[i][d];
    }
    // The weighted Jacobians alone add up to the integral of 1, the element volume.
    V += Jw;
    int at = 0;
    // Running through j and k <= j in this order fills the packed positions one after the other:
    // entry (2, 1) is at 2*3/2 + 1 = 4, and 4 nodes give 10 entries.
    for (int j = 0; j < nn; j++)
      for (int k = 0; k <= j; k++) matrix[at++] += product(grad[j], grad[k], pos) * Jw;
  }
  *volume = V;
  return count;
}

}  // namespace

int grad_grad_matrix(const _V_ELEMENT *element, double *matrix, double *volume) {
  return nodal_matrix(element, matrix, volume, false,
                      [](const double *gj, const double *gk, const double *) { return scalar_product(gj, gk); });
}

int grad_grad_matrix_tensor(const _V_ELEMENT *element, const _LinearProperty *P, double *matrix, double *volume) {
  // The position is interpolated only for a cylindrical tensor, whose axes turn from point to
  // point.
  return nodal_matrix(element, matrix, volume, P->cylindrical() == 1,
                      [P](const double *gj, const double *gk, const double *pos) {
                        // The tensor acts on the row gradient j. Only entries with k <= j are
                        // stored, so they stand for the whole matrix only when the tensor is
                        // symmetric.
                        double pg[3];
                        tensor_vector(P, gj, pos, pg);
                        return scalar_product(gk, pg);
                      });
}

namespace {

// The permeability of an element of a linear magnetic law; any other law
// stops the run naming the element.
double linear_permeability(const _V_ELEMENT *element) {
  // The type test comes before the cast below: the data pointer is a _LinearProperty only for a
  // linear law.
  const _MAT_PROPERTY *m = element->material;
  if (m == nullptr || m->magnetic == nullptr || m->magnetic->type != MAGNETIC_LINEAR) {
    error_message("*** Error: element %d has no linear magnetic law. Job stops.\n", element->number);
    EXIT(1);
  }
  return static_cast<const _LinearProperty *>(m->magnetic->data)->value();
}

// Calls f(rot, J x weight, u, v, w) at each Gauss point (u, v, w) of the
// element's rule, rot holding the curls of its edge functions there.
template <class F>
void for_each_curl_point(const _V_ELEMENT *element, Geometry &geo, F f) {
  // The element sizes were checked when geo was built, so rot and lg are large enough here. The
  // Jacobian call comes before the curls because they need inv.
  const _V_ELEMENT_TYPE *type = element->type;
  double lg[MAX_NODES][3], inv[9], rot[MAX_EDGES][3];
  const GAUSSN *g = *type->gauss;
  for (int p = 0; p < g->no_points; p++) {
    const double u = g->p[0][p], v = g->p[1][p], w = g->p[2][p];
    type->gradient_functions(u, v, w, lg);
    const double Jw = v_jacobian_openmp(&geo.g, u, v, w, lg, inv) * g->w[p];
    type->rotation_functions(u, v, w, inv, rot);
    f(rot, Jw, u, v, w);
  }
}

}  // namespace

void isotropic_linear_element_h_matrix(const _V_ELEMENT *element, double *matrix, int *count) {
  Geometry geo(element);
  const _V_ELEMENT_TYPE *type = element->type;
  const double mu = linear_permeability(element);
  const int ne = type->no_edges;
  *count = ne * (ne + 1) / 2;
  for (int k = 0; k < *count; k++) matrix[k] = 0.0;
  for_each_curl_point(element, geo, [&](const double (*rot)[3], double Jw, double, double, double) {
    int at = 0;
    for (int j = 0; j < ne; j++)
      for (int k = 0; k <= j; k++) matrix[at++] += scalar_product(rot[j], rot[k]) * Jw / mu;
  });
}

void linear_element_h_matrix(const _V_ELEMENT *element, double *matrix, int *count) {
  const _MAT_PROPERTY *m = element->material;
  if (m == nullptr || m->magnetic == nullptr || m->magnetic->type != MAGNETIC_LINEAR) {
    error_message("*** Error: element %d has no linear magnetic law. Job stops.\n", element->number);
    EXIT(1);
  }
  const _LinearProperty *mu = static_cast<const _LinearProperty *>(m->magnetic->data);
  if (mu->kind() != 1) {
    error_message("*** Error: element %d: a complex permeability has no real curl-curl matrix. Job stops.\n",
                  element->number);
    EXIT(1);
  }
  // A scalar permeability takes the shorter path, which divides by mu instead of applying an
  // inverse tensor for every row.
  if (!mu->anisotropic()) return isotropic_linear_element_h_matrix(element, matrix, count);
  // A tensor in its coordinate system: entry (j, k) = curl w_k . (mu^-1 curl w_j),
  // the frame of a cylindrical system taken at each Gauss point.
  Geometry geo(element);
  const _V_ELEMENT_TYPE *type = element->type;
  const int ne = type->no_edges, nn = type->no_nodes;
  const bool cylindrical = mu->cylindrical() == 1;
  *count = ne * (ne + 1) / 2;
  for (int k = 0; k < *count; k++) matrix[k] = 0.0;
  double phi[MAX_NODES];
  for_each_curl_point(element, geo, [&](const double (*rot)[3], double Jw, double u, double v, double w) {
    double pos[3] = {0.0, 0.0, 0.0};
    if (cylindrical) {
      type->geometry_functions(u, v, w, phi);
      for (int i = 0; i < nn; i++)
        for (int d = 0; d < 3; d++) pos[d] += phi[i] * geo.xyz[i][d];
    }
    int at = 0;
    for (int j = 0; j < ne; j++) {
      double h[3];
      // mu^-1 curl w_j is formed once per row and reused for all columns k <= j. pos stays zero
      // unless the system is cylindrical.
      inv_tensor_vector(mu, rot[j], pos, h);
      for (int k = 0; k <= j; k++) matrix[at++] += scalar_product(rot[k], h) * Jw;
    }
  });
}

void isotropic_linear_element_load(const _V_ELEMENT *element, double *load) {
  Geometry geo(element);
  const _V_ELEMENT_TYPE *type = element->type;
  const double mu = linear_permeability(element);
  const int ne = type->no_edges;
  double a[MAX_EDGES];
  for (int j = 0; j < ne; j++) {
    load[j] = 0.0;
    // The sign turns the global edge value into the element's local direction, matching rot. load
    // is not signed in return, so it stays in local orientation and a caller adding it to global
    // equations has to apply edge_sign itself.
    a[j] = edge_sign(element->edge_directions, j) * A_on_an_edge(0, element->edges[j]);
  }
  for_each_curl_point(element, geo, [&](const double (*rot)[3], double Jw, double, double, double) {
    // Curl A is summed first and then multiplied with each edge's curl, which gives the
    // matrix-vector product with work proportional to ne per point and without building the
    // matrix.
    double curl[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < ne; j++)
      for (int d = 0; d < 3; d++) curl[d] += a[j] * rot[j][d];
    for (int j = 0; j < ne; j++) load[j] += scalar_product(rot[j], curl) * Jw / mu;
  });
}
