#include "analysis/sliding_surface_steps.h"
#include "analysis/conductor_potential_gradients.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "boundary/thin_conductors.h"
#include "coils/external_field.h"
#include "coils/external_field_source.h"
#include "elements/element_types.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/vector.h"
#include "input/solver_controls.h"
#include "input/output_controls.h"
#include "input/source_records.h"
#include "input/time_controls.h"
#include "analysis/time_periodic_correction.h"
#include "analysis/time_periodic_correction_record.h"
#include "circuits/circuit_currents.h"
#include "circuits/network.h"
#include "circuits/network_results.h"
#include "circuits/power_supply_matrices.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "motion/regular_mesh.h"
#include "solvers/ic_factorisation.h"
#include "temperature/t_depend_sigma_reader.h"
#include "dofs/potential.h"
#include "dofs/potentials_file.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "interfaces/sliding_face.h"
#include "sources/motions_reader.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"
#include "sources/DC_current.h"
#include "sources/field_sources.h"
#include "sources/internal_current.h"
#include "sources/surface_current_fluxes.h"
#include "sources/time_evolutions.h"

namespace {
bool sliding() { return calculation.sliding_motion == 1; }
}  // namespace

namespace {

bool transient() { return calculation.TRANSIENT != 0 && !Direct_Current; }

// Conductor series of a CIRCUIT on the faces: the grid part of their flux
// linkages for the output, at the edge potentials of the record read (a
// surface current's: that of its path, with no part in the rate).
double series_face_flux(int series, const double *x) { return sliding_series_flux_here(series, x); }

double series_face_rate(int series, const double *, const double *dxdt) {
  return sliding_series_rate_here(series, dxdt);
}

const SeriesFluxBeyondLoadVector series_face_flux_hook{series_face_flux, series_face_rate};

}  // namespace

namespace {

// The grid unknowns that an edge on a sliding face takes where the rotor
// stands: all of them, those of a weight other than zero, and the smallest
// of those weights over the largest (the share of a second grid unknown).
// An edge along the grid's lines with its nodes at grid positions takes one.
struct FaceEdgeGrid {
  int unknowns = 0, weighted = 0;
  double share = 0.0;
};

FaceEdgeGrid face_edge_grid(const _EDGE &edge) {
  FaceEdgeGrid grid;
  double largest = 0.0, smallest = 0.0;
  for (int a = 0; a < potential_count(edge.potential); a++) {
    const _VARIABLE &x = edge.potential->variables[a];
    if (x.type != A_EDGE) continue;
    grid.unknowns++;
    if (x.coefficient == 0.0) continue;
    const double c = std::fabs(x.coefficient);
    largest = std::max(largest, c);
    smallest = grid.weighted == 0 ? c : std::min(smallest, c);
    grid.weighted++;
  }
  if (grid.weighted > 0) grid.share = smallest / largest;
  return grid;
}

// The full time-periodic correction below THETA 1 beside a conductor of the
// stator mesh with nodal potentials on a sliding face: the first step after
// each correction balances the nodal rows of the conductor's nodes on the
// face along their null vectors, which run through the grid unknowns that
// the conductor's face edges take (time_periodic_correction_settle_rows).
// An edge placed between grid positions, even by the rounding of the mesh's
// coordinates (a bar's face edges 3.2e-10 of a grid step off, beyond the
// snapping of FITNESS 0), takes a share of the next grid unknown; such a
// node's vector is formed by sweeps over the stator's face edges
// (conductor_gradients), each edge asking back the share it took of its
// neighbour's unknown. Left out of the balance (as before those sweeps),
// the steps after each correction stalled: the bar on its sine voltage,
// anti-periodic form, THETA 2/3, 40 of 72 solves short, the first at
// 3.8e-3, exit 3 (taking each edge on its largest unknown alone left them
// at 1.7e-11 against ICCG_CONV 1e-12, the order of the share left out);
// with the sweeps every solve converges and the run is the snapped one
// (FITNESS 1e-6) to the digits compared. Where the sweeps do not settle
// the node stays unbalanced, and such runs stop before the first step,
// naming the edge (edges halfway between grid positions, DIVISION 12
// against the bar's 8 cells, settled, where the plain steps stall without
// any correction). They do not settle where the grid is coarser than the
// stator's face cells (DIVISION 4, 6 and 7 against the bar's 8): the face
// edges then outnumber the grid unknowns they take, and no grid field gives
// one node's gradient on them. The face's null vectors there are the grid's
// own (grid_hat_null_vectors): each grid point's hat raises the grid
// unknowns by the grid's gradient of it and every face node of either side
// (the stator's conductor nodes' own potentials among them) by its value
// where the node stands, exactly as a face edge's line integral of the grid
// field is the difference of the hat's values at its ends; the steps
// balance the nodal rows along those (time_periodic_correction_balance_
// face_rows). Unbalanced, the bar on its sine voltage at DIVISION 6 took 40
// of 48 steps' solves short from the step after the first correction on
// (THETA 2/3: the first at a relative residual of 3.9e-3, exit 3, the third
// period's loss 4.6 % off a long plain run's settled period, all of it in
// the two steps around the third correction; THETA 1/2: the step losses
// ran away to 1e10 times the settled ones); along the hats every solve
// converges and the second period comes within 0.18 % of the settled period
// in the current's amplitude and offset and within 0.004 % in the loss at
// both (DIVISION 7, THETA 2/3: 0.006 % and 0.004 %). A node that no hat
// vector reaches, or a hat beside a conductor's face node whose ties break
// (DIVISION 4 against the bar's 8 unsnapped: the mesh's rounding leaves a
// hat 3.6e-10 at a node where the grid puts 0, beside a conductor's node),
// still stops the run, naming the FITNESS that snaps it (snapped, the hats
// form and the second period comes within 0.006 % at THETA 2/3, 0.15 % at
// 1/2); so does a face mirrored at its wrap or with points on the axis,
// whose hats are not formed.
void face_conductor_nodes_on_grid(int first_grid, int size) {
  const _TIME_PERIODIC_CORRECTION *tp = time_periodic_correction;
  if (tp == nullptr || tp->option != 0 || !transient() || theta_method_theta == 1.0 || Phi_gauge != 0) return;
  // The nodes whose null vectors are formed (conductor_gradients).
  ConductorGradients formed;
  conductor_gradients(formed, size);
  std::vector<int> listed = formed.nodal;
  std::sort(listed.begin(), listed.end());
  // The edge with the largest share of a second grid unknown.
  const _V_ELEMENT *worst_element = nullptr;
  const _EDGE *worst_edge = nullptr;
  double worst = 0.0;
  bool between = false;
  std::vector<int> unbalanced_nodes;
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if ((v.flags & V_ELEMENT_FLAG_SLIDING) == 0 || mesh_no_of_element(&v) != 0 || v.edges == nullptr) continue;
    for (int j = 0; j < v_element_type_no_edges(v.type); j++) {
      const _EDGE *edge = v.edges[j];
      if (edge->sliding_face == 0) continue;
      // Every face edge at a conductor's node: its null vector takes them
      // all. A node whose vector is formed is balanced.
      bool unbalanced = false;
      for (const _NODE *n : {edge->start, edge->end})
        for (int a = 0; n != nullptr && a < potential_count(n->potential); a++) {
          const _VARIABLE &x = n->potential->variables[a];
          if (x.type == PHI_NODE && !std::binary_search(listed.begin(), listed.end(), x.no - 1)) {
            unbalanced = true;
            unbalanced_nodes.push_back(x.no - 1);
          }
        }
      const FaceEdgeGrid grid = face_edge_grid(*edge);
      // An edge at a conductor's node that takes a part of a grid edge
      // (a share neither 0 nor 1 beyond the rounding) ends between grid
      // positions.
      bool at_conductor = false, part = false;
      for (const _NODE *n : {edge->start, edge->end})
        for (int a = 0; n != nullptr && a < potential_count(n->potential); a++)
          at_conductor = at_conductor || n->potential->variables[a].type == PHI_NODE;
      for (int a = 0; a < potential_count(edge->potential); a++) {
        const double c = std::fabs(edge->potential->variables[a].coefficient);
        if (edge->potential->variables[a].type == A_EDGE && c > 1e-6 && c < 1.0 - 1e-6) part = true;
      }
      between = between || (at_conductor && part);
      if (!unbalanced) continue;
      if (grid.weighted < 2 || grid.share <= worst) continue;
      worst = grid.share;
      worst_element = &v;
      worst_edge = edge;
    }
  }
  // Every node's vector formed by the sweeps, yet an edge at a conductor's
  // node lies between grid positions beyond the mesh's rounding (DIVISION 4
  // against the bar's 8 cells, snapped: each mid-cell node half a grid step
  // off): the grid is coarser than the face cells there, and the sweeps'
  // vectors are not the step's (balanced along them, 33 of 48 solves
  // stalled from the second correction on); the hats are, where they form.
  if (worst_edge == nullptr && !between) return;
  // Those nodes balance along the grid's own null vectors where each of
  // them has a share in one.
  FaceNullVectors hats;
  int left_out = 0;
  grid_hat_null_vectors(size, first_grid, hats, &left_out);
  std::vector<int> reached = hats.nodal;
  std::sort(reached.begin(), reached.end());
  bool all = left_out == 0;
  for (const int w : unbalanced_nodes) all = all && std::binary_search(reached.begin(), reached.end(), w);
  if (all && !hats.nodal.empty()) {
    time_periodic_correction->grid_hat_vectors = 1;
    return;
  }
  if (worst_edge == nullptr) return;
  const int face = worst_edge->sliding_face;
  const double fitness = face >= 1 && face <= sliding_faces.no_faces ? sliding_faces.faces[face - 1].fitness : 0.0;
  error_message("**** Element %d of material %d has an edge on sliding surface %d at a node of a conductor with "
                "nodal potentials: the edge from node %d to node %d lies between grid positions of the surface (it "
                "takes a share %.3g of a second grid unknown; FITNESS %g). The time-periodic correction (N_CORRECT, N_BACK) with "
                "TP_EEC_OPTION 0 at THETA %g beside such a conductor is not available in this build: the step after "
                "each correction balances the conductor's nodal rows on the face along null vectors through the "
                "grid, which neither the sweeps over the face edges nor the hat functions of the grid's points "
                "formed for the edge's nodes, and unbalanced the solves of the steps after the corrections stall "
                "(a bar's 8 cells on a face of DIVISION 6 without those: 40 of 48 steps' solves short, at THETA 2/3 "
                "the third period's loss 4.6 %% off the settled period, at THETA 1/2 the losses running away). Job "
                "stops. ****\n",
                worst_element->number, worst_element->material_id, face, worst_edge->start->number,
                worst_edge->end->number, worst, fitness, theta_method_theta);
  if (left_out > 0 && fitness < 1e-6)
    error_message("    The grid's hat functions beside the conductor's nodes did not form: the rounding of the mesh's "
                  "coordinates leaves a hat's value (3.6e-10 at DIVISION 4 against a bar's 8 cells) at nodes where "
                  "the grid puts none. Give the surface a FITNESS of 1e-6 so that its positions snap onto the grid "
                  "(with it that bar meets a long plain run's settled period within 0.2 %% in the second period), "
                  "run at THETA 1, or use the simplified correction (TP_EEC_OPTION 1).\n");
  else if (2.05 * worst < 0.5)
    error_message("    Give the surface a FITNESS above %.2g so that its positions snap onto the grid, run at THETA 1, "
                  "or use the simplified correction (TP_EEC_OPTION 1).\n",
                  2.05 * worst);
  else
    error_message("    Give the surface a DIVISION that puts grid positions at the conductor's nodes on it, run at "
                  "THETA 1, or use the simplified correction (TP_EEC_OPTION 1).\n");
  EXIT(1);
}

}  // namespace

int sliding_surface_start(int N, double t) {
  if (!sliding()) return 0;
  sliding_surface_coil_regions();
  sliding_surface_conductor_sources();
  moved_position(t);
  const int added = set_sliding_matrix_initial(N);
  face_conductor_nodes_on_grid(N, N + added);
  total_no_unknowns = N + added;
  if (sliding_face_fluxes_present()) {
    set_sliding_series_loads(N, added);
    set_series_flux_beyond_load_vector(&series_face_flux_hook);
    if (sliding_network_fluxes_present())
      set_network_flux_beyond_load_vector(sliding_source_flux_here, sliding_source_rate_here);
  }
  return added;
}

int sliding_block_reserve() {
  if (!sliding()) return 0;
  const long count = sliding_faces.no_added_non_zeros;
  return static_cast<int>(count + count / 2);
}

namespace {

// The factor that T's block values carry: 1 after an assembly, theta once
// the step's matrix is formed.
double t_block_factor = 1.0;
// The factor of R's block's h-terms: -(1 - theta), 0 while it takes no part.
double r_block_factor = 0.0;

// Runs with conductors along the faces: T's block before their terms (theta
// H), from which the next step's R block is taken; empty when T's block
// holds H alone.
std::vector<double> h_block;

// Nonlinear runs: the step's linear block values, and the system's own rows.
std::vector<double> linear_block;
int system_rows = 0;

// Values per entry and per unknown: the complex systems of AC runs hold
// (real, imaginary) pairs.
long values_per_value() { return calculation.AC != 0 ? 2 : 1; }

// Keeps the block as it stands (linear terms and identity rows) for the
// iterations of a nonlinear solve or of the position iteration.
void keep_linear_block(const _SPARSE_MATRIX *T, int N) {
  system_rows = N;
  // The position iteration solves linear runs in the iteration loop too.
  if (calculation.nonlinear_solution == 0 && calculation.position_iteration == 0) return;
  const long c = values_per_value();
  const double *values = T->matrix_lower + c * T->no_entries;
  linear_block.assign(values, values + c * T->next->no_entries);
}

// Identity rows of the unused grid unknowns, the block at the moving side's
// present position, times theta in transient runs.
void rebuild_block(_SPARSE_MATRIX *T) {
  set_sliding_matrix(T, nullptr);
  t_block_factor = 1.0;
  if (transient()) {
    const double theta = theta_method_theta;
    _SPARSE_MATRIX *B = T->next;
    for (long k = 0; k < B->no_entries; k++) B->matrix_lower[k] *= theta;
    t_block_factor = theta;
  }
  set_sliding_disconnect_rows(T);
}

// The position iteration of a mechanical system that turns the rotor.
bool position_iterated() { return calculation.position_iteration != 0 && calculation.MOTION == 1; }

// A transient step formed again within its position iteration (the body
// fitted the step's length to an iterate): what the step took at the
// previous position, R's block and the magnets' grid loads at the old time,
// stays what its first forming took there; the conductors along the faces
// keep their old values. R's block shares T's block profile, which by then
// is that of the iterate's position: the old block's values no longer fit
// it (read through the new profile they couple the grid to other edges,
// and the rows without rate take a load outside the range of the step's
// matrix, on which the iterate's solve breaks down). The step keeps the old
// block's product with the previous solution instead, formed where values
// and profile belong together.
bool sliding_forming_again = false;
std::vector<double> step_old_face_loads, step_old_block_level;

// The product of R's block (its grid rows after the N rows of R) with x,
// into level (sized to the system's rows); the block is symmetric but for
// the motion terms of moving conductors on the faces, which its upper
// values hold.
void old_block_level(const _SPARSE_MATRIX *R, const double *x, std::vector<double> &level) {
  const _SPARSE_MATRIX *B = R->next;
  const int N = R->n, k = B->n;
  level.assign(static_cast<size_t>(N + k), 0.0);
  const int *rp = R->profile->row_head_pointers, *index = R->profile->index;
  const double *v = R->matrix_lower;
  const double *u = R->asymmetric != 0 && R->matrix_upper != nullptr ? R->matrix_upper : v;
  for (int i = N; i < N + k; i++) {
    const int g = rp[i + 1] - 1;
    for (int p = rp[i]; p < g; p++) {
      const int j = index[p] - 1;
      level[static_cast<size_t>(i)] += v[p] * x[j];
      level[static_cast<size_t>(j)] += u[p] * x[i];
    }
    level[static_cast<size_t>(i)] += v[g] * x[i];
  }
}

}  // namespace

void sliding_surface_form_step_again(bool again) { sliding_forming_again = again; }

double sliding_surface_t_block_factor() { return t_block_factor; }
double sliding_surface_r_block_factor() { return r_block_factor; }

namespace {
// The first step of a start in balance: the grid rows take no old loads.
bool without_old_face_loads = false;
}  // namespace

void sliding_surface_without_old_face_loads(bool without) { without_old_face_loads = without; }

bool sliding_face_loads_on(double t, int N, int total) {
  if (!sliding() || total <= N) return false;
  std::vector<double> loads(static_cast<size_t>(total), 0.0);
  add_sliding_face_loads(t, 1.0, N, loads.data());
  return std::any_of(loads.begin() + N, loads.end(), [](double v) { return v != 0.0; });
}

void sliding_surface_initial_block(_SYSTEM_EQUATION *system) {
  if (!sliding() || !transient()) return;
  set_sliding_matrix(system->matrix, nullptr);
  t_block_factor = 1.0;
  h_block.clear();
  linear_block.clear();
}

void sliding_surface_static_start_block(_SYSTEM_EQUATION *system, bool rest_potentials) {
  if (!sliding() || system->matrix->next == nullptr) return;
  free_sliding_edge_potentials(sliding_faces);
  set_sliding_matrix(system->matrix, nullptr);
  set_sliding_disconnect_rows(system->matrix);
  t_block_factor = 1.0;
  h_block.clear();
  linear_block.clear();
  // The face edges' potentials that the block set give the series their
  // grid loads where the rotor stands.
  if (sliding_series_present()) set_sliding_series_loads(system->matrix->n, system->matrix->next->n);
  // The conductors along the faces carry their static current into the
  // grid rows as a static step's do (steady-current runs with PHI_OPTION,
  // or the potential that the start solves without it).
  if (sliding_face_conductors_present()) add_sliding_conductor_static_terms(system->matrix, rest_potentials);
  // A nonlinear start iterates from this block as a static step does.
  keep_linear_block(system->matrix, system->matrix->n);
}

void sliding_surface_static_start_loads(double t, int N, int total, const double *x, double *b) {
  if (!sliding() || total <= N) return;
  std::fill(b + N, b + total, 0.0);
  add_sliding_face_loads(t, 1.0, N, b);
  if (sliding_series_present()) {
    for (int p = 0; p < circuit.no_power_supplies; ++p) {
      const _POWER_SUPPLY &ps = circuit.power_supplies[p];
      double I = 0.0;
      if (ps.type == POWER_SUPPLY_CURRENT) {
        I = time_function(t, ps.time_evolution, 0) * region_parallel;
      } else if (ps.potential != nullptr && ps.potential->count > 0) {
        const int u = ps.potential->variables[0].no;
        if (u >= 1 && u <= total) I = x[u - 1];
      }
      if (I != 0.0) add_sliding_supply_loads(p, I, b);
    }
    add_sliding_network_loads(t, 1.0, true, b);
  }
  clear_sliding_disconnect_loads(N, b);
}

void sliding_surface_old_block(_SYSTEM_EQUATION *system, const double *x_prev) {
  if (!sliding() || system->r_matrix == nullptr) return;
  _SPARSE_MATRIX *T = system->matrix, *R = system->r_matrix;
  // The solver scaled T's block in place; its values at the old position
  // give R's block -(1 - theta) H (without the conductors' terms, which
  // enter the right-hand side on their own). A nonlinear solve leaves its
  // last iterate's element terms in T's block (the old level of those
  // elements is their load at the old solution): R's block takes the
  // step's linear block kept for the iterations.
  _SPARSE_MATRIX *RB = R->next;
  if (sliding_forming_again) {
    // R's block takes no part in the product: the step's kept level of the
    // old block enters with the magnets' old grid loads.
    if (step_old_block_level.size() != static_cast<size_t>(system->n)) {
      error_message("**** The old sliding block of the step was not kept for the position iteration. Job stops. "
                    "****\n");
      EXIT(1);
    }
    RB->no_entries = T->next->no_entries;
    r_block_factor = 0.0;
    std::fill(RB->matrix_lower, RB->matrix_lower + RB->no_entries, 0.0);
    if (RB->matrix_upper != nullptr) std::fill(RB->matrix_upper, RB->matrix_upper + RB->no_entries, 0.0);
    return;
  }
  inverse_scaling(T);
  const _SPARSE_MATRIX *TB = T->next;
  RB->no_entries = TB->no_entries;
  const double f = -(1.0 - theta_method_theta) / t_block_factor;
  const bool iterated = calculation.nonlinear_solution != 0 && !linear_block.empty();
  if (h_block.empty() && iterated && static_cast<long>(linear_block.size()) != TB->no_entries) {
    error_message("**** The linear sliding block of the previous step was not kept. Job stops. ****\n");
    EXIT(1);
  }
  const double *h = !h_block.empty() ? h_block.data() : iterated ? linear_block.data() : TB->matrix_lower;
  if (!h_block.empty() && static_cast<long>(h_block.size()) != TB->no_entries) {
    error_message("**** The sliding block of the previous step was not kept. Job stops. ****\n");
    EXIT(1);
  }
  for (long k = 0; k < TB->no_entries; k++) RB->matrix_lower[k] = f * h[k];
  r_block_factor = -(1.0 - theta_method_theta);
  mirror_sliding_block(R, r_block_factor);
  if (position_iterated()) old_block_level(R, x_prev, step_old_block_level);
  // The conductors along the faces: their values at the old position.
  if (sliding_face_conductors_present()) keep_sliding_conductor_old_values(x_prev);
}

