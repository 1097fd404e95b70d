// Conducting elements along the sliding faces: the conductivity terms of
// their edges on a face, whose values are weighted sums of the grid
// unknowns. A thin-conductor sheet with an edge on a face is one of them:
// its record is the sheet's conductivity products times THICK (the stored
// system takes them among its unknowns off the faces), it stands in its
// mesh (no motion terms) and takes its mesh's slip in AC runs. A sheet on
// the face under a magnet sliding over it, whose terms were formed once,
// lost 2.6 times what the same sheet with the face a cell above it lost by
// the eighth step; formed here it meets that sheet within 0.7 % at 8 cells
// along the period and 0.15 % at 16. The stored system holds the element's couplings between its own
// unknowns only; every coupling that involves a grid unknown changes with
// the edge potentials and is added to the sliding block at each position.
//
// Transient runs: the eddy current of such an element is sigma (dA/dt +
// grad V) in the element's own frame, so the rate of an edge on the face is
// (a_new - a_old) / dt with a_new taken through the potentials of the
// step's position and a_old through those of the previous step's position.
// The step matrix takes c / dt on the new potentials; the right-hand side
// takes c / dt times the old edge values of the element (its old potentials
// applied to the previous solution), tested with the new potentials; the
// couplings of two of the element's own unknowns are those of the stored R.
// Below THETA 1 the old level of a face edge's row is the element's
// equation tested where the faces stood at the step's start (as R's block
// tests the h-terms); its rate part tested there differs from the test at
// the new position by (1 - theta) (E_old - E_new)^T c rate, which takes the
// rate at the step's start (the one the steps imply): an error of dt^2, so
// THETA 1/2 stays second order.
// AC runs: the rotor stands, so j omega c (times the element's slip) enters
// the block as the stored system holds it.
// Conductors whose conductivity follows the temperature (TEMP_DEPEND) have no
// stored record in time-domain runs: theirs is formed at each step's
// temperatures, as the rest of such an element is (analysis/
// variable_conductivity), and used for both levels of the step; below THETA
// 1 the motion terms of R's block stay those of the step before, and their
// change enters through the present potentials
// (add_varying_motion_change_level).
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/element_scatter.h"
#include "dofs/potential.h"
#include "dofs/regular_mesh_grid.h"
#include "dofs/upwind_potentials.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "interfaces/sliding_face.h"
#include "materials/mat_property.h"
#include "mesh/element_temperature.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh_io/element_matrix_records.h"
#include "motion/motion.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "solvers/sparse_matrix.h"
#include "input/source_records.h"
#include "boundary/impedance_boundary.h"
#include "boundary/thin_conductors.h"
#include "mesh/s_elements.h"

namespace {

enum Pair { EDGE_EDGE, NODE_EDGE, NODE_NODE };

constexpr int MAX_LOCAL = 54 + 27;

// One conducting element along a face: its place in v_elements, its local
// edge and node counts (nodes only when the conductors carry the scalar
// potential), and its packed conductivity record (times its slip factor).
// A thin-conductor sheet with an edge on a face is one as well: its
// `element` then counts on past the volume elements (no_v_elements + its
// place in input_s_elements), which keeps the list sorted by it.
struct Conductor {
  int element;
  int ne, nn;
  long first;   // of its record in `records`
  bool varies;  // formed at each step's temperatures
  const _S_ELEMENT *sheet = nullptr;
};

struct State {
  bool listed = false;
  std::vector<Conductor> conductors;
  std::vector<double> records;
  // The records as the step before formed them (conductors that follow
  // their temperature), and the solution the step starts from.
  std::vector<double> records_before;
  const double *x_start = nullptr;
  // That change on the step's start values in the face edges' local rows
  // (MAX_LOCAL apart; empty: none), which the rate the step implies takes.
  std::vector<double> motion_change;
  // The local values of each conductor at the previous step (potentials of
  // the previous position applied to the previous solution), MAX_LOCAL apart.
  std::vector<double> old_values;
  bool old_kept = false;
  // THETA below 1: the step before's conductivity residual of each
  // conductor (MAX_LOCAL apart) at the step's start, its rows tested where
  // the faces stood then (sparse over the unknowns), the length of the step
  // that the kept values closed (0: none yet), the values of the step
  // before, and scratch.
  std::vector<double> old_rate, values_before, rate_difference;
  std::vector<std::pair<int, double>> old_rate_load;
  bool rate_kept = false;
  double level_dt = 0.0;
  bool held = false;  // hold_sliding_conductor_old_values
  // keep_sliding_conductor_rewind_state: old_values, old_rate, level_dt.
  std::vector<double> rewind_values, rewind_rate;
  double rewind_dt = 0.0;
  bool rewind_kept = false;
  // sliding_conductor_state_corrected and sliding_conductor_period_starts:
  // the uncorrected solution, the signs of the period's start, the rate at
  // the period's start, and scratch.
  std::vector<double> uncorrected, period_rate, uncorrected_values;
  double stator_sign = 1.0, rotor_sign = 1.0;
  bool corrected = false, period_starts = false;
  // false: sliding_conductor_rate_of_solved_state, the solved state's rate alone.
  bool combine = true;
  // sliding_conductor_rotor_state_after_correction: the rotor's state, its
  // conductors' values on it (empty: none pending), and scratch.
  std::vector<double> rotor_state, rotor_values;
  // The rotor's state that the step being formed took (empty: none).
  std::vector<double> step_rotor_state;
  // The full correction beside a rotor's conductor on a face: the local
  // values at the period's start, and the potentials of each conductor's
  // face unknowns where the rotor stands at the correcting step (local
  // unknown k * MAX_LOCAL + i: its variables map_heads[.] .. map_heads[. + 1]).
  std::vector<double> period_start_values, period_end_values, period_potential_sums;
  std::vector<int> map_heads, map_unknowns;
  std::vector<double> map_weights;
};

State state;

bool on_a_face(const _V_ELEMENT &v) { return (v.flags & V_ELEMENT_FLAG_SLIDING) != 0; }
bool conducts(const _V_ELEMENT &v) { return v.material != nullptr && v.material->sigma != nullptr; }
// Time-domain runs store no conductivity record of a temperature-dependent
// conductor (AC runs store it at the element's temperature).
bool follows_temperature(const _V_ELEMENT &v) {
  return calculation.TEMP_DEPEND != 0 && calculation.AC == 0 && (v.material->flags2 & MAT_FLAG2_T_DEPEND_MASK) != 0;
}

// The factor of every value of an element's record.
double record_factor(const Conductor &c) {
  return (c.sheet != nullptr ? s_element_slip_factor(*c.sheet) : element_slip_factor(v_elements[c.element])) *
         region_multi;
}

// The volume element of a conductor (null: a sheet).
const _V_ELEMENT *volume_of(const Conductor &c) { return c.sheet != nullptr ? nullptr : &v_elements[c.element]; }

// The mesh a conductor lies in (0: the stator's).
int mesh_of(const Conductor &c) {
  return c.sheet != nullptr ? mesh_no_of_node(c.sheet->nodes[0]) : mesh_no_of_element(&v_elements[c.element]);
}

// The speed term of a conductor moving on its regular mesh (steady-current
// runs); a sheet stands in its mesh.
double speed_term(const Conductor &c) {
  return c.sheet != nullptr ? 0.0 : get_delta_time_inverse(&v_elements[c.element]);
}

// A varying conductor's record at its element's present temperature.
void form_varying_record(const Conductor &c) {
  const _V_ELEMENT &v = v_elements[c.element];
  const int m = (c.ne + c.nn) * (c.ne + c.nn + 1) / 2;
  // The element's own layout (edges, then its nodes when the scalar is not
  // gauged away) starts with this record's values.
  double K[MAX_LOCAL * (MAX_LOCAL + 1) / 2];
  _LinearProperty local;
  element_conductivity_matrix(&v, element_conductivity(&v, &local), K, MAX_LOCAL * (MAX_LOCAL + 1) / 2);
  const double factor = record_factor(c);
  double *record = state.records.data() + c.first;
  for (int j = 0; j < m; j++) record[j] = K[j] * factor;
}

// The stored conductivity records of the volume conductors listed (slot:
// each element's place in the list, -1 none).
void read_volume_records(const std::vector<int> &slot) {
  // Room for the varying conductors' records, formed at each step.
  for (Conductor &c : state.conductors) {
    if (!c.varies) continue;
    const int n = c.ne + c.nn;
    c.first = static_cast<long>(state.records.size());
    state.records.resize(state.records.size() + static_cast<size_t>(n * (n + 1) / 2), 0.0);
  }
  const int capacity = MAX_LOCAL * (MAX_LOCAL + 1) / 2;
  std::vector<double> K(static_cast<size_t>(capacity));
  if (ffile_open(ffile_element_c_matrices, "r") == nullptr) EXIT(1);
  int number = 0, m = 0;
  while (read_element_matrix_record(ffile_element_c_matrices, &number, &m, K.data(), capacity, no_v_elements) == 1) {
    const int k = slot[static_cast<size_t>(number - 1)];
    if (k < 0) continue;
    Conductor &c = state.conductors[static_cast<size_t>(k)];
    if (c.varies) continue;
    const int n = c.ne + c.nn;
    if (m != n * (n + 1) / 2) {
      error_message("*** Error: record of element %d in %s has %d values, its element type %d. Job stops.\n",
                    v_elements[c.element].number, ffile_element_c_matrices->name, m, n * (n + 1) / 2);
      EXIT(1);
    }
    c.first = static_cast<long>(state.records.size());
    const double factor = record_factor(c);
    for (int j = 0; j < m; j++) state.records.push_back(K[static_cast<size_t>(j)] * factor);
  }
  ffile_close(ffile_element_c_matrices);
  for (const Conductor &c : state.conductors)
    if (c.first < 0) {
      error_message("*** Error: %s holds no conductivity record of element %d, which conducts along a sliding "
                    "face. Job stops.\n",
                    ffile_element_c_matrices->name, v_elements[c.element].number);
      EXIT(1);
    }
}

// The thin-conductor sheets with an edge on a face, after the volume
// conductors: their records are the sheet's conductivity products (times
// THICK), which the stored system takes among their unknowns off the faces.
bool sheet_on_a_face(const _S_ELEMENT &s) {
  if (!is_thin_conductor(s) || s.edges == nullptr) return false;
  for (int k = 0; k < s_element_type_no_edges(s.type); k++)
    if (s.edges[k]->sliding_face != 0) return true;
  return false;
}

void list_sheets() {
  const int base = no_v_elements;
  for (int i = 0; i < no_input_s_elements; i++) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (!sheet_on_a_face(s)) continue;
    Conductor c{base + i, s_element_type_no_edges(s.type), Phi_gauge != 0 ? 0 : s_element_type_no_nodes(s.type), 0,
                false, &s};
    if (c.ne + c.nn > MAX_LOCAL) {
      error_message("*** Error: thin-conductor element %d on a sliding face has %d unknowns, more than %d. Job "
                    "stops.\n",
                    s.number, c.ne + c.nn, MAX_LOCAL);
      EXIT(1);
    }
    double K[kMaxSheetRecord];
    const int m = thin_conductor_record(&input_s_elements[i], K);
    c.first = static_cast<long>(state.records.size());
    const double factor = record_factor(c);
    for (int j = 0; j < m; j++) state.records.push_back(K[j] * factor);
    state.conductors.push_back(c);
  }
}

