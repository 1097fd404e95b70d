// Curl-curl systems of lowest-order edge elements on a structured grid of
// nx x ny x nz bricks over the unit cube, with n x A = 0 on the boundary.
// Optional extras: a mass term (sigma) making the system definite, the tree
// gauge (edges of a spanning tree removed) and a divergence-free source
// current J = z in a central column, whose load vector is consistent.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "lower_system.h"

namespace qv_grid {

struct EdgeGrid {
  int nx, ny, nz;
  int n_x, n_y, n_z;  // edge counts per direction
  EdgeGrid(int nx_, int ny_, int nz_) : nx(nx_), ny(ny_), nz(nz_) {
    n_x = nx * (ny + 1) * (nz + 1);
    n_y = (nx + 1) * ny * (nz + 1);
    n_z = (nx + 1) * (ny + 1) * nz;
  }
  int edges() const { return n_x + n_y + n_z; }
  int xedge(int i, int j, int k) const { return i + nx * (j + (ny + 1) * k); }
  int yedge(int i, int j, int k) const { return n_x + i + (nx + 1) * (j + ny * k); }
  int zedge(int i, int j, int k) const { return n_x + n_y + i + (nx + 1) * (j + (ny + 1) * k); }
  int node(int i, int j, int k) const { return i + (nx + 1) * (j + (ny + 1) * k); }
  bool boundary_node(int i, int j, int k) const {
    return i == 0 || j == 0 || k == 0 || i == nx || j == ny || k == nz;
  }
  // The 12 edges of brick (i, j, k): x-edges (y, z) = 00, 10, 01, 11, then y, then z.
  void brick_edges(int i, int j, int k, int *e) const {
    for (int b = 0; b < 4; b++) {
      int a1 = b & 1, a2 = b >> 1;
      e[b] = xedge(i, j + a1, k + a2);
      e[4 + b] = yedge(i + a1, j, k + a2);
      e[8 + b] = zedge(i + a1, j + a2, k);
    }
  }
  // Nodes (tail, head) of an edge.
  void edge_nodes(int e, int *tail, int *head) const {
    if (e < n_x) {
      int i = e % nx, r = e / nx, j = r % (ny + 1), k = r / (ny + 1);
      *tail = node(i, j, k);
      *head = node(i + 1, j, k);
    } else if (e < n_x + n_y) {
      int f = e - n_x, i = f % (nx + 1), r = f / (nx + 1), j = r % ny, k = r / ny;
      *tail = node(i, j, k);
      *head = node(i, j + 1, k);
    } else {
      int f = e - n_x - n_y, i = f % (nx + 1), r = f / (nx + 1), j = r % (ny + 1), k = r / (ny + 1);
      *tail = node(i, j, k);
      *head = node(i, j, k + 1);
    }
  }
  bool boundary_edge(int e) const {
    int t, h;
    edge_nodes(e, &t, &h);
    auto on = [&](int nd) {
      int i = nd % (nx + 1), r = nd / (nx + 1), j = r % (ny + 1), k = r / (ny + 1);
      return boundary_node(i, j, k);
    };
    return on(t) && on(h);
  }
};

// Element curl-curl (nu = 1) and mass (sigma) matrices of a brick hx x hy x hz
// in the local edge order of brick_edges, by 2-point Gauss quadrature (exact).
inline void brick_matrices(double hx, double hy, double hz, double K[12][12], double M[12][12]) {
  const double g[2] = {0.5 - 0.5 / std::sqrt(3.0), 0.5 + 0.5 / std::sqrt(3.0)};
  for (int a = 0; a < 12; a++)
    for (int b = 0; b < 12; b++) K[a][b] = M[a][b] = 0;
  double w = hx * hy * hz / 8.0;
  for (int qx = 0; qx < 2; qx++)
    for (int qy = 0; qy < 2; qy++)
      for (int qz = 0; qz < 2; qz++) {
        double u = g[qx], v = g[qy], s = g[qz];
        double N[12][3] = {}, C[12][3] = {};
        auto lin = [](int a, double t) { return a ? t : 1 - t; };
        auto dlin = [](int a) { return a ? 1.0 : -1.0; };
        for (int b = 0; b < 4; b++) {
          int a1 = b & 1, a2 = b >> 1;
          // x-edge: (1/hx) f(y) g(z)
          N[b][0] = lin(a1, v) * lin(a2, s) / hx;
          C[b][1] = lin(a1, v) * dlin(a2) / hz / hx;   // dNx/dz
          C[b][2] = -dlin(a1) / hy * lin(a2, s) / hx;  // -dNx/dy
          // y-edge: (1/hy) f(x) g(z)
          N[4 + b][1] = lin(a1, u) * lin(a2, s) / hy;
          C[4 + b][0] = -lin(a1, u) * dlin(a2) / hz / hy;  // -dNy/dz
          C[4 + b][2] = dlin(a1) / hx * lin(a2, s) / hy;   // dNy/dx
          // z-edge: (1/hz) f(x) g(y)
          N[8 + b][2] = lin(a1, u) * lin(a2, v) / hz;
          C[8 + b][0] = lin(a1, u) * dlin(a2) / hy / hz;   // dNz/dy
          C[8 + b][1] = -dlin(a1) / hx * lin(a2, v) / hz;  // -dNz/dx
        }
        for (int a = 0; a < 12; a++)
          for (int b = 0; b < 12; b++) {
            K[a][b] += w * (C[a][0] * C[b][0] + C[a][1] * C[b][1] + C[a][2] * C[b][2]);
            M[a][b] += w * (N[a][0] * N[b][0] + N[a][1] * N[b][1] + N[a][2] * N[b][2]);
          }
      }
}

// Unknown number of every edge (-1: fixed by the boundary or removed by the gauge).
inline std::vector<int> number_unknowns(const EdgeGrid &G, bool tree_gauge) {
  int ne = G.edges();
  std::vector<char> removed(ne, 0);
  for (int e = 0; e < ne; e++)
    if (G.boundary_edge(e)) removed[e] = 1;
  if (tree_gauge) {
    // Spanning tree of the interior edges with all boundary nodes merged into
    // one grounded node: breadth-first from the ground.
    int nn = (G.nx + 1) * (G.ny + 1) * (G.nz + 1);
    std::vector<std::vector<int>> adj(nn);
    for (int e = 0; e < ne; e++) {
      if (removed[e]) continue;
      int t, h;
      G.edge_nodes(e, &t, &h);
      adj[t].push_back(e);
      adj[h].push_back(e);
    }
    std::vector<char> seen(nn, 0);
    std::vector<int> queue;
    for (int k = 0; k <= G.nz; k++)
      for (int j = 0; j <= G.ny; j++)
        for (int i = 0; i <= G.nx; i++)
          if (G.boundary_node(i, j, k)) {
            int nd = G.node(i, j, k);
            seen[nd] = 1;
            queue.push_back(nd);
          }
    for (size_t q = 0; q < queue.size(); q++) {
      int nd = queue[q];
      for (int e : adj[nd]) {
        int t, h;
        G.edge_nodes(e, &t, &h);
        int other = t == nd ? h : t;
        if (!seen[other]) {
          seen[other] = 1;
          removed[e] = 1;  // tree edge
          queue.push_back(other);
        }
      }
    }
  }
  std::vector<int> number(ne, -1);
  int n = 0;
  for (int e = 0; e < ne; e++)
    if (!removed[e]) number[e] = n++;
  return number;
}

// The curl-curl matrix K (in K.values) and the conductivity term sigma M
// (in C, on the same positions) with sigma(x, y, z) taken at each brick's
// centre; K.rhs is the load of J = z in the column |x - 1/2| < width,
// |y - 1/2| < width (1-based lower profile on the unknown edges).
struct SplitSystem {
  LowerSystem K;
  std::vector<double> C;
};

template <class Sigma>
inline SplitSystem assemble_split(const EdgeGrid &G, bool tree_gauge, Sigma sigma_at, double width = 0.25) {
  double hx = 1.0 / G.nx, hy = 1.0 / G.ny, hz = 1.0 / G.nz;
  double K[12][12], M[12][12];
  brick_matrices(hx, hy, hz, K, M);
  std::vector<int> number = number_unknowns(G, tree_gauge);
  SplitSystem split;
  LowerSystem &S = split.K;
  for (int v : number)
    if (v >= 0) S.n++;
  // Pattern: sorted unique (row, column) keys.
  std::vector<uint64_t> keys;
  keys.reserve((size_t)G.nx * G.ny * G.nz * 78);
  int e[12], u[12];
  for (int k = 0; k < G.nz; k++)
    for (int j = 0; j < G.ny; j++)
      for (int i = 0; i < G.nx; i++) {
        G.brick_edges(i, j, k, e);
        for (int a = 0; a < 12; a++) u[a] = number[e[a]];
        for (int a = 0; a < 12; a++)
          for (int b = 0; b < 12; b++)
            if (u[a] >= 0 && u[b] >= 0 && u[b] <= u[a]) keys.push_back(((uint64_t)u[a] << 32) | (uint32_t)u[b]);
      }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  S.row_head_pointers.assign(S.n + 1, 0);
  S.index.resize(keys.size());
  for (size_t p = 0; p < keys.size(); p++) {
    int r = (int)(keys[p] >> 32);
    S.index[p] = (int)(keys[p] & 0xffffffffu) + 1;
    S.row_head_pointers[r + 1]++;
  }
  for (int r = 0; r < S.n; r++) S.row_head_pointers[r + 1] += S.row_head_pointers[r];
  std::vector<uint64_t>().swap(keys);
  S.values.assign(S.index.size(), 0.0);
  split.C.assign(S.index.size(), 0.0);
  S.rhs.assign(S.n, 0.0);
  auto locate = [&](int r, int c) {
    const int *b = S.index.data() + S.row_head_pointers[r], *f = S.index.data() + S.row_head_pointers[r + 1];
    return (int)(std::lower_bound(b, f, c + 1) - S.index.data());
  };
  for (int k = 0; k < G.nz; k++)
    for (int j = 0; j < G.ny; j++)
      for (int i = 0; i < G.nx; i++) {
        G.brick_edges(i, j, k, e);
        for (int a = 0; a < 12; a++) u[a] = number[e[a]];
        double xc = (i + 0.5) * hx, yc = (j + 0.5) * hy, sigma = sigma_at(xc, yc, (k + 0.5) * hz);
        bool source = std::fabs(xc - 0.5) < width && std::fabs(yc - 0.5) < width;
        for (int a = 0; a < 12; a++) {
          if (u[a] < 0) continue;
          // Load of J = z: the z-edges of the brick get hx hy hz / 4 / hz each.
          if (source && a >= 8) S.rhs[u[a]] += hx * hy / 4.0;
          for (int b = 0; b < 12; b++)
            if (u[b] >= 0 && u[b] <= u[a]) {
              int p = locate(u[a], u[b]);
              S.values[p] += K[a][b];
              split.C[p] += sigma * M[a][b];
            }
        }
      }
  return split;
}

// K + sigma M with one conductivity everywhere.
inline LowerSystem assemble(const EdgeGrid &G, bool tree_gauge, double sigma, double width = 0.25) {
  SplitSystem split = assemble_split(G, tree_gauge, [sigma](double, double, double) { return sigma; }, width);
  for (size_t p = 0; p < split.C.size(); p++) split.K.values[p] += split.C[p];
  return std::move(split.K);
}

}  // namespace qv_grid
