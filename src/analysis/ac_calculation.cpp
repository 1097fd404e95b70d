#include "analysis/ac_calculation.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/solve_phase_services.h"
#include "analysis/time_periodic_correction.h"
#include "analysis/transient_calculation.h"
#include "assembly/load_vectors.h"
#include "assembly/matrix_profile.h"
#include "assembly/stored_matrix_blocks.h"
#include "assembly/run_system.h"
#include "assembly/system_matrices.h"
#include "boundary/impedance_boundary.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/complex.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh/mesh_reduction.h"
#include "mesh/potentials_file.h"
#include "solvers/solver_driver.h"
#include "solvers/sparse_matrix.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

namespace {

void read_values(_FFILE *file, double *values, long count) {
  if (count > 0 && blocked_read(values, sizeof(double), (unsigned long)count, file) <= 0) {
    error_message("*** Error: file %s ends before its matrix of %ld values. Job stops.\n", file->name, count);
    EXIT(1);
  }
}

void read_tags(_FFILE *file, int *tags, long count) {
  if (count > 0 && blocked_read(tags, sizeof(int32_t), (unsigned long)count, file) <= 0) {
    error_message("*** Error: file %s ends before its %ld coupling tags. Job stops.\n", file->name, count);
    EXIT(1);
  }
}

// One stored array: m values, or with an asymmetric matrix m (lower, upper)
// pairs, split into l and u (u = l for single values).
void read_array(_FFILE *file, long m, bool pairs, std::vector<double> &l, std::vector<double> &u) {
  if (!pairs) {
    read_values(file, l.data(), m);
    u = l;
    return;
  }
  std::vector<double> both(2 * (size_t)m);
  read_values(file, both.data(), 2 * m);
  for (long k = 0; k < m; k++) {
    l[k] = both[2 * k];
    u[k] = both[2 * k + 1];
  }
}

[[noreturn]] void refuse(const char *feature) {
  error_message(
      "*** Error: %s is not available in AC analyses of this build. "
      "Job stops.\n",
      feature);
  EXIT(1);
}

}  // namespace

void refuse_unbuilt_AC_features() {
  if (calculation.NON_LINEAR == 2) refuse("The nonlinear surface impedance boundary");
  for (int k = 0; k < no_smat_properties; k++)
    if (smat_properties[k].type == SMAT_NONLINEAR_IMPEDANCE) refuse("The nonlinear surface impedance boundary");
  if (calculation.NON_LINEAR != 0 || calculation.nonlinear_solution != 0) refuse("The nonlinear AC iteration");
  if (calculation.position_iteration) refuse("The position iteration");
  if (calculation.nonlinear_network) refuse("The nonlinear network");
  if (calculation.MOTION || calculation.coil_motion || calculation.sliding_motion || calculation.mesh_motion ||
      calculation.dynamic_motion)
    refuse("Motion");
  if (calculation.TEMP_DEPEND) refuse("Temperature dependence");
  if (calculation.electro_static || calculation.STEADY_CURRENT || calculation.thermal_static)
    refuse("The electrostatic, steady-current and thermal analysis");
  if (calculation.dielectric || calculation.ac_type4) refuse("The dielectric analysis (displacement currents)");
  if (Direct_Current) refuse("The direct-current source form");
  if (circuit.flag || external_field_source_is_used_in_circuit_or_network) refuse("The circuit coupling");
  if (PSIM_coupling_simulation) refuse("The circuit co-simulation");
  if (PlayModelFlag || J_A_flag) refuse("Hysteresis");
  if (time_periodic_correction != nullptr) refuse("The time-periodic correction");
  const bool average_heat =
      post_file_out.AVERAGE != 0 && (print_out.HEAT != 0 || (post_data_file != 0 && post_file_out.HEAT != 0));
  for (int k = 0; k < field_sources.no_field_sources && average_heat; k++) {
    const int t = field_sources.data[k]->type;
    if (t == SOURCE_SUFCUR || t == SOURCE_ELMCUR || t == SOURCE_SDEFCOIL || t == SOURCE_PHICOIL || t == SOURCE_DCCURR)
      refuse("The one-cycle average Joule heat of conductor sources");
  }
  if (omega_control == nullptr || !(omega_control->omega > 0.0)) refuse("An AC run without a positive FREQUENCY");
  if (solve_phase_services.set_initial_solution2 == nullptr || solve_phase_services.file_solutions_write_1 == nullptr)
    refuse("The solution file \"solutions\"");
}

