#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "analysis/carried_residual.h"
#include "analysis/simplified_time_periodic_correction.h"
#include "analysis/conductor_potential_gradients.h"
#include "analysis/hysteresis_memory.h"
#include "analysis/deformed_mesh_steps.h"
#include "analysis/motion_steps.h"
#include "analysis/non_linear_iteration.h"
#include "analysis/permittivity_gauge_vectors.h"
#include "analysis/sliding_surface_steps.h"
#include "analysis/solve_phase_services.h"
#include "analysis/step_records.h"
#include "analysis/time_periodic_correction.h"
#include "analysis/transient_calculation.h"
#include "analysis/non_circuit_source_loads.h"
#include "analysis/transient_temperatures.h"
#include "analysis/variable_conductivity.h"
#include "analysis/update_RHS_vector.h"
#include "assembly/load_vectors.h"
#include "assembly/non_linear_assembly.h"
#include "assembly/step_matrices.h"
#include "assembly/run_system.h"
#include "assembly/system_matrices.h"
#include "circuits/circuit_terms.h"
#include "circuits/network.h"
#include "circuits/network_coupling.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "mesh/meshed_model.h"
#include "dofs/regular_mesh_grid.h"
#include "dofs/upwind_potentials.h"
#include "motion/regular_mesh.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "interfaces/sliding_face.h"
#include "materials/hysteresis_laws.h"
#include "materials/mat_property.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "quantities/B_in_a_v_element.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"
#include "sources/field_sources.h"

