#include "analysis/transient_temperatures.h"

#include <vector>

#include "analysis/motion_steps.h"
#include "analysis/variable_conductivity.h"
#include "assembly/node_potential_assembly.h"
#include "assembly/run_system.h"
#include "coils/coil_source_matrices.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "dofs/solution_values.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "interfaces/sliding_face.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "mesh/temperature_file.h"
#include "quantities/adiabatic_temperature_rise.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"
#include "sources/source_settings.h"
#include "sources/field_sources.h"
#include "temperature/t_depend_sigma_reader.h"
#include "temperature/temperature_data.h"

namespace {
bool temperatures_transient() { return calculation.TRANSIENT != 0 && Direct_Current == 0; }
// Adiabatic heating in the steps of transient runs, the direct-current
// source form included.
bool heating() {
  return calculation.TEMP_DEPEND != 0 && IsCalculateAdiabaticTemperatureRise() == 1 && calculation.TRANSIENT != 0;
}
}  // namespace

void temperatures_at_transient_start(int total) {
  // Electrostatic and current-flow runs with temperatures, and the
  // node-potential runs on a deformed mesh, log each step's load vectors
  // and mutual matrix in "load_vector".
  if (node_potential_terms_each_step()) ffile_open(ffile_load_vector, "w");
  if (calculation.TEMP_DEPEND == 0) return;
  set_temperature_data(no_v_elements, v_elements, no_nodes, nodes);
  set_t_depend_sigma_curves();
  set_temperature_at_a_time(time_controls.time);
  // The Joule power of the rise reads the solution's time derivative.
  if (no_T_dependent_sigma_curves > 0 && temperatures_transient() && t_dot_of_solution == nullptr)
    t_dot_of_solution = real_allocate(static_cast<unsigned long>(total > 0 ? total : 1),
                                      "t_dot_of_solution in transient_calculation");
  if (heating()) open_temperature_file(1);
}

void temperatures_of_AC_run() {
  if (calculation.TEMP_DEPEND == 0) return;
  set_temperature_data(no_v_elements, v_elements, no_nodes, nodes);
  set_t_depend_sigma_curves();
  set_temperature_at_a_time(time_controls.INITIAL_TIME);
}

void node_potential_matrix_at_step(_SYSTEM_EQUATION *system, int step) {
  if (!node_potential_terms_each_step()) return;
  assemble_non_linear_h_matrix_electro_static(system->matrix, &field_sources, step);
  system->matrix->scaled = 0;
  system->matrix->factorized = 0;
}

void temperatures_at_step_start(_SYSTEM_EQUATION *system, double time, double dt) {
  if (calculation.TEMP_DEPEND == 0) return;
  // A step of moving coils in the direct-current form is solved against the
  // rate of their source potentials over the step, and all its outputs stand
  // at the middle of the step: its conductors conduct at the temperatures
  // there, as its outputs take them.
  const bool midpoint = Direct_Current != 0 && calculation.coil_motion == 1;
  set_temperature_at_a_time(midpoint ? time - 0.5 * dt : time);
  if (temperatures_transient()) assemble_non_linear_r_matrix(nullptr, r_matrix_read(system, dt), system->r_matrix_nonlinear, dt);
  direct_current_conductance_at_step(system);
  steady_current_terms_at_step(system);
}

namespace {
std::vector<double> inside_step;
}  // namespace

void temperatures_at_step_end(double time, double dt, const double *x_prev, int total) {
  if (calculation.TEMP_DEPEND == 0) return;
  if (heating()) {
    // Below THETA 1 a transient steady-current step balances its current at
    // THETA of the step, where the replayed currents take the motion terms
    // too: the heat takes them there (at the step's end the two forms of
    // the scalar potential heated a switched-on brake 4 % apart).
    const double theta = theta_method_theta;
    const bool inside = calculation.STEADY_CURRENT != 0 && theta != 1.0 && x_prev != nullptr && total > 0 &&
                        solution != nullptr;
    if (inside) {
      inside_step.resize(static_cast<size_t>(total));
      for (int i = 0; i < total; i++) inside_step[(size_t)i] = theta * solution[i] + (1.0 - theta) * x_prev[i];
      motion_term_solution = inside_step.data();
    }
    write_temperature_file();
    // The Joule power takes the solution's backward rate; given edge values
    // (MPOTSUF surfaces) take theirs over the same step.
    if (given_potential_rates != nullptr) set_given_value_rates_over_step(time, dt);
    // The direct-current form's eddy current takes -dA_s/dt of the step's
    // time; with moving coils the rate over the step it was solved for.
    if (Direct_Current != 0 && !direct_current_moving_coil_heating_rate(no_edges))
      set_time_derivative_of_field_sources(time, no_edges);
    // A conductor's edges on a sliding face take their values from the
    // face's grid where the faces stand: their rates over the step are those
    // of the values at the step's end less those at its start, each where
    // the faces stood then, not the rates of the grid's unknowns.
    if (calculation.sliding_motion != 0 && sliding_face_conductors_present())
      calculateAdiabaticTemperatureRise(dt, [dt, x_prev](const _V_ELEMENT *e, int i, double *rate) {
        return sliding_conductor_face_edge_rate(e, i, solution, x_prev, dt, rate);
      });
    else
      calculateAdiabaticTemperatureRise(dt);
    if (inside) motion_term_solution = nullptr;
  } else {
    set_temperature_at_a_pre_time();
  }
}

void temperatures_at_transient_end() {
  if (heating()) close_temperature_file();
  if (node_potential_terms_each_step()) {
    end_blocked_write(ffile_load_vector);
    ffile_close(ffile_load_vector);
  }
}

void temperatures_for_post_processing() {
  if (calculation.TEMP_DEPEND == 0) return;
  if (IsCalculateAdiabaticTemperatureRise() == 1 && calculation.TRANSIENT != 0) {
    read_temperature_file_for_post_processing();
    return;
  }
  if (calculation.AC != 0) {
    temperatures_of_AC_run();
    return;
  }
  set_temperature_data(no_v_elements, v_elements, no_nodes, nodes);
  set_t_depend_sigma_curves();
}
