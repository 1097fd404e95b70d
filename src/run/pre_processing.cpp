#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <string>
#include <vector>

#include "analysis/sliding_correction_frame.h"
#include "assembly/element_matrix_streams.h"
#include "assembly/system_matrices.h"
#include "boundary/boundary_conditions_reader.h"
#include "boundary/far_boundary.h"
#include "boundary/gap_processing.h"
#include "coils/coil_geometry_output.h"
#include "coils/external_field_source.h"
#include "coils/meshed_coil.h"
#include "coils/periodic_coil_field.h"
#include "circuits/network.h"
#include "circuits/network_coupling.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/tree_gauge.h"
#include "circuits/circuit_input.h"
#include "run/early_mesh_refusals.h"
#include "sources/timed_loads.h"
#include "circuits/source_amplitudes.h"
#include "run/run_requests.h"
#include "run/source_checks.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "input/source_records.h"
#include "interfaces/interface_faces.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh_io/input_mesh_data.h"
#include "mesh_io/mesh_data_file.h"
#include "mesh_io/read_VUZAV_post_data.h"
#include "temperature/temperature_data.h"
#include "mesh/element_temperature.h"
#include "mesh/boundary_faces.h"
#include "mesh/mesh_listings.h"
#include "mesh/mesh_pools.h"
#include "elements/element_types.h"
#include "mesh/gap_element.h"
#include "mesh/cyclic.h"
#include "mesh/planes.h"
#include "mesh/periodic_pairing.h"
#include "mesh/boundary_settings.h"
#include "mesh/v_element_faces.h"
#include "mesh/linked_conductors.h"
#include "mesh/meshed_model.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_values.h"
#include "mesh/topology.h"
#include "mesh/topology_services.h"
#include "mesh/element_type_access.h"
#include "dofs/unknowns.h"
#include "meshgen/deformed_mesh_generator.h"
#include "meshgen/layers.h"
#include "meshgen/mesh_converters.h"
#include "meshgen/mesh_generators.h"
#include "motion/deformed_mesh.h"
#include "post/temperature_check.h"
#include "formats/femap_post.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "post/geometry_output.h"
#include "run/phases.h"
#include "sources/field_sources.h"

