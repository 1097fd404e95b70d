// Element and mesh services that the control input reader calls while it
// reads the Gauss-point and geometry cards (element library and mesh model).
#pragma once

struct GAUSS;

extern int no_gauss_points_of_1d;        // POINTS_IN_1D, 3 until the card
extern int no_gauss_points_of_triangle;  // POINT_IN_TRIANGLE, 7
extern int no_gauss_points_of_tetra;     // 5, or 4 with second-order edges

// Builds the run's Gauss rule set and stores it in global_gauss.
GAUSS *create_global_gauss(int points_1d, int points_triangle, int points_tetra);
// Fills the element type records for the node and edge orders of the run.
void set_v_element_types();
// Switches the Jacobians of all volume elements to the cylindrical metric.
void set_cylindrical_metric_matrix();
