#include "analysis/supply_current_start.h"

#include <cmath>
#include <vector>

#include "analysis/non_linear_iteration.h"
#include "analysis/sliding_surface_steps.h"
#include "analysis/transient_calculation.h"
#include "analysis/variable_conductivity.h"
#include "assembly/deformation_matrix.h"
#include "assembly/linear_assembly.h"
#include "assembly/load_vectors.h"
#include "assembly/run_system.h"
#include "circuits/network.h"
#include "circuits/network_coupling.h"
#include "circuits/power_supply_matrices.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "dofs/solution_values.h"
#include "dofs/variables.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "input/source_records.h"
#include "input/time_controls.h"
#include "mesh/meshed_model.h"
#include "motion/dynamic_motion.h"
#include "solvers/solver_driver.h"
#include "solvers/solver_output.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

namespace {

bool given(const _POWER_SUPPLY &ps) {
  return ps.type == POWER_SUPPLY_VOLTAGE && ps.current != 0.0 && ps.current != NO_INITIAL_CURRENT;
}

int unknown_of(const _POWER_SUPPLY &ps) {
  if (ps.type != POWER_SUPPLY_VOLTAGE || ps.potential == nullptr || ps.potential->count < 1) return 0;
  return ps.potential->variables[0].no;
}

// The edges of a spanning forest of the free nodes (see
// keep_given_start_gauge_edges): unknowns, 0-based.
std::vector<int> free_node_forest;

// The static current of the conductors whose scalar potentials are time
// integrals beside SUFCUR terminals (see keep_given_start_gauge_edges):
// kept says the run takes it; alone, that no conductor at rest touches a
// moving regular mesh.
std::vector<MatrixTerm> rest_terms;
bool rest_terms_kept = false, rest_terms_alone = true;

// The static current of the conductors (their scalar potentials time
// integrals, whose rows the stored blocks leave empty): the potential V of
// the node rows' conductance under their loads (form_loads fills a vector
// of total values), solved on the system's matrix (overwritten), and the
// loads -sigma grad V that its current puts on the other rows (the
// conductivity block's coupling of the potential's rate); empty where no
// conductor's node rows take a load.
template <class Loads>
std::vector<double> rest_conductor_current_loads(_SYSTEM_EQUATION *system, int total, const Loads &form_loads,
                                                 std::vector<double> &potential) {
  _SPARSE_MATRIX *A = system->matrix;
  const _MATRIX_PROFILE *profile = A->profile;
  const int *rp = profile->row_head_pointers, *index = profile->index;
  const long entries = rp[total];
  std::vector<double> lower((size_t)entries, 0.0), upper((size_t)entries, 0.0);
  add_matrix_terms(rest_terms, lower.data(), upper.data(), profile);
  std::vector<unsigned char> node_row((size_t)total, 0);
  for (int i = 0; i < total; i++) node_row[(size_t)i] = lower[(size_t)rp[i + 1] - 1] != 0.0;
  std::vector<double> f((size_t)total, 0.0), V((size_t)total, 0.0);
  form_loads(f.data());
  bool loaded = false;
  for (int i = 0; i < total; i++) {
    if (!node_row[(size_t)i]) f[(size_t)i] = 0.0;
    loaded = loaded || f[(size_t)i] != 0.0;
  }
  if (!loaded) return {};
  for (int i = 0; i < total; i++)
    for (int q = rp[i]; q < rp[i + 1]; q++) {
      const int j = index[q] - 1;
      A->matrix_lower[q] = node_row[(size_t)i] && node_row[(size_t)j] ? lower[(size_t)q] : j == i ? 1.0 : 0.0;
      if (system->asymmetric) A->matrix_upper[q] = A->matrix_lower[q];
    }
  A->scaled = 0;
  A->factorized = 0;
  A->renumbered = apply_nonconformal_mesh == 2 ? 0 : 1;
  double *const start_from = cg_iteration->initial_solution;
  cg_iteration->initial_solution = nullptr;
  print_out_printf("----- The start: the static current of the conductors -----\n");
  parallelFlag = 1;
  _ICCGstatus report = {0, 0.0, 1};
  sparse_matrix_solver(A, f.data(), V.data(), system, cg_iteration, &report);
  parallelFlag = 0;
  cg_iteration->initial_solution = start_from;
  if (!std::isfinite(report.error)) {
    error_message("**** The static current of the conductors at the start of the supplies' given currents broke "
                  "down: its residual is not a finite number. Job stops. ****\n");
    EXIT(1);
  }
  if (report.converged == 0)
    error_message("**** warning: ICCG doesn't converge in the static current of the conductors at the start of the "
                  "supplies' given currents%s ****\n",
                  unconverged_solve_figures(report).c_str());
  // Entry q of row i is (i, j) in lower and (j, i) in upper.
  std::vector<double> load((size_t)total, 0.0);
  for (int i = 0; i < total; i++)
    for (int q = rp[i]; q < rp[i + 1]; q++) {
      const int j = index[q] - 1;
      if (!node_row[(size_t)i]) load[(size_t)i] -= lower[(size_t)q] * V[(size_t)j];
      if (j != i && !node_row[(size_t)j]) load[(size_t)j] -= upper[(size_t)q] * V[(size_t)i];
    }
  for (int i = 0; i < total; i++)
    if (!node_row[(size_t)i]) V[(size_t)i] = 0.0;
  potential = std::move(V);
  return load;
}

}  // namespace

