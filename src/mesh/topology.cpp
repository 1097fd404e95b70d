/*
 * Drives the topology in two passes over the linked list of models. The first pass extends the
 * total-potential region, builds the edges and sets the node flags; the interface faces are set up
 * next, when every model has its edges; the second pass makes the surfaces, element flags and
 * centres. The routines called work on the globals of the current model, so set_current_model
 * comes before them and the results are copied back into the model afterwards.
 */
#include "mesh/topology.h"

#include <cmath>
#include <map>

#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/clock.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "mesh/boundary_faces.h"
#include "mesh/cyclic.h"
#include "mesh/edges.h"
#include "mesh/mesh_pools.h"
#include "mesh/topology_services.h"
#include "mesh/total_potential_region.h"
#include "mesh/v_element_faces.h"

// The null tests let this run again without losing a pool that is already in use.
void create_topology_pools() {
  if (v_element_nodes_list == nullptr) v_element_nodes_list = create_blocked_array_list(sizeof(_NODE *));
  if (edges_block_list == nullptr) edges_block_list = create_blocked_array_list(sizeof(_EDGE));
  if (edge_pointers_buffer == nullptr) edge_pointers_buffer = create_blocked_array_list(sizeof(_EDGE *));
  if (v_element_centers_list == nullptr) v_element_centers_list = create_blocked_array_list(3 * sizeof(double));
  if (s_elements_block_list == nullptr) s_elements_block_list = create_blocked_array_list(sizeof(_S_ELEMENT));
  if (s_element_nodes_list == nullptr) s_element_nodes_list = create_blocked_array_list(sizeof(_NODE *));
  if (s_element_edges_list == nullptr) s_element_edges_list = create_blocked_array_list(sizeof(_EDGE *));
}

void free_topology_pools() {
  free_blocked_array_list(&edges_block_list);
  free_blocked_array_list(&edge_pointers_buffer);
  free_blocked_array_list(&v_element_centers_list);
  free_blocked_array_list(&s_elements_block_list);
  free_blocked_array_list(&s_element_nodes_list);
  free_blocked_array_list(&s_element_edges_list);
}

// With with_edges 0 the edge and surface-element globals keep their former values. That suits the
// first pass, where define_edges sets the edges and define_mesh then stores them in the model.
void set_current_model(_MESHED_MODEL *model, int with_edges) {
  no_nodes = model->no_nodes;
  nodes = model->nodes;
  no_v_elements = model->no_v_elements;
  v_elements = model->v_elements;
  no_input_s_elements = model->no_input_s_elements;
  input_s_elements = model->input_s_elements;
  no_impedance_elements = model->no_impedance_elements;
  no_thin_conductor_elements = model->no_thin_conductor_elements;
  no_gap_elements = model->no_gap_elements;
  gap_elements = model->gap_elements;
  if (with_edges) {
    no_edges = model->no_edges;
    edges = model->edges;
    no_s_elements = model->no_s_elements;
    s_elements = model->s_elements;
  }
}