namespace {

// Statistics of the linear solves of one step, for the JSON summary.
struct _STEP_STATISTICS {
  std::vector<bool> converged;
  std::vector<int> iterations;
  std::vector<double> residuals;
};

// Writes T and R for step length dt into "system_t_matrix" and
// "system_r_matrix" (reopened for writing: the matrix readers close them).
void rebuild_step_matrices(_SYSTEM_EQUATION *system, double dt) {
  ffile_open(ffile_system_matrices, "r");
  ffile_open(ffile_t_matrix, "w+");
  ffile_open(ffile_r_matrix, "w+");
  _SPARSE_MATRIX *A = system->matrix;
  transient_system_matrices(ffile_system_matrices, A->profile, A->matrix_lower, A->matrix_upper, dt);
  if (network != nullptr) {
    // The network's constant terms complete T (asymmetric: lower, then upper values).
    double *upper = system->asymmetric ? A->matrix_upper : nullptr;
    add_network_step_matrix(A->matrix_lower, upper, A->profile, dt);
    blocked_rewind(ffile_t_matrix);
    blocked_write(A->matrix_lower, sizeof(double), (unsigned long)A->profile->count, ffile_t_matrix);
    if (upper != nullptr) blocked_write(upper, sizeof(double), (unsigned long)A->profile->count, ffile_t_matrix);
  }
  end_blocked_write(ffile_t_matrix);
  end_blocked_write(ffile_r_matrix);
}

// A step whose linear solve or nonlinear iteration stops without converging
// keeps its best iterate as the solution: the run goes on and writes its
// results, but says that they are not converged and ends with a non-zero
// status. what names the solve ("ICCG doesn't converge"), detail the figures.
void report_unconverged_step(int step, const char *what, const char *detail) {
  static int unconverged_steps = 0;
  static int first_step = 0;
  if (unconverged_steps++ == 0) first_step = step;
  error_message("**** warning: %s in step %d%s ****\n", what, step, detail);
  char summary[200];
  snprintf(summary, sizeof(summary), "%s in %d step(s), the first in step %d: the results are not converged", what,
           unconverged_steps, first_step);
  report_unconverged_result(summary);
}

// The hysteresis points at a correcting step: their path goes through the
// solved state of the period's last step (with N_BACK, of the kept step, to
// which they go back), then jumps to the corrected one, from which the next
// step starts (the replay of the stored solutions walks the same path).
// Steps that take the points in at their start commit the solved state here
// and the corrected one at the next step's start; those that take them in
// at their end committed the solved state already.
static void hysteresis_path_at_correction(double *x, bool corrected) {
  if (!hysteresis_in_run() || memories_take_in_step_ends() != corrected) return;
  double *const present = solution;
  solution = x;  // the flux densities read it
  renew_hysteresis_memory(B_of_A_in_a_v_element);
  solution = present;
}

// With PHI_OPTION a transient steady-current step's old level R x_n does not
// vanish on the null vectors (grad chi, -chi / dt) of the step matrix T that
// the gauge freedom of A and the scalar potential gives: R (grad chi, .) is
// T (grad chi, 0). A gradient part of the previous A therefore enters the
// right-hand side, the solve (free inside that null space) keeps it and adds
// to it, and it grew about four times a step; the field stayed right until
// the right-hand side it inflated made the solver's relative tolerance
// coarser than the field, and then the losses grew without bound. Such a
// step solves for the change of the vector potential instead:
// T d = b - T a_n with a_n the previous solution without its scalar
// potential and x = a_n + d, the same equations, whose right-hand side the
// gradient part of A no longer reaches. Its tolerance stays relative to the
// whole right-hand side b (reference): b - T a_n falls to nothing as the
// field settles. Fills base and reference and returns true where that form
// applies.
// A step whose sliding faces' moving sides stand elsewhere than at the step
// before is solved whole (T x = b from the previous solution), or, where
// the rotor mesh holds an eddy-current conductor with the scalar
// potential, takes only the stator mesh's own unknowns into a_n. The grid
// unknowns of the previous solution are the field where the sides stood
// then, and a gradient part they hold is no gradient where the sides stand
// now (the rotor's face nodes meet the grid elsewhere, and the rotor mesh's
// unknowns meet it through them), so carried in a_n it entered x as what
// the step's matrix sees of it, and it grew: a machine sector with
// voltage-driven coils, the rotor a grid step per step, a rotor block with
// the scalar potential one layer off the face: the potential grew some 6
// times a period and the losses passed 1e21 W after 30 periods, every step
// reported converged (on the face 2.7 times a period; without any
// conductor the solves stalled as the grid's part grew). Those enter
// whole, and so do the rotor mesh's (in a_n they left that sector's block
// 1.7e-4 of its mean loss off a long PHI_OPTION 0 run after 16 periods at
// THETA 2/3, against 2e-6; solved whole, its currents and losses are
// PHI_OPTION 0's within 3e-10 and 2e-6 after 30 periods). The stator
// mesh's unknowns stand where they stood, and a gradient part they hold
// stays one; solved whole, that of a stator conductor on a face (or one
// element from it) grew beside such a rotor conductor: a stator plate on the face under a sliding
// magnet row beside a conducting layer of the mover, 20 steps a period,
// THETA 1, left PHI_OPTION 0's steps at the 13th step and grew some ten
// times a step to 1e58 W by the 60th, every solve converged (a tighter
// ICCG_CONV let it start earlier); with the stator's part in a_n it gives
// PHI_OPTION 0's losses within 1.4e-7 of the mean over six periods.
static std::vector<double> placed_sides;

static bool sliding_sides_moved() {
  std::vector<double> now((size_t)(sliding_faces.no_faces > 0 ? sliding_faces.no_faces : 0));
  for (int i = 0; i < sliding_faces.no_faces; i++) now[(size_t)i] = sliding_faces.faces[i].previous_displacement;
  const bool moved = now != placed_sides;
  placed_sides.swap(now);
  return moved;
}

// The unknowns that a move of the sliding faces' moving sides displaces
// against the grid: the grid's own (from first_grid on) and those of the
// rotor mesh's elements; potential tells whether the rotor mesh holds a
// scalar potential (an eddy-current conductor). Marked once: the
// numbering holds over the run.
struct MovingSideUnknowns {
  std::vector<signed char> marks;
  bool potential = false;
};

static const MovingSideUnknowns &moving_side_unknowns(int n, int first_grid) {
  static MovingSideUnknowns m;
  if (m.marks.size() == static_cast<size_t>(n)) return m;
  m.marks.assign(static_cast<size_t>(n), 0);
  m.potential = false;
  for (int i = first_grid < 0 ? 0 : first_grid; i < n; i++) m.marks[(size_t)i] = 1;
  auto mark = [&](const _POTENTIAL *p) {
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &u = p->variables[a];
      if (u.no < 1 || u.no > n) continue;
      m.marks[(size_t)u.no - 1] = 1;
      m.potential = m.potential || u.type == PHI_NODE;
    }
  };
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (mesh_no_of_element(&v) == 0) continue;
    for (int k = 0; v.edges != nullptr && k < v_element_type_no_edges(v.type); k++)
      if (v.edges[k] != nullptr) mark(v.edges[k]->potential);
    for (int k = 0; v.nodes != nullptr && k < v_element_type_no_nodes(v.type); k++) mark(v.nodes[k]->potential);
  }
  return m;
}

static bool vector_potential_change_form(_SPARSE_MATRIX *M, const _SYSTEM_EQUATION *system, const double *old_level,
                                         double *rhs, std::vector<double> &base, std::vector<double> &work,
                                         std::vector<double> &reference, std::vector<double> &level) {
  if (calculation.STEADY_CURRENT == 0 || calculation.TRANSIENT == 0 || Direct_Current || Phi_option == 0 ||
      system->phi_index == nullptr)
    return false;
  const bool moved = sliding_sides_moved();
  if (old_level == nullptr) return false;
  const int n = system->n;
  const MovingSideUnknowns *rotor = moved ? &moving_side_unknowns(n, M->n) : nullptr;
  if (rotor != nullptr && !rotor->potential) return false;
  reference.assign(rhs, rhs + n);
  base.assign(old_level, old_level + n);
  for (int i = 0; i < n; i++)
    if (system->phi_index[i] == 0 || (rotor != nullptr && rotor->marks[(size_t)i] != 0)) base[(size_t)i] = 0.0;
  // M as the solver holds it: S = D M D when its values are scaled.
  const bool scaled = M->scaling == 1 && M->scaled == 1 && M->D != nullptr;
  work.assign(base.begin(), base.end());
  if (scaled)
    for (int i = 0; i < n; i++) work[(size_t)i] /= M->D[i];
  // The product takes the rows of the sliding faces' block as well.
  level.assign((size_t)n, 0.0);
  if (system->asymmetric)
    product_of_asymmetric_matrix_and_vector(M, work.data(), level.data(), nullptr, 1);
  else
    product_of_matrix_and_vector(M, work.data(), level.data(), nullptr, 1);
  for (int i = 0; i < n; i++) rhs[i] -= scaled ? level[(size_t)i] / M->D[i] : level[(size_t)i];
  return true;
}

