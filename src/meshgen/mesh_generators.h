// The generators of this folder as the mesh input takes them.
#pragma once
#include "mesh_io/input_mesh_data.h"

MeshGenerators mesh_generators();
