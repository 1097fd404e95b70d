// Nonconforming-surface and regular-mesh sections of the control input.
#pragma once

void read_nonconformal_surface_conditions();
