#include "analysis/solve_equation.h"

#include "analysis/ac_calculation.h"
#include "analysis/solve_phase_services.h"
#include "analysis/transient_calculation.h"
#include "assembly/run_system.h"
#include "assembly/system_matrices.h"
#include "circuits/network_map.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/upwind_potentials.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/solver_controls.h"
#include "materials/mat_listing.h"
#include "sources/source_materials.h"

void solve_equation() {
  if (job_task.SOLVE_EQUATION == 0) return;
  if (job_task.MAKE_SYSTEM_MATRICES == 0) {
    ffile_open(ffile_potentials, "r");
    solve_phase_services.input_potentials(ffile_potentials);
    ffile_close(ffile_potentials);
    // The up-wind references of regular-mesh edges on sliding faces live
    // outside "potentials".
    if (calculation.STEADY_CURRENT) restore_upwind_face_references();
    // The network's unknowns follow the field's and the circuit's; the
    // loads and source matrices of COIL sources span those alone.
    network_no_unknowns = network_unknowns_of_map();
  }
  set_mat_properties_of_current_and_magnet();
  if (cg_iteration != nullptr) cg_iteration->total_iterations = 0;
  if (non_linear_iteration != nullptr) non_linear_iteration->total_nonlinear_iterations = 0;
  if (calculation.STATIC || calculation.TRANSIENT) {
    transient_calculation();
  } else if (calculation.AC) {
    refuse_unbuilt_AC_features();
    AC_calculation();
  }
  if (cg_iteration != nullptr) print_no_iterations();
}
