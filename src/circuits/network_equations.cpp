/*
 * Sets up and evaluates the equations of the circuit network for time steps, AC analysis and the
 * static case. An element's current is a signed sum of loop unknowns, and its voltage is added to
 * the loop rows with the same signs, which yields Kirchhoff's voltage law for each loop. In a time
 * step the matrix takes the unknown part of the new level, RHS_vector_by_network the old level and
 * post_RHS_vector_by_network the known part of the new level, so the weights in these three must
 * match. The static case has no unknowns in the global system and solves a dense system of its
 * own. The passes share the elements' current and voltage fields as working storage, so a value
 * there lasts only until the next pass.
 */
#include "circuits/network_equations.h"

#include <algorithm>
#include <cmath>

#include "circuits/circuit_terms.h"
#include "circuits/network.h"
#include "circuits/network_switch.h"
#include "circuits/nonlinear_network_element.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/solver_controls.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"

namespace {

// At 0 the sources follow their time functions; a positive value switches them to the
// instantaneous values of an AC phasor.
double AC_omega = 0.0;

}  // namespace

void set_network_AC_omega(double w) { AC_omega = w; }

bool network_follows_coil_motion() {
  return network != nullptr && calculation.coil_motion == 1 && calculate_COIL_inductance != 0 &&
         external_field_source_is_used_in_circuit_or_network == 1 && calculation.TRANSIENT != 0 &&
         calculation.STATIC == 0 && Direct_Current == 0;
}

bool network_follows_deforming_conductors() {
  if (network == nullptr || calculation.TRANSIENT == 0 || calculation.STATIC != 0 || Direct_Current != 0) return false;
  for (auto &e : network->elements)
    if (e->type == NETWORK_FEM && conductor_series_deforms(e->source)) return true;
  return false;
}

// Callers pass side 1 for the old level of a step, -1 for the new level and 0 for a plain value.
// In AC evaluation the side has no effect, and an element without a time function gives 0.
double network_source_value(const _TIME_EVOLUTION *e, double t, int side) {
  if (AC_omega > 0.0) return e != nullptr ? e->amplitude * std::cos(AC_omega * t + e->phase) : 0.0;
  return time_function(t, const_cast<_TIME_EVOLUTION *>(e), side);
}

double network_source_rate(const _TIME_EVOLUTION *e, double t) {
  if (AC_omega > 0.0) return e != nullptr ? -AC_omega * e->amplitude * std::sin(AC_omega * t + e->phase) : 0.0;
  return derivative_of_time_function(t, const_cast<_TIME_EVOLUTION *>(e));
}