namespace {
// The old level of the conductor series on the faces, kept for the forming
// of a step again within its position iteration (the rotor then stands at
// the iterate's position).
std::vector<double> series_old_terms;
}  // namespace

namespace {

// The series' old-level terms at x_prev into old (zeroed by the caller).
void series_old_level_terms(double *old, const double *x_prev, double t_old, double dt) {
  const THETA_METHOD &m = theta_method;
  const double theta = theta_method_theta;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _POWER_SUPPLY &ps = circuit.power_supplies[p];
    const _VARIABLE *u = ps.type == POWER_SUPPLY_VOLTAGE && ps.potential != nullptr && ps.potential->count > 0
                             ? &ps.potential->variables[0]
                             : nullptr;
    if (ps.type == POWER_SUPPLY_VOLTAGE && u == nullptr) continue;
    // The grid part of the flux linkage at the step's start.
    if (u != nullptr) old[u->no - 1] -= m.c3 * sliding_supply_flux(p, x_prev);
    const double I = u != nullptr ? x_prev[u->no - 1] : time_function(t_old, ps.time_evolution, 0) * region_parallel;
    if (theta != 1.0 && !without_old_face_loads)
      add_sliding_supply_loads(p, (1.0 - theta) * power_supply_field_row_factor(p, dt) * I, old);
  }
  // A network's FEM elements: its loop rows take -theta of the old flux
  // linkage, the grid rows (1 - theta) of the old current.
  add_sliding_network_old_level(old, x_prev, t_old, theta, !without_old_face_loads);
}

}  // namespace

namespace {

// The step after a simplified correction whose rotor conductors took grid
// unknowns shared with a stator conductor as solved
// (sliding_conductor_rotor_state_after_correction): the rotor's series take
// the grid part of their old flux linkage on that state as well, which fits
// their kept currents and own unknowns.
void rotor_series_old_flux(double *old, const double *x_prev, int n) {
  const double *rotor = sliding_conductor_rotor_state_of_step(n);
  if (rotor == nullptr) return;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _POWER_SUPPLY &ps = circuit.power_supplies[p];
    if (ps.type != POWER_SUPPLY_VOLTAGE || ps.potential == nullptr || ps.potential->count <= 0) continue;
    const _VARIABLE &u = ps.potential->variables[0];
    if (u.no < 1 || u.no > n) continue;
    old[u.no - 1] -= theta_method.c3 * (sliding_supply_rotor_flux(p, rotor) - sliding_supply_rotor_flux(p, x_prev));
  }
  add_sliding_network_rotor_old_flux(old, x_prev, rotor, theta_method_theta);
}

}  // namespace

void sliding_surface_series_old_level(int n, double *rhs, const double *x_prev, double t_old, double dt) {
  if (!sliding() || !transient() || !sliding_series_present()) return;
  if (sliding_forming_again) {
    if (static_cast<int>(series_old_terms.size()) != n) {
      error_message("**** The old level of the conductor series on the sliding faces was not kept for the position "
                    "iteration. Job stops. ****\n");
      EXIT(1);
    }
    for (int i = 0; i < n; i++) rhs[i] += series_old_terms[static_cast<size_t>(i)];
    return;
  }
  // The face edges still take the potentials of the previous step's
  // position: the grid loads are those of the old level.
  series_old_terms.assign(static_cast<size_t>(n), 0.0);
  series_old_level_terms(series_old_terms.data(), x_prev, t_old, dt);
  rotor_series_old_flux(series_old_terms.data(), x_prev, n);
  for (int i = 0; i < n; i++) rhs[i] += series_old_terms[static_cast<size_t>(i)];
}

void sliding_surface_series_old_level_of_state(int n, const double *x, double *b, double t_old, double dt,
                                               std::vector<double> &at_x, std::vector<double> &at_zero,
                                               std::vector<double> &zero) {
  if (!sliding() || !transient() || !sliding_series_present()) return;
  at_x.assign(static_cast<size_t>(n), 0.0);
  at_zero.assign(static_cast<size_t>(n), 0.0);
  zero.assign(static_cast<size_t>(n), 0.0);
  series_old_level_terms(at_x.data(), x, t_old, dt);
  series_old_level_terms(at_zero.data(), zero.data(), t_old, dt);
  for (int i = 0; i < n; i++) b[i] += at_x[static_cast<size_t>(i)] - at_zero[static_cast<size_t>(i)];
}

namespace {

// The supplies' given currents on the grid rows at time t, times weight:
// in static runs every supply's current of the step (voltage supplies by
// Ohm's law), in transient steps the current supplies' functions (a voltage
// supply's current is an unknown, coupled through the block).
void add_series_supply_loads(double t, double dt, double weight, double *rhs) {
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _POWER_SUPPLY &ps = circuit.power_supplies[p];
    double I = 0.0;
    if (!transient())
      I = ps.current * region_parallel;
    else if (ps.type == POWER_SUPPLY_CURRENT)
      I = time_function(t, ps.time_evolution, 0) * region_parallel * power_supply_field_row_factor(p, dt);
    if (I != 0.0) add_sliding_supply_loads(p, weight * I, rhs);
  }
}

}  // namespace

namespace {

// The position iteration of a mechanical system that turns the rotor: the
// step's right-hand side before the terms of the rotor's position, to which
// every iterate's position adds its own.
std::vector<double> step_rhs_before_position;

// The terms of the rotor's present position: the block (times theta in
// transient runs), the magnets' loads of the grid rows at the new time, the
// conductors along the faces, the identity rows of the unused grid unknowns.
void place_rotor(_SYSTEM_EQUATION *system, double t, double dt, int N, double *rhs) {
  const double theta = transient() ? theta_method_theta : 1.0;
  free_sliding_edge_potentials(sliding_faces);
  rebuild_block(system->matrix);
  add_sliding_face_loads(t, theta, N, rhs);
  const bool series = sliding_series_present();
  if (series) {
    set_sliding_series_loads(N, system->n - N);
    add_series_supply_loads(t, dt, theta, rhs);
    add_sliding_network_loads(t, theta, !transient(), rhs);
  }
  _SPARSE_MATRIX *T = system->matrix;
  // R's block is taken from the block before the conductors' terms and the
  // supplies' couplings, which enter the old level on their own.
  if (transient() && (sliding_face_conductors_present() || series))
    h_block.assign(T->matrix_lower + T->no_entries, T->matrix_lower + T->no_entries + T->next->no_entries);
  if (transient() && sliding_face_conductors_present()) add_sliding_conductor_step_terms(T, dt, rhs, position_iterated());
  if (!transient() && sliding_face_conductors_present()) add_sliding_conductor_static_terms(T);
  // The supplies' currents in the grid rows and the grid part of their flux
  // linkages in the supply rows: -theta a_p K f, as the stored system holds
  // the rest.
  if (transient() && series) add_sliding_series_coupling(T, -theta_method.theta);
  if (transient() && (sliding_face_conductors_present() || series)) set_sliding_disconnect_rows(T);
  clear_sliding_disconnect_loads(N, rhs);
  keep_linear_block(system->matrix, N);
}

}  // namespace

void sliding_surface_step_system(_SYSTEM_EQUATION *system, double t, double dt, int N) {
  if (!sliding()) return;
  const double theta = transient() ? theta_method_theta : 1.0;
  // The magnets' loads on the grid rows at the old time and position, then
  // at the new ones.
  if (theta != 1.0 && position_iterated()) {
    // The position iteration keeps them: the old time t - dt and the
    // position are the step's start whatever length an iterate gives it.
    if (!sliding_forming_again) {
      step_old_face_loads.assign(static_cast<size_t>(system->n), 0.0);
      if (!without_old_face_loads) add_sliding_face_loads(t - dt, (1.0 - theta), N, step_old_face_loads.data());
    } else if (static_cast<int>(step_old_face_loads.size()) != system->n) {
      error_message("**** The old loads of the sliding faces were not kept for the position iteration. Job stops. "
                    "****\n");
      EXIT(1);
    }
    for (int i = 0; i < system->n; i++) system->RHS[i] += step_old_face_loads[static_cast<size_t>(i)];
    if (sliding_forming_again)
      for (int i = 0; i < system->n; i++) system->RHS[i] += step_old_block_level[static_cast<size_t>(i)];
  } else if (theta != 1.0 && !without_old_face_loads) {
    add_sliding_face_loads(t - dt, (1.0 - theta), N, system->RHS);
  }
  if (position_iterated()) step_rhs_before_position.assign(system->RHS, system->RHS + system->n);
  place_rotor(system, t, dt, N, system->RHS);
}

void sliding_surface_iterate_position(_SYSTEM_EQUATION *system, double t, double dt, double *rhs) {
  if (!sliding() || !position_iterated()) return;
  if (static_cast<int>(step_rhs_before_position.size()) != system->n) {
    error_message("**** The right-hand side of the step was not kept for the position iteration. Job stops. ****\n");
    EXIT(1);
  }
  std::copy(step_rhs_before_position.begin(), step_rhs_before_position.end(), rhs);
  place_rotor(system, t, dt, system_rows, rhs);
}

void sliding_surface_rewind(_SYSTEM_EQUATION *system, double t) {
  if (!sliding()) return;
  moved_position(t);
  free_sliding_edge_potentials(sliding_faces);
  rebuild_block(system->matrix);
  // The next step's old level is the block at this position: R's block is
  // taken from h_block where conductors or series lie along the faces, and
  // the series' old flux linkages and currents from their loads on the grid
  // (both formed at the last step's position until now).
  _SPARSE_MATRIX *T = system->matrix;
  if (!h_block.empty())
    h_block.assign(T->matrix_lower + T->no_entries, T->matrix_lower + T->no_entries + T->next->no_entries);
  if (sliding_series_present()) set_sliding_series_loads(system_rows, system->n - system_rows);
  keep_linear_block(system->matrix, system_rows);
  // The conductors along the faces: the step computed again takes the values
  // and the rate its first computation started from.
  if (transient() && sliding_face_conductors_present()) restore_sliding_conductor_rewind_state();
}

void sliding_surface_keep_for_rewind() {
  if (sliding() && transient() && sliding_face_conductors_present()) keep_sliding_conductor_rewind_state();
}

void sliding_surface_iteration_block(_SPARSE_MATRIX *M) {
  if (!sliding() || M->next == nullptr) return;
  _SPARSE_MATRIX *B = M->next;
  const long c = values_per_value();
  if (static_cast<long>(linear_block.size()) != c * B->no_entries) {
    error_message("**** The sliding block of the nonlinear iteration was not formed for this step. Job stops. ****\n");
    EXIT(1);
  }
  std::copy(linear_block.begin(), linear_block.end(), M->matrix_lower + c * M->no_entries);
  B->scaled = 0;
  B->factorized = 0;
  // The iteration's right-hand side and correction keep the unknowns'
  // order, as the linear sliding solves do: the matrix is not renumbered.
  M->renumbering = 0;
}

void sliding_surface_nonlinear_impedance_block(_SPARSE_MATRIX *M, double omega, double *p) {
  if (!sliding() || M->next == nullptr) return;
  add_sliding_impedance_AC_terms(M, omega, 1, p);
  set_sliding_disconnect_rows(M);
}

void sliding_surface_iteration_rows(_SPARSE_MATRIX *M, double *rhs) {
  if (!sliding()) return;
  set_sliding_disconnect_rows(M);
  clear_sliding_disconnect_loads(system_rows, rhs, static_cast<int>(values_per_value()));
}

void sliding_surface_AC_system(_SYSTEM_EQUATION *system, int N) {
  if (!sliding()) return;
  // The grid rows take no stored loads; the block is real, its identity
  // rows as in the static solve.
  for (int i = 2 * N; i < 2 * system->n; i++) system->RHS[i] = 0.0;
  free_sliding_edge_potentials(sliding_faces);
  set_sliding_matrix(system->matrix, nullptr);
  add_sliding_conductor_AC_terms(system->matrix, omega_control->omega);
  add_sliding_impedance_AC_terms(system->matrix, omega_control->omega);
  // The conductor series on the faces: the voltage supplies' couplings
  // (-K f, real, as the stored system holds the rest) and the current
  // supplies' phasors on the grid rows. The rotor stands.
  if (sliding_series_present()) {
    set_sliding_series_loads(N, system->n - N);
    add_sliding_series_coupling(system->matrix, -1.0);
    for (int p = 0; p < circuit.no_power_supplies; ++p) {
      const _POWER_SUPPLY &ps = circuit.power_supplies[p];
      const _TIME_EVOLUTION *e = ps.time_evolution;
      if (ps.type != POWER_SUPPLY_CURRENT || e == nullptr) continue;
      add_sliding_supply_loads(p, e->amplitude * std::cos(e->phase) * region_parallel, system->RHS, 2,
                               e->amplitude * std::sin(e->phase) * region_parallel);
    }
    add_sliding_network_AC_loads(system->RHS);
  }
  set_sliding_disconnect_rows(system->matrix);
  add_sliding_face_loads_in_AC(N, system->RHS);
  clear_sliding_disconnect_loads(N, system->RHS, 2);
  keep_linear_block(system->matrix, N);
}

void sliding_surface_record() {
  if (sliding()) output_sliding_edge_potentials(sliding_faces, ffile_solutions);
}

namespace {
std::vector<int> conductor_source_materials(const _FIELD_SOURCE *s);

// The materials of the conductors whose current a conductor source carries.
std::vector<int> driven_conductor_materials() {
  std::vector<int> driven;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const std::vector<int> m = conductor_source_materials(field_sources.data[k]);
    driven.insert(driven.end(), m.begin(), m.end());
  }
  return driven;
}

// A conducting element of a rotor mesh with an edge on a face that no
// conductor source drives.
bool rotor_eddy_conductor(const _V_ELEMENT &v, const std::vector<int> &driven) {
  return (v.flags & V_ELEMENT_FLAG_SLIDING) != 0 && v.material != nullptr && v.material->sigma != nullptr &&
         mesh_no_of_element(&v) != 0 && std::find(driven.begin(), driven.end(), v.material->id) == driven.end();
}

// An element of a rotor (stator: side 0) mesh with an edge on a face that
// conducts or carries the current of a conductor source.
bool face_conductor_of(const _V_ELEMENT &v, int side, const std::vector<int> &driven) {
  return (v.flags & V_ELEMENT_FLAG_SLIDING) != 0 && v.material != nullptr &&
         (mesh_no_of_element(&v) != 0) == (side != 0) &&
         (v.material->sigma != nullptr || std::find(driven.begin(), driven.end(), v.material->id) != driven.end());
}

// The time constant of the slowest eddy-current mode of the conductor of
// material `material` in the side's mesh (stator: side 0), estimated as that
// of a box in air: mu0 sigma / (pi^2 (1/a^2 + 1/b^2 + 1/c^2)), a, b and c its
// extents along the principal axes of its nodes (exact for a box whatever
// way it is turned). 0 for an anisotropic or temperature-dependent
// conductivity, whose one value is not at hand here.
double conductor_time_constant(int material, int side) {
  double sigma = 0.0, sum[3] = {0.0, 0.0, 0.0}, moment[3][3] = {};
  long count = 0;
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (v.material_id != material || v.material == nullptr || v.material->sigma == nullptr ||
        (mesh_no_of_element(&v) != 0) != (side != 0))
      continue;
    const _LinearProperty *law = v.material->sigma;
    if (law->anisotropic() != 0 || law->kind() != 1 || v.material->t_depend_sigma != nullptr) return 0.0;
    sigma = law->value();
    for (int i = 0; i < v_element_type_no_nodes(v.type); i++) {
      const double x[3] = {v.nodes[i]->x, v.nodes[i]->y, v.nodes[i]->z};
      for (int a = 0; a < 3; a++) {
        sum[a] += x[a];
        for (int b = 0; b < 3; b++) moment[a][b] += x[a] * x[b];
      }
      count++;
    }
  }
  if (count == 0 || !(sigma > 0.0)) return 0.0;
  // The principal axes: the eigenvectors of the nodes' covariance.
  double c[3][3], spread[3], axes[3][3];
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) c[a][b] = moment[a][b] / count - sum[a] * sum[b] / ((double)count * count);
  symmetric_eigen3(c, spread, axes);
  double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (v.material_id != material || v.material == nullptr || v.material->sigma == nullptr ||
        (mesh_no_of_element(&v) != 0) != (side != 0))
      continue;
    for (int i = 0; i < v_element_type_no_nodes(v.type); i++) {
      const double x[3] = {v.nodes[i]->x, v.nodes[i]->y, v.nodes[i]->z};
      for (int k = 0; k < 3; k++) {
        const double s = axes[0][k] * x[0] + axes[1][k] * x[1] + axes[2][k] * x[2];
        low[k] = std::min(low[k], s);
        high[k] = std::max(high[k], s);
      }
    }
  }
  double inverse = 0.0;
  for (int k = 0; k < 3; k++) {
    const double extent = high[k] - low[k];
    if (!(extent > 0.0)) return 0.0;
    inverse += 1.0 / (extent * extent);
  }
  constexpr double kMu0 = 4.0e-7 * M_PI;
  return kMu0 * sigma / (M_PI * M_PI * inverse);
}

// Currents beside a rotor's conductor that a step can leave with an offset
// of their own: a series of a voltage supply, a NETWORK's elements, an
// eddy-current conductor of the stator mesh.
bool free_stator_currents(const std::vector<int> &driven) {
  if (network != nullptr) return true;
  if (circuit.flag == 1)
    for (int p = 0; p < circuit.no_power_supplies; ++p)
      if (circuit.power_supplies[p].type == POWER_SUPPLY_VOLTAGE) return true;
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (mesh_no_of_element(&v) == 0 && v.material != nullptr && v.material->sigma != nullptr &&
        std::find(driven.begin(), driven.end(), v.material->id) == driven.end())
      return true;
  }
  return false;
}

// A material that a SUFCUR series of the stator mesh (rotor: IN_ROTOR not
// 0) feeds.
bool surface_current_conductor(int material_id, bool rotor = false) {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_SUFCUR || (s->IN_ROTOR != 0) != rotor) continue;
    const std::vector<int> m = surface_current_materials(s);
    if (std::find(m.begin(), m.end(), material_id) != m.end()) return true;
  }
  return false;
}

// A SUFCUR series of the rotor on its own current whose conductor is the
// material and whose current does not sum to zero over the correction's
// steps (the first two spans of |N_CORRECT| steps, each step's current
// weighted by its length), or null. Such a current leaves the settled state
// a mean conduction current through the conductor, whose scalar potential
// (the time integral of the electric potential) then grows by the mean
// voltage times the span from one span to the next, where the correction
// takes the rotor's unknowns as repeating.
const _FIELD_SOURCE *rotor_surface_current_with_mean(int material_id, int n_correct) {
  const int span = std::abs(n_correct);
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_SUFCUR || s->IN_ROTOR == 0) continue;
    const std::vector<int> m = surface_current_materials(s);
    if (std::find(m.begin(), m.end(), material_id) == m.end()) continue;
    // (A series of a CIRCUIT or NETWORK on a face stops earlier: driven_on_face_unbuilt.)
    if (s->in_circuit != 0 || s->time_evolution == nullptr || span == 0) continue;  // no current
    for (int part = 0; part < 2; part++) {
      double sum = 0.0, size = 0.0;
      for (int j = part * span + 1; j <= (part + 1) * span; j++) {
        const double dt = time_of_step(j) - time_of_step(j - 1);
        const double f = time_function(time_of_step(j), s->time_evolution, 0);
        sum += dt * f;
        size += dt * std::fabs(f);
      }
      if (std::fabs(sum) > 1e-9 * size) return s;
    }
  }
  return nullptr;
}

// A material that a conductor series of the stator mesh on a CIRCUIT or a
// NETWORK feeds (sliding_surface_conductor_sources has stopped every such
// series whose coupling to the grid the correction does not take).
bool stator_circuit_series_conductor(int material_id) {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->IN_ROTOR != 0 || s->in_circuit == 0) continue;
    const std::vector<int> m = conductor_source_materials(s);
    if (std::find(m.begin(), m.end(), material_id) != m.end()) return true;
  }
  return false;
}

