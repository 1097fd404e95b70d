// The boundary-condition section of the control input.
#pragma once

void read_boundary_conditions();
