/*
 * Reads the control input from front to back in one pass and leaves the settings in global records
 * for the later phases. The calls follow the order of the sections in the file, so moving one
 * would make a reader meet another section's cards. Values read early steer what comes later: the
 * release number chooses between card layouts, and the analysis kind and print switches decide
 * which optional sections are expected. After the file is closed, a last group of steps links and
 * checks records that came from different sections.
 */
#include "run/read_control_input.h"

#include <cmath>
#include <string>
#include <vector>

#include "analysis/time_periodic_correction.h"
#include "boundary/boundary_conditions_reader.h"
#include "boundary/nonlinear_impedance.h"
#include "circuits/circuit_input.h"
#include "circuits/network_input.h"
#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "dofs/regular_mesh_grid.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "expression/parser_release.h"
#include "hysteresis/play_model_law.h"
#include "hysteresis/shape_file_reader.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "interfaces/interface_sections_reader.h"
#include "interfaces/nonconformal_surfaces.h"
#include "interfaces/sliding_face.h"
#include "materials/hysteresis_laws.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh/cyclic.h"
#include "mesh/s_element_geometry.h"
#include "meshgen/block_data_reader.h"
#include "meshgen/mesh_converters.h"
#include "motion/regular_mesh.h"
#include "formats/output_file_type.h"
#include "post/magnetization_output.h"
#include "quantities/B_integration.h"
#include "quantities/print_sections_reader.h"
#include "run/run_requests.h"
#include "run/subsystem_services.h"
#include "sources/field_sources.h"
#include "sources/magnet_regions.h"
#include "sources/motions_reader.h"
#include "sources/time_evolutions.h"
#include "temperature/t_depend_sigma_reader.h"

namespace {

// The period of the regular meshes: the first cyclic condition.
REGULAR_MESH_PERIOD regular_mesh_period() {
  // With no cyclic condition the kind, the length and the angle are all zero.
  if (cyclics.number == 0 || cyclics.cyclic == nullptr) return {0, 0.0, 0.0};
  const _CYCLIC &c = cyclics.cyclic[0];
  // The three shifts become one length: DX 3, DY 4 and DZ 0 give 5. The direction is not passed
  // on, and the angle goes through unchanged.
  return {c.kind, std::sqrt(c.DX * c.DX + c.DY * c.DY + c.DZ * c.DZ), c.angle};
}

// The block mesh gives material id 1 to the cells of the material box and 2
// to the air cells: the material section must define the ids that get cells.
void check_block_mesh_materials() {
  auto cells = [](const mesh_of_block &a, bool air) {
    return air ? a.div_air_lower != 0 || a.div_air_upper != 0 : a.div_mat != 0;
  };
  // The box has cells only when all three axes have material divisions, while air divisions on one
  // side of one axis are enough for air cells. Material divisions of 4, 4 and 0 therefore give no
  // box.
  const bool box = cells(x_mesh, false) && cells(y_mesh, false) && cells(z_mesh, false);
  const bool air = cells(x_mesh, true) || cells(y_mesh, true) || cells(z_mesh, true);
  auto defined = [](int id) {
    for (int i = 0; i < no_mat_properties; ++i)
      if (mat_properties[i].id == id) return true;
    return false;
  };
  for (int id : {1, 2}) {
    // An id without cells is not demanded, so a block mesh without air divisions needs no MAT_ID
    // 2.
    if ((id == 1 ? !box : !air) || defined(id)) continue;
    error_message("**** The block mesh gives material id %d to %s, but the material section has no MAT_ID %d ****\n",
                  id, id == 1 ? "the cells of the material box" : "the air cells", id);
    EXIT(1);
  }
}

// The Gauss rules of the Gauss-point card in the element library, then the
// element types (second-order edges integrate tetrahedra with four points).
void install_gauss_rules() {
  no_gauss_points_of_1d = gauss_points_in_1d;
  no_gauss_points_of_triangle = gauss_points_in_triangle;
  // This has to precede create_global_gauss(), which takes the tetrahedron count as an argument.
  // For first-order edges the count keeps the value it already had.
  if (order_of_edge_shape_functions > 1) no_gauss_points_of_tetra = 4;
  global_gauss = create_global_gauss(gauss_points_in_1d, gauss_points_in_triangle, no_gauss_points_of_tetra);
  set_v_element_types();
}

// The optional sections that follow the print cards: flux loops, current
// surfaces, B-integration points, nodal-force regions and surfaces,
// iron-loss parameters.
void read_print_sections() {
  const _PRINT_OUT &p = print_out;
  // Both switches are copied even when zero, so these records also show that nothing was
  // requested.
  flux_loops.MAG_FLUX = p.MAG_FLUX;
  current_surfaces.CUR_FLUX = p.CUR_FLUX;
  if (p.MAG_FLUX != 0) read_flux_loop_data();
  if (p.CUR_FLUX != 0) read_current_surface_data();
  // A coil-force request needs this section too, so the input must contain it even with B_INTEG 0.
  if (p.B_INTEG != 0 || post_file_out.COIL_FORCE != 0) read_for_B_by_v_element_integration();
  if (p.FORCE_NODAL == 2) read_nodal_force_region_data();
  if (p.FORCE_NODAL == 3) read_nodal_force_on_surfaces();
  if (p.IRON_LOSS == 1) read_iron_loss_Bmax_parm();
}

}  // namespace