// The conducting elements along the faces and their records, read once: the
// records do not change during the run.
void list_conductors() {
  if (state.listed) return;
  state.listed = true;
  std::vector<int> slot(static_cast<size_t>(no_v_elements), -1);
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (!on_a_face(v) || !conducts(v)) continue;
    slot[static_cast<size_t>(e)] = static_cast<int>(state.conductors.size());
    state.conductors.push_back(Conductor{e, v_element_type_no_edges(v.type),
                                         Phi_gauge != 0 ? 0 : v_element_type_no_nodes(v.type), -1,
                                         follows_temperature(v)});
  }
  if (!state.conductors.empty()) read_volume_records(slot);
  list_sheets();
  state.old_values.assign(state.conductors.size() * MAX_LOCAL, 0.0);
  state.old_rate.assign(state.conductors.size() * MAX_LOCAL, 0.0);
  state.rate_difference.assign(state.conductors.size() * MAX_LOCAL, 0.0);
}


// The potential of local unknown i (edges first, then nodes), the type of
// variable it takes, and whether it lies on a face.
struct Local {
  const _POTENTIAL *p;
  _VARIABLE_TYPE type;
  double sign;
  bool slide;
};

Local local(const Conductor &c, int i) {
  if (c.sheet != nullptr) {
    const _S_ELEMENT &s = *c.sheet;
    if (i < c.ne) {
      const _EDGE *e = s.edges[i];
      return Local{e->potential, A_EDGE, edge_sign(&s.edge_directions, i), e->sliding_face != 0};
    }
    return Local{s.nodes[i - c.ne]->potential, PHI_NODE, 1.0, false};
  }
  const _V_ELEMENT &v = v_elements[c.element];
  if (i < c.ne) {
    const _EDGE *e = v.edges[i];
    return Local{e->potential, A_EDGE, edge_sign(v.edge_directions, i), e->sliding_face != 0};
  }
  return Local{v.nodes[i - c.ne]->potential, PHI_NODE, 1.0, false};
}

double value_of(const Local &u, const double *x) {
  double s = 0.0;
  for (int a = 0; a < potential_count(u.p); a++)
    if (u.p->variables[a].type == u.type) s += u.p->variables[a].coefficient * x[u.p->variables[a].no - 1];
  return u.sign * s;
}

// Walks the packed lower triangle of every conductor: visit(c, i, j, K_ij).
template <class Visit> void walk(Visit visit) {
  for (const Conductor &c : state.conductors) {
    const double *K = state.records.data() + c.first;
    long pos = 0;
    for (int i = 0; i < c.ne + c.nn; i++)
      for (int j = 0; j <= i; j++, pos++) visit(c, i, j, K[pos]);
  }
}

Pair pair_of(const Conductor &c, int i, int j) {
  return i < c.ne ? EDGE_EDGE : (j < c.ne ? NODE_EDGE : NODE_NODE);
}

