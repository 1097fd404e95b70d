// The topology driver: builds, model by model, the edges, second-order
// nodes, node flags, boundary faces and surface elements, periodic pairs,
// element flags and centres, edge region marks and the tree gauge.
#pragma once

#include <functional>

#include "mesh/meshed_model.h"

// mark_gauge_edges marks the tree-gauge edges of the current model; the
// unknowns own the gauge, so the caller passes their routine in (null: no
// edge is marked).
void define_mesh(_MESHED_MODEL *first, const std::function<void()> &mark_gauge_edges);
void define_nodes(_MESHED_MODEL *model);
void define_v_elements(_MESHED_MODEL *model);

// Points the current-model globals at the model; with_edges also the edges
// and the made surface elements.
void set_current_model(_MESHED_MODEL *model, int with_edges);

// The block pools of the topology (edges, edge pointers, element centres,
// surface elements and their lists), made when missing and freed together.
void create_topology_pools();
void free_topology_pools();

// Division points of [start, end] into n intervals in proportion to the
// weights; a new array of n + 1 points (label "division") that the caller frees.
// (The equal-ratio division is equal_ratio_division of meshgen/layers.h.)
double *given_ratio_division(double start, double end, int n, double *weights);
