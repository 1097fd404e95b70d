/*
 * Hands the mesh input its generator functions; their order must match the members of
 * MeshGenerators.
 */
#include "meshgen/mesh_generators.h"

#include "meshgen/generate_block_mesh.h"
#include "meshgen/layers.h"
#include "meshgen/translate_2D_to_3D.h"

MeshGenerators mesh_generators() {
  return {generate_block_mesh, read_layers, free_layers, translate_2D_to_3D, translate_nodes_2D_to_3D};
}
