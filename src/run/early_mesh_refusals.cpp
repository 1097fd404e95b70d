#include "run/early_mesh_refusals.h"

#include <cfloat>
#include <cmath>

#include "analysis/sliding_surface_steps.h"
#include "boundary/gap_processing.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/regular_mesh_grid.h"
#include "dofs/unknowns.h"
#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "formats/output_file_type.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "mesh/topology.h"
#include "mesh/v_element_faces.h"
#include "temperature/t_depend_sigma_reader.h"
#include "motion/regular_mesh.h"

namespace {

// Element sizes whose squares stay normal numbers: beyond them the element
// matrices (which divide by squared lengths) underflow or overflow.
constexpr double SMALLEST_SIZE = 1.0e-150, LARGEST_SIZE = 1.0e150;
// A volume below this share of the product of the element's sides, or sides
// further apart than this ratio: no matrix of such an element carries a
// digit of meaning in double precision.
constexpr double COLLAPSED = 1.0e-12;

[[noreturn]] void degenerate(const _V_ELEMENT &v, const char *what) {
  error_message("**** Volume element %d (material %d, type %s): %s. Its element matrices cannot be formed; check the "
                "node coordinates of the mesh and UNIT of INPUT_MESH_FILE. Job stops. ****\n",
                v.number, v.material_id, v.type->name != nullptr ? v.type->name : "?", what);
  EXIT(1);
}

void check_element(const _V_ELEMENT &v) {
  V_ELEMENT_POSITIONS storage;
  const _V_ELEMENT_GEOMETRY *g = v_element_geometry(&v, &storage);
  const int n = v.type->no_nodes;
  for (int i = 0; i < n; i++)
    for (int c = 0; c < 3; c++)
      if (!std::isfinite(g->xyz[i][c])) {
        char text[160];
        std::snprintf(text, sizeof text, "node %d has a coordinate that is not a finite number",
                      v.nodes[i]->number);
        degenerate(v, text);
      }
  // The Jacobian at the element's centre: its columns are the element's
  // sides along the local axes.
  double lg[27][3], J[9];
  const double *c = v.type->center;
  v.type->gradient_functions(c[0], c[1], c[2], lg);
  metric_matrix_in_Cartecian(g, c[0], c[1], c[2], lg, J);
  double side[3];
  // (hypot keeps the lengths of tiny and huge elements that their squares lose)
  for (int a = 0; a < 3; a++) side[a] = std::hypot(J[a], J[3 + a], J[6 + a]);
  const double det = J[0] * (J[4] * J[8] - J[5] * J[7]) - J[1] * (J[3] * J[8] - J[5] * J[6]) +
                     J[2] * (J[3] * J[7] - J[4] * J[6]);
  char text[240];
  for (int a = 0; a < 3; a++)
    if (!(side[a] >= SMALLEST_SIZE && side[a] <= LARGEST_SIZE)) {
      std::snprintf(text, sizeof text,
                    "its size along local axis %d is about %.3e m, outside %.0e m to %.0e m, the range whose squares the "
                    "arithmetic of the element matrices holds",
                    a + 1, side[a], SMALLEST_SIZE, LARGEST_SIZE);
      degenerate(v, text);
    }
  const double smallest = std::fmin(side[0], std::fmin(side[1], side[2]));
  const double largest = std::fmax(side[0], std::fmax(side[1], side[2]));
  if (smallest < COLLAPSED * largest) {
    std::snprintf(text, sizeof text,
                  "its sides along the local axes differ by more than twelve orders of magnitude (%.3e m and %.3e "
                  "m)",
                  smallest, largest);
    degenerate(v, text);
  }
  if (!(std::fabs(det) > COLLAPSED * side[0] * side[1] * side[2])) {
    std::snprintf(text, sizeof text,
                  "it is collapsed: its volume at the centre is %.3e of the product of its sides (nodes in one "
                  "plane or on one another)",
                  std::isfinite(det) ? std::fabs(det) / (side[0] * side[1] * side[2]) : det);
    degenerate(v, text);
  }
}

// Gap surfaces in a reduced-potential region (POTENTIAL 1 and 3): the layer
// joins the scalar potentials of its two sides; it is formed only between
// two sides of one reduced region that meet at the surface itself (not
// across a periodic boundary).
void refuse_gap_in_reduced_region(_MESHED_MODEL *m) {
  if (use_gap_element == 0 || Potential_in_reduced_region == 0) return;
  const _V_ELEMENT *v = nullptr;
  int reason = 0;
  const _GAP_ELEMENT *gap = gap_layer_unbuildable_in_reduced_region(m, &v, &reason);
  if (gap == nullptr) return;
  const char *why =
      reason == GAP_LAYER_ONE_SIDE
          ? "has a volume element on one side only there (no scalar potential beyond it for the layer to join)"
      : reason == GAP_LAYER_NO_THICKNESS
          ? "has THICK 0 (a layer of no thickness would join the scalar potentials of its sides with an infinite "
            "permeance: give its thickness, or leave the surface out, which joins them)"
      : reason == GAP_LAYER_BETWEEN_REGIONS
          ? "separates it from another potential region (a layer between the scalar potential and a total-potential "
            "or another reduced region is not available in this build)"
          : "lies on a periodic boundary (a layer whose sides meet across a periodic boundary is not available in "
            "this build with the reduced potential)";
  error_message("**** Gap material %d: its surface in the reduced-potential region %d (material %d) %s. Job stops. "
                "****\n",
                gap->surface->property_id, (v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3, v->material_id, why);
  error_message("     (surface element %d on a face of volume element %d; a gap surface with a volume element of one "
                "reduced region on each side is served, as is any gap surface in the total-potential region or with "
                "POTENTIAL 0 or 2)\n",
                gap->surface->number, v->number);
  EXIT(1);
}

// Transient runs with the adiabatic temperature rise: the Joule heat that
// raises an element's temperature during the steps is taken from the rates
// of the solution's unknowns, which for an edge on a sliding face are those
// of the face's grid, not of the element's own frame. (The conductivities of
// such elements at given temperatures are formed at every step.)
void refuse_heated_conductors_on_sliding_faces(_MESHED_MODEL *m, const PreProcessingView &run) {
  if (run.calculation.TEMP_DEPEND == 0 || run.calculation.TRANSIENT == 0 || run.calculation.AC != 0 ||
      IsCalculateAdiabaticTemperatureRise() != 1)
    return;
  for (int i = 0; i < m->no_v_elements; i++) {
    const _V_ELEMENT &v = m->v_elements[i];
    if ((v.flags & V_ELEMENT_FLAG_SLIDING) == 0 || v.material == nullptr || v.material->sigma == nullptr ||
        (v.material->flags2 & MAT_FLAG2_T_DEPEND_MASK) == 0 || v.material->t_depend_sigma == nullptr)
      continue;
    const _SIGMA_VS_TEMPERATURE_TABLE *table = find_t_depend_sigma_table(v.material->t_depend_sigma->table_id);
    if (table == nullptr || t_depend_table_heats(table) == 0) continue;
    error_message("**** TEMP_DEPEND: element %d of material %d has an edge on a sliding surface and a "
                  "temperature-dependent conductivity (SIGMA_DEPEND_ID %d) whose table gives the "
                  "adiabatic temperature rise (TYPE 1): the Joule heat of such elements during the steps is not available "
                  "in this build. Job stops. ****\n",
                  v.number, v.material_id, v.material->t_depend_sigma->table_id);
    error_message("     (given temperatures, from temperature.dat or temperature.bdf, are served; so are heated "
                  "conductors away from the surface)\n");
    EXIT(1);
  }
}

// Element types without a code in the result format of the geometry file.
void refuse_elements_without_code(_MESHED_MODEL *m, const PreProcessingView &run) {
  if (run.post_data_file == 0 || run.post_file_out.MESH == 0 || !result_writers_built()) return;
  const bool selected = run.post_file_out.NUMBER_OUTPUT_MATS != 0;
  if (selected) set_file_output_mats();
  auto stop = [&run](const char *format, const char *kind, int number, int material, const char *type) {
    error_message("**** POST_DATA_FILE %d (%s) with MESH %d: %s element %d (material %d) is of type %s, which has no "
                  "%s element code; the geometry file cannot be written. Choose another POST_DATA_FILE, or set "
                  "MESH 0. Job stops. ****\n",
                  run.post_data_file, format, run.post_file_out.MESH, kind, number, material,
                  type != nullptr ? type : "(unnamed)", format);
    EXIT(1);
  };
  for (int i = 0; i < m->no_v_elements; i++) {
    const _V_ELEMENT &v = m->v_elements[i];
    if (selected && (v.material == nullptr || (v.material->flags & MAT_FLAG_OUTPUT) == 0)) continue;
    if (const char *format = result_format_without_code_for(v.type))
      stop(format, "volume", v.number, v.material_id, v.type->name);
  }
  for (int i = 0; i < m->no_input_s_elements; i++) {
    const _S_ELEMENT &s = m->input_s_elements[i];
    const bool property = s.property_type == S_ELEMENT_IMPEDANCE || s.property_type == S_ELEMENT_GAP ||
                          s.property_type == S_ELEMENT_THIN_CONDUCTOR;
    if (!property && run.post_file_out.SUF_OPTION == 0) continue;
    if (const char *format = result_format_without_code_for(s.type))
      stop(format, "surface", s.number, s.property_id, s.type->name);
  }
}

// An impedance surface of a sliding-surface AC run takes its admittance
// into the system matrix through its edges' unknowns; the edges on a sliding
// face have the face's grid unknowns, which change with the rotor's position
// and are not in that matrix.
void refuse_impedance_on_sliding_faces(const _MESHED_MODEL *m) {
  for (int i = 0; i < m->no_input_s_elements; i++) {
    const _S_ELEMENT &s = m->input_s_elements[i];
    if (s.property_type != S_ELEMENT_IMPEDANCE || s.edges == nullptr) continue;
    for (int k = 0; k < s.type->no_edges; k++) {
      if (s.edges[k] == nullptr || s.edges[k]->sliding_face == 0) continue;
      error_message("**** Impedance surface element %d of SMAT_ID %d has an edge on a sliding surface: the surface "
                    "currents of such elements across the surface are not available in this build. Job stops. "
                    "****\n",
                    s.number, s.property_id);
      EXIT(1);
    }
  }
}

}  // namespace

void refuse_degenerate_elements(_MESHED_MODEL *first) {
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; i++) check_element(m->v_elements[i]);
}

void refuse_unbuildable_mesh_requests(const PreProcessingView &run) {
  _MESHED_MODEL *last = nullptr;
  for (_MESHED_MODEL *m = run.model; m != nullptr; m = m->next) {
    // The checks read the model through the mesh globals, as the later
    // phases do.
    set_current_model(m, 1);
    last = m;
    refuse_gap_in_reduced_region(m);
    if (run.calculation.sliding_motion == 1) {
      // In the order of the later phases: the conductor sources first.
      sliding_surface_conductor_sources();
      sliding_surface_conductors();
      if (run.calculation.AC != 0) refuse_impedance_on_sliding_faces(m);
      refuse_heated_conductors_on_sliding_faces(m, run);
    }
    if (run.calculation.STEADY_CURRENT != 0) refuse_regular_meshes_in_contact(regular_meshes);
    refuse_elements_without_code(m, run);
  }
  if (last != nullptr) set_current_model(last, 1);
}
