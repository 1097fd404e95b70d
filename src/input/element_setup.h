// Element and mesh services that the control input reader calls while it
// reads the Gauss-point and geometry cards (element library and mesh model).
#pragma once

#include "elements/element_types.h"
#include "elements/gauss.h"

// Switches the Jacobians of all volume elements to the cylindrical metric.
void set_cylindrical_metric_matrix();