namespace {

void finish_line(const char *text) {
  if (!check_file_open()) return;
  fputs(text, ffile_check->fp);
  fflush(ffile_check->fp);
}

void create_pre_processing_pools() {
  v_element_nodes_list = create_blocked_array_list(8);
  edge_pointers_buffer = create_blocked_array_list(8);
  edges_block_list = create_blocked_array_list(static_cast<int>(sizeof(_EDGE)));
  v_element_centers_list = create_blocked_array_list(24);
  s_elements_block_list = create_blocked_array_list(static_cast<int>(sizeof(_S_ELEMENT)));
  s_element_nodes_list = create_blocked_array_list(8);
  s_element_edges_list = create_blocked_array_list(8);
  cyclics_block_list = create_blocked_array_list(16);
  cyclic_block_list = create_blocked_array_list(16);
}

void free_pre_processing_pools() {
  free_blocked_array_list(&v_element_nodes_list);
  free_blocked_array_list(&edges_block_list);
  free_blocked_array_list(&v_element_centers_list);
  free_blocked_array_list(&edge_pointers_buffer);
  free_blocked_array_list(&s_elements_block_list);
  free_blocked_array_list(&s_element_nodes_list);
  free_blocked_array_list(&s_element_edges_list);
  free_blocked_array_list(&cyclics_block_list);
  free_blocked_array_list(&cyclic_block_list);
}

// A gap surface material that no surface element of the mesh uses is an
// input error: the run would model no gap.
void require_gap_elements(const _MESHED_MODEL *first) {
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    if (m->no_gap_elements > 0) return;
  for (int i = 0; i < no_smat_properties; i++)
    if (smat_properties[i].type == SMAT_GAP) {
      error_message("**** Gap material %d: no surface element of the mesh has it (no gap elements). Job stops. ****\n",
                    smat_properties[i].id);
      EXIT(1);
    }
}

// In the reduced-potential form a gap layer joins the copies of the scalar
// potential that gap processing gave its two sides; both sides must lie in
// one reduced region (decided on the mesh right after it was read, checked
// again on the sides found).
void refuse_gaps_in_reduced_region(const _MESHED_MODEL *first) {
  if (Potential_in_reduced_region == 0) return;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    for (int i = 0; i < m->no_gap_elements; i++) {
      const _GAP_ELEMENT &gap = m->gap_elements[i];
      int reduced_side = -1;
      for (int side = GAP_UPPER; side <= GAP_LOWER; side++) {
        const _V_ELEMENT *v = gap.side[side].element;
        if (v != nullptr && ((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0 && reduced_side < 0)
          reduced_side = side;
      }
      if (reduced_side < 0) continue;
      const _V_ELEMENT *v = gap.side[reduced_side].element;
      if (gap_layer_reduced_region(gap) == 0 || gap_side_condition(gap, GAP_UPPER) >= 0 ||
          gap_side_condition(gap, GAP_LOWER) >= 0) {
        error_message("**** Gap material %d: its surface in the reduced-potential region %d (material %d) does not "
                      "have a volume element of that region on each side of the surface itself (surface element %d, "
                      "volume element %d); "
                      "the layer cannot join the scalar potentials of its sides. Job stops. ****\n",
                      gap.surface->property_id, (v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3, v->material_id,
                      gap.surface->number, v->number);
        EXIT(1);
      }
    }
  }
}

// In the reduced-potential form (POTENTIAL 1 and 3) the reduced region's
// field circulates only the coils' current round any of its loops: a
// conductor whose eddy current runs round a loop of it would have that
// current forced to zero. Such a run stops before any matrix is made.
void refuse_conductors_linked_by_reduced_region(const _MESHED_MODEL *first, const CALCULATION &calc) {
  if (Potential_in_reduced_region != 1) return;
  LinkedConductorSettings settings;
  settings.eddy_currents = (calc.AC != 0 || calc.TRANSIENT != 0) && calc.electro_static == 0 && calc.thermal_static == 0;
  settings.far_boundary_condition = far_boundary_condition;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    LinkedConductor found;
    if (find_linked_conductor(m, settings, &found) == 0) continue;
    error_message("**** Material %d (element %d): this conductor's eddy current runs round a loop that the "
                  "reduced-potential region %d links (a ring, a tube, a plate with a hole, or such a part cut by "
                  "Bn = 0 or periodic planes or resting on an Ht = 0 plane); the single-valued scalar potential of "
                  "that region (POTENTIAL 1 and 3) cannot carry the field of that current and would force it to "
                  "zero. Put the surrounding air in the total-potential region, or add a total-potential air "
                  "layer that fills the hole of the loop. Job stops. ****\n",
                  found.material_id, found.element_number, found.region);
    EXIT(1);
  }
}

// The conductor marks of a mesh read back from "mesh_data" are those of the
// run that built it. Where this run's conductivities differ (SIGMA given or
// taken away since) and nothing else of the file was made from those marks
// (no tree gauge, whose edges the building run chose round its conductors;
// no gap layers, whose node copies take the marks of their sides; no mid-side
// nodes of second-order conductors, which it made), the nodes and edges take
// this run's marks as the mesh building sets them, and the numbering gives
// the conductors their scalar potentials as in a run that builds its mesh.
bool conductor_marks_renewed = false;

void remark_conductor_nodes_of_mesh_file(_MESHED_MODEL *first, const CALCULATION &calc) {
  if (order_of_node_shape_functions == 2 && order_of_edge_shape_functions == 1) return;
  // Element temperatures, deformed nodes and sliding faces are set up for the
  // element matrices only when the mesh is built.
  if (calc.TEMP_DEPEND != 0 || calc.mesh_motion == 1 || calc.sliding_motion == 1) return;
  std::unordered_map<const _NODE *, bool> conductor;
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    if (m->no_gap_elements > 0) return;
    for (int i = 0; i < m->no_edges; i++)
      if ((m->edges[i].flags & EDGE_FLAG_TREE) != 0) return;
    for (int i = 0; i < m->no_nodes; i++) conductor[&m->nodes[i]] = false;
  }
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    for (int i = 0; i < m->no_v_elements; i++) {
      const _V_ELEMENT &v = m->v_elements[i];
      if (material_has_conductivity(v.material) == 0) continue;
      for (int k = 0; k < v_element_type_no_nodes(v.type); k++) conductor[v.nodes[k]] = true;
    }
    for (int i = 0; i < m->no_input_s_elements; i++) {
      const _S_ELEMENT &s = m->input_s_elements[i];
      if (s.property_type != S_ELEMENT_IMPEDANCE && s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
      for (int k = 0; k < s.type->no_nodes; k++) conductor[s.nodes[k]] = true;
    }
  }
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_nodes; i++) {
      _NODE &n = m->nodes[i];
      if (conductor[&n] != ((n.flags & NODE_FLAG_CONDUCTOR) != 0)) conductor_marks_renewed = true;
      if (conductor[&n])
        n.flags |= NODE_FLAG_CONDUCTOR;
      else
        n.flags &= static_cast<uint8_t>(~NODE_FLAG_CONDUCTOR);
    }
  // An edge conducts when an element of a conducting material (as this run
  // takes it: eddy currents) or a conductor surface holds it.
  if (!conductor_marks_renewed) return;
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    for (int i = 0; i < m->no_edges; i++) m->edges[i].flags &= static_cast<uint8_t>(~EDGE_FLAG_CONDUCTOR);
    for (int i = 0; i < m->no_v_elements; i++) {
      const _V_ELEMENT &v = m->v_elements[i];
      if (material_is_conductor(v.material) == 0 || v.edges == nullptr) continue;
      if (Potential_in_reduced_region == 1 && ((v.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0) continue;
      for (int j = 0; j < v.type->no_edges; j++)
        if (v.edges[j] != nullptr) v.edges[j]->flags |= EDGE_FLAG_CONDUCTOR;
    }
    for (int i = 0; i < m->no_input_s_elements; i++) {
      const _S_ELEMENT &s = m->input_s_elements[i];
      if (s.property_type != S_ELEMENT_IMPEDANCE && s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
      if (s.edges == nullptr) continue;
      for (int j = 0; j < s.type->no_edges; j++)
        if (s.edges[j] != nullptr) s.edges[j]->flags |= EDGE_FLAG_CONDUCTOR;
    }
  }
}

// The conductor marks of the nodes are set when the mesh is built, from
// the conductivities of that run, and "mesh_data" keeps them: the later
// phases give the marked nodes their scalar potentials and the conductors
// their terms by them. A run that reads the mesh back with a material made
// conducting since (SIGMA given where the building run had none, or an
// eddy-current run on the file of a run in which that material did not
// conduct) would leave those nodes without them (a block of 1e5 S/m in a
// 50 Hz field: 15 times the loss of the run that built its mesh, status 0).
void refuse_conductors_unmarked_in_mesh_file(const _MESHED_MODEL *first, const CALCULATION &calc) {
  if (calc.STATIC != 0 && calc.STEADY_CURRENT == 0) return;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; i++) {
      const _V_ELEMENT &v = m->v_elements[i];
      if (material_has_conductivity(v.material) == 0 || material_is_conductor(v.material) == 0) continue;
      for (int k = 0; k < v_element_type_no_nodes(v.type); k++) {
        if ((v.nodes[k]->flags & NODE_FLAG_CONDUCTOR) != 0) continue;
        error_message("**** PRE_PROCESSING 0: material %d conducts in this run, but the mesh file \"mesh_data\" was "
                      "built by a run in which it did not (node %d of its element %d carries no conductor mark). "
                      "The conductors' node unknowns are set when the mesh is built; a rerun renews them only when "
                      "it makes its system matrices and nothing else was made round them (no tree gauge, gap "
                      "layers or second-order mid-side nodes in the file; no element temperatures, deformed mesh "
                      "or sliding faces), which does not hold here, so this run would leave that conductor "
                      "without them. Run with PRE_PROCESSING 1 to build the mesh for these conductivities. Job "
                      "stops. ****\n",
                      v.material_id, v.nodes[k]->number, v.number);
        EXIT(1);
      }
    }
}

// The converse of the above, and the dielectric marks: a node that keeps
// the conductor mark of the building run though no element or conductor
// surface at it conducts in this run (SIGMA taken away since) would keep
// an electric potential that run gave it; a dielectric run whose
// permittivity materials' nodes lack the dielectric mark (the file of a
// run that was not dielectric, or EPS given since), or with the mark on
// nodes no permittivity material holds now (EPS taken away), would number
// the potentials of the building run. A run that is not dielectric reads
// no dielectric mark: it drops them, as its own mesh building would not
// have set them.
void refuse_stale_node_marks_in_mesh_file(const _MESHED_MODEL *first, const CALCULATION &calc) {
  const bool dielectric_run = calc.electro_static != 0 || calc.ac_type4 == 1 || calc.dielectric != 0;
  if (!dielectric_run)
    for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
      for (int i = 0; i < m->no_v_elements; i++) {
        const _V_ELEMENT &v = m->v_elements[i];
        for (int k = 0; k < v_element_type_no_nodes(v.type); k++)
          v.nodes[k]->flags &= static_cast<uint8_t>(~NODE_FLAG_DIELECTRIC);
      }
  // The marks this run's own materials and surfaces give: bit 0 conductor,
  // bit 1 dielectric.
  std::unordered_map<const _NODE *, uint8_t> given;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    for (int i = 0; i < m->no_v_elements; i++) {
      const _V_ELEMENT &v = m->v_elements[i];
      uint8_t bits = 0;
      if (material_has_conductivity(v.material) != 0 || material_is_conductor(v.material) != 0) bits |= 1u;
      if (dielectric_run && material_has_permittivity(v.material) != 0) bits |= 2u;
      for (int k = 0; k < v_element_type_no_nodes(v.type); k++) given[v.nodes[k]] |= bits;
    }
    for (int i = 0; i < m->no_input_s_elements; i++) {
      const _S_ELEMENT &s = m->input_s_elements[i];
      if (s.property_type != S_ELEMENT_IMPEDANCE && s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
      for (int k = 0; k < s.type->no_nodes; k++) given[s.nodes[k]] |= 1u;
    }
  }
  // A stale mark is named by an element all of whose nodes carry it (the
  // material whose SIGMA or EPS was taken away), else by any element at it.
  for (const uint8_t mark : {uint8_t(NODE_FLAG_CONDUCTOR), uint8_t(NODE_FLAG_DIELECTRIC)}) {
    if (mark == NODE_FLAG_DIELECTRIC && !dielectric_run) break;
    const uint8_t bit = mark == NODE_FLAG_CONDUCTOR ? 1u : 2u;
    const _V_ELEMENT *named = nullptr;
    const _NODE *stale = nullptr;
    for (const _MESHED_MODEL *m = first; m != nullptr && (named == nullptr || stale == nullptr); m = m->next)
      for (int i = 0; i < m->no_v_elements; i++) {
        const _V_ELEMENT &v = m->v_elements[i];
        const int nn = v_element_type_no_nodes(v.type);
        int count = 0;
        for (int k = 0; k < nn; k++) {
          // A gap layer's copy of a node takes over its dielectric mark.
          if (mark == NODE_FLAG_DIELECTRIC && (v.nodes[k]->state & NODE_STATE_GAP) != 0) continue;
          if ((v.nodes[k]->flags & mark) != 0 && (given[v.nodes[k]] & bit) == 0) {
            ++count;
            if (stale == nullptr) stale = v.nodes[k];
          }
        }
        if (count == nn) {
          named = &v;
          stale = v.nodes[0];
          break;
        }
        if (count > 0 && named == nullptr) named = &v;
      }
    if (stale == nullptr) continue;
    if (mark == NODE_FLAG_CONDUCTOR)
      error_message("**** PRE_PROCESSING 0: material %d (node %d of its element %d) conducted (SIGMA) in the run that "
                    "built the mesh file \"mesh_data\" and does not in this run: its nodes carry the conductor mark "
                    "of that run, which no element or conductor surface at them gives now. The conductors' node "
                    "unknowns are set when the mesh is built (a rerun renews them only when it makes its system "
                    "matrices and nothing else was made round them: no tree gauge, gap layers or second-order "
                    "mid-side nodes in the file; no element temperatures, deformed mesh or sliding faces), so "
                    "this run would keep those nodes' electric potentials (unknowns of no equation). Run with PRE_PROCESSING 1 to build the mesh for these "
                    "conductivities. Job stops. ****\n",
                    named->material_id, stale->number, named->number);
    else
      error_message("**** PRE_PROCESSING 0: material %d (node %d of its element %d) had a permittivity (EPS) in the "
                    "run that built the mesh file \"mesh_data\" and has none in this run: its nodes carry the "
                    "dielectric mark of that run, which no element at them gives now. The dielectric nodes' "
                    "potentials are set when the mesh is built, so this run would keep those nodes' potentials. "
                    "Run with PRE_PROCESSING 1 to build the mesh for these permittivities. Job stops. ****\n",
                    named->material_id, stale->number, named->number);
    EXIT(1);
  }
  if (!dielectric_run) return;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; i++) {
      const _V_ELEMENT &v = m->v_elements[i];
      if (material_has_permittivity(v.material) == 0) continue;
      for (int k = 0; k < v_element_type_no_nodes(v.type); k++) {
        if ((v.nodes[k]->flags & NODE_FLAG_DIELECTRIC) != 0) continue;
        error_message("**** PRE_PROCESSING 0: material %d has a permittivity (EPS) in this dielectric run, but the "
                      "mesh file \"mesh_data\" was built by a run in which it had none (node %d of its element %d "
                      "carries no dielectric mark). The dielectric nodes' potentials are set when the mesh is "
                      "built, so this run would leave that material without them. Run with PRE_PROCESSING 1 to "
                      "build the mesh for these permittivities. Job stops. ****\n",
                      v.material_id, v.nodes[k]->number, v.number);
        EXIT(1);
      }
    }
}

