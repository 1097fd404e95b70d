/*
 * Joins the circuit network to the field solver's matrix, right-hand side and solution vector.
 * Pre-processing builds the topology, network_append_unknowns numbers the loop currents and
 * capacitor voltages after the field unknowns, and network_profile then widens the rows of those
 * unknowns; matrix terms can only be added after these steps. The matrix services wrap the profile
 * arrays in a ProfileSink and let the assemblers of the network equations write through it, while
 * the right-hand-side services pass the vector on directly. The services share the global network
 * with its element currents, and a hold flag that silences the iteration's terms.
 */
#include "circuits/network_coupling.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "solvers/system_equation.h"
#include "circuits/network.h"
#include "circuits/network_equations.h"
#include "circuits/network_results.h"
#include "coils/external_field_source.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/control_input.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

namespace {

bool static_run() { return calculation.STATIC == 1; }

// Terms into the lower values of a symmetric profile matrix, by the
// pair rule of the assembly's lists; with upper values (real only) also
// into those, the split load couplings taking their column value there.
class ProfileSink : public NetworkMatrixSink {
 public:
  // The sink borrows the arrays and the profile, so it must not outlive them. In complex mode
  // position k takes the two slots 2k and 2k + 1, and upper is not used.
  ProfileSink(double *values, const _MATRIX_PROFILE *p, bool complex = false, double *upper = nullptr)
      : values_(values), upper_(upper), p_(p), complex_(complex) {}
  // The same object passed as p and q, told by its address, means a square: only the pairs with j
  // up to i are visited, since one stored position stands for both (i, j) and (j, i). For a
  // current x1 - x2 and re = 5 this stores 5 at (1,1), -5 at (2,1) and 5 at (2,2). A copy with
  // equal content would double each of these entries.
  void add(const NetworkPotential &p, const NetworkPotential &q, double re, double im) override {
    if (re == 0.0 && im == 0.0) return;
    const bool same = &p == &q;
    for (size_t i = 0; i < p.size(); i++) {
      const size_t last = same ? i + 1 : q.size();
      for (size_t j = 0; j < last; j++) {
        double t = p[i].coefficient * q[j].coefficient;
        // An off-diagonal position stands for two mirrored entries, a diagonal one for a single
        // entry. When two different factors meet on one unknown, both mirrored products fall on
        // the diagonal, so the term counts twice: a mutual inductance term of 0.2 between two
        // elements that both carry x3 puts 0.4 at (3,3).
        if (p[i].no == q[j].no && !(same && i == j)) t *= 2.0;
        put(p[i].no, q[j].no, re * t, im * t);
      }
    }
  }
  // The load vector's indices are 0-based and the unknown numbers 1-based, hence the + 1. A source
  // without a load vector adds nothing.
  void add_load(const NetworkPotential &p, const _FIELD_SOURCE *source, double re, double im) override {
    const SPARSE_VECTOR *g = source->load_vector;
    if (g == nullptr) return;
    for (const _VARIABLE &v : p)
      for (int k = 0; k < g->count; k++)
        put(v.no, g->index[k] + 1, re * v.coefficient * g->values[k], im * v.coefficient * g->values[k]);
  }
  // Complex matrices have no separate upper values here, so the row weight then serves both
  // directions and the column weight is dropped.
  void add_load_split(const NetworkPotential &p, const _FIELD_SOURCE *source, double row, double column) override {
    const SPARSE_VECTOR *g = source->load_vector;
    if (g == nullptr || complex_) return add_load(p, source, row, 0.0);
    // The series' unknowns follow the field unknowns: their rows hold the
    // lower values of these positions, the field rows the upper ones.
    for (const _VARIABLE &v : p)
      for (int k = 0; k < g->count; k++) {
        const long at = location_in_symmetric_matrix(v.no, g->index[k] + 1, p_->row_head_pointers, p_->index);
        values_[at] += row * v.coefficient * g->values[k];
        // Without upper values the matrix is symmetric and the row weight alone represents the
        // coupling.
        if (upper_ != nullptr) upper_[at] += column * v.coefficient * g->values[k];
      }
  }

