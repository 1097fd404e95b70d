// Shared set-up of the derived-quantity tests: single mesh elements of every
// kind mapped affinely from their reference shapes, edge values fitted to a
// given vector potential, materials with linear laws, and small hexahedral
// meshes installed as the present mesh arrays.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"

namespace qvq {

inline void ensure_types() {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_v_element_types_of_orders(1, 1, 0);
}

inline std::vector<_V_ELEMENT_TYPE *> all_types() {
  ensure_types();
  return {HEXA_N8E12,   HEXA_N20E12,  HEXA_N20E36,   HEXA_N27E54,     PRISM_N6E9,    PRISM_N15E9,  TETRA_N4E6,
          TETRA_N10E6,  TETRA_N10E18, TETRA_N10E24,  PYRAMID_N5E8,    PYRAMID_N5E8_PH, PYRAMID_N13E8,
          PYRAMID_N13E8_PH};
}

// x = A xi + b.
struct Affine {
  double A[3][3];
  double b[3];
  void operator()(const double *xi, double *x) const {
    for (int r = 0; r < 3; r++) x[r] = A[r][0] * xi[0] + A[r][1] * xi[1] + A[r][2] * xi[2] + b[r];
  }
};
inline Affine skew() { return Affine{{{1.3, 0.2, -0.1}, {0.1, 0.9, 0.25}, {-0.2, 0.15, 1.1}}, {0.5, -1.0, 2.0}}; }

// A linear material (relative permeability mu_r, conductivity sigma, permittivity eps; 0 for none).
struct Material {
  _LinearProperty mu{}, sigma_p{}, eps_p{};
  _MagneticProperty law{};
  _MAT_PROPERTY m{};
  explicit Material(int id = 1, double mu_r = 1.0, double sigma = 0.0, double eps = 0.0, int law_type = 0) {
    mu.set_value(mu_r * MU0);
    law.type = law_type;
    law.data = &mu;
    law.H_and_energy = H_and_energy_MagneticLinear;
    m.id = id;
    m.magnetic = &law;
    if (sigma != 0.0) {
      sigma_p.set_value(sigma);
      m.sigma = &sigma_p;
    }
    if (eps != 0.0) {
      eps_p.set_value(eps);
      m.eps = &eps_p;
    }
  }
  Material(const Material &) = delete;
};

// One mesh element of a type, its nodes the images of the reference nodes.
struct SingleElement {
  _NODE node[27]{};
  _NODE *node_list[27];
  double centre[3];
  _V_ELEMENT e{};
  SingleElement(_V_ELEMENT_TYPE *t, const Affine &map, _MAT_PROPERTY *m, double volume = 0.0) {
    for (int i = 0; i < t->no_nodes; i++) {
      double x[3];
      map(t->node_local_coordinates[i], x);
      node[i].x = x[0], node[i].y = x[1], node[i].z = x[2];
      node[i].number = i + 1;
      node_list[i] = &node[i];
    }
    map(t->center, centre);
    e.number = 1;
    e.type = t;
    e.nodes = node_list;
    e.edge_directions[0] = e.edge_directions[1] = 0xffffffffu;
    e.material = m;
    e.centre = centre;
    e.volume = volume;
  }
  // The element's volume by its own Gauss rule.
  double measure() const {
    _V_ELEMENT_GEOMETRY g;
    double xyz[27][3];
    int nn[27];
    v_element_geometry_of(&e, &g, xyz, nn);
    const GAUSSN *r = *e.type->gauss;
    double V = 0.0;
    for (int p = 0; p < r->no_points; p++) {
      double lg[27][3], inv[9];
      e.type->gradient_functions(r->p[0][p], r->p[1][p], r->p[2][p], lg);
      V += r->w[p] * v_jacobian_openmp(&g, r->p[0][p], r->p[1][p], r->p[2][p], lg, inv);
    }
    return V;
  }
};

// Least squares by Householder QR: x minimises |M x - y| (M rows x cols, row-major).
inline std::vector<double> least_squares(std::vector<double> M, std::vector<double> y, int rows, int cols) {
  for (int k = 0; k < cols; k++) {
    double norm = 0.0;
    for (int i = k; i < rows; i++) norm += M[i * cols + k] * M[i * cols + k];
    norm = std::sqrt(norm);
    const double alpha = M[k * cols + k] > 0 ? -norm : norm;
    std::vector<double> v(rows, 0.0);
    for (int i = k; i < rows; i++) v[i] = M[i * cols + k];
    v[k] -= alpha;
    double vv = 0.0;
    for (int i = k; i < rows; i++) vv += v[i] * v[i];
    if (vv == 0.0) continue;
    for (int j = k; j < cols; j++) {
      double s = 0.0;
      for (int i = k; i < rows; i++) s += v[i] * M[i * cols + j];
      s = 2.0 * s / vv;
      for (int i = k; i < rows; i++) M[i * cols + j] -= s * v[i];
    }
    double s = 0.0;
    for (int i = k; i < rows; i++) s += v[i] * y[i];
    s = 2.0 * s / vv;
    for (int i = k; i < rows; i++) y[i] -= s * v[i];
  }
  std::vector<double> x(cols);
  for (int k = cols - 1; k >= 0; k--) {
    double s = y[k];
    for (int j = k + 1; j < cols; j++) s -= M[k * cols + j] * x[j];
    x[k] = s / M[k * cols + k];
  }
  return x;
}

// Local edge values (signed, as the element's own functions take them) whose
// edge-function field equals the vector field f: fitted at points spread over
// the element (convex combinations of its vertices). Returns the largest
// misfit of the field at the points.
inline double fit_edge_values(const SingleElement &s, const std::function<void(const double *, double *)> &f,
                              double *a) {
  const _V_ELEMENT_TYPE *t = s.e.type;
  const int m = t->no_edges, nv = t->linear_type->no_nodes;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int nn[27];
  v_element_geometry_of(&s.e, &g, xyz, nn);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(0.1, 1.0);
  const int np = 4 * m;
  std::vector<double> M(3 * np * m), y(3 * np);
  std::vector<std::array<double, 3>> pts(np);
  for (int p = 0; p < np; p++) {
    double w[8], sum = 0.0, loc[3] = {0, 0, 0};
    for (int i = 0; i < nv; i++) sum += (w[i] = U(rng));
    for (int i = 0; i < nv; i++)
      for (int k = 0; k < 3; k++) loc[k] += w[i] / sum * t->node_local_coordinates[i][k];
    pts[p] = {loc[0], loc[1], loc[2]};
    double lg[27][3], inv[9], E[54][3], x[3], F[3];
    t->gradient_functions(loc[0], loc[1], loc[2], lg);
    v_jacobian_openmp(&g, loc[0], loc[1], loc[2], lg, inv);
    t->edge_functions(loc[0], loc[1], loc[2], inv, E);
    V_ELEMENT_SHAPE_FUNCTION sf;
    global_position_in_v_element_struct(&g, loc[0], loc[1], loc[2], x, &sf);
    f(x, F);
    for (int k = 0; k < 3; k++) {
      for (int j = 0; j < m; j++) M[(3 * p + k) * m + j] = E[j][k];
      y[3 * p + k] = F[k];
    }
  }
  std::vector<double> sol = least_squares(M, y, 3 * np, m);
  double misfit = 0.0;
  for (int r = 0; r < 3 * np; r++) {
    double s2 = -y[r];
    for (int j = 0; j < m; j++) s2 += M[r * m + j] * sol[j];
    misfit = std::max(misfit, std::fabs(s2));
  }
  for (int j = 0; j < m; j++) a[j] = sol[j];
  return misfit;
}

// A = B0 x r / 2, whose curl is the uniform B0.
inline std::function<void(const double *, double *)> uniform_B_potential(const double *B0) {
  const double b[3] = {B0[0], B0[1], B0[2]};
  return [b](const double *r, double *A) {
    A[0] = 0.5 * (b[1] * r[2] - b[2] * r[1]);
    A[1] = 0.5 * (b[2] * r[0] - b[0] * r[2]);
    A[2] = 0.5 * (b[0] * r[1] - b[1] * r[0]);
  };
}

}  // namespace qvq