// The tree gauge's edges are chosen when the mesh is built and "mesh_data"
// keeps their marks; a run that reads it back numbers its unknowns by them.
// A run without the gauge (TREE_GAUGE -1) on the file of a gauged one would
// solve with the gauge of the building run. (A file without tree edges may
// come from a gauged run whose tree is empty, so the converse is not told
// from the file.)
void refuse_tree_gauge_unlike_mesh_file(const _MESHED_MODEL *first) {
  long tree_edges = 0;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_edges; i++)
      if ((m->edges[i].flags & EDGE_FLAG_TREE) != 0) ++tree_edges;
  if (gauge_of_tree_edges == -1 && tree_edges > 0) {
    error_message("**** PRE_PROCESSING 0: TREE_GAUGE -1 (no gauge) in this run, but the mesh file \"mesh_data\" was "
                  "built with a tree gauge (%ld tree edges). The tree's edges are chosen when the mesh is built, so "
                  "this run would solve with the gauge of that run. Run with PRE_PROCESSING 1 to build the mesh "
                  "for TREE_GAUGE -1. Job stops. ****\n",
                  tree_edges);
    EXIT(1);
  }
}

// A COIL source's field enters a sector model only through its reduced
// region; where that region meets a periodic boundary the tie of the
// reduced unknowns is right only when the coils' own field repeats there.
void refuse_aperiodic_coil_fields() {
  if (Direct_Current != 0) return;
  {
    AperiodicCoilField f;
    if (find_aperiodic_coil_field(&f) == 0) return;
    const _CYCLIC &c = cyclics.cyclic[f.condition];
    error_message("**** COIL source %d (SERIES_NO %d, reduced-potential region %d): the field of the COIL sources of "
                  "that region does not repeat under CYCLIC condition %d (kind %d, %s) where the region meets the "
                  "periodic boundary: at the edge of nodes %d-%d and its partner %d-%d their flux density differs "
                  "from its image by %.3e T of %.3e T (at unit amplitude). The condition ties the reduced potential "
                  "there, which holds only for a coil field that repeats like the device (the model would hold "
                  "this coil without its images, or a coil cut by the boundary). Make the elements of that region "
                  "next to the periodic boundary total-potential (the reduced region round the coil only, inside "
                  "the model), or give the images of the coil as COIL elements of the same region. Job stops. ****\n",
                  f.source_index + 1, f.series, f.region, f.condition + 1, c.kind,
                  c.SYMMETRICITY == 1 ? "antiperiodic" : "periodic", f.start, f.end, f.image_start, f.image_end,
                  f.mismatch, f.peak);
    EXIT(1);
  }
}