// Needs the check file to be open already, because its stream is handed to KavIO; run_phases()
// calls open_files() first for this.
void read_control_input() {
  install_subsystem_services();
  initialize_calculation_members(&calculation);
  _FFILE *f = ffile_control_input;
  ffile_open(f, "r");
  check_control_input_file(f);
  text_file_read_start(f);
  KavIO::setCheckFile(ffile_check->fp);

  read_release_and_job_cards();
  read_analysis_cards();
  cg_iteration = CALLOC_T<_CG_ITERATION>(1, "cg_iteration");
  // Set before the solver cards are read, so the value is in place whichever card layout follows.
  cg_iteration->renew_rhs_norm = 1;
  non_linear_iteration = CALLOC_T<_NON_LINEAR_ITERATION>(1, "non_linear_iteration");
  read_gauge_and_element_cards();
  // Newer input has separate solver and nonlinear cards, older input one line for the solver:
  // release 2.4 takes the old branch.
  if (frelease >= 2.5) {
    read_solver_card();
    read_nonlinear_card();
  } else {
    read_old_solver_line();
  }
  set_order_of_elements();
  read_gauss_card();
  // Waits for the Gauss card, whose counts it copies, and for the edge order, which selects the
  // tetrahedron rule.
  install_gauss_rules();
  read_initial_solution_card();
  // An AC run has no step cards, time-periodic correction or output steps in its input; the other
  // runs read all of these here.
  if (calculation.AC != 0)
    read_ac_cards();
  else {
    const TimePeriodicCorrectionCard correction = read_step_cards();
    set_up_time_periodic_correction(correction.n_correct, correction.n_back, correction.option);
    read_output_steps();
  }
  read_mesh_input_card();
  read_result_file_cards();
  // Old input with code 1 is treated as code 3 from here on: release 1.5 with 1 becomes 3, release
  // 2.0 with 1 stays 1. It must happen before the code is passed to set_input_mesh_file_type().
  if (frelease < 1.85 && pre_mesh_file == 1) pre_mesh_file = 3;
  set_output_file_type();
  set_input_mesh_file_type(pre_mesh_file, unit_of_pre_mesh);
  read_output_switch_card();
  read_print_cards();
  read_print_sections();
  read_geometry_card();
  // Cylindrical layer geometries integrate with the cylindrical metric.
  if ((geometry_2D.GEOMETRY == 2 || geometry_2D.GEOMETRY == 3) && metric_mod != -1) set_cylindrical_metric_matrix();

  if (frelease > 2.15) read_coordinate();
  // The id is turned into a pointer only now, after the coordinate section has had its chance to
  // be read.
  post_file_out.POST_COORDINATE = coordinate_pointer(post_file_out.post_coordinate_id);
  install_sliding_face_services();
  install_nonconformal_surface_services();
  read_boundary_conditions();
  if (output_symmetry_images_wanted()) set_symmetry_matrix();
  if (apply_nonconformal_mesh == 2) read_nonconformal_surface_conditions();
  // regular_mesh_period() uses the cyclic conditions as they stand at this call, so this step
  // cannot move ahead of the section that fills them.
  if (calculation.STEADY_CURRENT != 0 || (initial_solution_type == 2 && initial_solution_multi != 0))
    read_regular_mesh(regular_mesh_period());
  const std::vector<std::string> block_words = {"ELEMENT_TYPE",   "DIVISION_TYPE",  "X_AIR_LOWER",
                                                 "Y_AIR_LOWER",    "Z_AIR_LOWER",    "XDIV_AIR_LOWER",
                                                 "YDIV_AIR_LOWER", "ZDIV_AIR_LOWER", "DIVISION_RATIO"};
  if (pre_mesh_file == 0 && without_mesh == 0) {
    KavIO::setHeadingNote(block_words,
                          "INPUT_MESH_FILE 0 generates the block mesh from its cards (from * ELEMENT_TYPE * to the "
                          "* DIVISION_RATIO * cards) after * CYCLIC *; a run that reads its mesh from a file gives "
                          "INPUT_MESH_FILE the code of the file's format.");
    read_block_data();
    // The note is removed once the block cards are read, so it does not stay attached to later
    // sections. In the other branch it remains set while the material cards are read.
    KavIO::setHeadingNote({}, std::string());
  } else {
    // The block-mesh cards belong to INPUT_MESH_FILE 0 only: left in, they are
    // read as the material cards that follow.
    KavIO::setHeadingNote(
        block_words,
        std::string("These are cards of the block mesh, which only INPUT_MESH_FILE 0 (without MESHLESS) reads; ") +
            (without_mesh != 0 ? "this run has MESHLESS 1"
                               : "this run reads its mesh from a file (INPUT_MESH_FILE " + std::to_string(pre_mesh_file) +
                                     ")") +
            ". Remove the block-mesh cards (from * ELEMENT_TYPE * to the last * DIVISION_RATIO *) or set "
            "INPUT_MESH_FILE 0.");
  }
  read_mat_properties();
  // Compares the divisions from the block cards with the ids from the material section, so both
  // must have been read.
  if (pre_mesh_file == 0 && without_mesh == 0) check_block_mesh_materials();
  // The circuit and network readers are registered before the source section is read.
  circuit_data_reader = read_circuit_data;
  network_block_reader = read_network_data;
  read_source_data();
  // The flag is only raised here; without such a file, an earlier setting stays as it was.
  if (magnets_read_initial_magnetization_file()) initial_magnetization_is_input = 1;
  read_time_variation();
  if (calculation.MOTION == 1) read_motions();
  read_B_H_curves();
  // The A-H relations of the nonlinear impedance boundaries, at the AC frequency.
  if (calculation.AC != 0 && omega_control != nullptr && omega_control->omega > 0.0)
    set_impedance_properties(omega_control->omega);
  if (calculation.TEMP_DEPEND != 0) read_Temperature_Dependent_Sigma();
  text_file_read_end(f);
  ffile_close(f);

  // The shapes come from a file of their own, read after the control input is closed, and the laws
  // are linked once the shapes are in.
  if (PlayModelFlag == 1) {
    readShapeFile(play_model_threads(), bMinRotLossCorrection);
    link_play_model_laws();
  }
  // Joins the nodal-force regions of the print sections with the material properties, so it
  // follows both readers.
  set_mat_pointers_to_nodal_force_region();
  refuse_sheets_in_regular_meshes();
  if (calculation.STEADY_CURRENT == 1) set_regular_mesh_in_mat_properties();
  refuse_unbuilt_B_integration();
  clear_parser_before_evaluation();
}