// Adds k times every pair of entries of u (row) and w (column) that involves
// a grid unknown, at its place of M's combined profile: add(position, value).
template <class Add> void add_pairs(const _SPARSE_MATRIX *M, const Local &u, const Local &w, bool diagonal,
                                    double k, Add add) {
  const int N = M->n;
  const int *heads = M->profile->row_head_pointers, *index = M->profile->index;
  for (int a = 0; a < potential_count(u.p); a++) {
    const _VARIABLE &va = u.p->variables[a];
    if (va.type != u.type) continue;
    const int last = diagonal ? a + 1 : potential_count(w.p);
    for (int b = 0; b < last; b++) {
      const _VARIABLE &vb = w.p->variables[b];
      if (vb.type != w.type || (va.no <= N && vb.no <= N)) continue;
      const double f = u.type == w.type ? doubling_factor(va.no, vb.no, diagonal && a == b) : 1.0;
      add(location_in_symmetric_matrix(va.no, vb.no, heads, index), k * va.coefficient * vb.coefficient * f);
    }
  }
}

// Adds the couplings of local unknowns i and j (i >= j) of conductor c that
// involve a grid unknown to M: times k_ij in row i and k_ji in row j, which
// differ only between a node and an edge of a steady-current run with
// PHI_OPTION (M then holds both halves). mirrored: M's block is mirrored
// from its lower values before the solve, which then restores the
// difference of the two (add_sliding_conductor_skew).
void add_couplings(_SPARSE_MATRIX *M, const Local &u, const Local &w, bool diagonal, double k_ij, double k_ji,
                   bool mirrored) {
  if (k_ij == k_ji) {
    add_pairs(M, u, w, diagonal, k_ij, [&](long p, double value) {
      M->matrix_lower[p] += value;
      if (M->asymmetric) M->matrix_upper[p] += value;
    });
    return;
  }
  if (!M->asymmetric) {
    error_message("**** The couplings of a conductor along a sliding face differ between its rows, and the step's "
                  "matrix holds one half. Job stops. ****\n");
    EXIT(1);
  }
  const int N = M->n;
  const int *heads = M->profile->row_head_pointers, *index = M->profile->index;
  for (int a = 0; a < potential_count(u.p); a++) {
    const _VARIABLE &va = u.p->variables[a];
    if (va.type != u.type) continue;
    for (int b = 0; b < potential_count(w.p); b++) {
      const _VARIABLE &vb = w.p->variables[b];
      if (vb.type != w.type || (va.no <= N && vb.no <= N) || va.no == vb.no) continue;
      const long p = location_in_symmetric_matrix(va.no, vb.no, heads, index);
      const double c = va.coefficient * vb.coefficient;
      // The lower half holds the entry whose row has the larger number.
      const double lower = (va.no > vb.no ? k_ij : k_ji) * c, upper = (va.no > vb.no ? k_ji : k_ij) * c;
      M->matrix_lower[p] += lower;
      M->matrix_upper[p] += upper;
      if (mirrored) add_sliding_conductor_skew(M, p, lower - upper);
    }
  }
}

// Transient runs: the factor of each kind of coupling in T and R, in the
// row of a node (node_row) or of an edge (the member codes of the stored
// system: without PHI_OPTION the nodal unknown is the time integral of the
// scalar potential and takes 1 / dt as A does).
// A conductor moving against its mesh the other way (steady-current runs)
// holds its node unknown with the opposite sign (J = -sigma (A' + sign grad
// psi')): its node-edge couplings change sign, as in the stored system.
// With PHI_OPTION the scalar potential takes no rate. Dielectric runs hold
// the node rows times dt (c dt among nodes, c between a node and an edge).
// Steady-current runs hold them as the continuity of the current: the node
// row takes the rate of A (c / dt) and the potential itself (c), each times
// the node rows' weight of a conductor at rest, and the edge row the
// potential (c), the rows that the element's own unknowns get in the stored
// system. The dielectric factors in such a run mixed two scalings in the
// node rows of a conductor on a face (its face edges' rate over dt times
// too little): the continuity of its current did not hold there, and the
// steps stalled or ended in a NaN residual.
double transient_factor(Pair p, double dt, const Conductor &c, bool node_row) {
  if (Phi_option == 0 || p == EDGE_EDGE) {
    if (Phi_option == 0 && p == NODE_EDGE && calculation.STEADY_CURRENT != 0 &&
        speed_term(c) < 0.0)
      return -1.0 / dt;
    return 1.0 / dt;
  }
  if (calculation.STEADY_CURRENT == 0) return p == NODE_EDGE ? 1.0 : dt;
  if (p == NODE_EDGE && !node_row) return 1.0;
  // The node rows of a conductor moving on its regular mesh are divided by
  // its speed term (and brought to the common divisor of the meshes that
  // share nodes), as the stored rate terms are.
  // A sheet stands in its mesh and meets no moving conductor here.
  const _V_ELEMENT *v = volume_of(c);
  const double D = speed_term(c);
  const double weight = asymmetric_formula != 0                      ? 1.0
                        : D != 0.0                                   ? regular_mesh_node_row_weight(v) / std::fabs(D)
                        : v != nullptr && regular_mesh_rest_contact(v) ? regular_mesh_rest_row_weight()
                                                                     : 1.0;
  return p == NODE_EDGE ? weight / dt : weight;
}

// The value of local unknown j of conductor c that the old level of a step
// takes: with PHI_OPTION the scalar potential of a step is not differenced
// (R leaves its columns out).
double old_level_value(const Conductor &c, int j, const double *y) {
  return j >= c.ne && Phi_option != 0 ? 0.0 : y[j];
}

// The factor of a coupling in the row of local unknown i.
double row_factor(const Conductor &c, int i, int j, double dt) {
  return transient_factor(pair_of(c, std::max(i, j), std::min(i, j)), dt, c, i >= c.ne);
}

// What column j of conductor c's record takes in its current over a step
// from the values y_old to y_new (per conductor): the change of an edge's
// value or of the time integral of the scalar potential; the potential
// itself of a steady-current run with PHI_OPTION, which its rows take at
// the new level alone (its part of the current at the step's end then
// follows from the theta recursion as the rate's does); nothing of the
// potential of a dielectric run, whose old level is the stored R's.
double column_change(const Conductor &c, int j, const double *y_new, const double *y_old) {
  if (j < c.ne || Phi_option == 0) return y_new[j] - y_old[j];
  return calculation.STEADY_CURRENT != 0 ? y_new[j] : 0.0;
}

// The conductivity residual of every conductor over the step that closed
// with the kept values y_new (per conductor, MAX_LOCAL apart), from the step
// before's y_old and its length dt: sum_j c_ij / dt (y_new_j - y_old_j) (the
// current of the step, column_change), in the rows of the edges on a face.
void conductivity_residuals(const std::vector<double> &y_new, const std::vector<double> &y_old, double dt,
                            std::vector<double> &q) {
  std::fill(q.begin(), q.end(), 0.0);
  const Conductor *first = state.conductors.data();
  walk([&](const Conductor &c, int i, int j, double K) {
    const size_t at = static_cast<size_t>(&c - first) * MAX_LOCAL;
    const double *yn = y_new.data() + at, *yo = y_old.data() + at;
    if (local(c, i).slide) q[at + i] += K * row_factor(c, i, j, dt) * column_change(c, j, yn, yo);
    if (i != j && local(c, j).slide) q[at + j] += K * row_factor(c, j, i, dt) * column_change(c, i, yn, yo);
  });
}

