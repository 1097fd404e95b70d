#include "analysis/non_linear_iteration.h"

#include <omp.h>

#include <cmath>

#include "analysis/deformed_mesh_steps.h"
#include "analysis/hysteresis_memory.h"
#include "analysis/motion_steps.h"
#include "analysis/permittivity_gauge_vectors.h"
#include "analysis/sliding_surface_steps.h"
#include "analysis/transient_calculation.h"
#include "assembly/non_linear_assembly.h"
#include "assembly/non_linear_element.h"
#include "dofs/potential.h"
#include "assembly/renumbering.h"
#include "analysis/variable_conductivity.h"
#include "assembly/run_system.h"
#include "circuits/network_coupling.h"
#include "core/allocate.h"
#include "core/clock.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "interfaces/sliding_face.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "hysteresis/play_model_law.h"
#include "materials/hysteresis_laws.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "json/tarn_json.h"
#include "quantities/B_in_a_v_element.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_output.h"
#include "solvers/solver_threads.h"
#include "solvers/sparse_matrix.h"
#include "sources/field_sources.h"
#include "sources/magnet_nonlinear.h"

double *t_matrix_openmp = nullptr;
long allocated_size_openmp = 0;

namespace {

// Work vectors of the loop, allocated at the first call and kept to the end
// of the time loop.
double *delta_solution = nullptr;   // the correction (Newton) or new solution (fixed point), then its change
double *p_RHS_vector = nullptr;     // the step's right-hand side as it entered the loop
double *residual = nullptr;         // the iteration's Newton right-hand side (line search)
double *search_load = nullptr;      // the iteration's right-hand side before its nonlinear terms (line search)
double *norm_vector = nullptr;      // reference vector of relative residuals
double *non_linear_max_iterations_solution = nullptr;  // best solution (asymmetric systems)
double *step_start = nullptr;       // the solution a step starts from (runs with material memories)
bool allocated = false;

// Materials whose law keeps a memory of the solutions the steps start from:
// hysteresis laws and nonlinear magnets.
// A load whose squared norm is below this fraction of the start residual's
// (a norm ratio of 1e-10) is round-off, not a load.
constexpr double kNegligibleLoad = 1e-20;

bool memory_materials_in_run() { return hysteresis_in_run() != 0 || MagnetNonlinearFlag != 0; }

void start_watch(_StopWatch *w) {
  if (w != nullptr) startWatch(w);
}
void stop_watch(_StopWatch *w) {
  if (w != nullptr) stopWatch(w);
}

void allocate_work_vectors(int N) {
  const unsigned long size = (unsigned long)(N > 0 ? N : 1);
  delta_solution = real_allocate(size, "solution in  loop_of_non_linear_iteration");
  non_linear_iteration->delta_solution = delta_solution;
  p_RHS_vector = real_allocate(size, "RHS_vector in  loop_of_non_linear_iteration");
  if (non_linear_iteration->LINE_SEARCH != 0 || cg_iteration->initial_solution != nullptr)
    residual = real_allocate(size, "residual");
  if (non_linear_iteration->LINE_SEARCH != 0) search_load = real_allocate(size, "search_load");
  if (non_linear_iteration->DELTA_A == 0) norm_vector = real_allocate(size, "norm_vector");
  if (matrix_asymmetry != 0)
    non_linear_max_iterations_solution = real_allocate(size, "min_solution in  loop_of_non_linear_iteration");
  if (memory_materials_in_run()) step_start = real_allocate(size, "step_start in  loop_of_non_linear_iteration");
  allocated = true;
}

bool parallel_assembly_allowed() { return parallel_type == 1 && parallelFlag != 0 && parallelOption == 0; }

// The tangent (or fixed-point) matrix into M and the element terms into rhs.
void nonlinear_assembly(_SPARSE_MATRIX *M, double *rhs, double *x, _SYSTEM_EQUATION *system) {
  const double theta = theta_method_theta;
  const bool parallel = parallel_assembly_allowed();
  if (non_linear_iteration->method == 1) {
    // The fixed-reluctivity matrix is symmetric: asymmetric systems take it
    // into both halves.
    assemble_fixed_point_matrix_and_vector(M, rhs, x, theta, -theta);
  } else if (matrix_asymmetry != 0) {
    // Asymmetric systems keep no upper copies here; they assemble serially.
    assemble_non_linear_asymmetric_matrix(M, rhs, x, theta, -theta);
  } else if (parallel) {
    assemble_non_linear_matrix_openmp(M, rhs, x, theta, -theta, rhs_openmp, system->n, t_matrix_openmp,
                                      allocated_size_openmp);
  } else {
    assemble_non_linear_matrix(M, rhs, x, theta, -theta);
  }
}

// The time and length of the step whose corrections the line search weighs.
struct SearchStep {
  double time = 0.0;
  double dt = 0.0;
};
SearchStep search_step;

// The residual of the step at x: b_step - M x (Newton) less the network's
// switch and nonlinear-element terms, minus the element loads.
double projected_residual(int N, double *x, double *dx, _SPARSE_MATRIX *M, double *b_step,
                          _SYSTEM_EQUATION *system) {
  for (int i = 0; i < N; i++) residual[i] = b_step[i];
  if (non_linear_iteration->method == 0) {
    minus_product_of_matrix_and_vector_for_symmetric_profile(system->n, M, x, residual);
    add_network_newton_residual(residual, x, search_step.time, search_step.dt);
  }
  if (calculation.NON_LINEAR == 1) {
    if (parallel_type == 1 && parallelFlag != 0)
      non_linear_residual_openmp(x, residual, N);
    else
      non_linear_residual(x, residual);
  }
  double s = 0.0;
  for (int i = 0; i < N; i++) s += residual[i] * dx[i];
  return s;
}

// Signed local edge values of the correction for the flux-density check.
struct CorrectionContext {
  const double *dx;
};
void gather_correction(const _V_ELEMENT *element, void *context, double *values) {
  const double *dx = static_cast<CorrectionContext *>(context)->dx;
  for (int i = 0; i < element->type->no_edges; i++)
    values[i] = A_on_an_edge_in_total_region(element->edges[i], const_cast<double *>(dx)) *
                edge_sign(element, i);
}

double squared_norm(int n, const double *v) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += v[i] * v[i];
  return s;
}

