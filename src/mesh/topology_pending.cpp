// Stand-in for the topology driver until it is part of the build: the mesh
// keeps its nodes and elements without edges.
#include "core/pre_processing_services.h"

__attribute__((weak)) void define_mesh(_MESHED_MODEL *) {}