// The residuals q tested with the face edges' present potentials:
// visit(unknown, value) for every entry.
template <class Visit> void test_residuals(const std::vector<double> &q, Visit visit) {
  for (size_t k = 0; k < state.conductors.size(); k++) {
    const Conductor &c = state.conductors[k];
    for (int i = 0; i < c.ne; i++) {
      const Local u = local(c, i);
      const double value = q[k * MAX_LOCAL + static_cast<size_t>(i)];
      if (!u.slide || value == 0.0) continue;
      for (int a = 0; a < potential_count(u.p); a++) {
        const _VARIABLE &va = u.p->variables[a];
        if (va.type == A_EDGE) visit(va.no, u.sign * va.coefficient * value);
      }
    }
  }
}

// The local values of every conductor (MAX_LOCAL apart) on the solution x.
void local_values(const double *x, std::vector<double> &y) {
  y.assign(state.conductors.size() * MAX_LOCAL, 0.0);
  for (size_t k = 0; k < state.conductors.size(); k++) {
    const Conductor &c = state.conductors[k];
    double *out = y.data() + k * MAX_LOCAL;
    for (int i = 0; i < c.ne + c.nn; i++) {
      const Local u = local(c, i);
      out[i] = value_of(u, x);
    }
  }
}

// old_rate holds the rate the solved state implies: each conductor takes
// the mean of it and the period start's rate (times its side's sign), as
// its values did. (The first period starts at rest, rate 0.)
void combine_corrected_rate() {
  if (state.period_rate.size() != state.old_rate.size()) state.period_rate.assign(state.old_rate.size(), 0.0);
  for (size_t k = 0; k < state.conductors.size(); k++) {
    const Conductor &c = state.conductors[k];
    const double sign = mesh_of(c) != 0 ? state.rotor_sign : state.stator_sign;
    const size_t at = k * MAX_LOCAL;
    for (int i = 0; i < c.ne + c.nn; i++) {
      double &r = state.old_rate[at + static_cast<size_t>(i)];
      r = 0.5 * (r + sign * state.period_rate[at + static_cast<size_t>(i)]);
    }
  }
}

// The kept step's rate, once formed: taken as the period's start's when a
// period starts there.
void close_correction() {
  state.corrected = false;
  state.combine = true;
  if (state.period_starts) state.period_rate = state.old_rate;
  state.period_starts = false;
}

// The motion terms of the conductors of moving regular meshes along the
// faces (steady-current runs): as the stored system forms them, U K (a -
// a_w) in the edge rows and the node rows' terms of U = |v / pitch|, a_w
// the values one layer upstream (downstream for a negative speed), taken
// through the present potentials. The references of an edge on a face, or
// to one, were kept aside (upwind_face_references): their values are the
// face grid's. Every coupling that involves a grid unknown is visited:
// visit(row unknown, column unknown, value). pattern: every place such a
// coupling may take; the records of conductors that follow their
// temperature are formed at each step (zero before the first), so theirs
// count with zero values too: the places the block reserves must hold
// whatever values they take then.
struct Entry {
  int no;
  double c;
};
std::vector<Entry> motion_a[MAX_LOCAL], motion_w[MAX_LOCAL];

template <class Visit>
void for_each_motion_term(int N, Visit visit, bool pattern = false) {
  if (calculation.STEADY_CURRENT == 0 || calculation.AC != 0) return;
  for (const Conductor &c : state.conductors) {
    const double D = speed_term(c);
    if (D == 0.0) continue;
    const _V_ELEMENT &v = v_elements[c.element];
    const double U = std::fabs(D);
    const _VARIABLE_TYPE w = D > 0.0 ? UPWIND : DOWNWIND;
    const int total = c.ne + c.nn;
    // The entries of each local unknown: its own (A or PHI) and those of type w.
    bool grid = false;
    for (int i = 0; i < total; i++) {
      std::vector<Entry> &a = motion_a[i], &b = motion_w[i];
      a.clear();
      b.clear();
      const Local u = local(c, i);
      for (int k = 0; k < potential_count(u.p); k++) {
        const _VARIABLE &x = u.p->variables[k];
        if (x.type == u.type) a.push_back(Entry{x.no, x.coefficient});
        else if (x.type == w) b.push_back(Entry{x.no, x.coefficient});
      }
      if (i < c.ne) {
        const UPWIND_FACE_REFERENCE *r = nullptr;
        const int count = upwind_face_references(v.edges[i], &r);
        for (int k = 0; k < count; k++) {
          if (r[k].type != w) continue;
          const _POTENTIAL *q = r[k].source->potential;
          for (int m = 0; m < potential_count(q); m++)
            if (q->variables[m].type == A_EDGE)
              b.push_back(Entry{q->variables[m].no, r[k].factor * q->variables[m].coefficient});
        }
      }
      for (const Entry &x : a) grid = grid || x.no > N;
      for (const Entry &x : b) grid = grid || x.no > N;
    }
    if (!grid) continue;
    const double *K = state.records.data() + c.first;
    auto add = [&](const Entry &r, const Entry &col, double value) {
      if (r.no > N || col.no > N) visit(r.no, col.no, value * r.c * col.c);
    };
    // The node rows' factors of the edge columns (node_edge) and the edge
    // rows' factor of the node columns (P), as the stored system holds them:
    // D and D with the scalar potential a time integral; with the potential
    // itself (PHI_OPTION) 1 in the edge rows and, in the node rows, the
    // weight of the moving rows (U with the asymmetric formula).
    const double P = Phi_option != 0 ? 1.0 : D;
    const double node_edge = Phi_option == 0       ? D
                             : asymmetric_formula ? U
                                                  : regular_mesh_node_row_weight(&v);
    for (int i = 0; i < total; i++) {
      const bool edge_row = i < c.ne;
      const Local u = local(c, i);
      for (int j = 0; j < c.ne; j++) {  // the edge rows' node columns come with the node rows
        const double k = K[i >= j ? static_cast<long>(i) * (i + 1) / 2 + j : static_cast<long>(j) * (j + 1) / 2 + i];
        if (k == 0.0 && !(pattern && c.varies)) continue;
        const double sj = local(c, j).sign;
        if (edge_row) {
          const double x = U * k * u.sign * sj;
          for (const Entry &a : motion_a[i]) {
            for (const Entry &b : motion_a[j]) add(a, b, x);
            for (const Entry &b : motion_w[j]) add(a, b, -x);
          }
        } else {
          // Node rows: node_edge X (a - a_w) in the node row, P X in the
          // edge row's node column and, with the time integral, -P X in its
          // column of the node's value upstream (the potential itself has
          // no value upstream).
          const double X = sj * k;
          for (const Entry &a : motion_a[i]) {
            for (const Entry &b : motion_a[j]) {
              add(a, b, node_edge * X);
              add(b, a, P * X);
            }
            for (const Entry &b : motion_w[j]) add(a, b, -node_edge * X);
          }
          for (const Entry &a : motion_w[i])
            for (const Entry &b : motion_a[j]) add(b, a, -P * X);
        }
      }
    }
  }
}

}  // namespace

void sliding_conductor_state_corrected(const double *x_uncorrected, int n, double stator_sign, double rotor_sign) {
  list_conductors();
  if (state.conductors.empty() || n <= 0) return;
  state.uncorrected.assign(x_uncorrected, x_uncorrected + n);
  state.stator_sign = stator_sign;
  state.rotor_sign = rotor_sign;
  state.corrected = true;
}

