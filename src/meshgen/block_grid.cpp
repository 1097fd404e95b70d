/*
 * Turns the three axis descriptions into grid coordinates and provides the helpers that fill nodes
 * and elements and tell material cells from air. block_grid() first replaces the signed division
 * counts in the shared axis structures by their absolute values, then builds the coordinates from
 * them and the weights. It therefore has to run after the weights are read, as the mark of a
 * graded zone is lost. The coordinate arrays belong to the grid until free_block_grid() releases
 * them.
 */
#include "meshgen/block_grid.h"

#include <climits>
#include <cstdint>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "mesh/meshed_model.h"
#include "meshgen/block_data_reader.h"

namespace {

int absolute(int n) { return n < 0 ? -n : n; }

}  // namespace

// Takes 64-bit counts so that the caller can form them without overflow. Both are tested, but the
// value returned is the node count.
int block_mesh_size(int64_t nodes_made, int64_t elements_made) {
  if (nodes_made > INT_MAX || elements_made > INT_MAX) {
    error_message("**** The block mesh of %lld nodes and %lld elements is too large: at most %d of each ****\n",
                  static_cast<long long>(nodes_made), static_cast<long long>(elements_made), INT_MAX);
    EXIT(1);
  }
  return static_cast<int>(nodes_made);
}

double *one_d_coordinates(int n, const mesh_of_block *axis) {
  double *c = real_allocate(static_cast<unsigned long>(n) + 1, "one_d_coordinates");
  c[0] = axis->air_lower;
  int p = 0;
  const int counts[3] = {axis->div_air_lower, axis->div_mat, axis->div_air_upper};
  const double *weights[3] = {axis->ratio_air_lower, axis->ratio_mat, axis->ratio_air_upper};
  const double lengths[3] = {axis->mat_lower - axis->air_lower, axis->mat_upper - axis->mat_lower,
                             axis->air_upper - axis->mat_upper};
  for (int zone = 0; zone < 3; zone++) {
    const int m = counts[zone];
    // A zone without divisions has no weight array and adds no points, so the next zone starts
    // from the same coordinate.
    if (m <= 0) continue;
    double sum = 0.0;
    for (int t = 0; t < m; t++) sum += weights[zone][t];
    // Scales the weights so that the cell widths add up to the zone length: a length of 0.7 with
    // weights 1, 2, 4 gives h = 0.1 and widths 0.1, 0.2, 0.4.
    const double h = lengths[zone] / sum;
    for (int t = 0; t < m; t++) c[p + t + 1] = c[p + t] + weights[zone][t] * h;
    p += m;
  }
  return c;
}

void set_node(_NODE *node, int number, double x, double y, double z) {
  node->number = number;
  node->x = x;
  node->y = y;
  node->z = z;
}

void set_v_element_nodes(_V_ELEMENT *element, _V_ELEMENT_TYPE *type, int number, int material, _NODE **list) {
  element->number = number;
  element->type = type;
  element->material_id = material;
  for (int a = 0; a < type->no_nodes; a++) element->nodes[a] = list[a];
}

void block_grid(_BLOCK_GRID *g) {
  mesh_of_block *axes[3] = {&x_mesh, &y_mesh, &z_mesh};
  for (int d = 0; d < 3; d++) {
    mesh_of_block *a = axes[d];
    a->div_air_lower = absolute(a->div_air_lower);
    a->div_mat = absolute(a->div_mat);
    a->div_air_upper = absolute(a->div_air_upper);
    const int64_t n = int64_t{a->div_air_lower} + a->div_mat + a->div_air_upper;
    // Every count of the mesh is at least the cell count of an axis.
    if (n >= INT_MAX) block_mesh_size(n + 1, n);
    g->n[d] = static_cast<int>(n);
    g->air[d] = a->div_air_lower;
    g->mat[d] = a->div_mat;
  }
  // Needs the absolute counts from the loop above; a negative count would be skipped as an empty
  // zone.
  for (int d = 0; d < 3; d++) g->c[d] = one_d_coordinates(g->n[d], axes[d]);
}

void free_block_grid(_BLOCK_GRID *g) {
  FREE(&g->c[0], "x_coordinates");
  FREE(&g->c[1], "y_coordinates");
  FREE(&g->c[2], "z_coordinates");
}

// The material range is half open on each axis: air = 2 and mat = 3 make cells 2, 3 and 4
// material. One index outside its range is enough to make the cell air.
int block_cell_material(const _BLOCK_GRID *g, int i, int j, int k) {
  const int idx[3] = {i, j, k};
  for (int d = 0; d < 3; d++)
    if (idx[d] < g->air[d] || idx[d] >= g->air[d] + g->mat[d]) return 2;
  return 1;
}

