/*
 * Numbers the unknowns of a run, builds the sparsity profile of its matrix and writes profile and
 * matrices to disk. make_system_matrices is the entry: it sets the material properties, then
 * either hands a node-potential run to its own routine or takes the field path itself. Both paths
 * keep the running size in the global no_unknowns, which sizes every profile created afterwards,
 * so a profile is valid only for the numbering it was filled from. Printing and compressing the
 * potentials go through hooks that may be null and are then skipped.
 */
#include <cstdio>

#include "analysis/sliding_surface_steps.h"
#include "assembly/linear_assembly.h"
#include "assembly/matrix_profile.h"
#include "assembly/node_potential_assembly.h"
#include "assembly/node_potential_unknowns.h"
#include "assembly/renumbering.h"
#include "assembly/step_matrices.h"
#include "assembly/system_matrices.h"
#include "circuits/network_coupling.h"
#include "circuits/power_supply_matrices.h"
#include "circuits/source_amplitudes.h"
#include "coils/external_field_source.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/regular_mesh_grid.h"
#include "dofs/upwind_potentials.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "materials/mat_listing.h"
#include "motion/regular_mesh.h"
#include "run/phases.h"
#include "solvers/solver_output.h"
#include "sources/DC_current.h"
#include "sources/current_regularization.h"
#include "sources/field_sources.h"
#include "sources/phi_coil.h"
#include "sources/s_def_coil.h"
#include "sources/source_materials.h"
#include "sources/surface_current_fluxes.h"
#include "sources/terminal_return_paths.h"

namespace {

void print_system_size(const _MATRIX_PROFILE *profile) {
  print_out_printf("                      *****************  System matrix    ***************** \n\n");
  print_out_printf("                         Number of unknowns                      = %9d\n", no_unknowns);
  print_out_printf("                         Number of non_zero elements             = %9d\n", profile->count);
  print_out_printf("*************************************************************************************************"
                   "\n\n\n");
  // Pushes the counts out of the stdio buffer, so they are in the file even if a later step ends
  // the run abnormally.
  if (ffile_print_out != nullptr && ffile_print_out->fp != nullptr) fflush(ffile_print_out->fp);
}

// Node-potential runs (electrostatic, current flow, heat conduction): the
// node unknowns and their profile, "system_matrices" (the profile), the
// stiffness matrix in "system_t_matrix" and the load vectors.
void make_node_potential_system_matrices(const SystemMatrixView &run) {
  // This one flag picks the numbering, profile, matrix and load-vector routines together, so they
  // always belong to the same kind of problem. If electro_static is set as well, the thermal set
  // wins.
  const bool thermal = run.calculation.thermal_static != 0;
  auto fill_profile = thermal ? set_global_matrix_profile_thermal_static : set_global_matrix_profile_electro_static;
  no_unknowns =
      thermal ? define_unknowns_thermal_static(run.field_sources) : define_unknowns_electro_static(run.field_sources);
  // Without solver settings the unknowns keep the order in which they were numbered.
  const int renumbering = run.cg_iteration != nullptr ? run.cg_iteration->renumbering : 0;
  if (renumbering != 0 && no_unknowns != 0) {
    // This profile serves only the renumbering and is freed straight after it; the final one is
    // filled afresh below, once the order of the unknowns is settled.
    _MATRIX_PROFILE *full = create_matrix_profile(no_unknowns);
    full->type = 2;
    fill_profile(full);
    int *perm = int_allocate((unsigned long)no_unknowns, "renumbering_index");
    // Four ints of scratch per unknown: 1000 unknowns take 4000. The product is formed in unsigned
    // long because 4 * no_unknowns could overflow an int.
    int *work = int_allocate(4ul * (unsigned long)no_unknowns, "work for renumber_variables");
    renumber_variables(full, perm, work);
    FREE(&perm, "renumbering_index");
    FREE(&work, "work for renumber_variables");
    free_matrix_profile(&full);
  }
  if (run.print_out.MESH && system_matrix_phase_services.print_potentials != nullptr)
    system_matrix_phase_services.print_potentials();
  if (system_matrix_phase_services.compress_potentials != nullptr) system_matrix_phase_services.compress_potentials();
  _MATRIX_PROFILE *profile = create_matrix_profile(no_unknowns);
  profile->type = 1;
  fill_profile(profile);
  print_system_size(profile);
  ffile_open(ffile_system_matrices, "w");
  write_matrix_profile(ffile_system_matrices, profile);
  double *h = thermal ? assemble_h_matrix_thermal_static(profile, &run.field_sources)
                      : assemble_h_matrix_electro_static(profile, &run.field_sources);
  // The system_matrices file stays open while this second file is written and closed, since an AC
  // run still appends to it below.
  ffile_open(ffile_t_matrix, "w");
  if (profile->count > 0) blocked_write(h, sizeof(double), (unsigned long)profile->count, ffile_t_matrix);
  end_blocked_write(ffile_t_matrix);
  ffile_close(ffile_t_matrix);
  // AC runs: the permittivity and the conductivity matrix after the profile.
  if (run.calculation.AC != 0 && !thermal) {
    // h still holds the matrix just written to the other file. It has to go out before the next
    // call, which reuses the same buffer for the second matrix. With a count of 500, the file then
    // holds the profile, 500 values of the first matrix and 500 of the second.
    if (profile->count > 0) blocked_write(h, sizeof(double), (unsigned long)profile->count, ffile_system_matrices);
    assemble_c_matrix_electro_static(profile, h);
    if (profile->count > 0) blocked_write(h, sizeof(double), (unsigned long)profile->count, ffile_system_matrices);
  }
  end_blocked_write(ffile_system_matrices);
  ffile_close(ffile_system_matrices);
  FREE(&h, "h_matrix");
  if (thermal)
    load_vectors_thermal_static(no_unknowns);
  else
    load_vectors_electric_charge_volume_static(no_unknowns);
  output_load_vector(no_unknowns);
  free_matrix_profile(&profile);
}

}  // namespace

