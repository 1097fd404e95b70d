#include "analysis/motion_steps.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/deformed_mesh_steps.h"
#include "analysis/moving_coil_levels.h"
#include "analysis/non_circuit_source_loads.h"
#include "analysis/time_periodic_correction.h"
#include "analysis/variable_conductivity.h"
#include "circuits/circuit_input.h"
#include "circuits/circuit_terms.h"
#include "circuits/network.h"
#include "circuits/network_coupling.h"
#include "circuits/network_equations.h"
#include "circuits/power_supply_matrices.h"

#include "assembly/load_vectors.h"
#include "assembly/system_matrices.h"
#include "circuits/source_amplitudes.h"
#include "coils/coil_source_matrices.h"
#include "coils/external_field.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "interfaces/sliding_face.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/source_records.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "materials/mat_property.h"
#include "dofs/mesh_reduction.h"
#include "dofs/solution_values.h"
#include "motion/dynamic_motion.h"
#include "motion/motion.h"
#include "quantities/B_integration.h"
#include "quantities/force_J_B.h"
#include "quantities/motion_force.h"
#include "sources/equation_of_motion.h"
#include "sources/field_sources.h"
#include "sources/motion_file.h"
#include "sources/motions_reader.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"
#include "temperature/t_depend_sigma_reader.h"
#include "solvers/sparse_matrix.h"

// The sparse-vector record is declared by both the sources and the solvers
// headers; the one routine used here is declared directly.
void add_sparse_vector(const SPARSE_VECTOR *v, double a, double *y);

namespace {

bool has_bodies() { return calculation.MOTION == 1 && dynamic_motions.count > 0; }

// Direct-current form with moving coils: the load of the previous step and,
// with temperature-dependent conductors (which the stored loads leave out),
// the summed source potentials of the previous step and their rate.
std::vector<double> previous_direct_current_load;
// Bodies iterated with the field: the load of the step's start, from which
// the rate of every iterate is taken as one difference (an iterate standing
// where the step began then gives exactly no load, not the rounding of the
// step's load taken out and put back).
std::vector<double> step_start_direct_current_load;
std::vector<double> previous_source_potentials, source_potential_rate, step_middle_source_potentials;
// The time of the step's middle, where the middle potentials stand (the
// carried mesh's frame of the step's reaction).
double step_middle_time = 0.0;
// Mechanical systems iterated with the field: the summed source potentials
// of the step's start, from which each iterate's rate is taken.
std::vector<double> step_start_source_potentials;

bool direct_current_coil_motion() { return Direct_Current != 0 && calculation.coil_motion == 1; }

// Transient cyclic runs keep the loads of the first CYCLE steps in
// "cyclic_source" and, after each, the summed source potential. Coils
// driven by a circuit or network that follows them carry its current, which
// does not repeat with the cycle: their sums are formed every step.
bool cyclic_totals_stored() {
  return cyclic_loads_replayed() && calculation.TRANSIENT != 0 && !Direct_Current &&
         !(calculation.coil_motion == 1 && moving_coil_levels_followed());
}

// out := the sum of f(t) A_source of every COIL source outside circuits
// (one value per source variable), as the loads take them; with a group,
// of the sources a body moves that way alone.
void summed_source_potentials(double time, std::vector<double> &out, const CoilMotionGroup *group = nullptr) {
  out.assign(static_cast<size_t>(no_source_variables > 0 ? no_source_variables : 1), 0.0);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL || s->in_circuit != 0 || s->field.external == nullptr ||
        s->field.external->A_source == nullptr)
      continue;
    if (group != nullptr && !coil_in_group(s, *group)) continue;
    const double f = time_function(time, s->time_evolution, 0);
    const double *a = s->field.external->A_source;
    for (int k = 0; k < no_source_variables; ++k) out[static_cast<size_t>(k)] += f * a[k];
  }
}

// Transient steps, or the steps of a magnetostatic run (no eddy current).
bool direct_current_coil_steps() {
  const CALCULATION &c = calculation;
  if (c.TRANSIENT != 0) return c.STATIC == 0;
  return c.STATIC != 0 && c.electro_static == 0 && c.thermal_static == 0;
}

bool direct_current_conductors_vary() { return direct_current_coil_motion() && calculation.TEMP_DEPEND != 0; }

// Mechanical systems of the direct-current form take the J x B force of the
// step's eddy currents, whose rate is that of the summed source potentials
// over the step.
bool direct_current_body_forces() {
  return direct_current_coil_motion() && has_bodies() && calculation.TRANSIENT != 0 && calculation.STATIC == 0;
}

// The summed source potentials of the step's start and end are both kept.
bool direct_current_source_rates_kept() { return direct_current_conductors_vary() || direct_current_body_forces(); }

// Whether a COIL source lies outside a group of the coils a body moves.
bool coils_beside_group(const CoilMotionGroup &group) {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type == SOURCE_COIL && !coil_in_group(s, group)) return true;
  }
  return false;
}

// A body that moves COIL sources beside others takes the conductors'
// reaction on each group of its coils (coil_motion_groups) in the field of
// that group alone: their summed source potentials are kept as the totals
// are (start of the step, middle), one set for each group of each
// mechanical system (empty for a group beside which no COIL stands).
struct CarriedPotentials {
  std::vector<double> previous, start, middle;
};
std::vector<std::vector<CarriedPotentials>> carried_potentials;

bool carried_potentials_kept(const CoilMotionGroup &group) {
  return direct_current_body_forces() && coils_beside_group(group);
}