// In the reduced-potential form (POTENTIAL 1 and 3) the elements of the
// reduced regions carry no edge unknowns, and the mesh building leaves them
// without edges; "mesh_data" keeps the edges as that run made them. A run
// of the other form on that file (or the converse) would number and solve
// the unknowns of the building run's form (the conducting block rerun in
// the reduced-potential form on the file of POTENTIAL 2 lost 2.19 kW where
// a run that builds its mesh loses 25.0 kW, status 0), and so would a run
// with a material moved out of a reduced region since (5.8 MW against
// 25.0 kW).
void refuse_potential_form_unlike_mesh_file(const _MESHED_MODEL *first) {
  // The potential region of each element, as its material (POTENTIAL
  // column) gave it in the building run; EXTEND_TOTAL and thin conductors
  // move elements of a reduced region next to the total one into it.
  const bool layers_moved = extend_total_potential_region_switch != 0 || use_thin_conductor != 0;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; i++) {
      const _V_ELEMENT &v = m->v_elements[i];
      if (v.material == nullptr) continue;
      const int region = (v.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3;
      const int own = v.material->flags2 & MAT_FLAG2_REGION_MASK;
      if (region != own && (region != 0 || !layers_moved)) {
        error_message("**** PRE_PROCESSING 0: material %d is in potential region %d (its POTENTIAL) in this run, but "
                      "the mesh file \"mesh_data\" was built by a run that had it in region %d (element %d). The "
                      "regions' edges and sources are set when the mesh is built, so this run would solve with the "
                      "regions of that run. Run with PRE_PROCESSING 1 to build the mesh for these regions. Job "
                      "stops. ****\n",
                      v.material_id, own, region, v.number);
        EXIT(1);
      }
      const bool reduced = Potential_in_reduced_region == 1 && region != 0;
      if (reduced == (v.edges == nullptr)) continue;
      if (reduced)
        error_message("**** PRE_PROCESSING 0: POTENTIAL 1 or 3 (reduced-potential regions) in this run, but the mesh "
                      "file \"mesh_data\" was built by a run without them (POTENTIAL 0 or 2): element %d of material "
                      "%d, in reduced-potential region %d, has the edges of that run. The edges are made when the "
                      "mesh is built, so this run would solve in the form of that run. Run with PRE_PROCESSING 1 to "
                      "build the mesh for this POTENTIAL. Job stops. ****\n",
                      v.number, v.material_id, region);
      else
        error_message("**** PRE_PROCESSING 0: %s in this run, but the mesh file \"mesh_data\" was built by a run "
                      "with reduced-potential regions (POTENTIAL 1 or 3): element %d of material %d has no edges "
                      "there. The edges are made when the mesh is built, so this run would solve in the form of that "
                      "run. Run with PRE_PROCESSING 1 to build the mesh for this POTENTIAL. Job stops. ****\n",
                      Potential_in_reduced_region == 1 ? "the material is outside the reduced-potential regions"
                                                       : "POTENTIAL 0 or 2 (no reduced-potential region)",
                      v.number, v.material_id);
      EXIT(1);
    }
}

// A run that solves with the system matrices of an earlier run
// (MAKE_SYSTEM_MATRICES 0) takes that run's permeabilities, conductivities
// and permittivities as they were assembled. The element matrices that the
// run left beside them show whether this run's materials still give them:
// one element of each material is computed again and compared. A run that
// builds its mesh looks before it writes its own element matrices over them.
void refuse_materials_unlike_stored_matrices(const PreProcessingView &run) {
  if (run.job.MAKE_SYSTEM_MATRICES != 0 || run.job.SOLVE_EQUATION == 0) return;
  if (run.calculation.electro_static != 0 || run.calculation.thermal_static != 0) return;
  StoredElementMatrixChange change;
  if (!stored_element_matrices_changed(run.model, &change)) return;
  const std::string stream = change.stream != nullptr ? change.stream : "";
  const char *what = stream == "element_c_matrices"   ? "conductivity (SIGMA)"
                     : stream == "element_e_matrices" ? "permittivity (EPS)"
                                                      : "permeability (MU, B_H_CURVE_ID, PACKING, ANISOTROPY)";
  char how[512];
  if (change.difference < 0.0)
    snprintf(how, sizeof how, "the matrix of its element %d in this run and the one in \"%s\" are not both there "
             "or differ in size (a material nonlinear or conducting in only one of the runs)", change.element,
             stream.c_str());
  else
    snprintf(how, sizeof how, "its element %d gives a matrix that differs from the one in \"%s\" by %.3g of its "
             "largest value", change.element, stream.c_str(), change.difference);
  error_message("**** MAKE_SYSTEM_MATRICES 0: the %s of material %d in this run is not that of the run that made the "
                "stored system matrices: %s. The stored system matrices hold the values of that run, so this run "
                "would solve with them. Run with MAKE_SYSTEM_MATRICES 1 to make the system matrices for this input. "
                "Job stops. ****\n",
                what, change.material, how);
  EXIT(1);
}

// Value blocks that an edge-unknown run whose mass terms are (asym) or are
// not kept in two halves writes to "system_matrices" after the profile; -1
// for the layouts that do not depend on it or are not told apart here.
long stored_value_blocks(const CALCULATION &c, bool asym) {
  if (c.electro_static != 0 || c.thermal_static != 0 || Direct_Current != 0) return -1;
  if (c.TRANSIENT == 0 && c.AC == 0) return -1;
  const long pair = asym ? 2 : 1;
  long blocks = c.STEADY_CURRENT != 0 ? 2 : 1 + (c.AC == 2 ? 1 : 0);
  blocks += pair;
  if (c.TRANSIENT != 0 && asym) blocks += 2;
  if (c.dielectric != 0 || c.ac_type4 != 0) {
    const int kind = c.dielectric;
    blocks += pair * (kind == 6 ? 2 : 1 + (kind == 4 ? 1 : 0) + (kind >= 2 && kind <= 5 ? 1 : 0));
  }
  return blocks;
}

