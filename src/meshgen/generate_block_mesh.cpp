/*
 * Fills a model with first- or second-order volume elements on a block grid of nx by ny by nz
 * cells. generate_block_mesh chooses the path from global element settings: one case goes to
 * another generator before a grid is made, the rest fetch the grid, run one of the two generators
 * here and free it. Both count nodes and elements first, allocate the arrays from those counts,
 * write the nodes in a fixed order, then find a cell's nodes again by index arithmetic. Count
 * formulas, node loops and index formulas therefore have to change together.
 */
#include "meshgen/generate_block_mesh.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/element_controls.h"
#include "mesh/mesh_pools.h"
#include "mesh/meshed_model.h"
#include "meshgen/block_cells.h"
#include "meshgen/block_data_reader.h"

namespace {

using namespace block_cells;

// Entries are corner numbers 0 to 7: bit 0 is the x offset, bit 1 the y offset and bit 2 the z
// offset, matching how generate_first_order fills corner[]. Their order is the element's local
// node order.
constexpr int kHexa[8] = {c(0, 0, 0), c(1, 0, 0), c(1, 1, 0), c(0, 1, 0),
                          c(0, 0, 1), c(1, 0, 1), c(1, 1, 1), c(0, 1, 1)};
// Both prisms stand along z and share the cut from x, y offset (0, 0) to (1, 1). As the side faces
// stay whole, the same pair fits in all cells.
constexpr int kPrisms[2][6] = {{c(0, 0, 0), c(1, 1, 0), c(0, 1, 0), c(0, 0, 1), c(1, 1, 1), c(0, 1, 1)},
                               {c(0, 0, 0), c(1, 0, 0), c(1, 1, 0), c(0, 0, 1), c(1, 0, 1), c(1, 1, 1)}};
// All six tetrahedra share the body diagonal (0, 1, 0)-(1, 0, 1). Opposite cell faces are cut
// along parallel diagonals, so neighbouring cells match without a parity rule.
constexpr int kTetra6Diagonal[6][4] = {
    {c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(1, 0, 1)}, {c(0, 0, 0), c(0, 1, 0), c(0, 0, 1), c(1, 0, 1)},
    {c(0, 0, 1), c(0, 1, 0), c(0, 1, 1), c(1, 0, 1)}, {c(1, 0, 0), c(1, 1, 0), c(0, 1, 0), c(1, 0, 1)},
    {c(1, 1, 1), c(1, 1, 0), c(1, 0, 1), c(0, 1, 0)}, {c(0, 1, 1), c(0, 1, 0), c(1, 1, 1), c(1, 0, 1)}};
// Here opposite faces are cut along crossing diagonals, so neighbours must use different lists.
// For example, list 0 cuts its face at x offset 1 along (1, 0, 0)-(1, 1, 1), and list 1 cuts its
// face at x offset 0 along (0, 0, 0)-(0, 1, 1), the same line.
constexpr int kTetra6Alternating[2][6][4] = {{{c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(0, 0, 1)},
                                              {c(1, 0, 0), c(1, 0, 1), c(0, 1, 0), c(0, 0, 1)},
                                              {c(0, 1, 0), c(1, 0, 1), c(1, 1, 1), c(0, 0, 1)},
                                              {c(0, 1, 0), c(1, 1, 1), c(0, 1, 1), c(0, 0, 1)},
                                              {c(1, 0, 0), c(0, 1, 0), c(1, 0, 1), c(1, 1, 1)},
                                              {c(1, 1, 0), c(1, 1, 1), c(0, 1, 0), c(1, 0, 0)}},
                                             {{c(1, 0, 0), c(1, 1, 0), c(0, 0, 0), c(1, 0, 1)},
                                              {c(1, 1, 0), c(1, 1, 1), c(0, 0, 0), c(1, 0, 1)},
                                              {c(0, 0, 0), c(1, 1, 1), c(0, 1, 1), c(1, 0, 1)},
                                              {c(0, 0, 0), c(0, 1, 1), c(0, 0, 1), c(1, 0, 1)},
                                              {c(1, 1, 0), c(0, 0, 0), c(1, 1, 1), c(0, 1, 1)},
                                              {c(0, 1, 0), c(0, 1, 1), c(0, 0, 0), c(1, 1, 0)}}};
// The apex comes first, then the four base corners. The bases are the cell's bottom and top faces.
constexpr int kPyramids[2][5] = {{c(0, 0, 1), c(0, 0, 0), c(1, 0, 0), c(1, 1, 0), c(0, 1, 0)},
                                 {c(1, 1, 0), c(1, 1, 1), c(1, 0, 1), c(0, 0, 1), c(0, 1, 1)}};
// Fills what the two pyramids leave: they take a third of the cell each, these a sixth each.
constexpr int kPyramidTetras[2][4] = {{c(1, 1, 0), c(1, 0, 0), c(1, 0, 1), c(0, 0, 1)},
                                      {c(1, 1, 0), c(0, 1, 0), c(0, 0, 1), c(0, 1, 1)}};

// Element kinds of the first-order generator.
enum CellKind { CELL_HEXA, CELL_PRISMS, CELL_TETRA5, CELL_TETRA6_DIAGONAL, CELL_TETRA6_ALTERNATING, CELL_PYRAMIDS };

// Must agree with the number of elements add_cell_elements writes for the kind, because the
// element array is sized from it. The default covers both six-tetrahedra kinds.
int elements_per_cell(CellKind kind) {
  switch (kind) {
    case CELL_HEXA:
      return 1;
    case CELL_PRISMS:
      return 2;
    case CELL_TETRA5:
      return 5;
    case CELL_PYRAMIDS:
      return 4;
    default:
      return 6;
  }
}

CellKind kind_without_hybrid() {
  switch (element_type) {
    case 0:
      return CELL_HEXA;
    case 1:
      return CELL_PRISMS;
    case 2:
      return division_type == 0 ? CELL_TETRA5 : (division_type == 1 ? CELL_TETRA6_DIAGONAL : CELL_TETRA6_ALTERNATING);
    default:
      return CELL_PYRAMIDS;
  }
}

// Hands out the elements in array order and numbers them from 1. It has no bounds check, so the
// caller must have allocated enough elements for all its calls.
struct ElementWriter {
  _V_ELEMENT *elements;
  int count = 0;
  _V_ELEMENT *next(_V_ELEMENT_TYPE *type, int material) {
    _V_ELEMENT *e = &elements[count];
    e->number = ++count;
    e->type = type;
    e->material_id = material;
    e->nodes = static_cast<_NODE **>(get_element_from_blocked_array(v_element_nodes_list, type->no_nodes));
    return e;
  }
};

// Turns one cell into elements by looking up its corner pointers through the tables; cells share
// nodes because the pointers lead into one node array. The length given to put must fit the node
// count of the element type, which sizes the pointer list.
void add_cell_elements(ElementWriter &w, CellKind kind, bool even, _NODE *const corner[8], int material) {
  auto put = [&](_V_ELEMENT_TYPE *type, const int *list, int n) {
    _V_ELEMENT *e = w.next(type, material);
    for (int a = 0; a < n; a++) e->nodes[a] = corner[list[a]];
  };
  // Even cells take list 0, the same choice generate_block_mesh_Q_tetra makes. Stepping one cell
  // along an axis flips the parity, which makes the face diagonals of the two-list splits meet.
  const int parity = even ? 0 : 1;
  switch (kind) {
    case CELL_HEXA:
      put(HEXA_N8E12, kHexa, 8);
      break;
    case CELL_PRISMS:
      for (const auto &p : kPrisms) put(PRISM_N6E9, p, 6);
      break;
    case CELL_TETRA5:
      for (const auto &t : kTetra5[parity]) put(TETRA_N4E6, t, 4);
      break;
    case CELL_TETRA6_DIAGONAL:
      for (const auto &t : kTetra6Diagonal) put(TETRA_N4E6, t, 4);
      break;
    case CELL_TETRA6_ALTERNATING:
      for (const auto &t : kTetra6Alternating[parity]) put(TETRA_N4E6, t, 4);
      break;
    case CELL_PYRAMIDS:
      put(PYRAMID_N5E8, kPyramids[0], 5);
      put(PYRAMID_N5E8, kPyramids[1], 5);
      put(TETRA_N4E6, kPyramidTetras[0], 4);
      put(TETRA_N4E6, kPyramidTetras[1], 4);
      break;
  }
}

// The model keeps these array pointers, so the arrays must outlive the generator.
void set_model(_MESHED_MODEL *model, _NODE *nodes_array, int no_nodes_made, _V_ELEMENT *elements, int no_elements) {
  model->no_nodes = no_nodes_made;
  model->min_node_no = 1;
  model->max_node_no = no_nodes_made;
  model->no_v_elements = no_elements;
  model->min_element_no = 1;
  model->max_element_no = no_elements;
  model->nodes = nodes_array;
  model->v_elements = elements;
}

void generate_first_order(_MESHED_MODEL *model, _BLOCK_GRID &g) {
  const int nx = g.n[0], ny = g.n[1], nz = g.n[2];
  const int64_t cells = block_mul(block_mul(nx, ny), nz);
  const int64_t mat_cells = block_mul(block_mul(g.mat[0], g.mat[1]), g.mat[2]);
  // HYBRID plays no part for prisms.
  const bool hybrid_cells = hybrid != 0 && element_type != 1;
  const CellKind plain = kind_without_hybrid();
  // A hybrid mesh has one hexahedron per cell in the material box and six tetrahedra per other
  // cell: 10 cells with 2 in the box give 2 + 6 * 8 = 50 elements.
  const int64_t no_elements_made =
      hybrid_cells ? block_add(mat_cells, block_mul(6, cells - mat_cells)) : block_mul(cells, elements_per_cell(plain));
  const int64_t nodes_made = block_mul(block_mul(int64_t{nx} + 1, int64_t{ny} + 1), int64_t{nz} + 1);
  const int no_nodes_made = block_mesh_size(nodes_made, no_elements_made);
  const int no_elements = static_cast<int>(no_elements_made);

  _NODE *list = static_cast<_NODE *>(CALLOC(no_nodes_made, sizeof(_NODE), "nodes"));
  _V_ELEMENT *elements = static_cast<_V_ELEMENT *>(CALLOC(no_elements, sizeof(_V_ELEMENT), "v_elements"));
  int number = 0;
  for (int k = 0; k <= nz; k++)
    for (int j = 0; j <= ny; j++)
      for (int i = 0; i <= nx; i++, number++) set_node(&list[number], number + 1, g.c[0][i], g.c[1][j], g.c[2][k]);

  ElementWriter w{elements};
  // Inverts the node loop above, where i runs fastest. With nx = 2 and ny = 3, node (1, 2, 1) is
  // at 1 + 3 * (2 + 4 * 1) = 19 and has number 20.
  auto grid_node = [&](int i, int j, int k) { return &list[i + int64_t{nx + 1} * (j + int64_t{ny + 1} * k)]; };
  for (int k = 0; k < nz; k++)
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) {
        _NODE *corner[8];
        for (int a = 0; a < 8; a++) corner[a] = grid_node(i + (a & 1), j + ((a >> 1) & 1), k + ((a >> 2) & 1));
        const int material = block_cell_material(&g, i, j, k);
        CellKind kind = plain;
        // Under hybrid the material alone decides the kind, so element_type and division_type no
        // longer matter here.
        if (hybrid_cells) kind = material == 1 ? CELL_HEXA : CELL_TETRA6_DIAGONAL;
        add_cell_elements(w, kind, (i + j + k) % 2 == 0, corner, material);
      }
  set_model(model, list, no_nodes_made, elements, w.count);
}