 private:
  // In an asymmetric system a symmetric term goes into both triangles at the same position k. Real
  // mode drops the imaginary part.
  void put(int i, int j, double re, double im) {
    const long k = location_in_symmetric_matrix(i, j, p_->row_head_pointers, p_->index);
    if (complex_) {
      values_[2 * k] += re;
      values_[2 * k + 1] += im;
    } else {
      values_[k] += re;
      if (upper_ != nullptr) upper_[k] += re;
    }
  }
  double *values_;
  double *upper_;
  const _MATRIX_PROFILE *p_;
  bool complex_;
};

}  // namespace

bool network_series_kind(int type) {
  return type == SOURCE_COIL || type == SOURCE_SUFCUR || type == SOURCE_ELMCUR || type == SOURCE_SDEFCOIL ||
         type == SOURCE_PHICOIL || type == SOURCE_DCCURR;
}

// Switches and variable resistors change the network at instants of a time
// loop; an AC analysis solves one steady state and has no instants.
bool network_switches_in_AC() {
  // The AC setting alone does not decide: a static or transient run takes precedence over it, here
  // as in print_network_results.
  const bool ac = calculation.AC != 0 && calculation.STATIC == 0 && calculation.TRANSIENT == 0;
  return network != nullptr && ac && network->time_dependent != 0;
}

void check_network_coil_series() {
  // The static network is solved with resistances alone, so it can do without the inductances.
  if (network == nullptr || calculation.STATIC != 0 || calculate_COIL_inductance != 0) return;
  // The flux of a COIL series is its air-core inductance times its current
  // plus what the field adds: without the inductances the loop has none.
  for (auto &e : network->elements)
    if (e->type == NETWORK_FEM && e->source != nullptr && e->source->type == SOURCE_COIL) {
      error_message("**** NETWORK: FEM element ID %d (COIL series %d) needs the coil inductances in a transient or "
                    "AC run: set CALC_IND to 1. Job stops. ****\n",
                    e->ID, e->source->SERIES_NO);
      EXIT(1);
    }
}

// The FEM element on the loop of a voltage source given a current (SETI),
// with that source, or none.
static std::pair<const _NETWORK_ELEMENT *, const _NETWORK_ELEMENT *> fem_on_a_given_loop() {
  if (network == nullptr) return {nullptr, nullptr};
  for (auto &fem : network->elements) {
    if (fem->type != NETWORK_FEM) continue;
    // The list names the independent elements whose loop currents pass through this element, so a
    // voltage source found in it shares a loop with the FEM element. A given current of 0 is
    // passed over, as it would produce no load.
    for (const _NETWORK_DEPENDENCE &d : fem->dependence_list) {
      const _NETWORK_ELEMENT *vps = d.element;
      if (vps->type == NETWORK_VPS && (vps->flags & NETWORK_INITIAL_CURRENT) != 0 && vps->current != 0.0)
        return {fem.get(), vps};
    }
  }
  return {nullptr, nullptr};
}

bool network_given_currents_reach_fem() { return fem_on_a_given_loop().first != nullptr; }

void add_network_fem_loads_at(double t, const double *x, double *rhs) {
  if (network == nullptr) return;
  // The call fills e->current from the unknowns x, so the loop below must come after it.
  network_element_currents(t, x, false);
  for (auto &e : network->elements)
    if (e->type == NETWORK_FEM && e->source->load_vector != nullptr && e->current != 0.0)
      add_sparse_vector(e->source->load_vector, e->current, rhs);
}

void network_pre_processing(FILE *print_out) {
  if (network == nullptr || network->topology_built) return;
  // Rotor marks are asked for only in AC runs with sliding motion, where the assembly scales the
  // angular frequency of the marked elements.
  construct_network(print_out, calculation.AC != 0 && calculation.sliding_motion == 1);
}