// A nonlinear law sees the field of the element's own potentials. In the
// total-potential region that is the whole field, also on the interface of a
// coil's reduced region (its edges carry the total potential). In a reduced
// region whose coil sources exist it would be the reduced field only, without
// the coils' own field: such elements stop the run.
bool coil_source_names_region(unsigned region) {
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type == SOURCE_COIL && s->field.external != nullptr && s->field.external->potential == region) return true;
  }
  return false;
}

void refuse_non_linear_elements_in_coil_source_regions() {
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT &e = v_elements[k];
    if (!is_non_linear_element(&e)) continue;
    const unsigned region = (e.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3u;
    if (region != 0 && coil_source_names_region(region)) {
      error_message("*** Error: element %d of material %d has a nonlinear magnetic law and lies in the reduced-potential "
                    "region %u of a coil source; a nonlinear material must lie in the total-potential region. "
                    "Job stops.\n",
                    e.number, e.material->id, region);
      EXIT(1);
    }
  }
}

}  // namespace

void nonlinear_assembly_at(_SPARSE_MATRIX *M, double *rhs, double *x, _SYSTEM_EQUATION *system) {
  nonlinear_assembly(M, rhs, x, system);
}

// The step's matrix as read, with the sliding faces' block, the variable
// conductivity and the deformed mesh's terms of the present step added.
static _SPARSE_MATRIX *step_matrix_with_motion_terms(_SYSTEM_EQUATION *system) {
  _SPARSE_MATRIX *M = t_matrix_read(system);
  sliding_surface_iteration_block(M);
  mirror_sliding_block(M, sliding_surface_t_block_factor());
  add_variable_conductivity_to_step_matrix(system, M);
  deformed_mesh_step_matrix(M);
  M->factorized = 0;
  M->scaled = 0;
  return M;
}

void tangent_step_matrix_at(_SYSTEM_EQUATION *system, double *x, double *scratch) {
  _SPARSE_MATRIX *M = step_matrix_with_motion_terms(system);
  double *const present = solution;
  solution = x;  // the element routines read the state here
  const int method = non_linear_iteration->method;
  non_linear_iteration->method = 0;
  nonlinear_assembly(M, scratch, x, system);
  non_linear_iteration->method = method;
  solution = present;
}

void refuse_non_linear_materials_in_coil_source_regions() {
  for (int k = 0; k < no_mat_properties; k++) {
    const _MAT_PROPERTY &m = mat_properties[k];
    if (m.magnetic == nullptr || m.magnetic->type == MAGNETIC_LINEAR) continue;
    const unsigned region = m.flags2 & MAT_FLAG2_REGION_MASK;
    if (region == 0 || !coil_source_names_region(region)) continue;
    error_message("*** Error: material %d has a nonlinear magnetic law and lies in the reduced-potential region %u of a "
                  "coil source; a nonlinear material must lie in the total-potential region. Job stops.\n",
                  m.id, region);
    EXIT(1);
  }
}

void non_linear_thread_buffers_allocate(long m) {
  non_linear_thread_buffers_free();
  if (calculation.NON_LINEAR != 1 || numthreads < 2 || parallelOption != 0 || m <= 0) return;
  t_matrix_openmp = real_allocate((unsigned long)((numthreads - 1) * m), "t_matrix_openmp");
  allocated_size_openmp = m;
  // Each worker writes its own copy first, so that its pages are mapped
  // before the first Newton assembly and lie with the thread that adds into them.
  solver_team_prepare();
#pragma omp parallel num_threads(numthreads)
  {
    const int t = omp_get_thread_num();
    if (t > 0) {
      double *slice = t_matrix_openmp + (long)(t - 1) * m;
      for (long p = 0; p < m; p++) slice[p] = 0.0;
    }
  }
}

void non_linear_thread_buffers_free() {
  FREE(&t_matrix_openmp, "t_matrix_openmp");
  allocated_size_openmp = 0;
}

double line_search_step_length(double r0, double r_half, double r1) {
  if (r0 < 0.0) {
    r0 = -r0;
    r_half = -r_half;
    r1 = -r1;
  }
  double h = 1.0;
  if (r_half < 0.0) {
    if (!(r_half < -10.0 * r0)) h = 0.5 * r0 / (r0 - r_half);
  } else if (r0 > r_half && r_half > r1) {
    h = 0.5 - 0.5 * r_half / (r1 - r_half);
  }
  if (h < 0.1) return 0.1;
  return h < 2.0 ? h : 2.0;
}

