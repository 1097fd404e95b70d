// Shared set-up of the mesh generation tests: a scratch run directory with
// the element types and the mesh pools, reading a control-input fragment,
// and the checks every generated model must pass before pre-processing
// (valid node references, positive Jacobians, element volumes).
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "boundary/cyclic.h"
#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "mesh/mesh_pools.h"
#include "mesh/meshed_model.h"
#include "mesh_io/mesh_file_type.h"
#include "test_support.h"

namespace mgtest {

// A run directory with the settings of a plain run, element types of the
// given node order and the mesh pools.
class GenRun : public qvtest::RunDirectory {
 public:
  explicit GenRun(int node_order = 1) {
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    order_of_node_shape_functions = node_order;
    order_of_edge_shape_functions = 1;
    set_v_element_types_of_orders(node_order, 1, 0);
    set_s_element_types_of_orders(node_order, 1);
    geometry_2D = _GEOMETRY_2D{};
    input_mesh_file_type = _INPUT_MESH_FILE_TYPE{};
    pre_mesh_file = 2;
    unit_of_pre_mesh = 0;
    without_mesh = 0;
    number_of_meshes = 1;
    distance_for_judgement = 1.0e-4;
    distance_for_judgement2 = 1.0e-8;
    create_mesh_input_pools();
    KavIO::setCheckFile(ffile_check->fp);
  }
  ~GenRun() {
    free_mesh_input_pools();
    order_of_node_shape_functions = 1;
    set_v_element_types_of_orders(1, 1, 0);
  }
  void write(const std::string &name, const std::string &text) const { qvtest::write_text(path(name), text); }
  // Opens a control input holding the text for the section readers.
  void open_control_input(const std::string &text) const {
    write("input", text);
    ffile_open(ffile_control_input, "r");
  }
};

inline std::vector<int> numbers_of(_NODE **list, int n) {
  std::vector<int> v;
  for (int i = 0; i < n; i++) v.push_back(list[i]->number);
  return v;
}

// Volume of an element by the current rule of its type, with the smallest
// Jacobian determinant met at a rule point.
struct Volume {
  double volume = 0.0;
  double min_jacobian = 0.0;
};

inline Volume element_volume(const _V_ELEMENT *e) {
  const int n = e->type->no_nodes;
  double xyz[27][3];
  for (int a = 0; a < n; a++) {
    xyz[a][0] = e->nodes[a]->x;
    xyz[a][1] = e->nodes[a]->y;
    xyz[a][2] = e->nodes[a]->z;
  }
  _V_ELEMENT_GEOMETRY g{};
  g.number = e->number;
  g.type = e->type;
  g.xyz = xyz;
  const GAUSSN *rule = *e->type->gauss;
  Volume v;
  v.min_jacobian = INFINITY;
  for (int k = 0; k < rule->no_points; k++) {
    double lg[27][3], inv[9];
    const double u = rule->p[0][k], s = rule->p[1][k], w = rule->p[2][k];
    e->type->gradient_functions(u, s, w, lg);
    const double det = v_jacobian(&g, u, s, w, lg, inv);
    v.volume += rule->w[k] * det;
    v.min_jacobian = std::fmin(v.min_jacobian, det);
  }
  return v;
}

// What pre-processing needs of a model: node numbers 1..n in array order
// (sorted), element numbers in range, every node pointer inside the node
// array, positive Jacobians. Returns the summed volume.
inline double check_model(const _MESHED_MODEL &m) {
  for (int i = 0; i < m.no_nodes; i++) {
    EXPECT_GE(m.nodes[i].number, m.min_node_no);
    EXPECT_LE(m.nodes[i].number, m.max_node_no);
    if (i > 0) {
      EXPECT_LT(m.nodes[i - 1].number, m.nodes[i].number);
    }
  }
  double total = 0.0;
  for (int e = 0; e < m.no_v_elements; e++) {
    const _V_ELEMENT *el = &m.v_elements[e];
    EXPECT_GE(el->number, m.min_element_no);
    EXPECT_LE(el->number, m.max_element_no);
    EXPECT_GE(el->material_id, 1);
    for (int a = 0; a < el->type->no_nodes; a++) {
      const _NODE *p = el->nodes[a];
      EXPECT_TRUE(p >= m.nodes && p < m.nodes + m.no_nodes) << "element " << el->number << " node " << a;
    }
    Volume v = element_volume(el);
    EXPECT_GT(v.min_jacobian, 0.0) << "element " << el->number;
    EXPECT_GT(v.volume, 0.0) << "element " << el->number;
    total += v.volume;
  }
  return total;
}

struct Element {
  int number, code, material;
  std::vector<int> nodes;
  bool operator==(const Element &o) const {
    return number == o.number && code == o.code && material == o.material && nodes == o.nodes;
  }
};
inline std::ostream &operator<<(std::ostream &s, const Element &e) {
  s << "{" << e.number << " " << e.code << " " << e.material << " :";
  for (int n : e.nodes) s << " " << n;
  return s << "}";
}

struct Native {
  std::map<int, std::array<double, 3>> nodes;
  std::vector<int> node_order;
  std::vector<Element> elements;
};

// Reads the native text the extrusion writes (one GRID and one CONC block).
inline Native parse(const std::string &text) {
  Native m;
  std::istringstream in(text);
  std::string line;
  enum { NONE, GRID, CONC } block = NONE;
  std::vector<long> pending;
  while (std::getline(in, line)) {
    if (line == "GRID    (I12,3E16.8)") {
      block = GRID;
      continue;
    }
    if (line == "CONC    (8I12)") {
      block = CONC;
      continue;
    }
    if (line == "      -1") {
      block = NONE;
      continue;
    }
    std::istringstream f(line);
    if (block == GRID) {
      int n;
      std::array<double, 3> x;
      f >> n >> x[0] >> x[1] >> x[2];
      m.nodes[n] = x;
      m.node_order.push_back(n);
    } else if (block == CONC) {
      long v;
      while (f >> v) pending.push_back(v);
      while (pending.size() >= 3 && pending.size() >= 3 + static_cast<size_t>(pending[1] % 100)) {
        Element e{static_cast<int>(pending[0]), static_cast<int>(pending[1]), static_cast<int>(pending[2]), {}};
        const size_t n = static_cast<size_t>(e.code % 100);
        for (size_t i = 0; i < n; i++) e.nodes.push_back(static_cast<int>(pending[3 + i]));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(3 + n));
        m.elements.push_back(e);
      }
    }
  }
  return m;
}

}  // namespace mgtest
