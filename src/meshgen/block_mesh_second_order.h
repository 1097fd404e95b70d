// The second-order block mesh generators.
#pragma once

struct _MESHED_MODEL;

// Second-order variants: 10-node tetrahedra five per cell, and 27-node
// hexahedra on the full lattice of half cells.
void generate_block_mesh_Q_tetra(_MESHED_MODEL *model);
void generate_block_mesh_Q_hexa2(_MESHED_MODEL *model);