double line_search(int N, double *x, double *dx, _SPARSE_MATRIX *M, double *b_step, _SYSTEM_EQUATION *system) {
  solution = x;
  return search_along(N, x, dx, residual,
                      [&](double *at) { return projected_residual(N, at, dx, M, b_step, system); });
}

bool check_residual(_SPARSE_MATRIX *M, double *b, double *dx, _SYSTEM_EQUATION *system, _CG_ITERATION *controls) {
  if (time_controls.TP_STEP == 0) return false;
  const int n = system->n;
  double *reference = non_linear_iteration->DELTA_A != 0 || controls->norm_vector == nullptr ? b : controls->norm_vector;
  const bool scaled = !system->complex && M->scaling == 1 && M->scaled == 1 && M->D != nullptr;
  if (scaled)
    for (int i = 0; i < n; i++) reference[i] *= M->D[i];
  const double nb = squared_norm(n, reference);
  const double r = nb > 0.0 ? std::sqrt(calculate_residual(M, b, dx, system, controls) / nb) : 0.0;
  if (non_linear_iteration->NON_LINEAR_CONV > r && initial_solution_no != -1 && time_controls.step > 1) {
    print_out_printf("Non_linear iteration No.%5d   error = %13.5e \n", 0, r);
    controls->renew_rhs_norm = 0;
    controls->initial_residual = r;
    recover_renumbering(n, M, dx, system->works);
    return true;
  }
  if (scaled)
    for (int i = 0; i < n; i++) reference[i] /= M->D[i];
  return false;
}

void free_non_linear_iteration() {
  FREE(&delta_solution, "solution in  loop_of_non_linear_iteration");
  if (non_linear_iteration != nullptr) non_linear_iteration->delta_solution = nullptr;
  FREE(&p_RHS_vector, "RHS_vector in  loop_of_non_linear_iteration");
  FREE(&residual, "residual");
  FREE(&search_load, "search_load");
  if (cg_iteration != nullptr && cg_iteration->norm_vector == norm_vector) cg_iteration->norm_vector = nullptr;
  FREE(&norm_vector, "norm_vector");
  FREE(&non_linear_max_iterations_solution, "min_solution in  loop_of_non_linear_iteration");
  FREE(&step_start, "step_start in  loop_of_non_linear_iteration");
  allocated = false;
}

bool linear_solve_admits_convergence(bool tests_update, int status, double error, double tol) {
  if (status == 1) return tol > error;
  return tests_update ? status == -1 : true;
}

NEWTON_STEP_TOLERANCE newton_step_tolerance(const _NON_LINEAR_ITERATION *nl, double iccg_conv) {
  NEWTON_STEP_TOLERANCE rule{};
  rule.outer_convergence = nl != nullptr ? nl->NON_LINEAR_CONV : 0.0;
  if (nl != nullptr && nl->ICCG_CONV_RATIO > 0)
    rule.ratio = nl->ICCG_CONV_RATIO;
  else
    rule.ratio = rule.outer_convergence > 0 ? iccg_conv / rule.outer_convergence : 1.0;
  rule.flux_density_test = nl != nullptr && nl->check_b_mode != 0 ? 1 : 0;
  rule.restarted = initial_solution_type == 3 ? 1 : 0;
  return rule;
}

namespace {

// The state of one step's iterations, shared by the named steps below.
struct NewtonStep {
  int N;                      // unknowns in all
  double *rhs;                // the step's right-hand side in, the iteration's Newton right-hand side
  double *x;                  // the iterate
  _SYSTEM_EQUATION *system;
  _NON_LINEAR_ITERATION *nl;
  _CG_ITERATION *cg;          // the controls of the inner solves
  double applied;             // the step factor applied to the last correction
  double best_error = 100.0;  // asymmetric systems: the best candidate so far
  int best_iteration = 0;     // its iteration; 0: no iterate of this step was kept
  double change = 0.0;        // fixed-point change or flux-density change of the iteration
  double time = 0.0;          // the step's time and length (the network's terms)
  double dt = 0.0;
  bool bodies_settled = true;   // position iteration: every body moved by less than its bound
  double reference = 0.0;       // the squared norm of the step's residual reference
  bool reference_renewed = false;  // the iterate's load took the reference's place
  double position_change = 0.0; // the largest change of a body's position in the iteration
  GaugeCorrectedSolve *gauge = nullptr;  // the passes' correction along the permittivity gauge vectors
};

// Sliding-surface runs: a step starts from the solution of the step before
// with the rotor at its new position, where the edges along the faces take
// other potentials (a field that never existed in the elements beside the
// faces); the memories of the magnets and of the hysteresis laws take in
// each converged step at its own position instead (at the end of the step),
// so that they follow the positions in order.
}  // namespace

bool memories_take_in_step_ends() {
  return calculation.sliding_motion != 0 && (calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3);
}

