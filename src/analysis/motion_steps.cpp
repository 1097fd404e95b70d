#include "analysis/motion_steps.h"

#include "analysis/deformed_mesh_steps.h"

#include "assembly/load_vectors.h"
#include "assembly/system_matrices.h"
#include "coils/external_field.h"
#include "core/blocked_read_write.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "motion/dynamic_motion.h"
#include "post/transient_output.h"
#include "quantities/motion_force.h"
#include "sources/equation_of_motion.h"
#include "sources/field_sources.h"
#include "sources/motion_file.h"
#include "sources/motions_reader.h"

namespace {

bool has_bodies() { return calculation.MOTION == 1 && dynamic_motions.count > 0; }

// A COIL element whose field is integrated over divisions is evaluated
// outside the moving point-field sum.
bool coil_with_integrated_elements() {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL || s->field.external == nullptr) continue;
    const _EXTERNAL_FIELD *f = s->field.external;
    for (int k = 0; k < f->no_elements; ++k)
      if (f->field[k].ndiv != 0 && f->field_ids[k] != COIL_RECT && f->field_ids[k] != COIL_RACE) return true;
  }
  return false;
}

}  // namespace

const char *unbuilt_motion_in_time_loop() {
  const CALCULATION &c = calculation;
  if (c.MOTION == 0) return nullptr;
  if (c.sliding_motion != 0) return "The sliding motion of rotor meshes";
  if (c.mesh_motion != 0 && c.coil_motion != 0) return "Coil motion with a deformed mesh (MOTION 4)";
  if (c.TRANSIENT != 0) return "Motion in transient runs (the induced voltages of moving parts)";
  if (c.NON_LINEAR != 0 || c.nonlinear_solution != 0) return "Motion in nonlinear runs";
  if (Direct_Current) return "Motion with the direct-current source form";
  if (time_controls.TP_STEP != 0) return "Motion with the periodic start vector (TP_STEP)";
  if (initial_solution_no != -1 && initial_solution_type == 3) return "Motion restarted from stored solutions";
  if (c.coil_motion == 1 && calculate_COIL_inductance != 0) return "The inductances of moving coils (CALC_IND)";
  if (c.coil_motion == 1 && Potential_in_reduced_region != 0)
    return "Coil motion with the coil potential in the reduced region as nodal functions";
  if (c.coil_motion == 1 && coil_with_integrated_elements())
    return "A moving COIL with elements integrated over divisions";
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const _DYNAMIC_MOTION *b = dynamic_motions.data[j];
    if (b->motion_type != 0) return "The force on a rotor (MOTION_TYPE 1)";
    if (b->psim_in != 0) return "A mechanical system driven by the co-simulator (PSIM_IN)";
  }
  return nullptr;
}

void motion_run_start(double time) {
  if (calculation.MOTION != 1) return;
  for (int j = 0; j < dynamic_motions.count; ++j) set_dynamic_motion(dynamic_motions.data[j], initial_solution_no);
  if (has_bodies()) {
    set_motion_force_regions();
    int steps = 0;
    for (int i = 0; i < time_controls.NO_DATA && time_controls.segments != nullptr; ++i)
      steps += time_controls.segments[i].NO_STEPS;
    write_motion_file_head(steps, time, 0);
    for (int j = 0; j < dynamic_motions.count; ++j) set_delta_position_in_dynamic_motion(dynamic_motions.data[j], 0);
  }
  deformed_mesh_start();
  moved_position(time);
  deformed_mesh_move_nodes();
  if (calculation.coil_motion == 1) motion_step_loads(no_unknowns);
}

void motion_restart_forces(double *x) {
  if (!has_bodies() || initial_solution_no == -1 || calculation.position_iteration != 0) return;
  for (int j = 0; j < dynamic_motions.count; ++j) magnetic_force_in_motion_region(dynamic_motions.data[j], x);
}

int motion_step_advance(double &time, double &dt) {
  if (calculation.MOTION != 1) return 0;
  int changed = 0;
  if (calculation.position_iteration == 0)
    for (int j = 0; j < dynamic_motions.count; ++j)
      if (dynamic_motions.data[j]->psim_in == 0) changed += dynamic_evolution(time, dt, dynamic_motions.data[j]);
  moved_position(time);
  deformed_mesh_move_nodes();
  return changed;
}

void motion_step_loads(int n) {
  if (calculation.coil_motion == 1) load_vectors_by_external_field_sources(n);
}

void motion_step_output(double time, double *x) {
  if (calculation.MOTION != 1) return;
  for (int j = 0; j < dynamic_motions.count; ++j) {
    output_motion_position(time, dynamic_motions.data[j], j);
    magnetic_force_in_motion_region(dynamic_motions.data[j], x);
  }
}

void write_moving_coil_source_record(double time, double *x) {
  if (calculation.coil_motion != 1 || no_source_variables == 0 || total_A_source == nullptr) return;
  set_amplitude(time, x);
  totaling_A_source(total_A_source, no_source_variables);
  blocked_write(total_A_source, sizeof(double), static_cast<unsigned long>(no_source_variables), ffile_solutions);
}

void motion_run_close() {
  deformed_mesh_close();
  if (!has_bodies()) return;
  ffile_close(ffile_motion);
  free_motion_force_regions();
}
