// Second-order tetrahedra of the five-per-cell split on their own node
// numbering: corners, then the mid-nodes of the cell edges along x, y and z,
// then the centres of the cell faces normal to x, y and z (a face diagonal's
// mid-point is its face's centre, whichever diagonal a cell draws).
#include <cstdint>

#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "mesh/mesh_pools.h"
#include "mesh/meshed_model.h"
#include "meshgen/block_cells.h"
#include "meshgen/block_grid.h"
#include "meshgen/block_mesh_second_order.h"

namespace {

using namespace block_cells;

// Local edges of the 10-node tetrahedron, in the order of its mid-nodes.
constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {1, 3}};

// Starts and extents of the seven blocks of nodes.
struct Blocks {
  int64_t nx, ny, nz;
  int64_t start[7];
  void set() {
    const int64_t size[7] = {(nx + 1) * (ny + 1) * (nz + 1),
                             nx * (ny + 1) * (nz + 1),
                             (nx + 1) * ny * (nz + 1),
                             (nx + 1) * (ny + 1) * nz,
                             (nx + 1) * ny * nz,
                             nx * (ny + 1) * nz,
                             nx * ny * (nz + 1)};
    start[0] = 0;
    for (int b = 1; b < 7; b++) start[b] = start[b - 1] + size[b - 1];
  }
  // Index of node (i, j, k) of block b, whose i range has ni values and j range nj.
  int64_t at(int b, int64_t ni, int64_t nj, int64_t i, int64_t j, int64_t k) const {
    return start[b] + i + ni * (j + nj * k);
  }
  int64_t corner(int64_t i, int64_t j, int64_t k) const { return at(0, nx + 1, ny + 1, i, j, k); }
  // Mid-point of two corners (X, Y, Z offsets in cell (i, j, k)): an edge
  // mid-node or a face centre.
  int64_t middle(int64_t i, int64_t j, int64_t k, int a, int b) const {
    const int ax = a & 1, ay = (a >> 1) & 1, az = (a >> 2) & 1;
    const int bx = b & 1, by = (b >> 1) & 1, bz = (b >> 2) & 1;
    const bool dx = ax != bx, dy = ay != by, dz = az != bz;
    if (dx && !dy && !dz) return at(1, nx, ny + 1, i, j + ay, k + az);
    if (!dx && dy && !dz) return at(2, nx + 1, ny, i + ax, j, k + az);
    if (!dx && !dy && dz) return at(3, nx + 1, ny + 1, i + ax, j + ay, k);
    if (!dx && dy && dz) return at(4, nx + 1, ny, i + ax, j, k);
    if (dx && !dy && dz) return at(5, nx, ny + 1, i, j + ay, k);
    return at(6, nx, ny, i, j, k + az);  // dx && dy && !dz: the split draws no body diagonal
  }
};

}  // namespace

void generate_block_mesh_Q_tetra(_MESHED_MODEL *model) {
  _BLOCK_GRID g{};
  block_grid(&g);
  const int nx = g.n[0], ny = g.n[1], nz = g.n[2];
  const int64_t L = block_add(block_add(block_mul(int64_t{nx} + 1, int64_t{ny} + 1), block_mul(int64_t{nx} + 1, ny)),
                              block_mul(nx, int64_t{ny} + 1));
  const int64_t nodes_made = block_add(block_mul(block_add(block_mul(nx, ny), L), int64_t{nz} + 1), block_mul(L, nz));
  const int64_t elements_made = block_mul(block_mul(block_mul(nx, ny), nz), 5);
  const int no_nodes_made = block_mesh_size(nodes_made, elements_made);
  const int no_elements = static_cast<int>(elements_made);

  _NODE *list = static_cast<_NODE *>(CALLOC(no_nodes_made, sizeof(_NODE), "nodes"));
  _V_ELEMENT *elements = static_cast<_V_ELEMENT *>(CALLOC(no_elements, sizeof(_V_ELEMENT), "v_elements"));
  for (int e = 0; e < no_elements; e++)
    elements[e].nodes = static_cast<_NODE **>(get_element_from_blocked_array(v_element_nodes_list, 10));

  const double *x = g.c[0], *y = g.c[1], *z = g.c[2];
  auto xm = [x](int i) { return (x[i] + x[i + 1]) / 2.0; };
  auto ym = [y](int j) { return (y[j] + y[j + 1]) / 2.0; };
  auto zm = [z](int k) { return (z[k] + z[k + 1]) / 2.0; };
  int number = 0;
  auto put = [&](double px, double py, double pz) {
    set_node(&list[number], number + 1, px, py, pz);
    number++;
  };
  for (int k = 0; k <= nz; k++)
    for (int j = 0; j <= ny; j++)
      for (int i = 0; i <= nx; i++) put(x[i], y[j], z[k]);
  for (int k = 0; k <= nz; k++)
    for (int j = 0; j <= ny; j++)
      for (int i = 0; i < nx; i++) put(xm(i), y[j], z[k]);
  for (int k = 0; k <= nz; k++)
    for (int j = 0; j < ny; j++)
      for (int i = 0; i <= nx; i++) put(x[i], ym(j), z[k]);
  for (int k = 0; k < nz; k++)
    for (int j = 0; j <= ny; j++)
      for (int i = 0; i <= nx; i++) put(x[i], y[j], zm(k));
  for (int k = 0; k < nz; k++)
    for (int j = 0; j < ny; j++)
      for (int i = 0; i <= nx; i++) put(x[i], ym(j), zm(k));
  for (int k = 0; k < nz; k++)
    for (int j = 0; j <= ny; j++)
      for (int i = 0; i < nx; i++) put(xm(i), y[j], zm(k));
  for (int k = 0; k <= nz; k++)
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) put(xm(i), ym(j), z[k]);

  Blocks b{nx, ny, nz, {}};
  b.set();
  int count = 0;
  for (int k = 0; k < nz; k++)
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) {
        const int material = block_cell_material(&g, i, j, k);
        const auto &pattern = kTetra5[(i + j + k) % 2];
        for (const auto &t : pattern) {
          _NODE *n[10];
          for (int a = 0; a < 4; a++)
            n[a] = &list[b.corner(i + (t[a] & 1), j + ((t[a] >> 1) & 1), k + ((t[a] >> 2) & 1))];
          for (int m = 0; m < 6; m++) n[4 + m] = &list[b.middle(i, j, k, t[kEdges[m][0]], t[kEdges[m][1]])];
          count++;
          set_v_element_nodes(&elements[count - 1], TETRA_N10E6, count, material, n);
        }
      }
  free_block_grid(&g);
  model->no_nodes = no_nodes_made;
  model->min_node_no = 1;
  model->max_node_no = no_nodes_made;
  model->no_v_elements = count;
  model->min_element_no = 1;
  model->max_element_no = count;
  model->nodes = list;
  model->v_elements = elements;
}
