// The phase maps of the phase corrections (TP_EEC_OPTION 3 and -k): per
// phase the unknowns it corrects, slot s of every phase corresponding, their
// orientation signs and the phase matrix. Either the current unknowns of the
// COIL series of the phases, or (in sliding runs) the edge potentials of the
// elements of the phases' materials, phase U the image of phase 0 shifted by
// U times the phase pitch along the periodic direction, beside conductors'
// nodal potentials with the folds that give each edge's field A + grad psi.
#include "analysis/conductor_potential_gradients.h"
#include "analysis/simplified_time_periodic_correction.h"
#include "analysis/time_periodic_correction.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/motions.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "interfaces/sliding_face.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh/point_coincidence.h"
#include "solvers/solver_output.h"
#include "solvers/system_equation.h"
#include "sources/field_sources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// THETA 2/3 and 0.6, as a card may give them.
constexpr double kTwoThirdsAsGiven = 0.6666666666666, kLowestFittedTheta = 0.5999999999999;

const _FIELD_SOURCE *series(int id) {
  for (int i = 0; i < field_sources.no_field_sources; i++)
    if (field_sources.data[i]->SERIES_NO == id) return field_sources.data[i];
  return nullptr;
}

// The current unknowns (0-based) of a series driven by a circuit.
std::vector<long long> current_unknowns(const _FIELD_SOURCE *s, int size) {
  std::vector<long long> u;
  const _POTENTIAL *p = s->circuit_parm != nullptr ? s->circuit_parm->potential : nullptr;
  for (int a = 0; a < potential_count(p); a++) {
    const _VARIABLE &v = p->variables[a];
    if (v.type == CIRCUIT_CURRENT && v.no >= 1 && v.no <= size) u.push_back(v.no - 1);
  }
  return u;
}

[[noreturn]] void not_polynominal() {
  error_message("**** elements in properties are not polynominal. ***\n");
  check_printf("**** elements in properties are not polynominal. ***\n");
  EXIT(1);
}

// An edge of the interface between the reduced and the total potential
// region, where the source potential of a coil meets the unknowns.
bool source_edge(const _EDGE &e) { return (e.flags & 0x18u) == 0x08u && potential_count(e.potential) > 0; }

// The phase lists (slot s of list j to potential_index[j][s], -1 past the
// list's end and where an unknown repeats an earlier slot of its list) and
// the phase matrix: the fixed +-1 matrix, or the rotating transformation at
// angle 0 (each period sets its own angle).
void set_phase_lists_and_matrix(_TIME_PERIODIC_CORRECTION *c, const std::vector<std::vector<long long>> &lists) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  const int K = q->no_phases;
  const size_t slots = (size_t)q->no_slots;
  q->potential_index = CALLOC_T<long long *>((unsigned long)K, "correction->potential_index");
  for (int j = 0; j < K; j++) {
    long long *slot = CALLOC_T<long long>((unsigned long)(slots > 0 ? slots : 1), "correction->potential_index->index");
    for (size_t s = 0; s < slots; s++) slot[s] = s < lists[(size_t)j].size() ? lists[(size_t)j][s] : -1;
    // Slots in the order of their unknowns (ties by slot): every slot after
    // the first of a run of equal unknowns is a repetition.
    std::vector<size_t> order(slots);
    for (size_t s = 0; s < slots; s++) order[s] = s;
    std::sort(order.begin(), order.end(), [slot](size_t a, size_t b) {
      return slot[a] != slot[b] ? slot[a] < slot[b] : a < b;
    });
    for (size_t k = slots; k-- > 1;)
      if (slot[order[k]] != -1 && slot[order[k]] == slot[order[k - 1]]) slot[order[k]] = -1;
    q->potential_index[j] = slot;
  }
  q->matrix0 = CALLOC_T<double>((unsigned long)(K * K), "correction->polynominal_index->matrix0");
  if (c->option < 0)
    set_k_phase_matrix(q->matrix0, K);
  else
    set_rotating_transformation(q->matrix0, 0.0);
  check_printf("\npolynominal-matrix\n");
  for (int r = 0; r < K; r++) {
    for (int col = 0; col < K; col++) check_printf("%lf   ", q->matrix0[r * K + col]);
    check_printf("\n");
  }
  check_flush();
}

}  // namespace