// The two-halves layout of the stored mass terms follows
// MATRIX_ASYMMETRICITY of the run that made "system_matrices"; read in the
// other layout its values are mixed up (an eddy-current block lost 2.3e7
// times its loss). The file's length after its profile tells the layouts
// apart.
void refuse_asymmetry_unlike_stored_matrices(const PreProcessingView &run) {
  if (run.job.MAKE_SYSTEM_MATRICES != 0 || run.job.SOLVE_EQUATION == 0) return;
  const long mine = stored_value_blocks(run.calculation, matrix_asymmetry != 0),
             other = stored_value_blocks(run.calculation, matrix_asymmetry == 0);
  if (mine < 0 || other < 0 || mine == other) return;
  FILE *f = fopen_dir(ffile_system_matrices->name, "rb");
  if (f == nullptr) return;
  int32_t head[2] = {0, 0};
  const bool read = fread(head, sizeof(int32_t), 2, f) == 2 && fseek(f, 0, SEEK_END) == 0;
  const long bytes = read ? ftell(f) : -1;
  fclose(f);
  if (!read || head[0] < 0 || head[1] <= 0) return;
  const long values = bytes - 4L * (3L + head[0] + head[1]);
  if (values != other * 8L * head[1] || values == mine * 8L * head[1]) return;
  error_message("**** MAKE_SYSTEM_MATRICES 0: MATRIX_ASYMMETRICITY %d in this run, but the stored system matrices in "
                "\"%s\" were made by a run with MATRIX_ASYMMETRICITY %d (%ld blocks of %d values after the profile, "
                "not %ld): this run would read their values in the other layout. Run with MAKE_SYSTEM_MATRICES 1 to "
                "make the system matrices for this input. Job stops. ****\n",
                matrix_asymmetry != 0 ? 1 : 0, ffile_system_matrices->name, matrix_asymmetry != 0 ? 0 : 1, other,
                head[1], mine);
  EXIT(1);
}

// The marks of the Bn = 0 and Ht = 0 planes and of the A = 0 lines are set
// on the nodes when the mesh is built, and "mesh_data" keeps them; the
// boundary faces on such a plane are not outer boundary faces. A run that
// reads the file back applies the planes of the run that built it. The marks
// this run's planes give are recomputed from the element faces and compared.
void refuse_boundary_planes_unlike_mesh_file(const _MESHED_MODEL *first) {
  const auto skipped = [](const _NODE *n) { return (n->state & (NODE_STATE_GAP | NODE_STATE_GAP_DUPLICATE)) != 0; };
  const auto plane_text = [](const _PLANE *p, char *buf, size_t size) {
    std::snprintf(buf, size, "%g x + %g y + %g z = %g", p->a, p->b, p->c, -p->d);
  };
  char text[160];
  // A face on a plane of this run whose nodes carry no mark of it.
  const bool any_plane = (Ht0_planes != nullptr && Ht0_planes->no_planes > 0) ||
                      (Bn0_planes != nullptr && Bn0_planes->no_planes > 0);
  for (const _MESHED_MODEL *m = any_plane ? first : nullptr; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; i++) {
      _V_ELEMENT *v = &m->v_elements[i];
      for (int f = 0; f < v->type->no_faces; f++) {
        _NODE *face_nodes[9];
        _S_ELEMENT_TYPE *t = set_surface_nodes(v, f, 0, FACE_OUTWARD, face_nodes);
        const int nv = t->no_vertices;
        const bool on_ht0 = Ht0_planes != nullptr && surface_nodes_on_planes(face_nodes, nv, Ht0_planes) != 0;
        const bool on_bn0 =
            !on_ht0 && Bn0_planes != nullptr && surface_nodes_on_planes(face_nodes, nv, Bn0_planes) != 0;
        if (!on_ht0 && !on_bn0) continue;
        const _PLANES *planes = on_ht0 ? Ht0_planes : Bn0_planes;
        for (int k = 0; k < nv; k++) {
          const _NODE *n = face_nodes[k];
          if (skipped(n) || (on_ht0 ? n->Ht0 : n->Bn0) != 0) continue;
          int which = 0;
          while (which < planes->no_planes &&
                 surface_nodes_on_plane(face_nodes, nv, &planes->planes[which]) == 0)
            ++which;
          plane_text(&planes->planes[which], text, sizeof text);
          error_message("**** PRE_PROCESSING 0: %s plane %d (%s) of this run holds face %d of element %d, but the "
                        "mesh file \"mesh_data\" was built by a run without that condition there (its node %d "
                        "carries no %s mark). The marks of the boundary planes are set when the mesh is built, so "
                        "this run would solve with the boundary planes of that run. Run with PRE_PROCESSING 1 to "
                        "build the mesh for these boundary conditions. Job stops. ****\n",
                        on_ht0 ? "NO_HT0_PLANES: Ht=0" : "NO_BN0_PLANES: Bn=0", which + 1, text, f + 1, v->number,
                        n->number, on_ht0 ? "Ht=0" : "Bn=0");
          EXIT(1);
        }
      }
    }
  // A node marked by the building run that no plane or line of this run holds.
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_nodes; i++) {
      _NODE *n = &m->nodes[i];
      if (skipped(n)) continue;
      if (n->Ht0 != 0 && (Ht0_planes == nullptr || node_on_planes(n, Ht0_planes) == nullptr)) {
        error_message("**** PRE_PROCESSING 0: node %d (%g, %g, %g) lies on an Ht=0 plane of the run that built the "
                      "mesh file \"mesh_data\" and on no Ht=0 plane (NO_HT0_PLANES) of this run. The marks of the "
                      "boundary planes are set when the mesh is built, so this run would solve with the boundary "
                      "planes of that run. Run with PRE_PROCESSING 1 to build the mesh for these boundary "
                      "conditions. Job stops. ****\n",
                      n->number, n->x, n->y, n->z);
        EXIT(1);
      }
      if (n->Bn0 == 0 || (Bn0_planes != nullptr && node_on_planes(n, Bn0_planes) != nullptr)) continue;
      bool on_line = false;
      for (int l = 0; l < no_A_fixed_lines && A_fixed_lines != nullptr && !on_line; l++)
        on_line = node_on_line(n, &A_fixed_lines[l], 0) != 0;
      if (on_line) continue;
      error_message("**** PRE_PROCESSING 0: node %d (%g, %g, %g) lies on a Bn=0 plane or A=0 line of the run that "
                    "built the mesh file \"mesh_data\" and on no Bn=0 plane (NO_BN0_PLANES) or A=0 line of this run. "
                    "The marks of the boundary planes are set when the mesh is built, so this run would solve with "
                    "the boundary planes of that run. Run with PRE_PROCESSING 1 to build the mesh for these "
                    "boundary conditions. Job stops. ****\n",
                    n->number, n->x, n->y, n->z);
      EXIT(1);
    }
}

