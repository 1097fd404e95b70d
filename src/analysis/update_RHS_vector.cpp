#include "analysis/update_RHS_vector.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "analysis/deformed_mesh_steps.h"
#include "analysis/motion_steps.h"
#include "analysis/non_circuit_source_loads.h"
#include "analysis/sliding_surface_steps.h"
#include "analysis/variable_conductivity.h"

#include "assembly/load_vectors.h"
#include "assembly/run_system.h"
#include "circuits/circuit_terms.h"
#include "circuits/network_coupling.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "input/calculation.h"
#include "interfaces/sliding_face.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "mesh/meshed_model.h"
#include "solvers/sparse_matrix.h"

namespace {

// The solution before the previous one, for the old step's field.
std::vector<double> older_solution, old_rate;
// 1 at the edge unknowns, 0 at every nodal one (scalar potential and gauge).
std::vector<unsigned char> edge_mask;
// 1 at the rows of nodal gauge variables.
std::vector<unsigned char> gauge_row;
std::vector<double> rate_product;

// The edge unknowns of the rate of A: the phi mask, less the nodal gauge
// variables of the gauge form.
const unsigned char *rate_mask(const _SYSTEM_EQUATION *system) {
  const int n = system->n;
  if (static_cast<int>(edge_mask.size()) == n) return edge_mask.data();
  edge_mask.assign(static_cast<size_t>(n), 1);
  gauge_row.assign(static_cast<size_t>(n), 0);
  if (system->phi_index != nullptr) std::copy(system->phi_index, system->phi_index + n, edge_mask.begin());
  for (int k = 0; k < no_nodes; k++) {
    const _POTENTIAL *p = nodes[k].potential;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &v = p->variables[a];
      if ((v.type != PHI_NODE && v.type != GAUGE_NODE) || v.no < 1 || v.no > n) continue;
      edge_mask[v.no - 1] = 0;
      if (v.type == GAUGE_NODE) gauge_row[v.no - 1] = 1;
    }
  }
  return edge_mask.data();
}

// The dielectric block of R: edge rows (eps / dt) grad V_old, node rows
// (eps / dt) C A_old + eps L V_old, applied to the whole old solution.
// The node rows balance the charge over the step, eps (E - E_old) against
// the conduction current, so they take the whole old field E_old =
// -(A_old - A_older) / dt_prev - grad V_old. The block gives the grad V
// part; the rate of A comes through the block's node-edge entries, which
// carry 1 / dt (hence the ratio dt / dt_prev), with the node values
// masked so that the edge rows take nothing of it. Without the rate the
// answer depended on how A and grad V share E: a tree gauge, which moves
// gradients out of A into V, made the fields drift from step to step.
// The rows of the nodal gauge variables (the asymmetric gauge form) take no
// rate: they only fix the gauge of A, and fed with their own rate the
// gauge variables grew by 1 + sqrt 2 a step.
void dielectric_old_terms(const double *x_prev, double *rhs, double dt, double dt_prev, _SYSTEM_EQUATION *system) {
  _SPARSE_MATRIX *D = r_matrix_read_for_dielectric_conductivity(system, dt);
  if (D == nullptr) {
    error_message("*** Error: the dielectric block of the step matrix R is missing. Job stops.\n");
    EXIT(1);
  }
  // The gauge form keeps its two halves: the rows of its gauge variables
  // hold couplings that their columns do not.
  const bool asymmetric = D->matrix_upper != nullptr && matrix_asymmetry != 0;
  if (asymmetric)
    product_of_asymmetric_matrix_and_vector(D, x_prev, rhs, nullptr, 0);
  else
    product_of_matrix_and_vector(D, x_prev, rhs, nullptr, 0);
  // From rest (the first step, or a run that starts from a given solution)
  // the old rate is zero.
  const auto n = static_cast<size_t>(system->n);
  if (older_solution.size() != n || time_controls.step <= 1) older_solution.assign(x_prev, x_prev + n);
  old_rate.resize(n);
  const double ratio = dt_prev > 0.0 ? dt / dt_prev : 1.0;
  for (size_t i = 0; i < n; i++) old_rate[i] = (x_prev[i] - older_solution[i]) * ratio;
  const unsigned char *edges_only = rate_mask(system);
  rate_product.resize(n);
  if (asymmetric)
    product_of_asymmetric_matrix_and_vector(D, old_rate.data(), rate_product.data(), edges_only, 1);
  else
    product_of_matrix_and_vector(D, old_rate.data(), rate_product.data(), edges_only, 1);
  for (size_t i = 0; i < n; i++)
    if (!gauge_row[i]) rhs[i] += rate_product[i];
  std::copy(x_prev, x_prev + n, older_solution.begin());
}

}  // namespace

std::vector<double> dielectric_rate_memory() { return older_solution; }

void set_dielectric_rate_memory(const std::vector<double> &older) { older_solution = older; }