const char *unbuilt_phase_correction() {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  if (c == nullptr || !(c->option < 0 || c->option == 3) || c->polynominal_index == nullptr) return nullptr;
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  // The three-phase correction divides by the angle of a correction period.
  if (c->option == 3 && !(q->fundamental_frequency > 0.0))
    return "by three phases (TP_EEC_OPTION 3) with FUNDAMENTAL_FREQUENCY not above 0 is not defined: the axis "
           "components turn at that frequency, over an angle per correction period. Give the supply frequency";
  if (q->source_correction == 0) {
    const _CYCLIC *cyclic = cyclics.number >= 1 ? cyclics.cyclic : nullptr;
    if (cyclic == nullptr || (cyclic->kind != 1 && cyclic->kind != 2))
      return "of the potentials of phases (SOURCE_CORRECTION 0) without a periodic condition of translation or "
             "rotation about z (CYCLIC 1 or 2) is not defined: that condition shifts the phases onto each other. "
             "Take the correction of COIL currents (SOURCE_CORRECTION 1)";
    // The k phases lie a k-th of the sector apart, and the +-1 matrix takes
    // the field one phase on after a correction period, the last phase onto
    // minus the first: the image across an antiperiodic condition.
    if (c->option < 0 && c->sign != -1)
      return "by k phases (TP_EEC_OPTION negative) of the potentials of phases (SOURCE_CORRECTION 0) with N_CORRECT "
             "positive is not defined: the field moves one phase on over a correction period, the last phase onto "
             "minus the first. Give N_CORRECT as minus the steps in which the field moves one phase on";
    if (c->option < 0 && cyclic->SYMMETRICITY != 1)
      return "by k phases (TP_EEC_OPTION negative) of the potentials of phases (SOURCE_CORRECTION 0) under a "
             "periodic condition that is not antiperiodic (SYMMETRICITY 0) is not defined: the last phase one phase "
             "on is the first reversed only across an antiperiodic condition";
    if (cyclic->kind == 2 && (no_motions < 1 || motions[0].phi_time_id == 0))
      return "of the potentials of phases (SOURCE_CORRECTION 0) under a periodic rotation (CYCLIC 2) whose first "
             "motion does not turn (PHI_TIME_ID 0) is not defined: no phase lies at another's turned position";
    // On second-order edges the estimate of the offset misses where a
    // correction period starts right at a corrected step. The phase maps
    // hold (a settled period maps onto itself phase by phase to 1e-9 of its
    // peak), but the estimate takes the change of the phases between the
    // period's start and end for a drift that lasts, exact for a part that
    // keeps its size over the period: a part that dies out within the
    // period is put back whole at every correction. Second-order edges carry
    // the eddy currents inside a conductor, which each correction disturbs
    // and which decay within a few steps; so the next period starts some
    // steps after the corrected step (phase_period_delay): placed back
    // (N_BACK), after the steps computed again, else after steps of its
    // own. Placed back below THETA 1 the correction lands in the first step
    // computed again through the conductors' rates alone
    // (phase_correction_lands), and by one step under an antiperiodic
    // condition the next period starts two steps later.
    // Not placed back under a periodic condition, the three-phase form waits
    // two steps after each correction (three after a period of one step
    // below THETA 1), so its corrections lie N_CORRECT and the steps waited
    // apart. Its estimate of the offset, the change of the axis
    // components over the period divided by the angle 2h they turn and
    // turned a quarter, takes out sin(h) / h of an offset that lasts, turned
    // by h: half of it stays at 60 electrical degrees (the field 1.9-2.4 %
    // of its peak off the settled period in the second period). There it
    // takes the exact inverse of that turn instead (three_phase_offset_exact).
    // What is left then is the bars' fast eddy current (it falls by some
    // 0.77 a step, a third of a period), whose decay over the period the
    // estimate from the period's two ends reads as offset, more the longer
    // the period. A sector whose period spans 12 steps, against the settled
    // period (the last of 25 plain periods), the field's worst step in
    // period 2 of its peak (the plain run 21 %), the loss's of its mean:
    // N_CORRECT 1 (30 degrees) 0.21 / 0.26 % at THETA 1; N_CORRECT 2 (60
    // degrees) 0.60 / 0.42 %, 0.48 / 0.34 % at 2/3, 0.50 / 0.49 % at 1/2;
    // from the two ends N_CORRECT 3 (90 degrees) 1.30 / 1.48 %, N_CORRECT 4
    // 2.07 / 2.64 %. So over three steps or more at THETA 2/3 and above the
    // correction fits that mode and the ringing of the fastest currents
    // beside the offset to every step since the last correction and takes
    // out all three (fitted_axis_correction): N_CORRECT 3 / 4 / 5 0.34 /
    // 0.07 / 0.09 % at THETA 1, 0.51 / 0.29 / 0.35 % at 2/3, 0.35 / 0.14 /
    // 0.28 % at 0.8 (loss at most 0.19 %). At 180 degrees (N_CORRECT 6) the
    // second correction came after the second period's start, and what the
    // first, over the currents of the switch-on, leaves (3.7 % whatever the
    // period's length, its fit reading a mix of the switch-on's modes) was
    // 1.9 % (THETA 1), 3.3 % (2/3) there. So a longer period's form makes
    // its first two corrections (three_phase_first_period_steps) over
    // (steps of an electrical period - 2) / 2 steps, at most 150 degrees,
    // and the second, which reads the mode alone, takes out what the first
    // left before the second period: N_CORRECT 6 to 24 (180 to 720
    // degrees) 0.09 % at THETA 1, 0.35 % at 2/3, 0.28 % at 0.8 in the
    // second period, within 0.11 % from the third on (loss within 0.17 %).
    // Below THETA 2/3 other fast currents ring near the fastest and hide
    // the mode: the estimate from the two ends, at 0.6 N_CORRECT 3 1.2 %, 4
    // 1.8 %; at 1/2 4 1.75 %, 3 24 %, 5 7.5 %. Each mode of rate a takes
    // (1 + a) / 2 of itself into the mean of two neighbouring steps, the
    // ringing little, so the fit takes those means there, over four steps
    // or more: N_CORRECT 4 / 5 / 6-12 at 0.6 0.59 / 0.53 / 0.53 %, at 0.62
    // 0.53 / 0.31 / 0.31 % (the fit at 0.6 on the steps themselves 1.3-1.9
    // %); below 0.6 the ringing still hides the mode (0.55: 2.5 / 3.1 %).
    // Below THETA 1 a period of one step reads the step-to-step ringing
    // that each correction starts as drift and feeds it back (4.3 % at 2/3
    // waiting two steps): it waits three (phase_period_delay), 0.52 % at
    // 2/3, 0.21 % at 0.8, but 21 % at 0.6 and 310 % at 1/2 (undamped).
    // Placed back with N_BACK 1 (the first-order estimate) it meets the
    // settled period to 0.18 % at THETA 1, 0.19 % at 2/3 and 1/2
    // (phase_correction_lands); the exact inverse put those runs further off.
    if (order_of_edge_shape_functions == 2 && c->n_back == 0 && c->option == 3 && cyclic->SYMMETRICITY != 1 &&
        time_controls.segments != nullptr) {
      const double degrees = 360.0 * q->fundamental_frequency * time_controls.segments[0].DELTA_TIME * c->n_correct;
      const bool fitted = three_phase_fits_decaying_mode(c);
      const bool low_theta = theta_method_theta < kTwoThirdsAsGiven, lowest = theta_method_theta < kLowestFittedTheta;
      const bool too_long = degrees > 150.0 + 1e-6 && three_phase_first_period_steps(c) == c->n_correct && !lowest;
      const bool unfitted = !fitted && low_theta && (degrees > 60.0 + 1e-6 || c->n_correct % 2 != 0);
      if (too_long || unfitted) {
        static char what[1200];
        snprintf(what, sizeof(what),
                 "of the potentials of phases (SOURCE_CORRECTION 0) on second-order edges (EDGE_ORDER 2) by three "
                 "phases (TP_EEC_OPTION 3) under a periodic condition (SYMMETRICITY 0) without N_BACK at THETA %g "
                 "over N_CORRECT %d steps, %.4g electrical degrees, is not available in this build (%s). Place it "
                 "back with N_BACK 1, or run N_CORRECT for at most 150 electrical degrees at THETA 2/3 or above "
                 "(at 0.6 or above four steps or more, or an even N_CORRECT for at most 60), or for more where an "
                 "electrical period holds two corrections of four steps (five below THETA 2/3) and the two steps "
                 "waited after the first; below THETA 0.6 an even N_CORRECT for at most 60",
                 theta_method_theta, c->n_correct, degrees,
                 too_long
                     ? "its second correction comes after the second period's start, and the first, over the "
                       "currents of the switch-on, leaves too much: at 180 degrees the field stayed 1.9 % (THETA 1) "
                       "to 3.3 % (2/3) of its peak off the settled period in the second period; with both "
                       "corrections in the first period within 0.53 %"
                     : degrees > 60.0 + 1e-6 && !lowest
                     ? "the fit of the conductors' decaying inner eddy currents takes the mean of each two steps "
                       "below THETA 2/3 and needs four steps a period; without it the estimate from the period's "
                       "two ends reads their decay as offset: over three steps, 90 degrees, the field stayed 1.2 % "
                       "of its peak off the settled period in the second period at THETA 0.6"
                     : degrees > 60.0 + 1e-6
                     ? "below THETA 0.6 fast currents ring near the fastest and hide the conductors' inner eddy "
                       "currents even in the mean of each two steps: at 120 and 150 degrees the field stayed 2.5 % "
                       "and 3.1 % of its peak off the settled period in the second period at THETA 0.55, at 1/2 "
                       "1.75-24 %"
                     : "below THETA 2/3 a correction period of an odd number of steps reads the step-to-step "
                       "ringing that each correction starts as drift and feeds it back: at 30 degrees the field "
                       "stayed 21 % of its peak off the settled period in the second period at THETA 0.6, 310 % at "
                       "1/2");
        return what;
      }
    }
    return nullptr;
  }
  // The phases of the current correction are the current unknowns of COIL
  // series that a circuit or network drives. Another series has no current
  // unknown of its own in the phase maps: a COIL with its own time function
  // carries a given current, and a conductor series (ELMCUR, SUFCUR,
  // SDEFCOIL, PHICOIL, DCCURR) would be listed by the entries of its load
  // vector, which enter the phase transformations with weight 0. So there
  // is nothing of it to correct, while the k-phase form would average a
  // phase's correction over those entries too and add the mean to the edge
  // potentials they index.
  for (int k = 0; k < q->no_phases * q->no_mat_ids; k++) {
    const _FIELD_SOURCE *s = series(q->prop_index[k]);
    if (s == nullptr || s->type != SOURCE_COIL || s->in_circuit == 0)
      return "by phases of other series than COIL series driven by a CIRCUIT or NETWORK (MAT_ID_NOS) is not "
             "defined: only such a series has a current unknown of its own to correct. List COIL series of a "
             "CIRCUIT or NETWORK";
  }
  return nullptr;
}

