// The block mesh generator: turns the block-mesh section into the nodes and
// volume elements of the first mesh model, in memory, in the form the native
// mesh reader leaves them (node numbers and element numbers from 1 in array
// order, material ids 1 inside the material box and 2 in air).
#pragma once
#include "meshgen/block_grid.h"
#include "meshgen/block_mesh_second_order.h"

struct _MESHED_MODEL;

// Fills the model from x_mesh, y_mesh, z_mesh and the element kind; hands
// second-order tetrahedra of the five-per-cell split to
// generate_block_mesh_Q_tetra. Division counts become their absolute values.
void generate_block_mesh(_MESHED_MODEL *model);