// The periodic ties of nodes and edges are made when the mesh is built, by
// the images of the boundary faces under each CYCLIC condition, and
// "mesh_data" keeps them with the index of their condition (the sign of an
// antiperiodic condition is taken from the input at each run). Each tie must
// still join a node and its image under this run's condition of that index,
// and each condition of this run must tie some node.
void refuse_periodic_ties_unlike_mesh_file(const _MESHED_MODEL *first) {
  bool tied[MAX_CYCLIC_CONDITIONS] = {};
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_nodes; i++) {
      _NODE *n = &m->nodes[i];
      if (n->cyclic == nullptr) continue;
      for (int k = 0; k < n->cyclic->no_entries; k++) {
        const _NODE_CYCLIC &e = n->cyclic->entries[k];
        const int index = e.code & 3;
        tied[index] = true;
        if ((e.code & 4) == 0 || e.node == nullptr) continue;
        double image[3], partner[3] = {e.node->x, e.node->y, e.node->z};
        if (index < cyclics.number && cyclics.cyclic != nullptr) {
          cyclic_position_of_node(&cyclics.cyclic[index], n, image);
          if (same_position(image, partner) != 0) continue;
        }
        error_message("**** PRE_PROCESSING 0: the mesh file \"mesh_data\" ties node %d (%g, %g, %g) to node %d "
                      "(%g, %g, %g) by periodic condition %d of the run that built it, which CYCLIC condition %d of "
                      "this run (%d conditions) does not map onto each other. The periodic ties are made when the "
                      "mesh is built, so this run would solve with the periodic boundaries of that run. Run with "
                      "PRE_PROCESSING 1 to build the mesh for these conditions. Job stops. ****\n",
                      n->number, n->x, n->y, n->z, e.node->number, partner[0], partner[1], partner[2], index + 1,
                      index + 1, cyclics.number);
        EXIT(1);
      }
    }
  // A condition added since the file was built (one on nonconforming faces
  // ties no node).
  if (apply_nonconformal_mesh != 0) return;
  for (int c = 0; c < cyclics.number && c < MAX_CYCLIC_CONDITIONS && cyclics.cyclic != nullptr; c++) {
    if (tied[c]) continue;
    bool applies = false;
    for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
      applies = applies || cyclics.cyclic[c].MESH_NO == 0 || cyclics.cyclic[c].MESH_NO - 1 == static_cast<int>(m->mesh_no);
    if (!applies) continue;
    error_message("**** PRE_PROCESSING 0: CYCLIC condition %d (kind %d) of this run ties no node of the mesh file "
                  "\"mesh_data\": it was built by a run without that condition. The periodic ties are made when the "
                  "mesh is built, so this run would solve with the periodic boundaries of that run. Run with "
                  "PRE_PROCESSING 1 to build the mesh for these conditions. Job stops. ****\n",
                  c + 1, cyclics.cyclic[c].kind);
    EXIT(1);
  }
}

// FAR_BOUNDARY_CONDITION 2 makes the boundary elements of the outer faces when the
// mesh is built, and "mesh_data" keeps them: a file built under another far
// boundary condition has none, and one built under 2 keeps them for a run
// that no longer has it. Between 0, 1 and 3 the far boundary's unknowns
// are taken from the input at each run, but two marks of the file are not:
// - 3 makes the outer faces of the total region's elements interface
//   surfaces, marking their nodes with an interface code; a file built so
//   has every such node marked, one built under 0 or 1 only those where a
//   potential region's interface meets the outer boundary. Read the other
//   way the run solved with the far boundary of the building run (a 1e5 S/m
//   block in a 1 T field at 50 Hz: 1 on a file built under 3 lost 5.8 MW
//   with status 0, where its own full run does not converge; 3 on a file of
//   0 or 1 did not converge, where its full run loses 5.8 MW); 0 on a file
//   of 3 gave the full run's loss.
// - Under 0 and 3 (and 2) the outer boundary's edges are fixed and never
//   enter the tree gauge; under 1 they are unknowns and the tree takes some
//   of them. A tree holding them, read under another condition, fixes more
//   than a gauge (1 on the file, 0 now: that block lost 2.23 kW against the
//   2.19 kW of a full run, status 0). The converse (a tree without them read
//   under 1) leaves those edges' gradients ungauged, as TREE_GAUGE on a file
//   without a tree does.
void refuse_far_boundary_unlike_mesh_file(const _MESHED_MODEL *first) {
  const bool built = no_boundary_elements > 0, asked = far_boundary_condition == 2;
  if (built != asked) {
    error_message("**** PRE_PROCESSING 0: FAR_BOUNDARY_CONDITION %d in this run, but the mesh file \"mesh_data\" was built by a "
                  "run %s (it holds %d boundary elements). The boundary elements of the outer faces are made when the "
                  "mesh is built, so this run would solve with the far boundary of that run. Run with PRE_PROCESSING 1 "
                  "to build the mesh for this far boundary condition. Job stops. ****\n",
                  far_boundary_condition, built ? "with FAR_BOUNDARY_CONDITION 2" : "with another FAR_BOUNDARY_CONDITION than 2",
                  no_boundary_elements);
    EXIT(1);
  }
  if (asked) return;
  // The outer nodes of the total region's elements, and those of them that
  // carry an interface code.
  long outer = 0, coded = 0;
  const _NODE *uncoded = nullptr, *coded_node = nullptr;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    std::vector<signed char> seen((size_t)m->no_nodes, 0);
    for (int i = 0; i < m->no_v_elements; i++) {
      const _V_ELEMENT *v = &m->v_elements[i];
      if (((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3u) != 0) continue;
      for (int k = 0; k < v->type->no_nodes; k++) {
        const _NODE *n = v->nodes[k];
        const long at = n - m->nodes;
        if (at < 0 || at >= m->no_nodes || seen[(size_t)at] || (n->state & NODE_STATE_FAR_BOUNDARY) == 0) continue;
        seen[(size_t)at] = 1;
        ++outer;
        if (((n->state >> NODE_STATE_INTERFACE_SHIFT) & 3u) != 0) {
          ++coded;
          if (coded_node == nullptr) coded_node = n;
        } else if (uncoded == nullptr) {
          uncoded = n;
        }
      }
    }
  }
  // (0 on a file of 3 fixes those faces' unknowns all the same: the block's
  // loss as a full run's to all digits.)
  const bool built_3 = outer > 0 && coded == outer, asked_3 = far_boundary_condition == 3;
  if (outer > 0 && built_3 != asked_3 && !(built_3 && far_boundary_condition == 0)) {
    const _NODE *n = built_3 ? coded_node : uncoded;
    error_message("**** PRE_PROCESSING 0: FAR_BOUNDARY_CONDITION %d in this run, but the mesh file \"mesh_data\" was built by a "
                  "run %s (%ld of the %ld outer nodes of the total region carry an interface mark; node %d (%g, %g, "
                  "%g) %s). FAR_BOUNDARY_CONDITION 3 makes the outer faces of the total region interface surfaces "
                  "when the mesh is built, so this run would solve with the far boundary of that run. Run with "
                  "PRE_PROCESSING 1 to build the mesh for this far boundary condition. Job stops. ****\n",
                  far_boundary_condition,
                  built_3 ? "with FAR_BOUNDARY_CONDITION 3" : "with FAR_BOUNDARY_CONDITION 0 or 1", coded, outer,
                  n->number, n->x, n->y, n->z, built_3 ? "carries one" : "carries none");
    EXIT(1);
  }
  if (far_boundary_condition == 1) return;
  long tree_edges = 0;
  const _EDGE *example = nullptr;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_edges; i++) {
      const _EDGE *e = &m->edges[i];
      if ((e->flags & EDGE_FLAG_TREE) == 0 || (e->flags & EDGE_FLAG_FAR_BOUNDARY) == 0) continue;
      ++tree_edges;
      if (example == nullptr) example = e;
    }
  if (tree_edges == 0) return;
  error_message("**** PRE_PROCESSING 0: FAR_BOUNDARY_CONDITION %d in this run, but the mesh file \"mesh_data\" was built by a "
                "run with FAR_BOUNDARY_CONDITION 1: its tree gauge holds %ld edges of the outer boundary (the edge of "
                "nodes %d and %d among them), which FAR_BOUNDARY_CONDITION %d fixes. The tree's edges are chosen when "
                "the mesh is built, so this run would fix more than a gauge (a conducting block in a 1 T field at "
                "50 Hz lost 2.23 kW against the 2.19 kW of a run that builds its mesh). Run with PRE_PROCESSING 1 to "
                "build the mesh for this far boundary condition. Job stops. ****\n",
                far_boundary_condition, tree_edges, example->start->number, example->end->number,
                far_boundary_condition);
  EXIT(1);
}