namespace {

using Elements = std::vector<std::unique_ptr<_NETWORK_ELEMENT>>;
const Elements &elements() { return network->elements; }

bool coil_series(const _NETWORK_ELEMENT *e) {
  return e->type == NETWORK_FEM && e->source != nullptr && e->source->type == SOURCE_COIL;
}

// A conductor series whose terms follow the deforming nodes.
bool deforming_series(const _NETWORK_ELEMENT *e) {
  return e->type == NETWORK_FEM && e->source != nullptr && conductor_series_deforms(e->source) &&
         network_follows_deforming_conductors();
}

double series_resistance(const _NETWORK_ELEMENT *e) {
  // The table is indexed by the source, not by the element. Without a table the series counts as
  // free of resistance.
  return field_sources.resistances != nullptr ? field_sources.resistances[e->source->index] : 0.0;
}

// L(E, F) and L0(E, F): air-core inductances between the two series.
double series_inductance(const double *table, const _NETWORK_ELEMENT *e, const _NETWORK_ELEMENT *f) {
  if (table == nullptr) return 0.0;
  // The table is square and stored row by row: with 4 sources, E at index 2 and F at index 1 read
  // entry 2 x 4 + 1 = 9.
  return table[e->source->index * field_sources.no_field_sources + f->source->index];
}

// A surface-current series under the phi option: its loop row takes the
// terminal's potential, not a flux, so no old flux enters the step. (Told
// by the source, not by its step factor, which is 1 too at a step of 1 s
// beside conductors of row weight 1: taken for a flux there, the old level
// put the potential of the previous step into the loop row, and a U fed on
// a voltage supply carried 1.6 times the current of the time-integrated
// potential after three steps.)
bool potential_series(const _NETWORK_ELEMENT *e) { return Phi_option != 0 && e->source->type == SOURCE_SUFCUR; }

// Such a series couples its terminal unknowns through the step length: its
// load vector's weight in a step.
double load_step_factor(const _NETWORK_ELEMENT *e, double dt) {
  // With dt = 0.01 and a row weight of 0.5 a potential series gets 0.02, or 0.01 in the dielectric
  // forms.
  if (!potential_series(e)) return 1.0;
  // The load vector carries the weight of the node rows it enters; the
  // loop row takes the terminal's potential as it is.
  return calculation.dielectric != 0 ? dt : dt / surface_current_row_weight(e->source);
}

// Its weight in the field rows: the charge rows of the dielectric forms take
// the step's charge, the current rows of a steady-current run the current.
double load_field_row_factor(const _NETWORK_ELEMENT *e, double dt) {
  return Phi_option != 0 && e->source->type == SOURCE_SUFCUR && calculation.dielectric != 0 ? dt : 1.0;
}

double load_dot(const _NETWORK_ELEMENT *e, const double *x) {
  // The product of load vector and solution is the flux the field links with the series. A missing
  // load vector or solution gives 0.
  const SPARSE_VECTOR *g = e->source->load_vector;
  return g != nullptr && x != nullptr ? dot_product_between_sparse_vector_and_vector(g, x) : 0.0;
}

void add_load(double *rhs, const _NETWORK_ELEMENT *e, double a) {
  if (e->source->load_vector != nullptr && a != 0.0) add_sparse_vector(e->source->load_vector, a, rhs);
}

double potential_value(const NetworkPotential &p, const double *x) {
  double s = 0.0;
  for (const _VARIABLE &v : p) s += v.coefficient * x[v.no - 1];
  return s;
}

// Each entry (c, u) of the element's current: rhs[u - 1] += c v.
void add_along(double *rhs, const _NETWORK_ELEMENT *e, double v) {
  // The signs that build the current from the loop currents also share out the voltage: an element
  // that loop unknown 7 passes backwards, with coefficient -1, subtracts v from rhs[6].
  for (const _VARIABLE &var : e->current_potential) rhs[var.no - 1] += var.coefficient * v;
}

// Currents of the current sources at t (times region_parallel), carried
// into every element whose loop they close; all other currents 0.
void current_source_currents(double t) {
  // The currents are cleared first because the last loop only adds to them.
  for (auto &e : elements()) e->current = 0.0;
  for (auto &e : elements())
    if (e->type == NETWORK_CPS) e->current = network_source_value(e->evolution, t, 0) * region_parallel;
  // This needs a pass of its own, since an element may come before the source that drives it. The
  // sources are skipped because their currents are already set.
  for (auto &e : elements()) {
    if (e->type == NETWORK_CPS) continue;
    for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
      if (d.element->type == NETWORK_CPS) e->current += d.coefficient * d.element->current;
  }
}

// FEM currents become their sources' amplitudes; source currents are per
// parallel region.
void hand_off_currents() {
  // Must follow a fresh evaluation of the currents, as network_current_update arranges: a second
  // call in a row would divide the source currents again. With region_parallel = 4, a source
  // current of 40 A becomes 10 A, while the other elements keep theirs.
  for (auto &e : elements()) {
    if (e->type == NETWORK_FEM && e->source != nullptr) {
      e->source->amplitude = e->current;
      if (e->source->circuit_parm != nullptr) e->source->circuit_parm->current = e->current;
    }
    if (e->type == NETWORK_VPS || e->type == NETWORK_CPS) e->current /= region_parallel;
  }
}

double nonlinear_voltage(_NETWORK_ELEMENT *e, double *slope = nullptr) {
  double v = 0.0, d = 0.0;
  // The law is evaluated at e->current, so the currents must be up to date. By the sign rule of
  // the network a dissipating element has a negative slope dV/dI.
  V_and_dVdI(e->law, e->current, &v, &d);
  if (slope != nullptr) *slope = d;
  return v;
}

bool initial_time(double t, double t0) { return t == t0; }

// factor x L(E, F) on (I(E), I(F)) for the COIL series F from E onward.
void add_series_inductances(NetworkMatrixSink &S, const _NETWORK_ELEMENT *e, double factor) {
  if (!coil_series(e)) return;
  // Elements are stored by index, so starting at e visits each pair of series once, and the sink's
  // pair rule provides the mirrored half. For f = e both arguments are the same object, which the
  // sink takes as a square.
  for (size_t k = static_cast<size_t>(e->index); k < elements().size(); k++) {
    _NETWORK_ELEMENT *f = elements()[k].get();
    if (!coil_series(f) || !f->has_current_potential()) continue;
    S.add(e->current_potential, f->current_potential, factor * series_inductance(field_sources.inductance, e, f), 0.0);
  }
}

// The resistance of a switch or variable resistor at the new level of t.
bool time_dependent_resistance(const _NETWORK_ELEMENT *e, double t, double *r) {
  // For other element types the result is false and *r stays as it was.
  if (e->type == NETWORK_SWITCH) {
    *r = getSwitchResistance(e->network_switch, t, -1);
    return true;
  }
  if (e->type == NETWORK_VR) {
    *r = time_function(t, e->evolution, -1);
    return true;
  }
  return false;
}

// Dense solve with partial pivoting; returns the column at which the matrix
// is found singular, or -1.
int solve_dense(int n, std::vector<double> &a, std::vector<double> &b) {
  // Works in place: a is destroyed and b becomes the solution.
  double scale = 0.0;
  for (double v : a) scale = std::max(scale, std::fabs(v));
  // The threshold follows the largest entry, so that it does not depend on the units: entries up
  // to 1000 give 1e-10. A matrix of zeros uses 1 as its scale and is reported as singular at
  // column 0.
  const double tiny = 1e-13 * (scale > 0.0 ? scale : 1.0);
  std::vector<int> column(n);
  for (int k = 0; k < n; k++) {
    int p = k;
    for (int i = k + 1; i < n; i++)
      if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k])) p = i;
    // Only rows are swapped, never columns, so k is still the index of the unknown that could not
    // be determined. The static solve uses it to name the loop.
    if (std::fabs(a[p * n + k]) <= tiny) return k;
    if (p != k) {
      for (int j = 0; j < n; j++) std::swap(a[k * n + j], a[p * n + j]);
      std::swap(b[k], b[p]);
    }
    for (int i = k + 1; i < n; i++) {
      const double f = a[i * n + k] / a[k * n + k];
      if (f == 0.0) continue;
      for (int j = k; j < n; j++) a[i * n + j] -= f * a[k * n + j];
      b[i] -= f * b[k];
    }
  }
  for (int k = n - 1; k >= 0; k--) {
    double s = b[k];
    for (int j = k + 1; j < n; j++) s -= a[k * n + j] * b[j];
    b[k] = s / a[k * n + k];
  }
  return -1;
}