// Each carried group's sums at time (positions as they stand) against those
// of the step's start, start kept for each iterate (iterated) or moved on.
void carried_potentials_of_step(double time, bool iterate) {
  carried_potentials.resize(static_cast<size_t>(dynamic_motions.count));
  std::vector<double> present;
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const std::vector<CoilMotionGroup> groups = coil_motion_groups(dynamic_motions.data[j]);
    std::vector<CarriedPotentials> &kept = carried_potentials[static_cast<size_t>(j)];
    kept.resize(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
      if (!carried_potentials_kept(groups[g])) continue;
      CarriedPotentials &c = kept[g];
      summed_source_potentials(time, present, &groups[g]);
      if (!iterate) c.start = c.previous;
      c.start.resize(present.size(), 0.0);
      c.middle.resize(present.size());
      for (size_t k = 0; k < present.size(); ++k) c.middle[k] = 0.5 * (present[k] + c.start[k]);
      c.previous.swap(present);
    }
  }
}

// The carried groups' sums at the run's start.
void carried_potentials_at_start(double time) {
  carried_potentials.assign(static_cast<size_t>(dynamic_motions.count), {});
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const std::vector<CoilMotionGroup> groups = coil_motion_groups(dynamic_motions.data[j]);
    std::vector<CarriedPotentials> &kept = carried_potentials[static_cast<size_t>(j)];
    kept.resize(groups.size());
    for (size_t g = 0; g < groups.size(); ++g)
      if (carried_potentials_kept(groups[g])) summed_source_potentials(time, kept[g].previous, &groups[g]);
  }
}

// The field in which the step's eddy currents push each group of a body's
// coils: the group's own coils' alone beside other coils (null: all
// coils', step_middle_source_potentials).
std::vector<const double *> group_fields_for(const _DYNAMIC_MOTION *body) {
  std::vector<const double *> fields(std::max<size_t>(coil_motion_groups(body).size(), 1), nullptr);
  for (int j = 0; j < dynamic_motions.count && static_cast<size_t>(j) < carried_potentials.size(); ++j) {
    if (dynamic_motions.data[j] != body) continue;
    const std::vector<CarriedPotentials> &kept = carried_potentials[static_cast<size_t>(j)];
    for (size_t g = 0; g < kept.size() && g < fields.size(); ++g)
      if (!kept[g].middle.empty()) fields[g] = kept[g].middle.data();
  }
  return fields;
}

// The step's force on each body: the eddy currents of the step's rate (set
// by the caller) in the coils' field of the step's middle.
void direct_current_step_forces(double *x, double time) {
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const std::vector<const double *> fields = group_fields_for(dynamic_motions.data[j]);
    magnetic_force_in_motion_region(dynamic_motions.data[j], x, time, step_middle_source_potentials.data(),
                                    step_middle_time, fields.data());
  }
}

// load += sign f(t) load of every COIL source outside circuits, as the
// static load takes them.
void add_coil_loads(double *load, double time, double sign) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL || s->in_circuit != 0 || s->load_vector == nullptr) continue;
    add_sparse_vector(s->load_vector, sign * time_function(time, s->time_evolution, 0), load);
  }
}

// load += sign x the load of a static circuit's supplies (their currents
// set by the step's static load) through their COIL series as they stand.
void add_static_circuit_loads(double *load, double sign) {
  if (circuit.flag != 1 || calculation.STATIC == 0) return;
  for (int p = 0; p < circuit.no_power_supplies; ++p)
    add_power_supply_load_vector(p, sign * circuit.power_supplies[p].current * region_parallel, load);
}

// The COIL load vectors and the source H matrix span the field unknowns and
// the circuit's; a network's unknowns come after them.
int coil_load_unknowns(int n) { return n - network_no_unknowns; }