void system_matrix_in_AC(_FFILE *file, double w, _SPARSE_MATRIX *matrix, const _MATRIX_PROFILE *profile) {
  const long m = profile->count;
  double *L = matrix->matrix_lower;
  double *U = matrix->asymmetric ? matrix->matrix_upper : nullptr;
  std::vector<double> l((size_t)(m > 0 ? m : 1)), u((size_t)(m > 0 ? m : 1));
  std::vector<int> tags;
  const bool tagged = Phi_option != 0, asymmetric = U != nullptr;
  if (tagged) {
    tags.resize((size_t)(m > 0 ? m : 1));
    ffile_open(ffile_ce_matrix_members, "r");
  }
  auto add = [&](double *values, long k, double re, double im) {
    values[2 * k] += re;
    values[2 * k + 1] += im;
  };
  auto both = [&](long k, double re, double im) {
    add(L, k, re, im);
    if (asymmetric) add(U, k, re, im);
  };
  // h, and hi of AC 2 (imaginary part, no factor omega).
  read_values(file, l.data(), m);
  for (long k = 0; k < m; k++) both(k, l[k], 0.0);
  if (calculation.AC == 2) {
    read_values(file, l.data(), m);
    for (long k = 0; k < m; k++) both(k, 0.0, l[k]);
  }
  // c: j omega sigma; under the phi option the couplings of nodal scalar
  // unknowns (tag 1 between two, tag 2 edge to node) are scaled as their
  // equations are.
  read_array(file, m, asymmetric, l, u);
  if (tagged) read_tags(ffile_ce_matrix_members, tags.data(), m);
  for (long k = 0; k < m; k++) {
    const int t = tagged ? tags[k] : 0;
    if (t == 1) {
      if (asymmetric)
        add(U, k, l[k], 0.0);
      else
        add(L, k, l[k], 0.0);
    } else if (t == 2) {
      if (asymmetric) {
        add(L, k, l[k], 0.0);
        add(U, k, u[k], 0.0);
      } else {
        add(L, k, 0.0, -l[k] / w);
      }
    } else {
      add(L, k, 0.0, w * l[k]);
      if (asymmetric) add(U, k, 0.0, w * u[k]);
    }
  }
  // e of AC type 4: -omega^2 eps.
  if (calculation.ac_type4 != 0) {
    read_array(file, m, asymmetric, l, u);
    if (tagged) read_tags(ffile_ce_matrix_members, tags.data(), m);
    for (long k = 0; k < m; k++) {
      const int t = tagged ? tags[k] : 0;
      if (t == 1)
        both(k, l[k], 0.0);
      else if (t == 2)
        both(k, 0.0, w * l[k]);
      else
        both(k, -w * w * l[k], 0.0);
    }
  }
  if (tagged) ffile_close(ffile_ce_matrix_members);
  if (impedance_boundary_condition != 0) {
    int *rp = profile->row_head_pointers, *index = profile->index;
    assemble_impedance_matrix(w, L, rp, index, 0, nullptr);
    if (asymmetric) assemble_impedance_matrix(w, U, rp, index, 0, nullptr);
  }
}

int AC_calculation() {
  const double w = omega_control->omega;
  int m = 0;
  ffile_open(ffile_system_matrices, "r");
  int32_t head[2];
  if (blocked_read(head, sizeof(int32_t), 2, ffile_system_matrices) <= 0 || head[0] < 0 || head[1] < head[0]) {
    error_message("*** Error: file %s holds no valid head. Job stops.\n", ffile_system_matrices->name);
    EXIT(1);
  }
  ffile_close(ffile_system_matrices);
  no_unknowns = head[0];
  m = head[1];
  const int total = no_unknowns;
  total_no_unknowns = total;
  const unsigned long values = 2ul * (unsigned long)(total > 0 ? total : 1);
  double *x0 = real_allocate(values, "intial_solution");
  double time = 0.0;
  solve_phase_services.set_initial_solution2(total, time, x0);
  reduce_mesh_for_solve(total);
  allocate_for_source_term(total);
  _SYSTEM_EQUATION *system = system_equation_create(no_unknowns, m);
  for (unsigned long i = 0; i < values; i++) system->solution[i] = x0[i];
  FREE(&x0, "intial_solution");
  total_load_vector_in_AC(w, no_unknowns, reinterpret_cast<COMPLEX *>(system->RHS));
  free_for_source_term();

  _SPARSE_MATRIX *A = system->matrix;
  ffile_open(ffile_system_matrices, "r");
  blocked_rewind(ffile_system_matrices);
  skip_system_matrix_profile(ffile_system_matrices);
  system_matrix_in_AC(ffile_system_matrices, w, A, A->profile);
  ffile_close(ffile_system_matrices);
  A->scaled = 0;
  A->factorized = 0;

  std::vector<bool> converged;
  std::vector<int> iterations;
  std::vector<double> errors;
  _ICCGstatus report = {0, 0.0, 1};
  sparse_matrix_solver(A, system->RHS, system->solution, system, cg_iteration, &report);
  const bool finite = std::isfinite(report.error);
  converged.push_back(report.converged != 0);
  iterations.push_back(report.iterations);
  errors.push_back(finite ? report.error : 0.0);
  if (!finite) {
    error_message("Residual have NaN\n");
    EXIT_WITH_DETAILED_MESSAGE(1, "Residual have NaN");
  }
  const _SOLVE_PHASE_SERVICES &j = solve_phase_services;
  if (j.json_iccg_converge) j.json_iccg_converge("ICCG", "CONVERGE", &converged);
  if (j.json_iccg_iteration) j.json_iccg_iteration("ICCG", "ITERATION", &iterations);
  if (j.json_iccg_residual) j.json_iccg_residual("ICCG", "RESIDUAL", &errors);
  store_step_record(0, 0.0, 2 * total, system->solution);
  ffile_close(ffile_solutions);
  system_equation_free(&system);
  return 0;
}
