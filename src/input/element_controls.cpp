/*
 * Keeps the element, gauge and thread settings as globals whose starting values fit first-order
 * elements. The four size limits follow the node order only when set_order_of_elements runs, so it
 * must be called again after that order changes. The thread rule works from its arguments alone
 * and leaves the globals untouched.
 */
#include "input/element_controls.h"

#include <algorithm>

int gauge_of_tree_edges = 0;
int matrix_asymmetry = 0;
int order_of_node_shape_functions = 1;
int order_of_edge_shape_functions = 1;
int apply_nonconformal_mesh = 0;
int calculate_COIL_inductance = 0;
double thin_element_calculation = 0.0;
double thin_element_criterion = 2.0;
int openMPIsAvailable = 0;
int no_parallel_calculation = 0;
int parallelOption = 0;
int high_order_element_edge_type = 0;
int eliminate_higher_order_edges = 0;
int high_order_element_biro_style = 0;
int max_no_nodes_in_v_element = 8;
int max_no_edges_in_v_element = 12;
int max_no_nodes_in_s_element = 4;
int max_no_edges_in_s_element = 4;
int use_mat_property_at_gauss_points = 0;
int gauss_points_in_1d = 3;
int gauss_points_in_triangle = 7;
int metric_mod = 0;

// An order other than 1 or 2 leaves all four limits as they were.
void set_order_of_elements() {
  if (order_of_node_shape_functions == 1) {
    max_no_nodes_in_v_element = 8;
    max_no_edges_in_v_element = 12;
    max_no_nodes_in_s_element = 4;
    max_no_edges_in_s_element = 4;
  } else if (order_of_node_shape_functions == 2) {
    max_no_nodes_in_v_element = 27;
    max_no_edges_in_v_element = 54;
    max_no_nodes_in_s_element = 9;
    max_no_edges_in_s_element = 12;
  }
}

int thread_count(int parallel_no, int procs, int *parallel) {
  if (procs < 1) procs = 1;
  if (parallel_no == -1) {
    // All processors, in parallel mode even when there is only one (which
    // the reader refuses).
    *parallel = 1;
    return procs;
  }
  if (parallel_no <= 1) {
    *parallel = 0;
    return 1;
  }
  // A request of 8 on 4 processors gives 4 threads in parallel mode.
  int n = std::min(parallel_no, procs);
  *parallel = n > 1 ? 1 : 0;
  return n;
}