// The time-periodic correction serves prescribed motions: a rotor turned
// behind sliding surfaces (in all its forms; the phase forms' own limits are
// checked with the phase cards), COIL sources moved through a standing mesh
// or the mesh carried past them by the global motion (full and simplified
// corrections, the simplified one alone where a circuit or network follows
// the coils, and the phase corrections of their currents) and deformed
// meshes (simplified correction), on paths that repeat with the
// correction's period (the user sets N_CORRECT so).
const char *unbuilt_correction_in_motion_run() {
  const _TIME_PERIODIC_CORRECTION *tp = time_periodic_correction;
  if (tp == nullptr || calculation.MOTION == 0) return nullptr;
  const CALCULATION &c = calculation;
  // A mechanical system's position and velocity are no unknowns of the
  // correction: it corrects the field alone and takes only the prescribed
  // motions back to a corrected time (N_BACK), and a body's path, set by its
  // equation of motion, need not repeat with a period of a fixed number of
  // steps.
  if (dynamic_motions.count > 0 || c.position_iteration != 0)
    return "The time-periodic correction (N_CORRECT) with mechanical systems is not defined: a body's position and "
           "velocity are no unknowns of the correction, and its path need not repeat with the correction's period. "
           "Prescribe the motion by time functions, or leave out N_CORRECT";
  if (c.sliding_motion != 0) {
    if (c.coil_motion != 0 || c.mesh_motion != 0)
      return "The time-periodic correction (N_CORRECT) with a sliding rotor beside moving coils or deformed meshes "
             "is not defined: the correction's system holds the sliding block but none of the terms that the "
             "moving coils' or deforming elements' steps add. Leave out N_CORRECT, or run the sliding rotor alone";
    return nullptr;
  }
  // Deformed meshes: the stored step matrices hold no curl-curl terms of
  // the deforming elements (each step adds them where its nodes stand), so
  // the full correction's system, made of the stored step matrices and the
  // per-step terms of nonlinear laws, networks and sliding surfaces, would
  // leave them out. The simplified correction combines two solved states,
  // the nodes standing where each step's time puts them.
  if (c.mesh_motion != 0) {
    if (c.coil_motion != 0 || tp->option != 1)
      return "The time-periodic correction (N_CORRECT) with deformed meshes other than the simplified correction "
             "(TP_EEC_OPTION 1) without moving coils is not defined: the stored step matrices hold no curl-curl "
             "terms of the deforming elements, which each step adds where its nodes stand. Take TP_EEC_OPTION 1 "
             "without moving coils";
    return nullptr;
  }
  // The global motion carries the whole mesh past the coils: the coils'
  // potentials are those seen from the carried mesh, made again at every
  // step (and where going back by N_BACK puts the mesh), so to the
  // correction the run is one of coils moving through a standing mesh
  // (the swinging loops carried by the opposite path gave the moving
  // loops' corrected runs to the last digit).
  // Moving coils leave the step matrices as they are: their loads repeat
  // with the period of their path and leave the full correction (a system
  // of the step matrices without the sources) and the simplified one (two
  // solved states combined) as any periodic source's do; the coils stand at
  // each step's time, also at the steps computed again after N_BACK.
  // The phase corrections of COIL currents (SOURCE_CORRECTION 1 and 2; the
  // correction of the phases' edge potentials needs sliding surfaces, which
  // are not built beside moving coils) map the series' current unknowns,
  // which are the same wherever the coils stand, and combine two solved
  // states of them as the simplified correction does: on a path that
  // repeats with the correction's period the coils stand at the same places
  // at the two ends of every period. SOURCE_CORRECTION 2 moves the interface
  // edges, which are edges of the standing mesh, by the source potentials
  // the coils have at the corrected state (its step's loads are made after
  // the correction). Its circuit follows the coils (a COIL series on a
  // transient circuit carries its inductances), its terms at each step's
  // positions entering the states as the steps solved them.
  const bool phases = tp->option != 0 && tp->option != 1;
  const int source_correction = tp->polynominal_index != nullptr ? tp->polynominal_index->source_correction : 0;
  if (c.coil_motion != 0 && phases) {
    // Placed back by N_BACK, the change formed on the period's end state
    // goes onto the solution kept N_BACK steps earlier, where the coils
    // stood elsewhere: the interface edges would move by the source
    // potentials of other positions.
    if (source_correction >= 2 && tp->n_back != 0)
      return "The phase correction of COIL currents with their interface edges (SOURCE_CORRECTION 2) with N_BACK "
             "beside moving coils is not defined: the edges would move by the source potentials of the coils' "
             "positions at the period's end, not where they stood at the kept solution. Take N_BACK 0 or "
             "SOURCE_CORRECTION 1";
    // Below THETA 1 the step after a correction takes the old level of the
    // rows without rate from the uncorrected state, formed with the coils'
    // supply terms of their old positions as the step's own old level is
    // (time_periodic_correction_settle_rows_at_old_positions).
    return nullptr;
  }
  // A circuit or network that follows the coils couples them by flux terms
  // that each step adds at its own positions (they are not in the stored
  // step matrix). The simplified correction combines two solved states,
  // whose supply currents and field those terms already balance, and
  // serves them as coils at rest (three loops swinging below a conducting
  // block on voltage supplies met the periodic state as closely as the
  // loops at rest). The full correction's system is made of the stored
  // step matrices and would leave those terms out (the same loops came
  // 60 to 78 % of the current amplitude off the periodic state).
  if (moving_coil_levels_followed() && tp->option != 1)
    return "The full time-periodic correction (TP_EEC_OPTION 0) of moving coils driven by a circuit or network that "
           "follows their positions (CALC_IND 1) is not defined: each step adds their flux terms at its positions, "
           "outside the stored step matrices of which the correction's system is made. Take the simplified "
           "correction (TP_EEC_OPTION 1)";
  if (c.coil_motion == 0)
    return "The time-periodic correction (N_CORRECT) in motion runs without moving coils, sliding rotors or deformed "
           "meshes is not defined: the correction serves prescribed motions whose path repeats with its period";
  return nullptr;
}

}  // namespace

bool cyclic_loads_replayed() {
  if (time_controls.CYCLE == 0) return false;
  // Mechanical systems that move coils or deform meshes: each step's loads
  // where its bodies put the parts (a sliding rotor's grid rows take their
  // loads at every step's position anyway, and its meshes' own rows do not
  // move).
  return !(has_bodies() && calculation.TRANSIENT != 0 && !Direct_Current &&
           (calculation.coil_motion != 0 || calculation.mesh_motion != 0));
}

// The replay of moving coils in the direct-current form: each step's sample
// at the middle of the step, from its record and the one before: the step's
// solution, the eddy current's rate the difference of the source potentials
// the two records stored over the step (as the time loop solved it), the
// coils' field that of their mean. Every TIME_DIFF takes this window of two
// (a midpoint of two solutions or a centred rate would pair a step's
// solution with a rate it was not solved for); the period averages and the
// force harmonics (POST_FFT -1) take the same samples.
// A magnetostatic run of this form carries no eddy current: each record is
// replayed alone, its field that of the coils where they stood at its time
// (the window of two serves the transient steps' rates only).
// The field harmonics (POST_FFT 1) transform the stored solutions and the
// summed source potentials of the records; a harmonic's eddy current takes
// the rate of the potentials' harmonic as the steps took it (the difference
// quotient over a step) with the solution's harmonic half a step back, where
// the steps' solutions stand.
// Moving coils of this form in the node-potential runs (STATIC 2 to 4) stop
// at input (their field enters no equation of those runs), and AC runs take
// no motion but sliding rotors: no other run reaches the steps.
const char *unbuilt_direct_current_coil_replay() {
  if (!direct_current_coil_motion()) return nullptr;
  if (!direct_current_coil_steps())
    return "Internal error: moving COIL sources of the direct-current source form reached the steps of a run that "
           "is neither transient nor magnetostatic (the control input's checks stop such runs)";
  return nullptr;
}