void dielectric_rate_terms(const double *v, double *out, double dt, _SYSTEM_EQUATION *system) {
  _SPARSE_MATRIX *D = r_matrix_read_for_dielectric_conductivity(system, dt);
  if (D == nullptr) {
    error_message("*** Error: the dielectric block of the step matrix R is missing. Job stops.\n");
    EXIT(1);
  }
  const unsigned char *edges_only = rate_mask(system);
  if (D->matrix_upper != nullptr && matrix_asymmetry != 0)
    product_of_asymmetric_matrix_and_vector(D, v, out, edges_only, 1);
  else
    product_of_matrix_and_vector(D, v, out, edges_only, 1);
  for (int i = 0; i < system->n; i++)
    if (gauge_row[(size_t)i]) out[i] = 0.0;
}

void add_dielectric_rate_block(double w, double *lower, double *upper, double dt, _SYSTEM_EQUATION *system) {
  _SPARSE_MATRIX *D = r_matrix_read_for_dielectric_conductivity(system, dt);
  if (D == nullptr || upper == nullptr) {
    error_message("*** Error: the dielectric block of the step matrix R is missing. Job stops.\n");
    EXIT(1);
  }
  const unsigned char *edge = rate_mask(system);
  const double *dl = D->matrix_lower;
  const double *du = D->matrix_upper != nullptr && matrix_asymmetry != 0 ? D->matrix_upper : D->matrix_lower;
  const int *rp = D->profile->row_head_pointers, *index = D->profile->index;
  for (int i = 0; i < D->n; i++)
    for (int k = rp[i]; k < rp[i + 1]; k++) {
      const int j = index[k] - 1;
      if (j == i) {
        // The products take the diagonal from the upper values.
        const double d = edge[i] && !gauge_row[(size_t)i] ? w * du[k] : 0.0;
        lower[k] += d;
        upper[k] += d;
        continue;
      }
      if (edge[j] && !gauge_row[(size_t)i]) lower[k] += w * dl[k];
      if (edge[i] && !gauge_row[(size_t)j]) upper[k] += w * du[k];
    }
}

void update_RHS_vector(int n, double *x_prev, double *rhs, double t, double dt, double dt_prev,
                       _SYSTEM_EQUATION *system, int matrix_part_only) {
  if (!calculation.TRANSIENT) return;
  const double t_old = t - dt;
  const double theta = theta_method_theta, w = 1.0 - theta;
  const int step = time_controls.step;
  _SPARSE_MATRIX *R = r_matrix_read(system, dt);
  if (R == nullptr) {
    error_message("*** Error: the step matrix R of the transient run is missing. Job stops.\n");
    EXIT(1);
  }
  sliding_surface_old_block(system, x_prev);
  mirror_sliding_block(R, sliding_surface_r_block_factor());
  // The motion terms of moving conductors make R asymmetric: its upper
  // values hold the explicit share of the upwind couplings; so do the
  // gauge couplings of the asymmetric dielectric form.
  if ((calculation.STEADY_CURRENT || (calculation.dielectric != 0 && matrix_asymmetry != 0)) &&
      R->matrix_upper != nullptr)
    product_of_asymmetric_matrix_and_vector(R, x_prev, rhs, system->phi_index, 1);
  else
    product_of_matrix_and_vector(R, x_prev, rhs, system->phi_index, 1);
  if (calculation.dielectric != 0) dielectric_old_terms(x_prev, rhs, dt, dt_prev, system);
  if (matrix_part_only) return;
  // Old time level.
  if (!cyclic_loads_replayed())
    RHS_vector_by_non_circuit_sources(rhs, t_old, dt, w);
  else
    cyclic_source_loads_at_old_time(n, rhs, step, t_old, dt, w);
  RHS_vector_by_circuit(n, rhs, x_prev, t_old, dt);
  sliding_surface_series_old_level(system->n, rhs, x_prev, t_old, dt);
  add_network_old_level_rhs_of_moving_coils(rhs, x_prev, t_old, dt, time_controls.INITIAL_TIME);
  // Conductor series on deforming materials driven by a circuit or network:
  // their old level above took the loads and resistances of the old nodes;
  // the new level and the step matrix take those of the new ones.
  if (deformed_mesh_series_follow_steps()) deformed_mesh_driven_series_loads();
  // Given edge values in conductors: their change over the step.
  given_value_rate_loads(rhs, t, dt);
  given_value_rate_loads_of_varying_conductors(rhs, n, t, dt);
  // Moving coils: the old-time terms above took the loads of the old
  // position; the new-time terms take those of the new one.
  if (!moving_coil_loads_at_new_time(n, step)) return;
  // New time level.
  if (!cyclic_loads_replayed())
    RHS_vector_by_non_circuit_sources(rhs, t, dt, theta);
  else
    cyclic_source_loads_at_new_time(n, rhs, step, t, dt, theta);
  post_RHS_vector_by_circuit(rhs, t, dt);
}