void define_nodes(_MESHED_MODEL *model) {
  // Three bits hold the mesh number, so a mesh_no of 9 would be stored as 1.
  const uint32_t mesh_bits = static_cast<uint32_t>(model->mesh_no & 7) << NODE_STATE_MESH_NO_SHIFT;
  for (int i = 0; i < model->no_nodes; i++) {
    _NODE *p = &model->nodes[i];
    // The loops below only set bits, so the conductor flag, the gap marks and the mesh number have
    // to be cleared first, or a node would keep them from an earlier call.
    p->flags &= ~static_cast<uint8_t>(NODE_FLAG_CONDUCTOR);
    p->state &= ~(NODE_STATE_GAP | NODE_STATE_GAP_DUPLICATE | (7u << NODE_STATE_MESH_NO_SHIFT));
    p->state |= mesh_bits;
  }
  const bool dielectric_run = calculation.electro_static != 0 || calculation.ac_type4 == 1 || calculation.dielectric != 0;
  for (int i = 0; i < model->no_v_elements; i++) {
    _V_ELEMENT *v = &model->v_elements[i];
    const bool conductor = material_has_conductivity(v->material) != 0;
    const bool dielectric = dielectric_run && material_has_permittivity(v->material) != 0;
    for (int k = 0; k < v->type->no_nodes; k++) {
      if (conductor) v->nodes[k]->flags |= NODE_FLAG_CONDUCTOR;
      if (dielectric) v->nodes[k]->flags |= NODE_FLAG_DIELECTRIC;
    }
  }
  // The count comes from the model but the elements from the global list, so set_current_model
  // must have selected this same model before.
  for (int i = 0; i < model->no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    for (int k = 0; k < s->type->no_nodes; k++) {
      if (s->property_type == S_ELEMENT_IMPEDANCE || s->property_type == S_ELEMENT_THIN_CONDUCTOR)
        s->nodes[k]->flags |= NODE_FLAG_CONDUCTOR;
      else if (s->property_type == S_ELEMENT_GAP)
        s->nodes[k]->state |= NODE_STATE_GAP;
    }
  }
}