bool three_phase_offset_exact(const _TIME_PERIODIC_CORRECTION *c) {
  if (c == nullptr || c->option != 3 || c->n_back != 0 || order_of_edge_shape_functions != 2) return false;
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  const _CYCLIC *cyclic = cyclics.number >= 1 ? cyclics.cyclic : nullptr;
  return q != nullptr && q->source_correction == 0 && cyclic != nullptr && (cyclic->kind == 1 || cyclic->kind == 2) &&
         cyclic->SYMMETRICITY != 1;
}

bool three_phase_fits_decaying_mode(const _TIME_PERIODIC_CORRECTION *c) {
  // Below THETA 2/3 the fit takes pairs of steps and needs one step more.
  if (c == nullptr || !three_phase_offset_exact(c) || theta_method_theta < kLowestFittedTheta) return false;
  return c->n_correct >= (theta_method_theta >= kTwoThirdsAsGiven ? 3 : 4);
}

int three_phase_first_period_steps(const _TIME_PERIODIC_CORRECTION *c) {
  if (!three_phase_fits_decaying_mode(c) || time_controls.segments == nullptr) return c->n_correct;
  // Two periods of `first` steps and the steps waited after the first
  // correction within one electrical period, each over at most 150
  // electrical degrees, and enough steps for the fit (four, five below
  // THETA 2/3, where it takes the means of neighbouring steps).
  const double per_period = 1.0 / (c->polynominal_index->fundamental_frequency * time_controls.segments[0].DELTA_TIME);
  const int within = ((int)std::floor(per_period + 1e-6) - phase_period_delay(c)) / 2;
  const int first = std::min(within, (int)std::floor(per_period * 150.0 / 360.0 + 1e-6));
  const int fewest = theta_method_theta >= kTwoThirdsAsGiven ? 4 : 5;
  return first >= fewest && first < c->n_correct ? first : c->n_correct;
}

int correction_period_steps(const _TIME_PERIODIC_CORRECTION *c) {
  return c->corrections_made < 2 ? three_phase_first_period_steps(c) : c->n_correct;
}

bool phase_correction_lands(const _TIME_PERIODIC_CORRECTION *c) {
  // Placed back, the correction's change d enters the first step computed
  // again. Added to the kept state, d takes (1 - THETA) K d into that
  // step's old level, and the fastest eddy currents inside the conductors
  // it holds (which the estimate reads with the offset) then ring by
  // -(1 - THETA) / THETA per step: after N_BACK steps they come back with
  // the sign (-1)^N_BACK, undamped at THETA 1/2, so that an odd N_BACK
  // doubles them where the correction should have taken them out, and each
  // correction put more back (a machine sector's eddy bars on second-order
  // edges, worst step of the second period against a long plain run, of
  // the field's peak: k phases at THETA 1/2 109 % with N_BACK 1, 116 % with
  // N_BACK 3; three phases with N_CORRECT 2 and N_BACK 1 617 % at THETA
  // 2/3, 57 % at 1/2, periodic 19 % at 1/2). The step lands the
  // correction as at THETA 1 instead: every row takes the old level of the
  // kept state and d through its rate alone, T x = R x_kept + C d / dt,
  // which keeps the slow offset's change to first order in its rate and
  // leaves the fast currents 1 / (1 + THETA lambda dt) of themselves. So:
  // k phases N_BACK 2 / 3 at THETA 1/2 0.15 / 0.03 %, 0.6 0.11 / 0.02 %,
  // 2/3 0.09 / 0.02 %; three phases N_CORRECT 4 N_BACK 2 / 3 at 1/2 0.45 /
  // 0.41 %, 0.6 0.41 / 0.38 %, 2/3 0.37 % (N_BACK 3); under a periodic
  // condition three phases N_CORRECT 2 N_BACK 1 at 2/3 and 1/2 0.19 %.
  // First-order bars meshed 4 x 4 across, which rang less, at THETA 1/2:
  // k phases N_BACK 2 / 3 0.10 / 0.02 % (placed as they are 0.04 / 0.01 %),
  // three phases N_CORRECT 4 0.23 / 0.24 % (0.23 / 0.23 %).
  return phase_period_starts_at_corrected_step(c) && c->n_back >= 1 && theta_method_theta != 1.0;
}