int network_append_unknowns(int n_field) {
  if (network == nullptr) return n_field;
  // Builds the topology without printing it if pre-processing has not done so, because the
  // numbering reads the dependence lists.
  if (!network->topology_built) construct_network(nullptr, false);
  // A negative total means the unknowns are not numbered yet. Once set, the total is returned as
  // it is, even for a different n_field.
  if (network->total_unknowns < 0) network->total_unknowns = define_unknowns_to_network(n_field, static_run());
  return network->total_unknowns;
}

void network_profile(_MATRIX_PROFILE *p, int n_field) {
  if (network == nullptr || p->n <= n_field) return;
  const int rows = p->n - n_field;
  // extra[r] collects the 1-based columns to add to row n_field + r + 1: with 100 field unknowns,
  // unknown 103 uses extra[2]. Sets absorb the repeats that arise when several elements share loop
  // unknowns.
  std::vector<std::set<int>> extra(rows);
  for (const std::vector<int> &g : network_coupling_groups())
    for (int a : g)
      for (int b : g)
        if (a > b && a > n_field) extra[a - n_field - 1].insert(b);
  // A coil series couples its current with the field unknowns its load
  // vector reaches (made after the profile for a COIL: the interface
  // unknowns) and with the currents of the other coil series.
  std::vector<int> interface;
  std::vector<int> series_unknowns;
  for (auto &e : network->elements) {
    if (e->type != NETWORK_FEM || e->source == nullptr) continue;
    std::vector<int> columns;
    if (const SPARSE_VECTOR *g = e->source->load_vector) {
      for (int k = 0; k < g->count; k++) columns.push_back(g->index[k] + 1);
    } else if (e->source->type == SOURCE_COIL) {
      if (interface.empty()) interface = COIL_interface_unknowns();
      columns = interface;
    }
    for (const _VARIABLE &v : e->current_potential) {
      extra[v.no - n_field - 1].insert(columns.begin(), columns.end());
      series_unknowns.push_back(v.no);
    }
  }
  // The inductance table couples coil series with one another, so their current unknowns are
  // joined pairwise. Only a > b is kept, because the profile holds the lower triangle.
  for (int a : series_unknowns)
    for (int b : series_unknowns)
      if (a > b) extra[a - n_field - 1].insert(b);
  long added = 0;
  for (const auto &s : extra) added += static_cast<long>(s.size());
  if (added == 0) return;
  // This is an upper bound, since an added column may already be in the row. The true count is set
  // once the rows are merged.
  const long count = p->count + added;
  int *index = int_allocate(static_cast<unsigned long>(count), "index");
  int *heads = p->row_head_pointers;
  std::copy(p->index, p->index + heads[n_field], index);
  long k = heads[n_field];
  // The row heads are rewritten in place. Row r reads its former range from heads[r] and heads[r +
  // 1] before heads[r] is replaced, and heads[r + 1] is still the former value then; assigning the
  // head before the read would lose the row.
  for (int r = n_field; r < p->n; r++) {
    std::set<int> cols(extra[r - n_field]);
    for (int q = heads[r]; q < heads[r + 1]; q++) cols.insert(p->index[q]);
    // The row's former diagonal is taken out here and appended once below, which also supplies a
    // diagonal to a row that had none.
    cols.erase(r + 1);
    const long start = k;
    for (int c : cols) index[k++] = c;
    index[k++] = r + 1;  // the diagonal last
    heads[r] = static_cast<int>(start);
    p->no_elements_in_rows[r] = static_cast<int>(k - start);
  }
  heads[p->n] = static_cast<int>(k);
  p->count = static_cast<int>(k);
  // The former index array is read up to the last row, so it can be released only now.
  FREE(&p->index, "index");
  p->index = index;
}

void add_network_step_matrix(double *lower, double *upper, const _MATRIX_PROFILE *p, double dt) {
  if (network == nullptr) return;
  ProfileSink sink(lower, p, false, upper);
  assemble_t_matrix_by_network(sink, dt);
}