void linear_solve(int step, double t, double dt, double *x, const double *old_level, _SYSTEM_EQUATION *system,
                  _STEP_STATISTICS &statistics, _CARRIED_RESIDUAL &carried, GaugeCorrectedSolve &gauge) {
  _SPARSE_MATRIX *M = t_matrix_read(system);
  add_moving_coil_circuit_terms(system->asymmetric != 0, M, dt);
  add_variable_conductivity_to_step_matrix(system, M);
  deformed_mesh_step_matrix(M);
  if (calculation.TRANSIENT && !Direct_Current)
    add_network_time_dependent_terms(M->matrix_lower, system->asymmetric ? M->matrix_upper : nullptr, M->profile, t,
                                     dt);
  double cancelled = 0.0;
  if (zero_cancelled_step(carried, step, M, system->RHS, x, system->n, &cancelled)) {
    print_out_printf("*** No ICCG iteration: the right-hand side is zero to rounding ***\n");
    print_out_printf("     %5d  %12.5e\n\n", 0, cancelled);
    statistics.converged.push_back(true);
    statistics.iterations.push_back(0);
    statistics.residuals.push_back(cancelled);
    return;
  }
  if (non_linear_iteration != nullptr && non_linear_iteration->INIT_OPTION == 1)
    for (int i = 0; i < system->n; i++) x[i] = 0.0;
  time_periodic_correction_balance_face_rows(time_periodic_correction, system->RHS, system->n, M->n);
  std::vector<double> &base = carried.change_base, &reference = carried.change_reference;
  const bool change_form = vector_potential_change_form(M, system, old_level, system->RHS, base,
                                                        carried.change_work, reference, carried.change_level);
  double *const norm_vector = cg_iteration->norm_vector;
  if (change_form) {
    for (int i = 0; i < system->n; i++) x[i] -= base[(size_t)i];
    // The driver scales the reference in place, as it scales b.
    cg_iteration->norm_vector = reference.data();
  }
  parallelFlag = 1;
  Initial_residual(M, system->RHS, x, cg_iteration->initial_solution, system, cg_iteration);
  _ICCGstatus report = {0, 0.0, 1};
  if (gauge.Z.count > 0)
    solve_with_gauge_correction(gauge, M, system, system->RHS, x, cg_iteration, &report);
  else
    sparse_matrix_solver(M, system->RHS, x, system, cg_iteration, &report);
  parallelFlag = 0;
  cg_iteration->norm_vector = norm_vector;
  // (b - T a_n) - T d is the residual b - T x of the step.
  keep_step_residual(carried, step, M, system->RHS, x, system->n);
  time_periodic_correction_add_step_residual(time_periodic_correction, M, system->RHS, x, system->n);
  if (change_form) {
    for (int i = 0; i < system->n; i++) x[i] += base[(size_t)i];
    if (carried.step == step) carried.solved.assign(x, x + system->n);
  }
  const bool finite = std::isfinite(report.error);
  statistics.converged.push_back(report.converged != 0);
  statistics.iterations.push_back(report.iterations);
  statistics.residuals.push_back(finite ? report.error : 0.0);
  if (!finite) {
    error_message("Residual have NaN\n");
    error_message("    The linear solve of step %d (time %g s) broke down after %d iterations: its residual is not a "
                  "finite number, so the step has no result and the run stops. A step whose system has no solution "
                  "for its load (the steps reported unconverged above), or a load or material value that is not "
                  "finite, leads to this.\n",
                  step, t, report.iterations);
    EXIT_WITH_DETAILED_MESSAGE(1, "Residual have NaN");
  }
  if (report.converged == 0) report_unconverged_step(step, "ICCG doesn't converge", unconverged_solve_figures(report).c_str());
}

void report_statistics(_STEP_STATISTICS &statistics) {
  const _SOLVE_PHASE_SERVICES &j = solve_phase_services;
  if (j.json_iccg_converge) j.json_iccg_converge("ICCG", "CONVERGE", &statistics.converged);
  if (j.json_iccg_iteration) j.json_iccg_iteration("ICCG", "ITERATION", &statistics.iterations);
  if (j.json_iccg_residual) j.json_iccg_residual("ICCG", "RESIDUAL", &statistics.residuals);
}

}  // namespace

