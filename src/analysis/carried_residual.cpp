#include "analysis/carried_residual.h"

#include "analysis/non_circuit_source_loads.h"
#include "analysis/non_linear_iteration.h"
#include "assembly/non_linear_assembly.h"
#include "assembly/run_system.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "motion/dynamic_motion.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

#include <algorithm>
#include <cmath>

namespace {
// Below this share of the terms it was formed from, a right-hand side is
// rounding (some thousands of units in the last place of doubles); the
// steps that cancel their terms came to some 400.
constexpr double kRounding = 1e-12;
}  // namespace

void mark_field_unknowns(std::vector<signed char> &field, int m) {
  field.assign((size_t)(m > 0 ? m : 0), 0);
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (v.edges == nullptr) continue;  // a reduced region's element: node potentials alone
    const int ne = v_element_type_no_edges(v.type);
    for (int i = 0; i < ne; i++) {
      if (v.edges[i] == nullptr) continue;
      const _POTENTIAL *p = v.edges[i]->potential;
      for (int a = 0; a < potential_count(p); a++)
        if (p->variables[a].type == A_EDGE && p->variables[a].no >= 1 && p->variables[a].no <= m)
          field[(size_t)p->variables[a].no - 1] = 1;
    }
  }
}

void mark_field_rows_by_rate(const _SPARSE_MATRIX *T, const _SPARSE_MATRIX *R, const std::vector<signed char> &field,
                             std::vector<signed char> &rows, std::vector<signed char> *with_rate) {
  // The rate part of a row is theta R + (1 - theta) T (C / dt); the rate
  // matrix is positive semidefinite, so a row without it has a zero
  // diagonal there.
  const double theta = theta_method_theta;
  const int *heads = T->profile->row_head_pointers;
  const int m = std::min(T->n, (int)field.size());
  for (int i = 0; i < m; i++) {
    if (!field[(size_t)i]) continue;
    const int d = heads[i + 1] - 1;
    const double t = T->matrix_lower[d], rate = theta * R->matrix_lower[d] + (1.0 - theta) * t;
    if (std::fabs(rate) <= 1e-10 * std::fabs(t))
      rows[(size_t)i] = 1;
    else if (with_rate != nullptr)
      (*with_rate)[(size_t)i] = 1;
  }
}

void mark_rows_without_rate(_SYSTEM_EQUATION *system, double dt, std::vector<signed char> &rows,
                            std::vector<signed char> *with_rate, const std::vector<signed char> *field_rows) {
  rows.assign((size_t)system->n, 0);
  if (with_rate != nullptr) with_rate->assign((size_t)system->n, 0);
  if (theta_method_theta == 1.0) return;  // nothing is carried
  _SPARSE_MATRIX *R = r_matrix_read(system, dt);
  const _SPARSE_MATRIX *T = system->matrix;
  if (R == nullptr) return;
  const int m = T->n;
  // The field unknowns of the edges: those given, or the present mesh's.
  std::vector<signed char> own;
  if (field_rows == nullptr) mark_field_unknowns(own, m);
  const std::vector<signed char> &field = field_rows != nullptr ? *field_rows : own;
  if ((int)field.size() < m) return;
  mark_field_rows_by_rate(T, R, field, rows, with_rate);
  if (calculation.sliding_motion != 0 && T->next != nullptr)
    for (int i = m; i < system->n; i++) rows[(size_t)i] = 1;  // grid unknowns of sliding faces
}

// Newton steps: their residual is formed at the converged iterate.
static bool newton_steps() {
  return calculation.nonlinear_solution != 0 && calculation.NON_LINEAR == 1 && non_linear_iteration != nullptr &&
         non_linear_iteration->method == 0;
}

bool carried_residual_applies() {
  return calculation.sliding_motion == 1 && calculation.TRANSIENT && !Direct_Current && theta_method_theta != 1.0 &&
         (calculation.nonlinear_solution == 0 || newton_steps()) && calculation.position_iteration == 0;
}