// The full correction below THETA 1 beside a rotor conductor with the
// scalar potential: each of its face edges must take a single grid unknown
// where the rotor stands (its nodes on the face at grid positions, its face
// edges along the grid's lines; the rotor moves by whole grid steps). Checked
// once the rotor's face edges have their grid unknowns (before the first
// step); a node off the grid by more than FITTNESS leaves its edges a
// combination of neighbouring grid unknowns, and the nodal row of such a
// node cannot be balanced after a correction (a rotor block under a
// three-phase winding, its mesh written with 8 significant digits, FITTNESS
// 0: its face edges took weights of 7e-9 of the next grid unknowns, and
// every step after a correction stopped at relative residuals of 1.5e-10 to
// 2.5e-9 against ICCG_CONV 1e-10; at FITTNESS 1e-6 each converged). With
// the face values corrected in the rotor's frame (rotor_frame_face_values)
// the same run stalls further: 62 of the 84 step solves of three periods
// unconverged with N_BACK 1 and 71 of 90 with N_BACK 2 at THETA 2/3, at
// relative residuals up to 8e-4 (THETA 1/2: 66 and 72, up to 3e-4).
void rotor_face_edges_on_grid(const _V_ELEMENT &v) {
  const int ne = v_element_type_no_edges(v.type);
  for (int k = 0; k < ne; k++) {
    const _EDGE *e = v.edges[k];
    if (e == nullptr || e->sliding_face == 0 || e->potential == nullptr) continue;
    const int unknowns = face_edge_grid(*e).unknowns;
    if (unknowns <= 1) continue;
    const int f = e->sliding_face - 1;
    const double fitness = f >= 0 && f < sliding_faces.no_faces ? sliding_faces.faces[f].fitness : 0.0;
    error_message("**** Element %d of material %d conducts and has an edge on a sliding surface: the time-periodic "
                  "correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 at THETA %g beside an eddy-current conductor "
                  "of the rotor mesh on a face with the scalar potential (POTENTIAL 2 or 3) needs the conductor's "
                  "nodes on the face at the face's grid positions and its face edges along the grid's lines: its "
                  "edge %d there takes %d grid unknowns at the rotor's start position, not one (a node off the "
                  "grid positions by more than FITTNESS %g allows, or an edge across the grid). Job stops. ****\n",
                  v.number, v.material_id, theta_method_theta, e->number, unknowns, fitness);
    error_message("    Give FITTNESS above the offset of the mesh's nodes from the grid positions (1e-6 serves "
                  "coordinates written with 8 significant digits), place the nodes on the grid, give POTENTIAL 0 or "
                  "1, or run at THETA 1.\n");
    EXIT(1);
  }
}

// The full anti-periodic correction below THETA 1 beside a rotor conductor
// with the scalar potential on a face whose nodes reach a periodic boundary
// (CYCLIC): a layer one cell thick of the moving mesh on the face of the
// sliding box, across its anti-periodic pitch, under a stator magnet
// pulsating at the period (a plain run settles converged at every THETA):
// from the step after the first correction on the solves stalled (relative
// residuals of 1e-8 to 1e-6 at THETA 2/3, up to 6e-2 at 1/2, against
// ICCG_CONV 1e-11) and the step losses grew to 1e11 to 1e14 times the
// settled ones, the growth watch ending the run with status 3, at THETA
// 2/3, 0.6, 0.55 and 1/2, N_BACK 0, 1 and 2, from a start in balance and
// out of balance alike (the layer 125 mm thick as well, FITTNESS 1e-6 as
// well). The same layer reaching the boundary on one side alone stalled
// alike; kept clear of the boundary (0.25 < x < 0.75) every solve
// converged, and so did the whole layer without the scalar potential
// (POTENTIAL 0) and at THETA 1. Cause not found. Checked once per
// material, over all of its elements of the rotor mesh.
void rotor_conductor_on_periodic_boundary(const _V_ELEMENT &v) {
  static std::vector<int> done;
  if (std::find(done.begin(), done.end(), v.material_id) != done.end()) return;
  done.push_back(v.material_id);
  const int mesh = mesh_no_of_element(&v);
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &u = v_elements[e];
    if (u.material_id != v.material_id || mesh_no_of_element(&u) != mesh) continue;
    for (int j = 0; j < v_element_type_no_nodes(u.type); j++) {
      const _NODE *n = u.nodes[j];
      if (n == nullptr || n->cyclic == nullptr || n->cyclic->no_entries <= 0) continue;
      const _TIME_PERIODIC_CORRECTION *tp = time_periodic_correction;
      error_message("**** Element %d of material %d conducts and has an edge on a sliding surface, and node %d of "
                    "that conductor (element %d) lies on a periodic boundary (CYCLIC): the time-periodic correction "
                    "(N_CORRECT %d, N_BACK %d) with TP_EEC_OPTION 0 at THETA %g beside an eddy-current conductor of "
                    "the rotor mesh on a face with the scalar potential (POTENTIAL 2 or 3) that reaches a periodic "
                    "boundary is not available in this build: a layer of the moving mesh on the face across the "
                    "anti-periodic pitch of a sliding box stalled in every solve from the step after the first "
                    "correction on (relative residuals up to 6e-2 against ICCG_CONV 1e-11) and its step losses grew "
                    "to 1e11 to 1e14 times the settled ones, the run ending with status 3, at THETA 2/3 to 1/2, "
                    "N_BACK 0 to 2, from a start in balance or not (cause not found; without the scalar potential "
                    "or at THETA 1 it converges). Job stops. ****\n",
                    v.number, v.material_id, n->number, u.number, tp->sign * tp->n_correct, tp->n_back,
                    theta_method_theta);
      error_message("    Run at THETA 1, give POTENTIAL 0 or 1 (the conductor's eddy currents in its edges alone), "
                    "use the simplified correction (TP_EEC_OPTION 1), or run without the correction (N_CORRECT "
                    "0).\n");
      EXIT(1);
    }
  }
}

// sliding_rotor_conductor_face_unknowns: the conductors, listed once, and the marks.
struct RotorConductorFace {
  bool listed = false;
  std::vector<int> elements, stator, series;
  // The face edges of the thin-conductor sheets on a face: a moving mesh's,
  // and the stator's.
  std::vector<const _EDGE *> rotor_sheet_edges, stator_sheet_edges;
  std::vector<signed char> marks;
};
RotorConductorFace rotor_conductor_face;

}  // namespace

std::vector<int> rotor_surface_current_mean_unknowns(int n, int n_correct) {
  std::vector<char> marked;
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (v.material == nullptr || v.material->sigma == nullptr || mesh_no_of_element(&v) == 0 ||
        rotor_surface_current_with_mean(v.material->id, n_correct) == nullptr)
      continue;
    marked.resize((size_t)n, 0);
    for (int j = 0; j < v_element_type_no_nodes(v.type); j++) {
      const _POTENTIAL *p = v.nodes[j] != nullptr ? v.nodes[j]->potential : nullptr;
      for (int a = 0; a < potential_count(p); a++)
        if (p->variables[a].type == PHI_NODE && p->variables[a].no >= 1 && p->variables[a].no <= n)
          marked[(size_t)p->variables[a].no - 1] = 1;
    }
  }
  std::vector<int> rows;
  for (size_t i = 0; i < marked.size(); i++)
    if (marked[i] != 0) rows.push_back((int)i);
  return rows;
}

RotorEddyConductor first_rotor_eddy_conductor() {
  const std::vector<int> driven = driven_conductor_materials();
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (v.material != nullptr && v.material->sigma != nullptr && mesh_no_of_element(&v) != 0 &&
        std::find(driven.begin(), driven.end(), v.material->id) == driven.end())
      return RotorEddyConductor{v.material->id, false};
  }
  for (int i = 0; i < no_input_s_elements; i++) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (is_thin_conductor(s) && s.nodes != nullptr && s.nodes[0] != nullptr && mesh_no_of_node(s.nodes[0]) != 0)
      return RotorEddyConductor{s.property_id, true};
  }
  return RotorEddyConductor{};
}

bool stator_eddy_conductor_present() {
  static int present = -1;  // the meshes and the sources stay as read
  if (present >= 0) return present != 0;
  const std::vector<int> driven = driven_conductor_materials();
  present = 0;
  for (int e = 0; e < no_v_elements && present == 0; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (v.material != nullptr && (v.material->sigma != nullptr || v.material->t_depend_sigma != nullptr) &&
        mesh_no_of_element(&v) == 0 && std::find(driven.begin(), driven.end(), v.material->id) == driven.end())
      present = 1;
  }
  return present != 0;
}

// The simplified anti-periodic correction below THETA 1 balances the rows
// without rate against the corrected conductors of the stator after each
// correction (time_periodic_correction.cpp,
// simplified_correction_balances_rows_without_rate); with a CIRCUIT or
// NETWORK only in linear runs and under Newton's iterations. Under the
// fixed point, passes of full solves or nonlinear network elements the step
// after each correction would take the conductors' old level with the
// uncorrected air beside them, which did not settle beside a thin conductor
// of the stator (measured unbalanced under Newton's iterations: a layer of
// 1 mm at 1e9 S/m between the face and a winding on a voltage supply, air
// cells of 0.5 mm on either side, saturating iron: the layer's loss 25, 22
// and 18 times the settled one in periods 2 to 4 at THETA 2/3, 134, 326 and
// 789 times at THETA 1/2, exit 0, CIRCUIT and NETWORK alike; with air cells
// of 49 mm 1.8 % and 0.08 % off in periods 2 and 3). Those iterations are
// not measured beside a supply; which cells lie beside a conductor is not
// told by the input: every such run with an undriven conductor of the
// stator mesh stops once that mesh is read.
void refuse_unbalanced_simplified_correction_beside_supplies() {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c == nullptr || c->option != 1 || c->sign > 0 || calculation.TRANSIENT == 0 || theta_method_theta == 1.0)
    return;
  if (calculation.NON_LINEAR == 0 && calculation.nonlinear_solution == 0) return;
  if (circuit.flag != 1 && network == nullptr) return;
  if (calculation.NON_LINEAR == 1 && calculation.nonlinear_network == 0 && non_linear_iteration != nullptr &&
      non_linear_iteration->method == 0)
    return;
  const std::vector<int> driven = driven_conductor_materials();
  int conductor = 0;
  for (int e = 0; e < no_v_elements && conductor == 0; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (v.material != nullptr && (v.material->sigma != nullptr || v.material->t_depend_sigma != nullptr) &&
        std::find(driven.begin(), driven.end(), v.material->id) == driven.end())
      conductor = v.material->id;
  }
  if (conductor == 0) return;
  error_message("**** N_CORRECT %d with TP_EEC_OPTION 1 at THETA %g in a nonlinear run (other than by Newton's "
                "iterations) with a %s beside the eddy currents of material %d of the stator mesh is not available "
                "in this build: there the rows without rate are not balanced against the corrected conductors after "
                "each correction, and the step after it sets the conductors' corrected currents against the "
                "uncorrected air beside them, which does not settle where those air cells are thin (a layer of 1 mm "
                "beside air cells of 0.5 mm near a winding on a voltage supply over saturating iron, Newton's "
                "iterations: its loss in the second period 25 times the settled one at THETA 2/3, 134 times at "
                "THETA 1/2 and growing, unbalanced). Take the full correction "
                "(TP_EEC_OPTION 0), THETA 1, or Newton's iterations (NON_LINEAR_METHOD 0), which balance that air. "
                "Job stops. ****\n",
                -c->n_correct, theta_method_theta, circuit.flag == 1 ? "CIRCUIT" : "NETWORK", conductor);
  EXIT(1);
}

const signed char *sliding_rotor_conductor_face_unknowns(int n) {
  if (!sliding() || n <= 0) return nullptr;
  RotorConductorFace &r = rotor_conductor_face;
  if (!r.listed) {
    // The rotor's eddy-current conductors on a face, and the elements of
    // its conductor series on a face (their own unknowns and the supplies'
    // currents are kept as the rotor's). Where a conductor or series of the
    // stator lies on a face as well, the series' grid unknowns are combined
    // (measured beside a stator series on the face: keeping those that the
    // stator's did not take put the stator series' loss at THETA 2/3 1.1 %
    // off the settled period, where combining them leaves 0.6 %), and the
    // series' conductors take them as solved in their old level: combined
    // there too, they no longer fitted the conductors' kept unknowns (bars
    // with eddy currents of their own, CAL_Je 1, on a voltage supply: the
    // stator series' loss 1.2 % off in the second period at THETA 1, and
    // placed back at THETA 2/3 the solves after each correction did not
    // converge, relative residuals up to 8e-3 against ICCG_CONV 1e-10).
    r.listed = true;
    const std::vector<int> driven = driven_conductor_materials();
    std::vector<int> series;
    for (int e = 0; e < no_v_elements; e++) {
      const _V_ELEMENT &v = v_elements[e];
      if (rotor_eddy_conductor(v, driven))
        r.elements.push_back(e);
      else if (face_conductor_of(v, 1, driven))
        series.push_back(e);
      else if (face_conductor_of(v, 0, driven))
        r.stator.push_back(e);
    }
    // A sheet on a face is an eddy-current conductor of its mesh: a moving
    // mesh's keeps its face edges' grid unknowns as a rotor block's (taken
    // with the stator's, each correction drove a burst of eddy current in
    // a mover's sheet on the face: its loss 89 % off the settled period in
    // the second period, the plain run 71 %), the stator's shares them.
    for (int i = 0; i < no_input_s_elements; i++) {
      const _S_ELEMENT &s = input_s_elements[i];
      if (!is_thin_conductor(s) || s.edges == nullptr || s.nodes == nullptr) continue;
      std::vector<const _EDGE *> &edges = mesh_no_of_node(s.nodes[0]) != 0 ? r.rotor_sheet_edges : r.stator_sheet_edges;
      for (int k = 0; k < s_element_type_no_edges(s.type); k++)
        if (s.edges[k]->sliding_face != 0) edges.push_back(s.edges[k]);
    }
    if (r.stator.empty() && r.stator_sheet_edges.empty())
      r.elements.insert(r.elements.end(), series.begin(), series.end());
    else
      r.series = series;
  }
  if (r.elements.empty() && r.series.empty() && r.rotor_sheet_edges.empty()) return nullptr;
  r.marks.assign(static_cast<size_t>(n), 0);
  // Where the rotor stands now its conductors' face edges may lie over a
  // stator conductor's: those grid unknowns serve both (2). The stator's
  // conductor takes them combined with its own unknowns; the rotor's
  // conductor takes them, in its old level, as they were solved
  // (sliding_conductor_rotor_state_after_correction).
  enum How { KEEP, SHARED, COMBINED };
  auto mark_edge = [&](const _EDGE *edge, How how) {
    const _POTENTIAL *p = edge->potential;
    for (int a = 0; a < potential_count(p); a++) {
      const _VARIABLE &u = p->variables[a];
      if (u.type != A_EDGE || u.no < 1 || u.no > n) continue;
      signed char &m = r.marks[static_cast<size_t>(u.no - 1)];
      m = how == KEEP ? 1 : how == COMBINED || m != 0 ? 2 : 0;
    }
  };
  auto mark = [&](const std::vector<int> &elements, How how) {
    for (const int e : elements) {
      const _V_ELEMENT &v = v_elements[e];
      const int ne = v_element_type_no_edges(v.type);
      for (int i = 0; i < ne; i++)
        if (v.edges[i]->sliding_face != 0) mark_edge(v.edges[i], how);
    }
  };
  auto mark_edges = [&](const std::vector<const _EDGE *> &edges, How how) {
    for (const _EDGE *edge : edges) mark_edge(edge, how);
  };
  mark(r.elements, KEEP);
  mark_edges(r.rotor_sheet_edges, KEEP);
  mark(r.stator, SHARED);
  mark_edges(r.stator_sheet_edges, SHARED);
  mark(r.series, COMBINED);
  return r.marks.data();
}

namespace {
bool stator_own_current_series_on_face = false;
}  // namespace

bool sliding_face_stator_own_current_series() { return stator_own_current_series_on_face; }