void sliding_conductor_rate_of_solved_state(const double *x_uncorrected, int n) {
  list_conductors();
  if (state.conductors.empty() || n <= 0) return;
  state.uncorrected.assign(x_uncorrected, x_uncorrected + n);
  state.corrected = true;
  state.combine = false;
}

void sliding_conductor_rotor_state_after_correction(const double *x_rotor, int n) {
  list_conductors();
  if (state.conductors.empty() || n <= 0) return;
  state.rotor_state.assign(x_rotor, x_rotor + n);
}

const double *sliding_conductor_rotor_state_of_step(int n) {
  return n > 0 && state.step_rotor_state.size() == static_cast<size_t>(n) ? state.step_rotor_state.data() : nullptr;
}

void sliding_conductor_period_starts() {
  list_conductors();
  if (!state.conductors.empty()) state.period_starts = true;
}

bool sliding_face_conductors_present() {
  list_conductors();
  return !state.conductors.empty();
}

void sliding_sheet_unknowns(const std::function<void(const std::vector<int> &)> &visit) {
  // The block's profile is laid out before the conductors' records are
  // read: the sheets are found here on their own.
  std::vector<int> unknowns;
  for (int k = 0; k < no_input_s_elements; k++) {
    const _S_ELEMENT &s = input_s_elements[k];
    if (!sheet_on_a_face(s)) continue;
    const Conductor c{no_v_elements + k, s_element_type_no_edges(s.type),
                      Phi_gauge != 0 ? 0 : s_element_type_no_nodes(s.type), 0, false, &s};
    unknowns.clear();
    for (int i = 0; i < c.ne + c.nn; i++) {
      const Local u = local(c, i);
      for (int a = 0; a < potential_count(u.p); a++)
        if (u.p->variables[a].type == u.type) unknowns.push_back(u.p->variables[a].no);
    }
    visit(unknowns);
  }
}

void hold_sliding_conductor_old_values(bool hold) { state.held = hold; }

void keep_sliding_conductor_rewind_state() {
  list_conductors();
  state.rewind_values = state.old_values;
  state.rewind_rate = state.old_rate;
  state.rewind_dt = state.level_dt;
  state.rewind_kept = true;
}

void restore_sliding_conductor_rewind_state() {
  list_conductors();
  if (state.conductors.empty()) return;
  if (!state.rewind_kept) {
    error_message("**** The old level of the conductors along the sliding faces was not kept at the step the run "
                  "goes back to. Job stops. ****\n");
    EXIT(1);
  }
  // The step computed again from the kept solution takes the values of the
  // step before it and the rate it started from: its rate at the start is
  // the kept step's own again.
  state.old_values = state.rewind_values;
  state.old_rate = state.rewind_rate;
  state.level_dt = state.rewind_dt;
}

void keep_sliding_conductor_old_values(const double *x_old) {
  if (state.held) return;
  list_conductors();
  state.old_kept = x_old != nullptr;
  state.rate_kept = false;
  state.old_rate_load.clear();
  if (x_old == nullptr) {
    state.level_dt = 0.0;
    return;
  }
  // The values of the step before stay in values_before.
  state.values_before.swap(state.old_values);
  state.old_values.resize(state.values_before.size());
  const std::vector<double> &before = state.values_before;
  const double dt_before = state.level_dt;
  state.level_dt = 0.0;
  local_values(x_old, state.old_values);
  state.records_before = state.records;
  state.x_start = x_old;
  state.step_rotor_state.clear();
  if (!state.rotor_state.empty()) {
    // The rotor's conductors: their values on the rotor's state.
    local_values(state.rotor_state.data(), state.rotor_values);
    for (size_t k = 0; k < state.conductors.size(); k++)
      if (mesh_of(state.conductors[k]) != 0)
        std::copy_n(state.rotor_values.begin() + static_cast<long>(k * MAX_LOCAL), MAX_LOCAL,
                    state.old_values.begin() + static_cast<long>(k * MAX_LOCAL));
    state.step_rotor_state.swap(state.rotor_state);
    state.rotor_state.clear();
  }
  // THETA below 1: the old level of a face edge's row is the conductor's
  // equation tested where the faces stood at the step's start, as its
  // h-terms are (R's block). T tests the step's rate with the present
  // potentials; the difference of the two tests, times the rate at the
  // step's start (the step's own rate is not known before the solve), goes
  // to the right-hand side. The first step of a run takes none (the rate 0
  // of a start at rest).
  // That rate is the one the steps imply, r = ((y - y_before) / dt_before -
  // (1 - theta) r_before) / theta: with it the old level is the step
  // before's equation at its end, which holds in every row there, so that
  // whatever of it the step's matrix at the new position does not see
  // (where the faces stand between grid points after a step on one: the
  // potentials whose face values alternate over the grid positions, which
  // the conductor's face edges average out) vanishes, and the step's system
  // keeps a solution. The step before's difference quotient instead leaves
  // a part of the load there that no solve reaches: about 1e-9 of it
  // between grid points, beyond the reach of a nonlinear step's
  // iterations; and at THETA 1/2, where it was once taken, a rotor block on
  // the face under a three-phase winding, the rotor turning a grid step per
  // step, stalled from the second step of a plain run (relative residuals
  // 2e-3, 3e-2 later, against ICCG_CONV 1e-10; every step solves with the
  // implied rate). At THETA 1/2 the implied rate carries an error of the
  // start's rate (0 in the first step) on undamped and alternating, as the
  // theta step carries the conductors' own there.
  if (theta_method_theta == 1.0 || dt_before <= 0.0) {
    std::fill(state.old_rate.begin(), state.old_rate.end(), 0.0);
    close_correction();
    return;
  }
  const double theta = theta_method_theta;
  // After a correction the rate the steps imply is that of the solved state
  // (from its values), combined as the values were (the simplified
  // correction) or alone (the full correction beside a rotor's conductor).
  const bool corrected = state.corrected;
  if (corrected) local_values(state.uncorrected.data(), state.uncorrected_values);
  conductivity_residuals(corrected ? state.uncorrected_values : state.old_values, before, dt_before,
                         state.rate_difference);
  const bool changed = state.motion_change.size() == state.old_rate.size();
  for (size_t k = 0; k < state.old_rate.size(); k++)
    state.old_rate[k] = (state.rate_difference[k] -
                         (1.0 - theta) * (state.old_rate[k] - (changed ? state.motion_change[k] : 0.0))) /
                        theta;
  if (corrected && state.combine) combine_corrected_rate();
  close_correction();
  test_residuals(state.old_rate, [](int no, double value) { state.old_rate_load.emplace_back(no, value); });
  state.rate_kept = true;
}

namespace {

// The value of face edge `edge` (its own direction) at the step's start,
// where the faces stood then: the kept local value of a conductor that has
// it. False when no conductor along the faces has that edge.
bool face_edge_start_value(const _EDGE *edge, double *value) {
  for (size_t k = 0; k < state.conductors.size(); k++) {
    const Conductor &c = state.conductors[k];
    if (c.sheet != nullptr) continue;
    const _V_ELEMENT &v = v_elements[c.element];
    for (int i = 0; i < c.ne; i++)
      if (v.edges[i] == edge) {
        *value = edge_sign(v.edge_directions, i) * state.old_values[k * MAX_LOCAL + static_cast<size_t>(i)];
        return true;
      }
  }
  return false;
}

}  // namespace