// The system-matrix phase: unknowns, their ordering, the final profile and
// "system_matrices", then the static step matrix.
void make_system_matrices(const SystemMatrixView &run) {
  if (run.job.MAKE_SYSTEM_MATRICES == 0) return;
  set_mat_properties_of_current_and_magnet();
  if (run.calculation.electro_static || run.calculation.thermal_static) {
    make_node_potential_system_matrices(run);
    return;
  }
  // Checked only on this path, because node-potential runs number their unknowns with routines of
  // their own.
  if (system_matrix_phase_services.define_unknowns == nullptr) {
    error_message("*** Error: the numbering of unknowns is not available. Job stops.\n");
    EXIT(1);
  }
  // The grids of the regular meshes come before the numbering (meshes that
  // share base nodes must move at one speed); the links between their
  // layers follow it.
  if (run.calculation.STEADY_CURRENT) {
    create_regular_mesh();
    set_contacting_pararell_edge_in_regular_mesh(regular_meshes);
  }
  no_unknowns = system_matrix_phase_services.define_unknowns(&run.field_sources);
  if (run.calculation.STEADY_CURRENT) set_up_wind_potential_of_regular_meshes();
  const int renumbering = run.cg_iteration != nullptr ? run.cg_iteration->renumbering : 0;
  // Besides the solver setting, sliding_motion 1 or apply_nonconformal_mesh 2 also keeps the
  // original order.
  if (renumbering != 0 && run.calculation.sliding_motion != 1 && apply_nonconformal_mesh != 2) {
    _MATRIX_PROFILE *full = create_matrix_profile(no_unknowns);
    full->type = 2;
    set_global_matrix_profile(full);
    int *perm = int_allocate((unsigned long)no_unknowns, "renumbering_index");
    int *work = int_allocate(4ul * (unsigned long)no_unknowns, "work for renumber_variables");
    // With no unknowns only this call is skipped; the profile and both arrays are still created
    // and released.
    if (no_unknowns != 0) renumber_variables(full, perm, work);
    FREE(&perm, "renumbering_index");
    FREE(&work, "work for renumber_variables");
    free_matrix_profile(&full);
  }
  // The conductor sources' own potentials, on the numbered unknowns (a
  // conductor on a sliding face stops the run first).
  sliding_surface_conductor_sources();
  set_s_def_coil();
  set_PHICOIL();
  set_DC_current();
  set_SUFCUR_as_PHICOIL();
  // A terminal current without a way back stops the run before the field
  // is solved.
  check_terminal_return_paths(run.field_sources, driven_current_of);
  const bool regularization = run.cg_iteration != nullptr && run.cg_iteration->REGULARIZATION != 0;
  if (regularization) define_current_regularization_potential(&run.field_sources);
  // The supply unknowns follow the field unknowns and are never renumbered;
  // the circuit network's unknowns follow those.
  if (circuit.flag == 1) no_unknowns = define_unknowns_to_power_supplies(no_unknowns);
  // Must stay between the two extensions of the numbering: the size passed here includes the
  // supply unknowns but not yet those of the network.
  if (run.field_sources.has_coil && Potential_in_reduced_region == 0) make_external_field_source_matrices(no_unknowns, assemble_source_h_matrix);
  // Marks where the network's unknowns begin. With 1000 field and 6 supply unknowns this is 1006;
  // if the network adds 4, no_unknowns becomes 1010 and network_no_unknowns 4.
  const int before_network = no_unknowns;
  no_unknowns = network_append_unknowns(before_network);
  network_no_unknowns = no_unknowns - before_network;
  if (run.print_out.MESH && system_matrix_phase_services.print_potentials != nullptr)
    system_matrix_phase_services.print_potentials();
  // Created only after the last unknowns are appended, so that it has a row for each of them.
  _MATRIX_PROFILE *profile = create_matrix_profile(no_unknowns);
  profile->type = 1;
  set_global_matrix_profile(profile);
  // Comes before the size is printed and the profile written, so that both take in the network's
  // part.
  network_profile(profile, before_network);
  // With REGULARIZATION the map is written once the load vectors have
  // removed their regularization unknowns.
  if (!regularization && system_matrix_phase_services.compress_potentials != nullptr)
    system_matrix_phase_services.compress_potentials();
  print_system_size(profile);
  ffile_open(ffile_system_matrices, "w");
  write_matrix_profile(ffile_system_matrices, profile);
  write_magnetic_system_matrices(profile);
  ffile_close(ffile_system_matrices);
  free_matrix_profile(&profile);
  // Takes no arguments, so it relies on state left by the steps above; it runs once
  // system_matrices is complete and closed.
  make_r_t_matrices();
  // Counterpart of the earlier conditional call: the two conditions exclude each other, so the
  // potentials are compressed at most once per run.
  if (regularization && system_matrix_phase_services.compress_potentials != nullptr)
    system_matrix_phase_services.compress_potentials();
}