namespace {

// The start-vector check of the step's first iteration (Newton). It may
// replace the start, the solution the step starts from, by zero (when the
// residual of the linear part of the system is far above the right-hand
// side) or by the solution one period back. The memories of the hysteresis
// laws and the nonlinear magnets take in the solution the step starts from,
// at the first assembly of the step; a replaced start vector is not that
// solution (a zero start would wipe out the remanence of every hysteresis
// point). In runs with such memories the zero start is not taken: the
// memories hold the state of the solution the step starts from, and the
// iteration starts there (from zero it would walk the laws far round their
// loops and back). A start one period back is taken, and the memories take
// in the solution as it was, here. Returns true when they did.
bool check_start_vector(NewtonStep &st, _SPARSE_MATRIX *M) {
  const int N = st.N;
  double *x = st.x;
  if (step_start == nullptr) {
    Initial_residual(M, st.rhs, x, st.cg->initial_solution, st.system, st.cg);
    return false;
  }
  for (int j = 0; j < N; j++) step_start[j] = x[j];
  Initial_residual(M, st.rhs, x, st.cg->initial_solution, st.system, st.cg);
  bool replaced = false, zero = true;
  for (int j = 0; j < N; j++) {
    replaced = replaced || x[j] != step_start[j];
    zero = zero && x[j] == 0.0;
  }
  if (!replaced) return false;
  if (zero) {
    for (int j = 0; j < N; j++) x[j] = step_start[j];
    return false;
  }
  double *const present = solution;
  solution = step_start;  // the flux densities below read it
  if (hysteresis_in_run() && !memories_take_in_step_ends()) renew_hysteresis_memory(B_of_A_in_a_v_element);
  if (MagnetNonlinearFlag && !memories_take_in_step_ends())
    renew_Magnet_nonlinear_memory(no_v_elements, v_elements, B_of_A_in_a_v_element);
  solution = present;
  return true;
}

// Assemble: the step matrix with the tangent (or fixed-reluctivity) terms of
// the nonlinear elements and the Newton right-hand side of iteration i.
_SPARSE_MATRIX *assemble_iteration(NewtonStep &st, int i) {
  _NON_LINEAR_ITERATION *nl = st.nl;
  const int N = st.N, method = nl->method;
  double *rhs = st.rhs, *x = st.x;
  _SYSTEM_EQUATION *system = st.system;
  nl->total_nonlinear_iterations++;
  _SPARSE_MATRIX *M = t_matrix_read(system);
  double *upper = system->asymmetric ? M->matrix_upper : nullptr;
  sliding_surface_iteration_block(M);
  mirror_sliding_block(M, sliding_surface_t_block_factor());
  add_variable_conductivity_to_step_matrix(system, M);
  deformed_mesh_step_matrix(M);
  M->factorized = 0;
  M->scaled = 0;
  for (int j = 0; j < N; j++) rhs[j] = p_RHS_vector[j];
  position_iteration_loads(M, system->asymmetric != 0, rhs, st.time, st.dt, system->n);
  // The line search weighs the residual of this iteration's equations: in
  // the position iteration their loads are those of the iterate's coil
  // positions, not the step's.
  if (search_load != nullptr)
    for (int j = 0; j < N; j++) search_load[j] = rhs[j];
  // Explicit steps: the flux terms of circuits that follow moving coils, at
  // the step's positions (the position iteration added them above), and
  // the rows of deforming conductor series (at each iterate's nodes).
  if (calculation.position_iteration == 0 || calculation.coil_motion != 1)
    add_moving_coil_circuit_terms(system->asymmetric != 0, M, st.dt);
  start_watch(Matrix_watch);
  if (nl->DELTA_A == 0 && i == 0)
    for (int j = 0; j < N; j++) norm_vector[j] = rhs[j];
  // The position iteration: a body that starts the step at rest stands in
  // its first iterate where the step began, and where only its motion
  // drives the field (the eddy currents of moving coils or conductors) the
  // step's reference is nothing (or rounding). The iterates' loads follow
  // the body: the first that is a load becomes the reference, else every
  // residual after it would be measured against nothing.
  st.reference_renewed = false;
  if (i > 0 && calculation.position_iteration != 0) {
    const double load = squared_norm(N, rhs);
    if (st.reference < kNegligibleLoad * load) {
      st.reference = load;
      st.reference_renewed = true;
      if (nl->DELTA_A == 0)
        for (int j = 0; j < N; j++) norm_vector[j] = rhs[j];
    }
  }
  bool memories_renewed = false;
  if (method == 0) {
    if (i == 0) memories_renewed = check_start_vector(st, M);
    minus_product_of_matrix_and_vector_for_symmetric_profile(system->n, M, x, rhs);
    // The circuit network's Newton and switch terms at this iterate.
    add_network_newton_terms(M->matrix_lower, upper, M->profile, rhs, x, st.time, st.dt);
  } else {
    // The fixed point's start as Newton's: a start far off the step (its
    // linear part's residual 1e5 times the load) is replaced. In sliding
    // runs a gradient through the faces' grid points, which changes no
    // field, grows by 3 to 13 a period in the steps' solutions (a grid
    // unknown 1e-4 at first, 1.1 after ten periods); Newton's check reset
    // it, the fixed point's solves stalled once it had grown (ICCG short
    // from the 15th period on).
    if (i == 0) memories_renewed = check_start_vector(st, M);
    add_network_fixed_point_terms(M->matrix_lower, upper, M->profile, rhs, x, st.time, st.dt);
  }
  if (calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3) {
    start_watch(s1);
    // The magnets take in the demagnetization of the solution the step starts
    // with (unless the start-vector check did).
    if (i == 0 && !memories_renewed && !memories_take_in_step_ends()) set_Magnet_nonlinear_renewal(1);
    // The hysteresis points commit the state of that solution likewise.
    if (i == 0 && !memories_renewed && !memories_take_in_step_ends()) set_hysteresis_renewal(1);
    nonlinear_assembly(M, rhs, x, system);
    sliding_surface_iteration_rows(M, rhs);
    set_Magnet_nonlinear_renewal(0);
    set_hysteresis_renewal(0);
    stop_watch(s1);
  }
  if (nl->LINE_SEARCH != 0 && residual != nullptr)
    for (int j = 0; j < N; j++) residual[j] = rhs[j];
  start_watch(s9);
  renumbering(system->n, M, nullptr, nullptr, system->works);
  stop_watch(s9);
  stop_watch(Matrix_watch);
  // Fixed-point passes: INIT_OPTION 1 starts the step's first solve from
  // zero; the later passes start from their iterate, whose residual is the
  // one the convergence test needs.
  if (nl->INIT_OPTION == 1 && calculation.NON_LINEAR == 3 && i == 0)
    for (int j = 0; j < N; j++) x[j] = 0.0;
  if (method == 0)
    for (int j = 0; j < N; j++) delta_solution[j] = 0.0;
  else
    for (int j = 0; j < N; j++) delta_solution[j] = x[j];
  return M;
}

// Solve: the correction (Newton) or the new solution (fixed point) into
// delta_solution, one entry of the statistics lists per solve. Returns false
// when a periodic run's start solution already satisfies the step (nothing
// solved); *report is the solver's report otherwise.
bool solve_correction(NewtonStep &st, int i, _SPARSE_MATRIX *M, std::vector<bool> &converged,
                      std::vector<int> &iterations, std::vector<double> &residuals, SOLVER_REPORT *report) {
  _NON_LINEAR_ITERATION *nl = st.nl;
  _CG_ITERATION *cg = st.cg;
  start_watch(CG_watch);
  if (i == 0) {
    if (nl->DELTA_A != 0) {
      cg->norm_vector = nullptr;
      st.reference = squared_norm(st.N, st.rhs);
    } else {
      // The reference of the step's residuals: the step's load, or the
      // residual at the start when the load is zero. In runs with material
      // memories the larger of the two: a step whose loads fall to (nearly)
      // nothing while the field stays as remanence would otherwise be
      // measured against a vanishing load and never pass the test. So in
      // every run when the load is nothing but round-off beside the start
      // residual (a sinusoidal source at its zero): measured against it, the
      // solver would take the step for one without load and keep the field
      // of the step before.
      const double load = squared_norm(st.N, norm_vector), start = squared_norm(st.N, st.rhs);
      const bool start_taken =
          load == 0.0 || (load < start && (memory_materials_in_run() || load < kNegligibleLoad * start));
      if (start_taken)
        for (int j = 0; j < st.N; j++) norm_vector[j] = st.rhs[j];
      cg->norm_vector = norm_vector;
      st.reference = start_taken ? start : load;
    }
    cg->renew_rhs_norm = 1;
  } else {
    cg->renew_rhs_norm = st.reference_renewed ? 1 : 0;
  }
  start_watch(s3);
  if (i == 0 && nl->CHECK_B == 0.0 && check_residual(M, st.rhs, delta_solution, st.system, cg)) {
    stop_watch(s3);
    stop_watch(CG_watch);
    return false;
  }
  // The solvers leave the start residual here; a zero right-hand side
  // (nothing to correct) leaves it at 0.
  cg->initial_residual = 0.0;
  _ICCGstatus outcome = {0, 0.0, 0};
  if (st.gauge != nullptr && st.gauge->Z.count > 0)
    *report = solve_pass_with_gauge_correction(*st.gauge, M, st.system, st.rhs, delta_solution, cg, &outcome);
  else
    *report = sparse_matrix_solver(M, st.rhs, delta_solution, st.system, cg, &outcome);
  converged.push_back(outcome.converged != 0);
  iterations.push_back(outcome.iterations);
  residuals.push_back(outcome.error);
  stop_watch(s3);
  stop_watch(CG_watch);
  return true;
}

// Update: the iterate from the correction, by line search, relaxation or
// the fixed-point replacement (whose largest change is kept in st.change).
void update_iterate(NewtonStep &st) {
  _NON_LINEAR_ITERATION *nl = st.nl;
  const int N = st.N, method = nl->method;
  const double R = nl->RELAXATION;
  double *x = st.x;
  if (method == 0 && nl->LINE_SEARCH != 0 && calculation.NON_LINEAR == 1) {
    start_watch(Line_search_wach);
    for (int j = 0; j < N; j++) x[j] += delta_solution[j];
    // The residuals along the correction take the step matrix of the
    // iteration's assembly.
    _SPARSE_MATRIX *T = t_matrix_read(st.system);
    sliding_surface_iteration_block(T);
    mirror_sliding_block(T, sliding_surface_t_block_factor());
    add_variable_conductivity_to_step_matrix(st.system, T);
    deformed_mesh_step_matrix(T);
    add_moving_coil_circuit_terms(st.system->asymmetric != 0, T, st.dt);
    T->factorized = 0;
    T->scaled = 0;
    search_step = {st.time, st.dt};
    start_watch(s4);
    const double tau = line_search(N, x, delta_solution, T, search_load, st.system);
    stop_watch(s4);
    if (R != 1.0)
      for (int j = 0; j < N; j++) x[j] += tau * (R - 1.0) * delta_solution[j];
    st.applied = tau * R;
    stop_watch(Line_search_wach);
  } else if (method == 0) {
    for (int j = 0; j < N; j++) x[j] += R * delta_solution[j];
  } else if (method == 1) {
    st.change = 0.0;
    for (int j = 0; j < N; j++) {
      const double c = delta_solution[j] - x[j];
      x[j] = delta_solution[j];
      delta_solution[j] = c;
      if (std::fabs(c) > st.change) st.change = std::fabs(c);
    }
  } else {
    for (int j = 0; j < N; j++) x[j] = delta_solution[j];
  }
}

// Asymmetric systems: the iterate st.x with its measure (the smaller the
// better) as the best of the step when it beats the best so far; k labels it
// as the iteration lines do.
void offer_best_iterate(NewtonStep &st, int k, double measure) {
  if (!(st.best_error > measure)) return;
  st.best_error = measure;
  st.best_iteration = k;
  for (int j = 0; j < st.N; j++) non_linear_max_iterations_solution[j] = st.x[j];
}

// The residual test's record, before update k: the solve's start residual
// is that of the iterate it starts from (the iterate before the update),
// whose own field it measures; the iterate after the update has no measured
// residual yet.
void record_best_before_update(NewtonStep &st, int k, const SOLVER_REPORT &report) {
  if (matrix_asymmetry != 0 && !st.nl->check_b_mode) offer_best_iterate(st, k, report.initial_residual);
}

// Check: the iteration line, the flux-density change, the best iterate of
// asymmetric systems and the convergence test of iteration k (1-based) on
// the solver's report. True when the step converged.
bool check_iteration(NewtonStep &st, int k, const SOLVER_REPORT &report) {
  _NON_LINEAR_ITERATION *nl = st.nl;
  const double r0 = report.initial_residual;
  if (nl->method == 1)
    print_out_printf("Non_linear iteration No.%5d   error = %13.5e   Fixed-Point error = %13.5e \n", k, r0, st.change);
  else if (calculation.position_iteration != 0)
    print_out_printf("Non_linear iteration No.%5d   error = %13.5e position error = %12.4e\n", k, r0,
                     st.position_change);
  else
    print_out_printf("Non_linear iteration No.%5d   error = %13.5e \n", k, r0);
  if (calculation.NON_LINEAR == 1 && nl->CHECK_B != 0.0) {
    CorrectionContext context{delta_solution};
    int count = 0;
    _V_ELEMENT *worst = nullptr;
    double max_dB = 0.0;
    check_dB_of_elements(v_elements, no_v_elements, gather_correction, &context, st.applied, nl->CHECK_B, &count,
                         &max_dB, &worst);
    st.change = max_dB;
    if (ffile_print_out != nullptr && ffile_print_out->fp != nullptr)
      print_result_of_check_dB(ffile_print_out->fp, count, st.change, worst);
  }
  // The flux-density change of update k ranks the iterate after it (the
  // residual ranks the one before: record_best_before_update).
  if (matrix_asymmetry != 0 && nl->check_b_mode) offer_best_iterate(st, k, st.change);
  print_out_flush();
  // Convergence. The field test passes on the residual before this
  // iteration (or on the flux-density change of its update); what the
  // linear solve must have done besides depends on which of the two.
  const double e = report.residual, tol = st.cg->ICCG_CONV;
  const int status = report.status;
  const bool on_update = nl->check_b_mode != 0;
  const bool field_test = on_update ? st.applied * nl->CHECK_B > st.change : nl->NON_LINEAR_CONV > r0;
  const bool solved = linear_solve_admits_convergence(on_update, status, e, tol);
  const bool field_converged = (field_test && solved) || (r0 == e && status != 0) ||
                               (calculation.nonlinear_solution == 0 && status == 1 && tol > e);
  return field_converged && st.bodies_settled;
}

// The step ran out of iterations after iteration `last`: asymmetric
// systems take the best iterate. When the residual ranks them and the best
// is the iterate the last solve started from, the iteration improved to its
// end: its last iterate (after the last update, whose residual is not
// measured) stays, as in symmetric systems.
void keep_best_iterate(NewtonStep &st, int last) {
  print_out_printf("Max non_linear iteration.\n");
  const bool improving = !st.nl->check_b_mode && st.best_iteration == last;
  if (matrix_asymmetry != 0 && st.best_iteration > 0 && !improving) {
    if (st.nl->check_b_mode)
      print_out_printf("Non_linear iteration No.%5d   Max delta B = %11.2e\n", st.best_iteration, st.best_error);
    else
      print_out_printf("Non_linear iteration No.%5d   error = %13.5e \n", st.best_iteration, st.best_error);
    for (int j = 0; j < st.N; j++) st.x[j] = non_linear_max_iterations_solution[j];
  }
}

// Report: the step's "NEWTON" entries of the JSON summary.
void report_step(const NewtonStep &st, bool step_converged, int K) {
  const double v_residual = st.nl->check_b_mode ? st.change : st.cg->initial_residual;
  if (step_converged) {
    _addTarnJson_TagTag2B("NEWTON", "CONVERGE", true);
    _addTarnJson_TagTag2I("NEWTON", "ITERATION", K);
    _addTarnJson_TagTag2("NEWTON", "RESIDUAL", v_residual);
  } else {
    const double v = matrix_asymmetry != 0 && st.best_iteration > 0 ? st.best_error : v_residual;
    _addTarnJson_TagTag2("NEWTON", "RESIDUAL", v);
    _addTarnJson_TagTag2B("NEWTON", "CONVERGE", false);
    _addTarnJson_TagTag2I("NEWTON", "ITERATION", K);
  }
  print_out_flush();
}

// Centre-mode Newton on the residual: a stalled iteration holds the
// centre tangents (the iterate itself is at hand for them). So does a
// fixed point's step that Newton's iterations end.
bool method_holds_centre_tangents(const NewtonStep &st) {
  return st.nl->method == 0 && (calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3) &&
         st.nl->check_b_mode == 0 && use_mat_property_at_gauss_points == 0;
}

// Centre mode, the fixed point on the residual: its equation is Newton's
// (the centre's H corrected by the law's tangent at the Gauss points), whose
// residual jumps where a centre's |B| crosses a point of a curve; a step
// whose iterates cycle about such a jump is ended by Newton's iterations.
bool fixed_point_ends_by_newton(const NewtonStep &st) {
  return st.nl->method == 1 && (calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3) &&
         st.nl->check_b_mode == 0 && use_mat_property_at_gauss_points == 0;
}

}  // namespace