bool phase_period_waits_after_one_step_back(const _TIME_PERIODIC_CORRECTION *c) {
  // By one step under an antiperiodic condition the landed step would be
  // the next period's first, and the eddy currents the landing leaves had
  // not died out there (second period: k phases 2.4 % of the field's peak
  // at THETA 1/2, 1.6 % at 0.6, 1.2 % at 2/3; three phases with N_CORRECT
  // 2 1.9 % at 2/3, 4.8 % at 0.6, 17 % at 1/2). Two steps of the run's own
  // after it, as the three-phase form waits without N_BACK: k phases 0.49
  // / 0.43 / 0.39 % at THETA 1/2, 0.6, 2/3 (loss 0.75 % at most), three
  // phases N_CORRECT 2 0.78 / 0.52 % at 1/2 / 2/3, N_CORRECT 4 0.60 % at
  // 1/2 (one step: loss 1.09 % for k phases at 1/2; three: field the
  // same). Under a periodic condition the landed step starts it (0.19 %).
  if (!phase_correction_lands(c) || c->n_back != 1) return false;
  const _CYCLIC *cyclic = cyclics.number >= 1 ? cyclics.cyclic : nullptr;
  return cyclic != nullptr && cyclic->SYMMETRICITY == 1;
}

void check_phase_counts() {
  const _TIME_PERIODIC_CORRECTION *c = time_periodic_correction;
  // The phases of the potential correction list materials, not series.
  if (c == nullptr || c->polynominal_index == nullptr || c->polynominal_index->source_correction == 0) return;
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  std::vector<int> counts((size_t)q->no_phases, 0);
  // Pairs of a COIL source and a listed identifier of its series.
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    for (int j = 0; j < q->no_phases; j++)
      for (int k = 0; k < q->no_mat_ids; k++)
        if (q->prop_index[j * q->no_mat_ids + k] == s->SERIES_NO) counts[(size_t)j]++;
  }
  for (int j = 1; j < q->no_phases; j++)
    if (counts[(size_t)j] != counts[0]) not_polynominal();
}

void set_polynominal_source_index(_TIME_PERIODIC_CORRECTION *c, int size) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  const int K = q->no_phases, ids = q->no_mat_ids;
  c->rotor_potential_index = CALLOC_T<signed char>((unsigned long)(size > 0 ? size : 1), "correction->rotor_potential_index");
  check_phase_counts();
  // Per phase the current unknowns of its series, in the order of the
  // source table and of the listed identifiers.
  std::vector<std::vector<long long>> lists((size_t)K);
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    for (int j = 0; j < K; j++)
      for (int k = 0; k < ids; k++) {
        if (q->prop_index[j * ids + k] != s->SERIES_NO) continue;
        for (long long u : current_unknowns(s, size)) {
          c->rotor_potential_index[u] = 1;
          lists[(size_t)j].push_back(u);
        }
      }
  }
  int interface_edges = 0;
  for (int e = 0; e < no_edges; e++)
    if (source_edge(edges[e])) interface_edges++;
  size_t slots = 0;
  for (const auto &l : lists) slots = l.size() > slots ? l.size() : slots;
  q->no_slots = (int)slots;
  // SOURCE_CORRECTION 1 corrects the currents only: the interface edges keep
  // their values, so the reduced potential there follows the new currents.
  // SOURCE_CORRECTION 2 moves the interface edges with the source potentials
  // of the corrected currents, so the reduced potential there is kept.
  q->no_source_edges = 0;
  if (interface_edges > 0 && q->source_correction >= 2) {
    // The edges' variables are kept: the mesh reduction drops edges.
    long long terms = 0;
    for (int e = 0; e < no_edges; e++)
      if (source_edge(edges[e])) terms += potential_count(edges[e].potential);
    q->elem_index = CALLOC_T<long long>((unsigned long)interface_edges + 1, "correction->elem_index");
    q->edge_terms = CALLOC_T<_SOURCE_EDGE_TERM>((unsigned long)(terms > 0 ? terms : 1), "correction->edge_terms");
    q->edge_moves = CALLOC_T<double>((unsigned long)(terms > 0 ? terms : 1), "correction->edge_moves");
    long long at = 0;
    for (int e = 0; e < no_edges; e++) {
      if (!source_edge(edges[e])) continue;
      const _POTENTIAL *p = edges[e].potential;
      for (int a = 0; a < potential_count(p); a++)
        q->edge_terms[at++] = {p->variables[a].no, (int)p->variables[a].type, p->variables[a].coefficient};
      q->elem_index[++q->no_source_edges] = at;
    }
    check_printf("the phase correction moves %d interface edges with the source potentials of the corrected "
                 "currents\n",
                 interface_edges);
  } else if (interface_edges > 0) {
    check_printf("the phase correction corrects the COIL currents only; %d interface edges keep their values\n",
                 interface_edges);
  }
  check_printf("polynomial source\n");
  check_printf(" %d   %d\n", (int)lists[0].size(), q->no_slots);
  set_phase_lists_and_matrix(c, lists);
}

PhaseShift phase_shift(const _TIME_PERIODIC_CORRECTION *c, int U) {
  PhaseShift shift;
  if (cyclics.number < 1 || cyclics.cyclic == nullptr || c->polynominal_index == nullptr) return shift;
  const _CYCLIC &r = cyclics.cyclic[0];
  const _MOTION *motion = no_motions > 0 ? motions : nullptr;
  double Y = 0.0;
  if (r.kind == 1) {
    shift.kind = 1;
    if (motion != nullptr && motion->x_time == nullptr)
      shift.axis = motion->y_time != nullptr ? 1 : (motion->z_time != nullptr ? 2 : 0);
    Y = shift.axis == 0 ? r.DX : (shift.axis == 1 ? r.DY : r.DZ);
  } else if (r.kind == 2) {
    // Without a turning motion no position of another phase matches.
    shift.kind = motion != nullptr && motion->phi_time != nullptr ? 2 : -1;
    Y = r.angle;
  } else {
    return shift;
  }
  const int K = c->polynominal_index->no_phases;
  const bool antiperiodic = r.SYMMETRICITY == 1;
  shift.image_sign = antiperiodic ? -1 : 1;
  if (c->option < 0) {
    shift.amount = U * Y / K;
    return shift;
  }
  // Three-phase: the phases lie a third of an electrical period apart; an
  // antiperiodic sector spans half of one, so phase 2 is taken one sector
  // back, with the opposite sign.
  const int P = c->polynominal_index->no_poles / 2;
  const double Yp = P >= 2 ? Y / P : Y;
  const double B = antiperiodic ? 2.0 * Yp : Y;
  shift.amount = U * B / K;
  if (U == 2 && antiperiodic) {
    shift.amount *= 0.25;
    shift.sign = -1;
  }
  return shift;
}

