#include "mesh/mesh_settings.h"

#define QV_PLACEHOLDER __attribute__((weak))

QV_PLACEHOLDER int number_of_meshes = 1;
QV_PLACEHOLDER int without_mesh = 0;
QV_PLACEHOLDER int apply_nonconformal_mesh = 0;
QV_PLACEHOLDER int order_of_node_shape_functions = 1;
QV_PLACEHOLDER double distance_for_judgement2 = 0.0;

QV_PLACEHOLDER _MOTION *motion_of_mesh(int) { return nullptr; }
QV_PLACEHOLDER int accept_sliding_line(int, int) { return 0; }
QV_PLACEHOLDER void add_sliding_line(int, int, _NODE *, _NODE *, int) {}

int mesh_print_switch_stand_in = 0;
QV_PLACEHOLDER int print_out_mesh_switch() { return mesh_print_switch_stand_in; }
QV_PLACEHOLDER void print_model_summary(_MESHED_MODEL *) {}
QV_PLACEHOLDER void print_material_table() {}
int mesh_geometry_2D_stand_in = 0;
QV_PLACEHOLDER int geometry_2D_type() { return mesh_geometry_2D_stand_in; }