void add_network_r_matrix(double *lower, double *upper, const _MATRIX_PROFILE *p, double dt) {
  if (network == nullptr) return;
  ProfileSink sink(lower, p, false, upper);
  assemble_r_matrix_by_network(sink, dt, calculation.sliding_motion == 1);
}

void add_network_coil_motion_terms(double *lower, double *upper, const _MATRIX_PROFILE *p, double dt) {
  // Both tests are false without a network, so no separate null check is needed.
  if (!network_follows_coil_motion() && !network_follows_deforming_conductors()) return;
  ProfileSink sink(lower, p, false, upper);
  assemble_t_matrix_by_network_with_COIL_MOTION(sink, dt);
}

void add_network_time_dependent_terms(double *lower, double *upper, const _MATRIX_PROFILE *p, double t, double dt) {
  // The factor is the weight a plain resistor has in the constant step matrix. With both thetas 1
  // and dt = 0.01, a switch of 5 ohm adds -0.05 on the diagonal of its loop.
  add_network_time_dependent_resistances(lower, upper, p, t, -theta_method_theta * theta_network * dt);
}

void add_network_time_dependent_resistances(double *lower, double *upper, const _MATRIX_PROFILE *p, double t,
                                            double factor) {
  if (network == nullptr || network->time_dependent == 0) return;
  ProfileSink sink(lower, p, false, upper);
  assemble_time_dependent_matrix_by_network(sink, t, factor);
}

void add_network_nonlinear_offset_terms(double *lower, double *upper, const _MATRIX_PROFILE *p, double *rhs,
                                        const double *currents, const double *offset, double factor) {
  if (network == nullptr || calculation.nonlinear_network == 0) return;
  ProfileSink sink(lower, p, false, upper);
  assemble_nonlinear_offset_by_network(sink, rhs, currents, offset, factor);
}

// The static start of given loop currents holds every network unknown at
// its start value: the iteration's switch, variable-resistor and
// nonlinear-element terms, which act on those rows alone, stay out of it.
static bool network_unknowns_held = false;

void hold_network_unknowns_in_iteration(bool held) { network_unknowns_held = held; }

void add_network_newton_terms(double *lower, double *upper, const _MATRIX_PROFILE *p, double *rhs, const double *x, double t,
                              double dt) {
  if (network == nullptr || network_unknowns_held) return;
  ProfileSink sink(lower, p, false, upper);
  const double factor = -theta_method_theta * theta_network * dt;
  if (network->time_dependent != 0) {
    // The matrix takes factor x r and the residual -factor x r x I, so the residual stays the
    // right-hand side minus matrix times x. Both need the same factor and the same t.
    assemble_time_dependent_matrix_by_network(sink, t, factor);
    time_dependent_residual_by_network(rhs, x, t, factor);
  }
  if (calculation.nonlinear_network != 0) assemble_nonlinear_matrix_by_network(sink, rhs, x, t, factor);
}

namespace {
// Takes no matrix terms: the residual alone.
class DiscardingSink : public NetworkMatrixSink {
 public:
  void add(const NetworkPotential &, const NetworkPotential &, double, double) override {}
  void add_load(const NetworkPotential &, const _FIELD_SOURCE *, double, double) override {}
};
}  // namespace

void add_network_newton_residual(double *rhs, const double *x, double t, double dt) {
  if (network == nullptr || network_unknowns_held) return;
  const double factor = -theta_method_theta * theta_network * dt;
  if (network->time_dependent != 0) time_dependent_residual_by_network(rhs, x, t, factor);
  if (calculation.nonlinear_network != 0) {
    // The nonlinear elements pass through the same assembler as in the Newton terms, so both
    // residuals agree. The assembler also overwrites the element currents and the source
    // amplitudes with those at x.
    DiscardingSink none;
    assemble_nonlinear_matrix_by_network(none, rhs, x, t, factor);
  }
}

