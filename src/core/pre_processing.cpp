#include "core/phases.h"

#include "input/control_input.h"

// Pre-processing: mesh models, topology, element matrices, "mesh_data".
void pre_processing() {}