namespace {
// Whether a mechanical system drives a motion other than the global one.
bool body_moves_coils() {
  for (int i = 0; i < no_motions && motions != nullptr; ++i) {
    const _MOTION &m = motions[i];
    if (&m == global_motion) continue;
    for (const _TIME_EVOLUTION *t : {m.x_time, m.y_time, m.z_time, m.phi_time})
      if (t != nullptr && t->type == TIME_EVOLUTION_DYNAMIC_MOTION) return true;
  }
  return false;
}
}  // namespace

// Bodies that move COIL sources in the direct-current form: the force on
// each is the reaction of the conductors' J x B force in the field of its
// own coils, plus the J x B force of its coils' currents in the field of
// every other coil, standing, prescribed or carried by another body
// (integrated over its coils' integration elements).
static const char *unbuilt_direct_current_coil_bodies() {
  if (!body_moves_coils()) return nullptr;
  // Beside a global motion, turning the mesh or not, the conductors'
  // reaction is formed in the carried mesh's frame and turned into global
  // axes, its moment taken about the moved nodes, with the global motion's
  // state at the step's middle (a body that turns takes its moment about
  // its own axis there); a global motion that a mechanical system drives
  // stands there at the mean of the body's positions at the step's start
  // and end.
  // Each group of a body's coils (coil_motion_groups) takes the force of
  // the coils outside it, its own body's other groups included, over the
  // integration twins of its windings.
  for (int j = 0; j < dynamic_motions.count; ++j) {
    for (const CoilMotionGroup &group : coil_motion_groups(dynamic_motions.data[j])) {
      if (!coils_beside_group(group)) continue;
      for (int k = 0; k < field_sources.no_field_sources; ++k) {
        const _FIELD_SOURCE *s = field_sources.data[k];
        if (s->type == SOURCE_COIL && coil_in_group(s, group) && !coil_source_integrated(s)) {
          static std::string sentence;
          sentence = "COIL series " + std::to_string(s->SERIES_NO) +
                     ", moved by a mechanical system beside other COIL sources in the direct-current source form, "
                     "has no integration elements: the force of the other coils on it is integrated over the "
                     "integration twins of its windings, as the coil forces are. List each winding with its twin "
                     "(LOOP-, ARC-, GCE-, MESH- or BRICK- with NDIV), or take POTENTIAL 2";
          return sentence.c_str();
        }
      }
    }
  }
  return nullptr;
}

const char *unbuilt_motion_in_time_loop() {
  const CALCULATION &c = calculation;
  if (c.MOTION == 0) return nullptr;
  if (c.sliding_motion != 0 && c.AC != 0)
    return "The sliding motion of rotor meshes (MOTION 2) in a time-stepped run with AC set is not defined: the "
           "steps of a sliding run solve the magnetic form in time, and an AC value selects a phasor form of one "
           "frequency. Take AC 0 for the steps, or run an AC analysis without steps";
  if (const char *what = unbuilt_correction_in_motion_run()) return what;
  // Cyclic loads repeat the first CYCLE steps; a body's path need not: the
  // loads of coils and deforming parts that bodies move are formed at every
  // step (cyclic_loads_replayed). The loads of a sliding run's meshes do not
  // follow the rotor (its grid rows take their loads at every step's
  // position).
  if (Direct_Current) {
    // The direct-current form follows moving COIL sources through a standing
    // mesh, or a rigid mesh carried by a global motion past them, turning or
    // not (the coils' potentials are those of the coils seen from the carried
    // mesh, in its own frame): each step takes the rate of their load over
    // the step, the eddy currents the rate of their stored source potentials.
    if (const char *what = unbuilt_direct_current_coil_replay()) return what;
    // Mechanical systems take the J x B force of each step's eddy currents
    // in the coils' field of the middle of the step (explicit coupling: the
    // next step moves the body by it; iterated: each iterate's rate and
    // middle, below). Static
    // steps carry no eddy current, and the coils' field is the same with or
    // without any material: nothing in them pushes a body.
    if (dynamic_motions.count > 0 && (c.TRANSIENT == 0 || c.STATIC != 0))
      return "Mechanical systems in static steps of the direct-current source form are not defined: the form's "
             "static steps carry no eddy current and its field, the coils' own, is the same with or without any "
             "material, so the field exerts no force for the equation of motion to take. Take TRANSIENT 1 with "
             "STATIC 0 (the eddy currents brake the body), or POTENTIAL 2";
    // A body that moves COIL sources past standing conductors takes the
    // reaction of their eddy currents' J x B force in its coils' field, and
    // the force of the other coils on its own over their integration twins.
    if (const char *what = unbuilt_direct_current_coil_bodies()) return what;
    // Iterated with the field (POSITION_ERROR), each iterate forms the
    // coils' loads at its positions and takes the rate of the step's load
    // and source potentials from the step's start to them; conductors that
    // follow the temperature take their share of that rate at each iterate.
    // Sliding surfaces (MOTION 2) and deformed meshes (MOTION 3 and 4) stop
    // with the form when the control input is read (neither is defined with
    // it), so what moves here is COIL sources (MOTION 1), past a standing
    // mesh or a rigid one carried by the global motion.
    if (c.coil_motion != 1 || c.sliding_motion != 0 || c.mesh_motion != 0)
      return "Internal error: motion with the direct-current source form other than COIL sources moving past a "
             "rigid mesh reached the time loop (the control input's checks stop sliding surfaces and deformed "
             "meshes with the form)";
    // The position iteration comes only with a mechanical system (its
    // POSITION_ERROR).
    // Conductors that follow the temperature (TEMP_DEPEND) take their share
    // of the step's rate from the change of the summed source potentials
    // over the step at the step's temperatures; their adiabatic heating
    // takes the eddy current of that rate, the coils' motion included
    // (direct_current_moving_coil_heating_rate).
    // CYCLE: the form's steps take the static path, whose loads are formed
    // at every step's positions (the cyclic loads serve the transient
    // path), and the summed source potentials of each stored step are
    // formed anew as well (cyclic_totals_stored): where the motion repeats
    // with the cycle, they are the first cycle's.
  }
  // The periodic start vector (TP_STEP): the solution of one period back
  // (a sliding rotor's unknowns kept, the others with the sign of TP_STEP)
  // is only the start of the step's solve, and in the position iteration
  // each body's state of one period back is only its first iterate
  // (motion_periodic_states_read). The unknowns are numbered once for the
  // run, whatever moves: a sliding rotor's grid unknowns are placed at the
  // start, moving coils change loads and deformed meshes matrices, not
  // unknowns. So the stored solution is a start of the right size wherever
  // the parts stood then, and whether a step takes it (a Newton step may
  // accept it without a solve) is decided by the residual of the step's own
  // matrix and loads.
  // Moving coils driven by a circuit or network follow their inductances in
  // transient steps, a static circuit in its static steps; each step's
  // level is stored beside its solution. The time loop's other runs with
  // such a circuit are those of the direct-current source form, whose
  // circuit coupling is not defined (refused with the time loop's
  // features).
  // Their flux terms enter the step's matrix, in the position iteration at
  // each iterate's positions. A run that solves the system matrices of an
  // earlier run takes the count of a network's unknowns from the map it
  // reads back (the coils' loads span the unknowns before them).
  // Moving coils with the reduced scalar potential (POTENTIAL 1, 3): each
  // step makes their loads on the reduced region's surface where they
  // stand, as the run of the coils built there.
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const _DYNAMIC_MOTION *b = dynamic_motions.data[j];
    // The rotor is the moving side of sliding faces.
    if (b->motion_type != 0 && c.sliding_motion == 0)
      return "The force on a rotor (MOTION_TYPE 1) without sliding surfaces is not defined: a rotor is the moving "
             "side of sliding faces. Take MOTION_TYPE 0 for a body of a run without sliding surfaces";
    if (b->psim_in != 0)
      return "A mechanical system driven by the co-simulator (PSIM_IN) is not available in this build: it needs an "
             "outside circuit simulator, which is not part of this system";
  }
  return nullptr;
}