void sliding_surface_conductors() {
  stator_own_current_series_on_face = false;
  if (!sliding()) return;
  // A conductor of a moving regular mesh along a face: the motion terms of
  // its face edges, and of its edges whose neighbour one layer away lies on
  // the face, are formed with the sliding block at each position through
  // the present potentials (the stored system cannot hold them: such an
  // edge has no unknown of its own). Without them its current lacked the
  // motion of those edges, and the plain steps of a plate moving on the
  // face stalled from the second step (relative residuals 1e-9 .. 5e-6
  // against ICCG_CONV 1e-10). The references to the face edges are made
  // when the unknowns are numbered, not kept in "potentials" (a run that
  // reads its unknowns lays them out again, restore_upwind_face_references:
  // its steps are those of the run that numbered them). With the scalar
  // potential itself (PHI_OPTION 1) the node rows of a moving conductor are
  // weighted by its speed term, and the terms formed here take that weight
  // (for_each_motion_term, transient_factor); a plate moving on the face
  // then gives PHI_OPTION 0's loss off the face within 3.4e-9 at THETA 1,
  // 5e-10 below it and 3e-11 static. Such a conductor may lie in the rotor
  // mesh at any THETA: the results take its face edges at each of the two
  // steps where they stood then (extend_motion_term_sample). Such a
  // conductor whose conductivity follows the temperature forms its records
  // at each step's temperatures: the block reserves the places of its
  // motion terms whatever their values (the re-formed terms of its own
  // unknowns leave its face edges to the block), and its adiabatic heat
  // takes the motion terms of its face edges at the THETA mean of the two
  // solutions, each read where the faces stood then. Below THETA 1 R's
  // block keeps its motion terms of the step before, and the change to the
  // step's conductivities enters through the present potentials, the rate
  // the steps imply taking it (add_varying_motion_change_level): with R's
  // block at the step's conductivities a plate of the mover at THETA 1/2
  // stalled from the second step, with the block of the step before and
  // nothing else a plate of the stator did.
  if (!(transient() || calculation.AC != 0)) return;
  // The conductivity terms of elements along the faces are formed at each
  // position of the time steps and of the AC solve. A time step takes the
  // rate of such an element's face edges through their potentials at the
  // new and at the old position. Below THETA 1 the old level of a face
  // edge's row is tested where the faces stood before; that part of the
  // rate's test is taken from the rate at the step's start, the one the
  // steps imply (sliding_face_conductors). When THETA 1/2 took the step
  // before's difference quotient there, the old level formed on a grid
  // point kept a part of about 1e-9 of the load along potentials that the
  // step's matrix between grid points annihilates (their face values
  // alternate over the grid positions, which the conductor's face edges
  // average out), and the iterations of a nonlinear step stalled there
  // (residual floors of 1e-9 .. 1e-7 where THETA 1 settles to 1e-12; a
  // saturating plate moving half a grid step per step). The implied rate
  // keeps the system consistent at every THETA; at THETA 1/2 it carries
  // the error of the start's rate on undamped, as the theta step carries
  // the conductors' own there. Newton's iterations at THETA 1/2 settle as
  // at THETA 1 with it (the saturating plate moving half a grid step per
  // step meets NEWTON_CONV 1e-11 at every step and closes in on the
  // backward steps' limit at second order; a straight law gives the linear
  // run; the gently saturating brake, its magnet switched on over the first
  // steps, balances drag x speed against its loss as at THETA 1).
  // PHI_OPTION (steady-current runs) below THETA 1: with a plate at rest
  // whose top lies on the face, air beside it (its current closes along
  // its sides) and the magnets sliding above, the steps stalled while
  // each step took the step before's residual out of the rows without rate
  // alone; the rows with a rate beside them (the plate's edges and nodal
  // potentials) kept theirs, and what was left did not fit the null vectors
  // through the grid at the new position. The solves stopped at 3e-10 ..
  // 8e-9 (ICCG_CONV 1e-10), and what they left grew from step to step
  // (the plate's unknowns a hundredfold after each such step, the loss of
  // a THETA 1/2 step -2319 W where PHI_OPTION 0 gives 3.6 W); PHI_OPTION 0
  // at THETA 1/2 stopped at 1.3e-9 .. 3.6e-9. Taken out of every row of
  // the field (carried_residual.h), both forms solve every step to 1e-10
  // and 1e-11 at THETA 2/3 and 1/2 and agree to 1.9e-9 (2/3) and 4.9e-9
  // (1/2) of the peak B at 1e-11, the losses to 4e-11; THETA 1/2 is second
  // order in the step, and the settled drag x speed meets the loss as at
  // THETA 1.
  // The time-periodic correction: the simplified form (TP_EEC_OPTION 1)
  // combines two solved states and needs no matrix, so it takes such
  // elements as it takes any unknown. The full form (TP_EEC_OPTION 0) solves
  // for one change of every unknown over the period, from matrices that
  // hold, per step, T of the step and R of the next. Beside a conductor of
  // the stator mesh on a face its face edges stay where they are on the
  // grid: the couplings of its face edges (c / dt in T and in R alike) enter
  // the correction's block at each step, and their rate level at the
  // period's ends its right-hand side (time_periodic_correction). Without
  // either the anti-periodic correction beside a plate resting on the face
  // took out nothing of its offset (second to fourth periods 4.0, 3.0 and
  // 2.4 % off the settled period's step losses, a plain run's 4.3, 2.5 and
  // 1.6 %); with the right-hand side's terms alone it grew without bound;
  // with both it meets the settled period of a long plain run in the second
  // period within 0.11 % at THETA 1, 2/3 and 1/2, saturating or not, with
  // N_BACK 2 too. A conductor of a rotor mesh on a
  // face: its face edges take the grid unknowns where the rotor stands at
  // each step, so that one change of the grid unknowns over the period is
  // no change of its own values, and its rate couples the grid at two
  // positions. With the couplings at each step's position, a rotor block on
  // the face under a three-phase winding came out of the first
  // anti-periodic correction with its second period's step losses 25 % off
  // the settled period's mean, the periodic form's 500 times; one layer off
  // the face the anti-periodic form's 93 times, which the block's eddy
  // currents take out within the next period. Placed back by N_BACK the
  // anti-periodic form meets the settled period on the face (below); the
  // other forms stay refused there. Beside
  // a conductor series of the stator mesh on a face, on a CIRCUIT or a
  // NETWORK, the supplies' (loops') couplings to the grid enter the block at
  // each step as well (accumulate_face_series_terms): in the anti-periodic
  // form the stator bars on the face on a voltage supply meet the settled
  // period of a long plain run in the second within 0.15 % in the current's
  // amplitude and offset and the bars' loss, at THETA 1, 2/3 and 1/2, also
  // placed back by N_BACK (at THETA 1 without those couplings 3.9, 1.7 and
  // 0.4 % off). The periodic form and a rotor's series stay refused
  // (driven_on_face_unbuilt). With N_BACK the simplified
  // correction places its change on the kept solution and the steps after
  // it are computed again from there: at THETA 1 they are steps as any.
  // Below THETA 1 the old level of such an element takes the rate at the
  // step's start; going back puts the values and rate that the kept step
  // started from back (sliding_surface_rewind), so that the first step
  // computed again takes the rate the corrected kept solution implies over
  // the kept step, as the step after a correction without N_BACK does (the
  // correction's jump enters it). Above THETA 1/2 that rate forgets the
  // jump: at THETA 2/3 every step solves, and the plate on the face meets
  // the settled period of a long plain run in the third and fourth periods
  // within 0.03 %, the series on the face in the second within 0.4 % (the
  // plate rests on the grid's side, where the two tests of its rate cancel
  // and what going back puts back does not show). At THETA 1/2 the rate
  // carries the jump on, undamped but small beside the conductor's own
  // terms: the plate magnetized from the field 0 (its magnet switched on
  // over the first step), placed back by N_BACK 1 to 3, came within 4e-6
  // of the settled period's step losses in its third and fourth periods
  // (0.15 % in the second), and the rotor's block on the face under a
  // three-phase winding, whose face edges move with it, placed back by
  // N_BACK 2, within 0.03 % in its third period. (A magnet already on at
  // t = 0 leaves the plain run an imbalance that THETA 1/2 carries on
  // undamped, its step losses alternating by 6 % for good; the corrected
  // runs from that start meet that run alike: the imbalance lies in the
  // moving mesh's rows, which the correction keeps. Sources of the stator
  // on at t = 0 put it in the stator's rows, and there the full
  // anti-periodic correction takes it out,
  // time_periodic_correction_start_out_of_balance.)
  // The phase corrections of the coils' currents (TP_EEC_OPTION 3 or
  // negative, SOURCE_CORRECTION 1 or 2) change the current unknowns of the
  // COIL series that a circuit or network drives, and with 2 the interface
  // edges of those coils' regions, which lie off the faces
  // (sliding_surface_coil_regions): no grid unknown changes, so the face
  // conductors' eddy field goes on from the state the steps left and their
  // rates stay those of their own steps. The phase correction of the
  // potentials of phases (SOURCE_CORRECTION 0) maps each edge of a phase
  // onto its images through the edge's own unknowns; an edge on a face has
  // none (its potential is the grid's at the rotor's position), so the
  // elements of a phase stay off the faces; a conductor of no phase on a
  // face keeps its unknowns and the grid's (below). Placed back (N_BACK), the phase
  // corrections of the currents change the kept solution's currents only;
  // going back puts the block, the series' loads and the face conductors'
  // values and rate (sliding_surface_rewind) where the kept step left them,
  // and the steps computed again start as their first computation did.
  // That holds at THETA 1, 2/3 and 1/2 (the machine sector with a rotor
  // block on the face under a three-phase winding, k-phase correction
  // placed back at THETA 1/2: its second period within 0.03 % of the long
  // plain run's settled period in every figure).
  const _TIME_PERIODIC_CORRECTION *tp = time_periodic_correction;
  const bool phase_form = tp != nullptr && (tp->option < 0 || tp->option == 3);
  const bool currents_only =
      phase_form && tp->polynominal_index != nullptr && tp->polynominal_index->source_correction != 0;
  // TP_EEC_OPTION is 1 or less, or 3: every other option is a phase form.
  const bool full_form = tp != nullptr && tp->option == 0;
  const bool phase_potentials = phase_form && !currents_only;
  // The full correction in a steady-current run with PHI_OPTION 1 beside a
  // conductor of the rotor mesh with the scalar potential takes the sum of
  // the period's potentials into its right-hand side (the potential is no
  // time integral there; time_periodic_correction.cpp): at THETA 1, and
  // below it off the faces, it then gives PHI_OPTION 0's corrected run to
  // the digits shown (a rotor block on the face of the machine sector and
  // one layer off it, anti-periodic and periodic forms, N_BACK 0 to 2;
  // without the sum the block's losses went to 1e13 times the settled ones
  // in the second period). Below THETA 1 the steps after each correction
  // balance the conductors' nodal rows (time_periodic_correction_settle_rows):
  // a rotor block on the face takes the balance of its face nodes at the
  // step's own position as with PHI_OPTION 0, and a conductor moving on its
  // regular mesh its nodal rows with the weight of the moving frame's rows
  // (moving_frame_row_weights). Without them the steps after each
  // correction stalled and the runs ran away (beside the block the
  // winding's currents 1e5 times their amplitude in the second period,
  // beside the ring moving on its regular mesh its losses 1e17 times the
  // settled ones, exit 3). Now the machine sector under a three-phase
  // winding, anti-periodic form placed back by N_BACK 2, gives PHI_OPTION
  // 0's corrected run beside the block, beside the ring moving at 0.27
  // layers a step, and beside both: at THETA 2/3 the second period within
  // 0.045 % of the settled currents' amplitude, 0.72 % of the block's and
  // 0.017 % of the ring's settled step losses; at THETA 1/2 the third
  // period within 0.001 %, as PHI_OPTION 0 (N_BACK 1 alike). The
  // potentials are not folded into the edges in these runs
  // (transient_step.cpp): folded after each step, the ring's solves after
  // the corrections stopped at 1.0 to 1.3 times ICCG_CONV at THETA 1/2,
  // and over these periods PHI_OPTION 1 met PHI_OPTION 0 without the fold.
  // The simplified correction beside an eddy-current conductor of the rotor
  // mesh on a face: the correction keeps the rotor's unknowns, and with them
  // the grid unknowns that such a conductor's face edges take where the
  // rotor stands at the correction (sliding_rotor_conductor_face_unknowns).
  // Combined with the stator's instead, they no longer fitted the
  // conductor's own kept unknowns, and each correction drove a burst of eddy
  // current in it (a rotor block on the face under a three-phase winding:
  // its loss in the step after each correction 6e4 times the settled mean,
  // the second period's mean 220 times, the coil currents right). Placed
  // back (N_BACK) it keeps those the conductor took at the kept solution.
  // A conductor of the stator on a face as well: where the rotor stands at
  // the correction its face edges may take the same grid unknowns as the
  // rotor conductor's. Those are combined with the stator's, as the stator
  // conductor's face edges need them, and the rotor conductor's old level
  // in the next step takes them as solved, fitting its kept unknowns
  // (sliding_conductor_rotor_state_after_correction). Kept instead, each
  // correction drove a burst of eddy current in the stator's conductor and
  // the rotor's (a rotor block under a three-phase winding passing a stator
  // block on the face at each correction: the rotor block's step losses
  // 16 %, 11 % and 7.5 % off the settled period in the third to fifth
  // periods; combined, 0.7 %, 0.4 % and 0.4 %). At THETA 1/2 the same run
  // stayed 10 % off in the third period, 2.2 % in the fourth and 0.56 % in
  // the fifth (13.8 % in the third placed back by N_BACK 2): it runs there
  // with a warning. That error is not the correction's: the plain run at
  // THETA 1/2 carries it too, a transient of the rotor block from the start
  // that decays by about 0.2 a period (its step losses where the block
  // enters the winding's field 48 % off the settled period in the second
  // period, corrected or not; at THETA 1 21 %, which the correction takes
  // to 3 %), and the step after each correction follows the plain run's
  // (no ringing). The correction keeps the rotor's unknowns, so that it
  // cannot take out what lives in the rotor's conductor. Both blocks one
  // layer off the face meet the settled period within 0.65 % in the third.
  if (tp != nullptr && tp->option == 1) {
    // Right after the mesh is read each mesh model comes on its own: the
    // first conductor of either side is remembered across the calls.
    static struct Seen {
      int number = 0, material = 0;
    } rotor, stator;
    const std::vector<int> driven = driven_conductor_materials();
    for (int e = 0; e < no_v_elements; e++) {
      const _V_ELEMENT &v = v_elements[e];
      if ((v.flags & V_ELEMENT_FLAG_SLIDING) == 0 || v.material == nullptr || v.material->sigma == nullptr) continue;
      if (rotor.number == 0 && rotor_eddy_conductor(v, driven)) rotor = Seen{v.number, v.material_id};
      if (stator.number == 0 && mesh_no_of_element(&v) == 0) stator = Seen{v.number, v.material_id};
    }
    static bool warned = false;
    if (!warned && rotor.number != 0 && stator.number != 0 && transient() && theta_method_theta <= 0.5) {
      warned = true;
      warning_message("Sliding surface: the simplified time-periodic correction (TP_EEC_OPTION 1) at THETA %g beside "
                      "an eddy-current conductor of the rotor mesh on a face (element %d of material %d) with a "
                      "conductor of the stator mesh on a face as well (element %d of material %d) keeps the "
                      "rotor's unknowns: the rotor conductor's eddy current from the start of the run decays as in "
                      "a run without the correction, which THETA 1/2 hardly damps, so its losses stay off the "
                      "periodic state for as many periods as a plain run's would. Run at THETA 2/3 or 1 to have "
                      "the correction take it out sooner.\n",
                      theta_method_theta, rotor.number, rotor.material, stator.number, stator.material);
    }
    // A conductor series of the rotor with eddy currents of its own (its
    // material conducts, CAL_Je 1) on a face beside a stator conductor or
    // series on a face: its face edges' grid unknowns are combined there,
    // and its conductors take them as solved in their old level
    // (sliding_rotor_conductor_face_unknowns), its supply the grid part of
    // its old flux linkage as well (rotor_series_old_flux). With the flux
    // on the combined unknowns the supply's old level no longer fitted its
    // kept current: the rotor bars' current rang from step to step after
    // each correction, undamped at THETA 1/2 (6.9 % of its mean, the bars'
    // loss 4.5 % off the settled period in the second period and 4.9 % in
    // the third; the rotor's and the stator's bars on the face, each on a
    // voltage supply). On the solved unknowns the third period meets the
    // settled period of a long plain run within 0.2 % in every figure at
    // THETA 1/2, placed back by N_BACK 1 and 2 as well (and at THETA 1
    // within 0.13 %, where the ringing decayed within the period).
  }
  if (!full_form && !phase_potentials) return;
  const std::vector<int> driven = full_form ? driven_conductor_materials() : std::vector<int>();
  // The full correction beside an eddy-current conductor of the rotor mesh
  // on a face: placed back (N_BACK) in the anti-periodic form the steps
  // computed again from the corrected kept solution meet the periodic
  // state. A rotor block on the face under a three-phase winding, against
  // the last period of a long plain run: at THETA 1 the second period's coil
  // currents within 0.003 % (N_BACK 1) and 0.045 % (N_BACK 2) of their
  // amplitude at every step, the block's loss within 0.02 % and 0.04 %, each
  // step's loss within 0.8 % and 0.54 % of the settled mean, the third
  // period's within 0.0005 %; the plain run's second period 1040 % off and
  // its third 500 %. With the scalar potential in the block (POTENTIAL 2)
  // the same figures to the digits given. At THETA 2/3 and 1/2 (with the
  // rate of the solved state after each correction and the rotor rows'
  // larger share of their rate term, time_periodic_correction) the third
  // period's step losses within 0.0007 % (2/3) and 0.003 % (1/2), N_BACK 1 or
  // 2, the second period's within 1.6 % and 3.4 % (N_BACK 1), 0.45 % and
  // 1.2 % (N_BACK 2); with the scalar potential in the block the same
  // figures to the digits given (2/3 with N_BACK 1 and 2, 1/2 with N_BACK 1
  // and 2). There the steps computed again after each correction diverged
  // (residuals growing to 1e9 of their start) until their nodal rows of the
  // block's nodes on the face were balanced along the null vectors of the
  // step's own position: the settling's, formed where the rotor stood at
  // the step before, left 1.8e-3 of the right-hand side outside the step
  // matrix's range (plain steps 6e-15, measured on the whole matrix). Those
  // null vectors are known only for nodes at grid positions, hence the
  // check of the block's face edges (rotor_face_edges_on_grid). With an
  // eddy-current plate of the stator at rest on
  // the face that the rotor's block passes at each correction: at THETA 1
  // the third period's currents within 3e-7 %, the rotor block's step
  // losses within 0.027 % (N_BACK 1) and 0.008 % (N_BACK 2) of its mean, the
  // plate's within 0.004 %, the second period's within 1.9 % and 1.2 %
  // (against 120 periods of the plain run: after 30 its last period was
  // still 0.38 % off in the rotor block's step losses, its third period
  // 13 %); at THETA 2/3 the third period's within 0.19 % and 0.16 %
  // (with the scalar potential in both blocks at THETA 2/3: below).
  // What stays refused: without N_BACK the step after each correction takes
  // a burst of eddy current in the block while the correction is large (the
  // second period's step losses 25 % off the settled mean at THETA 1, 9
  // times it at THETA 2/3; within 0.2 % in the third period, as the
  // corrections shrink); the periodic form (below); beside the stator's
  // plate at THETA 1/2 the rotor block's start-up
  // current outlives the correction as in the plain run (the third period's
  // step losses 12 to 14 % off, the plain run's 9 %): what is left sits in
  // the steps where the two blocks stand side by side on the face, in both
  // blocks' losses, and falls by about 5 a period in the corrected run and
  // the plain run alike; the share the correction takes out grows with the
  // damping THETA gives the stiff modes (the third period 2.9 % off at THETA
  // 0.55, 0.75 % at 0.6, 0.2 % at 2/3, N_BACK 2; ICCG_CONV 1e-9, at which
  // the plain runs there converge). Taking the solved state's
  // difference quotient as the rate the step after a correction starts from
  // (its alternating part out) stalled the solves. The burst after a
  // correction is not one of N_BACK 0 alone: placed back, the step computed
  // again right after each correction takes it as well (the same block,
  // THETA 1: after the second correction 43 % of the settled mean with
  // N_BACK 1, 8.5 % with N_BACK 2, against 25 % without N_BACK), but there
  // it falls in the first period, and the third correction's (0.3 %) in the
  // second. Its size follows the correction's: the rotor's rows take one
  // change over the period, while the change the block's currents need
  // follows the grid where the block stands. Neither the rotor rows' share
  // of their rate term (1e-6 to 1e-2) nor those rows' weight of the block's
  // couplings to the grid moved it; keeping the rotor's unknowns out of the
  // correction doubled it without N_BACK. Nor did correcting its face values
  // in the rotor's frame (rotor_frame_face_values): the step after the
  // first correction 130 % off the settled step loss. (That was the step
  // after the second correction, the first period's midpoint being the
  // first: with N_BACK 1 the step computed again after it took 158 %, in
  // the first period. The third correction's burst is 0.3 %: the rotor-frame
  // form is built without N_BACK where no current of the stator can take an
  // offset, free_stator_currents.)
  // Not the placing of the correction: the step after it forms its old
  // level where the corrected state was solved, as every step does (R's
  // block and the face edges' potentials of the correcting position), and
  // handed the settled period's own state at the correcting step (every
  // unknown) the steps after it met the settled period within 2e-6 of its
  // mean loss (the block above, THETA 1, N_BACK 0). Nor the correction's
  // accuracy in the stator: there each of the first three corrections
  // takes out 98 % of the deviation from the settled period (1 % of the
  // coils' current amplitude was left before the second). It is the
  // block's own part:
  // with its unknowns left unchanged by the second correction the step
  // after it took 52 % (25 % with the correction's change), with their
  // change formed as the least-conductivity extension of the change of
  // the block's face edges 67 %, with the rotor rows' whole rate term in
  // the correction's matrix 24 %, with the block's rows weighted as the
  // stator's (anti-periodic) 200 %. Part of it feeds on itself: the period
  // after a correction starts from the corrected state, so that the
  // burst's jump enters the next correction's rotor rows as a change over
  // the period (5.9e-7 in the block's potentials, 6.4e-8 with the period
  // started one step later); started there, the block's change in the step
  // after the second correction was still 0.13 of the settled change of a
  // step off it (0.43 otherwise), and the corrections would leave the
  // steps at which the replay of stored solutions adds them.
  // The periodic form corrects once a period, with one change of the grid
  // unknowns for the whole period: a field at rest on the stator's side
  // that a conductor of the moving mesh on the face passes, its face edges
  // taking other grid unknowns at each step. Beside a rotor block of short
  // time constant under a three-phase winding it met the settled period as
  // with the block one layer off the face (placed back by N_BACK 2, THETA
  // 1, 2/3 and 1/2: the currents 13.8, 1.95, 0.28 and 0.039 % of their
  // amplitude off in the second to fifth periods, on the face and off it to
  // the digits shown, which is what the periodic form's estimate of the
  // winding's offset from one period's drift leaves, a seventh of it per
  // correction here; the block's step losses 333, 21, 3.1 and 0.43 % of its
  // settled mean; without N_BACK 516 times it and 46 % in the second and
  // third periods). A conductor of the moving mesh whose own current lasts
  // for many periods met it otherwise: a plate moving on the face over a
  // resting magnet, placed back by N_BACK 2, drifted away from the settled
  // period (its step losses 4.8, 2.8, 3.4, 4.9 and 7.6 % off in the second
  // to sixth periods; a plain run 4.3 % falling to 0.74 %; N_BACK 1 3.8 %
  // falling to 0.42 %), where the same plate half a layer off the face came
  // within 0.01 % by the sixth period. The likely cause, not built: the
  // correction's matrix takes the conductor's couplings to the grid with
  // equal T and R parts, N (T - R) leaving none of them, as where the face
  // edges stand; where they move, the steps' R part tests the values at
  // the position before, and the correction's change of the grid drives the
  // eddy current c / dt E_n^T (E_n - E_n-1) p at each step, which M lacks
  // (forming it needs the potentials of the position before, and an
  // asymmetric block). With the conductor's face values corrected in the
  // rotor's frame as in the anti-periodic form (rotor_frame_face_values)
  // the periodic form settles, but a period or more behind the same
  // conductor one layer off the face: a rotor block on the face whose eddy
  // currents outlast the period (sigma 1e7) beside bars off the face on a
  // given current, THETA 1, its step losses 8.7, 0.95 and 0.35 % off the
  // settled period in the third to fifth periods (N_BACK 1 11, 1.9 and
  // 0.75 %; the plain run 97, 72 and 55 %; the couplings summed over the
  // positions 50, 21 and 12 %), at THETA 1/2 20, 5.2 and 3.9 %, where the
  // block one layer off the face comes within 4.8, 0.18 and 0.15 % at THETA
  // 1. Most of that difference is the models' own: one layer off the face
  // (nearer the axis) the block's transient is smaller, the plain run 58, 40
  // and 29 % off in those periods; against each plain run the third period
  // keeps 9.0 % of it on the face and 8.3 % off it (the fourth 1.3 and
  // 0.45 %). With the rotor at rest (the same models, the field pulsating)
  // the block on the face and off it come out alike, 4.0 and 4.9 % in the
  // third period, 1.0 and 1.3 % in the fourth, and both worse than the plain
  // run in the second (17 and 20 % against 13 and 10 %): the block's current
  // decays within the period, which the period's mean, first order in the
  // period over its time constant, overshoots. What the face adds shows only
  // from the second correction on, as the block settling a period later.
  // The periodic form stays stopped beside such conductors.
  // In steady-current runs (STEADY_CURRENT 1) the same: the block beside a
  // ring of the stator off the face moving on its regular mesh (VELOCITY
  // 2000 degrees/s), THETA 1, the second period's currents within 0.045 %
  // (N_BACK 2) and 0.003 % (N_BACK 1), the ring's step losses within 0.02 %
  // and 0.03 %, the block's within 0.63 % and 1.02 %; the third period's
  // within 0.0007 %, at THETA 2/3 too (the plain run's second period 59 %
  // off in the currents). With the scalar potential in both conductors
  // (POTENTIAL 2, FITTNESS 1e-6) below THETA 1, every solve converged: the
  // third period within 0.003 % (THETA 2/3 and 1/2, N_BACK 1 and 2), the
  // second period's currents within 0.045 %, the ring's step losses within
  // 0.04 %, the block's within 0.53 % (2/3) and 1.28 % (1/2) with N_BACK 2,
  // 1.6 % and 3.5 % with N_BACK 1, as in eddy-current runs; against the
  // long plain run with the scalar potential the same to the digits shown.
  // With PHI_OPTION 1 the correction stops beside any conductor of the
  // rotor mesh with the scalar potential (above).
  // Beside a conductor series of the stator on the face (bars on a voltage
  // supply, their time constant about seven periods, their couplings to the
  // grid taken at each step, accumulate_face_series_terms) the same: a rotor
  // block on the face whose eddy currents settle within the first period,
  // the second period's current within 0.11 % of the amplitude of the
  // settled period at every step (N_BACK 1 and 2, THETA 1, 2/3 and 1/2, with
  // the scalar potential too, on a NETWORK alike), the winding's and the
  // block's mean losses within 0.2 %, the block's step losses within 1.1 %;
  // the bars on a given current alike. Since the block's face values are
  // corrected in the rotor's frame (rotor_frame_face_values) it settles a
  // period later: the second period's current within 0.62 % (0.92 % at
  // THETA 2/3) with N_BACK 1, the block's mean loss 1.0 % (1.7 %) off, the
  // third period within 0.01 %; with N_BACK 2 0.14 % and 0.08 %. In
  // steady-current runs as well (below).
  // A rotor conductor on the face whose own eddy currents outlast the period
  // settles as well since its face values are corrected in the rotor's frame
  // (rotor_frame_face_values): with the couplings across the face summed
  // over the positions, the one change of each grid unknown, where the face
  // is, missed its error, which moves with the rotor, and the block above at
  // sigma 1e7 (its plain run's step losses still 53 % off the settled period
  // in the third period beside bars on a given current) came out 181 % off
  // there (N_BACK 1) and 102 % (N_BACK 2); now 0.75 % and 0.11 %.
  // The other figures of these notes beside a rotor conductor on the face
  // were measured with those couplings summed; the cases' bounds hold with
  // the rotor-frame form.
  // Each mesh model comes on its own right after the mesh is read: the
  // first conductors are remembered.
  static struct Seen {
    int number = 0, material = 0;
  } rotor_full, stator_series, stator_eddy;
  // The slowest rotor eddy-current conductor on a face and the fastest one
  // of the stator (not a series): element, material, time constant
  // (conductor_time_constant; 0 where it is not known).
  static struct Timed {
    int number = 0, material = 0;
    double tau = 0.0;
  } rotor_slowest, stator_fastest;
  // Each material's once per side (a pass over the mesh each).
  static std::vector<int> timed[2];
  auto time_constant_of = [](const _V_ELEMENT &v, int side, Timed &kept, bool slowest) {
    std::vector<int> &done = timed[side != 0 ? 1 : 0];
    if (std::find(done.begin(), done.end(), v.material_id) != done.end()) return;
    done.push_back(v.material_id);
    const double tau = conductor_time_constant(v.material_id, side);
    if (!(tau > 0.0)) return;
    if (kept.number == 0 || (slowest ? tau > kept.tau : tau < kept.tau)) kept = Timed{v.number, v.material_id, tau};
  };
  const bool rotor_form = full_form && tp->sign == -1 && tp->n_back >= 0 && transient();
  // With the scalar potential below THETA 1 every step from the first
  // correction on balances the nodal rows of the conductors' nodes on the
  // face along their null vectors where the rotor stands at that step
  // (time_periodic_correction_balance_face_rows); a node's null vector is
  // known there only when each of its face edges takes one grid unknown,
  // that is when the node stands at a grid position (within FITTNESS).
  const bool rotor_nodes_on_grid = rotor_form && Phi_gauge == 0 && theta_method_theta != 1.0;
  for (int e = 0; full_form && e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (!face_conductor_of(v, 0, driven)) continue;
    const bool series = std::find(driven.begin(), driven.end(), v.material->id) != driven.end();
    if (series && stator_series.number == 0) stator_series = Seen{v.number, v.material_id};
    // A series whose conductor conducts (CAL_Je 1) carries eddy currents of
    // its own beside the rotor's conductor, as an eddy-current conductor.
    const bool eddy = !series || v.material->sigma != nullptr;
    if (eddy && stator_eddy.number == 0) stator_eddy = Seen{v.number, v.material_id};
    if (!series) time_constant_of(v, 0, stator_fastest, false);
  }
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if ((v.flags & V_ELEMENT_FLAG_SLIDING) == 0 || v.material == nullptr || v.material->sigma == nullptr) continue;
    // An ELMCUR, SDEFCOIL, PHICOIL or DCCURR series of the rotor on its own
    // current whose conductor conducts (CAL_Je 1; a rotor series of a
    // CIRCUIT or NETWORK on a face stops earlier, driven_on_face_unbuilt) is
    // taken as an eddy-current conductor of the rotor, its source current
    // repeating with the rotor:
    // bars on the face on 1 A each (their eddy currents alone) beside the
    // stator's on a voltage supply, anti-periodic, N_BACK 1 and 2, THETA 1
    // and 2/3: the bars' mean loss within 0.05 % of a long plain run's last
    // period in the second period, their step losses within 0.3 %, the
    // supply's current within 0.08 % of its amplitude (the plain run 79 %
    // off in the loss, its offset 80 %); on 2000 A within 0.04 %.
    const bool rotor_conductor = mesh_no_of_element(&v) != 0;
    // The conductor of a SUFCUR series of the rotor on its own current is
    // such a conductor, its terminals' unknowns among the rotor's, where
    // its current sums to zero over the correction's steps: a rotor block on
    // the face (3e6 S/m, a time constant of a few periods) on 10 kA of a
    // sine repeating each half period, beside the stator's bar on its own
    // sine current, THETA 1: the block's step losses within 0.06 % of a long
    // plain run's settled period in the second period (the plain run 3.7 %).
    // On a constant current the settled state keeps a mean conduction
    // current in the block, whose scalar potential (the time integral of
    // the electric potential, PHI_OPTION 0) grows by the mean voltage times
    // the half period, which the correction, taking the rotor's unknowns as
    // repeating, read as drift (the same block on 10 kA constant, N_BACK 1,
    // came 40, 48 and 47 % off the settled period's step losses in the
    // second to fourth periods, the plain run 11.7, 10.1 and 9.5 %). The
    // correction now takes that growth out before it forms its change
    // (mean_current_ramp in time_periodic_correction.cpp): 5.2, 0.04 and
    // 0.004 % with N_BACK 1, 0.41, 0.005 and 0.0004 % with N_BACK 2 at
    // THETA 1; 6.7 and 0.07 %, 0.31 and 0.006 % in the second and third at
    // THETA 2/3 (the plain run 12.2 and 11.2 %); as steady-current steps
    // (no conductor moving on a regular mesh) the same to the digits shown.
    // A conductor that moves on its regular mesh as well (steady-current
    // runs) carries motion terms in its nodal rows; the same block moving
    // at VELOCITY 1, 30 and 300 m/s (the plain run 11.7, 11.6 and 10.5 %
    // off in the second period): 0.41, 0.37 and 0.12 % in the second
    // period with N_BACK 2, 0.041, 0.037 and 0.020 % in the third with
    // N_BACK 1.
    if (full_form && rotor_conductor) {
      if (rotor_full.number == 0) rotor_full = Seen{v.number, v.material_id};
      if (rotor_eddy_conductor(v, driven)) time_constant_of(v, 1, rotor_slowest, true);
      if (rotor_nodes_on_grid) rotor_face_edges_on_grid(v);
      if (rotor_nodes_on_grid) rotor_conductor_on_periodic_boundary(v);
      // Not placed back (N_BACK 0) beside a current that the step after
      // each correction can leave with an offset (free_stator_currents): a
      // rotor block on the face beside the stator bars on their voltage
      // supply (time constant near seven periods; the bars on the face)
      // came within 2.0 % of the settled period's step losses in the third
      // period at THETA 1 (3.0 % at 2/3, 3.7 % at 1/2; the currents within
      // 0.15 .. 0.29 % of their amplitude), the bars off the face 1.3 % and
      // 2.9 % at THETA 1 and 1/2, 0.03 .. 0.08 % placed back by N_BACK 1: the
      // eddy current that the step after each correction takes in the
      // block links the winding, whose current is free, and leaves it an
      // offset of its own, which the next correction takes out only in part
      // (after the first correction the supply's current deviation grew
      // from 0.4 % to 15 % of its amplitude within three steps). It feeds
      // on itself: the period after a correction starts at the corrected
      // state, and the decay of the burst over it reads as a drift, so that
      // the third correction, made where the current was 0.04 % of its
      // amplitude and the block's step loss 0.4 % of its mean off the settled
      // period, left them 0.68 % and 9.4 % off in the steps after it.
      // Starting each period one step after the corrected state (after the
      // burst's step) brought the third period to 0.71, 0.97 and 1.06 % at
      // THETA 1, 2/3 and 1/2, but the slow block below from 0.56 .. 0.69 %
      // to 1.2 .. 2.2 %: not taken. The same
      // bars on a given current left the block within 0.095, 0.14 and 0.15 %
      // in the third period (THETA 1, 2/3, 1/2), a block of 20 times the
      // conductivity within 0.56, 0.67 and 0.69 % (N_BACK 1 0.75, 1.0 and
      // 0.65 %). A three-phase winding of coils on voltage supplies beside
      // a block on the face met the settled period in the third period
      // within 0.025 %, but a free current is not told apart by how strongly
      // the block links it: it stops. Measured again beside conducting stator
      // bars on the face on a voltage supply (a rotor block of 5e5 S/m, whose
      // plain run stays 110 % off in its fourth period): without N_BACK the
      // run settles by a factor near 14 a period, its block's mean loss 2.9,
      // 0.28 and 0.019 % off the settled period in the second to fourth
      // periods at THETA 1 (3.9, 0.39 and 0.027 % at 2/3), its step losses
      // 49, 3.5 and 0.25 % (the worst in the two steps after each
      // correction), the supply's current within 0.061 % of its amplitude in
      // the second; placed back by N_BACK 1 0.23 % and 2.3 % in the second.
      // The periodic form beside such a conductor is not built in the
      // correction itself either (it takes a rotor conductor on a face in
      // the anti-periodic form only and stops there).
      const bool free_currents = free_stator_currents(driven);
      if (rotor_form && (tp->n_back >= 1 || !free_currents)) continue;
      error_message("**** Element %d of material %d conducts and has an edge on a sliding surface: the time-periodic "
                    "correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 beside an eddy-current conductor of the "
                    "rotor mesh on a face is not available in this build with %s (it is built in the anti-periodic "
                    "form, N_CORRECT negative, at any THETA, placed back by N_BACK 1 or more and, where the stator "
                    "carries no free current, without N_BACK). Job stops. ****\n",
                    v.number, v.material_id,
                    tp->sign != -1
                        ? "the periodic form (N_CORRECT positive), whose one change of the grid unknowns per "
                          "period leaves such a conductor a period or more behind the same conductor off the face, "
                          "its face values corrected in the rotor's frame as in the anti-periodic form (a rotor block "
                          "on the face whose eddy currents outlast the period, beside bars on a given current: its "
                          "step losses 8.7, 0.95 and 0.35 % off the settled period in the third to fifth periods at "
                          "THETA 1, 20, 5.2 and 3.9 % at THETA 1/2; one layer off the face 4.8, 0.18 and 0.15 % at "
                          "THETA 1; with its couplings across the face summed over the positions 50, 21 and 12 %)"
                    : tp->n_back < 1 && rotor_form
                        ? "N_BACK 0 beside a current of the stator that can take an offset (a voltage supply's "
                          "series, a NETWORK, an eddy-current conductor of the stator mesh): the burst of eddy "
                          "current in the rotor's conductor in the step after each correction links it and leaves "
                          "it an offset (a rotor block on the face beside stator bars on a voltage supply: the "
                          "block's step losses 2.0 % off the settled period in the third period, 3.7 % at THETA "
                          "1/2; placed back by N_BACK 1 0.03 %; beside conducting stator bars on the face on a "
                          "voltage supply its mean loss 2.9 % and its step losses 49 % off in the second period, "
                          "N_BACK 1 0.23 and 2.3 %)"
                        : "a run that is not transient");
      error_message("    Give a negative N_CORRECT with N_BACK 1 or more, or use the simplified correction "
                    "(TP_EEC_OPTION 1).\n");
      EXIT(1);
    }
    // The full correction: an eddy-current conductor of the stator mesh,
    // at rest or (steady-current runs) moving on a regular mesh. With the scalar
    // potential below THETA 1 the steps after each correction stalled (a
    // plate on the face with air beside it, where its current closes:
    // relative residuals of 1e-10 .. 4e-4 against ICCG_CONV 1e-10) until
    // each step took the step before's residual out of every field row, and
    // then again (2e-3 down to 1e-5 over the next 30 steps, in eddy-current
    // and steady-current runs alike) until the nodal rows of the plate's
    // nodes on the face took the correction's change along their own null
    // vectors (time_periodic_correction_settle_rows): since then that plate
    // meets a long plain run's settled period within 0.24 % in the second
    // period at THETA 2/3 and 0.08 % at 1/2 (the plain run 5 % off). With
    // PHI_OPTION 1 (the scalar potential itself) the steps after each
    // correction stalled there once (relative residuals of 2.6e-3 and above
    // at THETA 2/3), and later ran but came out 2.6 % off the settled period
    // in the second period (2.7 % at THETA 1): the correction's right-hand
    // side lacked the part of the field rows' level that PHI_OPTION 0's time
    // integral of the potential carries at the period's two ends, and its
    // change went along the plate's gradients. It now takes that integral
    // from the steps' potentials (add_scalar_potential_integral_terms in
    // time_periodic_correction.cpp), and every step gives PHI_OPTION 0's
    // corrected run within 2e-8 of the mean loss, at THETA 1, 2/3 and 1/2,
    // placed back by N_BACK or not. The same plate moving on its regular mesh (VELOCITY 1, 2 and -2 m/s), its
    // motion terms on the face formed with the block at each step and
    // entering the correction's block as the h-terms do: the anti-periodic
    // form meets the settled period of a long plain run in the second
    // period within 0.13 % (N_BACK 0) and 0.026 % (N_BACK 1) at THETA 1,
    // 0.20 % and 0.08 % at THETA 2/3, 0.11 % and 0.08 % at 1/2 (the plain
    // run 5 % off), every solve converging. The periodic form (N_CORRECT
    // positive) took out next to nothing there (5.4 % off in the second
    // period, the plain run 5.2 %), and as little beside the same plate at
    // rest (5.2 %): the plate's current decays by about 4.7 a period, and the
    // periodic form's change, the period's drift over N steps, is about the
    // mean of the offset over the period, not what is left of it at the
    // period's end. Its third period within 1 % (0.95 % moving at 1 m/s,
    // 0.91 % at rest, the plain run 1.07 %; placed back by N_BACK 1 0.67 %
    // and 0.64 %), and at ten times the conductivity the moving plate and
    // the plate at rest came through the same periods alike (4.81, 1.23 and
    // 0.31 % against 4.81, 1.30 and 0.30 %; the plain run 4.04, 1.70 and
    // 1.13 %): the motion terms on the face take nothing from it, and the
    // periodic form is built beside the moving plate as beside the plate at
    // rest.
    // (A SUFCUR series takes no PHI_OPTION 1 in steady-current runs: the
    // input refuses it.)
    // The conductor of a SUFCUR series of the stator mesh, in the
    // anti-periodic form, is taken as such a conductor (driven_on_face_unbuilt),
    // and so is the conducting conductor (CAL_Je 1) of an ELMCUR, SDEFCOIL,
    // PHICOIL or DCCURR series of the stator on a CIRCUIT or a NETWORK: its
    // eddy currents' face terms enter the correction as a plate's do, its
    // supply's couplings to the grid as the series' (accumulate_face_series_terms).
    // Stator bars on the face on a voltage supply, their material conducting,
    // against the mean current that a long plain run's period means tend to
    // (its 50th period still 0.05 % of the amplitude above it): the plain
    // run's offset 0.85 % of the amplitude in the second period, the
    // anti-periodic form's within 0.0001 % at THETA 1 (N_BACK 0 and 2),
    // 0.0011 % at 2/3 (N_BACK 0 and 1, on a NETWORK as well) and 0.0026 % at
    // 1/2 (N_BACK 1), the amplitude and the loss within 0.02 % of the plain
    // run's 50th period. Beside a rotor block on the face such a conductor
    // counts as an eddy-current conductor of the stator (stator_eddy): the
    // same bars, N_BACK 1 and 2 at THETA 1 and 2/3, the second period's
    // currents within 0.003 % of the amplitude of a long plain run's last
    // period, the block's mean loss within 0.26 %, its step losses within
    // 0.34 % in the third period (the plain run 127 % off in the mean).
    const bool stator = mesh_no_of_element(&v) == 0;
    const bool series = std::find(driven.begin(), driven.end(), v.material->id) != driven.end();
    if (full_form && stator &&
        (!series || (tp->sign == -1 && (surface_current_conductor(v.material->id) ||
                                        stator_circuit_series_conductor(v.material->id)))))
      continue;
    // On its own current (no supply of a CIRCUIT or NETWORK) a stator
    // series is constant in time, which the anti-periodic form refuses;
    // the periodic form, correcting once a period by the period's mean
    // offset, took out little of the eddy current in the conductor, which
    // decays within the period (ELMCUR bars on the face under the rotor's
    // field: step losses 5.4 % off the settled period in the second period,
    // 1.4 % in the third, the plain run 7.6 and 3.1 %; the change near twice
    // the offset left at the period's end). In linear transient runs at
    // THETA 1 the change follows the offset's own course over the period
    // (follows_offset_decay in time_periodic_correction.cpp): the same bars
    // within 0.78 % in the second period and 0.04 % in the third, placed
    // back by N_BACK 1 and 2 alike; over saturating iron by Newton steps
    // within 0.37 % and 0.015 %. Below THETA 1 the change is the mean's
    // (the offset's course taken alone there came 1.19 and 0.37 % off at
    // THETA 2/3, N_BACK 1 and 2 alike in the second period, 2.3 and 4.3 % at
    // 1/2, where the mean leaves 5.4 and 1.2 % at 2/3). Two causes were
    // found. The step after each correction balances the rows without rate
    // (air and grid) on the old level of the state before the correction,
    // while the face conductors' own old values enter at the corrected state:
    // with the exact change (the state of the settled period of a 40-period
    // plain run put in place) that left the next step's loss 0.68 % off at
    // THETA 2/3, none at THETA 1 and none without that balance; without it
    // the bars came 1.22 and 0.10 % off, but placed back by N_BACK the solves
    // after the corrections stalled (exit 3). Balanced with the grid rows
    // under the bars' face edges taken as rows with rate (at the corrected
    // state), the exact change stayed exact and the bars came 1.22 .. 1.23 %
    // and 0.08 .. 0.10 % off with N_BACK 0, 1 and 2, every solve converging,
    // but at THETA 1/2 they then ran 44 .. 110 % off. And the offset's course is
    // followed with the rotor held at the correcting position: from the true
    // start offset (the same settled state) it left 0.84 % at THETA 2/3 (0.37 %
    // at THETA 1), and further sweeps towards its own fixed point moved the
    // change away from the true one (1.6, 2.0 and 2.3 % after two, three and
    // five); at THETA 1/2 the held steps keep a part that does not decay (a
    // mode repeating to 5e-5 over the period). Following the offset over
    // the steps' own positions would be needed. Steady-current steps follow
    // it as the transient ones do, also with PHI_OPTION 1 beside a block with
    // the scalar potential resting on the face and beside a ring moving on
    // its regular mesh, and so do the fixed points' transient steps through
    // the law's tangent (periodic_correction_follows_offset_decay); with the
    // scalar potential in the moving ring the second correction grew
    // 1e5-fold, and the fixed points' steady-current steps' second
    // correction 4.6-fold: those stop.
    // (The direct-current form stops at input in sliding runs; a ring
    // touching the bars stops as a moving conductor in contact with one at
    // rest.)
    if (full_form && stator && tp->sign > 0) stator_own_current_series_on_face = true;
    const bool follows_decay = tp->sign > 0 && periodic_correction_follows_offset_decay(true);
    if (full_form && stator && follows_decay) continue;
    if (full_form && stator) {
      const bool fixed_point = (calculation.NON_LINEAR != 0 || calculation.nonlinear_solution != 0) &&
                               !(calculation.NON_LINEAR == 1 && non_linear_iteration != nullptr &&
                                 non_linear_iteration->method == 0);
      const char *where = tp->sign < 0 ? "in the anti-periodic form (the current is constant)"
                          : theta_method_theta != 1.0 ? "below THETA 1"
                          : fixed_point ? "by the fixed point (NON_LINEAR 3, NON_LINEAR_METHOD other than 0) as "
                                          "steady-current steps (STEADY_CURRENT 1)"
                                        : "in steady-current runs beside a conductor moving on a regular mesh with "
                                          "the scalar potential (POTENTIAL 2 or 3)";
      const char *why =
          tp->sign < 0 ? "which the periodic form does; a constant current has no anti-periodic state"
          : theta_method_theta != 1.0
              ? "which below THETA 1 came 1.19 % off at THETA 2/3 and 2.3 % at 1/2 (it follows the offset with the "
                "rotor held at the correcting position, 0.84 % off at THETA 2/3 from the true offset, and the step "
                "after each correction balances the air and grid rows on the uncorrected state, 0.68 % off after an "
                "exact correction)"
          : fixed_point ? "which by the fixed point as steady-current steps came 0.57 and 0.53 % off in the second "
                          "and third periods, its second correction 4.6 times its first (transient steps 0.57 and "
                          "0.15 %)"
                        : "beside a ring moving on its regular mesh at the rotor's speed with the scalar potential in "
                          "it the second correction grew 1e5-fold, where without the potential the same ring came "
                          "within 0.63 %";
      const char *instead = tp->sign < 0 ? "Take the periodic form (N_CORRECT positive) at THETA 1"
                            : theta_method_theta != 1.0 ? "Give THETA 1 (ICCG_CONV)"
                            : fixed_point ? "Take transient steps (STEADY_CURRENT 0) or Newton (NON_LINEAR 1, "
                                            "NON_LINEAR_METHOD 0)"
                                          : "Give the moving conductor POTENTIAL 0 or 1 (its eddy currents in its "
                                            "edges alone)";
      error_message("**** Element %d of material %d conducts and has an edge on a sliding surface: the time-periodic "
                    "correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 in the periodic form (N_CORRECT positive) "
                    "beside the conducting conductor (CAL_Je 1) of a conductor series of the stator mesh on its own "
                    "current is not available in this build %s: correcting once a period by the period's mean "
                    "offset, it took out little of the eddy current in the conductor, which decays within the "
                    "period (ELMCUR bars on the face under the rotor's field: step losses 5.4 %% off the periodic "
                    "state in the second period and 1.2 %% in the third at THETA 2/3, a run without the correction "
                    "7.4 and 3.0 %%); at THETA 1 in linear and nonlinear runs the correction follows the offset's "
                    "own decay over the period (within 0.78 %%), %s. Job stops. ****\n",
                    v.number, v.material_id, where, why);
      error_message("    %s, give the series CAL_Je 0 (its current given, without eddy currents in it), or run "
                    "without the correction.\n",
                    instead);
      EXIT(1);
    }
    // The correction of the potentials of phases (SOURCE_CORRECTION 0)
    // changes the phases' own unknowns alone (an element of a phase with an
    // edge on a face stops when the phase maps are made): a conductor of no
    // phase on a face keeps its unknowns and the grid's, and its eddy
    // current follows the corrected phases as a conductor off the face
    // does. Stator bars of three phases (POTENTIAL 2) under the turning
    // rotor winding, a plate in the stator's first layer at every phase's
    // place on the face (3e7 S/m), against the last of 60 plain periods:
    // the bars' field within 0.24 % (k phases) and 0.66 % (three phases,
    // N_CORRECT 2) of its peak in the second period at THETA 1, 0.24 /
    // 0.55 % at 2/3, 0.23 / 0.55 % at 1/2, 0.19 / 0.60 % placed back by
    // N_BACK 1 (the plain run 28-30 %), the third period within 0.27 %; the
    // total loss within 1.5 % of its mean in the second period and 0.16 % in
    // the third (the plate's own decay, which no phase correction takes:
    // the same plate one layer off the face 2.0 % and 0.22 %). A plate
    // of the rotor on the face alike at THETA 1 (field 0.09 / 0.71 %, loss
    // 1.4 % in the second period, N_BACK 0 and 1), and below THETA 1 as
    // well since the step after each correction leaves the rotor's face
    // nodes out of its fold and completion of the nodal rows (mixed_gradients
    // in time_periodic_correction.cpp; before, every solve from the first
    // correction on stalled there): against the last of 60 plain periods
    // at the same THETA (the plain run's second period 30 % off), the bars'
    // field within 0.72 % (three phases, N_CORRECT 2) and 0.07 % (k phases)
    // of its peak in the second and third periods at THETA 2/3, 0.97 % and
    // 0.05 % (N_BACK 1) at 1/2, 0.68 % placed back by N_BACK 1 at 2/3; the
    // third period's step losses within 0.37 % of
    // the settled mean loss. Without the scalar potential in the plate
    // (POTENTIAL 0) alike, to the solves' tolerance, since the band's
    // tree (TREE_GAUGE 4) keeps away from conductors' nodes on the faces
    // (tree_gauge.cpp; before, it gauged a gradient that drove the plate's
    // current, and the plain run's plate lost 4.7 times its loss).
    const bool in_phase = [&] {
      const _POLYNOMINAL_INDEX *q = tp->polynominal_index;
      for (int k = 0; q != nullptr && q->prop_index != nullptr && k < q->no_phases * q->no_mat_ids; k++)
        if (q->prop_index[k] == v.material->id) return true;
      return false;
    }();
    if (!in_phase) continue;
    error_message("**** Element %d of material %d conducts and has an edge on a sliding surface: the time-periodic "
                  "correction (N_CORRECT, N_BACK) with TP_EEC_OPTION %d of the potentials of phases "
                  "(SOURCE_CORRECTION 0) is not available in this build beside such elements: it maps each edge of "
                  "a phase onto its images through the edge's own unknowns, and an edge on a sliding face has none "
                  "(its potential is the grid's where the rotor stands). Job stops. ****\n",
                  v.number, v.material_id, tp->option);
    error_message("    Correct the COIL currents instead (SOURCE_CORRECTION 1 or 2), or use the simplified "
                  "correction (TP_EEC_OPTION 1).\n");
    EXIT(1);
  }
  // In steady-current runs the same model (no moving regular mesh) met the
  // settled period of a long plain run as the transient form does, to the
  // digits shown: the second period's current within 0.039 % of the
  // amplitude at every step, the block's mean loss within 0.081 % (N_BACK
  // 1, THETA 1; 0.031 % and 0.002 % with N_BACK 2, 0.060 % and 0.063 % at
  // THETA 2/3), the winding's loss within 0.014 %, with PHI_OPTION 1 without
  // the scalar potential and with the scalar potential under PHI_OPTION 0
  // alike (with PHI_OPTION 1 and the scalar potential the rotor's conductor
  // stops above, with or without the series).
  // With the scalar potential below THETA 1 beside a stator conductor on
  // the face as well: a rotor block passing a stator block on the face under
  // a three-phase winding (THETA 2/3, FITTNESS 1e-6, the blocks apart at the
  // start; the stator's block, one cell thick, holds no nodal potentials,
  // the band's gauge tree reaching its nodes) stalled once the rotor's
  // block had passed the stator's after a correction (40 of the 78 step
  // solves of three periods unconverged with N_BACK 1, the first at a
  // relative residual of 8e-3; the plain run converging throughout). The steps' loads kept a
  // part along the null vectors through the rotor block's face nodes, which
  // the step after each correction balanced along the node's own gradient:
  // that is no null vector where the node stands on the stator block's
  // (whose nodes must keep one value of chi, the block carrying its current
  // on its edges), nor beside the stator's air, where the band's tree ties
  // the node under it to the next one inwards; and after the first
  // correction the THETA 2/3 recursion of the rate carried a part along them
  // into every later step (2.7e-2 of the right-hand side, halving a step).
  // Each step after the first correction now balances the face nodes along
  // the null vectors formed where the rotor stands (face_null_vectors, via
  // time_periodic_correction_balance_face_rows): every one of the 78 and 84
  // step solves converges (N_BACK 1 and 2), and against the last of 120
  // plain periods (the 30th within 4.4e-7 of it) the second period's currents are within
  // 0.003 % (N_BACK 1) and 0.045 % (N_BACK 2) of their amplitude, the
  // rotor block's step losses within 0.41 % and 0.09 % of its mean, the
  // stator block's within 0.06 % and 0.13 %, the third period's all within
  // 0.002 % (the plain run's second period 59, 45 and 14 % off).
  // Near THETA 1/2 beside a stator conductor on the face as well, measured
  // with the rotor-frame form against the last of 120 plain periods (a
  // rotor block passing a stator block on the face under a three-phase
  // winding, N_BACK 1 and 2): the third period's step losses of the rotor's
  // block 6.5 and 5.1 % off its settled mean, the stator's 2.6 and 2.0 %
  // (the plain run 8.8 and 4.8 %), the fourth 0.75 and 0.60 %; N_BACK 4, 6
  // and 8 no better than 3.0 % in the third. What is left falls by some 8
  // times a period, against some 100 at THETA 2/3 (0.03 % in the third
  // period) and 30 at 0.55 (1.0 and 0.64 %; 0.14 % at 0.6). Each block
  // alone on the face settles at THETA 1/2 (the stator's within 0.07 % in
  // the second period), and the pair does not from a start in balance
  // either (the rotor's winding off: the stator's block 1.6 and 1.8 % off in
  // the third period, 0.18 % at 2/3). Counting the rotor block's face
  // stiffness in the grid's rows at N - 2 (1 - THETA), as the other face
  // couplings of the stator's rows are, changed nothing (6.55 %).
  // Up to THETA 0.55 the third period misses the settled one by more than
  // 1 % (THETA 0.52: 5.0 and 4.5 %, the plain run 9.8 %; 0.55: 1.01 and
  // 0.64 %), from 0.56 on it meets it (0.68 and 0.40 %; 0.58: 0.31 and
  // 0.16 %; the runs between 0.5 and 2/3 solved to ICCG_CONV 1e-9, which
  // their plain runs need there): the stop reaches to THETA 0.55.
  // What is left falls by a steady factor of some 9 a period at THETA 1/2
  // (the rotor's block 6.5, 0.75, 0.084 and 0.0093 % off in the third to
  // sixth periods, N_BACK 1). With either block one layer off the face it
  // settles: the rotor's block off it within 0.13 % in the second period,
  // the stator's block behind a layer of air within 0.24 % in the third
  // (the plain run 7.0 %); but the blocks then couple less (the rotor
  // block's settled loss 400 and 24 times smaller), so that this does not
  // tell the face apart from the strength of the coupling. It is not where
  // the blocks stand at the corrections: with the stator's block moved so
  // that they stand apart there, the third period is as far off (8.2 and
  // 9.5 % with the block a quarter and half a sector on). Taking the
  // stator block's rate after a correction from the corrected values
  // changed nothing, and the rotor block's combined with the period
  // start's rate (as the simplified correction does) left the steps after
  // the first correction unsolved (relative residuals of 2e-3 at THETA 1/2).
  constexpr double kSettlingTheta = 0.55;
  if (rotor_form && rotor_full.number != 0 && stator_eddy.number != 0 &&
      theta_method_theta <= kSettlingTheta + 1e-12) {
    error_message("**** Element %d of material %d conducts and has an edge on a sliding surface: the time-periodic "
                  "correction (N_CORRECT, N_BACK) with TP_EEC_OPTION 0 at THETA %g beside an eddy-current conductor "
                  "of the rotor mesh on a face with an eddy-current conductor of the stator mesh on a face as well "
                  "(element %d of material %d) is not available in this build: there what the corrections leave of "
                  "the blocks' error falls by only some 8 times a period (a rotor block passing a stator block on "
                  "the face under a three-phase winding, N_BACK 1 and 2: the third period's step losses of the "
                  "rotor's block 6.5 and 5.1 %% off the periodic state, the stator's 2.6 and 2.0 %%, a run without "
                  "the correction 8.8 and 4.8 %%; 5.0 %% at THETA 0.52, 1.01 %% at 0.55, 0.68 %% at 0.56, 0.03 %% "
                  "at 2/3). Each conductor alone on a face settles at THETA 1/2, and so does the pair with either "
                  "of them one layer off the face, where they couple less (the stator's block behind a layer of "
                  "air: 0.24 %% in the third period); what is left falls by some 9 times a period wherever the "
                  "blocks stand at the corrections. The likely cause is where the rotor's conductor passes the "
                  "stator's on the face: "
                  "the grid unknowns there carry the stator's error, which each correction sets in the grid's "
                  "frame, while the rotor's face values are corrected in its own, and a THETA near 1/2 damps what "
                  "that starts in it too little. Job stops. ****\n",
                  rotor_full.number, rotor_full.material, theta_method_theta, stator_eddy.number, stator_eddy.material);
    error_message("    Run at a THETA above %g (2/3 or 1).\n", kSettlingTheta);
    EXIT(1);
  }
  // A stator conductor on the face whose eddy currents die about as fast as
  // the rotor's (or faster): as the rotor's conductor passes the stator's,
  // the two exchange a part of their state that changes only while they
  // meet, and settles from one passing to the next (a plain run's step
  // losses at the passings settle over several periods where both
  // conductors' own time constants are below a step). The correction sets
  // the stator's part on the grid and the rotor's in the rotor's frame and
  // leaves the phase currents exact (0.005 %), but that part further off
  // than a run without it: a rotor block (sigma 2e6, about 0.45 ms) passing
  // a stator block on the face under a three-phase winding, THETA 1,
  // N_BACK 1, the third period's step losses of the rotor's block off the
  // settled period (a plain run of 120 periods) against the plain run's
  // third period, by the ratio of the estimated time constants
  // (conductor_time_constant: the rotor's block 0.51 ms), stator's to
  // rotor's: 0.69 (sigma 1e6) 32 % against 22 % (N_BACK 2 35 %; THETA 2/3
  // 80 % against 60 %; the fourth to seventh periods 21, 5.1, 3.3 and
  // 0.65 %, the plain run 17, 5.0, 1.9 %: the corrected run settles at the
  // plain run's pace); 1.4 (2e6) 11 % against 3.7 %; 2.1 (3e6) 1.65 %
  // against 0.80 %; with the rotor's block at 1e7, 0.14 (1e6) 343 %
  // against 227 %, 0.42 (3e6) 34 % against 68 % but 37 % against 29 % in
  // the fourth period, 1.4 (1e7) 8.5 % against 7.8 %; at 5e5, 2.8 (1e6)
  // 5.2 % against 5.5 %, in the fourth period 1.38 % against 1.30 %. From
  // 3.5 on the correction stays ahead of the plain run in every period
  // measured (3.5 (5e6): 0.88 % against 3.5 % in the third period, 0.16 %
  // against 0.94 % in the fourth; 4.2: 2.1 % against 17 %; 6.9: 0.45 %
  // against 14 %; 8.3: 2.8 % against 15 %; at THETA 2/3, 3.5: 3.3 %
  // against 13 %, 6.9: 0.87 % against 15 %). Zeroing the correction in the
  // stator's conductor, on its face edges, off them or both, changed the
  // third period's figure by less than a tenth; placing it back by up to
  // six steps (the corrected step before the passing or within it) left
  // 26 to 35 %. The corrected run settles at the plain run's pace there
  // (it is not wrong, only no faster): it warns. A correction of that
  // exchanged part is not built.
  constexpr double kPassingRatio = 3.0;
  if (rotor_form && rotor_slowest.number != 0 && stator_fastest.number != 0 &&
      stator_fastest.tau < kPassingRatio * rotor_slowest.tau) {
    warning_message("**** Warning: element %d of material %d conducts and has an edge on a sliding surface beside an "
                    "eddy-current conductor of the rotor mesh on a face (element %d of material %d, time constant "
                    "about %.3g s); its own time constant (about %.3g s) is less than %g times the rotor's. As the "
                    "rotor's conductor passes the stator's, the two exchange a part of their state that settles only "
                    "from one passing to the next, which the time-periodic correction (N_CORRECT, N_BACK) with "
                    "TP_EEC_OPTION 0 does not estimate: beside such a conductor the corrected run settles no faster "
                    "than a run without the correction and may stay further off for some periods (a rotor block "
                    "passing a stator block on the face under a three-phase winding, THETA 1, N_BACK 1: the third "
                    "period's step losses of the rotor's block 32 %% off the periodic state at a ratio of the time "
                    "constants of 0.69, a run without the correction 22 %%; 11 %% against 3.7 %% at 1.4; 1.65 %% "
                    "against 0.80 %% at 2.1; 0.88 %% against 3.5 %% at 3.5). Run enough periods that the conductors' "
                    "losses repeat from one period to the next, or run without the correction (N_CORRECT 0). ****\n",
                    stator_fastest.number, stator_fastest.material, rotor_slowest.number, rotor_slowest.material,
                    rotor_slowest.tau, stator_fastest.tau, kPassingRatio);
  }
}