void mark_field_and_nodal_rows(const _SYSTEM_EQUATION *system, std::vector<signed char> &rows) {
  const int m = system->matrix->n;
  mark_field_unknowns(rows, m);
  rows.resize((size_t)(system->n > m ? system->n : m), 0);
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    const int nn = v_element_type_no_nodes(v.type);
    for (int j = 0; j < nn; j++) {
      const _POTENTIAL *p = v.nodes[j] != nullptr ? v.nodes[j]->potential : nullptr;
      for (int a = 0; a < potential_count(p); a++)
        if (p->variables[a].type == PHI_NODE && p->variables[a].no >= 1 && p->variables[a].no <= m)
          rows[(size_t)p->variables[a].no - 1] = 1;
    }
  }
  if (calculation.sliding_motion != 0 && system->matrix->next != nullptr)
    for (int i = m; i < system->n; i++) rows[(size_t)i] = 1;  // grid unknowns of sliding faces
}

void carried_residual_rows(_CARRIED_RESIDUAL &carried, _SYSTEM_EQUATION *system, double dt) {
  if (!carried_residual_applies()) return;
  mark_rows_without_rate(system, dt, carried.rows);
  mark_field_and_nodal_rows(system, carried.dropped);
  conductor_gradients(carried.gradients, system->n);
  carried.step = -1;
  carried.kept_solved.clear();
}

void keep_step_residual(_CARRIED_RESIDUAL &carried, int step, _SPARSE_MATRIX *M, const double *rhs, const double *x,
                        int n) {
  carried.step = -1;
  if (!carried_residual_applies() || (int)carried.rows.size() != n) return;
  // The solver scales b in place (b D) and returns x unscaled: the scaled
  // residual is b D - S (x / D) with S = D T D, the residual its quotient by D.
  const bool scaled = M->scaling == 1 && M->D != nullptr;
  carried.residual.assign(rhs, rhs + n);
  carried.work.assign(x, x + n);
  if (scaled)
    for (int i = 0; i < n; i++) carried.work[(size_t)i] /= M->D[i];
  minus_product_of_matrix_and_vector_for_symmetric_profile(n, M, carried.work.data(), carried.residual.data());
  if (scaled)
    for (int i = 0; i < n; i++) carried.residual[(size_t)i] /= M->D[i];
  carried.solved.assign(x, x + n);
  carried.step = step;
}

void keep_newton_step_residual(_CARRIED_RESIDUAL &carried, int step, bool converged, _SYSTEM_EQUATION *system,
                               double *x, double time, double dt) {
  carried.step = -1;
  const int n = system->n;
  if (!converged || !carried_residual_applies() || !newton_steps() || (int)carried.rows.size() != n) return;
  carried.residual.assign((size_t)n, 0.0);
  newton_step_residual(system, x, time, dt, carried.residual.data());
  carried.solved.assign(x, x + n);
  carried.step = step;
}

void keep_residual_of_kept_solution(_CARRIED_RESIDUAL &carried, const double *x, int n) {
  carried.kept_solved.clear();
  if (carried.step < 0 || (int)carried.solved.size() != n || !std::equal(x, x + n, carried.solved.begin())) return;
  carried.kept_solved = carried.solved;
  carried.kept_residual = carried.residual;
}

bool zero_cancelled_step(_CARRIED_RESIDUAL &carried, int step, _SPARSE_MATRIX *M, const double *rhs, double *x, int n,
                         double *ratio) {
  if (!carried_residual_applies() || calculation.nonlinear_solution != 0 || (int)carried.rows.size() != n) return false;
  double bb = 0.0, xx = 0.0;
  for (int i = 0; i < n; i++) {
    bb += rhs[i] * rhs[i];
    xx += x[i] * x[i];
  }
  if (xx == 0.0) return false;
  // M as the solver holds it: S = D M D when its values are scaled.
  const bool scaled = M->scaling == 1 && M->scaled == 1 && M->D != nullptr;
  carried.work.assign(x, x + n);
  if (scaled)
    for (int i = 0; i < n; i++) carried.work[(size_t)i] /= M->D[i];
  carried.level.assign((size_t)n, 0.0);
  minus_product_of_matrix_and_vector_for_symmetric_profile(n, M, carried.work.data(), carried.level.data());
  double ll = 0.0;
  for (int i = 0; i < n; i++) {
    const double v = scaled ? carried.level[(size_t)i] / M->D[i] : carried.level[(size_t)i];
    ll += v * v;
  }
  // The zero solution leaves the residual the solve is asked for against
  // terms of that size (ICCG_CONV), and never less than rounding.
  const double share = std::max(cg_iteration->ICCG_CONV, kRounding);
  if (bb > share * share * ll) return false;
  *ratio = std::sqrt(bb / ll);
  // The residual of the zero solution is the right-hand side itself.
  std::fill(x, x + n, 0.0);
  carried.residual.assign(rhs, rhs + n);
  carried.solved.assign((size_t)n, 0.0);
  carried.step = step;
  return true;
}