void motion_force_regions_before_reduction() {
  if (!has_bodies()) return;
  set_motion_force_regions();
  mesh_reduction_holders = {keep_motion_force_regions, motion_force_regions_to_indices,
                            motion_force_regions_to_pointers};
}

namespace {
bool bodies_started = false;
// Whether the bodies' forces are those of a solved field: not before the
// first step of a run that starts its bodies afresh (their start force is
// none of the field's), so that the first iterate of that step, which
// stands on that force, cannot settle the step before the iterate's own
// force was taken (a body at rest beside a coil that pulls it would stay).
bool iterate_forces_known = false;

// The J x B torque of a transient step: its eddy currents need the rate of
// the solution.
bool torque_of_rates(const _DYNAMIC_MOTION *body) {
  return body->motion_type != 0 && body->force_type != 0 && calculation.TRANSIENT != 0 && Direct_Current == 0;
}
}  // namespace

void motion_bodies_start() {
  if (calculation.MOTION != 1 || bodies_started) return;
  bodies_started = true;
  // A restart reads each body's force of its restart step back.
  iterate_forces_known = initial_solution_no != -1;
  for (int j = 0; j < dynamic_motions.count; ++j) set_dynamic_motion(dynamic_motions.data[j], initial_solution_no);
}

void motion_run_start(double time) {
  if (calculation.MOTION != 1) return;
  motion_bodies_start();
  if (has_bodies()) {
    int steps = 0;
    for (int i = 0; i < time_controls.NO_DATA && time_controls.segments != nullptr; ++i)
      steps += time_controls.segments[i].NO_STEPS;
    // A continuation of an earlier run (DATA_TYPE 3) starts from its stored
    // step, whose force the head row gives as well.
    write_motion_file_head(steps, time, initial_solution_no != -1 && initial_solution_type == 3 ? 1 : 0);
    // CONST_DISPLACEMENT moves a sliding rotor by its step, on the first
    // mechanical system (the only one it may be given to); the others
    // follow their equations over the fitted steps.
    const int faces = calculation.sliding_motion != 0 ? sliding_faces.no_faces : 0;
    set_delta_position_in_dynamic_motion(dynamic_motions.data[0], faces);
    for (int j = 1; j < dynamic_motions.count; ++j) set_delta_position_in_dynamic_motion(dynamic_motions.data[j], 0);
  }
  deformed_mesh_start();
  moved_position(time);
  deformed_mesh_move_nodes();
  deformed_mesh_source_loads(true);
  if (calculation.coil_motion != 1) return;
  moving_coil_levels_start();
  motion_step_loads(no_unknowns);
  moving_coil_level();
  // The coils stood at their start positions with their start currents
  // before the first step.
  if (direct_current_coil_motion()) {
    previous_direct_current_load.assign(static_cast<size_t>(no_unknowns > 0 ? no_unknowns : 1), 0.0);
    total_load_vector(time, no_unknowns, previous_direct_current_load.data());
    if (direct_current_source_rates_kept()) summed_source_potentials(time, previous_source_potentials);
    carried_potentials_at_start(time);
  }
}

void motion_rates_start(int total) {
  if (calculation.MOTION != 1 || calculation.TRANSIENT == 0 || Direct_Current != 0) return;
  // The J x B torque of a rotor's conductors takes their eddy currents, which
  // read the rate of the step's solution (kept after every step's solve),
  // and its thin-conductor sheets' (their sides found once).
  bool currents = false;
  for (int j = 0; j < dynamic_motions.count; ++j)
    currents = currents || (dynamic_motions.data[j]->motion_type != 0 && dynamic_motions.data[j]->force_type != 0);
  if (currents) keep_sheets_for_rotor_forces(true);
  if (currents && t_dot_of_solution == nullptr)
    t_dot_of_solution = real_allocate(static_cast<unsigned long>(total > 0 ? total : 1), "t_dot_of_solution in motion");
}