void keep_given_start_gauge_edges() {
  free_node_forest.clear();
  // The conductors' static current beside SUFCUR terminals where the
  // stored block leaves their scalar potentials' rows empty (PHI_OPTION 0,
  // and the dielectric analysis, whose node rows are the charge balance),
  // formed while every element has its edges. The edges on a sliding face
  // hold the grid unknowns where the rotor stands at the start (the faces
  // are placed before this): their current's terms lie in the grid rows,
  // which carry it across the face as the conductor's own edges do.
  rest_terms.clear();
  rest_terms_kept = false;
  rest_terms_alone = true;
  bool terminals = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k)
    terminals = terminals || field_sources.data[k]->type == SOURCE_SUFCUR;
  if (starts_from_given_supply_currents() && terminals && Phi_gauge == 0 &&
      (Phi_option == 0 || calculation.dielectric != 0)) {
    rest_terms_kept = true;
    rest_terms_alone = rest_conductor_static_current_terms(rest_terms);
  }
  // Without a tree gauge (TREE_GAUGE -1) the static run solves the same
  // singular operator, on loads its solver meets, and the start keeps it.
  if (!starts_from_given_supply_currents() || gauge_of_tree_edges < 0 || order_of_edge_shape_functions != 1 ||
      no_nodes <= 0)
    return;
  // A gradient of the nodes' values phi is a null vector of the start's
  // operator when it is 0 on every edge that is no unknown of its own (a
  // tree or fixed edge: phi equal at its ends). The nodes joined by such
  // edges form groups (those of a periodic partner or a nonconforming face
  // join one group, the ground, index no_nodes, which can only leave
  // gradients out); a spanning forest of the groups by the edges that are
  // unknowns meets every such gradient, and the field can always be moved
  // to 0 on its edges by one.
  std::vector<int> parent((size_t)no_nodes + 1);
  for (int i = 0; i <= no_nodes; i++) parent[(size_t)i] = i;
  const auto root = [&](int i) {
    while (parent[(size_t)i] != i) i = parent[(size_t)i] = parent[(size_t)parent[(size_t)i]];
    return i;
  };
  const auto join = [&](int a, int b) { parent[(size_t)root(a)] = root(b); };
  const auto own = [](const _EDGE &edge) { return find_variable(edge.potential, A_EDGE) != nullptr; };
  for (int e = 0; e < no_edges; e++) {
    const int a = (int)(edges[e].start - nodes), b = (int)(edges[e].end - nodes);
    // A sliding face's edges take the grid unknowns: their nodes join the
    // ground as a nonconforming face's do.
    if (edges[e].cyclic != nullptr || edges[e].nonconformal != 0 || edges[e].sliding_face != 0) {
      join(a, no_nodes);
      join(b, no_nodes);
    } else if (!own(edges[e])) {
      join(a, b);
    }
  }
  for (int i = 0; i < no_nodes; i++)
    if (nodes[i].cyclic != nullptr) join(i, no_nodes);
  for (int e = 0; e < no_edges; e++) {
    if (!own(edges[e]) || edges[e].cyclic != nullptr || edges[e].nonconformal != 0 || edges[e].sliding_face != 0)
      continue;
    const int a = root((int)(edges[e].start - nodes)), b = root((int)(edges[e].end - nodes));
    if (a == b) continue;
    parent[(size_t)a] = b;
    free_node_forest.push_back(find_variable(edges[e].potential, A_EDGE)->no - 1);
  }
}