// Element resistance in the static network; false for an open element.
bool static_resistance(_NETWORK_ELEMENT *e, double t, double *r) {
  switch (e->type) {
    case NETWORK_R:
      *r = e->value;
      return true;
    case NETWORK_FEM:
      *r = series_resistance(e);
      return true;
    case NETWORK_NONLINEAR: {
      double slope = 0.0;
      e->voltage = nonlinear_voltage(e, &slope);
      *r = -slope;
      return true;
    }
    case NETWORK_SWITCH: {
      const NetworkSwitch *s = e->network_switch;
      *r = getSwitchResistance(s, t, -1);
      // A switch at its off resistance is treated as open and not as a large resistor in the
      // matrix. With equal on and off values it stays an ordinary resistor.
      return !(*r == s->offRes && s->offRes != s->onRes);
    }
    case NETWORK_VR:
      *r = time_function(t, e->evolution, -1);
      return true;
    // A capacitor carries no steady current, so it is an open element here.
    case NETWORK_C:
      return false;
    default:  // inductors and sources: no resistance
      *r = 0.0;
      return true;
  }
}

[[noreturn]] void static_singular(int id, const char *why) {
  error_message("*** The static network is singular: %s of network element ID=%d. Job is stopped.\n", why, id);
  EXIT(1);
}

}  // namespace

NetworkPotential capacitor_voltage_potential(const _NETWORK_ELEMENT *e) {
  // The empty result for other elements, or for a capacitor without an unknown, makes the sink add
  // nothing. Callers keep the result in a local variable and pass that same object twice, so that
  // the sink sees a square.
  if (e->type != NETWORK_C || e->voltage_potential.no == 0) return {};
  return {e->voltage_potential};
}

int define_unknowns_to_network(int n, bool static_run) {
  if (network == nullptr || static_run) return n;
  for (auto &e : elements()) e->current_potential.clear();
  // Loop currents are numbered first, in card order, and capacitor voltages after them. After 100
  // field unknowns, two loops and one capacitor get 101, 102 and 103. A current source's loop gets
  // no number because its current is known.
  for (_NETWORK_ELEMENT *x : network->independent_elements) {
    if (x->type == NETWORK_CPS) continue;
    ++n;
    for (auto &e : elements())
      for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
        if (d.element == x) e->current_potential.push_back({d.coefficient, n, CIRCUIT_CURRENT});
  }
  for (auto &e : elements()) {
    // The series' current variable: through it the global profile couples
    // the unknowns its load lies on with the network's.
    if (e->type == NETWORK_FEM && e->source != nullptr && e->has_current_potential()) {
      if (e->source->circuit_parm == nullptr) e->source->circuit_parm = CALLOC_T<_CIRCUIT_PARM>(1, "data->circuit_parm");
      _POTENTIAL *p = potential_allocate(static_cast<int>(e->current_potential.size()));
      // The source gets its own copy of the terms, so a later change of the element's list would
      // not reach it.
      for (size_t k = 0; k < e->current_potential.size(); k++) p->variables[k] = e->current_potential[k];
      e->source->circuit_parm->potential = p;
    }
    if (e->type == NETWORK_C) e->voltage_potential = {1.0, ++n, NETWORK_CHARGE};
  }
  return n;
}

std::vector<std::vector<int>> network_coupling_groups() {
  std::vector<std::vector<int>> groups;
  if (network == nullptr) return groups;
  // A group holds the unknowns that meet in some matrix term, and network_profile reserves a
  // position for each pair in it. A capacitor with voltage 103 on the loops 101 and 102 gives the
  // group 101, 102, 103. Repeats within a group do no harm there, since the columns are collected
  // in sets.
  for (auto &e : elements()) {
    std::vector<int> g;
    for (const _VARIABLE &v : e->current_potential) g.push_back(v.no);
    if (e->type == NETWORK_C && e->voltage_potential.no != 0) g.push_back(e->voltage_potential.no);
    groups.push_back(std::move(g));
  }
  // A mutual inductance multiplies the currents of two elements that may have no loop in common,
  // so their unknowns need a group of their own.
  for (const _MUTUAL_INDUCTANCE &m : network->mutual_inductance_list) {
    std::vector<int> g;
    for (const _VARIABLE &v : m.element1->current_potential) g.push_back(v.no);
    for (const _VARIABLE &v : m.element2->current_potential) g.push_back(v.no);
    groups.push_back(std::move(g));
  }
  return groups;
}

void set_initial_solution_of_network(double *x) {
  if (network == nullptr) return;
  for (auto &e : elements()) {
    // The given current is read from e->current, so this has to run before any evaluation of the
    // element currents overwrites it. Entries of x without a start value keep what they hold.
    if (e->type == NETWORK_VPS && (e->flags & NETWORK_INITIAL_CURRENT) != 0 && e->has_current_potential())
      x[e->current_potential.front().no - 1] = e->current;
    if (e->type == NETWORK_C && e->INITIAL_VOLTAGE != NETWORK_UNSET_VOLTAGE && e->voltage_potential.no != 0)
      x[e->voltage_potential.no - 1] = e->INITIAL_VOLTAGE;
  }
}

// In a static run x is not read and may be null. Otherwise the share of the current sources is set
// first and the loop unknowns are added to it. Either way the FEM currents are handed to their
// sources, so the call also changes the source amplitudes.
void network_current_update(double t, const double *x, bool static_run) {
  if (static_run) {
    network_current_in_static_case(t);
  } else {
    current_source_currents(t);
    for (auto &e : elements())
      if (e->has_current_potential()) e->current += potential_value(e->current_potential, x);
  }
  hand_off_currents();
}

// Evaluates one series without touching the element currents or source amplitudes. In a static run
// it returns the current left by the last static solve. When the source belongs to no FEM element,
// the result is false and *current is unchanged.
bool network_coil_current(const _FIELD_SOURCE *s, double t, const double *x, bool static_run, double *current) {
  if (network == nullptr) return false;
  for (auto &e : elements()) {
    if (e->type != NETWORK_FEM || e->source != s) continue;
    if (static_run) {
      *current = e->current;
      return true;
    }
    double I = 0.0;
    // The known share of the current sources is not part of the unknowns and has to be added
    // separately.
    for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
      if (d.element->type == NETWORK_CPS) I += d.coefficient * network_source_value(d.element->evolution, t, 0) * region_parallel;
    if (e->has_current_potential()) I += potential_value(e->current_potential, x);
    *current = I;
    return true;
  }
  return false;
}