void motion_restart_forces(double *x, double time) {
  if (!has_bodies() || initial_solution_no == -1 || calculation.position_iteration != 0) return;
  for (int j = 0; j < dynamic_motions.count; ++j) {
    _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    if (torque_of_rates(body)) {
      warning_message("**** Warning: mechanical system %d (FORCE_TYPE 1) restarts with the J x B torque that "
                      "\"old_motion\" gives it: that of the row after the restart step when the file has one, "
                      "else that of the restart step's own row (the eddy currents of the restart solution need the "
                      "rate of the step before it, which a restart does not have). ****\n", j + 1);
      continue;
    }
    if (direct_current_body_forces()) {
      warning_message("**** Warning: mechanical system %d restarts with the J x B force of the direct-current form "
                      "that \"old_motion\" gives it (the eddy currents of the restart solution need the rate of the "
                      "coils' potentials over the step before it, which a restart does not have). ****\n", j + 1);
      continue;
    }
    magnetic_force_in_motion_region(body, x, time);
  }
}

void motion_given_start_forces(double *x, double time) {
  if (!has_bodies()) return;
  for (int j = 0; j < dynamic_motions.count; ++j) {
    _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    if (torque_of_rates(body) || direct_current_body_forces()) continue;
    magnetic_force_in_motion_region(body, x, time);
  }
}

int motion_step_advance(double &time, double &dt) {
  if (calculation.MOTION != 1) return 0;
  int changed = 0;
  for (int j = 0; j < dynamic_motions.count; ++j) {
    _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    if (body->psim_in != 0) continue;
    // The body's start of the step: a driven global motion stands at the
    // mean of it and the step's end at the step's middle.
    if (calculation.position_iteration == 0) {
      body->previous_position = body->position;
      changed += dynamic_evolution(time, dt, body);
    } else {
      set_previous_motion(body);
    }
  }
  moved_position(time);
  deformed_mesh_move_nodes();
  // The rows of a driven series that follow the steps take its old level
  // first (update_RHS_vector makes its load and resistance after it).
  deformed_mesh_source_loads(!deformed_mesh_series_follow_steps());
  return changed;
}

void direct_current_moving_coil_rate(double *load, int n, double dt) {
  if (!direct_current_coil_motion()) return;
  previous_direct_current_load.resize(static_cast<size_t>(n), 0.0);
  if (calculation.position_iteration != 0) step_start_direct_current_load = previous_direct_current_load;
  for (int i = 0; i < n; ++i) {
    const double present = load[i];
    load[i] = (present - previous_direct_current_load[static_cast<size_t>(i)]) / dt;
    previous_direct_current_load[static_cast<size_t>(i)] = present;
  }
}

bool direct_current_moving_coil_heating_rate(int n) {
  if (!direct_current_conductors_vary() || source_potential_rate.empty()) return false;
  const int count = std::min(n, static_cast<int>(source_potential_rate.size()));
  set_time_derivative_of_field_sources_to(source_potential_rate.data(), count);
  return true;
}

void direct_current_moving_coil_rate_of_varying_conductors(double *load, int n, double time, double dt) {
  if (!direct_current_source_rates_kept()) return;
  std::vector<double> present;
  summed_source_potentials(time, present);
  previous_source_potentials.resize(present.size(), 0.0);
  source_potential_rate.resize(present.size());
  step_middle_source_potentials.resize(present.size());
  for (size_t k = 0; k < present.size(); ++k) {
    source_potential_rate[k] = (present[k] - previous_source_potentials[k]) / dt;
    step_middle_source_potentials[k] = 0.5 * (present[k] + previous_source_potentials[k]);
  }
  step_middle_time = time - 0.5 * dt;
  if (direct_current_conductors_vary())
    direct_current_moving_coil_loads_of_varying_conductors(source_potential_rate.data(), n, load);
  // Iterated bodies: each iterate takes its rate from the step's start.
  if (calculation.position_iteration != 0) step_start_source_potentials = previous_source_potentials;
  previous_source_potentials.swap(present);
  carried_potentials_of_step(time, false);
}

namespace {
// An iterate of a mechanical system iterated with the field in the
// direct-current form: the coils' loads formed at its positions, the
// step's load and summed source potentials are those of the iterate (the
// next step's rates start from them), its rate that from the step's start.
void direct_current_iterate_rates(double *rhs, double time, double dt, int n) {
  previous_direct_current_load.assign(static_cast<size_t>(n > 0 ? n : 1), 0.0);
  total_load_vector(time, n, previous_direct_current_load.data());
  step_start_direct_current_load.resize(previous_direct_current_load.size(), 0.0);
  for (size_t i = 0; i < static_cast<size_t>(n > 0 ? n : 0); ++i)
    rhs[i] += (previous_direct_current_load[i] - step_start_direct_current_load[i]) / dt;
  if (!direct_current_source_rates_kept()) return;
  summed_source_potentials(time, previous_source_potentials);
  step_start_source_potentials.resize(previous_source_potentials.size(), 0.0);
  source_potential_rate.resize(previous_source_potentials.size());
  step_middle_source_potentials.resize(previous_source_potentials.size());
  for (size_t k = 0; k < previous_source_potentials.size(); ++k) {
    source_potential_rate[k] = (previous_source_potentials[k] - step_start_source_potentials[k]) / dt;
    step_middle_source_potentials[k] = 0.5 * (previous_source_potentials[k] + step_start_source_potentials[k]);
  }
  step_middle_time = time - 0.5 * dt;
  // Temperature-dependent conductors take their share of the iterate's rate
  // (the step's own share was taken out of its load).
  if (direct_current_conductors_vary())
    direct_current_moving_coil_loads_of_varying_conductors(source_potential_rate.data(), n, rhs);
  carried_potentials_of_step(time, true);
}
}  // namespace