namespace {

// A COIL's load is formed once, from its field on its region's interface
// with each mesh at rest: coils move only on their own motions (MOTION 1
// and 4), which have no sliding rotor. Its region's interface in the other
// mesh would keep the coil's field where it stood at the start while the
// rotor moves; and an edge on a sliding face takes the face's grid unknowns
// alone, with no source potential, so that along the face the coil's field
// would not enter at all. Neither has a meaning here.
[[noreturn]] void coil_region_stop(const _FIELD_SOURCE *s, const char *what, int number, int own) {
  error_message("**** COIL source of series %d: %s %d of its reduced-potential region %s. A COIL whose "
                "reduced-potential region or its interface lies in the other mesh or along a sliding surface is "
                "not defined: its load is formed once, from its field on the region's interface with each mesh at "
                "rest (coils move only on motions of their own, MOTION 1 or 4, without sliding surfaces), so that "
                "in the other mesh the coil's field would stay where it stood at the start while the rotor moves, "
                "and the edges on a sliding face take the face's grid unknowns alone, without the coil's source "
                "potential, so that along the face its field would not enter. Take the region in the coil's own "
                "mesh with a layer of total-potential elements between it and the sliding faces, or give the coil "
                "as a conductor source (ELMCUR, SDEFCOIL) in the mesh its IN_ROTOR names. Job stops. ****\n",
                s->SERIES_NO, what, number,
                own == 0 ? "lies in a rotor mesh or along a sliding surface (the coil is on the stator side, IN_ROTOR 0)"
                         : "lies outside the rotor mesh or along a sliding surface (the coil turns with the rotor, "
                           "IN_ROTOR 1)");
  EXIT(1);
}

bool node_elsewhere(const _NODE *n, int own) { return mesh_no_of_node(n) != own || n->sliding_face != 0; }

}  // namespace