void shift_point(const PhaseShift &shift, const double *in, double *out) {
  out[0] = in[0], out[1] = in[1], out[2] = in[2];
  if (shift.kind == 1) {
    out[shift.axis] += shift.amount;
  } else if (shift.kind == 2) {
    const double cs = std::cos(shift.amount), sn = std::sin(shift.amount);
    out[0] = in[0] * cs - in[1] * sn;
    out[1] = in[0] * sn + in[1] * cs;
  }
}

namespace {

bool close(const double *a, const double *b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) <= distance_for_judgement;
}

}  // namespace

int check_polynominal_edges(const PhaseShift &shift, const _EDGE *edge, const _EDGE *reference) {
  if (shift.kind < 0) return 0;
  _NODE start{}, end{};
  shift_point(shift, &reference->start->x, &start.x);
  shift_point(shift, &reference->end->x, &end.x);
  _EDGE shifted{};
  shifted.start = &start, shifted.end = &end;
  int s = nearly_equal_EDGE(edge, &shifted);
  if (s == 0) return 0;
  // Through the periodic image the comparison reverses the sign; the image
  // of a periodic condition carries the same potential.
  const bool direct = (close(&edge->start->x, &start.x) && close(&edge->end->x, &end.x)) ||
                      (close(&edge->start->x, &end.x) && close(&edge->end->x, &start.x));
  if (!direct && shift.image_sign == 1) s = -s;
  return s * shift.sign;
}