// The loop equation is integrated over the step and multiplied by theta: inductances enter as
// flux, resistances as voltage times dt with the new-level weight theta_network. Resistor voltage
// is -R I, hence the minus signs. With theta = 1, theta_network = 0.5, dt = 0.01 and R = 10 the
// entry is -0.05.
void assemble_t_matrix_by_network(NetworkMatrixSink &T, double dt) {
  const double th = theta_method_theta, thn = theta_network;
  for (auto &ep : elements()) {
    _NETWORK_ELEMENT *e = ep.get();
    const NetworkPotential &I = e->current_potential;
    switch (e->type) {
      case NETWORK_R:
        if (!I.empty()) T.add(I, I, -dt * th * thn * e->value, 0.0);
        break;
      case NETWORK_L:
        if (!I.empty()) T.add(I, I, -th * e->value, 0.0);
        break;
      // One symmetric coupling serves two equations. In the capacitor's row it gives C (v_new -
      // v_old) = -dt x I, the minus because voltage is node2 minus node1; in the loop row it gives
      // the capacitor's voltage integrated over the step. With both thetas 1, C = 0.001 and dt =
      // 0.01 the entries are 0.001 and 0.01.
      case NETWORK_C: {
        const NetworkPotential vc = capacitor_voltage_potential(e);
        T.add(vc, vc, th * e->value, 0.0);
        if (!I.empty()) T.add(vc, I, dt * th * thn, 0.0);
        break;
      }
      case NETWORK_FEM: {
        if (I.empty()) break;
        // Moving coils take their flux terms at each step's positions,
        // deforming conductors their flux and resistive terms.
        const bool moving = coil_series(e) && network_follows_coil_motion();
        if (deforming_series(e)) break;
        if (!moving)
          T.add_load_split(I, e->source, -th * load_step_factor(e, dt), -th * load_field_row_factor(e, dt));
        T.add(I, I, -dt * th * thn * series_resistance(e), 0.0);
        if (!moving) add_series_inductances(T, e, -th);
        break;
      }
      default:
        break;
    }
  }
  // Both loop rows are served by one call through the sink's pair rule. If one loop passes both
  // elements in the same sense, the diagonal receives twice the term.
  for (const _MUTUAL_INDUCTANCE &m : network->mutual_inductance_list)
    T.add(m.element1->current_potential, m.element2->current_potential, -th * m.MUTUAL_INDUCTANCE, 0.0);
}

// Supplies what the constant step matrix leaves out, so the two must stay complementary: a term
// added in both would count twice.
void assemble_t_matrix_by_network_with_COIL_MOTION(NetworkMatrixSink &T, double dt) {
  const double th = theta_method_theta, thn = theta_network;
  if (network_follows_deforming_conductors())
    for (auto &ep : elements()) {
      _NETWORK_ELEMENT *e = ep.get();
      if (!deforming_series(e) || e->current_potential.empty()) continue;
      T.add_load_split(e->current_potential, e->source, -th * load_step_factor(e, dt),
                       -th * load_field_row_factor(e, dt));
      // Deforming series need their resistance here because the constant matrix skips them
      // altogether. Moving coils keep theirs in the constant matrix, so the loop below adds only
      // their flux terms.
      T.add(e->current_potential, e->current_potential, -dt * th * thn * series_resistance(e), 0.0);
    }
  if (!network_follows_coil_motion()) return;
  for (auto &ep : elements()) {
    _NETWORK_ELEMENT *e = ep.get();
    if (!coil_series(e) || e->current_potential.empty()) continue;
    T.add_load_split(e->current_potential, e->source, -th * load_step_factor(e, dt),
                     -th * load_field_row_factor(e, dt));
    add_series_inductances(T, e, -th);
  }
}

void assemble_time_dependent_matrix_by_network(NetworkMatrixSink &m, double t, double factor) {
  double r = 0.0;
  for (auto &e : elements())
    if (e->has_current_potential() && time_dependent_resistance(e.get(), t, &r))
      m.add(e->current_potential, e->current_potential, factor * r, 0.0);
}

// This is the old-level side of T x_new = R x_old. Flux terms have the same sign as in T, while
// resistive terms change sign and take 1 - theta_network: theta = 1, theta_network = 0.5, dt =
// 0.01 and R = 10 give +0.05 here against -0.05 in T. With theta_network = 1 the resistive terms
// vanish.
void assemble_r_matrix_by_network(NetworkMatrixSink &R, double dt, bool sliding_motion) {
  const double th = theta_method_theta, thn = theta_network;
  for (auto &ep : elements()) {
    _NETWORK_ELEMENT *e = ep.get();
    const NetworkPotential &I = e->current_potential;
    switch (e->type) {
      case NETWORK_R:
        if (!I.empty()) R.add(I, I, dt * th * (1.0 - thn) * e->value, 0.0);
        break;
      case NETWORK_L:
        if (!I.empty()) R.add(I, I, -th * e->value, 0.0);
        break;
      case NETWORK_C: {
        const NetworkPotential vc = capacitor_voltage_potential(e);
        R.add(vc, vc, th * e->value, 0.0);
        // The old current's part of the charge balance, with the sign opposite to that in T.
        if (!I.empty()) R.add(vc, I, -dt * th * (1.0 - thn), 0.0);
        break;
      }
      // The two directions differ, so this matrix is not symmetric: the loop row takes the old
      // flux with -theta, the field rows the old current with 1 - theta.
      case NETWORK_FEM: {
        if (I.empty()) break;
        // The loop row takes -theta of the old flux, which a surface-current
        // series under the phi option does not carry (see RHS_vector_by_network).
        R.add_load_split(I, e->source, potential_series(e) ? 0.0 : -th, (1.0 - th) * load_field_row_factor(e, dt));
        R.add(I, I, dt * th * (1.0 - thn) * series_resistance(e), 0.0);
        add_series_inductances(R, e, -th);
        break;
      }
      default:
        break;
    }
  }
  for (const _MUTUAL_INDUCTANCE &m : network->mutual_inductance_list) {
    const bool rotor = ((m.element1->flags | m.element2->flags) & NETWORK_IN_ROTOR) != 0;
    if (rotor && sliding_motion) continue;
    R.add(m.element1->current_potential, m.element2->current_potential, -th * m.MUTUAL_INDUCTANCE, 0.0);
  }
}