void sliding_surface_coil_regions() {
  if (!sliding()) return;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_COIL || s->field.external == nullptr) continue;
    const unsigned region = s->field.external->potential & 3u;
    const int own = s->IN_ROTOR != 0 ? 1 : 0;
    for (int e = 0; e < no_v_elements; e++) {
      const _V_ELEMENT &v = v_elements[e];
      if (((v.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3u) != region) continue;
      bool elsewhere = mesh_no_of_element(&v) != own || (v.flags & V_ELEMENT_FLAG_SLIDING) != 0;
      for (int j = 0; j < v.type->no_nodes && !elsewhere; j++) elsewhere = node_elsewhere(v.nodes[j], own);
      if (elsewhere) coil_region_stop(s, "element", v.number, own);
    }
    // Right after the topology the surface elements are a chain; read back
    // from "mesh_data" they are an array: next_record walks both.
    const _S_ELEMENT *face = s_elements;
    for (int f = 0; f < no_s_elements; f++, face = next_record(face)) {
      if (!is_interface_s_element_of(face, region)) continue;
      for (int j = 0; j < face->type->no_nodes; j++)
        if (node_elsewhere(face->nodes[j], own)) coil_region_stop(s, "node", face->nodes[j]->number, own);
    }
  }
}

namespace {

// A SUFCUR series (on its own current or driven) touches a face in a run
// with the simplified time-periodic correction below THETA 1
// (sliding_correction_repeats_rotor).
bool surface_current_on_face = false;

// The ids of the materials that carry a conductor source's current: the
// domains of element currents, potential-defined and surface-defined coils,
// the parts of a DC current, the conductors that a surface current's
// terminals feed.
std::vector<int> conductor_source_materials(const _FIELD_SOURCE *s) {
  if (s->type == SOURCE_SUFCUR) return surface_current_materials(s);
  std::vector<int> out;
  const _VOLUME_DOMAINS *d = s->type == SOURCE_ELMCUR     ? internal_current_domains(s)
                             : s->type == SOURCE_PHICOIL  ? s->field.phi_coil
                             : s->type == SOURCE_SDEFCOIL ? s->field.s_def_coil
                             : s->type == SOURCE_DCCURR   ? s->field.dc_current
                                                          : nullptr;
  for (int k = 0; d != nullptr && k < d->no_domains; ++k) {
    const _VOLUME_DOMAIN &domain = d->domains[k];
    if (s->type != SOURCE_DCCURR) {
      if (domain.material != nullptr) out.push_back(domain.material->id);
      continue;
    }
    const auto *parts = static_cast<const _DC_CURRENT_PART *>(domain.part);
    for (int p = 0; parts != nullptr && p < domain.no_parts; ++p)
      if (parts[p].mat_property != nullptr) out.push_back(parts[p].mat_property->id);
  }
  return out;
}

// A surface-current source's terminal surfaces (plain or gap layers) lie
// in the mesh its IN_ROTOR names and away from the sliding faces: its
// terminal unknowns and the potentials of its conductor then stay what they
// are at rest. (Its conductor may touch a face: the conductivity terms of
// the elements along the faces are formed at each position.)
void sliding_surface_current_terminals(const _FIELD_SOURCE *s) {
  const _CURRENT_FIX *fix = s->field.current_fix;
  const int own = s->IN_ROTOR != 0 ? 1 : 0;
  for (int k = 0; fix != nullptr && k < fix->count; ++k) {
    const int id = fix->fix_surfaces[k].surface_mat_id;
    for (int f = 0; f < no_input_s_elements; f++) {
      const _S_ELEMENT &face = input_s_elements[f];
      if (face.property_id != id) continue;
      for (int j = 0; j < face.type->no_nodes; j++) {
        const _NODE *n = face.nodes[j];
        if (n->sliding_face == 0 && mesh_no_of_node(n) == own) continue;
        error_message("**** SUFCUR source series ID %d: node %d of its terminal surface %d %s. Job stops. ****\n",
                      s->SERIES_NO, n->number, id,
                      n->sliding_face != 0 ? "lies on a sliding surface"
                      : own == 0       ? "lies in a rotor mesh, but the source has IN_ROTOR 0"
                                       : "lies in the stator mesh, but the source has IN_ROTOR 1");
        EXIT(1);
      }
    }
  }
}

bool circuit_series(const _FIELD_SOURCE *s) {
  if (circuit.flag != 1) return false;
  for (int k = 0; k < circuit.no_series; ++k)
    if (circuit.field_sources[k] == s) return true;
  return false;
}

// Why a driven conductor source may not touch a face, or null. A series of
// a CIRCUIT, or a NETWORK's FEM element, couples its supplies' (loop)
// currents through its load vector, whose grid part is formed at each
// position (interfaces/sliding_face_series). A surface current couples
// through its terminals' unknowns, which stay off the faces; the grid part
// of its current path's flux linkage enters the printed flux linkage. The
// direct-current form (POTENTIAL 4) has no edge unknowns for a face to join
// and stops at input in any sliding run. Nor does the full time-periodic
// correction's block (the faces' h-terms alone) take a series' grid part:
// its matrix would take the series' column and row at each position of the
// period, the row of the next step's old level at the position before. The
// phase forms relate the phases' unknowns by their shift along the face,
// where a series' face edges have none of their own. The simplified
// correction (TP_EEC_OPTION 1) needs no matrix: it combines two solved
// states (every series above), the series' currents (supply or loop
// currents; those feeding a rotor series repeat in the anti-periodic form,
// as the rotor's unknowns), its conductor's edges and nodes off the face by
// its mesh (a surface current's terminal unknowns, held by its terminal
// nodes, with them), and its face edges, which are grid unknowns of the
// stator's positions, with the grid.
// Every step's old level, the grid part of the series' flux linkage and of
// its current's loads included, is formed from the corrected state at the
// rotor's position of that state. Below THETA 1 the first step after each
// correction takes the old level of the rows without rate from the
// uncorrected state (settles_rows_after_correction), the series' grid terms
// of that old level included (sliding_surface_series_old_level_of_state):
// without them the grid rows kept (1 - THETA) times the load of the change
// the correction made to a stator series' current, which THETA 1/2 carries
// on undamped (the stator current of the bars on the face alternated by a
// third of its amplitude from step to step after each correction, the
// second period's loss 3.9 % off, and placed back by an odd N_BACK the
// alternation doubled at each correction). With them the bars of both
// windings on the face meet a long plain run's settled period within 0.7 %
// in the second period at THETA 1, 2/3 and 1/2 alike, placed back by N_BACK
// 1 or 2 within 0.07 % (their field rows have no rate: once no correction
// leaves those rows a residual, the runs do not depend on THETA).
// A SUFCUR series with the rotor's unknowns kept: at THETA 2/3 every solve
// after the first correction stalled (relative residuals 1e-3 to 0.5
// against ICCG_CONV 1e-12; a stator bar on the face on a voltage supply, a
// rotor block on its own current), also with the rows without rate taking
// their old level from the uncorrected state.
// A SUFCUR series on its own current touching a face: below THETA 1 the
// steps after each simplified correction stalled with the rotor's unknowns
// kept (relative residuals of 0.59 in the step after the correction at
// THETA 2/3, decaying by half per step, against ICCG_CONV 1e-12; the
// stator bar alone or the rotor block alone on its own current). The
// settling of the rows without rate broke that step by itself: with the
// correction's change set to zero it stalled alike. It folds the nodal
// potentials of conductor nodes on a face into their edges along gradients
// listed at the last rebuild's position, and along face edges (grid
// unknowns) such a gradient is no null vector of the old level formed at
// the previous position (the right-hand side's part along the face nodes'
// gradients came to 0.2 .. 0.4 of the whole, 1e-10 in the plain steps).
// Without the settling the kept rotor leaves the rows along the face out
// of balance (2e-2, the bar alone). In the anti-periodic form the rotor's
// field repeats over the correction's steps (the rotor turns a pitch, the
// stator's field changes sign), so these runs take the rotor's unknowns as
// repeating: the corrected state is the mean of the period's end and its
// start, the stator's (and the grid's) start taken with the sign, the
// rotor's as it is, which is a combination of two states of the run at one
// position. The conductors along the faces take their rate at the
// corrected state combined alike (sliding_conductor_state_corrected), and
// no row is settled: every step converges (the bar on its own sine current
// and the rotor block on its own constant current, both on the face, at
// THETA 2/3). So with a CIRCUIT or NETWORK in the run, on the SUFCUR
// series or beside it (the currents of supplies or loops that feed rotor
// series repeat with the rotor's unknowns, the others take the sign): a
// stator bar on a sine voltage beside a rotor block on its own current
// came within 0.3 % of a long plain run's settled period in the second
// period (the plain run's offset 7.6 % of the amplitude there), every solve
// converged; the rotor block on a constant voltage beside the bar's own
// current, as the block on its own current. Built for linear runs below
// THETA 1 in the anti-periodic form without N_BACK, whatever drives the
// series, THETA 1/2 included: there the plain steps' solves once stopped
// short (from the 35th step, the bar on its own sine current; from the 8th
// on a sine voltage), and the runs diverged (the bar's loss 1e19 W in the
// 40th period), until each step took the step before's residual out of
// every row of the field (carried_residual). Since then every plain step
// converges, and the settled bar loss lies on the smooth curve of the
// settled loss against THETA (within 0.03 % of its quadratic through
// THETA 0.55, 0.6 and 2/3, which lie 0.75 .. 2.2 % away). The corrected
// runs at THETA 1/2 converge in every solve: the bar on a sine voltage
// within 0.23 % of a long plain run's settled period in the second period
// (the plain run's offset 7.7 %), the bar on its own sine current 2.8 %
// and 0.37 % off in the second and third periods (at THETA 2/3 2.6 % and
// 0.37 %; the plain run's 1.1 % and 0.21 %: a current of its own leaves
// the correction only the bar's eddy currents to take out, and the start
// it combines with the end is the field 0 at the first correction), the
// same with the rotor block on a constant voltage. THETA 1/2 hardly damps
// what the correction's change leaves in the rotor block's fast eddy
// currents (settled within a step at THETA 2/3): beside an ELMCUR bar on a
// sine voltage its current alternates about the settled period from step
// to step after each correction, decaying by about 0.6 a period (its
// amplitude 1.7 % and 0.9 % off in the second and third periods, the
// offset 0.27 % and 0.01 %, the loss 0.42 % and 0.05 %; the plain run's
// offset 51 % and its loss 0.27 % off in the third period).
// Beside an ELMCUR, SDEFCOIL, PHICOIL or DCCURR series of a CIRCUIT on a
// face the same holds, its supply currents taken with the side its series
// lies on: an ELMCUR stator bar on a sine voltage beside the rotor block's
// own current came within 0.33 % of a long plain run's settled period in
// the second period (amplitude, offset and the stator loop's loss; the
// plain run's offset 51 % of the amplitude there), and the rotor block as
// an ELMCUR series on a constant voltage beside the stator bar's SUFCUR
// series on a sine voltage within 0.3 % (the plain run 7.4 % off in its
// offset); every solve of the corrected runs converged.
// Nonlinear runs: see below (with the rows without rate settled after each
// correction as the full correction does the run diverged).
// Placed back (N_BACK), the change formed at the period's end (a
// combination of two states where the rotor stands at the period's start
// and end) is added to the kept solution, where the rotor stands N_BACK
// grid steps earlier: the rows along the face take its misfit there as a
// residual, and every solve of the steps computed again stalled (relative
// residual 0.14 in the first, decaying by half per step; the bar on its
// own current, N_BACK 1, the face conductors' rate at the kept step
// changed as the end's was). The kept step itself, placed back without a
// change, replays the plain run exactly. Nor is there a pair of states to
// combine at the kept step itself: the state one correction span before it
// (where the rotor stood a pitch earlier) lies before the period's start,
// that is before the last correction's jump (before the run's start for
// the first correction), so that their mean would take back part of the
// last change. Refused with N_BACK. Measured again on the bar on its own
// sine current beside the rotor block (its loss settled over 40 plain
// periods): with N_BACK 1 45 of about 60 solves stopped short, with
// N_BACK 2 53 of 66, at THETA 2/3 and 1/2 alike, the first after going
// back at relative residuals of 0.68 to 0.78 (the next at 0.16 and 0.22
// at THETA 2/3, 0.33 at THETA 1/2). Where it comes from (THETA 2/3,
// N_BACK 1): with the change set to zero and no row settled the steps
// computed again replay the plain run exactly; the settling alone (change
// zero) stalls at 0.68; the change without any settling at 0.038 (the
// rotor's unknowns kept) or 0.14 (taken as repeating, the mean of the
// period's end and start added to the kept solution). Its old level in the
// rows without rate, -(1 - THETA) K d at the faces' position of the kept
// solution, has a part along the null vectors of the next position's
// matrix (the air is not gauged); taken there instead as -(1 - THETA) /
// THETA T d with the step's own matrix (the kept solution's level in
// those rows, its solve's residual dropped) the first solve stopped at
// 0.015, and the face nodes' null vectors of the conductors balanced at
// the step's position as well at 0.018. Where the rest lies was not found
// (likely the conductors' rows, whose couplings across the face change
// with the position as well; taking the change there like the rows
// without rate left 0.034).
// The periodic form (positive N_CORRECT) took the mean of the period's
// start and end: it converged, but settled more slowly than no correction
// (the bar on its own current 5.1, 3.1 and 1.8 % off the settled loss in
// its second to fourth periods against the plain run's 1.1, 0.26 and
// 0.10 %). That lay in the mean itself: a transient that decays by a
// factor q per period (0 < q < 1; the offset of a sine switched on, which
// keeps its sign) is left at (1 + q) / 2 of itself instead of q. The bar's
// loss off the settled period fell by 0.59 .. 0.64 per period with it, by
// 0.14 .. 0.55 without, and by 0.13 .. 0.16 with the anti-periodic form,
// whose mean of the end and the start taken with the sign takes such a
// transient out (measured again: 5.1, 3.1 and 1.8 % against 1.1, 0.26 and
// 0.10 %, as before). The form now keeps the state the steps left
// (end_of_period), as it does in every run, with its warning that the run
// settles as without the correction; beside such a series (the bar on its
// own sine current and the rotor block on its own constant current, THETA
// 2/3) the run is the plain run bit for bit (the bar's loss 8.0, 1.1 and
// 0.26 % off the settled period in its first three periods, as the plain
// run's), so it is taken.
// Nonlinear runs (the same bar on its own sine current, ten times as large,
// over saturating iron, Newton, anti-periodic form): the Newton iteration's
// solves stalled from the step after the first correction on (41 of 48
// steps short at THETA 2/3, residuals stuck near 6e-8 of the reference):
// the corrected state is the mean of the period's end and its mirrored
// start, but the nonlinear loads K(x) x taken at it are not the mean of the
// two states' loads, and their misfit in the rows without rate does not lie
// in the range of the matrix at the rotor's next position. With the step
// after each correction taking the mean of the loads as well
// (form_transient_step_rhs) every solve converges, and the bar's loss comes
// 2.9 and 0.34 % off the settled period of a 30-period plain run in the
// second and third periods at THETA 2/3 (the plain steps 1.0 and 0.11 %),
// 3.1 and 0.41 % at THETA 1/2 (0.87 and 0.13 %): as in linear runs, a
// current of its own leaves the correction the bar's eddy currents alone.
// Other nonlinear iterations (fixed point, NON_LINEAR 3, nonlinear network
// elements) carry no residual of the steps. Beside series on their own
// currents alone (no CIRCUIT or NETWORK in the run) the fixed points on
// nonlinear materials take the same steps as Newton's: the bar on its own
// sine current beside the rotor block's own current at THETA 2/3 over the
// saturating iron, NON_LINEAR_METHOD 1 and NON_LINEAR 3, every step's
// losses Newton's to the printed digits (the iron below its knee), and
// with the bar's current six times as large by NON_LINEAR_METHOD 1, every
// solve converging, the bar's loss 19.1, 2.5 and 0.36 % off the settled
// period of a 30-period plain run of that iteration in the first three
// periods (the plain steps 7.9, 1.1 and 0.25 %; Newton's corrected run,
// some of its solves short there, 19.3, 2.6 and 0.36 %). Beside a CIRCUIT
// (the bar on its sine voltage over the saturating iron) NON_LINEAR_METHOD 1
// left 46 of 48 steps short at NON_LINEAR_CONV 1e-8: refused there.
// Nonlinear materials by Newton's iteration alone (the residual the steps
// carry is that of Newton's equations), on the series' own currents or
// beside a CIRCUIT or NETWORK (a bar on a CIRCUIT's sine voltage over
// saturating iron, THETA 2/3 and 1/2: every solve converges, the second
// period within 0.4 % of a 30-period plain run's last; its Newton steps
// stalled where the root lay at a jump of the centre-mode residual until
// they held the centre tangents there).
bool nonlinear_own_currents_built() {
  return calculation.NON_LINEAR == 1 && non_linear_iteration != nullptr && non_linear_iteration->method == 0;
}

bool fixed_point_beside_own_currents_built() {
  // NON_LINEAR_METHOD -1 (the vacuum's reluctivity) did not converge there
  // in 300 passes a step at NON_LINEAR_CONV 1e-8 (47 of 48 steps short, its
  // losses 0.9 % of the largest off Newton's): not taken.
  if ((calculation.NON_LINEAR != 1 && calculation.NON_LINEAR != 3) || non_linear_iteration == nullptr ||
      non_linear_iteration->method < 0)
    return false;
  if (circuit.flag == 1 || network != nullptr) return false;
  for (int k = 0; k < field_sources.no_field_sources; ++k)
    if (field_sources.data[k]->in_circuit != 0) return false;
  return true;
}

bool own_surface_current_unbuilt(const _FIELD_SOURCE *s) {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (s->type != SOURCE_SUFCUR || !transient() || c == nullptr || c->option != 1 || theta_method_theta == 1.0)
    return false;
  if (c->n_back != 0) return true;
  // The periodic form leaves the state as the steps left it.
  return c->sign < 0 && calculation.nonlinear_solution != 0 && !nonlinear_own_currents_built() &&
         !fixed_point_beside_own_currents_built();
}

// What own_surface_current_unbuilt found.
const char *own_surface_current_why() {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c->n_back != 0)
    return "N_BACK (the change formed where the rotor stands at the period's end does not fit the rows along the "
           "face where it stood at the kept step: the steps computed again stalled, 45 of about 60 solves stopping "
           "short with N_BACK 1 and 53 of 66 with N_BACK 2 at THETA 2/3 and 1/2, the first after going back at a "
           "relative residual of 0.7)";
  return "a nonlinear iteration other than Newton's beside a CIRCUIT or NETWORK or on nonlinear network elements "
         "(the bar on a CIRCUIT's sine voltage over saturating iron by NON_LINEAR_METHOD 1: 46 of 48 steps short at "
         "NON_LINEAR_CONV 1e-8), or by NON_LINEAR_METHOD -1 (the fixed point with the vacuum's reluctivity did not "
         "converge beside such a series: 47 of 48 steps short at NON_LINEAR_CONV 1e-8, its losses 0.9 % of the "
         "largest off Newton's); NON_LINEAR 1 with NON_LINEAR_METHOD 0 is built, and beside series on their own "
         "currents alone NON_LINEAR_METHOD 1 and NON_LINEAR 3";
}