namespace {

int material_number(const _V_ELEMENT &v) { return v.material != nullptr ? v.material->id : v.material_id; }

void element_centre(const _V_ELEMENT &v, double *centre) {
  const int nn = v_element_type_no_nodes(v.type);
  centre[0] = centre[1] = centre[2] = 0.0;
  for (int i = 0; i < nn; i++) {
    centre[0] += v.nodes[i]->x / nn;
    centre[1] += v.nodes[i]->y / nn;
    centre[2] += v.nodes[i]->z / nn;
  }
}

// The unknowns of an edge's vector potential (kind-0 variables), each with
// its orientation: the edge's sign times the sign of the variable's
// coefficient (an edge on an antiperiodic boundary carries its partner's
// unknown reversed). Stops the run on the grid unknowns of a sliding face,
// which the face re-expresses at every step.
template <class F> void edge_unknowns(const _EDGE *e, int size, int sign, int phase, const _V_ELEMENT &v, F &&f) {
  const _POTENTIAL *p = e->potential;
  const int first = sliding_faces.first_unknown, added = sliding_faces.no_added_unknowns;
  for (int a = 0; a < potential_count(p); a++) {
    const _VARIABLE &var = p->variables[a];
    if (var.type != A_EDGE || var.no < 1 || var.no > size) continue;
    if (added > 0 && var.no > first && var.no <= first + added) {
      error_message("**** Element %d of phase %d (material %d) of the phase correction has an edge on a sliding "
                    "face: the face re-expresses its potential at every step. List elements off the face. Job "
                    "stops. ****\n",
                    v.number, phase + 1, material_number(v));
      EXIT(1);
    }
    f((long long)var.no - 1, sign * (var.coefficient < 0.0 ? -1 : 1));
  }
}

[[noreturn]] void potentials_not_polynominal(int n0, int U, int nU) {
  error_message("**** potentials in elements are not polynominal. [0]:%d != [%d]:%d,***\n", n0, U, nU);
  check_printf("**** potentials in elements are not polynominal.[0]:%d != [%d]:%d,***\n", n0, U, nU);
  EXIT(1);
}

// The folds of the conductors' nodal potentials into the listed edges (see
// _POLYNOMINAL_INDEX): along an edge from its start to its end the field
// takes the change of psi there as the edge functions hold its gradient
// (edge_potential_change: on TETRA_N10E18 that of the corners' linear hats,
// a mid-side node counting as the mean of its corners), so that a unit of
// the nodal unknown w adds its coefficient in that change / (the edge
// unknown's coefficient) to the edge unknown's share. An edge unknown takes
// the nodes of the first edge that carries it alone; an edge with more than
// one unknown takes none.
void set_edge_folds(_POLYNOMINAL_INDEX *q, int size, const std::vector<std::vector<int>> &members,
                    const std::vector<std::vector<long long>> &lists, const _V_ELEMENT *elements) {
  std::vector<signed char> listed((size_t)(size > 0 ? size : 1), 0);  // 1 listed, 2 folded
  for (const auto &l : lists)
    for (long long u : l) listed[(size_t)u] = 1;
  struct Fold {
    long long edge, nodal;
    double value;
  };
  std::vector<Fold> folds;
  const LinearHatNodes hats = linear_hat_nodes();
  for (const auto &phase : members)
    for (int e : phase) {
      const _V_ELEMENT &v = elements[e];
      for (int i = 0; i < v_element_type_no_edges(v.type); i++) {
        const _EDGE *edge = v.edges[i];
        const _POTENTIAL *p = edge->potential;
        int found = 0;
        long long u = -1;
        double coefficient = 0.0;
        for (int a = 0; a < potential_count(p); a++)
          if (p->variables[a].type == A_EDGE) {
            ++found;
            u = (long long)p->variables[a].no - 1;
            coefficient = p->variables[a].coefficient;
          }
        if (found != 1 || u < 0 || u >= size || listed[(size_t)u] != 1 || coefficient == 0.0) continue;
        listed[(size_t)u] = 2;
        NodalTerm change[16];
        bool representable = true;  // a node shared with other element types takes its own potential
        const int n_change = edge_potential_change(edge, hats, size, change, representable);
        for (int k = 0; k < n_change; k++)
          if (change[k].coefficient != 0.0)
            folds.push_back({u, (long long)change[k].unknown, change[k].coefficient / coefficient});
      }
    }
  if (folds.empty()) return;
  std::stable_sort(folds.begin(), folds.end(), [](const Fold &a, const Fold &b) { return a.edge < b.edge; });
  long long edges = 0;
  for (size_t k = 0; k < folds.size(); k++)
    if (k == 0 || folds[k].edge != folds[k - 1].edge) ++edges;
  q->fold_edge = CALLOC_T<long long>((unsigned long)edges, "correction->fold_edge");
  q->fold_heads = CALLOC_T<long long>((unsigned long)edges + 1, "correction->fold_heads");
  q->fold_nodal = CALLOC_T<long long>((unsigned long)folds.size(), "correction->fold_nodal");
  q->fold_value = CALLOC_T<double>((unsigned long)folds.size(), "correction->fold_value");
  int k_edge = 0;
  for (size_t k = 0; k < folds.size(); k++) {
    if (k == 0 || folds[k].edge != folds[k - 1].edge) {
      q->fold_edge[k_edge] = folds[k].edge;
      q->fold_heads[k_edge++] = (long long)k;
    }
    q->fold_nodal[k] = folds[k].nodal;
    q->fold_value[k] = folds[k].value;
  }
  q->fold_heads[k_edge] = (long long)folds.size();
  q->no_fold_edges = k_edge;
}


// The phase maps take the field of each phase for that of the one before,
// shifted by the phase pitch: the whole model, conductors outside the phases
// included, must look the same from each phase's position. A conductor of no
// phase that does not repeat there (a plate beside one phase only) keeps an
// eddy current that the maps attribute to the wrong phase, and the phases'
// field stays off the settled period for good (a stator plate in two cells
// of a 12-cell antiperiodic sector beside eddy bars, THETA 1: the bars' field
// 10.3-10.8 % of its peak off in the second and third periods under the
// k-phase and the three-phase forms, where the plain run settles). A rotor
// conductor turning with the field is carried to each phase's place by the
// motion (the same plate on the rotor side came within 0.13-0.24 % in the
// third period, 0.87-1.01 % in the second), but is held to the same rule.
// Every conducting element of no phase must have, at each phase's shift
// (modulo the period), a conducting element of its own material whose
// centre lies within half the element's size; stops the run otherwise.
void check_conductors_repeat_at_phases(const _TIME_PERIODIC_CORRECTION *c, const std::vector<PhaseShift> &shifts,
                                       int no_elements, const _V_ELEMENT *elements) {
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (cyclics.number < 1 || cyclics.cyclic == nullptr) return;
  const _CYCLIC &r = cyclics.cyclic[0];
  const int listed = q->no_phases * q->no_mat_ids;
  auto conducting = [](const _V_ELEMENT &v) {
    return v.material != nullptr && (v.material->sigma != nullptr || v.material->t_depend_sigma != nullptr);
  };
  auto in_phase = [q, listed](int id) {
    for (int k = 0; k < listed; k++)
      if (q->prop_index[k] == id) return true;
    return false;
  };
  struct Conductor {
    double centre[3];
    double tol;
    int element, material;
  };
  std::vector<Conductor> all;
  std::vector<char> outside;
  double cell = 0.0;
  for (int e = 0; e < no_elements; e++) {
    const _V_ELEMENT &v = elements[e];
    if (!conducting(v)) continue;
    Conductor k{};
    element_centre(v, k.centre);
    double radius = 0.0;
    const int nn = v_element_type_no_nodes(v.type);
    for (int i = 0; i < nn; i++) {
      const double d[3] = {v.nodes[i]->x - k.centre[0], v.nodes[i]->y - k.centre[1], v.nodes[i]->z - k.centre[2]};
      radius = std::max(radius, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    k.tol = std::max(0.5 * radius, distance_for_judgement);
    k.element = e;
    k.material = material_number(v);
    cell = std::max(cell, k.tol);
    all.push_back(k);
    outside.push_back(in_phase(k.material) ? 0 : 1);
  }
  if (all.empty() || cell <= 0.0) return;
  bool any = false;
  for (char o : outside) any = any || o != 0;
  if (!any) return;
  // Centres hashed on a grid of the largest tolerance: a match lies in one
  // of the 27 grid cells around the point.
  struct Key {
    long long i, j, k;
    bool operator<(const Key &o) const { return i != o.i ? i < o.i : (j != o.j ? j < o.j : k < o.k); }
    bool operator==(const Key &o) const { return i == o.i && j == o.j && k == o.k; }
  };
  auto key_of = [cell](const double *x) {
    return Key{(long long)std::floor(x[0] / cell), (long long)std::floor(x[1] / cell),
               (long long)std::floor(x[2] / cell)};
  };
  std::vector<std::pair<Key, int>> grid;
  grid.reserve(all.size());
  for (int n = 0; n < (int)all.size(); n++) grid.push_back({key_of(all[(size_t)n].centre), n});
  std::sort(grid.begin(), grid.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  auto found_at = [&](const double *x, double tol, int material) {
    const Key at = key_of(x);
    for (long long di = -1; di <= 1; di++)
      for (long long dj = -1; dj <= 1; dj++)
        for (long long dk = -1; dk <= 1; dk++) {
          const Key want{at.i + di, at.j + dj, at.k + dk};
          auto it = std::lower_bound(grid.begin(), grid.end(), want,
                                     [](const auto &g, const Key &w) { return g.first < w; });
          for (; it != grid.end() && it->first == want; ++it) {
            const Conductor &o = all[(size_t)it->second];
            const double d[3] = {o.centre[0] - x[0], o.centre[1] - x[1], o.centre[2] - x[2]};
            if (o.material == material && std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) <= tol) return true;
          }
        }
    return false;
  };
  // The image of a point m periods on (translation or rotation about z).
  auto period_image = [&r](const double *in, int m, double *out) {
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
    if (r.kind == 1) {
      out[0] += m * r.DX, out[1] += m * r.DY, out[2] += m * r.DZ;
    } else {
      const double cs = std::cos(m * r.angle), sn = std::sin(m * r.angle);
      out[0] = in[0] * cs - in[1] * sn;
      out[1] = in[0] * sn + in[1] * cs;
    }
  };
  const int K = q->no_phases;
  const int span = K + 2;  // the shifts reach at most a few periods
  for (size_t n = 0; n < all.size(); n++) {
    if (!outside[n]) continue;
    const Conductor &k = all[n];
    for (int U = 1; U < K; U++) {
      const PhaseShift &shift = shifts[(size_t)U];
      if (shift.kind != 1 && shift.kind != 2) continue;
      double moved[3], image[3];
      shift_point(shift, k.centre, moved);
      bool found = false;
      for (int m = -span; m <= span && !found; m++) {
        period_image(moved, m, image);
        found = found_at(image, k.tol, k.material);
      }
      if (found) continue;
      const _V_ELEMENT &v = elements[k.element];
      error_message("**** N_CORRECT %d with TP_EEC_OPTION %d: element %d of material %d conducts outside the phases "
                    "and no conducting element of material %d lies where the shift onto phase %d puts it (%g, %g, "
                    "%g): the phase correction takes the conductors outside the phases as repeating at each phase's "
                    "position, and this one does not (the phases' field would stay off the settled period). Run the "
                    "full or the simplified correction (TP_EEC_OPTION 0 or 1), or a model whose conductors repeat "
                    "at each phase's position. Job stops. ****\n",
                    c->n_correct, c->option, v.number, k.material, k.material, U + 1, moved[0], moved[1], moved[2]);
      EXIT(1);
    }
  }
}
}  // namespace

void set_polynominal_rotor_potential_index(_TIME_PERIODIC_CORRECTION *c, int size, int no_elements,
                                           _V_ELEMENT *elements) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q == nullptr) return;
  if (q->source_correction != 0) return set_polynominal_source_index(c, size);
  c->rotor_potential_index = nullptr;
  q->potential_index = nullptr;
  if (!(calculation.sliding_motion != 0 && (c->sign == -1 || (c->option == 3 && c->sign == 1)))) return;
  const int K = q->no_phases, ids = q->no_mat_ids;
  c->rotor_potential_index = CALLOC_T<signed char>((unsigned long)(size > 0 ? size : 1), "correction->rotor_potential_index");
  // The elements of each phase in index order (listed twice, counted twice).
  std::vector<std::vector<int>> members((size_t)K);
  long long slots = 0;
  for (int e = 0; e < no_elements; e++) {
    const int id = material_number(elements[e]);
    for (int j = 0; j < K; j++)
      for (int k = 0; k < ids; k++) {
        if (q->prop_index[j * ids + k] != id) continue;
        members[(size_t)j].push_back(e);
        if (j == 0)
          slots += v_element_type_no_edges(elements[e].type) + v_element_type_no_nodes(elements[e].type);
      }
  }
  for (int j = 1; j < K; j++)
    if (members[(size_t)j].size() != members[0].size()) not_polynominal();
  q->no_slots = (int)slots;
  std::vector<std::vector<long long>> lists((size_t)K);
  for (int e : members[0]) {
    const _V_ELEMENT &v = elements[e];
    for (int i = 0; i < v_element_type_no_edges(v.type); i++)
      edge_unknowns(v.edges[i], size, 1, 0, v, [&](long long u, int s) {
        c->rotor_potential_index[u] = (signed char)s;
        lists[0].push_back(u);
      });
  }
  // Each phase-0 element against every element of phase U at its shifted
  // centre; each of its edges against the first edge there that matches.
  int matched = 0;
  std::vector<PhaseShift> shifts((size_t)K);
  for (int U = 1; U < K; U++) shifts[(size_t)U] = phase_shift(c, U);
  check_conductors_repeat_at_phases(c, shifts, no_elements, elements);
  std::vector<std::vector<MY_POINT>> centres((size_t)K);
  for (int U = 1; U < K; U++)
    for (int w : members[(size_t)U]) {
      double at[3];
      element_centre(elements[w], at);
      centres[(size_t)U].push_back(MY_POINT{at[0], at[1], at[2]});
    }
  for (int e : members[0]) {
    const _V_ELEMENT &v = elements[e];
    double centre[3], moved[3];
    element_centre(v, centre);
    const int ne = v_element_type_no_edges(v.type);
    for (int U = 1; U < K; U++) {
      const PhaseShift &shift = shifts[(size_t)U];
      if (shift.kind < 0) continue;
      shift_point(shift, centre, moved);
      MY_POINT there{moved[0], moved[1], moved[2]};
      for (size_t i_w = 0; i_w < members[(size_t)U].size(); i_w++) {
        const _V_ELEMENT &other = elements[members[(size_t)U][i_w]];
        if (!nearly_equal_MY_POINTS(&centres[(size_t)U][i_w], &there)) continue;
        const int nw = v_element_type_no_edges(other.type);
        for (int i = 0; i < ne; i++) {
          if (potential_count(v.edges[i]->potential) == 0) continue;
          for (int b = 0; b < nw; b++) {
            const _EDGE *edge = other.edges[b];
            if (potential_count(edge->potential) == 0) continue;
            const int s = check_polynominal_edges(shift, edge, v.edges[i]);
            if (s == 0) continue;
            edge_unknowns(edge, size, s, U, other, [&](long long u, int sign) {
              c->rotor_potential_index[u] = (signed char)sign;
              lists[(size_t)U].push_back(u);
            });
            matched++;
            break;
          }
        }
      }
    }
  }
  check_printf("\npotential_index0 No.=%d\n", matched);
  for (int j = 0; j < K; j++) check_printf("%d\n", (int)lists[(size_t)j].size());
  // Phases whose materials have no element (or none with an unknown) would
  // leave every correction empty and the run uncorrected.
  if (lists[0].empty()) {
    error_message("**** No element of the materials of phase 1 of the phase correction (MAT_ID_NOS) carries an "
                  "unknown: the correction would change nothing. Job stops. ****\n");
    EXIT(1);
  }
  for (int j = 1; j < K; j++)
    if (lists[(size_t)j].size() != lists[0].size())
      potentials_not_polynominal((int)lists[0].size(), j, (int)lists[(size_t)j].size());
  set_edge_folds(q, size, members, lists, elements);
  set_phase_lists_and_matrix(c, lists);
}