bool sliding_conductor_face_edge_rate(const _V_ELEMENT *e, int i, const double *x, const double *x_prev, double dt,
                                      double *rate) {
  // The step's terms were formed on the values kept at its start (the
  // length they closed is set then).
  if (!(state.level_dt > 0.0) || !(dt > 0.0) || e == nullptr || !on_a_face(*e) ||
      state.old_values.size() != state.conductors.size() * MAX_LOCAL)
    return false;
  const int index = static_cast<int>(e - v_elements);
  const auto at = std::lower_bound(state.conductors.begin(), state.conductors.end(), index,
                                   [](const Conductor &c, int element) { return c.element < element; });
  if (at == state.conductors.end() || at->element != index || i < 0 || i >= at->ne) return false;
  const Local u = local(*at, i);
  if (!u.slide) return false;
  const size_t k = static_cast<size_t>(at - state.conductors.begin());
  const double start = state.old_values[k * MAX_LOCAL + static_cast<size_t>(i)], end = value_of(u, x);
  *rate = (end - start) / dt;
  // A conductor moving on its regular mesh (steady-current runs): its
  // current takes the motion terms U (a - a_w) as well, a_w the value one
  // layer upstream (downstream for a negative speed), both at the THETA
  // mean of the step's two solutions, each read where the faces stood then
  // (the step's start values are those kept for its old level). The layer
  // upstream of a face edge is a face edge of the conductor as well.
  const double D = calculation.STEADY_CURRENT != 0 ? get_delta_time_inverse(e) : 0.0;
  if (D == 0.0) return true;
  const double theta = theta_method_theta, b = 1.0 - theta;
  double mean = theta * end + b * start;  // with the edge's local sign
  const _VARIABLE_TYPE w = D > 0.0 ? UPWIND : DOWNWIND;
  for (int a = 0; a < potential_count(u.p); a++) {
    const _VARIABLE &va = u.p->variables[a];
    if (va.type != w) continue;
    const double old = x_prev != nullptr ? x_prev[va.no - 1] : x[va.no - 1];
    mean -= u.sign * va.coefficient * (theta * x[va.no - 1] + b * old);
  }
  const UPWIND_FACE_REFERENCE *r = nullptr;
  const int count = upwind_face_references(e->edges[i], &r);
  for (int m = 0; m < count; m++) {
    if (r[m].type != w) continue;
    double source_start = 0.0;
    const _POTENTIAL *q = r[m].source->potential;
    double source_end = 0.0;
    for (int a = 0; a < potential_count(q); a++)
      if (q->variables[a].type == A_EDGE) source_end += q->variables[a].coefficient * x[q->variables[a].no - 1];
    if (b != 0.0 && !face_edge_start_value(r[m].source, &source_start)) {
      error_message("*** Internal error: the edge upstream of a face edge of element %d lies in no conductor along "
                    "the sliding faces: its value at the step's start is not kept. Job stops.\n",
                    e->number);
      EXIT(1);
    }
    mean -= u.sign * r[m].factor * (theta * source_end + b * source_start);
  }
  *rate += std::fabs(D) * mean;
  return true;
}

namespace {

// Below THETA 1, the conductors that follow their temperature: R's block
// holds their motion terms of the step before's conductivities, which with
// the kept rate make the old level of the face rows the step before's
// equation (tested where the faces stood at the step's start). The change
// of those terms to the step's conductivities, on the values the step
// starts from, is tested with the present potentials: rhs (rows up to
// last) += factor times it, in every row it couples a grid unknown to.
void add_varying_motion_change_level(double factor, int N, int last, double *rhs) {
  state.motion_change.clear();
  if (factor == 0.0 || state.x_start == nullptr || state.records_before.size() != state.records.size()) return;
  const double *x0 = state.x_start;
  state.motion_change.assign(state.conductors.size() * MAX_LOCAL, 0.0);
  for (size_t k = 0; k < state.conductors.size(); k++) {
    const Conductor &c = state.conductors[k];
    if (!c.varies) continue;
    const _V_ELEMENT &v = v_elements[c.element];
    const double D = get_delta_time_inverse(&v);
    if (D == 0.0) continue;
    const double U = std::fabs(D);
    const _VARIABLE_TYPE w = D > 0.0 ? UPWIND : DOWNWIND;
    const int total = c.ne + c.nn;
    // Per local unknown: its value at the step's start (own direction) and
    // the value one layer upstream, each split into the part of the face
    // grid and the part of the system's own unknowns.
    double a_grid[MAX_LOCAL], a_own[MAX_LOCAL], w_grid[MAX_LOCAL], w_own[MAX_LOCAL];
    for (int i = 0; i < total; i++) {
      const Local u = local(c, i);
      const double a = u.sign * state.old_values[k * MAX_LOCAL + static_cast<size_t>(i)];
      a_grid[i] = u.slide ? a : 0.0;
      a_own[i] = u.slide ? 0.0 : a;
      w_own[i] = 0.0;
      w_grid[i] = 0.0;
      for (int m = 0; m < potential_count(u.p); m++)
        if (u.p->variables[m].type == w) w_own[i] += u.p->variables[m].coefficient * x0[u.p->variables[m].no - 1];
      if (i < c.ne) {
        const UPWIND_FACE_REFERENCE *r = nullptr;
        const int count = upwind_face_references(v.edges[i], &r);
        for (int m = 0; m < count; m++) {
          if (r[m].type != w) continue;
          double start = 0.0;
          if (!face_edge_start_value(r[m].source, &start)) {
            error_message("*** Internal error: the edge upstream of a face edge of element %d lies in no conductor "
                          "along the sliding faces. Job stops.\n",
                          v.number);
            EXIT(1);
          }
          w_grid[i] += r[m].factor * start;
        }
      }
    }
    const double *K = state.records.data() + c.first, *K0 = state.records_before.data() + c.first;
    const double P = Phi_option != 0 ? 1.0 : D;
    const double node_edge = Phi_option == 0 ? D : asymmetric_formula ? U : regular_mesh_node_row_weight(&v);
    // rhs of the row entries of local unknown i += value times the column
    // part: all of it in a grid row, its grid part in a row of the system.
    auto load = [&](int i, double grid, double own) {
      const Local u = local(c, i);
      if (u.slide) state.motion_change[k * MAX_LOCAL + static_cast<size_t>(i)] += u.sign * (grid + own);
      for (int m = 0; m < potential_count(u.p); m++) {
        const _VARIABLE &va = u.p->variables[m];
        if (va.type != u.type || va.no < 1 || va.no > last) continue;
        rhs[va.no - 1] += factor * va.coefficient * (va.no > N ? grid + own : grid);
      }
    };
    for (int i = 0; i < total; i++) {
      const bool edge_row = i < c.ne;
      const double si = local(c, i).sign;
      for (int j = 0; j < c.ne; j++) {
        const long at = i >= j ? static_cast<long>(i) * (i + 1) / 2 + j : static_cast<long>(j) * (j + 1) / 2 + i;
        const double dk = K[at] - K0[at];
        if (dk == 0.0) continue;
        const double sj = local(c, j).sign;
        if (edge_row) {
          const double x = U * dk * si * sj;
          load(i, x * (a_grid[j] - w_grid[j]), x * (a_own[j] - w_own[j]));
        } else {
          const double X = sj * dk;
          load(i, node_edge * X * (a_grid[j] - w_grid[j]), node_edge * X * (a_own[j] - w_own[j]));
          load(j, P * X * (a_grid[i] - w_grid[i]), P * X * (a_own[i] - w_own[i]));
        }
      }
    }
  }
}

}  // namespace

