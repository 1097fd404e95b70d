// Small meshes built in memory for the topology tests: a model from node
// positions and element node lists, and the settings of a plain magnetic run.
#pragma once
#include <array>
#include <cmath>
#include <vector>

#include "core/blocked_array.h"
#include "elements/jacobian.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "mesh/boundary_faces.h"
#include "mesh/edges.h"
#include "mesh/mesh_test_support.h"
#include "mesh/topology.h"
#include "mesh/topology_services.h"

namespace topotest {

// The list must hold at least type->no_nodes entries, since build_model reads that many without
// looking at its size. Positions are not node numbers: with first_node_number 101, position 1 is
// the node numbered 101.
struct ElementSpec {
  _V_ELEMENT_TYPE *type;
  std::vector<int> nodes;  // 1-based positions in the node array
  int region = 0;          // potential-region code
};

// A model whose arrays come from the named allocators (the node array can
// therefore be grown by the second-order conversion).
inline _MESHED_MODEL *build_model(const std::vector<std::array<double, 3>> &xyz, const std::vector<ElementSpec> &elements,
                                  int mesh_no = 0, int first_node_number = 1) {
  auto *m = static_cast<_MESHED_MODEL *>(CALLOC(1, sizeof(_MESHED_MODEL), "test_model"));
  m->mesh_no = static_cast<unsigned char>(mesh_no);
  m->no_nodes = static_cast<int>(xyz.size());
  m->nodes = static_cast<_NODE *>(CALLOC(xyz.size(), sizeof(_NODE), "nodes"));
  for (size_t i = 0; i < xyz.size(); i++) {
    m->nodes[i].x = xyz[i][0];
    m->nodes[i].y = xyz[i][1];
    m->nodes[i].z = xyz[i][2];
    m->nodes[i].number = first_node_number + static_cast<int>(i);
  }
  m->min_node_no = first_node_number;
  m->max_node_no = first_node_number + static_cast<int>(xyz.size()) - 1;
  m->no_v_elements = static_cast<int>(elements.size());
  m->v_elements = static_cast<_V_ELEMENT *>(CALLOC(elements.size() > 0 ? elements.size() : 1, sizeof(_V_ELEMENT), "v_elements"));
  for (size_t i = 0; i < elements.size(); i++) {
    _V_ELEMENT *v = &m->v_elements[i];
    v->number = static_cast<int>(i) + 1;
    v->type = elements[i].type;
    // The node list comes from the shared pool, not from an allocation of its own, and free_model
    // does not release it.
    v->nodes = static_cast<_NODE **>(get_element_from_blocked_array(v_element_nodes_list, v->type->no_nodes));
    // The list holds addresses inside m->nodes, so code that moves the node array must set them
    // anew.
    for (int k = 0; k < v->type->no_nodes; k++) v->nodes[k] = &m->nodes[elements[i].nodes[k] - 1];
    v->flags = static_cast<uint8_t>(elements[i].region << V_ELEMENT_FLAG_REGION_SHIFT);
  }
  m->min_element_no = 1;
  m->max_element_no = static_cast<int>(elements.size());
  return m;
}

// Call it after build_model, whose node array the lists index from 1. A call replaces the model's
// list rather than adding to it, so give all the elements at once. The numbers from 1000 do not
// meet those of the volume elements while there are fewer than 1000 of these.
inline void add_input_s_elements(_MESHED_MODEL *m, _S_ELEMENT_TYPE *type, const std::vector<std::vector<int>> &lists,
                                 int property_type) {
  m->no_input_s_elements = static_cast<int>(lists.size());
  m->input_s_elements = static_cast<_S_ELEMENT *>(CALLOC(lists.size(), sizeof(_S_ELEMENT), "input_s_elements"));
  for (size_t i = 0; i < lists.size(); i++) {
    _S_ELEMENT *s = &m->input_s_elements[i];
    s->number = 1000 + static_cast<int>(i);
    s->type = type;
    s->property_type = property_type;
    s->nodes = static_cast<_NODE **>(get_element_from_blocked_array(v_element_nodes_list, type->no_nodes));
    for (int k = 0; k < type->no_nodes; k++) s->nodes[k] = &m->nodes[lists[i][k] - 1];
  }
  if (property_type == S_ELEMENT_IMPEDANCE) m->no_impedance_elements = static_cast<int>(lists.size());
}

// The arrays go before the model that holds their addresses. m is a copy of the caller's pointer,
// so the caller must not use its own pointer afterwards. Edges are not freed here.
inline void free_model(_MESHED_MODEL *m) {
  FREE(&m->nodes);
  FREE(&m->v_elements);
  FREE(&m->input_s_elements);
  FREE(&m);
}

// Hexahedra of a structured nx x ny x nz block of unit cells from the origin.
struct Block {
  std::vector<std::array<double, 3>> xyz;
  std::vector<ElementSpec> elements;
};
inline Block hex_block(int nx, int ny, int nz, double h = 1.0) {
  Block b;
  // x runs fastest, then y, then z, in step with the node loop below. With nx = 2 and ny = 1,
  // id(1, 1, 0) = 1 + 1 + 3 * 1 = 5 and id(0, 0, 1) = 1 + 3 * 2 = 7.
  auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
  for (int k = 0; k <= nz; k++)
    for (int j = 0; j <= ny; j++)
      for (int i = 0; i <= nx; i++) b.xyz.push_back({i * h, j * h, k * h});
  // A cell lists its lower face in a turn about z, then the upper face in the same order.
  // HEXA_N8E12 is read at this point, so the element types must be set up before the call.
  for (int k = 0; k < nz; k++)
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++)
        b.elements.push_back({HEXA_N8E12,
                              {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k), id(i, j, k + 1),
                               id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)}});
  return b;
}