// The dielectric analysis solves for the potential V itself: in a region
// with conductivity or permittivity the step matrix has the null vector
// n_w = (-dt grad psi_w on the edges, 1 at V_w) of every node whose
// gradient the edges around it carry, a gauge that leaves E and B alone.
// The step's right-hand side is not blind to it (the old level takes A
// without V), so the gauge a solve leaves in the state enters the next
// step, which carries it on and adds its own: on screened sheets two
// cells thick it grew by 1.3 % a step from the solves' rounding, and after
// 30 periods the field with it. Each solution is therefore written with
// those potentials folded into the edges (V_w = 0, the edges taking dt V_w
// grad psi_w): the same E, J and B, one representative of the gauge.
// Excluded: unknowns that several nodes share (terminals, whose potential
// is no gauge), and in the asymmetric gauge form the nodes of elements
// with permittivity and no conductivity, whose nodal gauge rows see the
// edges' gradients. The full periodic correction leaves the nodal
// potentials alone and takes the folded states (without the fold its
// correction of screened sheets two cells across grew from one period to
// the next); the anti-periodic and the simplified corrections correct the
// potentials (the charge's offset) and keep them: on folded states they no
// longer took that offset out of the layered column.
namespace {
ConductorGradients dielectric_gauge;
}  // namespace

void prepare_dielectric_gauge_fold(int size) {
  dielectric_gauge = ConductorGradients();
  if (calculation.dielectric == 0 || calculation.AC != 0) return;
  ConductorGradients all;
  conductor_gradients(all, size);
  if (all.nodal.empty()) return;
  std::vector<int> holders((size_t)(size > 0 ? size : 1), 0);
  std::vector<signed char> near_gauge((size_t)(size > 0 ? size : 1), 0);
  for (int k = 0; k < no_nodes; k++) {
    const _POTENTIAL *p = nodes[k].potential;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type == PHI_NODE && v.no >= 1 && v.no <= size) holders[(size_t)v.no - 1]++;
    }
  }
  if (calculation.dielectric == 2)
    for (int e = 0; e < no_v_elements; e++) {
      const _V_ELEMENT &el = v_elements[e];
      if (el.material == nullptr || el.material->eps == nullptr || el.material->sigma != nullptr) continue;
      for (int i = 0; i < el.type->no_nodes; i++) {
        const _POTENTIAL *p = el.nodes[i]->potential;
        for (int a = 0; a < potential_count(p); a++) {
          const _VARIABLE &v = p->variables[a];
          if (v.type == PHI_NODE && v.no >= 1 && v.no <= size) near_gauge[(size_t)v.no - 1] = 1;
        }
      }
    }
  ConductorGradients &g = dielectric_gauge;
  g.heads.assign(1, 0);
  for (size_t k = 0; k < all.nodal.size(); k++) {
    const int w = all.nodal[k];
    if (holders[(size_t)w] != 1 || near_gauge[(size_t)w]) continue;
    append_nodal_unknown(all, k, g);
  }
}

int dielectric_gauge_fold_node(int size) {
  if (dielectric_gauge.nodal.empty()) return -1;
  std::vector<signed char> taken((size_t)(size > 0 ? size : 1), 0);
  for (const int w : dielectric_gauge.nodal) taken[(size_t)w] = 1;
  for (int k = 0; k < no_nodes; k++) {
    const _NODE &node = nodes[k];
    // Inside a conductor: off its surface and off the mesh's boundaries.
    if ((node.surface_flags & 1u) != 0 || (node.state & NODE_STATE_FAR_BOUNDARY) != 0 || node.Bn0 != 0 ||
        node.Ht0 != 0 || node.cyclic != nullptr)
      continue;
    const _POTENTIAL *p = node.potential;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if (v.type == PHI_NODE && v.no >= 1 && v.no <= size && taken[(size_t)v.no - 1]) return node.number;
    }
  }
  return -1;
}

void fold_dielectric_gauge(double *x, double dt) {
  if (dielectric_gauge.nodal.empty()) return;
  dielectric_gauge.edge_scale = dt;
  fold_nodal_potentials(dielectric_gauge, x);
}