void time_dependent_residual_by_network(double *rhs, const double *x, double t, double factor) {
  double r = 0.0;
  for (auto &e : elements())
    if (e->has_current_potential() && time_dependent_resistance(e.get(), t, &r))
      add_along(rhs, e.get(), -factor * r * potential_value(e->current_potential, x));
}

void assemble_nonlinear_matrix_by_network(NetworkMatrixSink &m, double *rhs, const double *x, double t,
                                          double factor, bool solution_form) {
  // The laws need the whole element current, including the share of the current sources, so it is
  // evaluated at x first. This overwrites the currents kept in the elements.
  network_current_update(t, x, false);
  for (auto &e : elements()) {
    if (e->type != NETWORK_NONLINEAR || !e->has_current_potential()) continue;
    double slope = 0.0;
    double v = nonlinear_voltage(e.get(), &slope);
    m.add(e->current_potential, e->current_potential, -factor * slope, 0.0);
    // The new voltage is v + slope x (P_new - P), with P the part of the current made of unknowns,
    // so v - slope x P is the constant part. Only P is taken, not the whole current, because the
    // matrix multiplies the unknowns alone. With v = -4, slope = -4 and P = 2 the constant is 4.
    if (solution_form) v -= slope * potential_value(e->current_potential, x);
    if (rhs != nullptr) add_along(rhs, e.get(), v * factor);
  }
}

// Gives the length needed for the array of network_nonlinear_currents. The two functions below use
// the same test and order; a change in one must be made in all three, or currents would be paired
// with the wrong elements.
int network_nonlinear_element_count() {
  int count = 0;
  for (auto &e : elements())
    if (e->type == NETWORK_NONLINEAR && e->has_current_potential()) count++;
  return count;
}

void network_nonlinear_currents(const double *x, double t, double *currents) {
  network_current_update(t, x, false);
  int k = 0;
  for (auto &e : elements())
    if (e->type == NETWORK_NONLINEAR && e->has_current_potential()) currents[k++] = e->current;
}

void assemble_nonlinear_offset_by_network(NetworkMatrixSink &m, double *rhs, const double *currents, const double *p,
                                          double factor) {
  int k = 0;
  for (auto &e : elements()) {
    if (e->type != NETWORK_NONLINEAR || !e->has_current_potential()) continue;
    // The counter must advance before the branch below, since the matrix case leaves the loop body
    // early.
    const double I = currents[k++];
    // Only the unknowns contribute to the offset; the current sources' share is already contained
    // in the given currents.
    const double offset = p != nullptr ? potential_value(e->current_potential, p) : 0.0;
    double v = 0.0, slope = 0.0;
    V_and_dVdI(e->law, I + offset, &v, &slope);
    if (rhs == nullptr) {
      m.add(e->current_potential, e->current_potential, -factor * slope, 0.0);
      continue;
    }
    double v0 = 0.0, unused = 0.0;
    V_and_dVdI(e->law, I, &v0, &unused);
    // Only the change of voltage against the unshifted current is added, so a null offset gives
    // exactly 0.
    add_along(rhs, e.get(), factor * (v - v0));
  }
}

void RHS_vector_by_network(double *rhs, const double *x, double t, double dt, double t0) {
  const double th = theta_method_theta, thn = theta_network, vd = dt * (1.0 - thn);
  // Brings the currents to the old level, current sources included, before the laws are evaluated.
  // From here on the voltage fields hold voltage times time, not volts.
  network_current_update(t, x, false);
  const bool first = initial_time(t, t0);
  // At the first instant a given start voltage replaces the one from the element's law, for the
  // resistive elements that pass through here. Later steps use the law.
  auto given = [first](const _NETWORK_ELEMENT *e, double law) {
    return first && e->INITIAL_VOLTAGE != NETWORK_UNSET_VOLTAGE ? e->INITIAL_VOLTAGE : law;
  };
  for (auto &ep : elements()) {
    _NETWORK_ELEMENT *e = ep.get();
    switch (e->type) {
      case NETWORK_R:
        e->voltage = -vd * given(e, -e->value * e->current);
        break;
      case NETWORK_NONLINEAR:
        e->voltage = -vd * given(e, nonlinear_voltage(e));
        break;
      case NETWORK_SWITCH:
        e->voltage = -vd * given(e, -getSwitchResistance(e->network_switch, t, 1) * e->current);
        break;
      case NETWORK_VR:
        e->voltage = -vd * given(e, -time_function(t, e->evolution, 1) * e->current);
        break;
      case NETWORK_VPS:
        e->voltage = -vd * time_function(t, e->evolution, 1);
        break;
      case NETWORK_L:
        e->voltage = -e->value * e->current;
        break;
      case NETWORK_C: {
        const int u = e->voltage_potential.no;
        const double vo = x[u - 1];
        e->voltage = -vd * vo;
        // The row is assigned, not added to, so this has to run before other contributions to it,
        // such as the new level's. With theta = 1, C = 0.001, v = 10, I = 2, dt = 0.001 and
        // theta_network = 0.5 the value is 0.01 - 0.001 = 0.009.
        rhs[u - 1] = th * (e->value * vo - vd * e->current);
        break;
      }
      case NETWORK_FEM: {
        double v = (potential_series(e) ? 0.0 : -load_dot(e, x)) + vd * series_resistance(e) * e->current;
        // The loop covers each ordered pair of series, the element itself included, because a
        // voltage is built for each element here. The half loop used for the matrix would lose the
        // effect of earlier series.
        for (auto &f : elements())
          if (f->type == NETWORK_FEM) v -= series_inductance(field_sources.inductance, e, f.get()) * f->current;
        e->voltage = v;
        // The old current's load on the field rows; it vanishes for theta = 1.
        add_load(rhs, e, load_field_row_factor(e, dt) * (1.0 - th) * e->current);
        break;
      }
      default:
        e->voltage = 0.0;
        break;
    }
  }
  // Must follow the loop above, which assigns the voltages and would wipe out these additions.
  // Each element receives the flux of the other's current.
  for (const _MUTUAL_INDUCTANCE &m : network->mutual_inductance_list) {
    m.element1->voltage -= m.MUTUAL_INDUCTANCE * m.element2->current;
    m.element2->voltage -= m.MUTUAL_INDUCTANCE * m.element1->current;
  }
  // Done last, when each voltage is complete. The factor theta matches the scaling of the loop
  // rows in the matrix.
  for (auto &e : elements()) add_along(rhs, e.get(), th * e->voltage);
}