void free_polynominal_index(_TIME_PERIODIC_CORRECTION *c) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q == nullptr) return;
  if (q->potential_index != nullptr)
    for (int j = 0; j < q->no_phases; j++) FREE(&q->potential_index[j], "correction->potential_index->index");
  FREE(&q->potential_index, "correction->potential_index");
  FREE(&q->matrix0, "correction->polynominal_index->matrix0");
  FREE(&q->sum_solution, "sum_solution");
  FREE(&q->before, "correction->before");
  FREE(&q->elem_index, "correction->elem_index");
  FREE(&q->edge_terms, "correction->edge_terms");
  FREE(&q->edge_moves, "correction->edge_moves");
  q->no_source_edges = 0;
  FREE(&q->fold_edge, "correction->fold_edge");
  FREE(&q->fold_heads, "correction->fold_heads");
  FREE(&q->fold_nodal, "correction->fold_nodal");
  FREE(&q->fold_value, "correction->fold_value");
  FREE(&q->folded_x, "correction->folded_x");
  q->no_fold_edges = 0;
  FREE(&q->end_state, "correction->end_state");
}

const double *phase_field_state(_TIME_PERIODIC_CORRECTION *c, const double *x) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q == nullptr || q->no_fold_edges == 0) return x;
  const int n = c->equation->n;
  if (q->folded_x == nullptr) q->folded_x = CALLOC_T<double>((unsigned long)(n > 0 ? n : 1), "correction->folded_x");
  std::copy(x, x + n, q->folded_x);
  for (int k = 0; k < q->no_fold_edges; k++) {
    const long long u = q->fold_edge[k];
    if (u >= n) continue;
    for (long long a = q->fold_heads[k]; a < q->fold_heads[k + 1]; a++)
      if (q->fold_nodal[a] < n) q->folded_x[u] += q->fold_value[a] * x[q->fold_nodal[a]];
  }
  return q->folded_x;
}