void define_v_elements(_MESHED_MODEL *model) {
  if (v_element_centers_list == nullptr) v_element_centers_list = create_blocked_array_list(3 * sizeof(double));
  for (int i = 0; i < model->no_v_elements; i++) {
    _V_ELEMENT *v = &model->v_elements[i];
    // The mask 0x31 keeps bits 0, 4 and 5 and clears the others before the mesh number goes in.
    // The region is read from the flags just after this, so its bits must be among those kept.
    v->flags = static_cast<uint8_t>((v->flags & 0x31u) | ((model->mesh_no & 7u) << V_ELEMENT_FLAG_MESH_NO_SHIFT));
    const int region = (v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3;
    // An element without an edge list gets a count of 0, which skips both edge loops below.
    const int ne = v->edges != nullptr ? v->type->no_edges : 0;
    if (Potential_in_reduced_region == 0 && region != 0) {
      // A junction diagonal carries the source terms of its sides.
      for (int j = 0; j < ne; j++)
        if (((v->edges[j]->flags >> EDGE_FLAG_INTERFACE_SHIFT) & 3) || (v->edges[j]->nonconformal & 1)) {
          v->flags |= 1u << V_ELEMENT_FLAG_SOURCE_SHIFT;
          break;
        }
    }
    v->flags &= ~static_cast<uint8_t>(V_ELEMENT_FLAG_SLIDING);
    if (calculation.sliding_motion == 1)
      for (int j = 0; j < ne; j++)
        if (v->edges[j]->sliding_face != 0) {
          v->flags |= V_ELEMENT_FLAG_SLIDING;
          break;
        }
    // The pool hands out blocks of three doubles. Each call takes new blocks, so a centre pointer
    // kept from an earlier call no longer belongs to the element.
    v->centre = static_cast<double *>(get_element_from_blocked_array(v_element_centers_list, 1));
    point_in_v_element(v, v->type->center[0], v->type->center[1], v->type->center[2], v->centre);
  }
}

void define_mesh(_MESHED_MODEL *first, const std::function<void()> &mark_gauge_edges) {
  create_topology_pools();
  // One tag map and one boundary_id serve the whole mesh: both are set up before the loops and are
  // not reset between models.
  std::map<int, int> tags;
  boundary_id = 0;
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    set_current_model(m, 0);
    extend_total_potential_region();
    define_edges();
    m->no_edges = no_edges;
    m->edges = edges;
    // The conversion may replace the node array, so the globals are pointed at the model's nodes
    // again. It comes before define_nodes so that the added nodes also get their flags and mesh
    // number.
    if (order_of_node_shape_functions == 2 && order_of_edge_shape_functions == 1) {
      convert_to_second_order(m);
      nodes = m->nodes;
      no_nodes = m->no_nodes;
    }
    define_nodes(m);
  }
  if (calculation.sliding_motion == 1) set_up_interface_faces(first, 0);
  if (apply_nonconformal_mesh != 0) {
    _StopWatch *watch = createStopWatch();
    startWatch(watch);
    // The file is opened for any nonzero apply_nonconformal_mesh, while the faces are set up only
    // for the value 2.
    if (ffile_nonconformal_edges == nullptr) ffile_nonconformal_edges = ffile_create("nonconformal_edges", FFILE_BINARY);
    ffile_open(ffile_nonconformal_edges, "w");
    if (apply_nonconformal_mesh == 2) set_up_interface_faces(first, 1);
    stopWatch(watch);
    if (check_file_open())
      fprintf(ffile_check->fp, "\n*** Time for nonconformal_edges %10.3f (sec)\n\n", getUserTime(watch));
    FREE(&watch, "watch");
  }
  if (post_data_file != 0) prepare_output_boundary_surfaces();
  // Counting starts from zero here, so that the check after the second pass sees only the pairs
  // found in this call.
  for (int c = 0; c < cyclics.number && cyclics.cyclic != nullptr; c++) cyclics.cyclic[c].paired_faces = 0;
  reset_Bn0_plane_marks();
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    set_current_model(m, 1);
    define_surface(m, tags);
    define_v_elements(m);
    set_potential_region_on_edges();
    if (mark_gauge_edges) mark_gauge_edges();
    // The globals are stored before the next set_current_model overwrites them.
    m->no_edges = no_edges;
    m->edges = edges;
    m->no_s_elements = no_s_elements;
    m->s_elements = s_elements;
  }
  // A Bn=0 plane that holds no face of any mesh sets no condition.
  warn_untouched_Bn0_planes();
  // A periodic condition that pairs no face leaves its boundaries far
  // boundaries: the run would solve another problem than the one asked.
  if (apply_nonconformal_mesh == 0 && pre_mesh_file != 8)
    for (int c = 0; c < cyclics.number && cyclics.cyclic != nullptr; c++) {
      const _CYCLIC &condition = cyclics.cyclic[c];
      if (condition.paired_faces > 0) continue;
      // MESH_NO counts from 1, and 0 stands for every model: MESH_NO 2 matches mesh_no 1. A
      // condition for a mesh that is not in the list is passed over instead of stopping the job.
      bool applies = false;
      for (_MESHED_MODEL *m = first; m != nullptr; m = m->next)
        applies = applies || condition.MESH_NO == 0 || condition.MESH_NO - 1 == static_cast<int>(m->mesh_no);
      if (!applies) continue;
      error_message("**** CYCLIC condition %d (kind %d) pairs no boundary face of the mesh: no face has an image face "
                    "under its transformation. Check its translation or angle against the mesh. Job stops. ****\n",
                    c + 1, condition.kind);
      EXIT(1);
    }
  if (post_data_file != 0) {
    // The tags gathered over all the models have to go out before the output is ended.
    if (post_data_file == 5) femap_output_boundary_surfaces(tags);
    end_output_boundary_surfaces();
  }
}

// Each interval gets the share weights[k] / S of the whole length. From 0 to 8 with weights 1, 1,
// 2 the sum is 4 and the points are 0, 2, 4, 8. The weights must not sum to zero. The last point
// is reached by adding up the intervals, so it can differ from end by rounding.
double *given_ratio_division(double start, double end, int n, double *weights) {
  double *x = real_allocate(static_cast<unsigned long>(n < 1 ? 1 : n + 1), "division");
  x[0] = start;
  // Without intervals the caller still gets an array to free, holding just the start.
  if (n < 1) return x;
  double S = 0.0;
  for (int k = 0; k < n; k++) S += weights[k];
  for (int k = 1; k <= n; k++) x[k] = x[k - 1] + weights[k - 1] * (end - start) / S;
  return x;
}