bool starts_from_given_supply_currents() {
  if (calculation.TRANSIENT == 0 || calculation.STATIC != 0 || Direct_Current) return false;
  if (initial_solution_no != -1 || (initial_solution_type == 2 && initial_solution_multi != 0)) return false;
  if (network_given_currents_reach_fem()) return true;
  if (circuit.flag != 1) return false;
  for (int p = 0; circuit.flag == 1 && p < circuit.no_power_supplies; ++p)
    if (given(circuit.power_supplies[p])) return true;
  return false;
}

void solve_given_supply_current_start(_SYSTEM_EQUATION *system, double *x, int total, double t, double dt) {
  _SPARSE_MATRIX *A = system->matrix;
  const bool nonlinear = calculation.nonlinear_solution != 0;
  // The run's input allows this start only where the stored curl-curl block,
  // the nonlinear elements' terms and (sliding surfaces) the block of the
  // faces at the rotor's start position are the whole static operator (see
  // the run's checks of INITIAL_CURRENT). The grid unknowns of the faces
  // follow the system's own rows in the same arrays.
  const bool sliding = calculation.sliding_motion != 0 && A->next != nullptr;
  const int N = A->n;
  if ((A->next != nullptr && !sliding) || total != N + (sliding ? A->next->n : 0)) {
    error_message("*** Internal error: the static start of the given supply currents was reached in a run that "
                  "its input checks keep from it. Job stops.\n");
    EXIT(1);
  }
  const _MATRIX_PROFILE *profile = A->profile;
  const long count = profile->count;
  // The varying conductors hold no stored records: their static current is
  // formed here, where the motions put the deforming ones' nodes at the
  // start, and at the start's temperatures for those following them.
  if (rest_terms_kept) rest_terms_alone = varying_conductor_static_current_terms(rest_terms) && rest_terms_alone;
  // The steady-current analysis stores h with the motion terms of its
  // moving conductors as both halves of an asymmetric block (lower, then
  // upper): the operator of its static steps, the conductors at rest
  // without node rows (their potentials 0, as such a static run gives them
  // without a terminal).
  const bool both_halves = calculation.STEADY_CURRENT != 0;
  // Without PHI_OPTION a conductor at rest's scalar potential is the time
  // integral of the potential of its current, and the stored block holds
  // no row of it: the current that a SUFCUR terminal feeds through it would
  // stay out of the start's field. The start solves the static current
  // there as the static run with PHI_OPTION does (the conductance of the
  // node rows, the current -sigma grad V in the edge rows) and starts the
  // time integral from 0: the steps take its rate, which the conductivity
  // block couples as those terms do.
  const bool rest_currents = both_halves && rest_terms_kept;
  // The rows those terms fill (empty in the stored block): 0 at the start.
  std::vector<unsigned char> rest_rows;
  std::vector<MatrixTerm> own_rest_terms;
  // The curl-curl block h, the first block after the profile; deforming:
  // with the deforming elements' curl-curl terms at the nodes where the
  // motions put them at the start (the stored block holds none of them; a
  // nonlinear iteration adds them to each iterate's matrix itself).
  const auto read_curl_curl = [&](bool deforming) {
    ffile_open(ffile_system_matrices, "r");
    blocked_rewind(ffile_system_matrices);
    skip_system_matrix_profile(ffile_system_matrices);
    for (double *half : {A->matrix_lower, both_halves ? A->matrix_upper : nullptr})
      if (half != nullptr && count > 0 &&
          blocked_read(half, sizeof(double), (unsigned long)count, ffile_system_matrices) <= 0) {
        error_message("*** Error: file %s ends before its matrix of %ld values. Job stops.\n",
                      ffile_system_matrices->name, count);
        EXIT(1);
      }
    if (deforming && calculation.mesh_motion != 0) assemble_deformation_t_matrix(A, 1.0);
    // The varying conductors' conductance (the deforming ones where their
    // nodes stand, those following their temperature at the start's), as a
    // static step takes it (the stored block holds none of it); a nonlinear
    // iteration does not add it, so both reads take it.
    if (both_halves && Phi_option != 0) add_deforming_conductance(A->matrix_lower, A->matrix_upper, profile);
    if (!rest_currents) return;
    const int *heads = profile->row_head_pointers;
    const auto empty_rows = [&] {
      std::vector<unsigned char> empty((size_t)total, 1);
      for (int i = 0; i < total; i++)
        if (A->matrix_lower[heads[i + 1] - 1] != 0.0) empty[(size_t)i] = 0;
      return empty;
    };
    const std::vector<unsigned char> before = rest_rows.empty() ? empty_rows() : std::vector<unsigned char>();
    // The terms of edges on a sliding face lie on its grid unknowns: the
    // faces' block takes them where the rotor stands (below).
    if (sliding) {
      own_rest_terms.clear();
      for (const MatrixTerm &term : rest_terms)
        if (term.row <= N && term.column <= N) own_rest_terms.push_back(term);
    }
    add_matrix_terms(sliding ? own_rest_terms : rest_terms, A->matrix_lower, A->matrix_upper, profile);
    // A conductor at rest touching a moving regular mesh weighs its node
    // rows by both sides' currents; without PHI_OPTION that contact stops
    // right after the mesh is read (its potential is not defined there).
    if (!rest_terms_alone) {
      error_message("*** Internal error: the static start of the given supply currents met a conductor at rest "
                    "touching a moving regular mesh without PHI_OPTION, which the mesh checks keep from it. Job "
                    "stops.\n");
      EXIT(1);
    }
    if (!rest_rows.empty()) return;
    const std::vector<unsigned char> after = empty_rows();
    rest_rows.assign((size_t)total, 0);
    for (int i = 0; i < total; i++) rest_rows[(size_t)i] = before[(size_t)i] && !after[(size_t)i];
  };
  // The loads: the sources outside the circuit at t, and each supply's
  // series at the supply's start current.
  const auto form_loads = [&](double *rhs) {
    total_load_vector(t, N, rhs);
    for (int p = 0; circuit.flag == 1 && p < circuit.no_power_supplies; ++p) {
      const _POWER_SUPPLY &ps = circuit.power_supplies[p];
      const int u = unknown_of(ps);
      const double current = ps.type == POWER_SUPPLY_CURRENT
                                 ? time_function(t, ps.time_evolution, 0) * region_parallel
                             : u >= 1 ? x[u - 1]
                                      : 0.0;
      if (current != 0.0) add_power_supply_load_vector(p, current, rhs);
    }
    // A network's FEM elements at the currents of its start: the given
    // currents (SETI) of the voltage sources, the current sources at t.
    add_network_fem_loads_at(t, x, rhs);
    // The grid rows: the magnets' loads on the faces at t, and the series on
    // the faces at the start currents of their supplies and FEM elements.
    if (sliding) sliding_surface_static_start_loads(t, N, total, x, rhs);
  };
  // The transient and dielectric analyses beside SUFCUR terminals: the
  // conductors' scalar potentials have no static rows, so their static
  // current is solved first on its own (the conductance of the node rows
  // with their loads, which no field row enters), and its current -sigma
  // grad V loads the field rows of the start; the time integrals start at
  // 0, the dielectric analysis' potentials at V.
  std::vector<double> rest_load, rest_potential;
  if (!both_halves && rest_terms_kept) {
    // With sliding faces the system's profile reaches the grid rows once
    // the faces' block is set where the rotor stands.
    if (sliding) sliding_surface_static_start_block(system);
    rest_load = rest_conductor_current_loads(system, total, form_loads, rest_potential);
  }
  read_curl_curl(true);
  // The faces join the rotor's and the stator's meshes where the rotor
  // stands at the start, as in a static step there: the block of the h
  // terms alone, the unused grid unknowns identity rows (and the current of
  // the conductors along the faces whose potentials the start solves).
  if (sliding) sliding_surface_static_start_block(system, rest_currents);
  const int *rp = profile->row_head_pointers, *index = profile->index;
  // Every entry, the block's after the system's own.
  const long entries = rp[total];
  // The nonlinear elements' terms lie outside h: their tangent at the start
  // tells their rows from the held ones (a static step takes them whole;
  // in steady-current runs beside both halves of the motion block).
  const double theta = theta_method_theta;
  double *const present = solution, *const previous = pre_solution;
  std::vector<double> scratch(nonlinear ? (size_t)total : 0);
  if (nonlinear) {
    theta_method_theta = 1.0;
    solution = x;
    if (system->asymmetric && !both_halves)
      for (long q = 0; q < count; q++) A->matrix_upper[q] = A->matrix_lower[q];
    nonlinear_assembly_at(A, scratch.data(), x, system);
  }
  // Rows that the static operator leaves empty (the conductors' scalar
  // potentials, in the dielectric analysis those of the permittive
  // regions, the supply and network unknowns) keep their start values: 0,
  // and the supplies' currents.
  std::vector<unsigned char> kept((size_t)total, 1);
  for (int i = 0; i < total; i++)
    for (int q = rp[i]; q < rp[i + 1]; q++)
      if (index[q] - 1 == i && A->matrix_lower[q] != 0.0) kept[(size_t)i] = 0;
  for (int p = 0; circuit.flag == 1 && p < circuit.no_power_supplies; ++p)
    if (const int u = unknown_of(circuit.power_supplies[p]); u >= 1 && u <= total) kept[(size_t)u - 1] = 1;
  // The forest's edges (see below) take their diagonal of the whole static
  // operator once more: in nonlinear runs the stored block leaves the
  // nonlinear elements' terms to the iteration, so it is taken here, with
  // their tangent at the start.
  std::vector<double> gauge_weight;
  gauge_weight.reserve(free_node_forest.size());
  for (const int i : free_node_forest) {
    double w = 0.0;
    if (i >= 0 && i < total && !kept[(size_t)i])
      for (int q = rp[i]; q < rp[i + 1]; q++)
        if (index[q] - 1 == i) w = A->matrix_lower[q];
    gauge_weight.push_back(w);
  }
  if (nonlinear) read_curl_curl(false);
  double *b = system->RHS;
  form_loads(b);
  for (size_t i = 0; i < rest_load.size(); i++) b[i] += rest_load[i];
  for (int i = 0; i < total; i++)
    if (!kept[(size_t)i]) x[i] = 0.0;
  // The kept values leave their couplings to the right-hand side. Entry q
  // of row i is (i, j) in the lower half and (j, i) in the upper one.
  double *const upper = both_halves ? A->matrix_upper : A->matrix_lower;
  for (int i = 0; i < total; i++)
    for (int q = rp[i]; q < rp[i + 1]; q++) {
      const int j = index[q] - 1;
      double &ij = A->matrix_lower[q], &ji = upper[q];
      if (j == i) {
        if (kept[(size_t)i]) ij = ji = 1.0;
        continue;
      }
      if (kept[(size_t)i] && !kept[(size_t)j]) b[j] -= ji * x[i];
      if (kept[(size_t)j] && !kept[(size_t)i]) b[i] -= ij * x[j];
      if (kept[(size_t)i] || kept[(size_t)j]) ij = ji = 0.0;
    }
  // The kept rows are solved at 0 and take their values back after, so that
  // the solve's tolerance, relative to the loads, is that of the field rows.
  std::vector<double> held;
  held.reserve((size_t)total);
  for (int i = 0; i < total; i++) {
    held.push_back(kept[(size_t)i] ? x[i] : 0.0);
    if (kept[(size_t)i]) b[i] = x[i] = 0.0;
  }
  // The free nodes' gradients are null vectors of this operator (the
  // transient run's tree leaves the conductors' nodes to the conductivity
  // terms): the solver's residual grew along them once the rest had
  // converged (on a conducting plunger from 1e-5 of the loads to 1e5). The
  // forest's edges take their diagonal once more: a field that is 0 on them
  // (as the static run's tree makes it) solves the rows as before, and no
  // other does, so the operator is definite and the solution that of the
  // static run up to a gradient of the free nodes.
  {
    int added = 0;
    for (size_t f = 0; f < free_node_forest.size(); f++) {
      const int i = free_node_forest[f];
      if (gauge_weight[f] <= 0.0) continue;
      for (int q = rp[i]; q < rp[i + 1]; q++)
        if (index[q] - 1 == i) {
          A->matrix_lower[q] += gauge_weight[f];
          if (both_halves) A->matrix_upper[q] = A->matrix_lower[q];
          ++added;
        }
    }
    print_out_printf("----- The start's gauge: %d edges of a forest of the free nodes -----\n", added);
    free_node_forest.clear();
  }
  if (system->asymmetric && !both_halves)
    for (long q = 0; q < entries; q++) A->matrix_upper[q] = A->matrix_lower[q];
  A->scaled = 0;
  A->factorized = 0;
  A->renumbered = calculation.sliding_motion == 1 || apply_nonconformal_mesh == 2 ? 0 : 1;
  print_out_printf("----- The start: the static field of the supplies' given currents at time %13.5e -----\n", t);
  if (nonlinear) {
    // The static step's own iteration on this operator: the step matrix
    // file holds it while the start iterates (the first step forms its own).
    ffile_open(ffile_t_matrix, "w+");
    blocked_write(A->matrix_lower, sizeof(double), (unsigned long)count, ffile_t_matrix);
    if (system->asymmetric) blocked_write(A->matrix_upper, sizeof(double), (unsigned long)count, ffile_t_matrix);
    end_blocked_write(ffile_t_matrix);
    matricesChanged = 1;
    double *const start_from = cg_iteration->initial_solution;
    cg_iteration->initial_solution = nullptr;
    std::vector<double> at_rest(x, x + total);
    std::vector<bool> converged;
    std::vector<int> iterations;
    std::vector<double> residuals;
    double time = t, length = dt;
    parallelFlag = 1;
    hold_network_unknowns_in_iteration(true);
    const int done = loop_of_non_linear_iteration(total, total, b, x, time, length, dt, system, at_rest.data(),
                                                  converged, iterations, residuals, {}, nullptr, false);
    hold_network_unknowns_in_iteration(false);
    parallelFlag = 0;
    cg_iteration->initial_solution = start_from;
    theta_method_theta = theta;
    int short_solves = 0;
    for (const bool c : converged) short_solves += c ? 0 : 1;
    if (done == 0 || short_solves > 0) {
      error_message("**** warning: the nonlinear iteration of the static start of the supplies' given currents does "
                    "not converge (%d of its %d linear solves short) ****\n",
                    short_solves, static_cast<int>(converged.size()));
      report_unconverged_result("the static start of the supplies' given currents is not converged: the results "
                                "are not converged");
    }
    for (int i = 0; i < total; i++)
      if (!std::isfinite(x[i])) {
        error_message("**** The static start of the supplies' given currents broke down: its field is not a "
                      "finite number. Job stops. ****\n");
        EXIT(1);
      }
  } else {
    parallelFlag = 1;
    _ICCGstatus report = {0, 0.0, 1};
    sparse_matrix_solver(A, b, x, system, cg_iteration, &report);
    parallelFlag = 0;
    if (!std::isfinite(report.error)) {
      error_message("**** The static start of the supplies' given currents broke down: its residual is not a "
                    "finite number. Job stops. ****\n");
      EXIT(1);
    }
    if (report.converged == 0)
      error_message("**** warning: ICCG doesn't converge in the static start of the supplies' given currents%s "
                    "****\n",
                    unconverged_solve_figures(report).c_str());
  }
  solution = present;
  pre_solution = previous;
  for (int i = 0; i < total; i++)
    if (kept[(size_t)i]) x[i] = held[(size_t)i];
  // The time integral of the rest conductors' potentials starts from 0.
  for (size_t i = 0; i < rest_rows.size(); i++)
    if (rest_rows[i]) x[i] = 0.0;
  // The dielectric analysis takes the conductors' scalar potential itself:
  // it starts at the static potential. The conductance was taken from the
  // element records, without the region factor that the loads and the
  // stored matrices hold (the current -sigma grad V does not depend on it).
  if (calculation.dielectric != 0)
    for (size_t i = 0; i < rest_potential.size(); i++)
      if (rest_potential[i] != 0.0) x[i] = rest_potential[i] / region_multi;
  // The first step forms its own step matrix again.
  matricesChanged = 1;
}