// The refusals of the mesh building for a mesh read back from "mesh_data":
// they walk the models through the current-model globals, which the mesh
// reader set to the whole mesh and the later phases read so.
void refuse_unbuildable_read_mesh(const PreProcessingView &run) {
  _NODE *const saved_nodes = nodes;
  _EDGE *const saved_edges = edges;
  _V_ELEMENT *const saved_v_elements = v_elements;
  _S_ELEMENT *const saved_s_elements = s_elements, *const saved_input_s_elements = input_s_elements;
  _GAP_ELEMENT *const saved_gap_elements = gap_elements;
  const int counts[] = {no_nodes,        no_edges,        no_v_elements,         no_s_elements,
                        no_input_s_elements, no_gap_elements, no_impedance_elements, no_thin_conductor_elements};
  refuse_degenerate_elements(run.model);
  refuse_first_order_elements_touching_second_order(run.model);
  refuse_quadrilaterals_against_triangles(run.model);
  refuse_hanging_node_junctions(run.model);
  refuse_conductors_linked_by_reduced_region(run.model, run.calculation);
  // The faces come from the scratch file of the run that built the mesh,
  // which a run that makes no system matrices need not have.
  if (run.job.MAKE_SYSTEM_MATRICES != 0) refuse_read_mesh_at_nonconforming_faces(run.model);
  refuse_unbuildable_mesh_requests(run);
  clear_nonconforming_face_marks(run.model);
  // A run on stored matrices keeps the numbering of the run that made them.
  if (run.job.MAKE_SYSTEM_MATRICES != 0) remark_conductor_nodes_of_mesh_file(run.model, run.calculation);
  refuse_conductors_unmarked_in_mesh_file(run.model, run.calculation);
  refuse_stale_node_marks_in_mesh_file(run.model, run.calculation);
  refuse_tree_gauge_unlike_mesh_file(run.model);
  refuse_potential_form_unlike_mesh_file(run.model);
  refuse_boundary_planes_unlike_mesh_file(run.model);
  refuse_periodic_ties_unlike_mesh_file(run.model);
  refuse_far_boundary_unlike_mesh_file(run.model);
  nodes = saved_nodes;
  edges = saved_edges;
  v_elements = saved_v_elements;
  s_elements = saved_s_elements;
  input_s_elements = saved_input_s_elements;
  gap_elements = saved_gap_elements;
  no_nodes = counts[0];
  no_edges = counts[1];
  no_v_elements = counts[2];
  no_s_elements = counts[3];
  no_input_s_elements = counts[4];
  no_gap_elements = counts[5];
  no_impedance_elements = counts[6];
  no_thin_conductor_elements = counts[7];
}

// The surface ids of the terminal faces of surface-current sources.
std::vector<int> terminal_surface_ids(const _FIELD_SOURCES &sources) {
  std::vector<int> ids;
  for (int k = 0; k < sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = sources.data[k];
    if (s->type != SOURCE_SUFCUR || s->field.current_fix == nullptr) continue;
    for (int i = 0; i < s->field.current_fix->count; ++i) ids.push_back(s->field.current_fix->fix_surfaces[i].surface_mat_id);
  }
  return ids;
}

// The bytes of a file of the run directory (empty when it is not there).
std::vector<char> file_bytes(const char *name) {
  std::vector<char> bytes;
  FILE *f = fopen_dir(name, "rb");
  if (f == nullptr) return bytes;
  char chunk[1 << 16];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  fclose(f);
  return bytes;
}

// A run that builds its mesh and solves on the system matrices of an earlier
// run: the numbering in "potentials" and the matrices belong to the mesh
// file that run wrote, with its boundary planes, tree, potential regions and
// conductor marks. The mesh file this run writes must be that one; if not,
// the earlier file is put back and the run stops.
void refuse_mesh_unlike_stored_matrices(const std::vector<char> &stored) {
  const std::vector<char> built = file_bytes(ffile_mesh_data->name);
  if (built == stored) return;
  size_t at = 0;
  while (at < built.size() && at < stored.size() && built[at] == stored[at]) at++;
  FILE *f = fopen_dir(ffile_mesh_data->name, "wb");
  const bool restored = f != nullptr && fwrite(stored.data(), 1, stored.size(), f) == stored.size();
  if (f != nullptr && fclose(f) != 0) f = nullptr;
  error_message("**** PRE_PROCESSING 1 with MAKE_SYSTEM_MATRICES 0: the mesh file that this run builds differs from "
                "the mesh file \"%s\" of the run that made the stored system matrices (from byte %zu of %zu): the "
                "numbering of the unknowns in \"potentials\" and the stored matrices belong to that mesh (its "
                "boundary planes, tree gauge, potential regions and conductor marks), so this run would solve on "
                "them. %s Run with MAKE_SYSTEM_MATRICES 1 to number the unknowns and make the system matrices for "
                "this input. Job stops. ****\n",
                ffile_mesh_data->name, at, stored.size(),
                restored && f != nullptr ? "The earlier mesh file is put back." : "The earlier mesh file could not be "
                                                                                   "put back.");
  EXIT(1);
}