void post_RHS_vector_by_network(double *rhs, double t, double dt) {
  const double th = theta_method_theta, thn = theta_network, vn = thn * dt;
  // From here on the element currents hold only the current sources' share, the known part of the
  // new level. The loop unknowns' share is in the matrix. The terms moved to the right-hand side
  // therefore have the opposite sign to those of the matrix.
  current_source_currents(t);
  for (auto &ep : elements()) {
    _NETWORK_ELEMENT *e = ep.get();
    switch (e->type) {
      case NETWORK_R:
        e->voltage = e->value * vn * e->current;
        break;
      case NETWORK_L:
        e->voltage = e->value * e->current;
        break;
      case NETWORK_C:
        e->voltage = 0.0;
        // Subtracts from the value that the old level has put into this row.
        rhs[e->voltage_potential.no - 1] -= e->current * thn * th * dt;
        break;
      case NETWORK_FEM: {
        double v = series_resistance(e) * vn * e->current;
        for (auto &f : elements())
          if (f->type == NETWORK_FEM) v += series_inductance(field_sources.inductance, e, f.get()) * f->current;
        e->voltage = v;
        add_load(rhs, e, load_field_row_factor(e, dt) * th * e->current);
        break;
      }
      case NETWORK_VPS:
        e->voltage = -time_function(t, e->evolution, -1) * vn;
        break;
      // Only the current sources' share of the switch voltage belongs here; the share of the
      // unknowns comes with the time-dependent matrix or its residual.
      case NETWORK_SWITCH:
        e->voltage = getSwitchResistance(e->network_switch, t, -1) * vn * e->current;
        break;
      case NETWORK_VR:
        e->voltage = time_function(t, e->evolution, -1) * vn * e->current;
        break;
      // Nonlinear elements end up here too. Their law cannot be split into a known and an unknown
      // share, so assemble_nonlinear_matrix_by_network evaluates it at the whole current.
      default:
        e->voltage = 0.0;
        break;
    }
  }
  for (const _MUTUAL_INDUCTANCE &m : network->mutual_inductance_list) {
    m.element1->voltage += m.MUTUAL_INDUCTANCE * m.element2->current;
    m.element2->voltage += m.MUTUAL_INDUCTANCE * m.element1->current;
  }
  for (auto &e : elements()) add_along(rhs, e.get(), th * e->voltage);
}

// The loop equation is divided by j w, which leaves -L for an inductance and j R / w for a
// resistance: R = 10 at w = 100 gives 0.1 in the imaginary part. The capacitor's balance j w C V =
// -I is divided in the same way, giving C and -j / w.
void assemble_t_matrix_in_AC_by_network(NetworkMatrixSink &H, double w, double factor) {
  for (auto &ep : elements()) {
    _NETWORK_ELEMENT *e = ep.get();
    // Marked rotor elements work at the angular frequency w x factor. The result is a divisor
    // below, so it must not be 0.
    const double we = (e->flags & NETWORK_IN_ROTOR) ? w * factor : w;
    const NetworkPotential &I = e->current_potential;
    switch (e->type) {
      case NETWORK_R:
        if (!I.empty()) H.add(I, I, 0.0, e->value / we);
        break;
      case NETWORK_L:
        if (!I.empty()) H.add(I, I, -e->value, 0.0);
        break;
      case NETWORK_C: {
        const NetworkPotential vc = capacitor_voltage_potential(e);
        H.add(vc, vc, e->value, 0.0);
        if (!I.empty()) H.add(vc, I, 0.0, -1.0 / we);
        break;
      }
      case NETWORK_FEM:
        if (I.empty()) break;
        // The loop takes a potential from this series and not a flux, so the coupling carries the
        // j / w of a voltage in place of -1.
        if (Phi_option != 0 && e->source->type == SOURCE_SUFCUR)
          H.add_load(I, e->source, 0.0, 1.0 / we);
        else
          H.add_load(I, e->source, -1.0, 0.0);
        H.add(I, I, 0.0, series_resistance(e) / we);
        add_series_inductances(H, e, -1.0);
        break;
      default:
        break;
    }
  }
  for (const _MUTUAL_INDUCTANCE &m : network->mutual_inductance_list)
    H.add(m.element1->current_potential, m.element2->current_potential, -m.MUTUAL_INDUCTANCE, 0.0);
}