void drop_carried_residual(_CARRIED_RESIDUAL &carried, int step, const double *x_prev, double *rhs, int n) {
  if ((int)carried.rows.size() != n) return;
  const std::vector<double> *residual = nullptr;
  if (carried.step >= 0 && carried.step == step - 1 && std::equal(x_prev, x_prev + n, carried.solved.begin()))
    residual = &carried.residual;
  else if ((int)carried.kept_solved.size() == n && std::equal(x_prev, x_prev + n, carried.kept_solved.begin()))
    residual = &carried.kept_residual;
  if (residual == nullptr) return;
  // Every row of the field, those with a rate as well: the old level
  // R x_prev and the residual b_prev - T_prev x_prev of the step before
  // then combine into C x_prev / (theta dt) - (1 - theta) / theta b_prev,
  // in which the stiffness at the faces' previous position no longer
  // enters. The rows of circuits and networks (their own THETA_NETWORK)
  // keep theirs.
  if ((int)carried.dropped.size() != n) return;
  const double f = (1.0 - theta_method_theta) / theta_method_theta;
  for (int i = 0; i < n; i++)
    if (carried.dropped[(size_t)i]) rhs[i] -= f * (*residual)[(size_t)i];
}

bool start_level_of_rows_without_rate(_CARRIED_RESIDUAL &carried, const double *x_prev, double t_old, double dt,
                                      int n, const std::function<bool()> &faces_loaded) {
  const bool first = !carried.started;
  carried.started = true;
  carried.start_level.clear();
  if (!first || !carried_residual_applies() || (int)carried.rows.size() != n) return false;
  for (int i = 0; i < n; i++)
    if (x_prev[i] != 0.0) return false;
  if (!faces_loaded()) return false;
  // From the field 0 the old level is that of the sources at the old time:
  // the stored loads (the cyclic loads of the first step are the same), and
  // the loads of the nonlinear elements at the start. The grid rows' loads
  // of the sliding faces are left out where they are formed.
  carried.start_level.assign((size_t)n, 0.0);
  RHS_vector_by_non_circuit_sources(carried.start_level.data(), t_old, dt, 1.0 - theta_method_theta);
  if (calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3)
    update_RHS_element_vectors(carried.start_level.data(), const_cast<double *>(x_prev));
  return true;
}

void take_out_start_level(_CARRIED_RESIDUAL &carried, double *rhs, int n) {
  if ((int)carried.start_level.size() != n || (int)carried.rows.size() != n) return;
  carried.work.assign((size_t)n, 0.0);
  for (int i = 0; i < n; i++)
    if (carried.rows[(size_t)i]) {
      carried.work[(size_t)i] = -carried.start_level[(size_t)i];
      rhs[i] += carried.work[(size_t)i];
    }
  complete_nodal_rows(carried.gradients, carried.rows, carried.work.data(), rhs);
  carried.start_level.clear();
}