void keep_listed_unknowns(_TIME_PERIODIC_CORRECTION *c, const double *x) {
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q == nullptr || q->potential_index == nullptr) return;
  if (q->before == nullptr)
    q->before = CALLOC_T<double>((unsigned long)(q->no_phases * q->no_slots > 0 ? q->no_phases * q->no_slots : 1),
                                 "correction->before");
  for (int a = 0; a < q->no_phases; a++)
    for (int s = 0; s < q->no_slots; s++) {
      const long long u = q->potential_index[a][s];
      q->before[a * q->no_slots + s] = u != -1 ? x[u] : 0.0;
    }
}

void applied_phase_change(_TIME_PERIODIC_CORRECTION *c, const double *x) {
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q == nullptr || q->before == nullptr) return;
  for (int a = 0; a < q->no_phases; a++)
    for (int s = 0; s < q->no_slots; s++) {
      const long long u = q->potential_index[a][s];
      if (u != -1) c->p[u] = x[u] - q->before[a * q->no_slots + s];
    }
  for (long long k = 0; q->no_source_edges > 0 && k < q->elem_index[q->no_source_edges]; k++)
    if (q->edge_moves[k] != 0.0) c->p[q->edge_terms[k].no - 1] += q->edge_moves[k];
}

void correct_source_edges(_TIME_PERIODIC_CORRECTION *c, double *x) {
  const _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q == nullptr || q->no_source_edges == 0 || q->before == nullptr) return;
  std::fill(q->edge_moves, q->edge_moves + q->elem_index[q->no_source_edges], 0.0);
  // The change the correction made to a listed unknown (0 for others).
  auto change = [q, x](long long u) {
    for (int a = 0; a < q->no_phases; a++)
      for (int s = 0; s < q->no_slots; s++)
        if (q->potential_index[a][s] == u) return x[u] - q->before[a * q->no_slots + s];
    return 0.0;
  };
  // Each interface unknown moves once, by the change of the source potential
  // on the first edge that carries it (images of an edge carry the same one).
  std::vector<char> moved((size_t)c->equation->n, 0);
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL || s->field.external == nullptr || s->field.external->A_source == nullptr) continue;
    const _POTENTIAL *current = s->circuit_parm != nullptr ? s->circuit_parm->potential : nullptr;
    double step = 0.0;
    for (int a = 0; a < potential_count(current); a++) {
      const _VARIABLE &v = current->variables[a];
      if (v.type == CIRCUIT_CURRENT && v.no >= 1 && v.no <= c->equation->n) step += v.coefficient * change(v.no - 1);
    }
    if (step == 0.0) continue;
    const double *A = s->field.external->A_source;
    std::fill(moved.begin(), moved.end(), 0);
    for (int k = 0; k < q->no_source_edges; k++) {
      const _SOURCE_EDGE_TERM *first = q->edge_terms + q->elem_index[k], *last = q->edge_terms + q->elem_index[k + 1];
      // The edge's reduced potential is the sum of its unknowns and of its
      // source terms; the unknowns take up the source terms' change.
      double source = 0.0, weight = 0.0;
      for (const _SOURCE_EDGE_TERM *v = first; v < last; v++) {
        if (v->type == A_EDGE_SOURCE && v->no >= 1 && v->no <= no_source_variables)
          source += v->coefficient * A[v->no - 1];
        if (v->type == A_EDGE && v->no >= 1 && v->no <= c->equation->n && !moved[(size_t)v->no - 1])
          weight += v->coefficient * v->coefficient;
      }
      if (weight == 0.0) continue;
      for (const _SOURCE_EDGE_TERM *v = first; v < last; v++) {
        if (v->type != A_EDGE || v->no < 1 || v->no > c->equation->n || moved[(size_t)v->no - 1]) continue;
        const double move = -v->coefficient * source * step / weight;
        x[v->no - 1] += move;
        q->edge_moves[v - q->edge_terms] += move;
        moved[(size_t)v->no - 1] = 1;
      }
    }
  }
}

// On first-order edges a conductor one element across carries one eddy
// current loop, which decays over several periods like the offset the
// correction takes out. Meshed more than one element across it carries
// inner eddy currents too, which each correction disturbs and which die
// out within a few steps; a period that starts right at the corrected step
// reads them as an offset and puts them back at every correction (bars of
// 4 x 4 hexahedra across, antiperiodic: the k-phase form 8.6 / 5.1 % of the
// field's peak off the settled period in periods 2 / 3, the plain run
// 11.3 / 6.0 %; the three-phase form with N_CORRECT 2 grew without bound;
// one element across 0.016 %). Such a conductor has an edge that only its
// own elements share, three or more of them.
bool phase_conductors_meshed_across(const _TIME_PERIODIC_CORRECTION *c) {
  if (c == nullptr || c->polynominal_index == nullptr) return false;
  _POLYNOMINAL_INDEX *q = c->polynominal_index;
  if (q->meshed_across != 0) return q->meshed_across == 2;
  if (q->source_correction != 0 || q->prop_index == nullptr || no_v_elements <= 0 || v_elements == nullptr ||
      no_edges <= 0 || edges == nullptr)
    return false;  // no mesh yet: asked again later
  const int listed = q->no_phases * q->no_mat_ids;
  auto phase_conductor = [q, listed](const _V_ELEMENT &v) {
    if (v.material == nullptr || (v.material->sigma == nullptr && v.material->t_depend_sigma == nullptr)) return 0;
    const int id = material_number(v);
    for (int k = 0; k < listed; k++)
      if (q->prop_index[k] == id) return id;
    return 0;
  };
  // Per edge: the elements around it, the phase conductor met there first
  // and how many elements of that material it has.
  std::vector<int> around((size_t)no_edges, 0), inside((size_t)no_edges, 0), material((size_t)no_edges, 0);
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    const int m = phase_conductor(v);
    for (int i = 0; i < v_element_type_no_edges(v.type); i++) {
      const long k = (long)(v.edges[i] - edges);
      if (k < 0 || k >= no_edges) continue;
      around[(size_t)k]++;
      if (m != 0 && (material[(size_t)k] == 0 || material[(size_t)k] == m)) {
        material[(size_t)k] = m;
        inside[(size_t)k]++;
      }
    }
  }
  q->meshed_across = 1;
  for (int k = 0; k < no_edges; k++)
    if (material[(size_t)k] != 0 && inside[(size_t)k] >= 3 && inside[(size_t)k] == around[(size_t)k]) {
      q->meshed_across = 2;
      check_printf("\nThe phase conductor of material %d is meshed more than one element across (the edge from "
                   "node %d to node %d lies inside it): each correction period starts %d steps after the step "
                   "corrected before.\n",
                   material[(size_t)k], edges[k].start != nullptr ? edges[k].start->number : 0,
                   edges[k].end != nullptr ? edges[k].end->number : 0, phase_period_delay(c));
      break;
    }
  return q->meshed_across == 2;
}
