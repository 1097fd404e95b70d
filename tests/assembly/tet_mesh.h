// A structured tetrahedral mesh of a box (each cube cut into six tetrahedra)
// with nodes, unique edges, edge-direction bits and one material, pointed to
// by the global mesh arrays; edge variables numbered 1..edges (ungauged) or
// only on the edges outside a spanning tree of the nodes (tree gauge).
#pragma once
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "dofs/potential.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"

namespace qvmesh {

// Each TetMesh constructor calls this, but the static flag lets the library be set up only once
// per process.
inline void init_element_library() {
  static bool done = false;
  if (done) return;
  create_global_gauss(no_gauss_points_of_1d, no_gauss_points_of_triangle, no_gauss_points_of_tetra);
  set_v_element_types_of_orders(1, 1, 0);
  done = true;
}

// Elements, edges and the material hold raw pointers into the vectors and members of this object,
// so a copy would still point into the original, and resizing a vector afterwards would break the
// links. Each vector gets its final size before addresses into it are taken.
struct TetMesh {
  std::vector<_NODE> node;
  std::vector<_EDGE> edge;
  std::vector<_V_ELEMENT> element;
  std::vector<std::array<_NODE *, 4>> element_nodes;
  std::vector<std::array<_EDGE *, 6>> element_edges;
  std::vector<_POTENTIAL> potential;
  std::vector<_VARIABLE> variable;
  _MAT_PROPERTY material{};
  _LinearProperty sigma{};
  _MagneticProperty law{};
  _LinearProperty mu{};
  _MESHED_MODEL model{};

  // nx x ny x nz cubes of edge length a.
  TetMesh(int nx, int ny, int nz, double a = 0.1, double mu_r = 1.0, double conductivity = 0.0) {
    init_element_library();
    // 0-based node index, i running fastest: with nx = ny = 1, id(1, 0, 1) = (1 * 2 + 0) * 2 + 1 =
    // 5, and that node's number is 6.
    auto id = [&](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i; };
    node.resize((size_t)(nx + 1) * (ny + 1) * (nz + 1));
    for (int k = 0; k <= nz; k++)
      for (int j = 0; j <= ny; j++)
        for (int i = 0; i <= nx; i++) {
          _NODE &n = node[id(i, j, k)];
          n = _NODE{};
          n.x = a * i + 0.013 * a * j;  // slightly sheared
          n.y = a * j;
          n.z = a * k + 0.007 * a * i;
          n.number = id(i, j, k) + 1;
        }
    // Corner b of a cube has bit 0 for x, bit 1 for y and bit 2 for z. Each row walks from corner
    // 0 to 7 along the three axes in another order, so the six tetrahedra share that diagonal.
    // Opposite faces are cut the same way (0-6 and 1-7 across x), which makes neighbouring cubes
    // fit.
    static const int kuhn[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7}, {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};
    _V_ELEMENT_TYPE *type = TETRA_N4E6;
    const double(*L)[3] = type->node_local_coordinates;
    const double ref = orient(L[0], L[1], L[2], L[3]);
    std::map<std::pair<int, int>, int> edge_of;
    std::vector<std::array<int, 4>> tets;
    for (int k = 0; k < nz; k++)
      for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
          int c[8];
          for (int b = 0; b < 8; b++) c[b] = id(i + (b & 1), j + ((b >> 1) & 1), k + ((b >> 2) & 1));
          for (auto &t : kuhn) {
            std::array<int, 4> v{c[t[0]], c[t[1]], c[t[2]], c[t[3]]};
            const double x[4][3] = {{node[v[0]].x, node[v[0]].y, node[v[0]].z},
                                    {node[v[1]].x, node[v[1]].y, node[v[1]].z},
                                    {node[v[2]].x, node[v[2]].y, node[v[2]].z},
                                    {node[v[3]].x, node[v[3]].y, node[v[3]].z}};
            // Half of the axis orders give the opposite orientation; swapping two corners flips
            // the sign to match the reference element.
            if ((orient(x[0], x[1], x[2], x[3]) > 0) != (ref > 0)) std::swap(v[2], v[3]);
            tets.push_back(v);
          }
        }
    element.resize(tets.size());
    element_nodes.resize(tets.size());
    element_edges.resize(tets.size());
    std::vector<std::array<int, 6>> tet_edges(tets.size());
    std::vector<std::pair<int, int>> edge_ends;
    for (size_t e = 0; e < tets.size(); e++)
      for (int q = 0; q < type->no_edges; q++) {
        int s = tets[e][type->edge_nodes[q][0] - 1], t = tets[e][type->edge_nodes[q][1] - 1];
        // The sorted key makes all tetrahedra around an edge find one entry, and fixes its
        // direction from the lower to the higher node.
        auto key = std::make_pair(std::min(s, t), std::max(s, t));
        auto it = edge_of.find(key);
        if (it == edge_of.end()) {
          it = edge_of.emplace(key, (int)edge_ends.size()).first;
          edge_ends.push_back(key);
        }
        tet_edges[e][q] = it->second;
      }
    edge.resize(edge_ends.size());
    for (size_t g = 0; g < edge.size(); g++) {
      edge[g] = _EDGE{};
      edge[g].number = (int)g + 1;
      edge[g].start = &node[edge_ends[g].first];
      edge[g].end = &node[edge_ends[g].second];
    }
    law.type = MAGNETIC_LINEAR;
    law.data = &mu;
    mu.set_value(mu_r * MU0);
    material.id = 1;
    material.magnetic = &law;
    if (conductivity > 0) {
      sigma.set_value(conductivity);
      material.sigma = &sigma;
    }
    for (size_t e = 0; e < tets.size(); e++) {
      _V_ELEMENT &el = element[e];
      el = _V_ELEMENT{};
      el.number = (int)e + 1;
      el.type = type;
      for (int q = 0; q < 4; q++) element_nodes[e][q] = &node[tets[e][q]];
      el.nodes = element_nodes[e].data();
      for (int q = 0; q < 6; q++) {
        _EDGE *g = &edge[tet_edges[e][q]];
        element_edges[e][q] = g;
        // Local edge q uses bit 31 - q, set when the edge starts at the element's own first node
        // for it; q = 2 sets 1u << 29. A clear bit means that the two directions are opposite.
        if (g->start == el.nodes[type->edge_nodes[q][0] - 1]) el.edge_directions[0] |= 1u << (31 - q);
      }
      el.edges = element_edges[e].data();
      el.material = &material;
    }
    model.no_nodes = (int)node.size();
    model.no_edges = (int)edge.size();
    model.no_v_elements = (int)element.size();
    model.nodes = node.data();
    model.edges = edge.data();
    model.v_elements = element.data();
    point_globals();
  }