// With PHI_OPTION 1 a conductor moving on its regular mesh has, for every
// nodal unknown w of it, the null vector m_w of the step matrix that raises
// the edges around w's nodes by the gradient of its hat and lowers the
// potential by (1/dt + theta U) at w and raises it by theta U at the node
// one layer down-wind (U = |velocity / pitch|): E = -(dA/dt + U (A - A_up)
// + grad phi) does not see it. The change form of the step still sees the
// gradient part of the previous A through its motion term, and the solves
// left along m_w grew from step to step (1.5 times a step at half a layer
// a step, the field leaving that of the time-integral form by the solver's
// tolerance times that growth, 1e17 of the peak after 160 steps). Each
// solution is therefore written with the potentials of those conductors
// folded into the edges: along each column of nodes the potentials phi_w
// = (1/dt + theta U) c_w - theta U c_up(w) give the amounts c_w of m_w
// (a cyclic sweep down-wind),
// and x + sum c_w m_w has the same E, J and B with the potentials 0.
namespace {
struct MovingGaugeColumn {
  std::vector<int> unknown;   // per layer: the nodal unknown (0-based), -1 none
  std::vector<double> sign;   // coefficient of the node's unknown
  double wrap = 1.0;          // the up-wind weight from the last layer to the first
  double U = 0.0;             // |velocity / pitch|
  bool up_is_previous = true; // velocity > 0: the up-wind node is the previous layer's
};
struct MovingGauge {
  ConductorGradients gradients;       // m_w's edges, by nodal unknown
  std::vector<int> entry;             // nodal unknown -> index in gradients.nodal, -1
  std::vector<MovingGaugeColumn> columns;
  std::vector<double> amount, phi, c_of;  // work of the fold, kept over the steps
  bool built = false;
};
MovingGauge moving_gauge;

void prepare_moving_conductor_gauge_fold(int size) {
  MovingGauge &g = moving_gauge;
  g = MovingGauge();
  g.built = true;
  if (calculation.STEADY_CURRENT == 0 || Phi_option == 0 || Phi_gauge != 0 || calculation.dielectric != 0 ||
      asymmetric_formula != 0 || calculation.sliding_motion != 0 || time_periodic_correction != nullptr ||
      no_regular_meshes() == 0 || size <= 0)
    return;
  // The speed of the conductors around each nodal unknown: an unknown that
  // conductors of two speeds (or a conductor at rest) share has no m_w.
  std::vector<double> speed((size_t)size, 0.0);
  std::vector<signed char> seen((size_t)size, 0), mixed((size_t)size, 0);
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT &e = v_elements[k];
    if (e.material == nullptr || e.material->sigma == nullptr || e.nodes == nullptr) continue;
    const double D = get_delta_time_inverse(&e);
    for (int a = 0; a < v_element_type_no_nodes(e.type); a++) {
      const _POTENTIAL *p = e.nodes[a]->potential;
      for (int b = 0; b < potential_count(p); b++) {
        const _VARIABLE &v = p->variables[b];
        if (v.type != PHI_NODE || v.no < 1 || v.no > size) continue;
        const size_t w = (size_t)v.no - 1;
        if (seen[w] && speed[w] != D) mixed[w] = 1;
        seen[w] = 1;
        speed[w] = D;
      }
    }
  }
  // Thin-conductor sheets are conductors at rest.
  for (int k = 0; k < no_input_s_elements; k++) {
    const _S_ELEMENT &s = input_s_elements[k];
    if (s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    for (int a = 0; a < s.type->no_nodes; a++) {
      const _POTENTIAL *p = s.nodes[a]->potential;
      for (int b = 0; b < potential_count(p); b++) {
        const _VARIABLE &v = p->variables[b];
        if (v.type != PHI_NODE || v.no < 1 || v.no > size) continue;
        const size_t w = (size_t)v.no - 1;
        if (seen[w] && speed[w] != 0.0) mixed[w] = 1;
        seen[w] = 1;
      }
    }
  }
  ConductorGradients all;
  conductor_gradients(all, size);
  if (!all.node_heads.empty()) return;  // quadratic hats: not formed here
  g.entry.assign((size_t)size, -1);
  for (size_t k = 0; k < all.nodal.size(); k++) {
    const int w = all.nodal[k];
    if (w < 0 || w >= size || mixed[(size_t)w] || speed[(size_t)w] == 0.0) continue;
    g.entry[(size_t)w] = (int)g.gradients.nodal.size();
    append_nodal_unknown(all, k, g.gradients);
  }
  if (g.gradients.nodal.empty()) return;
  const double s = cyclics.number > 0 && cyclics.cyclic[0].SYMMETRICITY == 1 ? -1.0 : 1.0;
  for (int i = 0; i < no_regular_meshes(); i++) {
    const _REGULAR_MESH &m = regular_meshes->meshes[i];
    REGULAR_MESH_LAYERS r{};
    if (m.delta_time_inverse == 0.0 || !regular_mesh_layers(i, &r)) continue;
    for (int k = 0; k < r.Nb; k++) {
      MovingGaugeColumn c;
      c.U = std::fabs(m.delta_time_inverse);
      c.up_is_previous = m.delta_time_inverse > 0.0;
      // The up-wind references wrap with the cyclic sign (the down-wind
      // ones of a closed ring with 1): a closed ring of sign -1 is left alone.
      if (r.closed && s != 1.0) continue;
      c.wrap = s;
      bool whole = true;
      for (int j = 0; j < r.L; j++) {
        const _NODE *n = r.nodes[j * r.Nb + k];
        const _VARIABLE *v = n != nullptr ? find_variable(n->potential, PHI_NODE) : nullptr;
        const bool ok = v != nullptr && v->no >= 1 && v->no <= size && g.entry[(size_t)v->no - 1] >= 0 &&
                        std::fabs(std::fabs(v->coefficient) - 1.0) < 1e-12;
        c.unknown.push_back(ok ? v->no - 1 : -1);
        c.sign.push_back(ok ? v->coefficient : 0.0);
        whole = whole && ok;
      }
      // m_w changes the potential one layer down-wind as well: a column
      // with a node that has no m_w of its own (shared with a conductor of
      // another speed or at rest, or on given values) is left alone.
      if (whole) g.columns.push_back(std::move(c));
    }
  }
  if (!g.columns.empty())
    warning_message("*** Warning: PHI_OPTION 1: the scalar potential of the conductors moving on their regular mesh "
                    "is folded into the vector potential at every step (the same E, J and B); the potential V "
                    "printed and written for their nodes is 0 and A holds its gradient. Give PHI_OPTION 0 for the "
                    "potential's time integral.\n");
}
}  // namespace