void add_sliding_conductor_step_terms(_SPARSE_MATRIX *T, double dt, double *rhs, bool again_in_step) {
  list_conductors();
  if (state.conductors.empty() || T->next == nullptr) return;
  if (!state.old_kept) {
    error_message("**** The old level of the conductors along the sliding faces was not kept for this step. Job "
                  "stops. ****\n");
    EXIT(1);
  }
  // The position iteration places the rotor again within the step: the old
  // values stay those of the previous step until the next step keeps its own.
  if (!again_in_step) state.old_kept = false;
  // The conductivities of the step's temperatures, for both levels.
  for (const Conductor &c : state.conductors)
    if (c.varies) form_varying_record(c);
  const int N = T->n;
  state.level_dt = dt;
  if (state.rate_kept) {
    const double w = 1.0 - theta_method_theta;
    const int last = N + sliding_faces.no_added_unknowns;
    for (const auto &[no, value] : state.old_rate_load)
      if (no >= 1 && no <= last) rhs[no - 1] -= w * value;
    test_residuals(state.old_rate, [&](int no, double value) {
      if (no >= 1 && no <= last) rhs[no - 1] += w * value;
    });
  }
  add_varying_motion_change_level(-(1.0 - theta_method_theta), N, N + sliding_faces.no_added_unknowns, rhs);
  clear_sliding_conductor_skew(T);
  const Conductor *first = state.conductors.data();
  walk([&](const Conductor &c, int i, int j, double K) {
    const Local u = local(c, i), w = local(c, j);
    if (!u.slide && !w.slide) return;  // both the element's own: stored
    const double f_i = K * row_factor(c, i, j, dt), f_j = K * row_factor(c, j, i, dt);
    if (f_i == 0.0 && f_j == 0.0) return;
    add_couplings(T, u, w, i == j, f_i * u.sign * w.sign, f_j * u.sign * w.sign, true);
    // The old level: row i takes column j's old value, and row j column i's.
    const double *old = state.old_values.data() + static_cast<size_t>(&c - first) * MAX_LOCAL;
    auto load = [&](const Local &row, double value) {
      for (int a = 0; a < potential_count(row.p); a++) {
        const _VARIABLE &va = row.p->variables[a];
        if (va.type != row.type || va.no < 1 || va.no > N + sliding_faces.no_added_unknowns) continue;
        rhs[va.no - 1] += row.sign * va.coefficient * value;
      }
    };
    load(u, f_i * old_level_value(c, j, old));
    if (i != j) load(w, f_j * old_level_value(c, i, old));
  });
}

void add_sliding_conductor_static_terms(_SPARSE_MATRIX *T, bool potential_start) {
  list_conductors();
  if (state.conductors.empty() || T->next == nullptr || (Phi_option == 0 && !potential_start) ||
      calculation.STEADY_CURRENT == 0)
    return;
  for (const Conductor &c : state.conductors)
    if (c.varies) form_varying_record(c);
  clear_sliding_conductor_skew(T);
  walk([&](const Conductor &c, int i, int j, double K) {
    // A conductor moving on its regular mesh carries its current across
    // the face by the motion rows of the static step.
    if (pair_of(c, i, j) != NODE_EDGE || speed_term(c) != 0.0) return;
    const Local node = local(c, i), edge = local(c, j);
    if (!edge.slide) return;
    // Row of the node: nothing (no rate in a static step); row of the edge:
    // the potential.
    add_couplings(T, node, edge, false, 0.0, K * node.sign * edge.sign, true);
  });
}

bool sliding_conductors_on_fixed_side_only() {
  list_conductors();
  for (const Conductor &c : state.conductors)
    if (mesh_of(c) != 0) return false;
  return true;
}

void add_sliding_conductor_correction_terms(_SPARSE_MATRIX *M, double dt, double weight,
                                            const signed char *left_alone, int left_alone_size,
                                            bool rotor_conductors) {
  list_conductors();
  if (state.conductors.empty() || M->next == nullptr || weight == 0.0) return;
  for (const Conductor &c : state.conductors)
    if (c.varies) form_varying_record(c);
  // A local unknown whose variables the correction leaves alone (the nodal
  // potentials of conductors): its row stays the identity and no other row
  // sees it, as in the rest of the correction's matrix. Its couplings to the
  // grid, added here, made that row a mix of the two (a plate on the face
  // with the scalar potential and air beside it: the correction's solve
  // stopped at relative residuals of 0.03 to 0.9 in every period).
  auto alone = [&](const Local &u) {
    if (left_alone == nullptr) return false;
    for (int a = 0; a < potential_count(u.p); a++) {
      const _VARIABLE &va = u.p->variables[a];
      if (va.type == u.type && va.no >= 1 && va.no <= left_alone_size && left_alone[va.no - 1] != 0) return true;
    }
    return false;
  };
  walk([&](const Conductor &c, int i, int j, double K) {
    const Local u = local(c, i), w = local(c, j);
    if (!u.slide && !w.slide) return;  // both the element's own: in T and R
    if (alone(u) || alone(w)) return;
    if (!rotor_conductors && mesh_of(c) != 0) return;
    const double k = weight * K * u.sign * w.sign;
    if (k == 0.0) return;
    add_couplings(M, u, w, i == j, k * row_factor(c, i, j, dt), k * row_factor(c, j, i, dt), false);
  });
  M->scaled = 0;
  M->factorized = 0;
}

void add_sliding_conductor_level(const double *x, double dt, int n, double *b, bool rotor_face_rows) {
  list_conductors();
  if (state.conductors.empty()) return;
  auto load = [&](const Local &row, double value) {
    for (int a = 0; a < potential_count(row.p); a++) {
      const _VARIABLE &va = row.p->variables[a];
      if (va.type != row.type || va.no < 1 || va.no > n) continue;
      b[va.no - 1] += row.sign * va.coefficient * value;
    }
  };
  // With PHI_OPTION the scalar potential is not differenced.
  auto value = [&](const Local &u) { return u.type == PHI_NODE && Phi_option != 0 ? 0.0 : value_of(u, x); };
  walk([&](const Conductor &c, int i, int j, double K) {
    const Local u = local(c, i), w = local(c, j);
    if (!u.slide && !w.slide) return;  // both the element's own: in R
    if (K == 0.0) return;
    const bool rotor = !rotor_face_rows && mesh_of(c) != 0;
    if (!(rotor && u.slide)) load(u, K * row_factor(c, i, j, dt) * value(w));
    if (i != j && !(rotor && w.slide)) load(w, K * row_factor(c, j, i, dt) * value(u));
  });
}

void add_sliding_conductor_potential_level(const double *psi, double dt, int n, double *b) {
  list_conductors();
  if (state.conductors.empty() || Phi_option == 0) return;
  auto load = [&](const Local &row, double value) {
    for (int a = 0; a < potential_count(row.p); a++) {
      const _VARIABLE &va = row.p->variables[a];
      if (va.type != row.type || va.no < 1 || va.no > n) continue;
      b[va.no - 1] += row.sign * va.coefficient * value;
    }
  };
  walk([&](const Conductor &c, int i, int j, double K) {
    const Local u = local(c, i), w = local(c, j);
    if ((!u.slide && !w.slide) || K == 0.0) return;  // both the element's own: in T
    if (u.type == A_EDGE && w.type == PHI_NODE) load(u, K * row_factor(c, i, j, dt) * value_of(w, psi));
    if (i != j && w.type == A_EDGE && u.type == PHI_NODE) load(w, K * row_factor(c, j, i, dt) * value_of(u, psi));
  });
}