void RHS_vector_in_AC_by_network(double *rhs, double w, double factor) {
  auto phasor = [](const _TIME_EVOLUTION *ev, double *re, double *im) {
    *re = ev != nullptr ? ev->amplitude * std::cos(ev->phase) : 0.0;
    *im = ev != nullptr ? ev->amplitude * std::sin(ev->phase) : 0.0;
  };
  for (auto &e : elements()) {
    // Everything is cleared first, as the fields still hold values of earlier passes. From here on
    // the current fields hold only the current sources' share, the known part that belongs on the
    // right-hand side.
    e->voltage = e->voltage_im = e->current = e->current_im = 0.0;
    if (e->type == NETWORK_VPS) phasor(e->evolution, &e->voltage, &e->voltage_im);
    if (e->type == NETWORK_CPS) {
      phasor(e->evolution, &e->current, &e->current_im);
      e->current *= region_parallel;
      e->current_im *= region_parallel;
    }
  }
  // A separate pass, because the phasors of the current sources must be complete before they are
  // carried into other elements.
  for (auto &e : elements()) {
    if (e->type == NETWORK_CPS) continue;
    for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
      if (d.element->type == NETWORK_CPS) {
        e->current += d.coefficient * d.element->current;
        e->current_im += d.coefficient * d.element->current_im;
      }
  }
  auto w_of = [w, factor](const _NETWORK_ELEMENT *e) { return (e->flags & NETWORK_IN_ROTOR) ? w * factor : w; };
  // V -= (a + j b) I
  auto subtract = [](_NETWORK_ELEMENT *e, double a, double b, double ire, double iim) {
    // Real and imaginary parts of (a + j b)(ire + j iim). For a = 0, b = 2 and a real current of 1
    // the voltage changes by -2 j.
    e->voltage -= a * ire - b * iim;
    e->voltage_im -= a * iim + b * ire;
  };
  for (auto &ep : elements()) {
    _NETWORK_ELEMENT *e = ep.get();
    const double we = w_of(e);
    switch (e->type) {
      case NETWORK_L:
        subtract(e, 0.0, we * e->value, e->current, e->current_im);
        break;
      case NETWORK_R:
        subtract(e, e->value, 0.0, e->current, e->current_im);
        break;
      case NETWORK_C: {
        const int u = e->voltage_potential.no;
        // The known current moved to the right-hand side becomes +j I / w; multiplying by j turns
        // (re, im) into (-im, re).
        rhs[2 * (u - 1)] += -e->current_im / we;
        rhs[2 * (u - 1) + 1] += e->current / we;
        break;
      }
      case NETWORK_FEM:
        subtract(e, series_resistance(e), 0.0, e->current, e->current_im);
        for (auto &f : elements())
          if (f->type == NETWORK_FEM)
            subtract(e, 0.0, we * series_inductance(field_sources.inductance, e, f.get()), f->current, f->current_im);
        if (e->source->load_vector != nullptr) {
          const SPARSE_VECTOR *g = e->source->load_vector;
          for (int k = 0; k < g->count; k++) {
            // The load vector's indices are 0-based, so they need no - 1, unlike the unknown
            // numbers. The real part is at the even place, the imaginary part behind it.
            rhs[2 * g->index[k]] += g->values[k] * e->current;
            rhs[2 * g->index[k] + 1] += g->values[k] * e->current_im;
          }
        }
        break;
      default:
        break;
    }
  }
  for (const _MUTUAL_INDUCTANCE &m : network->mutual_inductance_list) {
    const double wm = (m.element1->flags & NETWORK_IN_ROTOR) ? w * factor : w;
    subtract(m.element1, 0.0, wm * m.MUTUAL_INDUCTANCE, m.element2->current, m.element2->current_im);
    subtract(m.element2, 0.0, wm * m.MUTUAL_INDUCTANCE, m.element1->current, m.element1->current_im);
  }
  for (auto &e : elements()) {
    const double we = w_of(e.get());
    // Runs after the voltages are complete, mutual inductances included. A real source voltage of
    // 10 at w = 100 adds 0.1 to the imaginary part of a loop it drives forward.
    for (const _VARIABLE &v : e->current_potential) {
      // c j V / w
      rhs[2 * (v.no - 1)] += -v.coefficient * e->voltage_im / we;
      rhs[2 * (v.no - 1) + 1] += v.coefficient * e->voltage / we;
    }
  }
}