// An eddy-current conductor anywhere in the run: a volume element of a
// conducting material, a surface element of an impedance or thin-conductor
// sheet, or the dielectric analysis's rates.
bool eddy_conductors_in_run() {
  if (calculation.dielectric != 0) return true;
  for (int e = 0; e < no_v_elements; e++) {
    const _MAT_PROPERTY *m = v_elements[e].material;
    if (m != nullptr && (m->sigma != nullptr || m->t_depend_sigma != nullptr)) return true;
  }
  for (int e = 0; e < no_s_elements; e++) {
    const _S_ELEMENT &s = s_elements[e];
    if (s.property_type == S_ELEMENT_IMPEDANCE || s.property_type == S_ELEMENT_THIN_CONDUCTOR) return true;
  }
  return false;
}

// The periodic full correction beside a series of the stator mesh on a face
// takes the field rows balanced at the correcting position
// (time_periodic_correction.cpp, balanced_at_correcting_position): what it
// does not cover, or null.
const char *periodic_series_on_face_unbuilt(const _TIME_PERIODIC_CORRECTION *c) {
  // Nonlinear runs: balanced where the rotor stands at the correcting step,
  // with the tangents of that step's state taken N times (no eddy-current
  // conductor, NON_LINEAR 1), a winding's bars on the face over saturating
  // iron (B-H table of 400 points, every Newton iteration converged, the
  // long plain run's last two periods 1.6e-4 of the amplitude apart) came
  // out of the second period with the amplitude within 0.09 % and the loss
  // within 0.16 %, but 2.9 % (THETA 1) and 2.8 % (THETA 2/3) of the
  // amplitude as offset where the first-order rule leaves 2.6 and 2.1 %
  // (1.1 % against 2.3 % where the iron saturated less): the differential
  // inductance changes with the current over the period, and the one change
  // of the current sets the offset's flux right only where it meets its
  // harmonic mean. Summed over the period, as in other nonlinear runs, the
  // tangents would go with the couplings across the face summed as well,
  // which left a fifth of the offset in linear runs
  // (balanced_at_correcting_position).
  if (calculation.NON_LINEAR != 0 || calculation.nonlinear_solution != 0)
    return "the periodic form (N_CORRECT positive) in a nonlinear run (with nonlinear materials or network "
           "elements the correction's matrix sums their tangents over the period's states; taken at the "
           "correcting step alone they left 2.9 % of a winding's current amplitude as offset in the second period "
           "on saturating iron, more than a linear run leaves; the anti-periodic form, N_CORRECT negative, is built "
           "there)";
  if (eddy_conductors_in_run())
    return "the periodic form (N_CORRECT positive) beside eddy-current conductors (the correction balances the "
           "field where the rotor stands at the correcting step only where the supplies' currents alone carry the "
           "state; with the couplings across the face summed over the period, as beside conductors, it took out "
           "only four fifths of a winding's offset per correction)";
  // Placed back by N_BACK the correction stands at the kept step, whose
  // offset is not the period's mean: with one free current the correction
  // follows the offset's own course over the period (the run's one mode,
  // time_periodic_correction.cpp, offset_mode_row); with several it would
  // need as many courses, one per current, which are not built.
  if (c->n_back != 0 && !time_periodic_single_free_current())
    return "the periodic form (N_CORRECT positive) with N_BACK beside more than one free current (several voltage "
           "supplies, or a NETWORK of several loop currents, capacitors, switches, variable resistors or nonlinear "
           "elements: the correction placed back follows the offset's course over the period for one free current "
           "only; with the period's mean the winding's inductance, which changes as the rotor's slots pass its "
           "bars, and the offset's decay over the period left one winding 1.8 and 3.7 % of its current's amplitude "
           "as offset in the second period, placed back by 1 and 2 steps; the anti-periodic form, N_CORRECT "
           "negative, or the periodic form without N_BACK is built there)";
  return nullptr;
}

