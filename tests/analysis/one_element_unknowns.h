// One volume element whose edges and nodes each hold an unknown of their own
// (the edges first, then the nodes: unknown i + 1 with coefficient c[i]),
// installed as the whole mesh of the mesh globals while the record lives.
#pragma once

#include <cstdint>
#include <vector>

#include "dofs/potential.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"

namespace qv_test {

// The element types and their Gauss rules, once per test program.
inline void ensure_element_types() {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  static const bool types = (set_v_element_types_of_orders(1, 1, 0), true);
  (void)types;
}

// The edge functions of the type (identity Jacobian) and the gradients of
// its node functions at local point p.
inline void element_functions(const _V_ELEMENT_TYPE *type, const double *p, double E[][3], double G[][3]) {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  type->edge_functions(p[0], p[1], p[2], identity, E);
  type->gradient_functions(p[0], p[1], p[2], G);
}

class OneElementUnknowns {
 public:
  OneElementUnknowns(_V_ELEMENT_TYPE *type, const std::vector<double> &coefficients, uint8_t node_flags = 0)
      : ne(type->no_edges), nn(type->no_nodes), size(ne + nn), c(coefficients), variable_((size_t)size),
        potential_((size_t)size), node_((size_t)nn), edge_((size_t)ne), element_edges_((size_t)ne),
        element_nodes_((size_t)nn) {
    c.resize((size_t)size, 1.0);
    for (int i = 0; i < size; i++) {
      variable_[(size_t)i] = {c[(size_t)i], i + 1, i < ne ? A_EDGE : PHI_NODE};
      potential_[(size_t)i] = {1, &variable_[(size_t)i], nullptr, 0, 0, nullptr, nullptr};
    }
    for (int n = 0; n < nn; n++) {
      node_[(size_t)n].potential = &potential_[(size_t)(ne + n)];
      node_[(size_t)n].flags = node_flags;
      element_nodes_[(size_t)n] = &node_[(size_t)n];
    }
    for (int e = 0; e < ne; e++) {
      edge_[(size_t)e].start = &node_[(size_t)type->edge_nodes[e][0] - 1];
      edge_[(size_t)e].end = &node_[(size_t)type->edge_nodes[e][1] - 1];
      edge_[(size_t)e].potential = &potential_[(size_t)e];
      element_edges_[(size_t)e] = &edge_[(size_t)e];
    }
    element_ = {};
    element_.type = type;
    element_.nodes = element_nodes_.data();
    element_.edges = element_edges_.data();
    nodes = node_.data(), no_nodes = nn, edges = edge_.data(), no_edges = ne;
    v_elements = &element_, no_v_elements = 1;
  }
  ~OneElementUnknowns() {
    nodes = saved_nodes_, no_nodes = saved_no_nodes_, edges = saved_edges_, no_edges = saved_no_edges_;
    v_elements = saved_elements_, no_v_elements = saved_no_elements_;
  }
  OneElementUnknowns(const OneElementUnknowns &) = delete;
  OneElementUnknowns &operator=(const OneElementUnknowns &) = delete;

  const int ne, nn, size;  // edges, nodes, unknowns
  std::vector<double> c;   // coefficients: edges, then nodes

 private:
  _NODE *const saved_nodes_ = nodes;
  _EDGE *const saved_edges_ = edges;
  _V_ELEMENT *const saved_elements_ = v_elements;
  const int saved_no_nodes_ = no_nodes, saved_no_edges_ = no_edges, saved_no_elements_ = no_v_elements;
  std::vector<_VARIABLE> variable_;
  std::vector<_POTENTIAL> potential_;
  std::vector<_NODE> node_;
  std::vector<_EDGE> edge_;
  std::vector<_EDGE *> element_edges_;
  std::vector<_NODE *> element_nodes_;
  _V_ELEMENT element_{};
};

}  // namespace qv_test
