#include "post/magnet_replay.h"

#include "input/solver_controls.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "quantities/B_in_a_v_element.h"
#include "sources/demagnetization_file.h"
#include "sources/magnet_nonlinear.h"

namespace {

// A run that started from an earlier solution: its first stored record is
// that starting solution, from which the memory read back is completed.
bool restore_pending = false;

}  // namespace

void magnet_replay_start() {
  if (!MagnetNonlinearFlag) return;
  initialize_Magnet_nonlinear_memory(no_v_elements, v_elements);
  restore_pending = initial_solution_no != -1;
  if (!restore_pending) return;
  open_demagnetization_file(false);
  read_dBr_for_restart(ffile_demagnetization_solutions);
  close_demagnetization_file();
}

void magnet_replay_step(double *x) {
  if (!MagnetNonlinearFlag) return;
  double *keep = solution;
  solution = x;
  if (restore_pending) {
    set_Magnet_nonlinear_memory(no_v_elements, v_elements, magnet_restart_tolerance(), B_of_A_in_a_v_element);
    restore_pending = false;
  }
  renew_Magnet_nonlinear_memory(no_v_elements, v_elements, B_of_A_in_a_v_element);
  solution = keep;
}