void motion_step_loads(int n) {
  if (calculation.coil_motion == 1) load_vectors_by_external_field_sources(coil_load_unknowns(n));
}

void moving_coils_rewind(double t) {
  if (calculation.coil_motion != 1 || calculation.TRANSIENT == 0 || Direct_Current) return;
  moved_position(t);
  motion_step_loads(no_unknowns);
  moving_coil_iterate_level();
}

void deformed_mesh_rewind(double t) {
  if (calculation.mesh_motion != 1 || calculation.TRANSIENT == 0 || Direct_Current) return;
  moved_position(t);
  deformed_mesh_move_nodes();
  deformed_mesh_source_loads(true);
}

void motion_static_step_loads(int n) {
  if (calculation.coil_motion != 1) return;
  motion_step_loads(n);
  // The position iteration stores the level of the positions it settles on.
  if (calculation.position_iteration == 0) moving_coil_level();
}

void add_moving_coil_circuit_terms(bool asymmetric, _SPARSE_MATRIX *M, double dt) {
  if (!calculation.TRANSIENT || Direct_Current) return;
  const _MATRIX_PROFILE *p = M->profile;
  if (asymmetric && M->matrix_upper != nullptr)
    assemble_t_matrix_by_circuit_with_COIL_MOTION_in_asymmetric(M->matrix_lower, M->matrix_upper,
                                                                p->row_head_pointers, p->index, dt);
  else
    assemble_t_matrix_by_circuit_with_COIL_MOTION(M->matrix_lower, p->row_head_pointers, p->index, dt);
  add_network_coil_motion_terms(M->matrix_lower, asymmetric ? M->matrix_upper : nullptr, p, dt);
}

bool moving_coil_loads_at_new_time(int n, int step) {
  if (calculation.coil_motion != 1) return true;
  if (calculation.position_iteration != 0) return false;
  // The loads of the sources outside circuits repeat with the cycle (they
  // are read back from "cyclic_source"); a circuit that follows the coils
  // takes their load vectors at every step's positions into its terms.
  if (!cyclic_loads_replayed() || step <= time_controls.CYCLE || moving_coil_levels_followed())
    load_vectors_by_external_field_sources(coil_load_unknowns(n));
  moving_coil_level();
  return true;
}

namespace {
// Periodic start (TP_STEP) of the position iteration: each body's state of
// one period back, read beside the solution of that step, waiting for the
// step's first iteration.
struct PeriodicState {
  bool read = false;
  double position = 0.0, velocity = 0.0, force = 0.0;
};
std::vector<PeriodicState> periodic_states;
}  // namespace

void motion_periodic_states_write(_FFILE *file) {
  for (int j = 0; j < dynamic_motions.count; ++j) write_dynamic_motion_position(dynamic_motions.data[j], file);
}

void motion_periodic_states_read(_FFILE *file) {
  periodic_states.assign(static_cast<size_t>(dynamic_motions.count), PeriodicState{});
  for (int j = 0; j < dynamic_motions.count; ++j) {
    _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    // The record goes through the body (its reader stores it there); the
    // body keeps its own state until the step's iteration begins.
    const PeriodicState own = {true, body->position, body->velocity, body->force};
    if (read_dynamic_motion_position(body, file) != 0)
      periodic_states[static_cast<size_t>(j)] = {true, body->position, body->velocity, body->force};
    body->position = own.position;
    body->velocity = own.velocity;
    body->force = own.force;
  }
}

bool motion_iteration_advance(int iteration, double &time, double &dt, double *change) {
  *change = 0.0;
  if (calculation.MOTION != 1 || calculation.position_iteration == 0) return true;
  bool settled = true;
  // In list order: a first body of CONST_DISPLACEMENT fits the step's length
  // (time, dt) to its iterate before the others take theirs over it.
  for (int j = 0; j < dynamic_motions.count; ++j) {
    _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    if (body->psim_in != 0) continue;
    // The step's first iterate of a periodic run: the body's state one
    // period back. Its start state (set_previous_motion) stays the end of
    // the step before, where the step's old level was formed.
    if (iteration == 0 && static_cast<size_t>(j) < periodic_states.size() &&
        periodic_states[static_cast<size_t>(j)].read) {
      const PeriodicState &p = periodic_states[static_cast<size_t>(j)];
      body->position = p.position;
      body->velocity = p.velocity;
      body->force = p.force;
    }
    const double d = iter_dynamic_evolution(body, iteration, time, dt);
    if (std::fabs(d) > *change) *change = std::fabs(d);
    // A body without a bound of its own takes its explicit step once.
    if (body->position_error > 0.0 && !(std::fabs(d) < body->position_error)) settled = false;
  }
  if (iteration == 0) periodic_states.clear();
  if (!iterate_forces_known) settled = false;
  moved_position(time);
  // Deforming regions follow the bodies' iterates.
  deformed_mesh_move_nodes();
  return settled;
}

void position_iteration_loads(_SPARSE_MATRIX *M, bool asymmetric, double *rhs, double time, double dt, int n) {
  if (calculation.coil_motion != 1 || calculation.position_iteration == 0) return;
  load_vectors_by_external_field_sources(coil_load_unknowns(n));
  if (calculation.TRANSIENT != 0 && !Direct_Current) {
    // A circuit that follows the coils takes the inductances and supply
    // matrices of the iterate's positions in its rows and new-time terms.
    moving_coil_iterate_level();
    add_moving_coil_circuit_terms(asymmetric, M, dt);
    if (circuit.flag == 1) post_RHS_vector_by_circuit(rhs, time, dt);
    else if (network_follows_coil_motion()) post_RHS_vector_by_network(rhs, time, dt);
    RHS_vector_by_non_circuit_sources(rhs, time, dt, theta_method_theta);
    return;
  }
  if (Direct_Current) {
    direct_current_iterate_rates(rhs, time, dt, n);
    return;
  }
  add_coil_loads(rhs, time, 1.0);
  add_static_circuit_loads(rhs, 1.0);
  if (network_static_loads_follow_iterates()) add_network_static_loads(time, rhs);
}

