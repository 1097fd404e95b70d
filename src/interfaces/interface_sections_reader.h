// Nonconforming-surface and regular-mesh sections of the control input.
#pragma once

void read_nonconformal_surface_conditions();
void read_regular_mesh();
// Points the materials listed by a regular mesh to that mesh.
void set_regular_mesh_in_mat_properties();