// Solves for corrections of the loop currents by Newton's method, starting from the current
// sources alone. A linear network is done after one pass. The element currents are updated in
// place, and hand_off_currents is left to the caller.
void network_current_in_static_case(double t) {
  current_source_currents(t);
  const int n = network->no_unknown_elements;
  if (n == 0) return;
  const bool nonlinear = std::any_of(elements().begin(), elements().end(),
                                     [](const auto &e) { return e->type == NETWORK_NONLINEAR; });
  // The loop currents summed over the passes, used only as the scale of the convergence test.
  std::vector<double> total(n, 0.0);
  for (int pass = 1;; pass++) {
    // Resistance matrix over the loop unknowns, and the open elements.
    std::vector<double> K(static_cast<size_t>(n) * n, 0.0);
    std::vector<_NETWORK_ELEMENT *> open;
    for (auto &ep : elements()) {
      _NETWORK_ELEMENT *e = ep.get();
      double r = 0.0;
      if (!static_resistance(e, t, &r)) {
        open.push_back(e);
        continue;
      }
      if (r == 0.0) continue;
      for (const _NETWORK_DEPENDENCE &a : e->dependence_list)
        for (const _NETWORK_DEPENDENCE &b : e->dependence_list) {
          const int i = a.element->unknown_index, j = b.element->unknown_index;
          // A 5 ohm resistor that loops 0 and 1 pass in opposite directions gives 5 on both
          // diagonals and -5 on the two off-diagonal places. Index -1 marks the loop of a current
          // source; its effect comes through the loop voltages instead.
          if (i >= 0 && j >= 0) K[static_cast<size_t>(i) * n + j] += a.coefficient * r * b.coefficient;
        }
    }
    // Loop voltages of the known terms.
    std::vector<double> b(n, 0.0);
    // The voltages are taken at the present currents, so the solution is a correction and not the
    // current itself.
    for (auto &ep : elements()) {
      _NETWORK_ELEMENT *e = ep.get();
      double v = 0.0, r = 0.0;
      switch (e->type) {
        case NETWORK_FEM:
          v = -series_resistance(e) * e->current;
          break;
        case NETWORK_R:
          v = -e->value * e->current;
          break;
        case NETWORK_NONLINEAR:
          v = nonlinear_voltage(e);
          break;
        case NETWORK_VPS:
          v = time_function(t, e->evolution, -1);
          break;
        case NETWORK_SWITCH:
        case NETWORK_VR:
          // An open element contributes no voltage here; its condition is a separate row of the
          // system.
          if (static_resistance(e, t, &r)) v = -r * e->current;
          break;
        default:
          break;
      }
      e->voltage = v;
      if (e->type == NETWORK_CPS) continue;
      for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
        if (d.element->unknown_index >= 0) b[d.element->unknown_index] += v * d.coefficient;
    }
    // Open elements carry no current: independent constraints only.
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    std::vector<std::vector<double>> basis;
    // An open element needs its whole current to be zero, so the correction must cancel what it
    // carries now: the loop terms of the row have to sum to -e->current.
    for (_NETWORK_ELEMENT *e : open) {
      std::vector<double> row(n, 0.0);
      for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
        if (d.element->unknown_index >= 0) row[d.element->unknown_index] += d.coefficient;
      std::vector<double> reduced = row;
      double target = -e->current;
      // The basis is sorted by the place of the first nonzero entry, and a basis row is zero
      // before that place. Working through it in this order means that an entry once cleared is
      // not filled again.
      for (size_t k = 0; k < basis.size(); k++) {
        const std::vector<double> &q = basis[k];
        int p = 0;
        while (q[p] == 0.0) p++;
        const double f = reduced[p] / q[p];
        if (f == 0.0) continue;
        for (int j = 0; j < n; j++) reduced[j] -= f * q[j];
      }
      bool zero = true;
      for (double v : reduced) zero = zero && std::fabs(v) < 1e-9;
      // Two open switches in series on one loop give the same row. The second reduces to zero and
      // is left out, since a repeated row would make the system singular.
      if (zero) {
        // The constraint follows from earlier ones; it must agree with them
        // (it does when no current source drives the open element).
        if (std::fabs(e->current) > 0.0) static_singular(e->ID, "a current source drives the open element");
        continue;
      }
      // Keep the reduced row in echelon form: eliminate its pivot from the others' order.
      basis.push_back(reduced);
      std::sort(basis.begin(), basis.end(), [](const std::vector<double> &a, const std::vector<double> &c) {
        auto lead = [](const std::vector<double> &v) {
          size_t p = 0;
          while (p < v.size() && v[p] == 0.0) p++;
          return p;
        };
        return lead(a) < lead(c);
      });
      // The reduced form serves only to test independence; the system takes the original row with
      // its own target.
      rows.push_back(row);
      rhs.push_back(target);
    }
    // The system is bordered: n loop equations with the constraint rows below and their transpose
    // at the right. The m extra unknowns stand, up to sign, for the voltages across the open
    // elements, which balance the loops they lie in. Two loops and one open element give a 3 x 3
    // system.
    const int m = static_cast<int>(rows.size()), size = n + m;
    std::vector<double> A(static_cast<size_t>(size) * size, 0.0), y(size, 0.0);
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++) A[static_cast<size_t>(i) * size + j] = K[static_cast<size_t>(i) * n + j];
      y[i] = b[i];
    }
    for (int k = 0; k < m; k++) {
      for (int j = 0; j < n; j++) {
        A[static_cast<size_t>(n + k) * size + j] = rows[k][j];
        A[static_cast<size_t>(j) * size + n + k] = rows[k][j];
      }
      y[n + k] = rhs[k];
    }
    const int bad = solve_dense(size, A, y);
    if (bad >= 0) {
      // Columns from n on belong to constraints and have no loop of their own, so the last loop is
      // named for them.
      const int column = std::min(bad, n - 1);
      for (_NETWORK_ELEMENT *x : network->independent_elements)
        if (x->unknown_index == column) static_singular(x->ID, "no resistance limits the current in the loop");
      static_singular(0, "the currents are not determined");
    }
    double y_max = 0.0, total_max = 0.0;
    for (int k = 0; k < n; k++) {
      y_max = std::max(y_max, std::fabs(y[k]));
      total_max = std::max(total_max, std::fabs(total[k]));
    }
    // With nonlinear elements the last correction must fall below 1e-10 of the currents reached
    // before it, for example below 1e-8 A at 100 A, which takes at least a second pass. The test
    // for 0 ends a network without any current, where the ratio could never be met.
    const bool converged = !nonlinear || y_max == 0.0 || (pass > 1 && 1e-10 * total_max > y_max);
    for (int k = 0; k < n; k++) total[k] += y[k];
    // The correction is applied before the convergence exit, so the final one is included. Current
    // sources keep their given value.
    for (auto &e : elements()) {
      if (e->type == NETWORK_CPS) continue;
      for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
        if (d.element->unknown_index >= 0) e->current += y[d.element->unknown_index] * d.coefficient;
    }
    if (converged) return;
    // Ends the run after a fixed number of passes, since the iteration has no other bound if the
    // corrections do not shrink.
    if (pass >= NETWORK_STATIC_PASS_LIMIT) {
      error_message("*** The static network with nonlinear elements does not converge in %d passes (last correction "
                    "%12.5e A). Job is stopped.\n",
                    NETWORK_STATIC_PASS_LIMIT, y_max);
      EXIT(1);
    }
  }
}
