#include "mesh/mesh_settings.h"

// Stand-ins for the motion and sliding-face services until their own
// subsystems are built and take their place.

_MOTION *motion_of_mesh(int) { return nullptr; }
int accept_sliding_line(int, int) { return 0; }
void add_sliding_line(int, int, _NODE *, _NODE *, int) {}

int print_out_mesh_switch() { return print_out.MESH; }
int geometry_2D_type() { return geometry_2D.GEOMETRY; }