const char *driven_on_face_unbuilt(const _FIELD_SOURCE *s) {
  const bool by_network = !circuit_series(s);
  if (s->type != SOURCE_ELMCUR && s->type != SOURCE_SDEFCOIL && s->type != SOURCE_PHICOIL &&
      s->type != SOURCE_DCCURR && s->type != SOURCE_SUFCUR)
    return "a CIRCUIT or NETWORK drives the source (ELMCUR, SDEFCOIL, PHICOIL, DCCURR and SUFCUR series only)";
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  const bool surface = s->type == SOURCE_SUFCUR;
  if (c == nullptr) return nullptr;
  if (c->option == 1 && (!surface || theta_method_theta == 1.0 || !own_surface_current_unbuilt(s))) return nullptr;
  // The full correction takes the series' coupling to the grid at each
  // step's position, its old level's terms included
  // (accumulate_face_series_terms): built for a series of the stator mesh
  // on a CIRCUIT or a NETWORK in the anti-periodic form, at any THETA, also
  // with N_BACK. The stator bars on the face on a voltage supply meet the
  // settled period of a long plain run in the second period within 0.15 %
  // in the current's amplitude and offset and the bars' loss: at THETA 1,
  // at THETA 2/3 and 1/2, placed back by N_BACK 1 or 2, and on a NETWORK,
  // whose loop current takes the supply's place.
  // The periodic form (positive N_CORRECT) takes the offset out of the
  // drift of the period, N H p = R (x_N - x_0): the period's mean of the
  // offset's current, first order in the period over the winding's time
  // constant. In a linear run without eddy-current conductors its field
  // rows are balanced where the rotor stands at the correction
  // (balanced_at_correcting_position). With the couplings across the face
  // summed over the period the rotor took one field for every position
  // against the stator's field of the offset turning through it, and the
  // correction left a fifth of the offset (its mean current 460, 97, 21 A
  // over the first three periods, the plain run's 460, 409, 365 A; the
  // second period's loss 1.7 % off). Beside eddy-current conductors the
  // couplings stay summed (their own rows hold the state), as in nonlinear
  // runs: refused there.
  // The mean is not the corrected step's offset: the offset's flux decays
  // over the period, and the winding's inductance changes by several per
  // cent as the rotor's slots pass the bars (the plain run's offset gives it
  // between 0.968 and 1.078 of its harmonic mean over the positions). The
  // bars on the face on a voltage supply, THETA 1: the mean left 1.0 % of
  // the current's amplitude as offset in the second period without N_BACK
  // (the decay's overshoot of 2.3 % and the inductance at the period's end
  // nearly cancelling), 1.8 and 3.7 % placed back by N_BACK 1 and 2 (loss
  // 0.9 and 2.7 % off); the correction scaled by 0.976, 0.945 and about 0.88
  // would have met the settled period. Neither the rewind (a zero
  // correction placed back repeats the plain run's currents exactly) nor
  // the series' couplings (taken at the kept position alone the figures
  // stay to the digits shown: the grid is in the stator's frame) is the
  // cause. With one free current (a CIRCUIT's one voltage supply, a
  // NETWORK's one loop current) the run has one state, so the offset is one
  // mode: the correction follows it over the period (one more solve per
  // step, time_periodic_correction.cpp, offset_mode_row) and takes it out
  // whole at the step it is placed on. The same bars then meet the settled
  // period of a long plain run in the second period to its own offset
  // (0.145 % of the amplitude after 50 periods of a time constant near 9):
  // amplitude within 0.004 %, loss 0.000 %, with N_BACK 0, 1 and 2 at THETA
  // 1 and on a NETWORK alike (the next correction is 1e-13 of the first);
  // at THETA 2/3 and 1/2 the next correction is 1.3 % and 0.14 % of the
  // first, the second period within 0.38 % (2/3) and 0.14 % (1/2) in every
  // figure. With several free currents the mean is taken as before, and
  // N_BACK stays refused there.
  // A SUFCUR series of the stator mesh couples through its terminals, off
  // the face; its conductor on the face is an eddy-current conductor of the
  // stator there, whose face edges' terms the full correction takes at each
  // step (accumulate_face_conductor_terms): built in the anti-periodic form
  // (the periodic form stays refused beside eddy-current conductors). The
  // bar on the face on a sine voltage meets the settled period of a long
  // plain run in the second period within 0.02 % in the current's amplitude
  // and offset and the bar's loss at THETA 1 and 2/3, placed back by N_BACK
  // 1 or 2 as well, on a NETWORK alike (at THETA 1/2 within 0.2 %, placed
  // back within 0.6 %); on its own sine current the bar's loss within
  // 0.15 % at THETA 2/3. Below THETA 1
  // the conductor's face nodes need their face edges on the grid positions
  // (sliding_surface_face_conductor_nodes_on_grid).
  // A series of the rotor mesh on a face: its face edges take the grid
  // unknowns where the rotor stands at each step, so that the field of its
  // own current on those edges turns with the rotor, while the correction
  // changes the grid unknowns by one value in the stator's frame over the
  // period. Measured with the stop bypassed, the rotor's bars alone on the
  // face on a constant voltage under the stator winding's field (anti-
  // periodic form, every solve converged): where the rotor winding's time
  // constant is below a step its current follows the field and the second
  // period met the settled period of a long plain run within 0.1 %; with a
  // time constant near seven periods (the plain run's rotor current 74 %
  // off its settled mean in the second period) the second period's rotor
  // current stayed 54, 46 and 42 % off with N_BACK 0, 1 and 2 (its loss 79,
  // 70 and 66 %) at THETA 1, alike at THETA 2/3, where the same bars one
  // layer off the face met it within 0.3 %. Measured again since a rotor
  // conductor's face values are corrected in the rotor's frame (the bars'
  // sigma 3e7, 1/300 V, the stator's winding off the face on its supply;
  // the plain run's rotor current 68 % off its settled mean of 1457 A in
  // the second period, its loss 88 %): 44, 38 and 37 % off with N_BACK 0, 1
  // and 2 (loss 68, 61 and 60 %), THETA 1 and 2/3 alike, while the stator's
  // offset went (0.1 to 0.3 % of its amplitude). The first correction moved
  // the rotor current by 42 A (630 A in the step after it, the plain run's
  // 588 A). The field rows balanced at the correcting position, as in the
  // periodic form, left it 36 to 39 % off; with the series' couplings to
  // the grid taken at that position alone as well, 53 to 58 %. The correction changed the rotor
  // current by a third of what the settled state asks: the correction's
  // matrix takes the grid part of the rotor's old flux linkage where the
  // rotor stands at each step and with the grid's anti-periodic sign, but
  // the steps take it where the rotor stood before, and over the period
  // that part sums to nothing for one change of the grid unknowns. Summed so,
  // the correction changed the rotor current by 4.1e5 A where the settled
  // state asked 3.9e5 A, yet the first step after it gave 61 % of that back
  // (7 % off the face) and the second period's rotor current stayed 10 to
  // 21 % off (N_BACK 0 to 2, THETA 1 and 2/3): the correction's grid unknowns hold
  // the field of the rotor current's change averaged over the rotor's
  // positions, not the field at its bars, and the winding's flux linkage
  // jumps by the difference in that step. A correction that carries the
  // rotor's field on the grid in the rotor's frame is not built.
  const char *periodic_unbuilt = c->sign > 0 ? periodic_series_on_face_unbuilt(c) : nullptr;
  const bool full_built =
      c->option == 0 && (!surface || c->sign < 0) && s->IN_ROTOR == 0 && periodic_unbuilt == nullptr;
  if (full_built) return nullptr;
  static char why[1600];
  const char *who = by_network ? "NETWORK" : "CIRCUIT";
  if (c->option == 1 && surface)
    std::snprintf(why, sizeof why,
                  "a %s drives the surface current in a run with the time-periodic correction (N_CORRECT, N_BACK) "
                  "at THETA %g with %s (the simplified correction is built for SUFCUR series at THETA 1, and below it "
                  "without N_BACK: in the anti-periodic form, N_CORRECT negative, and in the periodic form, which "
                  "leaves the state as the steps left it)",
                  who, theta_method_theta, own_surface_current_why());
  else if (c->option != 0)
    std::snprintf(why, sizeof why,
                  "a %s drives the source in a run with the time-periodic correction (N_CORRECT, N_BACK) with "
                  "TP_EEC_OPTION %d (the simplified correction, TP_EEC_OPTION 1, is built for them, and the full "
                  "one, TP_EEC_OPTION 0, for ELMCUR, SDEFCOIL, PHICOIL, DCCURR and SUFCUR series of the stator mesh "
                  "in the anti-periodic form, N_CORRECT negative, and for all but SUFCUR in the periodic form of "
                  "linear runs without eddy-current conductors, with N_BACK beside one free current only)",
                  who, c->option);
  else
    std::snprintf(why, sizeof why,
                  "a %s drives the source in a run with the time-periodic correction (N_CORRECT, N_BACK) with "
                  "TP_EEC_OPTION 0 and %s (the full correction is built for ELMCUR, SDEFCOIL, PHICOIL, DCCURR and "
                  "SUFCUR series of the stator mesh in the anti-periodic form, N_CORRECT negative, and for all but "
                  "SUFCUR in the periodic form of linear runs without eddy-current conductors, with N_BACK beside "
                  "one free current only)",
                  who,
                  s->IN_ROTOR != 0
                      ? "the series in the rotor mesh (the field of its current on its face edges turns with the rotor, "
                        "which one change of the grid unknowns over the period does not follow: a rotor winding of a "
                        "time constant near seven periods on the face, on a constant voltage, kept its current 37 to "
                        "44 % off the settled period in its second period (a plain run 68 %), N_BACK 0 to 2, where "
                        "the same bars off the face came within 0.3 %)"
                  : periodic_unbuilt != nullptr ? periodic_unbuilt
                                                : "a SUFCUR series in the periodic form (N_CORRECT positive)");
  return why;
}

}  // namespace

// A conductor source's current, its terminal potentials and its
// regularization live in the elements of its conductor, in the mesh its
// IN_ROTOR names: they stay what they are at rest whatever the rotor's
// position. So do its element loads; where the conductor has edges on a
// sliding face, those edges take their loads through the grid unknowns of
// the face at the present position (interfaces/sliding_face_steps), as a
// magnet's do. A surface current's load lies on its terminal unknowns,
// which stay off the faces; its conductor is an ordinary conductor there.
// A series of a CIRCUIT or a NETWORK's FEM element couples its currents to
// the field through its load vector as a column of the system; its entries
// on the grid unknowns, which move with the rotor, are formed at each
// position (a surface current's column lies on its terminals; the flux
// linkage of its current path takes its grid part). Other driven conductors
// stay off the faces (driven_on_face_unbuilt).
bool sliding_correction_repeats_rotor() {
  // own_surface_current_unbuilt stopped every other such run right after
  // the mesh was read.
  return surface_current_on_face && sliding();
}

void sliding_surface_conductor_sources() {
  if (!sliding()) return;
  // Below THETA 1 with the simplified correction a SUFCUR series on a face
  // has the rotor's unknowns taken as repeating (sliding_correction_repeats_rotor);
  // an ELMCUR, SDEFCOIL, PHICOIL or DCCURR series of a CIRCUIT or NETWORK on a
  // face beside it then takes them so as well, its supply or loop currents
  // with the side its series lies on.
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type == SOURCE_SUFCUR) sliding_surface_current_terminals(s);
    const std::vector<int> materials = conductor_source_materials(s);
    const bool rotor = s->IN_ROTOR != 0;
    for (int e = 0; e < no_v_elements; e++) {
      const _V_ELEMENT &v = v_elements[e];
      if (v.material == nullptr || std::find(materials.begin(), materials.end(), v.material->id) == materials.end())
        continue;
      bool on_face = (v.flags & V_ELEMENT_FLAG_SLIDING) != 0;
      for (int j = 0; j < v.type->no_nodes && !on_face; j++) on_face = v.nodes[j]->sliding_face != 0;
      const char *unbuilt = on_face && s->in_circuit != 0 ? driven_on_face_unbuilt(s) : nullptr;
      const _TIME_PERIODIC_CORRECTION *tp = time_periodic_correction;
      if (on_face && s->type == SOURCE_SUFCUR && transient() && tp != nullptr && tp->option == 1 &&
          theta_method_theta != 1.0)
        surface_current_on_face = true;
      if (on_face && s->in_circuit == 0 && own_surface_current_unbuilt(s)) {
        error_message("**** Element %d of the conductor of source series %d touches a sliding surface: a SUFCUR "
                      "series on its own current beside a sliding face with the simplified time-periodic correction "
                      "(TP_EEC_OPTION 1) at THETA %g is not available in this build with %s (it is built at THETA "
                      "1, and below it without N_BACK: in the anti-periodic form, N_CORRECT negative, and in the "
                      "periodic form, which leaves the state as the steps left it). Job stops. ****\n",
                      v.number, s->SERIES_NO, theta_method_theta, own_surface_current_why());
        EXIT(1);
      }
      if (unbuilt != nullptr) {
        error_message("**** Element %d of the conductor of source series %d touches a sliding surface, and %s: "
                      "the coupling of such a driven conductor's current to the grid unknowns of a sliding face is "
                      "not available in this build (ELMCUR, SDEFCOIL, PHICOIL, DCCURR and SUFCUR series of a "
                      "CIRCUIT or NETWORK may touch the face in static, transient and AC runs). Job stops. ****\n",
                      v.number, s->SERIES_NO, unbuilt);
        EXIT(1);
      }
      if ((mesh_no_of_element(&v) != 0) != rotor) {
        // Also where the rest of the conductor lies in the named mesh: its
        // current would cross a sliding face. A source and its supply stand
        // on one side (IN_ROTOR), and the face joins the two meshes' vector
        // potentials alone: each mesh keeps its own scalar potential (the
        // grid's nodal unknowns are never used), which leaves the face
        // without normal current, so no current crosses a face.
        error_message("**** Element %d of the conductor of source series %d lies in the %s mesh, but the source "
                      "has IN_ROTOR %d: a conductor source's current flows in the one mesh its IN_ROTOR names, and "
                      "a current across a sliding surface is not defined (the surface joins the two meshes' vector "
                      "potentials alone: each mesh keeps its own scalar potential, which leaves the face without "
                      "normal current). Give the IN_ROTOR of the mesh the conductor lies in, or keep the whole "
                      "conductor in one mesh. Job stops. ****\n",
                      v.number, s->SERIES_NO, rotor ? "stator" : "rotor", s->IN_ROTOR);
        EXIT(1);
      }
    }
  }
  refuse_unbalanced_simplified_sliding_correction(time_periodic_correction, true);
}

// With the electric scalar potential (POTENTIAL 2 or 3) each mesh's
// conductors carry a potential of their own, which the sliding face does
// not join (the grid's nodal unknowns are never used; the face joins the
// vector potentials alone): no current crosses the face. A conductor going on across the
// face (conducting elements of both meshes meeting at a face node where the
// meshes stand in the mesh file) then gave B 12 .. 35 % of its eddy
// currents' effect off the same conductor meshed in one piece (a surface
// current's conductor meeting another source's across the face: B up to
// 5 % off). Such runs stop here, once every mesh has been read.
void sliding_surface_crossing_conductors(const _MESHED_MODEL *models) {
  if (!sliding() || !(transient() || calculation.AC != 0) || Phi_gauge0 != 0) return;
  struct FaceNode {
    const _NODE *node;
    const _V_ELEMENT *element;
  };
  // A conductor source's own conductor going on across a face stops in
  // sliding_surface_conductor_sources, with its series named; the
  // conductors of a source meeting another conductor across a face (of
  // another source or none) stop here, as they would carry none of the
  // current that crosses there either.
  std::vector<std::vector<int>> sourced;
  for (int k = 0; k < field_sources.no_field_sources; ++k)
    sourced.push_back(conductor_source_materials(field_sources.data[k]));
  auto one_conductor = [&](int a, int b) {
    for (const std::vector<int> &ids : sourced)
      if (std::find(ids.begin(), ids.end(), a) != ids.end() && std::find(ids.begin(), ids.end(), b) != ids.end())
        return true;
    return false;
  };
  std::vector<FaceNode> side[2];
  for (const _MESHED_MODEL *m = models; m != nullptr; m = m->next)
    for (int e = 0; e < m->no_v_elements; e++) {
      const _V_ELEMENT &v = m->v_elements[e];
      if (v.material == nullptr || v.material->sigma == nullptr) continue;
      for (int j = 0; j < v.type->no_nodes; j++) {
        const _NODE *n = v.nodes[j];
        if (n->sliding_face != 0) side[mesh_no_of_node(n) != 0 ? 1 : 0].push_back({n, &v});
      }
    }
  if (side[0].empty() || side[1].empty()) return;
  std::sort(side[0].begin(), side[0].end(), [](const FaceNode &a, const FaceNode &b) { return a.node->x < b.node->x; });
  const double d = distance_for_judgement;
  for (const FaceNode &r : side[1]) {
    auto it = std::lower_bound(side[0].begin(), side[0].end(), r.node->x - d,
                               [](const FaceNode &a, double x) { return a.node->x < x; });
    for (; it != side[0].end() && it->node->x <= r.node->x + d; ++it) {
      const _NODE *a = it->node, *b = r.node;
      if (std::abs(a->y - b->y) > d || std::abs(a->z - b->z) > d) continue;
      if (one_conductor(it->element->material_id, r.element->material_id)) continue;
      error_message("**** Element %d of material %d (stator) and element %d of material %d (rotor) conduct and "
                    "meet at node %d on a sliding surface: with POTENTIAL %d the eddy current cannot cross a "
                    "sliding surface, so a conductor going on across the face is not defined (the surface joins "
                    "the two meshes' vector potentials alone: each mesh keeps its own scalar potential, which "
                    "leaves the face without normal current; the current that should cross is left out, B off "
                    "the conductor meshed in one piece by 12 .. 35 %% of its eddy currents' effect). Keep a layer of air on one side of the surface, or the "
                    "whole conductor in one mesh. Job stops. ****\n",
                    it->element->number, it->element->material_id, r.element->number, r.element->material_id,
                    a->number, Direct_Current != 0 ? 4 : 2 + Potential_in_reduced_region);
      EXIT(1);
    }
  }
  // The test above sees the meshes where the mesh file puts them; as the
  // rotor moves, conductors of the two meshes that both touch a face may
  // come to meet at other positions, where the current that should cross
  // there is left out. Told, naming the first such pair.
  // The first element of each conducting material on each side.
  std::vector<const _V_ELEMENT *> first[2];
  for (int k = 0; k < 2; k++)
    for (const FaceNode &f : side[k]) {
      bool seen = false;
      for (const _V_ELEMENT *e : first[k]) seen = seen || e->material_id == f.element->material_id;
      if (!seen) first[k].push_back(f.element);
    }
  for (const _V_ELEMENT *rotor_element : first[1])
    for (const _V_ELEMENT *stator_element : first[0]) {
      const FaceNode s0{nullptr, stator_element}, r{nullptr, rotor_element};
      if (one_conductor(s0.element->material_id, r.element->material_id)) continue;
      warning_message("Sliding surface: conducting material %d (stator, element %d) and conducting material %d "
                      "(rotor, element %d) both touch a sliding surface; they do not meet where the meshes stand "
                      "in the mesh file, but with POTENTIAL %d the eddy current cannot cross the surface: at "
                      "positions where the rotor brings them together the current that would cross there is "
                      "left out. Keep a layer of air on one side of the surface.\n",
                      s0.element->material_id, s0.element->number, r.element->material_id, r.element->number,
                      Direct_Current != 0 ? 4 : 2 + Potential_in_reduced_region);
      return;
    }
}