void fold_moving_conductor_gauge(double *x, double dt, int size) {
  if (!moving_gauge.built) prepare_moving_conductor_gauge_fold(size);
  MovingGauge &g = moving_gauge;
  if (g.columns.empty() || dt <= 0.0) return;
  const double theta = theta_method_theta;
  std::vector<double> &amount = g.amount, &phi = g.phi, &c_of = g.c_of;
  c_of.assign((size_t)size, 0.0);
  for (const MovingGaugeColumn &c : g.columns) {
    const int L = (int)c.unknown.size();
    // Along the motion: layer order down-wind, with the node potentials phi
    // (of the layer's node: coefficient times its unknown).
    auto layer = [&](int q) { return c.up_is_previous ? q : L - 1 - q; };
    const double a = 1.0 / dt + theta * c.U, b = theta * c.U;
    phi.assign((size_t)L, 0.0);
    amount.assign((size_t)L, 0.0);
    for (int q = 0; q < L; q++) {
      const int j = layer(q);
      phi[(size_t)q] = c.sign[(size_t)j] * x[c.unknown[(size_t)j]];
    }
    // The cyclic column: c_0 from the sum around it, then down-wind.
    double sum = 0.0, factor = 1.0;
    for (int t = 0; t < L; t++) {
      const int q = (L - t) % L;  // q = 0, L-1, ..., 1
      sum += factor * phi[(size_t)q] / a;
      factor *= b / a * (q == 0 ? c.wrap : 1.0);
    }
    amount[0] = sum / (1.0 - factor);
    for (int q = 1; q < L; q++) amount[(size_t)q] = (phi[(size_t)q] + b * amount[(size_t)q - 1]) / a;
    for (int q = 0; q < L; q++) {
      const int j = layer(q);
      c_of[(size_t)c.unknown[(size_t)j]] = c.sign[(size_t)j] * amount[(size_t)q];
    }
  }
  // x + sum c_w m_w: the edges take c_w times the hat's gradient (the
  // entries of the gradients hold minus it), the potentials become 0.
  const ConductorGradients &G = g.gradients;
  for (size_t k = 0; k < G.nodal.size(); k++) {
    const int w = G.nodal[k];
    const double cw = c_of[(size_t)w];
    if (cw == 0.0) continue;
    for (int q = G.heads[k]; q < G.heads[k + 1]; q++) x[G.unknown[(size_t)q]] -= cw * G.value[(size_t)q];
  }
  for (const MovingGaugeColumn &c : g.columns)
    for (size_t j = 0; j < c.unknown.size(); j++)
      x[c.unknown[j]] = 0.0;
}

void form_transient_step_rhs(_SYSTEM_EQUATION *system, double *x_prev, double time, double dt, double dt_prev) {
  const int n = no_unknowns;
  temperatures_at_step_start(system, time, dt);
  deformed_mesh_step_conductivity(system, dt);
  update_RHS_vector(n, x_prev, system->RHS, time, dt, dt_prev, system, 0);
  deformed_mesh_old_level(system->RHS, x_prev);
  add_network_step_rhs(system->RHS, x_prev, time, dt, time_controls.INITIAL_TIME);
  // The explicit part of the elements without stored matrices (nonlinear
  // laws): -(1 - theta) times their loads at the previous solution.
  // Beside a SUFCUR series on a sliding face the simplified correction's
  // state is the mean of the period's end and its mirrored start, and K(x) x
  // is not linear in x: taken at that mean, the loads of the rows without
  // rate left a part outside the range of the matrix at the rotor's next
  // position, and the Newton iteration's solves stalled from the step after
  // each correction on (41 of 48 steps short, a bar on its own sine current
  // over saturating iron, THETA 2/3). The step after a correction takes the
  // mean of the end's loads and the start's mirrored instead, as the state
  // is made, the start's being those its own step took (the run's start
  // state's at the first correction): every solve converges.
  if ((calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3) && theta_method_theta != 1.0) {
    const int total = system->n;
    const bool tracked = simplified_correction_tracks_nonlinear_loads();
    const double *end = tracked ? simplified_correction_nonlinear_pair(x_prev, total) : nullptr;
    std::vector<double> &start = simplified_correction_start_loads();
    if (tracked && (end != nullptr || (int)start.size() != total)) {
      static std::vector<double> loads;
      loads.assign((size_t)total, 0.0);
      update_RHS_element_vectors(loads.data(), const_cast<double *>(end != nullptr ? end : x_prev));
      if (end != nullptr) {
        const std::vector<double> &mirrored = simplified_correction_mirrored_start_loads();
        for (int i = 0; i < total; i++) loads[(size_t)i] = 0.5 * (loads[(size_t)i] + mirrored[(size_t)i]);
      }
      for (int i = 0; i < total; i++) system->RHS[i] += loads[(size_t)i];
      start = loads;
      solution = x_prev;
    } else {
      update_RHS_element_vectors(system->RHS, x_prev);
    }
  }
}