void newton_step_residual(_SYSTEM_EQUATION *system, double *x, double time, double dt, double *out) {
  const int n = system->n;
  _SPARSE_MATRIX *M = step_matrix_with_motion_terms(system);
  for (int i = 0; i < n; i++) out[i] = p_RHS_vector[i];
  minus_product_of_matrix_and_vector_for_symmetric_profile(n, M, x, out);
  add_network_newton_residual(out, x, time, dt);
  double *const present = solution;
  solution = x;  // the element routines read the iterate here
  non_linear_residual(x, out);
  solution = present;
}

namespace {
bool last_step_held_tangents = false;  // the last step's iteration held the centre tangents
}  // namespace

const char *unconverged_non_linear_step_detail() {
  return last_step_held_tangents
             ? " (Max non_linear iteration; its residual had stopped falling and the centre tangents were held, "
               "yet it did not reach NON_LINEAR_CONV: with MAT_POINTS 0 the laws are taken at the element centres "
               "and the residual jumps where a centre's |B| crosses a point of a B-H curve. MAT_POINTS 1 takes the "
               "laws at every Gauss point)"
             : " (Max non_linear iteration)";
}

bool newton_residuals_stalled(const double *r, int n, int window) {
  if (window < 1 || n < 2 * window) return false;
  double before = r[0], low = r[n - window], high = r[n - window], first_high = 0.0, second_high = 0.0;
  for (int k = 1; k < n - window; k++) before = std::min(before, r[k]);
  for (int k = n - window; k < n; k++) {
    low = std::min(low, r[k]);
    high = std::max(high, r[k]);
    double &half_high = k < n - window / 2 ? first_high : second_high;
    half_high = std::max(half_high, r[k]);
  }
  // A residual that grows (the iteration walking off to another state) is
  // no stall.
  return low < kStallNear && low > 0.5 * before && high < kStallBand * low && second_high <= 2.0 * first_high;
}

