/*
 * Starting values of the boundary settings: outer boundary fixed, no zero-potential lines, no
 * far-boundary elements.
 */
#include "mesh/boundary_settings.h"

int far_boundary_condition = 0;
int phi_boundary_condition = 0;
int no_boundary_terms = 3;
double boundary_element_center[3] = {0.0, 0.0, 0.0};
int normal_boundary_term = 1;
int no_A_fixed_lines = 0;
LINE *A_fixed_lines = nullptr;
_S_ELEMENT *boundary_elements = nullptr;
int no_boundary_elements = 0;