// Makes 20-node hexahedra without face or cell centres. A level holds corner rows with their x
// mid-nodes, alternating with rows of y mid-nodes; between two levels lies a layer of z mid-nodes.
void generate_quadratic_hexahedra(_MESHED_MODEL *model, _BLOCK_GRID &g) {
  const int nx = g.n[0], ny = g.n[1], nz = g.n[2];
  const int64_t row = int64_t{2} * nx + 1, mid_row = int64_t{nx} + 1;
  // Corner rows and y mid rows of one level, and the z mid-nodes between two levels.
  const int64_t level = block_add(block_mul(int64_t{ny} + 1, row), block_mul(ny, mid_row));
  const int64_t layer = block_mul(int64_t{nx} + 1, int64_t{ny} + 1);
  // For nx = 2, ny = nz = 1: row = 5, mid_row = 3, level = 2 * 5 + 3 = 13, layer = 6, so 2 * 13 +
  // 6 = 32 nodes.
  const int64_t nodes_made = block_add(block_mul(int64_t{nz} + 1, level), block_mul(nz, layer));
  const int64_t cells = block_mul(block_mul(nx, ny), nz);
  const int no_nodes_made = block_mesh_size(nodes_made, cells);

  _NODE *list = static_cast<_NODE *>(CALLOC(no_nodes_made, sizeof(_NODE), "nodes"));
  _V_ELEMENT *elements = static_cast<_V_ELEMENT *>(CALLOC(cells, sizeof(_V_ELEMENT), "v_elements"));
  const double *x = g.c[0], *y = g.c[1], *z = g.c[2];
  auto mid = [](const double *a, int i) { return (a[i] + a[i + 1]) / 2.0; };
  int number = 0;
  for (int k = 0; k <= nz; k++) {
    for (int j = 0; j <= ny; j++) {
      for (int I = 0; I <= 2 * nx; I++, number++)
        set_node(&list[number], number + 1, I % 2 == 0 ? x[I / 2] : mid(x, I / 2), y[j], z[k]);
      // The last corner row has no y mid row after it, just as the last level has no z layer;
      // level and nodes_made count on both.
      if (j < ny)
        for (int i = 0; i <= nx; i++, number++) set_node(&list[number], number + 1, x[i], mid(y, j), z[k]);
    }
    if (k < nz)
      for (int j = 0; j <= ny; j++)
        for (int i = 0; i <= nx; i++, number++) set_node(&list[number], number + 1, x[i], y[j], mid(z, k));
  }
  // Indices of the three kinds of nodes.
  auto corner_row = [&](int I, int j, int k) { return &list[k * (level + layer) + j * (row + mid_row) + I]; };
  // Skips the whole corner row that precedes the y mid row. In the example above, y_mid(2, 0, 0)
  // is at 5 + 2 = 7.
  auto y_mid = [&](int i, int j, int k) { return &list[k * (level + layer) + j * (row + mid_row) + row + i]; };
  auto z_mid = [&](int i, int j, int k) { return &list[k * (level + layer) + level + j * mid_row + i]; };

  ElementWriter w{elements};
  for (int k = 0; k < nz; k++)
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) {
        // Corners come first, in the order of kHexa, then the mid-nodes; this is also the order of
        // the first 20 nodes in generate_block_mesh_Q_hexa2.
        _NODE *n[20] = {corner_row(2 * i, j, k), corner_row(2 * i + 2, j, k), corner_row(2 * i + 2, j + 1, k),
                        corner_row(2 * i, j + 1, k), corner_row(2 * i, j, k + 1), corner_row(2 * i + 2, j, k + 1),
                        corner_row(2 * i + 2, j + 1, k + 1), corner_row(2 * i, j + 1, k + 1),
                        // mid-nodes of the edges along x
                        corner_row(2 * i + 1, j, k), corner_row(2 * i + 1, j + 1, k),
                        corner_row(2 * i + 1, j + 1, k + 1), corner_row(2 * i + 1, j, k + 1),
                        // along y
                        y_mid(i, j, k), y_mid(i, j, k + 1), y_mid(i + 1, j, k + 1), y_mid(i + 1, j, k),
                        // along z
                        z_mid(i, j, k), z_mid(i + 1, j, k), z_mid(i + 1, j + 1, k), z_mid(i, j + 1, k)};
        _V_ELEMENT *e = w.next(HEXA_QUAD, block_cell_material(&g, i, j, k));
        for (int a = 0; a < 20; a++) e->nodes[a] = n[a];
      }
  set_model(model, list, no_nodes_made, elements, w.count);
}

}  // namespace

void generate_block_mesh(_MESHED_MODEL *model) {
  // Tested before block_grid is called, since that generator fetches and frees a grid of its own.
  if (order_of_node_shape_functions == 2 && element_type == 2 && division_type == 0) {
    generate_block_mesh_Q_tetra(model);
    return;
  }
  _BLOCK_GRID g{};
  block_grid(&g);
  // Second order without a branch of its own, such as prisms, falls through to first-order
  // elements.
  if (order_of_node_shape_functions == 2 && element_type == 0)
    generate_quadratic_hexahedra(model, g);
  else
    generate_first_order(model, g);
  // The nodes were built from coordinate values, not pointers into the grid, so the grid can go.
  free_block_grid(&g);
}