// The mesh work of a run with PRE_PROCESSING on: read, assign, build and
// write "mesh_data".
void build_and_write_mesh(const PreProcessingView &run) {
  create_pre_processing_pools();
  input_mesh_data(run.model, mesh_generators());
  set_mat_properties_to_elements(run.model);
  refuse_degenerate_elements(run.model);
  refuse_first_order_elements_touching_second_order(run.model);
  refuse_quadrilaterals_against_triangles(run.model);
  refuse_hanging_node_junctions(run.model);
  warn_elements_without_mid_side_nodes(run.model);
  if (impedance_boundary_condition != 0 || use_gap_element != 0 || use_thin_conductor != 0)
    for (_MESHED_MODEL *m = run.model; m != nullptr; m = m->next) set_s_region(m);
  if (use_gap_element != 0) require_gap_elements(run.model);
  if (run.job.PRE_PROCESSING > 0) {
    const std::vector<int> terminals = terminal_surface_ids(run.field_sources);
    int free_groups = 0;
    define_mesh(run.model, [&terminals, &free_groups] { free_groups += identify_tree_at_terminals(terminals); });
    refuse_hanging_nodes_off_nonconforming_faces(run.model);
    refuse_unregularized_coil_series_over_open_tree(free_groups);
    refuse_conductors_linked_by_reduced_region(run.model, run.calculation);
    refuse_unbuildable_mesh_requests(run);
    check_sources_after_mesh(run.model);
    // The node file of a deformed mesh, from its control volumes.
    if (run.calculation.mesh_motion == 1 && deformed_mesh != nullptr && deformed_mesh[0].control_volume_id != 0)
      generate_deformed_nodes(run.model);
    if (run.calculation.TEMP_DEPEND != 0) {
      set_TemperatureDependentSigma(run.model);
      debug_write_node_and_element_temperature(run.model, run.time.INITIAL_TIME);
    }
    refuse_materials_unlike_stored_matrices(run);
    if (calculate_element_matrices(run.model) == 0) {
      // The post geometry lets the user inspect the mesh that failed.
      if (run.post_file_out.MESH != 0 && run.post_data_file != 0) output_geom_file(run.model, output_file_type);
      error_message("**** Element matrices cannot be computed. Job stops. ****\n");
      EXIT(1);
    }
    if (far_boundary_condition == 2) write_boundary_matrices(boundary_elements, no_boundary_elements);
    if (use_gap_element) gap_processing(run.model);
    if (run.calculation.sliding_motion == 1) {
      if (use_gap_element && run.model->next != nullptr)
        for (_MESHED_MODEL *m = run.model; m->next != nullptr; m = m->next) {
          renumber_rotor_mesh(m, m->next);
          gap_processing(m->next);
        }
      for (_MESHED_MODEL *m = run.model; m != nullptr; m = m->next) set_edges_to_interface_faces(m, 0);
    }
    if (use_gap_element) refuse_gaps_in_reduced_region(run.model);
    if (apply_nonconformal_mesh == 2) {
      for (_MESHED_MODEL *m = run.model; m != nullptr; m = m->next) set_edges_to_interface_faces(m, 1);
      write_nonconformal_surfaces();
    }
    if (apply_nonconformal_mesh != 0) close_nonconformal_edges_file();
    const bool on_stored_matrices = run.job.MAKE_SYSTEM_MATRICES == 0 && run.job.SOLVE_EQUATION != 0;
    const std::vector<char> stored_mesh = on_stored_matrices ? file_bytes(ffile_mesh_data->name) : std::vector<char>();
    output_mesh_file(run.model);
    if (!stored_mesh.empty()) refuse_mesh_unlike_stored_matrices(stored_mesh);
  }
  free_pre_processing_pools();
}

int number_unknowns(_FIELD_SOURCES *sources) { return define_unknowns(*sources); }

// The boundary-surface file of the topology pass goes through the writers of
// the run's result format (none for the codes without a writer set).
void install_boundary_surface_writers(int post_data_file) {
  if (post_data_file == 0 || !result_writers_built()) {
    set_boundary_surface_writers(nullptr);
    return;
  }
  const _FILE_TYPE &t = output_file_type;
  const BoundarySurfaceWriters writers = {
      t.write_file_header,
      t.write_node_header,
      t.write_node,
      t.write_terminator,
      t.write_v_element_header,
      t.write_s_element,
      t.file_terminator,
      post_data_file == 6 ? CADAS_write_model_control_data : nullptr,
      post_data_file == 5 ? FEMAP_write_Properties : nullptr,
  };
  set_boundary_surface_writers(&writers);
}

}  // namespace

// Pre-processing: mesh models, topology, element matrices, "mesh_data"; every
// run then reads the mesh back from "mesh_data".
void pre_processing(const PreProcessingView &run) {
  // The numbering services of the system-matrix phase.
  system_matrix_phase_services.define_unknowns = number_unknowns;
  system_matrix_phase_services.print_potentials = print_potentials;
  system_matrix_phase_services.compress_potentials = compress_potentials;
  set_time_to_source();
  set_time_evolution_to_network();
  // The periodic state a sliding run's time-periodic correction takes, from
  // the time functions just resolved, before any mesh work.
  refuse_sliding_correction_frame(false);
  network_pre_processing(ffile_print_out != nullptr ? ffile_print_out->fp : nullptr);
  // Loads whose card value times their time function leaves the range of
  // the arithmetic stop here, before any mesh work.
  {
    std::vector<TimedLoad> loads;
    append_field_source_timed_loads(loads);
    append_supply_timed_loads(loads);
    check_timed_loads_over_run(loads);
  }
  refuse_asymmetry_unlike_stored_matrices(run);
  run.model = set_meshed_model();
  install_boundary_surface_writers(run.post_data_file);
  set_periodic_tie_reader(readNodeConnection);
  set_result_format_temperature_reader(read_VUZAV_temperature_data);
  if (run.job.PRE_PROCESSING != 0) build_and_write_mesh(run);
  // A run that only post-processes a layered model still needs its layer count.
  if (run.job.PRE_PROCESSING == 0 && run.job.POST_PROCESSING != 0 && run.geometry_2D.GEOMETRY == 4) {
    read_layers();
    free_layers();
  }
  input_mesh_file(run.model);
  // An ELMCUR density series on a circuit takes one ampere through its ends as its unit.
  take_ampere_unit_of_ELMCUR_density_series();
  // A mesh of an earlier run ("mesh_data") meets this run's control input
  // only here: it gets the refusals that a run building its mesh makes
  // before the element matrices.
  if (run.job.PRE_PROCESSING <= 0) {
    refuse_unbuildable_read_mesh(run);
    check_sources_after_mesh(run.model);
    refuse_materials_unlike_stored_matrices(run);
    // Conductors given or taken away since the mesh file was built: their
    // element matrices are those of that run's materials.
    if (conductor_marks_renewed && calculate_element_matrices(run.model) == 0) {
      error_message("**** Element matrices cannot be computed. Job stops. ****\n");
      EXIT(1);
    }
  }
  refuse_coil_regions_on_periodic_boundaries();
  refuse_aperiodic_coil_fields();
  print_mesh_data(run.model);
  if (check_file_open()) fflush(ffile_check->fp);
  if (run.post_file_out.ELEM != 0 && run.post_data_file != 0) {
    set_file_output_mats();
    output_v_element_file(run.model);
  }
  finish_line("finish elem_file\n");
  if (run.post_file_out.MESH != 0 && run.post_data_file != 0) {
    set_file_output_mats();
    output_geom_file(run.model, output_file_type);
  }
  finish_line("finish output_geom_file\n");
  if (run.job.PRE_PROCESSING != 0 && run.post_data_file != 0 && run.post_file_out.MESH != 0 && no_COIL != 0)
    output_T_R_interface(run.model, output_file_type);
  if (run.post_data_file != 0) output_meshed_COILs_current();
  finish_line("finish T_R_interface_file\n");
}