void keep_start_field_rows(std::vector<signed char> &field, const double *x0, int total) {
  field.clear();
  if (theta_method_theta == 1.0 || total <= 0) return;
  for (int i = 0; i < total; i++)
    if (x0[i] != 0.0) return;  // a start given (restart, initial currents): taken as balanced
  mark_field_unknowns(field, total);
  // The reduced scalar potential of a COIL's reduced region (POTENTIAL 1
  // and 3) has no rate either, and the coils load its interface rows: a
  // start from the field 0 with them on alternates there as the edges do
  // (a block held in such air under a loop took -10.3 N in its first step
  // and +1.7 N in its second at THETA 2/3, its J x B -7.7 and -1.2 N,
  // unwarned).
  if (Potential_in_reduced_region == 0) return;
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if ((v.flags & 0x30) == 0) continue;
    const int nn = v_element_type_no_nodes(v.type);
    for (int j = 0; j < nn; j++) {
      const _POTENTIAL *p = v.nodes[j] != nullptr ? v.nodes[j]->potential : nullptr;
      for (int a = 0; a < potential_count(p); a++)
        if (p->variables[a].type == OMEGA_NODE && p->variables[a].no >= 1 && p->variables[a].no <= total)
          field[(size_t)p->variables[a].no - 1] = 1;
    }
  }
}

double warn_unbalanced_start(_CARRIED_RESIDUAL &carried, _SYSTEM_EQUATION *system, const double *x_prev, double t_old,
                             double t, double dt, bool balanced) {
  std::vector<signed char> field;
  field.swap(carried.start_field);  // checked once
  const int n = system->n;
  if (balanced || theta_method_theta == 1.0 || (int)field.size() != n) return 0.0;
  std::vector<signed char> rows;
  mark_rows_without_rate(system, dt, rows, nullptr, &field);
  // From the field 0 the start's residual H x0 - f0 is -f0: the loads of
  // the sources at the start time (and those of the nonlinear elements at
  // the field 0), weighted as the first step's old level takes them.
  const double w = 1.0 - theta_method_theta;
  std::vector<double> old_level((size_t)n, 0.0), new_level((size_t)n, 0.0);
  RHS_vector_by_non_circuit_sources(old_level.data(), t_old, dt, w);
  if (calculation.NON_LINEAR == 1 || calculation.NON_LINEAR == 3)
    update_RHS_element_vectors(old_level.data(), const_cast<double *>(x_prev));
  RHS_vector_by_non_circuit_sources(new_level.data(), t, dt, w);
  double out = 0.0, all_old = 0.0, all_new = 0.0;
  for (int i = 0; i < n; i++) {
    const double v = old_level[(size_t)i];
    if (rows[(size_t)i]) out += v * v;
    all_old += v * v;
    all_new += new_level[(size_t)i] * new_level[(size_t)i];
  }
  const double reference = std::sqrt(std::max(all_old, all_new));
  if (reference == 0.0 || std::sqrt(out) <= kRounding * reference) return 0.0;
  const double ratio = std::sqrt(out) / reference;
  const double theta = theta_method_theta;
  // The nodal forces are the stress of the field in the elements round a
  // body, where nothing conducts: they follow the alternation (a block held
  // under a loop switched on at THETA 2/3 took -0.41 N with the reduced
  // vector potential, -10.3 N with the reduced scalar one, where its J x B
  // was -7.7 N; at THETA 1 every form gives its J x B within the grid's
  // error).
  const bool forces = print_out.FORCE_NODAL != 0 || post_file_out.FORCE_NODAL != 0 ||
                      (calculation.MOTION == 1 && dynamic_motions.count > 0);
  warning_message("*** Warning: the run starts from the field 0 with sources on at its start time %g s: where nothing "
                  "conducts that start is out of balance (residual %.3g of the loads), and steps of THETA %g carry "
                  "the imbalance on with the factor -(1 - THETA)/THETA = %g per step (the field alternates about the "
                  "balanced one%s).%s Switch the sources on over the first step, give THETA 1, or start from a "
                  "balanced state (a stored solution, INITIAL_STEP).\n",
                  t_old, ratio, theta, -(1.0 - theta) / theta, theta <= 0.5 ? " without decaying" : "",
                  forces ? " The nodal forces and the forces of mechanical systems are the stress of that field round "
                           "the bodies and alternate with it until it has settled."
                         : "");
  return ratio;
}
