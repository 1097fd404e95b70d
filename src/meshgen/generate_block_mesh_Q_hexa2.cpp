// 27-node hexahedra on the full lattice of half cells: lattice node (I, J, K)
// lies on the grid coordinate I / 2 (even I) or halfway between two grid
// coordinates (odd I), numbered from 1 with K outer, J, I inner.
#include <cstdint>

#include "core/allocate.h"
#include "core/blocked_array.h"
#include "elements/element_types.h"
#include "mesh/mesh_pools.h"
#include "mesh/meshed_model.h"
#include "meshgen/block_grid.h"
#include "meshgen/block_mesh_second_order.h"

namespace {

// Lattice offsets (0, 1, 2 per axis) of the 27 nodes in the local order of
// the 27-node hexahedron: corners, edge mid-nodes, face centres (bottom, top,
// lowest x, highest x, lowest y, highest y) and the cell centre.
constexpr int kLattice[27][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2},
                                 {0, 2, 2}, {1, 0, 0}, {1, 2, 0}, {1, 2, 2}, {1, 0, 2}, {0, 1, 0}, {0, 1, 2},
                                 {2, 1, 2}, {2, 1, 0}, {0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}, {1, 1, 0},
                                 {1, 1, 2}, {0, 1, 1}, {2, 1, 1}, {1, 0, 1}, {1, 2, 1}, {1, 1, 1}};

double lattice_coordinate(const double *c, int I) {
  return I % 2 == 0 ? c[I / 2] : (c[(I - 1) / 2] + c[(I + 1) / 2]) / 2.0;
}

}  // namespace

void generate_block_mesh_Q_hexa2(_MESHED_MODEL *model) {
  _BLOCK_GRID g{};
  block_grid(&g);
  const int nx = g.n[0], ny = g.n[1], nz = g.n[2];
  const int64_t lx = 2 * int64_t{nx} + 1, ly = 2 * int64_t{ny} + 1, lz = 2 * int64_t{nz} + 1;
  const int64_t nodes_made = block_mul(block_mul(lx, ly), lz);
  const int64_t elements_made = block_mul(block_mul(nx, ny), nz);
  const int no_nodes_made = block_mesh_size(nodes_made, elements_made);
  const int no_elements = static_cast<int>(elements_made);

  _NODE *list = static_cast<_NODE *>(CALLOC(no_nodes_made, sizeof(_NODE), "nodes"));
  _V_ELEMENT *elements = static_cast<_V_ELEMENT *>(CALLOC(no_elements, sizeof(_V_ELEMENT), "v_elements"));
  for (int e = 0; e < no_elements; e++)
    elements[e].nodes = static_cast<_NODE **>(get_element_from_blocked_array(v_element_nodes_list, 27));

  int number = 0;
  for (int K = 0; K < lz; K++)
    for (int J = 0; J < ly; J++)
      for (int I = 0; I < lx; I++, number++)
        set_node(&list[number], number + 1, lattice_coordinate(g.c[0], I), lattice_coordinate(g.c[1], J),
                 lattice_coordinate(g.c[2], K));

  int count = 0;
  for (int k = 0; k < nz; k++)
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) {
        _NODE *n[27];
        for (int a = 0; a < 27; a++) {
          const int64_t I = 2 * int64_t{i} + kLattice[a][0], J = 2 * int64_t{j} + kLattice[a][1],
                        K = 2 * int64_t{k} + kLattice[a][2];
          n[a] = &list[I + lx * (J + ly * K)];
        }
        count++;
        set_v_element_nodes(&elements[count - 1], HEXA_N27E54, count, block_cell_material(&g, i, j, k), n);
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