void add_sliding_conductor_AC_terms(_SPARSE_MATRIX *T, double omega) {
  list_conductors();
  if (state.conductors.empty() || T->next == nullptr) return;
  // The nodal unknown of an AC run with sliding faces is the time integral
  // of the scalar potential: the scalar potential itself (PHI_OPTION) is
  // taken by steady-current runs, which are never AC, and by the dielectric
  // forms, which the input refuses with sliding faces; every other run takes
  // PHI_OPTION 0 whatever the card holds. Every coupling is then j omega c,
  // as in the stored system (a run with blocks of both sides on the face
  // equals the conforming sector).
  if (Phi_option != 0) {
    error_message("*** Internal error: the conductors along the sliding faces of this AC run take the scalar "
                  "potential itself (PHI_OPTION), which no AC run with sliding faces takes. Job stops.\n");
    EXIT(1);
  }
  walk([&](const Conductor &c, int i, int j, double K) {
    const Local u = local(c, i), w = local(c, j);
    if (!u.slide && !w.slide) return;
    add_pairs(T, u, w, i == j, K * u.sign * w.sign, [&](long p, double value) {
      T->matrix_lower[2 * p + 1] += omega * value;
    });
  });
}

void add_sliding_impedance_AC_terms(_SPARSE_MATRIX *T, double omega, int mode, double *x) {
  const int wanted = mode == 0 ? SMAT_LINEAR_IMPEDANCE : SMAT_NONLINEAR_IMPEDANCE;
  if (T->next == nullptr) return;
  constexpr int kMaxProducts = 232;  // packed products of a face of up to 12 edges and 9 nodes
  double M[kMaxProducts];
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_IMPEDANCE || s->property == nullptr || s->edges == nullptr) continue;
    if (s->property->type != wanted) continue;
    const int ne = s_element_type_no_edges(s->type), nn = Phi_gauge == 0 ? s_element_type_no_nodes(s->type) : 0;
    bool on_face = false;
    for (int k = 0; k < ne; k++) on_face = on_face || s->edges[k]->sliding_face != 0;
    if (!on_face) continue;
    COMPLEX Y{0.0, 0.0};
    if (!get_surface_admittance(omega, s, x, &Y)) continue;
    int count = 0;
    NeiNej_and_area_of_s_element(s, M, &count);
    const unsigned int bits = s->edge_directions;
    auto at = [&](int k) {
      if (k < ne) {
        const _EDGE *e = s->edges[k];
        return Local{e->potential, A_EDGE, edge_sign(&bits, k), e->sliding_face != 0};
      }
      return Local{s->nodes[k - ne]->potential, PHI_NODE, 1.0, false};
    };
    long pos = 0;
    for (int a = 0; a < ne + nn; a++)
      for (int b = 0; b <= a; b++, pos++) {
        const Local u = at(a), w = at(b);
        if (!u.slide && !w.slide) continue;  // the stored system's
        const double k = M[pos] * region_multi * u.sign * w.sign;
        if (k == 0.0) continue;
        add_pairs(T, u, w, a == b, k, [&](long p, double value) {
          T->matrix_lower[2 * p] += Y.re * value;
          T->matrix_lower[2 * p + 1] += Y.im * value;
        });
      }
  }
}

bool sliding_conductor_motion_present() {
  if (calculation.STEADY_CURRENT == 0 || calculation.AC != 0) return false;
  list_conductors();
  for (const Conductor &c : state.conductors)
    if (speed_term(c) != 0.0) return true;
  return false;
}

void sliding_conductor_motion_pairs(int N, const std::function<void(int, int)> &pair) {
  list_conductors();
  for_each_motion_term(N, [&](int r, int col, double) { pair(r, col); }, true);
}

void sliding_conductor_motion_terms(int N, const std::function<void(int, int, double)> &term) {
  list_conductors();
  // The conductors that follow their temperature: at the present temperatures.
  for (const Conductor &c : state.conductors)
    if (c.varies) form_varying_record(c);
  for_each_motion_term(N, term);
}

void keep_rotor_conductor_values_at_period_start(const double *x) {
  list_conductors();
  local_values(x, state.period_start_values);
}

void map_rotor_conductor_face_rows_at_correcting_position() {
  list_conductors();
  const size_t count = state.conductors.size() * MAX_LOCAL;
  state.map_heads.assign(count + 1, 0);
  state.map_unknowns.clear();
  state.map_weights.clear();
  for (size_t k = 0; k < state.conductors.size(); k++) {
    const Conductor &c = state.conductors[k];
    for (int i = 0; i < MAX_LOCAL; i++) {
      if (mesh_of(c) != 0 && i < c.ne + c.nn) {
        const Local u = local(c, i);
        for (int a = 0; u.slide && a < potential_count(u.p); a++)
          if (u.p->variables[a].type == u.type) {
            state.map_unknowns.push_back(u.p->variables[a].no);
            state.map_weights.push_back(u.sign * u.p->variables[a].coefficient);
          }
      }
      state.map_heads[k * MAX_LOCAL + i + 1] = static_cast<int>(state.map_unknowns.size());
    }
  }
}

void add_rotor_conductor_face_drift(const double *x_end, double dt, int n, double *r, const double *potential_sum) {
  list_conductors();
  const size_t count = state.conductors.size() * MAX_LOCAL;
  if (state.map_heads.size() != count + 1 || state.period_start_values.size() != count) return;
  std::vector<double> &end = state.period_end_values;
  local_values(x_end, end);
  // With PHI_OPTION the face rows take the potential itself at each step's
  // new level: their drift over the period is the coupling times the sum of
  // the period's potentials, not the change between its ends.
  std::vector<double> &sum = state.period_potential_sums;
  if (potential_sum != nullptr && Phi_option != 0) local_values(potential_sum, sum);
  else sum.clear();
  const Conductor *first = state.conductors.data();
  walk([&](const Conductor &c, int i, int j, double K) {
    if (mesh_of(c) == 0) return;
    const Local u = local(c, i), w = local(c, j);
    if (!u.slide && !w.slide) return;
    const double f_i = K * row_factor(c, i, j, dt), f_j = K * row_factor(c, j, i, dt);
    if (f_i == 0.0 && f_j == 0.0) return;
    const size_t k = static_cast<size_t>(&c - first) * MAX_LOCAL;
    auto load = [&](int row, int column, double f) {
      const double d = column >= c.ne && !sum.empty() ? f * sum[k + column]
                                                      : f * (end[k + column] - state.period_start_values[k + column]);
      for (int a = state.map_heads[k + row]; a < state.map_heads[k + row + 1]; a++) {
        const int no = state.map_unknowns[(size_t)a];
        if (no >= 1 && no <= n) r[no - 1] += state.map_weights[(size_t)a] * d;
      }
    };
    if (u.slide) load(i, j, f_i);
    if (i != j && w.slide) load(j, i, f_j);
  });
}
