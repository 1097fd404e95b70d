// Placeholders for element-library and mesh services that this build does not
// contain yet. They keep the reader linkable; the element library and the
// mesh model replace this file with their own definitions.
#include "elements/gauss.h"
#include "input/element_setup.h"

int no_gauss_points_of_1d = 3;
int no_gauss_points_of_triangle = 7;
int no_gauss_points_of_tetra = 5;

GAUSS *create_global_gauss(int, int, int) { return nullptr; }
void set_v_element_types() {}
void set_cylindrical_metric_matrix() {}
