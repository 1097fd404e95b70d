// The grid of a block mesh and the services its generators share: axis
// coordinates, node and element set-up, cell materials and overflow-safe
// counts.
#pragma once
#include <cstdint>

struct _NODE;
struct _V_ELEMENT;
struct _V_ELEMENT_TYPE;
struct mesh_of_block;

// The n + 1 grid coordinates of an axis whose counts are already absolute
// (allocation "one_d_coordinates"; the caller frees it).
double *one_d_coordinates(int n, const mesh_of_block *axis);
void set_node(_NODE *node, int number, double x, double y, double z);
// Number, type and material id of an element, and a copy of as many node
// pointers as the type has into the element's node list (already taken).
void set_v_element_nodes(_V_ELEMENT *element, _V_ELEMENT_TYPE *type, int number, int material, _NODE **nodes);

// Grid of a block after the counts are made absolute: cell counts per axis,
// the material box (first cell and cell count per axis) and the coordinates.
struct _BLOCK_GRID {
  int n[3];
  int air[3];
  int mat[3];
  double *c[3];
};
// Makes the counts absolute and fills the grid (the coordinates included).
void block_grid(_BLOCK_GRID *grid);
void free_block_grid(_BLOCK_GRID *grid);
// Material id of cell (i, j, k): 1 in the material box, 2 in air.
int block_cell_material(const _BLOCK_GRID *grid, int i, int j, int k);
// Products and sums of counts that stay at INT64_MAX instead of overflowing.
inline int64_t block_mul(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? INT64_MAX : r;
}
inline int64_t block_add(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? INT64_MAX : r;
}
// Stops the run when a count does not fit the 32-bit numbers of nodes and
// elements; otherwise returns it.
int block_mesh_size(int64_t nodes, int64_t elements);
