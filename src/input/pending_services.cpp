// Mesh services the control input reader calls that the mesh model does not
// provide yet.
#include "input/element_setup.h"

void set_cylindrical_metric_matrix() {}
