// Fixtures of the nonlinear element tests: a B-H curve with its isotropic
// law, and one volume element of a chosen type whose edges carry the
// unknowns 1..n, so that the solution vector is the element's edge values
// up to the edge-direction signs.
#pragma once
#include <utility>
#include <vector>

#include "dofs/potential.h"
#include "elements/element_types.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "materials/b_h_curve.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "tet_mesh.h"

namespace qvnl {

// A soft-iron curve: slopes dH/dB rising from 200 to 40000 A/m/T, all below
// 1/mu0, so the law's tangent is never clamped.
struct IronCurve {
  std::vector<double> H{0.0, 100.0, 200.0, 500.0, 2000.0, 10000.0};
  std::vector<double> B{0.0, 0.5, 1.0, 1.4, 1.7, 1.9};
  std::vector<double> energy = std::vector<double>(6, 0.0);
  B_H_CURVE curve{};
  IronCurve() { set(H, B); }
  // Replaces the points (the first at the origin, both columns rising).
  void set(std::vector<double> h, std::vector<double> b) {
    H = std::move(h);
    B = std::move(b);
    energy.assign(H.size(), 0.0);
    curve.id = 1;
    curve.n = (int)H.size();
    curve.H = H.data();
    curve.B = B.data();
    curve.energy = energy.data();
    make_b_h_curve(&curve);
  }
};

// A material with the isotropic B-H law on the curve.
struct IronMaterial {
  IronCurve iron;
  IsotropicNonlinear data{};
  _MagneticProperty law{};
  _MAT_PROPERTY material{};
  IronMaterial() {
    data.curve_id = 1;
    data.curve = &iron.curve;
    law.type = MAGNETIC_ISOTROPIC_NONLINEAR;
    law.data = &data;
    law.H_and_dHdB = H_and_dHdB_IsotropicNonlinear;
    law.H_and_nu = H_and_nu_IsotropicNonlinear;
    law.B_and_dHdB = B_and_dHdB_IsotropicNonlinear;
    law.H_and_energy = H_and_energy_IsotropicNonlinear;
    law.dHdB_change = dHdB_change_IsotropicNonlinear;
    material.id = 7;
    material.magnetic = &law;
  }
};

// One element of the type, nodes at its local coordinates scaled to about
// 0.1 m and mildly distorted; edge i carries unknown i + 1; bit i of `bits`
// (counted from the most significant bit) is the direction bit of edge i.
struct SingleElement {
  std::vector<_NODE> node;
  std::vector<_NODE *> node_ptr;
  std::vector<_EDGE> edge;
  std::vector<_EDGE *> edge_ptr;
  std::vector<_POTENTIAL> potential;
  std::vector<_VARIABLE> variable;
  double centre[3] = {0, 0, 0};
  _V_ELEMENT element{};
  int n = 0;

  SingleElement(_V_ELEMENT_TYPE *type, _MAT_PROPERTY *material, unsigned long long bits) {
    qvmesh::init_element_library();
    const int nn = type->no_nodes;
    n = type->no_edges;
    node.resize(nn);
    node_ptr.resize(nn);
    for (int i = 0; i < nn; i++) {
      const double *l = type->node_local_coordinates[i];
      node[i] = _NODE{};
      node[i].x = 0.05 * (l[0] + 0.08 * l[1] * l[2]);
      node[i].y = 0.05 * (l[1] + 0.06 * l[0]);
      node[i].z = 0.05 * (l[2] + 0.05 * l[0] * l[1]);
      node[i].number = i + 1;
      node_ptr[i] = &node[i];
    }
    edge.resize(n);
    edge_ptr.resize(n);
    potential.resize(n);
    variable.resize(n);
    for (int i = 0; i < n; i++) {
      variable[i] = _VARIABLE{1.0, i + 1, A_EDGE};
      potential[i] = _POTENTIAL{};
      potential[i].count = 1;
      potential[i].variables = &variable[i];
      edge[i] = _EDGE{};
      edge[i].number = i + 1;
      edge[i].potential = &potential[i];
      edge_ptr[i] = &edge[i];
    }
    element.number = 1;
    element.type = type;
    element.nodes = node_ptr.data();
    element.edges = edge_ptr.data();
    element.edge_directions[0] = (uint32_t)(bits >> 32);
    element.edge_directions[1] = (uint32_t)bits;
    element.material = material;
    element.centre = centre;
  }
  double sign(int i) const {
    const uint32_t w = element.edge_directions[i >> 5];
    return ((w >> (31 - (i & 31))) & 1u) ? 1.0 : -1.0;
  }
};

// Settings of a nonlinear pass, restored on destruction.
struct NonLinearSettings {
  _NON_LINEAR_ITERATION controls{};
  _NON_LINEAR_ITERATION *saved = non_linear_iteration;
  int saved_points = use_mat_property_at_gauss_points;
  double *saved_solution = solution;
  NonLinearSettings(int method, int gauss_mode) {
    controls.method = method;
    controls.RELAXATION = 1.0;
    non_linear_iteration = &controls;
    use_mat_property_at_gauss_points = gauss_mode;
  }
  ~NonLinearSettings() {
    non_linear_iteration = saved;
    use_mat_property_at_gauss_points = saved_points;
    solution = saved_solution;
  }
};

}  // namespace qvnl