bool fixed_point_residuals_stalled(const double *r, int n, int window, double near) {
  if (window < 2 || n < 2 * window) return false;
  double before = r[0], low = r[n - window];
  int rises = 0;
  for (int k = 1; k < n - window; k++) before = std::min(before, r[k]);
  for (int k = n - window; k < n; k++) {
    low = std::min(low, r[k]);
    rises += r[k] > r[k - 1] ? 1 : 0;
  }
  return low < near && low >= before && rises >= 2;
}

int loop_of_non_linear_iteration(int, int N, double *rhs, double *x, double &time, double &dt, double /*dt_prev*/,
                                 _SYSTEM_EQUATION *system, double *x_prev, std::vector<bool> &converged,
                                 std::vector<int> &iterations, std::vector<double> &residuals,
                                 const std::function<void(double time, double dt)> &reform_step,
                                 GaugeCorrectedSolve *gauge, bool step_summary) {
  NewtonStep st{N, rhs, x, system, non_linear_iteration, cg_iteration, non_linear_iteration->RELAXATION};
  st.gauge = gauge;
  _CG_ITERATION *cg = st.cg;
  cg->nonlinear_mode = 1;
  cg->newton = newton_step_tolerance(st.nl, cg->ICCG_CONV);
  st.time = time;
  st.dt = dt;
  if (!allocated) {
    refuse_non_linear_elements_in_coil_source_regions();
    allocate_work_vectors(N);
  }
  solution = x;
  pre_solution = x_prev;
  for (int i = 0; i < N; i++) p_RHS_vector[i] = rhs[i];
  cg->renew_rhs_norm = 1;
  const int limit = st.nl->NO_ITERATIONS;
  // The play model starts every step with its coarse sub-steps.
  if (PlayModelFlag != 0 && PlayModelConvFlag > 0) PlayModelConvFlag = 0;
  bool step_converged = false;
  int K = limit;  // iteration count reported
  // Deforming meshes moved by the iterates: the terms of the step's
  // right-hand side that follow the nodes (conductivity and deforming terms
  // of the old level) are formed anew at each iterate's positions, so that
  // the converged step is the step of the final positions; the rest keeps
  // the old level at the start's positions (moving coils' loads, circuit
  // and network rows).
  deformed_mesh_keep_step_rhs(system, x_prev, dt, p_RHS_vector, N);
  deformed_mesh_keep_step_loads(time, dt, N);
  // The residuals of the step's iterations; the centre tangents are held
  // once the last kStallWindow of them no longer fall.
  static std::vector<double> step_residuals;
  bool switched_to_newton = false;  // a stalled fixed point's step ends by Newton's iterations
  step_residuals.clear();
  step_residuals.reserve(static_cast<size_t>(limit));
  for (int i = 0; i < limit; i++) {
    st.bodies_settled = motion_iteration_advance(i, time, dt, &st.position_change);
    // CONST_DISPLACEMENT fits the step's length to the iterate's motion: the
    // step's loads at its new time.
    if (time != st.time || dt != st.dt) {
      if (!reform_step) {
        error_message("**** The step's length changed in the position iteration, whose step cannot be formed again "
                      "here. Job stops. ****\n");
        EXIT(1);
      }
      reform_step(time, dt);
      st.time = time;
      st.dt = dt;
      cg->renew_rhs_norm = 1;
    }
    // A rotor turned by the bodies: the block and the loads of its position.
    sliding_surface_iterate_position(system, time, dt, p_RHS_vector);
    if (deformed_mesh_follows_iterates()) {
      deformed_mesh_iterate_rhs(system, x_prev, dt, p_RHS_vector, N);
      solution = x;
    }
    // A conductor series on a deforming material that a circuit or network
    // drives: its load and resistance of the iterate's nodes (its rows enter
    // the iteration's matrix).
    deformed_mesh_driven_series_iterate();
    // The magnets' and conductor sources' loads of the iterate's nodes, and
    // the circuit's or network's terms of the driven series' loads there.
    deformed_mesh_iterate_loads(time, dt, p_RHS_vector, N, deformed_mesh_follows_iterates());
    _SPARSE_MATRIX *M = assemble_iteration(st, i);
    SOLVER_REPORT report{};
    if (!solve_correction(st, i, M, converged, iterations, residuals, &report)) {
      step_converged = true;
      K = 0;
      break;
    }
    record_best_before_update(st, i + 1, report);
    update_iterate(st);
    const int k = i + 1;
    step_residuals.push_back(report.initial_residual);
    if (fixed_point_ends_by_newton(st) &&
        (fixed_point_residuals_stalled(step_residuals.data(), k, kFixedPointStallWindow, kStallNear) ||
         fixed_point_residuals_stalled(step_residuals.data(), k, kFixedPointCycleWindow, kFixedPointCycleNear))) {
      // Its iterate may stand far off the solution at such a residual (by
      // the residual over one less its contraction, near 1 beside
      // unsaturated iron): centre tangents held there by the fixed point
      // changed the equation it ended on (8.8e-5 T and, by full-solve
      // passes, 6.3e-3 T of 0.47 T off Newton's field beside iron of mu_r
      // 1000). Newton's iterations end the step, holding the tangents if
      // they stall there too.
      print_out_printf("Non_linear iteration: the fixed point cycles about a jump of its residual; Newton's "
                       "iterations end the step\n");
      st.nl->method = 0;
      switched_to_newton = true;
    } else if (method_holds_centre_tangents(st) && !centre_tangents_held() &&
               (newton_residuals_stalled(step_residuals.data(), k, kStallWindow) ||
                (switched_to_newton &&
                 fixed_point_residuals_stalled(step_residuals.data(), k, kFixedPointStallWindow, kFixedPointCycleNear)))) {
      // (Newton's iterations ending a fixed point's step hold them also where
      // they cycle as the fixed point did.)
      print_out_printf("Non_linear iteration: the residual no longer falls; the centre tangents are held\n");
      hold_centre_tangents();
    }
    if (check_iteration(st, k, report)) {
      // Converged on coarse sub-steps: one more pass with the fine ones.
      if (PlayModelFlag != 0 && PlayModelConvFlag == 0) {
        PlayModelConvFlag = 1;
        if (k == limit) keep_best_iterate(st, k);
        continue;
      }
      step_converged = true;
      K = calculation.position_iteration != 0 ? k : k - 1;
      break;
    }
    if (k == limit) keep_best_iterate(st, k);
    motion_iteration_forces(x, x_prev, N, time, dt, Phi_option != 0 ? st.system->phi_index : nullptr);
  }
  last_step_held_tangents = centre_tangents_held();
  release_centre_tangents();
  if (switched_to_newton) st.nl->method = 1;
  if (memories_take_in_step_ends() && (MagnetNonlinearFlag || hysteresis_in_run())) {
    solution = x;
    if (MagnetNonlinearFlag) renew_Magnet_nonlinear_memory(no_v_elements, v_elements, B_of_A_in_a_v_element);
    if (hysteresis_in_run()) renew_hysteresis_memory(B_of_A_in_a_v_element);
  }
  if (step_summary) report_step(st, step_converged, K);
  return step_converged ? 1 : 0;
}