bool network_static_loads_follow_iterates() {
  return network != nullptr && calculation.coil_motion == 1 && calculation.position_iteration != 0 &&
         !(calculation.TRANSIENT != 0 && !Direct_Current);
}

void position_iteration_level() {
  if (calculation.coil_motion != 1 || calculation.position_iteration == 0) return;
  // Transient iterates made the level of their positions; a static circuit
  // needs it for its printed values and flux linkages only.
  if (!(calculation.TRANSIENT != 0 && !Direct_Current)) moving_coil_iterate_level();
  store_moving_coil_level();
}

void remove_moving_coil_loads(double *load, double time, double dt) {
  if (calculation.coil_motion != 1 || calculation.position_iteration == 0) return;
  // The direct-current form's load is the rate of the step's loads: the
  // same difference is taken out, leaving exactly nothing where it was all
  // (each iterate puts back its own).
  if (Direct_Current && direct_current_coil_motion()) {
    const size_t count = std::min(previous_direct_current_load.size(), step_start_direct_current_load.size());
    for (size_t i = 0; i < count; ++i)
      load[i] -= (previous_direct_current_load[i] - step_start_direct_current_load[i]) / dt;
  } else {
    add_coil_loads(load, time, Direct_Current ? -1.0 / dt : -1.0);
  }
  add_static_circuit_loads(load, -1.0);
  // So is the share of temperature-dependent conductors: each iterate
  // forms its own.
  if (Direct_Current && direct_current_conductors_vary() && !source_potential_rate.empty()) {
    std::vector<double> taken(source_potential_rate.size());
    for (size_t k = 0; k < taken.size(); ++k) taken[k] = -source_potential_rate[k];
    direct_current_moving_coil_loads_of_varying_conductors(taken.data(), no_unknowns, load);
  }
}

void motion_iteration_forces(double *x, const double *x_prev, int total, double time, double dt,
                             const unsigned char *potential_index) {
  if (calculation.MOTION != 1 || calculation.position_iteration == 0) return;
  iterate_forces_known = true;
  // The J x B torque takes the eddy currents of the iterate: its rate over
  // the step, the scalar potential itself where the step solves for it (the
  // step's end sets the rates of the final solution again).
  if (t_dot_of_solution != nullptr && calculation.TRANSIENT != 0 && x_prev != nullptr)
    set_solution_rates(x, x_prev, total, dt, potential_index);
  // The direct-current form: the eddy currents of the iterate's rate, in
  // the coils' field of the middle of the step to the iterate's positions.
  if (direct_current_body_forces() && !source_potential_rate.empty()) {
    set_time_derivative_of_field_sources_to(source_potential_rate.data(), static_cast<int>(source_potential_rate.size()));
    direct_current_step_forces(x, time);
    return;
  }
  for (int j = 0; j < dynamic_motions.count; ++j) magnetic_force_in_motion_region(dynamic_motions.data[j], x, time);
}

void motion_step_output(double time, double *x) {
  if (calculation.MOTION != 1) return;
  iterate_forces_known = true;
  for (int j = 0; j < dynamic_motions.count; ++j) {
    output_motion_position(time, dynamic_motions.data[j], j);
    if (direct_current_body_forces() && !source_potential_rate.empty()) {
      // The eddy currents of the step: the rate of the coils' potentials
      // over it, in the coils' field at the middle of the step.
      set_time_derivative_of_field_sources_to(source_potential_rate.data(), static_cast<int>(source_potential_rate.size()));
      const std::vector<const double *> fields = group_fields_for(dynamic_motions.data[j]);
      magnetic_force_in_motion_region(dynamic_motions.data[j], x, time, step_middle_source_potentials.data(),
                                      step_middle_time, fields.data());
      continue;
    }
    magnetic_force_in_motion_region(dynamic_motions.data[j], x, time);
  }
}

void write_moving_coil_source_record(double time, double *x) {
  if (calculation.coil_motion != 1 || no_source_variables == 0 || total_A_source == nullptr) return;
  set_amplitude(time, x);
  // Cyclic transient runs summed (or read) the step's potential after its solve.
  if (!cyclic_totals_stored() || time_controls.step == 0) totaling_A_source(total_A_source, no_source_variables);
  blocked_write(total_A_source, sizeof(double), static_cast<unsigned long>(no_source_variables), ffile_solutions);
}

void cyclic_moving_coil_source_totals(int step, double time) {
  if (!cyclic_totals_stored() || calculation.coil_motion != 1 || total_A_source == nullptr) return;
  set_amplitude_of_field_sources(time);
  totaling_A_source_sources_read_write(total_A_source, no_source_variables, step, time, 1);
}

void motion_run_close() {
  keep_sheets_for_rotor_forces(false);
  for (std::vector<double> *v : {&previous_direct_current_load, &step_start_direct_current_load}) {
    v->clear();
    v->shrink_to_fit();
  }
  carried_potentials.clear();
  carried_potentials.shrink_to_fit();
  for (std::vector<double> *v : {&previous_source_potentials, &source_potential_rate, &step_middle_source_potentials,
                                 &step_start_source_potentials}) {
    v->clear();
    v->shrink_to_fit();
  }
  bodies_started = false;
  iterate_forces_known = false;
  deformed_mesh_close();
  moving_coil_levels_close();
  if (!has_bodies()) return;
  ffile_close(ffile_motion);
  mesh_reduction_holders = {nullptr, nullptr, nullptr};
  free_motion_force_regions();
}