void add_network_fixed_point_terms(double *lower, double *upper, const _MATRIX_PROFILE *p, double *rhs, const double *x, double t,
                                   double dt) {
  if (network == nullptr || network_unknowns_held) return;
  ProfileSink sink(lower, p, false, upper);
  const double factor = -theta_method_theta * theta_network * dt;
  // No residual is needed for these resistances, because the solve returns the new iterate itself
  // and not a correction. The nonlinear elements get the matching form through the last argument,
  // true.
  if (network->time_dependent != 0) assemble_time_dependent_matrix_by_network(sink, t, factor);
  if (calculation.nonlinear_network != 0) assemble_nonlinear_matrix_by_network(sink, rhs, x, t, factor, true);
}

void add_network_AC_matrix(double *lower, const _MATRIX_PROFILE *p, double w, double factor) {
  if (network == nullptr) return;
  ProfileSink sink(lower, p, true);
  assemble_t_matrix_in_AC_by_network(sink, w, factor);
}

void add_network_AC_rhs(double *rhs, double w, double factor) {
  if (network != nullptr) RHS_vector_in_AC_by_network(rhs, w, factor);
}

void add_network_step_rhs(double *rhs, const double *x_prev, double t_new, double dt, double t0) {
  if (network == nullptr) return;
  // Moving coils and deforming conductors: the old level was added with
  // the old positions' loads; in the position iteration each iterate adds
  // the new level at its own.
  if (!network_follows_coil_motion() && !network_follows_deforming_conductors())
    RHS_vector_by_network(rhs, x_prev, t_new - dt, dt, t0);
  // The old level has to come before this call: it assigns the capacitor rows of rhs, and the new
  // level then subtracts from them.
  if (!network_follows_coil_motion() || calculation.position_iteration == 0) post_RHS_vector_by_network(rhs, t_new, dt);
}

void add_network_old_level_rhs_of_moving_coils(double *rhs, const double *x_prev, double t_old, double dt,
                                               double t0) {
  if (network_follows_coil_motion() || network_follows_deforming_conductors())
    RHS_vector_by_network(rhs, x_prev, t_old, dt, t0);
}

void network_initial_solution(double *x) {
  if (network != nullptr) set_initial_solution_of_network(x);
}

void add_network_static_loads(double t, double *rhs) {
  if (network == nullptr) return;
  // The static currents come from the network's own dense solve, not from the solution vector,
  // hence the null x.
  network_element_currents(t, nullptr, true);
  for (auto &e : network->elements)
    if (e->type == NETWORK_FEM && e->source->load_vector != nullptr && e->current != 0.0)
      add_sparse_vector(e->source->load_vector, e->current, rhs);
}

void network_currents_after_step(double t, const double *x) {
  if (network != nullptr) network_element_currents(t, x, static_run());
}

void print_network_results(FILE *file, double t, const double *x, const double *xdot, bool wide,
                           void (*json)(const char *tag, const char *tag2, int id, double value)) {
  // AC runs hand over the instantaneous values of a phase.
  const bool ac = calculation.AC != 0 && calculation.STATIC == 0 && calculation.TRANSIENT == 0;
  // A positive omega makes the source functions return amplitude x cos(omega t + phase) instead of
  // the time function. It is set back to 0 after the evaluation so that later calls see the time
  // functions again.
  set_network_AC_omega(ac && omega_control != nullptr ? omega_control->omega : 0.0);
  network_element_currents(t, x, static_run());
  network_element_flux(x);
  network_element_voltage(t, x, xdot, static_run());
  set_network_AC_omega(0.0);
  output_network_result(file, wide && !ac);
  if (json == nullptr) return;
  for (auto &e : network->elements) {
    const bool flux = e->type == NETWORK_L || e->type == NETWORK_FEM;
    // Inductors and FEM elements are reported in every case, other elements only with a positive
    // ID and the print flag.
    if (!flux && !(e->ID > 0 && (e->flags & NETWORK_PRINT) != 0)) continue;
    json("NETWORK", "CURRENT", e->ID, e->current);
    json("NETWORK", "VOLTAGE", e->ID, e->voltage);
    if (flux) json("NETWORK", "FLUX", e->ID, e->flux);
  }
}
