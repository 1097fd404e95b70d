// A small mesh with edges for the tests of the numbering, the mesh file and
// the potentials map: the two hexahedra of the fixture "two_hexa_mm" read by
// the native reader, with the edges made here from the element types' edge
// tables (the topology passes are not used).
#pragma once
#include <map>
#include <utility>
#include <vector>

#include "core/bit_array.h"
#include "mesh/mesh_test_support.h"
#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "sources/field_sources.h"

namespace meshtest {

struct EdgeMesh {
  _MESHED_MODEL *model = nullptr;
  std::vector<_EDGE *> owned_edge_lists;
};

// Makes the edges of the model (one array, numbered 1..E in order of first
// use) and the elements' edge lists and direction bits.
inline void build_edges(_MESHED_MODEL *m) {
  std::map<std::pair<_NODE *, _NODE *>, int> index;
  std::vector<std::pair<_NODE *, _NODE *>> ends;
  for (int i = 0; i < m->no_v_elements; i++) {
    _V_ELEMENT *v = &m->v_elements[i];
    for (int k = 0; k < v->type->no_edges; k++) {
      _NODE *a = v->nodes[v->type->edge_nodes[k][0] - 1], *b = v->nodes[v->type->edge_nodes[k][1] - 1];
      auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
      if (index.count(key) == 0) {
        index[key] = static_cast<int>(ends.size());
        ends.push_back({a, b});
      }
    }
  }
  m->no_edges = static_cast<int>(ends.size());
  m->edges = static_cast<_EDGE *>(CALLOC(ends.size(), sizeof(_EDGE), "test edges"));
  for (size_t i = 0; i < ends.size(); i++) {
    m->edges[i].number = static_cast<int>(i) + 1;
    m->edges[i].start = ends[i].first;
    m->edges[i].end = ends[i].second;
  }
  for (int i = 0; i < m->no_v_elements; i++) {
    _V_ELEMENT *v = &m->v_elements[i];
    v->edges = static_cast<_EDGE **>(CALLOC(v->type->no_edges, sizeof(_EDGE *), "test edge list"));
    for (int k = 0; k < v->type->no_edges; k++) {
      _NODE *a = v->nodes[v->type->edge_nodes[k][0] - 1], *b = v->nodes[v->type->edge_nodes[k][1] - 1];
      auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
      _EDGE *e = &m->edges[index[key]];
      v->edges[k] = e;
      set_bit(v->edge_directions, k, e->start == a ? 1 : 0);
    }
  }
}

inline _NODE *node_of(_MESHED_MODEL *m, int number) {
  for (int i = 0; i < m->no_nodes; i++)
    if (m->nodes[i].number == number) return &m->nodes[i];
  return nullptr;
}

inline _EDGE *edge_between(_MESHED_MODEL *m, int a, int b) {
  for (int i = 0; i < m->no_edges; i++) {
    _EDGE *e = &m->edges[i];
    if ((e->start->number == a && e->end->number == b) || (e->start->number == b && e->end->number == a)) return e;
  }
  return nullptr;
}

// Points the current-model globals at the one model.
inline void use_model(_MESHED_MODEL *m) {
  nodes = m->nodes;
  no_nodes = m->no_nodes;
  edges = m->edges;
  no_edges = m->no_edges;
  v_elements = m->v_elements;
  no_v_elements = m->no_v_elements;
  input_s_elements = m->input_s_elements;
  no_input_s_elements = m->no_input_s_elements;
  s_elements = m->s_elements;
  no_s_elements = m->no_s_elements;
}

// The two hexahedra of two_hexa_mm with their edges: nodes 1..12, 20 edges.
// Tree: the x edges from x = 0 to 10 (1-2, 4-3, 5-6, 8-7), the path 2-3,
// 3-7, 7-6 on x = 10 and the x edges to x = 20 (2-9, 3-10, 6-11, 7-12):
// 11 edges, a spanning tree of the 12 nodes. Bn = 0 on the face x = 0
// (edges 1-4, 4-8, 8-5, 5-1).
inline void mark_tree_and_bn0(_MESHED_MODEL *m) {
  const int tree[11][2] = {{1, 2}, {4, 3}, {5, 6}, {8, 7}, {2, 3}, {3, 7}, {7, 6}, {2, 9}, {3, 10}, {6, 11}, {7, 12}};
  const int bn0[4][2] = {{1, 4}, {4, 8}, {8, 5}, {5, 1}};
  for (auto &t : tree) edge_between(m, t[0], t[1])->flags |= EDGE_FLAG_TREE;
  for (auto &t : bn0) edge_between(m, t[0], t[1])->flags |= EDGE_FLAG_BN0;
}

inline void free_edges(_MESHED_MODEL *m) {
  for (int i = 0; i < m->no_v_elements; i++) FREE(&m->v_elements[i].edges);
  FREE(&m->edges);
}

// The fixture read and given its edges, as a magnetostatic run sees it.
struct NumberedMesh {
  MeshRun run;
  _MESHED_MODEL model = make_model();
  NumberedMesh() {
    calculation = CALCULATION{};
    calculation.STATIC = 1;
    run.copy("two_hexa_mm", "pre_geom");
    read_native(&model, "pre_geom");
    build_edges(&model);
    use_model(&model);
  }
  ~NumberedMesh() {
    free_potentials();
    free_edges(&model);
    free_model_arrays(&model);
    cyclics = _CYCLICS{0, nullptr};
  }
};

}  // namespace meshtest