  // The globals follow the mesh constructed last; call this again to return to an earlier one.
  // They point into this object and hold only while it lives.
  void point_globals() {
    nodes = node.data();
    no_nodes = (int)node.size();
    edges = edge.data();
    no_edges = (int)edge.size();
    v_elements = element.data();
    no_v_elements = (int)element.size();
    s_elements = nullptr;
    no_s_elements = 0;
    input_s_elements = nullptr;
    no_input_s_elements = 0;
    no_gap_elements = 0;
    no_impedance_elements = 0;
    no_thin_conductor_elements = 0;
  }

  // Equation numbers: edges in tree are left without variables when gauged.
  // Nodes get PHI_NODE unknowns after the edges when with_phi is set.
  int number_unknowns(bool tree_gauge, bool with_phi = false) {
    std::vector<char> in_tree(edge.size(), 0);
    if (tree_gauge) {
      std::vector<int> parent(node.size());
      for (size_t i = 0; i < parent.size(); i++) parent[i] = (int)i;
      auto find = [&](int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
      };
      // Union-find over the nodes: an edge that joins two separate sets goes into the tree, one
      // that would close a loop keeps its unknown. One cube has 8 nodes and 19 edges, so 7 are in
      // the tree and 12 remain.
      for (size_t g = 0; g < edge.size(); g++) {
        int a = find((int)(edge[g].start - node.data())), b = find((int)(edge[g].end - node.data()));
        if (a != b) {
          parent[a] = b;
          in_tree[g] = 1;
        }
      }
    }
    // Fresh arrays at full size, so a second call renumbers from 1 and the addresses taken below
    // stay valid. Slots of tree edges and unused nodes stay empty.
    potential.assign(edge.size() + node.size(), _POTENTIAL{});
    variable.assign(edge.size() + node.size(), _VARIABLE{});
    int n = 0;
    for (size_t g = 0; g < edge.size(); g++) {
      edge[g].potential = nullptr;
      if (in_tree[g]) continue;
      variable[g] = _VARIABLE{1.0, ++n, A_EDGE};
      potential[g].count = 1;
      potential[g].variables = &variable[g];
      edge[g].potential = &potential[g];
    }
    for (size_t i = 0; i < node.size(); i++) {
      node[i].potential = nullptr;
      if (!with_phi) continue;
      size_t s = edge.size() + i;
      variable[s] = _VARIABLE{1.0, ++n, PHI_NODE};
      potential[s].count = 1;
      potential[s].variables = &variable[s];
      node[i].potential = &potential[s];
    }
    return n;
  }

  // Triple product, six times the signed volume of a, b, c, d; its sign changes when two points
  // are swapped, and it is zero for a flat tetrahedron.
  static double orient(const double *a, const double *b, const double *c, const double *d) {
    double u[3], v[3], w[3];
    for (int k = 0; k < 3; k++) {
      u[k] = b[k] - a[k];
      v[k] = c[k] - a[k];
      w[k] = d[k] - a[k];
    }
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
  }
};

}  // namespace qvmesh
