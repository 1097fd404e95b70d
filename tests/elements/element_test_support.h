// Shared set-up of the element library tests: the run's rules and types, the
// list of all kinds, and elements mapped from the reference shapes.
#pragma once

#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"

#include <cmath>
#include <array>
#include <functional>
#include <string>
#include <vector>

inline void ensure_element_types() {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_v_element_types_of_orders(1, 1, 0);
}

inline std::vector<_V_ELEMENT_TYPE *> all_volume_types() {
  ensure_element_types();
  return {HEXA_N8E12,   HEXA_N20E12,  HEXA_N20E36,     HEXA_N27E54,   PRISM_N6E9,
          PRISM_N15E9,  TETRA_N4E6,   TETRA_N10E6,     TETRA_N10E18,  TETRA_N10E24,
          PYRAMID_N5E8, PYRAMID_N5E8_PH, PYRAMID_N13E8, PYRAMID_N13E8_PH};
}

inline std::vector<_S_ELEMENT_TYPE *> all_surface_types() {
  ensure_element_types();
  return {QUAD_N4E4,     QUAD_N8E4,     QUAD_N8E10,    QUAD_N9E12,
          TRIANGLE_N3E3, TRIANGLE_N6E3, TRIANGLE_N6E6, TRIANGLE_N6E9};
}

// Edge families whose unknowns are pure circulations along the edge segments.
inline bool interpolating_edges(const _V_ELEMENT_TYPE *t) {
  return t != TETRA_N10E18 && t != TETRA_N10E24;
}
inline bool interpolating_edges(const _S_ELEMENT_TYPE *t) {
  return t != TRIANGLE_N6E6 && t != TRIANGLE_N6E9;
}

// Points inside the reference shape of a volume type (away from the pyramid apex).
inline std::vector<std::array<double, 3>> interior_points(const _V_ELEMENT_TYPE *t) {
  const double c0 = t->center[0], c1 = t->center[1], c2 = t->center[2];
  std::vector<std::array<double, 3>> p = {{c0, c1, c2}};
  if (t->linear_type == HEXA_N8E12)
    p.insert(p.end(), {{0.3, -0.4, 0.7}, {-0.8, 0.2, -0.1}, {0.55, 0.65, -0.9}});
  else if (t->linear_type == PRISM_N6E9)
    p.insert(p.end(), {{0.2, 0.3, 0.5}, {0.6, 0.1, -0.7}, {0.05, 0.8, 0.2}});
  else if (t->linear_type == TETRA_N4E6)
    p.insert(p.end(), {{0.1, 0.2, 0.3}, {0.5, 0.1, 0.2}, {0.05, 0.7, 0.15}});
  else
    p.insert(p.end(), {{0.2, -0.3, 0.4}, {-0.5, 0.1, 0.2}, {0.05, 0.6, 0.3}});
  return p;
}

// An element of the given type whose nodes are the images of the reference
// nodes under a map.
struct TestElement {
  double xyz[27][3];
  int node_numbers[27];
  _ELEMENT_MATERIAL material{};
  _V_ELEMENT_GEOMETRY g{};

  TestElement(_V_ELEMENT_TYPE *type, const std::function<void(const double *, double *)> &map) {
    for (int i = 0; i < type->no_nodes; i++) {
      map(type->node_local_coordinates[i], xyz[i]);
      node_numbers[i] = 101 + i;
    }
    g.number = 7;
    g.type = type;
    g.xyz = xyz;
    g.node_numbers = node_numbers;
    map(type->center, g.centre);
    material.id = 3;
    g.material = &material;
  }
};

// x = A xi + b.
struct AffineMap {
  double A[3][3];
  double b[3];
  void operator()(const double *xi, double *x) const {
    for (int r = 0; r < 3; r++) x[r] = A[r][0] * xi[0] + A[r][1] * xi[1] + A[r][2] * xi[2] + b[r];
  }
  double det() const {
    return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
           A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
           A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
  }
};

inline AffineMap skew_map() {
  return AffineMap{{{1.3, 0.2, -0.1}, {0.1, 0.9, 0.25}, {-0.2, 0.15, 1.1}}, {0.5, -1.0, 2.0}};
}
inline AffineMap identity_map() { return AffineMap{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}; }

