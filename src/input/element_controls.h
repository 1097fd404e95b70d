// Gauge, ordering, element-order, thread and integration settings of the run
// (tree-gauge, node-order, edge-type and Gauss-point cards).
#pragma once

#include "core/thread_settings.h"  // the thread settings of the parallel card

extern int gauge_of_tree_edges;
extern int matrix_asymmetry;
extern int order_of_node_shape_functions;
extern int order_of_edge_shape_functions;
extern int apply_nonconformal_mesh;
extern int calculate_COIL_inductance;
extern double thin_element_calculation;
// THIN_CRITERION of the thin elements (at least 2).
extern double thin_element_criterion;
extern int openMPIsAvailable;
extern int no_parallel_calculation;
extern int parallelOption;
extern int high_order_element_edge_type;
extern int eliminate_higher_order_edges;
extern int high_order_element_biro_style;
extern int max_no_nodes_in_v_element;
extern int max_no_edges_in_v_element;
extern int max_no_nodes_in_s_element;
extern int max_no_edges_in_s_element;
extern int use_mat_property_at_gauss_points;
// POINTS_IN_1D and POINT_IN_TRIANGLE of the Gauss-point card; the run installs
// them in the element library.
extern int gauss_points_in_1d;
extern int gauss_points_in_triangle;
// METRIC_MOD of the node-order card, kept for the two-dimensional geometry card.
extern int metric_mod;

// Largest element sizes from the node order.
void set_order_of_elements();

// The thread rule: threads for a PARALLEL_NO value on a machine with `procs`
// processors; *parallel is 1 for parallel mode. A value of -1 means all
// processors in parallel mode (one thread in parallel mode on a one-processor
// machine, which the node-order card refuses).
int thread_count(int parallel_no, int procs, int *parallel);