void transient_step(int step, double &time, double &dt, double dt_prev, double *x, double **previous_solution,
                    double *load_vector, _SYSTEM_EQUATION *system, unsigned short first_step,
                    _CARRIED_RESIDUAL &carried, GaugeCorrectedSolve &gauge) {
  // Mechanical systems may change the step's time and length.
  int rebuild = first_step;
  if (motion_step_advance(time, dt) != 0) rebuild = 1;
  print_out_printf("----- Time step %5d  Time %13.5e ------- \n", step, time);
  const int n = no_unknowns;
  const int total = system->n;
  if (calculation.TRANSIENT && !Direct_Current) {
    if (rebuild) {
      rebuild_step_matrices(system, dt);
      matricesChanged = 1;
      // The correction takes the conductors that follow their temperature
      // at this step's temperatures (the step sets them again below).
      if (time_periodic_correction != nullptr) temperatures_at_step_start(system, time, dt);
      time_periodic_correction_step_matrices(system, dt);
      carried_residual_rows(carried, system, dt);
      // The gauge vectors' potential pairs with the rate over this step.
      if (gauge.Z.count > 0) set_potential_scale(gauge.Z, -1.0 / dt);
      gauge.matrix_kept = false;
    } else {
      matricesChanged = 0;
    }
    if (time_periodic_correction != nullptr) {
      // The correction acts on the previous solution, from which the step starts.
      const _TIME_PERIODIC_CORRECTION *tp = time_periodic_correction;
      const bool correcting = tp->step_count == correction_period_steps(tp);
      const bool keeping = tp->n_back != 0 && tp->step_count == tp->n_correct - tp->n_back;
      if (correcting || keeping) hysteresis_path_at_correction(*previous_solution, false);
      // With N_BACK the points go back to where they stood at the kept
      // solution, as the steps computed again do.
      if (keeping && hysteresis_in_run()) hysteresis_memory_save();
      const int back = time_periodic_correction_exec(time - dt, dt, dt_prev, *previous_solution, system->RHS, system,
                                                     &time_controls);
      if (correcting && back && hysteresis_in_run()) hysteresis_memory_restore();
      if (correcting) hysteresis_path_at_correction(*previous_solution, true);
      copy_to_double(total, *previous_solution, x);
      if (back) {
        // The loop computes the steps from the kept solution's on again.
        if (time_periodic_correction->n_back != 0) cyclic_source_repeat_from(time_controls.step + 1, n);
        return;
      }
      if (const double *kept = time_periodic_correction_kept_solution(time_periodic_correction))
        keep_residual_of_kept_solution(carried, kept, total);
      time_periodic_correction_settle_rows_at_old_positions(time_periodic_correction, *previous_solution, time, dt,
                                                           dt_prev, system);
    }
    const bool first_formed = !carried.started;
    const bool start_level = start_level_of_rows_without_rate(carried, *previous_solution, time - dt, dt, total,
                                                              [&] { return sliding_face_loads_on(time - dt, n, total); });
    if (first_formed && warn_unbalanced_start(carried, system, *previous_solution, time - dt, time, dt, start_level) > 0.0)
      time_periodic_correction_start_out_of_balance(time_periodic_correction, system, time - dt, dt);
    sliding_surface_without_old_face_loads(start_level);
    form_transient_step_rhs(system, *previous_solution, time, dt, dt_prev);
    if ((calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3) && theta_method_theta != 1.0) solution = x;
    // After a correction the rows without rate take the old level of the
    // uncorrected state, and with it the residual its solve left there.
    const double *settled = time_periodic_correction_settle_rows(time_periodic_correction, system->RHS,
                                                                 *previous_solution, time, dt, dt_prev, system);
    drop_carried_residual(carried, step, settled != nullptr ? settled : *previous_solution, system->RHS, total);
    if (start_level) take_out_start_level(carried, system->RHS, total);
    // Switch and variable-resistor terms change T in every step.
    if (network != nullptr && network->time_dependent) matricesChanged = 1;
  }
  // The loads of a static step at time t, the rows after the system's own
  // (the grid unknowns of sliding faces) without stored loads.
  const auto static_step_rhs = [&](double t, double h) {
    motion_static_step_loads(n);
    temperatures_at_step_start(system, t, h);
    node_potential_matrix_at_step(system, step);
    total_load_vector(t, n, load_vector);
    direct_current_moving_coil_rate(load_vector, n, h);
    direct_current_moving_coil_rate_of_varying_conductors(load_vector, n, t, h);
    direct_current_loads_of_varying_conductors(t, n, load_vector);
    remove_moving_coil_loads(load_vector, t, h);
    copy_to_double(n, load_vector, system->RHS);
    if (!network_static_loads_follow_iterates()) add_network_static_loads(t, system->RHS);
    for (int i = n; i < total; i++) system->RHS[i] = 0.0;
  };
  const bool static_step = !(calculation.TRANSIENT && !Direct_Current);
  if (static_step) static_step_rhs(time, dt);
  // In transient runs R's block has formed the grid rows.
  sliding_surface_step_system(system, time, dt, n);
  mirror_sliding_block(system->matrix, sliding_surface_t_block_factor());
  // A static step formed again at the time and length that a mechanical
  // system of CONST_DISPLACEMENT gives an iterate of the position iteration
  // (the rotor stands where the iterate put it).
  // A transient step likewise takes its step matrices, its old level and
  // its loads at the iterate's time and length, as a step whose length the
  // explicit coupling changed does; the old level stays that of the
  // rotor's previous position, and the cyclic loads of CYCLE are those of
  // the step's own record (the old level that of the step before).
  std::function<void(double, double)> reform;
  if (static_step)
    reform = [&](double t, double h) {
      static_step_rhs(t, h);
      sliding_surface_step_system(system, t, h, n);
      mirror_sliding_block(system->matrix, sliding_surface_t_block_factor());
    };
  else if (calculation.sliding_motion != 0)
    reform = [&](double t, double h) {
      rebuild_step_matrices(system, h);
      matricesChanged = 1;
      sliding_surface_form_step_again(true);
      cyclic_source_form_step_again(true);
      form_transient_step_rhs(system, *previous_solution, t, h, dt_prev);
      cyclic_source_form_step_again(false);
      sliding_surface_step_system(system, t, h, n);
      sliding_surface_form_step_again(false);
      mirror_sliding_block(system->matrix, sliding_surface_t_block_factor());
      solution = x;
    };
  _STEP_STATISTICS statistics;
  if (calculation.nonlinear_solution != 0 || calculation.position_iteration != 0) {
    parallelFlag = 1;
    const int converged =
        loop_of_non_linear_iteration(n, total, system->RHS, x, time, dt, dt_prev, system, *previous_solution,
                                     statistics.converged, statistics.iterations, statistics.residuals, reform, &gauge);
    parallelFlag = 0;
    keep_newton_step_residual(carried, step, converged != 0, system, x, time, dt);
    if (!converged)
      report_unconverged_step(step, "the nonlinear iteration does not converge", unconverged_non_linear_step_detail());
    // A linear solve of the iteration that stopped short (its best iterate
    // kept) is not converged, whatever the iteration made of it.
    int short_solves = 0;
    for (const bool c : statistics.converged) short_solves += c ? 0 : 1;
    if (converged && short_solves > 0) {
      char detail[120];
      snprintf(detail, sizeof(detail), " (%d of the %d linear solves of the step's nonlinear iteration)", short_solves,
               static_cast<int>(statistics.converged.size()));
      report_unconverged_step(step, "ICCG doesn't converge", detail);
    }
    // Moving coils followed by their inductances: the level of the step's
    // final positions.
    position_iteration_level();
  } else {
    linear_solve(step, time, dt, x, *previous_solution, system, statistics, carried, gauge);
  }
  report_statistics(statistics);
  if (calculation.dielectric != 0 && !static_step &&
      (time_periodic_correction == nullptr ||
       (time_periodic_correction->option == 0 && time_periodic_correction->sign > 0)))
    fold_dielectric_gauge(x, dt);
  if (!static_step) fold_moving_conductor_gauge(x, dt, total);
  cyclic_moving_coil_source_totals(step, time);
  set_amplitude_of_field_sources(time);
  network_currents_after_step(time, x);
  if (IsOutputStep(step) && !time_periodic_correction_repeats_step(step)) store_step_record(step, time, total, x);
  if (calculation.STEADY_CURRENT) output_regular_mesh_potential(x);
  if (t_dot_of_solution != nullptr && calculation.TRANSIENT) {
    // With PHI_OPTION the step solves for the scalar potential itself, not
    // for its time integral: the potential stands where the rates are, as
    // the fields of the solution take it (the Joule heat of the adiabatic
    // rise among them).
    set_solution_rates(x, *previous_solution, total, dt, Phi_option != 0 ? system->phi_index : nullptr);
  }
  motion_step_output(time, x);
  solution = x;
  temperatures_at_step_end(time, dt, *previous_solution, total);
  copy_to_double(total, x, *previous_solution);
}