// The run settings of the topology passes for a plain magnetic run.
class TopologyRun : public meshtest::MeshRun {
 public:
  TopologyRun() {
    Potential_in_reduced_region = 0;
    Phi_gauge = 0;
    gauge_of_tree_edges = 0;
    far_boundary_condition = 0;
    A_fixed_lines = nullptr;
    no_A_fixed_lines = 0;
    boundary_elements = nullptr;
    no_boundary_elements = 0;
    Ht0_planes = nullptr;
    Bn0_planes = nullptr;
    post_data_file = 0;
    order_of_node_shape_functions = 1;
    order_of_edge_shape_functions = 1;
    metric_matrix = metric_matrix_in_Cartecian;
    boundary_id = 0;
    create_topology_pools();
  }
  // Runs before the MeshRun destructor. The sink pointer is cleared so that later passes do not
  // write to a collector that is gone.
  ~TopologyRun() {
    free_topology_pools();
    boundary_face_sink = nullptr;
    metric_matrix = metric_matrix_in_Cartecian;
  }
};

// Edges of the current chain in chain order.
inline std::vector<_EDGE *> chain() {
  std::vector<_EDGE *> out;
  for (_EDGE *e = edges; e != nullptr; e = e->next) out.push_back(e);
  return out;
}

}  // namespace topotest

namespace topotest {

// Edges of the model, then the current-model globals with edges.
inline void prepare_edges(_MESHED_MODEL *m) {
  // define_edges leaves its result in the globals edges and no_edges. They must be stored in the
  // model before the second set_current_model, which with 1 takes the edges from the model too.
  set_current_model(m, 0);
  define_edges();
  m->edges = edges;
  m->no_edges = no_edges;
  set_current_model(m, 1);
}

// Collects the output faces of define_surface.
struct FaceSink {
  // The global points at this member, so the object must not be copied or moved while in use, and
  // only one collector can be active at a time.
  BOUNDARY_FACE_SINK sink{};
  FaceSink() { boundary_face_sink = &sink; }
  ~FaceSink() {
    boundary_face_sink = nullptr;
    FREE(&sink.records);
  }
  int count(int tag) const {
    int n = 0;
    for (int i = 0; i < sink.count; i++) n += sink.records[i].tag == tag ? 1 : 0;
    return n;
  }
  const BOUNDARY_FACE_RECORD *first(int tag) const {
    for (int i = 0; i < sink.count; i++)
      if (sink.records[i].tag == tag) return &sink.records[i];
    return nullptr;
  }
};

// The tolerance is absolute and taken per axis. If several nodes share a position, the first in
// the array is returned; null if there is none.
inline _NODE *node_at(_MESHED_MODEL *m, double x, double y, double z) {
  for (int i = 0; i < m->no_nodes; i++) {
    _NODE *p = &m->nodes[i];
    if (std::fabs(p->x - x) < 1e-9 && std::fabs(p->y - y) < 1e-9 && std::fabs(p->z - z) < 1e-9) return p;
  }
  return nullptr;
}

// Searches the current global chain, so prepare_edges or define_edges must have run. The ends may
// be given in either order.
inline _EDGE *edge_between(_NODE *a, _NODE *b) {
  for (_EDGE *e = edges; e != nullptr; e = e->next)
    if ((e->start == a && e->end == b) || (e->start == b && e->end == a)) return e;
  return nullptr;
}

inline int edge_interface(const _EDGE *e) { return (e->flags >> EDGE_FLAG_INTERFACE_SHIFT) & 3; }
inline int node_interface(const _NODE *p) { return static_cast<int>((p->state >> NODE_STATE_INTERFACE_SHIFT) & 3u); }

}  // namespace topotest
