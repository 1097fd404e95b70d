#include "run/run_requests.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/ac_calculation.h"
#include "analysis/hysteresis_memory.h"
#include "analysis/motion_steps.h"
#include "analysis/time_periodic_correction_record.h"
#include "analysis/transient_calculation.h"
#include "analysis/transient_temperatures.h"
#include "circuits/network.h"
#include "circuits/network_coupling.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/motions.h"
#include "input/output_controls.h"
#include "input/solver_controls.h"
#include "interfaces/sliding_face.h"
#include "materials/mat_property.h"
#include "materials/linear_property.h"
#include "materials/material_reader.h"
#include "mesh/cyclic.h"
#include "motion/deformation_input.h"
#include "motion/dynamic_motion.h"
#include "motion/motion.h"
#include "motion/regular_mesh.h"
#include "formats/output_file_type.h"
#include "mesh/meshed_model.h"
#include "post/harmonic_requests.h"
#include "post/heat_averaging.h"
#include "post/output_dispatch.h"
#include "quantities/B_integration.h"
#include "quantities/magnetic_fluxes.h"
#include "quantities/motion_force.h"
#include "sources/magnet_nonlinear.h"
#include "quantities/nodal_force.h"
#include "sources/field_sources.h"
#include "sources/magnet_regions.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"
#include "temperature/temperature_data.h"

namespace {

// A combination to which this system gives no meaning: the message says why
// and, where there is one, what to run instead.
[[noreturn]] void refuse_undefined(const char *card, const char *what, const char *why,
                                   const char *instead = nullptr) {
  error_message("**** %s: %s is not defined: %s.%s%s Job stops. ****\n", card, what, why,
                instead != nullptr ? " " : "", instead != nullptr ? instead : "");
  EXIT(1);
}

bool solve_runs() { return job_task.SOLVE_EQUATION != 0; }
bool post_runs() { return job_task.POST_PROCESSING != 0; }
bool static_or_transient() { return calculation.STATIC != 0 || calculation.TRANSIENT != 0; }
bool result_files() { return post_data_file != 0; }

// AC runs: the features their solve and post-processing do not carry out.
// A conductor source carries its own direct current and has no time
// function, and a field source (COIL, MAGNET, SUFCUR, MPOTSUF) with TIME_ID
// 0 takes its amplitude only from a circuit: without one an AC solve has no
// phasor to drive it.
void refuse_undriven_conductor_sources_in_AC() {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->in_circuit != 0 || s->type == SOURCE_WGMODE) continue;
    char what[160];
    if (carries_own_current(s->type)) {
      snprintf(what, sizeof what, "the %s source series ID %d, which carries a direct current and no circuit drives,",
               source_kind_name(s->type), s->SERIES_NO);
      refuse_undefined("SOURCE", what,
                       "an AC run solves the phasors of one frequency, and a direct current has none at it",
                       "Drive the conductor by a CIRCUIT or NETWORK supply with a sinusoidal time function, or run "
                       "the direct current as a static or transient run.");
    } else if (s->time_id == 0 && (s->type == SOURCE_COIL || s->type == SOURCE_MAGNET || s->type == SOURCE_SUFCUR ||
                                   s->type == SOURCE_MPOTSUF)) {
      snprintf(what, sizeof what, "the %s source series ID %d with TIME_ID 0, which no circuit drives,",
               source_kind_name(s->type), s->SERIES_NO);
      refuse_undefined("SOURCE", what,
                       "without a time function or a circuit it takes no amplitude, and an AC run has no phasor "
                       "for it",
                       "Give it the TIME_ID of a sinusoid (or of a wave form of C4 and PHASE), or drive it by a "
                       "CIRCUIT or NETWORK.");
    }
  }
}

// AC runs take the phasor of a source or supply from its time function's
// amplitude and phase: a sinusoid (OPTION 2), or a wave form (OPTION 0)
// whose only terms are C4 and PHASE. A table, an expression, a mechanical
// system, a co-simulator input or a wave form with other terms would be
// read as a phasor of amplitude 0 (or lose those terms); a run whose every
// phasor is 0 has no source at all.
bool ac_phasor_form(const _TIME_EVOLUTION *e) {
  if (e->type != TIME_EVOLUTION_WAVE_FORM || e->form.wave_form == nullptr) return false;
  const _WAVE_FORM &w = *e->form.wave_form;
  if (w.C0 != 0.0 || w.C1 != 0.0 || w.C2 != 0.0 || w.C5 != 0.0 || w.C6 != 0.0) return false;
  const double re = e->amplitude * std::cos(e->phase), im = -e->amplitude * std::sin(e->phase);
  const double scale = std::fabs(e->amplitude) + std::fabs(w.C3) + std::fabs(w.C4);
  return std::fabs(w.C4 - re) + std::fabs(w.C3 - im) <= 1e-12 * scale;
}

const char *time_option_name(const _TIME_EVOLUTION *e) {
  switch (e->type) {
    case TIME_EVOLUTION_WAVE_FORM: return "a wave form (OPTION 0) with terms other than C4 and PHASE";
    case TIME_EVOLUTION_TABLE: return "a table (OPTION 1)";
    case TIME_EVOLUTION_DYNAMIC_MOTION: return "a mechanical system (OPTION 3)";
    case TIME_EVOLUTION_PSIM: return "a co-simulator input (OPTION 4)";
    case TIME_EVOLUTION_EXPRESSION: return "an expression (OPTION 11)";
    default: return "a time function without a phasor";
  }
}

const _TIME_EVOLUTION *find_time_evolution(int id) {
  for (int k = 0; k < time_evolutions.count; ++k)
    if (time_evolutions.data[k]->time_id == id) return time_evolutions.data[k];
  return nullptr;
}

void refuse_time_functions_without_phasor_in_AC() {
  struct Use {
    int time_id;
    std::string what;
  };
  std::vector<Use> uses;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->in_circuit != 0 || s->time_id == 0) continue;
    uses.push_back({s->time_id, std::string(source_kind_name(s->type)) + " source series ID " + std::to_string(s->SERIES_NO)});
  }
  if (circuit.flag == 1)
    for (int p = 0; p < circuit.no_power_supplies; ++p)
      if (circuit.power_supplies[p].time_id != 0)
        uses.push_back({circuit.power_supplies[p].time_id,
                        "power supply PS_ID " + std::to_string(circuit.power_supplies[p].id) + " of the CIRCUIT"});
  if (network != nullptr)
    for (const auto &e : network->elements)
      if ((e->type == NETWORK_VPS || e->type == NETWORK_CPS) && e->time_id != 0)
        uses.push_back({e->time_id, "source element ID " + std::to_string(e->ID) + " of the NETWORK"});
  bool driven = uses.empty();  // nothing to judge: other checks name a run without sources
  for (const Use &u : uses) {
    const _TIME_EVOLUTION *e = find_time_evolution(u.time_id);
    if (e == nullptr) continue;  // an unknown id stops the run with its own message
    if (!ac_phasor_form(e)) {
      error_message("**** TIME_ID %d, which drives the %s, is %s: an AC run takes its phasor from a sinusoid, "
                    "OPTION 2 (or a wave form, OPTION 0, of C4 and PHASE alone). Job stops. ****\n",
                    u.time_id, u.what.c_str(), time_option_name(e));
      EXIT(1);
    }
    if (e->amplitude != 0.0) driven = true;
  }
  if (!driven) {
    error_message("**** Every time function that drives this AC run has amplitude 0 (TIME_ID %d drives the %s): the "
                  "run has no source. Job stops. ****\n",
                  uses.front().time_id, uses.front().what.c_str());
    EXIT(1);
  }
}

// A voltage supply of the CIRCUIT or a VPS element of the NETWORK.
bool voltage_drives_a_loop() {
  if (circuit.flag == 1)
    for (int p = 0; p < circuit.no_power_supplies; ++p)
      if (circuit.power_supplies[p].type == POWER_SUPPLY_VOLTAGE) return true;
  if (network != nullptr)
    for (const auto &e : network->elements)
      if (e->type == NETWORK_VPS) return true;
  return false;
}

// Surface-current sources run in transient runs with the time-integrated
// scalar potential, and in AC runs; the dielectric forms, whose potential
// is not time-integrated, take the current over j omega in AC runs and
// times the step in TRANSIENT 3. A circuit or
// network takes their flux linkage from the current path behind the last
// terminal surface (on gap elements, behind
// the side the terminal feeds). A terminal on gap elements runs in a model
// without periodic conditions or with any number of them, of any kind,
// periodic or antiperiodic (the images of a fed node held at zero; a fed
// side across an antiperiodic boundary takes the terminal's potential
// negated).
void refuse_unbuilt_surface_current_uses() {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_SUFCUR) continue;
    // A static steady-current run (the reader refuses other static ones)
    // with PHI_OPTION 0 takes a node's scalar potential as its up-wind
    // difference along the motion times the speed: no node holds an
    // electric potential for a terminal to set, and a conductor at rest
    // would carry none of its current.
    if (calculation.TRANSIENT == 0 && calculation.AC == 0 && Phi_option == 0) {
      error_message("**** SOURCE: the SUFCUR source series ID %d in a static steady-current run (STEADY_CURRENT 1) "
                    "with PHI_OPTION 0 is not defined: there the scalar potential of a node enters as its up-wind "
                    "difference along the motion times the speed, not as an electric potential a terminal surface "
                    "could hold, and a conductor at rest would carry none of the terminal's current. Feed the "
                    "conductor by a DCCURR source (its current path between the end faces is solved on its own) or "
                    "an ELMCUR source, or run the motion in time steps (TRANSIENT 1 with POTENTIAL 2 or 3), where "
                    "the terminal feeds the time-integrated potential. Job stops. ****\n",
                    s->SERIES_NO);
      EXIT(1);
    }
    // PHI_OPTION 1 of a steady-current run: the terminal's current enters
    // the node rows as it is, with the weight of the rows of the conductors
    // it feeds (a moving regular mesh's rows, and those of a conductor at
    // rest joined to one, are divided by the largest speed term). A bar at
    // rest fed at one end carries J = I/A in static and transient runs, and
    // a plate moving on its regular mesh under magnets carries PHI_OPTION
    // 0's current in every step (2e-8 of I/A), I through every layer, the
    // settled steps the static run's. A CIRCUIT or NETWORK takes the
    // terminal's potential into its supply rows times the step (and over the
    // weight of the rows the current enters), and its current into the
    // field rows as it is: two bars in series on a voltage supply carry
    // PHI_OPTION 0's current in every step (2e-9 of V/R, THETA 1 and 1/2),
    // settling to V/R, and so does a terminal on a plate moving on its
    // regular mesh. Beside a sliding face (a bar of the stator and a block
    // of the turning rotor on the face, each fed by a terminal on its own
    // current or as a series of a CIRCUIT or NETWORK) the steps give
    // PHI_OPTION 0's field (1e-10 T of 0.056 T over 60 steps) and series
    // currents. In transient steps a terminal feeding a deforming conductor
    // gives the run on the moved nodes (a U held lifted: B 6e-9, J 3e-9 of
    // the largest), on its own current and as the series of a CIRCUIT or
    // NETWORK (the currents exact, the flux linkages 1e-8); in static
    // steps, on its own current or as a series on a CIRCUIT's current
    // supply or a NETWORK's current source, each step gives the static
    // run on the step's nodes (B 4e-9,
    // J 2e-8 of the largest). Beside moving coils (MOTION 1), the supply
    // rows following the coils' positions, a COIL series and the two bars on
    // one voltage supply (or apart on two) carry PHI_OPTION 0's current in
    // every step, as they do with the coil held: each series of a supply
    // takes its own step and field-row factors (the supply's first series'
    // factor taken for all of them gave the bars 1/dt times the current,
    // with the coils moving or not). With the time-periodic correction
    // (full and simplified, anti-periodic and periodic, THETA 1 and 2/3) a
    // bar on a sine current loses PHI_OPTION 0's at every step, the steps
    // right after the corrections among them, within 1e-11 (the replay keeps
    // the correction's change of the potential out of the records).
    // POTENTIAL 0 or 1 leave the conductor's nodes without a scalar
    // potential; a terminal puts its common potential on its own nodes
    // alone, and its source gauges the conductor's tree edges as well, so
    // no field of the conductor can carry a current path from the terminal
    // (a bar fed at one end carried I through its first layer of elements
    // and 1e-25 I beyond). Such a terminal has no meaning.
    if (Phi_gauge0 != 0) {
      char what[120];
      snprintf(what, sizeof(what), "the SUFCUR source series ID %d with POTENTIAL 0 or 1", s->SERIES_NO);
      refuse_undefined("SOURCE", what,
                       "a terminal feeds its current into the scalar potential of the conductor's nodes, which "
                       "POTENTIAL 0 and 1 do not give (only the terminal's own nodes would carry one, and the "
                       "conductor's edges are tree-gauged, so no current path leads from the terminal into the "
                       "conductor)",
                       "Take POTENTIAL 2 or 3, or feed the conductor by an ELMCUR, SDEFCOIL, PHICOIL or DCCURR "
                       "source.");
    }
    const bool phi_itself = Phi_option != 0 && calculation.dielectric == 0;
    // A static run solves the supplies alone from the resistances of their
    // series, inductors as connections; a terminal series has none of its
    // own (its conductor's resistance lies in the field), so a voltage
    // drives a loop without it: two bars on a supply stopped as singular,
    // and beside an external resistor carried V over that resistor alone
    // (three times V over the whole loop's). A current supply gives the
    // terminal its current.
    if (phi_itself && s->in_circuit != 0 && calculation.TRANSIENT == 0 && voltage_drives_a_loop()) {
      char what[160];
      snprintf(what, sizeof(what),
               "the SUFCUR source series ID %d of a CIRCUIT or NETWORK with a voltage supply in a static "
               "steady-current run",
               s->SERIES_NO);
      refuse_undefined("SOURCE", what,
                       "a static run solves the supplies alone from the resistances of their series, inductors "
                       "as connections, and a terminal series has no resistance of its own (its conductor's "
                       "resistance lies in the field), so the voltage would drive the loop without it",
                       "Feed the series by a current supply (CIRCUIT TYPE 0 or a NETWORK CPS element), or run "
                       "the steps (TRANSIENT 1), whose supply rows take the terminal's potential.");
    }
  }
}

// The node-potential analyses are built as static runs on fixed materials.
void refuse_unbuilt_node_potential_features() {
  if (calculation.electro_static == 0 && calculation.thermal_static == 0) return;
  // A body is pushed by the nodal force of the magnetic or electrostatic
  // field; the current-flow and heat analyses solve neither.
  if (dynamic_motions.count > 0 && (calculation.electro_static == 2 || calculation.thermal_static != 0))
    refuse_undefined(calculation.thermal_static != 0 ? "STATIC 4 with OPTION 3" : "STATIC 3 with OPTION 3",
                     "a mechanical system in a current-flow or heat-conduction run",
                     "a body moves by the nodal force of the magnetic or electrostatic field on its materials, and "
                     "these runs solve neither field, so no force acts on it",
                     "Prescribe the motion by a time function (OPTION 0 to 2), or take STATIC 2 for the "
                     "electrostatic force on the body.");
  if (calculation.ac_type4 != 0 || calculation.dielectric != 0)
    refuse_undefined("STATIC 2 or 3 with AC 3, 4 or -3 to -6",
                     "the electrostatic and current-flow analysis with these AC kinds",
                     "the dielectric and permittivity forms are made of edge arrays, which the node-potential "
                     "analyses do not have",
                     "Take AC 1 or 2 with STATIC 2 or 3, or STATIC 0 for the dielectric form.");
  // The heat-conduction material card carries one conductivity and no
  // temperature table, and its matrix is built once: element temperatures
  // would change nothing in the run.
  if (calculation.TEMP_DEPEND != 0 && calculation.thermal_static != 0)
    refuse_undefined("TEMP_DEPEND with STATIC 4", "a temperature-dependent heat-conduction analysis",
                     "the heat-conduction material card (MAT_ID, THERMAL_CONDUCTIVITY, DENSITY, SPECIFIC_HEAT) names "
                     "no temperature table, so each material conducts with one constant conductivity and the "
                     "conduction matrix is built once; element temperatures would change nothing",
                     "Set TEMP_DEPEND 0; where the conductivity varies with temperature, give each temperature range "
                     "its own material with its own THERMAL_CONDUCTIVITY.");
  // A gap surface cuts the node potential here as it cuts the scalar
  // potential of eddy-current runs: its layer has no permittivity,
  // conductivity or heat conductivity of its own.
  for (int i = 0; i < no_smat_properties; ++i)
    if (smat_properties[i].type == SMAT_GAP)
      warning_message("**** Warning: gap material %d: in electrostatic, current-flow and heat-conduction runs a gap "
                      "surface cuts the node potential: no electric flux, current or heat crosses it (its MU and "
                      "THICK play no part). ****\n",
                      smat_properties[i].id);
  if (!post_runs()) return;
  // The magnetic quantities do not exist in these runs; the nodal force is
  // the electric force and the energy print the electric energy of
  // electrostatic runs.
  const bool files = result_files();
  const _POST_FILE_OUT &p = post_file_out;
  struct Asked {
    bool asked;
    const char *card;
  };
  const Asked magnetic[] = {
      {print_out.A != 0, "print A"},
      {print_out.B_INTEG != 0, "print B_INTEG"},
      {print_out.FORCE_J_B != 0, "print FORCE_J_B"},
      {print_out.IRON_LOSS != 0, "print IRON_LOSS"},
      {files && p.FORCE_J_B != 0, "FORCE_J_B"},
      {files && p.MAGNETIZATION != 0, "MAGNETIZATION"},
      {files && p.IRON_LOSS != 0, "IRON_LOSS"},
      {p.COIL_FORCE != 0, "COIL_FORCE"},
      {flux_loops.MAG_FLUX != 0, "MAG_FLUX"},
  };
  for (const auto &m : magnetic)
    if (m.asked)
      refuse_undefined(m.card, "this output in electrostatic, current-flow and heat-conduction runs",
                       "it is a quantity of the magnetic field, and these runs solve for a node potential (the "
                       "electric potential or the temperature) and form none",
                       "Ask for the electric field or the current density (the CURRENT column), the Joule heat "
                       "(HEAT) or the heat flux instead.");
  // The node table of print V is that of runs that are not static; the
  // energy and nodal-force prints are the electric ones of electrostatic runs.
  const Asked potentials[] = {
      {print_out.V != 0, "print V"},
      {calculation.electro_static != 1 && print_out.MAGNETIC_ENERGY != 0, "print MAGNETIC_ENERGY"},
      {calculation.electro_static != 1 && print_out.FORCE_NODAL != 0, "print FORCE_NODAL"},
      {calculation.electro_static != 1 && files && p.FORCE_NODAL != 0, "FORCE_NODAL"},
  };
  for (const auto &m : potentials)
    if (m.asked)
      refuse_undefined(m.card, "this output in electrostatic, current-flow and heat-conduction runs",
                       "these runs solve a node potential alone: there is no vector potential, flux density, "
                       "magnetization or magnetic force for it to give (the node table of print V is that of runs "
                       "that are not static)",
                       "Set it to 0: these runs write the field of their potential with the CURRENT column (the "
                       "\"electric\" file), the node potentials on current surfaces with CUR_FLUX 2, and the "
                       "electric nodal force and energy with FORCE_NODAL and MAGNETIC_ENERGY in electrostatic runs.");
}

// A waveguide port acts only as a series of a circuit, with its mode's wave
// impedance, in AC runs with displacement currents (AC 4); a network has no
// place for that impedance.
void refuse_unbuilt_wave_guide_ports() {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_WGMODE) continue;
    if (s->in_circuit == 0) {
      // Without a circuit the port has no current: an AC solve has no phasor
      // for it, and static and transient steps (which take no mode
      // impedance) load nothing from it.
      if (static_or_transient()) {
        warning_message("**** Warning: SOURCE: the WGMODE port series ID %d is no series of a CIRCUIT: in %s runs it "
                        "carries no current, loads nothing and leaves the field as without it (a port acts only as "
                        "a series of a CIRCUIT in AC runs with displacement currents, AC 4). ****\n",
                        s->SERIES_NO, calculation.STATIC != 0 ? "static" : "transient");
        continue;
      }
      if (calculation.AC == 0 || !solve_runs()) continue;
      error_message("**** SOURCE: the WGMODE port series ID %d is no series of a CIRCUIT; an AC run has no current "
                    "for it. Job stops. ****\n",
                    s->SERIES_NO);
      EXIT(1);
    }
    if (circuit.flag == 1 && calculation.ac_type4 != 0 && calculation.AC != 0) continue;
    error_message("**** SOURCE: the WGMODE port series ID %d in a circuit or network needs the AC analysis with "
                  "displacement currents (AC 4) and a CIRCUIT section (not a NETWORK). Job stops. ****\n",
                  s->SERIES_NO);
    EXIT(1);
  }
}

void refuse_unbuilt_analyses() {
  refuse_unbuilt_node_potential_features();
  if (solve_runs() || post_runs()) refuse_unbuilt_surface_current_uses();
  if (calculation.AC != 0 && !static_or_transient() && solve_runs()) refuse_undriven_conductor_sources_in_AC();
  if (calculation.AC != 0 && !static_or_transient() && (solve_runs() || post_runs())) refuse_unbuilt_AC_features();
  if (solve_runs() && static_or_transient()) refuse_unbuilt_time_loop_features();
  if (calculation.TEMP_DEPEND != 0 && (job_task.PRE_PROCESSING != 0 || solve_runs() || post_runs()))
    check_temperature_input_files();
}

// Thin conductors enter the conductivity matrix (both halves of an
// asymmetric one, with the member codes of the phi option) with the
// conductivity read, on fixed meshes.
void refuse_unbuilt_thin_conductor_uses() {
  if (use_thin_conductor == 0) return;
  // Steady-current runs: a sheet is never a moving conductor (a regular
  // mesh is made of the volume elements of its materials, and a surface
  // material listed there stops when the control input is read); a sheet at
  // rest takes the terms of a conductor at rest (write_magnetic_system_matrices):
  // its conductivity terms in transient steps, and in static ones its
  // nodes' conductance rows alone (the field stands still in the
  // laboratory, so a sheet at rest carries no current there). Where a sheet
  // touches a regular mesh's conductor is decided once the mesh is read.
  if (calculation.STATIC != 0) return;
  for (int i = 0; i < no_smat_properties; ++i) {
    const _SMAT_PROPERTY &m = smat_properties[i];
    if (m.type == SMAT_THIN_CONDUCTOR && m.prop.thin_conductor != nullptr && (m.prop.thin_conductor->flags & 1u))
      refuse_undefined("SIGMA_DEPEND of a thin-conductor material",
                       "the temperature-dependent conductivity of thin conductors",
                       "a sheet's conductivity terms take the one conductivity of its card, and the temperature "
                       "tables are linked to volume materials only; with SIGMA_DEPEND the SIGMA value is the table's "
                       "id, so the sheet would conduct with that number in S/m",
                       "Set SIGMA_DEPEND 0 and give SIGMA the sheet's conductivity at its temperature.");
  }
  // Sheets stand still under moving COIL sources, move with the nodes of a
  // deformed mesh (their terms made at every step) and ride on the one mesh
  // a global motion carries: the sheet's terms and its rate of A are those
  // of the mesh's own frame, as for a volume conductor; the outputs turn
  // and place its currents and forces with that motion. Beside a sliding
  // face a sheet of the stator mesh is a conductor at rest there, in the AC
  // form as well (a stator sheet at slip 1 gives the conforming sector's
  // field to 1e-13 and its loss; at slip 1/2 the run at slip 1 with the
  // rotor's conductivity halved, the sheet's loss unchanged); a sheet of a
  // mesh that moves against the face is one of that mesh's conductors (its
  // terms in its frame, at the slip in the AC form, its forces and outputs
  // with its mesh). A sheet with an edge on the face is one of the
  // conductors along the faces, its couplings to the grid formed at each
  // position, in steady-current runs too (a moving mesh's sheet there takes
  // the full anti-periodic correction at THETA 1 placed back by N_BACK and
  // the simplified one, and stops under the other corrections once the
  // mesh is read). Several
  // meshes are read only in sliding runs.
  if (calculation.MOTION == 0) return;
  // The simplified anti-periodic correction of a sliding run below THETA 1
  // balances the rows without rate against the corrected conductors after
  // each correction in linear runs and under NON_LINEAR 1 (Newton's
  // iterations or the fixed point, at the period end's matrix with the
  // laws' tangents), without supplies (a sheet under a sliding magnet with
  // air cells of 0.5 mm beside it: its loss in the second period within
  // 0.1 % of the settled one at THETA 2/3; with saturating back iron 2.4 %
  // (N_BACK 0) and 0.24 % (N_BACK 2) in the second period, 0.03 % in the
  // third, Newton and fixed point alike). Elsewhere the step after each
  // correction takes the conductors' old level at the corrected state with
  // the uncorrected air beside them, which did not settle beside a sheet
  // (the air cells right against it are those of the mesh: 150 times the
  // settled loss in the second period at THETA 2/3 with cells of 0.5 mm,
  // growing each period).
  const _TIME_PERIODIC_CORRECTION *tp = time_periodic_correction;
  const bool laws = calculation.NON_LINEAR == 1 && non_linear_iteration != nullptr &&
                    calculation.nonlinear_network == 0;
  const bool balanced = ((calculation.NON_LINEAR == 0 && calculation.nonlinear_solution == 0) || laws) &&
                        circuit.flag != 1 && network == nullptr;
  if (solve_runs() && calculation.sliding_motion != 0 && calculation.TRANSIENT != 0 && tp != nullptr &&
      tp->option == 1 && tp->sign < 0 && theta_method_theta != 1.0 && !balanced) {
    error_message("**** N_CORRECT %d with TP_EEC_OPTION 1 at THETA %g with thin conductors beside sliding surfaces "
                  "with passes of full solves (NON_LINEAR 3) or with a CIRCUIT or NETWORK is not available in "
                  "this build: there the step after each simplified anti-periodic correction sets the sheet's "
                  "corrected currents against the uncorrected air right beside it, which does not settle where "
                  "those air cells are thin (a stator sheet under a sliding magnet with air cells of 0.5 mm beside "
                  "it: its loss in the second period 150 times the settled one at THETA 2/3, growing each period; "
                  "linear runs and NON_LINEAR 1 (Newton's iterations or the fixed point) without supplies balance "
                  "that air and settle). Take the full correction (TP_EEC_OPTION 0) or THETA 1, or without supplies "
                  "NON_LINEAR 1. Job stops. ****\n",
                  -tp->n_correct, theta_method_theta);
    EXIT(1);
  }
}

// The quadrilateral-triangle relations tie the diagonal to the four sides of
// first-order faces only. Gap elements across periodic boundaries are not
// built.
void refuse_unbuilt_mesh_features() {
  // The relation gives the triangles' diagonal the mean of the two
  // triangles' sums over the quadrilateral's four sides: one unknown per
  // side, as first-order faces have. Second-order faces carry further
  // unknowns along the diagonal and inside each triangle.
  if (apply_nonconformal_mesh != 0 && order_of_edge_shape_functions == 2)
    refuse_undefined("QUAD_TRI with EDGE_ORDER 2", "the quadrilateral-triangle relation of second-order edges",
                     "the relation ties the one unknown of the triangles' diagonal to the four sides of a "
                     "first-order quadrilateral, and second-order faces carry further unknowns along the diagonal "
                     "and inside each triangle, which it ties to nothing",
                     "Take EDGE_ORDER 1 with QUAD_TRI 1, or a second-order mesh whose elements meet face to face "
                     "(QUAD_TRI 0).");
  // Nonconforming surfaces join fixed parts of the mesh by their grids of
  // vector-potential unknowns. The spanning tree takes a face's edges as
  // joined (never tree edges: they carry the grid's unknowns), so each
  // part's forest meets the face once and the gauge leaves the grid alone;
  // the band tree of TREE_GAUGE 4 grows among the elements that touch a
  // sliding face only (without sliding faces it gauges nothing, as -1); a
  // node of that band on a nonconforming face gives up its gradient (its
  // face edges carry the grid's unknowns) and the face's edges stay out of
  // the band's tree. A deforming mesh may move its parts beside
  // faces in fixed material (a face whose nodes move stops before the first
  // step); a sliding rotor may turn beside them (each face keeps its own grid and
  // displacement). (That no reduced-potential region touches a face is
  // checked on the mesh in pre-processing; conductors may touch it.)
  if (apply_nonconformal_mesh == 2) {
    // A deforming mesh may move its rigid and deforming parts beside the
    // faces; a face whose nodes move stops before the first step.
    // The grids are numbered with the unknowns of the magnetic analyses
    // (edge values and the electric scalar potential): the node-potential
    // analyses number their free nodes alone and join nothing across a
    // face. The gauge and charge nodes of the dielectric forms have no grid
    // rows: a face that permittivity materials touch from both sides stops
    // once the mesh is read; a permittivity material on one side keeps its
    // nodes' unknowns, as conductors do.
    if (calculation.electro_static != 0 || calculation.thermal_static != 0)
      refuse_undefined("QUAD_TRI 2", "nonconforming surfaces in electrostatic, current-flow or heat-conduction runs",
                       "the face grids are unknowns of the magnetic analyses; these runs number their nodes' "
                       "potentials alone and tie nothing across a nonconforming face, which would stay an outer "
                       "boundary that no flux, current or heat crosses",
                       "Mesh the parts to meet node for node across the face (QUAD_TRI 0).");
  }
  // With a Marc mesh the servo-link ties of the file replace the periodic
  // face pairing: they tie the nodes of one condition, read from the one
  // file of the last conversion.
  if (pre_mesh_file == 8 && cyclics.number > 1 && without_mesh == 0)
    refuse_undefined("INPUT_MESH_FILE 8 with more than one CYCLIC condition",
                     "a second periodic condition beside the servo links of a Marc mesh",
                     "with a Marc mesh the file's servo links replace the face pairing: the run keeps the first "
                     "condition alone and ties the nodes the links name, so a second condition would pair nothing",
                     "Give one CYCLIC condition and put every tie into the servo links of the Marc file, or convert "
                     "the mesh to the native text (INPUT_MESH_FILE 2), where each condition pairs its faces.");
  if (pre_mesh_file == 8 && cyclics.number > 0 && without_mesh == 0 && number_of_meshes > 1)
    refuse_undefined("INPUT_MESH_FILE 8 with CYCLIC conditions and several mesh models",
                     "the servo links of Marc meshes in a run of several mesh models",
                     "the links are read again from the one Marc file of the last conversion for every model and "
                     "found by node number, so the links of one model's file would tie the nodes of the others",
                     "Convert the meshes to the native text (INPUT_MESH_FILE 2), where the periodic faces are "
                     "paired, or join the models into one Marc mesh.");
  // Gap elements with periodic conditions: the reluctance of the layer, its
  // flux density, the field across it and the scalar potentials cut by it
  // (the electric one of POTENTIAL 0 to 3, the reduced magnetic one of
  // POTENTIAL 1 and 3), and the layer's pull on its faces across any kind
  // of boundary (a side found across the boundary takes the image's field
  // turned back, and mirrored for a rotation with mirror); a node on a
  // periodic boundary takes its partner's share of the nodal force.
  for (int c = 0; c < cyclics.number; ++c) {
    const int kind = cyclics.cyclic[c].kind;
    // Only the first condition twists the straight mesh into its helix: a
    // later helical condition with DEFORM 1 would pair the untwisted mesh.
    if (c > 0 && kind == 4 && cyclics.cyclic[c].DEFORM != 0 && without_mesh == 0) {
      char card[96];
      snprintf(card, sizeof card, "DEFORM 1 of the helical CYCLIC condition %d", c + 1);
      refuse_undefined(card, "the twist of the mesh by a helical condition other than the first",
                       "the straight mesh is twisted into its helix by the first condition alone, and a later "
                       "DEFORM 1 would leave the mesh straight while its condition pairs it as a helix",
                       "Put the helical condition with DEFORM 1 on the first CYCLIC card.");
    }
  }
}

// The dielectric analysis has no sliding surfaces (its moving, sliding and
// deforming meshes are not defined), so TREE_GAUGE 4 gauges no edge there
// and the run is one without a tree gauge: it takes TREE_GAUGE -1, with
// the gauge corrections of that run's solves and the forest of its
// time-periodic correction. Kept as 4, the solves and the correction went
// without both: on screened sheets of 10-node tetrahedra on the asymmetric
// matrix the corrected periodic run grew to 5.7e4 times the settled peak
// (no edge eliminated), and with eliminated face segments 21 steps stopped
// short at ICCG_CONV 1e-10 on sheets two cells thick; on the symmetric
// matrix the BIRO_STYLE pairs' correction at ICCG_CONV 1e-8 came out
// 3.5 % off the settled period without the stop that TREE_GAUGE -1 gives.
static void take_band_tree_gauge_as_none() {
  if (gauge_of_tree_edges != 4 || calculation.dielectric == 0 || calculation.sliding_motion != 0) return;
  gauge_of_tree_edges = -1;
  warning_message("**** warning: TREE_GAUGE 4 gauges only edges of elements that touch a sliding surface, and the "
                  "dielectric analysis has none: it is taken as TREE_GAUGE -1 (no edge gauged) ****\n");
}

// TREE_GAUGE 4 builds the tree only among the edges of elements that touch a
// sliding surface: without sliding surfaces no edge is gauged. The BIRO pairs
// gauge the mid-side nodes' gradients of the second-order elements, whose
// edges all meet such a node: there the band's tree gauges nothing.
void warn_reduced_settings() {
  if (gauge_of_tree_edges == 4 && calculation.sliding_motion == 0 && check_file_open())
    fprintf(ffile_check->fp,
            "**** Warning: TREE_GAUGE 4 gauges only edges of elements that touch a sliding surface; this run has no "
            "sliding surfaces, so no edge is gauged (as TREE_GAUGE -1). ****\n");
  if (gauge_of_tree_edges == 4 && calculation.sliding_motion != 0 && order_of_edge_shape_functions == 2 &&
      high_order_element_biro_style != 0 && check_file_open())
    fprintf(ffile_check->fp,
            "**** Warning: TREE_GAUGE 4 with BIRO_STYLE %d: the pairs gauge the mid-side nodes of 10-node tetrahedra "
            "with 24 edge functions and of 20-node hexahedra, and the tree of the sliding band takes no edge at "
            "those nodes (on such elements it gauges nothing). ****\n",
            high_order_element_biro_style - 1);
}

// A surface impedance has the admittance sqrt(omega sigma / 2 mu) (1 + j):
// only AC solves have a frequency for it. Static and transient runs solve
// without the impedance surfaces, which carry no current there (the limit
// of zero frequency), and their "surface_current" file holds zeros.
void warn_impedance_surfaces_outside_AC() {
  if (impedance_boundary_condition == 0 || calculation.AC != 0) return;
  warning_message("**** Warning: the impedance surfaces (surface materials of TYPE 1) take part only in AC runs: their "
                  "admittance sqrt(omega sigma / 2 mu) needs a frequency. This run solves without them, and they "
                  "carry no current (their \"surface_current\" file holds zeros). ****\n");
}

// Static steps have no rates: in a steady-current run the regular meshes
// carry the current of their VELOCITY, and the motion of the mesh that
// carries them (the global motion, prescribed or moved by a mechanical
// system) adds none there; transient steps take it in.
void warn_static_steps_of_carried_regular_meshes() {
  if (calculation.STEADY_CURRENT == 0 || calculation.STATIC == 0 || calculation.MOTION == 0) return;
  if (global_motion == nullptr || regular_meshes == nullptr || regular_meshes->no_meshes == 0) return;
  warning_message("**** Warning: STEADY_CURRENT in static steps with the whole mesh moving (global motion): static "
                  "steps have no rates, so the regular meshes carry the current of their VELOCITY alone and the "
                  "mesh's own motion adds none. Transient steps take it in. ****\n");
}

// Deformed meshes: the deforming elements' curl-curl matrices (their own
// linear law, isotropic or a tensor) are recomputed at every step, and those
// of nonlinear laws take their tangents and residuals at the moved nodes in
// every iteration (their conductivity terms, also temperature-dependent
// ones, follow the nodes). A magnet on a rigid material travels with its
// body (its load is the one made where the mesh was read, its
// magnetization turns with a turning motion), and so does a conductor
// source's current on a rigid material (its load does not change); the
// load of a magnet or conductor source with a part on a deforming material
// is made again at the moved nodes at every step, the potentials that give
// an SDEFCOIL's, PHICOIL's or DCCURR's current made there again first (and
// the resistance of such a conductor that a circuit or network drives). The source coupling of
// the reduced-potential region must stay on fixed elements.

void refuse_unbuilt_deformed_mesh() {
  if (calculation.mesh_motion == 0) return;
  // The direct-current form solves for the conductors' scalar potential
  // alone, driven by the rate of the coils' potentials: a deformation's
  // curl-curl terms have no unknowns to act on, and nodes moving through
  // a standing field drive nothing in it.
  if (Direct_Current != 0)
    refuse_undefined("MOTION", "a deformed mesh (MOTION 3 or 4) with the direct-current source form (POTENTIAL 4)",
                     "a deformed mesh adds the curl-curl terms of its moving elements, which this form does not have "
                     "(its unknowns are the conductors' scalar potentials alone), and the form's eddy current is "
                     "driven by the rate of the coils' potentials, not by nodes moving through their field",
                     "Move the COIL sources, or carry a rigid mesh by the global motion (MOTION 1), or take "
                     "POTENTIAL 2.");
  // Coils may move with a motion of their own beside the deforming regions
  // (MOTION 4), also in circuits and networks, and a global motion may
  // carry the whole mesh in whose rest frame the nodes deform; the
  // displacement file gives the deformation alone, which the user is told.
  if (global_motion != nullptr && post_file_out.DISP != 0 && post_runs())
    warning_message("**** Warning: the displacement file (DISP) of a deformed mesh that a global motion "
                    "(GLOBAL_MOTION_ID) carries gives the deformation alone: each deforming node's displacement from "
                    "where the mesh was read, in the frame that the global motion carries (the global motion's own "
                    "displacement is not in it). ****\n");
  // Mechanical systems move the deforming nodes before each step (explicit
  // coupling) or with each iterate; a transient step then forms the terms
  // that follow the nodes again at each iterate's positions, beside the
  // circuit, network and moving coils' terms of the position iteration.
  // (CONST_DISPLACEMENT needs sliding surfaces, which deformed-mesh runs
  // have none of: it is refused below for every run without them.)
  // The nodes of a deformed mesh move in the global frame and a law with
  // axes meets the field in the frame of its card: a deforming element (whose
  // stretched parts turn by different angles) and a rigid one of a nonlinear
  // law take it there at the moved nodes. Nothing turns those axes with the
  // motion. (A rigid material of a linear law keeps the matrix made where the
  // mesh was read, which turns with it.)
  if (const int id = material_whose_law_stays_while_turning()) {
    char what[200];
    snprintf(what, sizeof(what), "a turning deformed-mesh motion of material %d, whose magnetic law has axes,", id);
    refuse_undefined("PHI_TIME_ID", what,
                     "a deformed mesh moves its nodes in the global frame, and its deforming elements (whose "
                     "stretched parts turn by different angles) and rigid elements of a nonlinear law meet the law "
                     "at the moved nodes in the axes of its card, which nothing turns with the motion",
                     "Give that material an isotropic law or one in a cylindrical system about the motion's axis, "
                     "make it rigid with a linear law, or turn it as a rotor mesh on a sliding surface (MOTION 2), "
                     "whose laws keep their axes in the rotor's frame.");
  }
  bool coils = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type == SOURCE_COIL) {
      coils = true;
      continue;
    }
    const bool conductor = s->type == SOURCE_ELMCUR || s->type == SOURCE_SDEFCOIL || s->type == SOURCE_PHICOIL ||
                           s->type == SOURCE_DCCURR;
    // A surface-current terminal loads its terminal unknown, wherever the
    // nodes stand; its conductor's terms follow the nodes as any conductor's
    // do, and in a circuit or network its supply row takes the terminal's
    // potential, the flux linkage of its current path being formed again
    // where each step puts the nodes. The given edge values of a surface of
    // given vector potential couple to the field through the deforming
    // elements' terms of each step, beside the stored ones of the elements
    // at rest.
    const bool terminal = s->type == SOURCE_SUFCUR;
    const bool given = s->type == SOURCE_MPOTSUF;
    // A waveguide port outside a circuit carries no current in static and
    // transient steps (a port acts only as a series of a circuit in AC 4):
    // it has no terms to follow the nodes. (A port in a circuit stops in
    // every run but AC 4: refuse_unbuilt_wave_guide_ports.)
    const bool inert_port = s->type == SOURCE_WGMODE && s->in_circuit == 0;
    if (inert_port) continue;
    // The potential, charge and heat sources of the node-potential analyses
    // (which load only those) are coupled and integrated again where the
    // nodes stand at every step; a potential node keeps its mesh node.
    const bool node_potential = s->type == SOURCE_EPOTSUF || s->type == SOURCE_EPOTVOL ||
                                s->type == SOURCE_POTNODE || s->type == SOURCE_TEMPSUF || s->type == SOURCE_HEATVOL;
    if (node_potential && node_potential_mesh_deforms()) continue;
    if (s->type != SOURCE_MAGNET && !conductor && !terminal && !given) {
      error_message("**** SOURCE: the %s source series ID %d%s in a deformed-mesh run (MOTION 3 or 4) is not available "
                    "in this build: deformed meshes take COIL, MAGNET, ELMCUR, SDEFCOIL, PHICOIL, DCCURR, SUFCUR and "
                    "MPOTSUF sources. Feed the conductor by an ELMCUR, SDEFCOIL or PHICOIL source instead. Job stops. ****\n",
                    source_kind_name(s->type), s->SERIES_NO, s->in_circuit != 0 ? " of a CIRCUIT or NETWORK" : "");
      EXIT(1);
    }
    // A magnet on a material that a turning motion stretches keeps the
    // direction (and frame) of its card: its elements turn by different
    // angles, so no one turn would be its own.
    const _VOLUME_DOMAINS *magnets = s->type == SOURCE_MAGNET ? s->field.magnetized_regions : nullptr;
    for (int i = 0; magnets != nullptr && i < magnets->no_domains; ++i)
      if (material_deforms_while_turning(magnets->domains[i].material)) {
        warning_message("**** Warning: MAGNET on material %d, which a turning deformed-mesh motion (PHI_TIME_ID) "
                        "stretches: its magnetization keeps the direction and frame of its card while its elements "
                        "turn with the motion. ****\n",
                        magnets->domains[i].material != nullptr ? magnets->domains[i].material->id : 0);
        break;
      }
    if (source_parts_motion_kind(s) != 2) continue;
    // An iterate of a mechanical system moves the nodes within the step:
    // the load is made again at each iterate's nodes, and the step's new
    // level, and in transient steps below THETA 1 its old level too, take it
    // there (as the step of a prescribed motion takes both at its end
    // nodes). With CYCLE too: a run whose mechanical systems deform meshes
    // forms its loads at every step (and iterate) instead of replaying the
    // first cycle's records, which the bodies' positions need not repeat.
    // A circuit or network takes a conductor's load as its coupling column
    // and its loss as its resistance: both are made again at each step's
    // nodes, the old level of a transient step taken with those of the
    // step's start, and at each iterate's nodes of a mechanical system
    // iterated with the field: the circuit's rows of voltage supplies, the
    // static currents of static steps and the new-level loads of current
    // supplies and current sources follow the iterate.
  }
  for (int i = 0; i < no_mat_properties; ++i) {
    const _MAT_PROPERTY &m = mat_properties[i];
    const int kind = material_motion_kind(&m);
    if (kind == 0) continue;
    // The coils' field enters a reduced-potential region at its surface,
    // made once where the mesh was read (with coil motion, where the coils
    // stand), and the terms made again at moved nodes are those of the
    // vector potential's edges alone.
    if (coils && (m.flags2 & MAT_FLAG2_REGION_MASK) != 0) {
      char what[200];
      snprintf(what, sizeof(what), "material %d, %s, in the reduced-potential region of COIL sources", m.id,
               kind == 1 ? "rigid" : "deforming");
      refuse_undefined("POTENTIAL", what,
                       "the coils' field enters that region through its surface with the total-potential region, "
                       "made once where the mesh was read, and the terms a deformed mesh makes again at its moved "
                       "nodes are those of the edge vector potential alone; nothing moves the region's surface or "
                       "its reduced field with the nodes",
                       "Leave the rigid and deforming materials in the total-potential region (no POTENTIAL region "
                       "number on their material cards), or take POTENTIAL 0 or 2.");
    }
  }
}

// Mechanical systems turn the rotors of a sliding-surface run, or move its
// movers along the faces' translation: each body the rotor meshes whose
// motion's one component is its position, pushed by the nodal torque on
// those meshes' elements along the faces (FORCE_TYPE 0), by the J x B
// torque of their conductors (1) or by the nodal torque on the materials of
// its force region (MOTION_TYPE 0), coupled explicitly or iterated with the
// field within each step (POSITION_ERROR).
void refuse_unbuilt_sliding_rotor_bodies() {
  if (dynamic_motions.count == 0) return;
  // An AC run has no steps: a body is advanced over the steps of the time
  // loop (static or transient), while the rotor of an AC run stands at its
  // position and its conductors see the slip of SUBERI_S. No equation of
  // motion has a step to act on there.
  if (calculation.AC != 0)
    refuse_undefined("OPTION 3", "a mechanical system in a sliding-surface AC run",
                     "an AC run solves one steady state and has no steps over which a body moves",
                     "Run it as a transient (TRANSIENT 1), or give the rotor its slip (SUBERI_S) in the AC run.");
  // FORCE_TYPE 1: the J x B torque of the rotor's conductors, their eddy
  // currents and the currents of the conductor sources on the rotor (ELMCUR,
  // SDEFCOIL, PHICOIL, DCCURR: at the step's amplitudes, or the currents a
  // circuit or a network drives in the solution).
  bool conductor_sources = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const int type = field_sources.data[k]->type;
    if (type == SOURCE_ELMCUR || type == SOURCE_SDEFCOIL || type == SOURCE_PHICOIL || type == SOURCE_DCCURR)
      conductor_sources = true;
  }
  bool warned = false;
  // CONST_DISPLACEMENT fits every step's length to the displacement of the
  // first mechanical system; the others move by their own equations over
  // those steps. A step has one length, so it fits one body only.
  for (int j = 1; j < dynamic_motions.count; ++j)
    if (dynamic_motions.data[j]->system->const_displacement != 0.0) {
      char what[160];
      snprintf(what, sizeof(what), "a constant displacement per step (%g) on mechanical system %d",
               dynamic_motions.data[j]->system->const_displacement, j + 1);
      refuse_undefined("CONST_DISPLACEMENT", what,
                       "a step has one length, which is fitted to the first mechanical system's displacement alone",
                       "List that body first, the others with CONST_DISPLACEMENT 0.");
    }
  // Iterated with the field, every iterate of a step fits its length to the
  // first body's displacement first, and the others then take their iterates
  // over that length; each body's change of position is tested against its
  // own POSITION_ERROR.
  if (dynamic_motions.count > 1 && dynamic_motions.data[0]->system->const_displacement != 0.0)
    warning_message("**** Warning: CONST_DISPLACEMENT %g of mechanical system 1: every step's length is fitted so "
                    "that this body moves by it; the other %d mechanical system(s) move by their own equations of "
                    "motion over those steps. ****\n",
                    dynamic_motions.data[0]->system->const_displacement, dynamic_motions.count - 1);
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    // The iterated coupling places the rotor at each iterate (block, grid
    // loads, conductors along the faces); under CONST_DISPLACEMENT each
    // iterate fits the step's length as well: a static step takes its loads
    // at the iterate's time again, a transient step its step matrices, old
    // level and loads (below THETA 1 the old level keeps the block and the
    // grid loads of the step's start). With CYCLE the step's cyclic loads
    // are its own record (summed at the iterate's time and written over the
    // step's record within the first cycle) and the old level the load of
    // the step before. The dielectric form (TRANSIENT 3) takes no motion at
    // all (refused with the time loop's features): the faces' grid joins
    // the vector potential alone, so no scalar potential, and with it no
    // conduction or displacement current, would cross a face.
    if (body->force_type != 0 && body->motion_type != 0 && calculation.STATIC != 0 &&
        calculation.STEADY_CURRENT == 0 && !warned) {
      warned = true;
      if (!conductor_sources)
        warning_message("**** Warning: FORCE_TYPE 1: static steps carry no eddy currents, so the J x B torque of the "
                        "rotor's conductors is 0 and the mechanical system moves by its mechanical forces alone. "
                        "****\n");
      else
        warning_message("**** Warning: FORCE_TYPE 1: static steps carry no eddy currents, so the J x B torque is "
                        "that of the currents of the conductor sources on the rotor alone. ****\n");
    }
    // A body turns a rotor mesh, or moves it along the faces' translation
    // (the one component of that mesh's motion is the body's), and with it
    // every further rotor mesh on the same motion; its force (MOTION_TYPE
    // 1) is that on all of them. A body that moves no rotor mesh would move
    // nothing in the run.
    const unsigned meshes = rotor_meshes_moved_by(body);
    if (meshes == 0)
      refuse_undefined("OPTION 3", "a mechanical system that moves no rotor mesh of a sliding-surface run",
                       "only rotor meshes move in a sliding-surface run, so the body would move nothing",
                       "Give the body the motion of a rotor mesh.");
    // The nodal force on a region of materials (MOTION_TYPE 0) moves
    // whichever rotor meshes the body's motion carries: the force is taken
    // where the region's nodes stand in their own mesh.
  }
}

// Sliding surfaces (MOTION 2) run in static, transient and AC 1 and 2 runs (linear
// or Newton-Raphson) whose rotors follow prescribed motions and whose sources are magnets, COIL sources and conductor sources
// (ELMCUR, PHICOIL, SDEFCOIL, DCCURR) and surface currents (SUFCUR); the rest is refused.
void refuse_unbuilt_sliding_motion() {
  // AC 1 and AC 2 (complex permeabilities, whose imaginary reluctivity the
  // block takes too). The dielectric and permittivity forms are not: the
  // faces' grid holds vector-potential unknowns alone, so the scalar
  // potential is each mesh's own at the faces (no current or displacement
  // current would cross them), and the AC block takes the elements' h-terms
  // alone, no permittivity terms: such a run has no defined field at the
  // faces.
  if (calculation.AC != 0 && (calculation.dielectric != 0 || calculation.ac_type4 != 0))
    refuse_undefined("AC", "the dielectric and permittivity forms (AC 3, 4, -3 to -6) with sliding surfaces (MOTION 2)",
                     "the sliding faces join the edge potentials alone, so no permittivity term or scalar potential "
                     "crosses a face",
                     "Run the sliding surfaces with AC 1 or 2.");
  // Nonlinear sliding runs: Newton or the fixed points (NON_LINEAR_METHOD 1,
  // -1, and the fixed-point passes of NON_LINEAR 3) in static and transient
  // steps, each iterate's matrix taking the step's sliding block; Newton and
  // the fixed points on the first harmonic of AC runs; the re-solves of the
  // nonlinear impedance surfaces (NON_LINEAR 2) of AC runs, each taking the
  // linear block with the couplings of such surfaces on a face at the
  // iterate's admittance (a rotor's at the slip frequency).
  // The scalar potential of conductors (POTENTIAL 2) lives in each mesh's
  // own elements; no conductor reaches a sliding face in transient and AC
  // runs (checked on the mesh before the solve). Linear and Newton runs,
  // transient and AC (a rotor's conductors at the slip frequency), carry
  // it. POTENTIAL 3 is POTENTIAL 2 with the reduced-potential region of COIL
  // sources, which is refused with them below. The direct-current form
  // has no vector potential for the faces to join: its field is the
  // sources' own.
  if (Direct_Current != 0)
    refuse_undefined("POTENTIAL", "the direct-current form (POTENTIAL 4) with sliding surfaces",
                     "its field is that of the sources alone, without a vector potential for the faces to join",
                     "Take POTENTIAL 2.");
  // The time-periodic correction: the full and the simplified forms take the
  // conductors' potentials with the other unknowns of their mesh; the
  // correction of the phases' potentials moves the phases' edge potentials
  // by the change of the whole field, the conductors' nodal potentials
  // folded into the edges around their nodes; that of the coil currents
  // moves neither. All forms run in Newton runs below THETA 1 as well.
  // Asymmetric systems: the sliding block is symmetric, its upper values
  // mirrored from the lower ones at every step and iteration.
  // Temperature dependence: every element, of the stator or of a rotor,
  // keeps its own temperature as it moves; conductors along the faces whose
  // conductivity follows it are checked on the mesh.
  // Networks: switches, variable resistors and nonlinear elements act on
  // the network's own unknowns, whose rows do not reach the faces.
  // Cyclic loads: the stored loads are those of each mesh's own rows, which
  // do not change with the rotor's position; the grid rows take the
  // magnets' loads at each step's position and time, wherever a mechanical
  // system has turned the rotor. Under CONST_DISPLACEMENT the body fits the
  // steps' lengths to its motion: the loads are replayed by the step count
  // as CYCLE states, at times the steps need not repeat, which the run says.
  for (int j = 0; calculation.TRANSIENT != 0 && time_controls.CYCLE != 0 && j < dynamic_motions.count; ++j)
    if (dynamic_motions.data[j]->system->const_displacement != 0.0) {
      warning_message("**** Warning: CYCLE %d with mechanical system %d of CONST_DISPLACEMENT: the step lengths follow "
                      "the body's motion, and every step after the first %d takes the loads stored %d steps before, "
                      "not those of its own time (the magnets' loads of the sliding faces' grid rows are taken at "
                      "each step's time); time-varying sources then do not repeat with the steps. ****\n",
                      time_controls.CYCLE, j + 1, time_controls.CYCLE, time_controls.CYCLE);
      break;
    }
  // The replay's window of three records gives each edge on a face its
  // value through the potentials of the middle record and its rate through
  // those of each record.
  // The trees of the meshes (TREE_GAUGE 0 to 3) join the edges on the faces
  // first, so that no mesh's tree fixes the grid's potential between two
  // points of a face; the grid itself takes no tree (nor with 4).
  refuse_unbuilt_sliding_rotor_bodies();
  // A restart maps the stored step of an earlier sliding run of the same
  // meshes, its grid unknowns as they stand, at the rotor's position of
  // INITIAL_TIME (AC runs: the stored complex solution of an AC run, the
  // start of the solve), or continues such a run with its own numbering
  // (DATA_TYPE 3); a transient run also starts from the stored solution of
  // a sliding AC run (DATA_TYPE 1), every unknown, grid unknowns included,
  // taken at INITIAL_PHASE. A mechanical system takes its state of the
  // restart step from "old_motion" and places the rotor there. Other data types are not served.
  const bool own_kind = calculation.AC != 0 ? initial_solution_type == 1 || initial_solution_type == 3
                                            : initial_solution_type == 0 || initial_solution_type == 3 ||
                                                  (initial_solution_type == 1 && calculation.TRANSIENT != 0);
  if (initial_solution_no != -1 && (!own_kind || initial_solution_multi != 0))
    refuse_undefined("INITIAL_STEP",
                     "the restart of a sliding-surface run other than from a stored step of its own kind (DATA_TYPE "
                     "0 or 3 in static and transient runs, 1 in transient runs, an AC solution in AC runs)",
                     "a restart maps the records of a sliding-surface run of the same meshes, with the unknowns of "
                     "its sliding faces, and other records hold none");
  // With POST_FFT, AVERAGE asks for the spectra and one-cycle heat of the
  // harmonics, which are served as the harmonics are.
  // The period averages replay the steps with each record's potentials on
  // the moving edges, over the period or, in transient runs, its half
  // (AVERAGE -1), each element's iron loss from the field in its own mesh's
  // frame, the magnets' demagnetization over the positions in order.
  // The iron loss of a half replays it once more mirrored: the stator's
  // field reversed, a rotor's by the sign of its turn over the half. A rotor
  // that turns by other than whole pitches over the half stands, half a
  // period on, where no stored record put it against the stator: the state
  // of the machine then is no image of any record (the stator's field is
  // the reverse, the rotor's would be that of positions between the grid's
  // images, which the records do not hold), so its loss over the second
  // half is not among the records. A mechanical system's turn over the half
  // is known only after the solve, and is a whole number of pitches only by
  // chance.
  if (calculation.AC == 0 && post_runs() && post_file_out.AVERAGE == -1 && post_file_out.POST_FFT == 0 &&
      (print_out.IRON_LOSS != 0 || (result_files() && post_file_out.IRON_LOSS != 0))) {
    int signs[MAX_NUMBER_OF_MESHES];
    if (const char *why = half_period_mirror_signs(signs)) {
      char what[400];
      snprintf(what, sizeof what, "the iron loss of the half-period averages (AVERAGE -1) of a sliding-surface run with %s",
               why);
      refuse_undefined("AVERAGE -1", what,
                       "half a period on, such a rotor stands where no stored record put it, so the mirrored half "
                       "is the state of no record",
                       "Average over the whole period (AVERAGE 1).");
    }
  }
  // AC outputs at the phases: a rotor's conductors run through their own
  // cycle at the slip frequency, so a phase of a rotor element is a phase of
  // that cycle and its rates are those of s omega (the one-cycle heat of
  // AVERAGE takes each element's own frequency alike).
  // Impedance surfaces: a rotor's take the slip frequency; the couplings of
  // an edge on a sliding face go to the sliding block.
  bool coils = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const int type = field_sources.data[k]->type;
    if (type == SOURCE_COIL) coils = true;
    if (type != SOURCE_MAGNET && type != SOURCE_COIL && type != SOURCE_ELMCUR && type != SOURCE_PHICOIL &&
        type != SOURCE_SDEFCOIL && type != SOURCE_DCCURR && type != SOURCE_SUFCUR)
      refuse_undefined("SOURCE",
                       "a source other than MAGNET, COIL, ELMCUR, PHICOIL, SDEFCOIL, DCCURR and SUFCUR in a "
                       "sliding-surface run",
                       "the sliding faces join edge potentials alone, and the other sources have no terms there");
  }
  // Conductor sources (element currents, potential- and surface-defined
  // coils, DC currents): that no conductor reaches a sliding face is
  // checked on the mesh before the solve.
  // Circuits: their series are conductor sources, in linear and Newton runs,
  // and COIL series in static, AC and transient runs (linear and Newton),
  // with coils in the stator, in the rotor or in both: a coil's region lies
  // in its own mesh (checked on the mesh), so its air-core inductances are
  // those of coils of its own region, which turn with it and stay those of
  // the run's start; a coil on the other side of the faces shares no region
  // with it and reaches its flux linkage through the field unknowns, joined
  // across the faces at each step's position. In AC runs the supplies of
  // rotor series see the slip frequency, those of stator series the supply
  // frequency.
  bool coil_series = false;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type == SOURCE_COIL && s->in_circuit != 0) coil_series = true;
  }
  // Coils of the two meshes in one region would share an air-core mutual
  // inductance taken where the rotor stood at the start (the mesh check
  // stops such a region only where it has elements).
  for (int k = 0; coil_series && k < field_sources.no_field_sources; ++k)
    for (int j = 0; j < k; ++j) {
      const _FIELD_SOURCE *a = field_sources.data[k], *b = field_sources.data[j];
      if (a->type == SOURCE_COIL && b->type == SOURCE_COIL && a->field.external != nullptr &&
          b->field.external != nullptr && (a->IN_ROTOR != 0) != (b->IN_ROTOR != 0) &&
          (a->field.external->potential & 3u) == (b->field.external->potential & 3u))
        refuse_undefined("POTENTIAL",
                         "COIL sources of the stator and the rotor (IN_ROTOR 0 and 1) in one reduced-potential "
                         "region beside COIL series of a circuit or network with sliding surfaces",
                         "their air-core mutual inductance would stay that of the start position while the rotor "
                         "turns",
                         "Give the stator's and the rotor's coils reduced-potential regions of their own.");
    }
  // The time-periodic corrections take such runs too: the full and
  // simplified ones whole; those by phases correct the current unknowns of
  // the listed series, of the stator or the rotor alike (a current is the
  // same in either frame; the source-edge moves use each coil's own source
  // potential, which turns with its mesh), or the potentials of the listed
  // materials' elements. A COIL driven by its time function has no current
  // unknown and is no phase (refused with the correction's cards).
  // COIL sources: the edge form of the reduced potential; where each coil's
  // region lies is checked on the mesh before the solve.
  if (coils && Potential_in_reduced_region != 0)
    refuse_undefined("POTENTIAL", "the reduced scalar potential (POTENTIAL 1 or 3) of COIL sources with sliding surfaces",
                     "the sliding faces join the edge potentials and the conductors' scalar potential alone, not "
                     "a reduced scalar potential",
                     "Take POTENTIAL 0 or 2.");
  // The inductances serve the COIL series of a circuit or network; without
  // such a series CALC_IND computes none, as in a run without sliding
  // surfaces (which the run says).
  // The source field alone (MAGNETIC 2) and the reaction field (-1) take
  // each coil's field in every element where the coil stands at the
  // output time: a coil of the other mesh is seen where the motions put it
  // against the element (in AC runs, where they stand at time 0, the model
  // of every phase). The harmonics of a sliding run give each mesh's field
  // in its own frame: the field of a coil of the other mesh changes there
  // with the rotor's position as well as with the coil's current, so its
  // harmonic is no harmonic of the current times one field, and nothing
  // the steps store gives it.
  if (coils && post_runs() && post_file_out.POST_FFT != 0 &&
      (post_file_out.MAGNETIC == 2 || post_file_out.MAGNETIC == -1))
    refuse_undefined("MAGNETIC",
                     "the source or reaction field of COIL sources (MAGNETIC 2 or -1) in the harmonics (POST_FFT) "
                     "of a sliding-surface run",
                     "a coil's field in the other mesh's frame changes with the rotor's position, so its harmonic "
                     "is not that of the coil's current",
                     "Take MAGNETIC 1 (the field).");
}

// A mechanical system's one unknown is its position. A body whose position
// drives motions of several directions (a shift and a turn, shifts along
// different axes, turns about different axes) takes the generalized force,
// the work of the field per unit of its position: the sum over the ways it
// moves parts of each part's force along the shift's axis, or its moment
// about the turn's axis, times the shift or turn per unit of the position
// (pi/180 from a position in m to a turn in degrees, 180/pi the other way).
// In the potential forms the parts are its MAT_IDS materials that each way's
// motions carry: the global motion of a moving-coil run carries every one, a
// deformed-mesh motion its rigid materials; so in the steady-current
// analysis, whose nodal force takes the field of the moving conductors'
// currents. An AC run takes no mechanical system, a current-flow or heat
// run none either (no force), and an electrostatic run one of one way: their
// own stops name those runs. A body that takes the rotor's force (MOTION_TYPE
// 1) sums each way's rotor meshes: their force along the way's axis or
// moment about it (a way that moves no rotor mesh adds none). The groups of
// COIL sources it moves in the potential forms take their own force. Where
// the moved parts are not so split (the MAT_IDS materials of a sliding run,
// which lie in rotor meshes of several ways) the body took the force along
// one direction alone (measured: an iron block carried along z by the
// global motion beside a bar turned about z by the same body took the
// moment alone, -1.04e-2 N m with POTENTIAL 2, where the shift's force was
// 16.4 N): it stays refused.
// In the direct-current source form a body's motions other than the global
// one move COIL sources alone: the coils each motion moves form a group, and
// the body takes the sum over its groups (each group's force along its axis
// or moment about it, per unit of the body's position), so such a body may
// drive motions of several directions there; driving the global motion as
// well, it adds its MAT_IDS materials' force along (or moment about) that
// motion's way, which is all it takes when its other motions move nothing.
bool direct_current_body_moves_coils_alone(const _DYNAMIC_MOTION *body) {
  if (Direct_Current == 0) return false;
  return !motion_driven_by(global_motion, body) || body_moves_coil_sources(body);
}

// Why the generalized force of a body of several directions is not built
// (null: it is, over the parts that each way's motions carry).
const char *several_directions_unbuilt(const _DYNAMIC_MOTION *body) {
  BodyWay way{0, nullptr};
  if (calculation.sliding_motion != 0 && body->motion_type == 0 && !sliding_way_of_materials(body, &way))
    return "the nodal force of a sliding run's MAT_IDS materials (MOTION_TYPE 0) is not split by the rotor mesh "
           "each lies in, and this body moves rotor meshes several ways (MOTION_TYPE 1 splits the rotor meshes' "
           "force by the way each moves)";
  // An electrostatic run on a deformed mesh takes a body of one way (the
  // electrostatic nodal force on its materials, checked against the virtual
  // work of the field's energy); each way's share of a body of several was
  // not built there.
  if (calculation.electro_static == 1)
    return "an electrostatic run's body takes the electrostatic nodal force on its MAT_IDS materials along its one "
           "way, and the share of each way of a body of several is not formed there";
  if (Direct_Current != 0 || body->motion_type != 0) return nullptr;
  return nullptr;
}

void refuse_bodies_of_several_directions() {
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    if (direct_current_body_moves_coils_alone(body)) continue;
    const char *unbuilt = several_directions_unbuilt(body);
    // A body that moves COIL sources takes its coils' force and that of the
    // MAT_IDS materials its motions carry; the others add nothing.
    if (unbuilt == nullptr && body_moves_coil_sources(body)) continue;
    if (unbuilt == nullptr && body_ways(body).size() > 1) {
      const int lone =
          body->motion_type == 0 && calculation.sliding_motion == 0 ? body_material_carried_by_none(body) : 0;
      if (lone == 0) continue;
      int time_id = 0;
      for (int i = 0; i < time_evolutions.count && time_id == 0; ++i)
        if (time_evolutions.data[i]->type == TIME_EVOLUTION_DYNAMIC_MOTION &&
            time_evolutions.data[i]->form.dynamic_motion == body)
          time_id = time_evolutions.data[i]->time_id;
      char card[64], what[200];
      snprintf(card, sizeof(card), "MAT_IDS %d of TIME_ID %d", lone, time_id);
      snprintf(what, sizeof(what),
               "a material that none of the motions of a mechanical system of several directions carries (TIME_ID "
               "%d)",
               time_id);
      refuse_undefined(card, what,
                       "such a body takes the work of each part its motions carry per unit of its position, and "
                       "this material's force belongs to no way the body moves (a deformed-mesh motion carries its "
                       "RIGID_MAT_IDS, the global motion every material)",
                       "List in MAT_IDS the materials the body's motions carry, or make this one rigid in one of "
                       "them.");
    }
    int first_slot = 0;
    const _COORDINATE *first_axis = nullptr;
    for (int i = 0; i < no_motions && motions != nullptr; ++i) {
      const _MOTION &m = motions[i];
      const _TIME_EVOLUTION *const slots[4] = {m.x_time, m.y_time, m.z_time, m.phi_time};
      for (int k = 0; k < 4; ++k) {
        const _TIME_EVOLUTION *e = slots[k];
        if (e == nullptr || e->type != TIME_EVOLUTION_DYNAMIC_MOTION || e->form.dynamic_motion != body) continue;
        const _COORDINATE *axis = k == 3 ? (m.coordinate != nullptr ? m.coordinate : &GLOBAL_COORD) : nullptr;
        if (first_slot == 0) {
          first_slot = k + 1;
          first_axis = axis;
          continue;
        }
        if (first_slot == k + 1 && first_axis == axis) continue;
        const char *names[4] = {"X_TIME_ID", "Y_TIME_ID", "Z_TIME_ID", "PHI_TIME_ID"};
        char card[96], what[200];
        snprintf(card, sizeof(card), "MOTION %d, %s %d", m.motion_id, names[k], e->time_id);
        snprintf(what, sizeof(what),
                 "a mechanical system (TIME_ID %d) that drives motions of several directions (%s beside %s%s)",
                 e->time_id, names[k], names[first_slot - 1],
                 first_slot == k + 1 ? " about another axis" : "");
        error_message("**** %s: %s is not available in this build: the body takes the generalized force, each "
                      "moved part's force along its axis and moment about its axis times the shift or turn per "
                      "unit of the position (pi/180 from m to degrees, 180/pi back), where the parts are its "
                      "MAT_IDS materials that a global motion or deformed-mesh motions carry, or the rotor meshes "
                      "its motions move (MOTION_TYPE 1); here %s, and the "
                      "body would take one direction's force alone (an iron block carried along z by the global "
                      "motion beside a bar that the same body turned about z took -1.04e-2 N m, the moment alone, "
                      "where the shift's force was 16.4 N). Give each direction a mechanical system of its own, or "
                      "drive the other motions by time functions. Job stops. ****\n",
                      card, what, unbuilt != nullptr ? unbuilt : "its parts are not its materials");
        EXIT(1);
      }
    }
  }
}

// Motion: what sliding surfaces (MOTION 2) and deformed meshes do not
// serve, and a constant displacement per step without sliding surfaces
// (the step of a sliding rotor: there is no other).
void refuse_unbuilt_motion() {
  if (calculation.MOTION == 0) return;
  refuse_bodies_of_several_directions();
  if (calculation.sliding_motion != 0) refuse_unbuilt_sliding_motion();
  refuse_unbuilt_deformed_mesh();
  for (int i = 0; calculation.sliding_motion == 0 && i < dynamic_motions.count; ++i)
    if (dynamic_motions.data[i]->system->const_displacement != 0.0)
      refuse_undefined("CONST_DISPLACEMENT", "a constant displacement per step without sliding surfaces",
                       "it fits each step's length to the displacement of a sliding rotor, and the run has none",
                       "Take CONST_DISPLACEMENT 0.");
}

// The period averages and harmonics of coil-motion runs give what the
// solution's rates fix: the Joule heat and the current density of the
// conductors. A moving coil's own field at a harmonic's phase stands for no
// position, so the magnetic field, forces and magnetization stay out of the
// field harmonics; B integrated at points (B_INTEG) and the fluxes of flux
// loops (MAG_FLUX) are formed at each step, the coils where it put them, and
// those series transformed. The force harmonics (POST_FFT -1) transform the forces
// of the steps, each sample with the source potential its records stored
// (the coils where its step put them); a direct-current form's eddy current
// of moving coils is the difference of two records' source potentials, and
// its magnetostatic steps carry none: each of their samples is one record,
// the coils' field where they stood. The iron loss of a harmonic reads the transformed solution
// alone (the iron's total potential), which the coils' motion does not
// enter. The iron loss of the period averages takes every
// record's field with the record's own stored source potential (the coils
// where that step put them), at the window's sample, in the memories that
// follow the records and in the mirrored half of AVERAGE -1; so do the
// play-model loss of a period (IRON_LOSS 3), whose energies are each
// record's, and the demagnetization (MAGNETIZATION 2), whose memory takes in
// every stored record. A moving coil fed by a circuit or network
// is replayed as any other: its stored source potential carries the
// current the step gave it.
void refuse_moving_coil_period_outputs() {
  const _POST_FILE_OUT &p = post_file_out;
  const bool fft = p.POST_FFT != 0;
  const bool file_forces = result_files() && (p.FORCE_J_B != 0 || p.FORCE_NODAL != 0);
  const bool printed_forces =
      print_out.FORCE_J_B != 0 || print_out.FORCE_NODAL != 0 || nodal_force_on_surfaces != nullptr;
  // B integrated at points is transformed from the steps for the phases of
  // each order; the power spectra and the force harmonics print no table of
  // a step, and say so at input (post/harmonic_requests).
  const bool field_harmonics = p.POST_FFT > 0;
  const struct {
    bool asked;
    const char *card, *what;
  } outputs[] = {
      {fft && p.MAGNETIZATION != 0, "MAGNETIZATION", "the magnetization in the harmonics of coil-motion runs"},
      {field_harmonics && result_files() && p.MAGNETIC != 0, "MAGNETIC",
       "the magnetic field in the harmonics of coil-motion runs"},
      {p.POST_FFT > 0 && file_forces, "FORCE_J_B", "the force of a field harmonic of a coil-motion run"},
      {p.POST_FFT > 0 && printed_forces, "FORCE_J_B", "the printed force of a field harmonic of a coil-motion run"},
      {field_harmonics && p.AVERAGE == 0 && print_out.MAGNETIC_ENERGY != 0, "MAGNETIC_ENERGY",
       "the magnetic energy in the harmonics of coil-motion runs"},
  };
  for (const auto &o : outputs)
    if (o.asked)
      refuse_undefined(o.card, o.what,
                       "an order's replay sets the coils' currents and source potentials of that order but puts the "
                       "moving coils at no place, and the field of a coil that moves is no harmonic of its current "
                       "times one field (the force harmonics, POST_FFT -1, write the forces alone)",
                       "Take the field, flux, energy and magnetization at the steps (POST_FFT 0); the field "
                       "harmonics (POST_FFT 1) give the Joule heat, current density and iron loss, and POST_FFT -1 "
                       "the harmonics of the steps' forces.");
}

// The replay of the post-processing: POST_FFT and AVERAGE against the
// stored steps.
void refuse_unbuilt_replays() {
  if (!post_runs() || !static_or_transient()) return;
  refuse_unservable_harmonic_requests();
  if (calculation.coil_motion == 0) return;
  if (post_file_out.POST_FFT != 0 || post_file_out.AVERAGE != 0) refuse_moving_coil_period_outputs();
  // The coil forces and B by integration follow the coils' own motions and
  // a global motion that carries the mesh: both fields are taken at present
  // global places, in global axes.
}

// AC runs with AVERAGE write the one-cycle averages only (heat, iron loss,
// energies): a file of quantities at the phases would be left empty, and so
// would the coil-force table, which is printed without a result-file format
// too. The heat and iron-loss files carry the averages and stay.
void refuse_phase_fields_of_AC_averages() {
  if (calculation.AC == 0 || !post_runs()) return;
  const _POST_FILE_OUT &p = post_file_out;
  if (p.AVERAGE == 0 || p.POST_FFT != 0) return;
  const bool files = result_files();
  struct PhaseOutput {
    int value;
    const char *name, *quantity;
  };
  const PhaseOutput outputs[] = {
      {files ? p.E : 0, "E", "the electric field"},
      {files ? p.MAGNETIC : 0, "MAGNETIC", "the magnetic field"},
      {files ? p.CURRENT : 0, "CURRENT", "the current density"},
      {files ? p.MAGNETIZATION : 0, "MAGNETIZATION", "the magnetization"},
      {files ? p.FORCE_J_B : 0, "FORCE_J_B", "the J x B forces"},
      {files ? p.FORCE_NODAL : 0, "FORCE_NODAL", "the nodal forces"},
      {p.COIL_FORCE, "COIL_FORCE", "the coil forces"},
      {files && calculation.MOTION == 1 ? p.DISP : 0, "DISP", "the displacements"},
  };
  for (const PhaseOutput &f : outputs) {
    if (f.value == 0) continue;
    char card[80], what[160], instead[160];
    std::snprintf(card, sizeof card, "AVERAGE %d with %s %d", p.AVERAGE, f.name, f.value);
    std::snprintf(what, sizeof what, "the %s %s of the one-cycle averages of an AC run", f.name,
                  files ? "file" : "table");
    std::snprintf(instead, sizeof instead, "Set AVERAGE 0 for %s at the phases of the cycle.", f.quantity);
    refuse_undefined(card, what,
                     "an AC run with AVERAGE writes the one-cycle averages of the Joule heat, iron loss and energies "
                     "only and forms no instant of the cycle",
                     instead);
  }
}

// Static and transient runs with AVERAGE (and no POST_FFT) replay the
// stored steps for the period averages only: the Joule heat, the iron loss
// and the demagnetization. No step's energy or force is formed in that
// pass, and no average of them either, so the energy and force tables
// asked for stay unwritten: said once, naming the cards (their result files
// are refused at input with the other files of the steps).
void warn_energy_and_forces_of_period_averages() {
  if (calculation.AC != 0 || !post_runs() || !static_or_transient()) return;
  const _POST_FILE_OUT &p = post_file_out;
  if (p.AVERAGE == 0 || p.POST_FFT != 0) return;
  const struct {
    bool asked;
    const char *card;
  } outputs[] = {
      {print_out.MAGNETIC_ENERGY != 0, "print MAGNETIC_ENERGY"},
      {print_out.FORCE_NODAL != 0, "print FORCE_NODAL"},
      {print_out.FORCE_J_B != 0, "print FORCE_J_B"},
      {print_out.A != 0, "print A"},
      {print_out.V != 0 && calculation.STATIC == 0, "print V"},
      {print_out.B_INTEG != 0, "print B_INTEG"},
  };
  std::string cards;
  for (const auto &o : outputs)
    if (o.asked) cards += (cards.empty() ? "" : ", ") + std::string(o.card);
  if (cards.empty()) return;
  warning_message("**** Warning: AVERAGE %d with %s: the period-average pass writes the averaged Joule heat, iron "
                  "loss and demagnetization only; it writes no magnetic energy, no nodal or J x B force, no "
                  "potential and no B at points (of the steps or averaged). Set AVERAGE 0 for them. ****\n",
                  p.AVERAGE, cards.c_str());
}

// The one-cycle averages of an AC run print the Joule heat (print HEAT or a
// heat file), the iron loss and the energies; the tables of a phase (the
// potentials, B at points, the forces) are formed at no phase there, and
// print Q_AVERAGE alone asks for no heat of the average: said once, naming
// the cards. (The fluxes and currents through surfaces stop at input.)
void warn_phase_tables_of_AC_averages() {
  if (calculation.AC == 0 || !post_runs()) return;
  const _POST_FILE_OUT &p = post_file_out;
  if (p.AVERAGE == 0 || p.POST_FFT != 0) return;
  const bool heat = print_out.HEAT != 0 || (result_files() && p.HEAT != 0);
  const struct {
    bool asked;
    const char *card;
  } outputs[] = {
      {print_out.A != 0, "print A"},
      {print_out.V != 0, "print V"},
      {print_out.B_INTEG != 0, "print B_INTEG"},
      {print_out.FORCE_J_B != 0, "print FORCE_J_B"},
      {print_out.FORCE_NODAL != 0, "print FORCE_NODAL"},
      {print_out.Q_AVERAGE != 0 && !heat, "print Q_AVERAGE without print HEAT"},
  };
  std::string cards;
  for (const auto &o : outputs)
    if (o.asked) cards += (cards.empty() ? "" : ", ") + std::string(o.card);
  if (cards.empty()) return;
  warning_message("**** Warning: AVERAGE %d with %s: the one-cycle averages of an AC run print the Joule heat (print "
                  "HEAT or a HEAT file), the iron loss and the energies only; they print no potential, no B at "
                  "points and no force (of the phases or averaged). Set AVERAGE 0 for them at the phases of the "
                  "cycle. ****\n",
                  p.AVERAGE, cards.c_str());
}

// The result files that go through the format's writer table. The geometry
// file is written at the end of pre-processing, which every run passes
// through; the others by post-processing.
bool writer_table_needed() {
  if (!result_files()) return false;
  const _POST_FILE_OUT &p = post_file_out;
  if (p.MESH != 0) return true;
  if (!post_runs()) return false;
  const bool displacement = calculation.MOTION == 1 && p.DISP != 0;
  return (p.MAGNETIC != 0 && p.MAGNETIC != 3) || p.CURRENT != 0 || p.MAGNETIZATION != 0 || p.E != 0 ||
         (p.HEAT != 0 && p.HEAT != 2) || p.FORCE_J_B != 0 || p.FORCE_NODAL != 0 || displacement ||
         print_out.FORCE_NODAL == 3;  // the "surface_force" file goes through the writers
}

void refuse_result_files_without_writers() {
  if (result_writers_built() || !writer_table_needed()) return;
  error_message("**** POST_DATA_FILE %d: result files of this format are not defined: the code names no result "
                "format (no writer set belongs to it), and MESH, MAGNETIC, CURRENT, HEAT and the force files need "
                "one. Take POST_DATA_FILE 2 (native text) or 1, 3 to 7, 9, 11, 12 or 15, or POST_DATA_FILE 0 for "
                "no result files. Job stops. ****\n",
                post_data_file);
  EXIT(1);
}

bool is_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The circuit network: its time functions and topology are checked here
// (every input error names its element); what the solves cannot carry stops
// the run.
void refuse_network() {
  if (network == nullptr) return;
  // Both blocks number their unknowns after the field unknowns and set the
  // region factors of the sources; a run couples its series through one of
  // them, and with a CIRCUIT the network's rows would not be set up.
  if (circuit.flag != 0)
    refuse_undefined("NETWORK", "a NETWORK block in a run that has a CIRCUIT block",
                     "a run couples its coil series through one of the two, and beside a CIRCUIT the network gets "
                     "no unknowns and takes no part in the equations",
                     "Put the supplies into the NETWORK (VPS, CPS beside the FEM elements of the series) or leave "
                     "the NETWORK out.");
  set_time_evolution_to_network();
  // In sliding AC runs the elements of the loops that reach a rotor series
  // take the slip frequency; they are marked with the topology.
  construct_network(nullptr, calculation.AC != 0 && calculation.sliding_motion == 1);
  if (network_switches_in_AC())
    refuse_undefined("NETWORK", "switches and variable resistors in AC analyses",
                     "they act at instants of a time loop, and an AC analysis solves one steady state",
                     "Run it as a transient (TRANSIENT 1).");
  // An FEM element is a coil series: its load vector is the winding's flux
  // linkage per ampere and the loop drives its current. Magnetized regions,
  // given potentials and heat sources carry no such current.
  for (auto &e : network->elements)
    if (e->type == NETWORK_FEM && e->source != nullptr && !network_series_kind(e->source->type)) {
      error_message("**** NETWORK: FEM element ID %d on the %s source series ID %d is not defined: an FEM element is "
                    "a coil series, whose load vector links its winding's flux per ampere and whose current the "
                    "network drives, and the %s source carries no current of a winding. Take COIL, ELMCUR, SDEFCOIL, "
                    "PHICOIL, DCCURR or SUFCUR series as FEM elements and leave the %s source out of the network (it keeps "
                    "its own value and time function). Job stops. ****\n",
                    e->ID, source_kind_name(e->source->type), e->source->SERIES_NO, source_kind_name(e->source->type),
                    source_kind_name(e->source->type));
      EXIT(1);
    }
  // Motion and analysis: every MOTION (1 to 4) in static, transient and AC
  // runs has its network built or stopped by its own check. Static runs
  // solve the network alone at each step's time, for every motion. In
  // transient runs sliding rotors (MOTION 2) keep their series off the
  // faces; a deformed mesh around standing coils (MOTION 3) keeps their
  // sources; moving coils (MOTION 1, 4) are followed when the network holds
  // COIL series and CALC_IND is 1, and beside a network of conductor series
  // alone its rows do not depend on where the coils stand. What is left
  // stops when the input is read, each with its cause: COIL series without
  // their inductances (CALC_IND 0, check_network_coil_series below), motion
  // other than sliding rotors in AC runs (one steady state has no steps to
  // move over) and the direct-current form (POTENTIAL 4: its unknowns hold
  // no flux for a series to link).
  check_network_coil_series();
}

}  // namespace

void refuse_coils_without_region() {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_COIL || s->field.external == nullptr) continue;
    const unsigned region = s->field.external->potential & 3u;
    bool found = false;
    for (int m = 0; m < no_mat_properties && !found; ++m)
      found = region != 0 && (mat_properties[m].flags2 & MAT_FLAG2_REGION_MASK) == region;
    if (found) continue;
    error_message("**** COIL %d: its POTENTIAL names reduced-potential region %u, which no material has; the coil "
                  "field would be added nowhere. Job stops. ****\n",
                  s->SERIES_NO, region);
    const int written = s->field.external->potential_card;
    if (written != static_cast<int>(region))
      error_message(" The COIL card of series %d gives POTENTIAL %d; the region is its two lowest bits, %u%s.\n",
                    s->SERIES_NO, written, region, written == 0 ? " (POTENTIAL 0 stands for region 1)" : "");
    EXIT(1);
  }
}

// Inside one reduced-potential region the coils reach each other only through
// their air-core mutual inductances, not through the field unknowns. The
// supply rows of a CIRCUIT carry those between its own series and, as a
// given flux, those with a COIL driven by its time function; a NETWORK's
// loop rows take only its own series', and coils that move (COIL_MOTION)
// take their flux terms at each step's position without the given coil's.
static void refuse_given_coils_beside_coil_series() {
  if (network == nullptr && calculation.coil_motion != 1) return;
  const auto region_of = [](const _FIELD_SOURCE *s) { return s->field.external->potential & 3u; };
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *series = field_sources.data[k];
    if (series->type != SOURCE_COIL || series->in_circuit == 0 || series->field.external == nullptr) continue;
    for (int m = 0; m < field_sources.no_field_sources; ++m) {
      const _FIELD_SOURCE *given = field_sources.data[m];
      // A coil without a time function carries no current.
      if (given->type != SOURCE_COIL || given->in_circuit != 0 || given->field.external == nullptr ||
          given->time_id == 0 || region_of(given) != region_of(series))
        continue;
      const char *block = network != nullptr ? "NETWORK" : "CIRCUIT";
      error_message("**** COIL %d, driven by its time function, and COIL %d, a series of the %s, lie in the same "
                    "reduced-potential region %u: the flux linkage of the series would leave out their mutual "
                    "inductance times the current of COIL %d (the rows of a CIRCUIT of coils that do not move take "
                    "it; those of a NETWORK, and of moving coils, do not). Drive COIL %d by %s instead. Job stops. "
                    "****\n",
                    given->SERIES_NO, series->SERIES_NO, block, region_of(series), given->SERIES_NO, given->SERIES_NO,
                    network != nullptr ? "a current source of the NETWORK" : "a current supply of the CIRCUIT");
      EXIT(1);
    }
  }
}

// In a COIL's reduced-potential region the unknowns carry the field less
// the coil's own; the eddy-current terms of a conductor there see only that
// difference and would leave out the coil field's own rate of change.
static void refuse_conductors_in_coil_regions() {
  if (calculation.AC == 0 && calculation.TRANSIENT == 0) return;
  if (calculation.electro_static != 0 || calculation.thermal_static != 0) return;
  for (int m = 0; m < no_mat_properties; ++m) {
    const _MAT_PROPERTY &mat = mat_properties[m];
    const unsigned region = mat.flags2 & MAT_FLAG2_REGION_MASK;
    if (region == 0 || (mat.sigma == nullptr && mat.t_depend_sigma == nullptr)) continue;
    for (int k = 0; k < field_sources.no_field_sources; ++k) {
      const _FIELD_SOURCE *s = field_sources.data[k];
      if (s->type != SOURCE_COIL || s->field.external == nullptr) continue;
      if ((s->field.external->potential & 3u) != region) continue;
      error_message("**** Material %d conducts and lies in reduced-potential region %u of COIL %d: the eddy "
                    "currents there would leave out the rate of change of the coil's own field. Put conducting "
                    "materials in the total-potential region (POTENTIAL 0 on their material card). Job stops. "
                    "****\n",
                    mat.id, region, s->SERIES_NO);
      EXIT(1);
    }
  }
}

void refuse_result_paths_taken_by_directories() {
  std::vector<const _FFILE *> files;
  if (solve_runs()) files.push_back(ffile_solutions);
  if (post_runs() && result_files()) {
    const _POST_FILE_OUT &p = post_file_out;
    const struct {
      bool asked;
      const _FFILE *file;
    } post_files[] = {
        {calculation.MOTION == 1 && p.DISP != 0, ffile_post_disp},
        {p.MAGNETIC != 0, ffile_post_magnetic},
        {p.E != 0, ffile_post_electric},
        {p.MAGNETIZATION != 0, ffile_post_magnetization},
        {p.CURRENT != 0, ffile_post_current},
        {p.CURRENT != 0 && impedance_boundary_condition != 0, ffile_post_s_current},
        {p.HEAT != 0, ffile_post_heat},
        {p.FORCE_NODAL != 0, ffile_post_force},
        {p.FORCE_J_B != 0, ffile_post_forceJB},
    };
    for (const auto &f : post_files)
      if (f.asked) files.push_back(f.file);
  }
  if (result_files() && post_file_out.MESH != 0) files.push_back(ffile_post_geom);
  if (result_files() && post_file_out.ELEM != 0) files.push_back(ffile_post_elem);
  std::vector<std::string> names;
  for (const _FFILE *f : files)
    if (f != nullptr && f->name != nullptr) names.emplace_back(f->name);
  if (post_runs() && nodal_force_on_surfaces != nullptr) {
    names.emplace_back("force.csv");
    names.emplace_back("torque.csv");
  }
  for (const std::string &name : names) {
    const std::string path = path_in_run_directory(name.c_str());
    if (!is_directory(path)) continue;
    error_message("**** The file \"%s\" that this run writes exists as a directory (%s). Job stops. ****\n",
                  name.c_str(), path.c_str());
    EXIT(1);
  }
}

// A COIL's load is the surface integral of its field over the faces of its
// reduced-potential region, which is not discretely free of divergence: it
// keeps a part along the gradients of the nodes on those faces. Without a
// tree that spans the mesh (TREE_GAUGE -1, or 4, which gauges only the
// sliding band; in sliding runs no tree gauges the faces' grid) those
// gradients are null vectors of the curl-curl matrix,
// and a series' coupling column that reaches them leaves the coupled
// system one solution only: no current in the series (its flux linkage
// along them free); where the current is given (a current supply, a static
// run) the field equations have none, and the flux linkage is off. A tree
// that spans the mesh (TREE_GAUGE 0) takes that part up in the field.
// REGULARIZATION takes it out of the load.
// With the scalar potential in the reduced regions (POTENTIAL 1 and 3) the
// load lies on the faces of the regions and the regularization, which works
// on the source matrix of the edge form, does not take that part out: only
// a tree that spans the mesh serves a COIL series there.
static void refuse_unregularized_coil_series_without_tree() {
  if (cg_iteration == nullptr) return;
  // In sliding runs no tree reaches the faces' grid unknowns.
  if (gauge_of_tree_edges != -1 && gauge_of_tree_edges != 4 && calculation.sliding_motion == 0) return;
  if (Direct_Current != 0 || calculation.electro_static != 0 || calculation.thermal_static != 0) return;
  const bool reduced = Potential_in_reduced_region != 0;
  if (!reduced && cg_iteration->REGULARIZATION != 0) return;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_COIL || s->in_circuit == 0) continue;
    if (reduced) {
      error_message("**** TREE_GAUGE %d with POTENTIAL %d: COIL %d is a series of the %s, and without a tree gauge "
                    "over the whole mesh its load's divergence would leave the series no current (REGULARIZATION "
                    "does not act on the reduced regions' scalar potential). Set TREE_GAUGE 0. Job stops. ****\n",
                    gauge_of_tree_edges, Phi_gauge0 != 0 ? 1 : 3, s->SERIES_NO,
                    network != nullptr ? "NETWORK" : "CIRCUIT");
      EXIT(1);
    }
    error_message("**** TREE_GAUGE %d with REGULARIZATION 0: COIL %d is a series of the %s, and without a tree "
                  "gauge over the whole mesh its load's divergence would leave the series no current. Set "
                  "REGULARIZATION 1. Job stops. ****\n",
                  gauge_of_tree_edges, s->SERIES_NO, network != nullptr ? "NETWORK" : "CIRCUIT");
    EXIT(1);
  }
}

// The load a COIL puts on the interface of its reduced-potential region is a
// Gauss-rule surface integral of the coil's field; the exact integral has no
// part along gradient fields (the field is curl-free there), the rule's error
// has. With second-order edges that part is large enough to stall the
// ungauged solve (relative residuals of 1e-4 with the 7-point rule) and, under
// a tree gauge, to make B depend on the tree by tenths of a percent. The
// surface projection of REGULARIZATION removes it exactly: such runs take it.
static void regularize_coil_loads_of_second_order_edges() {
  if (cg_iteration == nullptr || cg_iteration->REGULARIZATION != 0 || order_of_edge_shape_functions != 2) return;
  if (Potential_in_reduced_region != 0 || Direct_Current != 0) return;
  if (calculation.electro_static != 0 || calculation.thermal_static != 0) return;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_COIL) continue;
    warning_message("**** Warning: REGULARIZATION 0 with EDGE_ORDER 2: the load of COIL %d on the surface of its "
                    "reduced-potential region keeps a part along gradient fields (the error of the surface rule), "
                    "which second-order edges do not let the solve converge with, and which a tree gauge turns "
                    "into a tree-dependent field. The run takes REGULARIZATION 1, which removes it. ****\n",
                    s->SERIES_NO);
    cg_iteration->REGULARIZATION = 1;
    return;
  }
}

// The same for an axial tree (TREE_GAUGE 1 to 3), whose reach depends on the
// mesh: decided once the trees are built, before the element matrices.
// free_groups counts the node groups the trees left apart where the mesh
// joins them; each leaves a node gradient free.
void refuse_unregularized_coil_series_over_open_tree(int free_groups) {
  if (free_groups <= 0 || cg_iteration == nullptr || cg_iteration->REGULARIZATION != 0) return;
  if (gauge_of_tree_edges < 0 || gauge_of_tree_edges > 3) return;
  if (Direct_Current != 0 || calculation.electro_static != 0 || calculation.thermal_static != 0) return;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_COIL || s->in_circuit == 0) continue;
    error_message("**** TREE_GAUGE %d with REGULARIZATION 0: COIL %d is a series of the %s, and the tree leaves "
                  "%d node group(s) of the mesh unreached, whose gradients would take up its load's divergence "
                  "and leave the series no current. Set REGULARIZATION 1 or TREE_GAUGE 0. Job stops. ****\n",
                  gauge_of_tree_edges, s->SERIES_NO, network != nullptr ? "NETWORK" : "CIRCUIT", free_groups);
    EXIT(1);
  }
}

// The direct-current source form (POTENTIAL 4) solves for the conductors'
// scalar potential alone: the edges carry the coils' given potential, the
// field of the sources alone, in every element. The energy and the nodal
// forces of a step take that field (and the eddy currents' J x B_s, whose
// own field the form leaves out). A magnetic material has no magnetization
// in this form: its energy and the force on it would be those of a field it
// does not change. The harmonics (POST_FFT) carry them: the force harmonics
// transform the steps' nodal forces, and a field harmonic is the sources'
// field of the harmonic of their amplitudes (its eddy current driven by
// that harmonic's rate). Moving coils: a step's energy and nodal forces
// are taken at the middle of the step, the coils' field with the coils
// where they stand then. AC runs: at each output phase, as a step.
static void refuse_direct_current_form_outputs() {
  if (Direct_Current == 0 || !post_runs()) return;
  const bool energy = print_out.MAGNETIC_ENERGY != 0;
  const bool nodal = print_out.FORCE_NODAL != 0 || (result_files() && post_file_out.FORCE_NODAL != 0);
  if (!energy && !nodal) return;
  const char *card = energy ? "print MAGNETIC_ENERGY" : "FORCE_NODAL";
  const char *what = energy ? "the magnetic energy" : "the nodal force output";
  char text[400];
  // AC runs give them at each output phase, the coils' field of the
  // phase's amplitudes (and the eddy current of its rate); the one-cycle
  // averages give the energy as the mean of the energies at two phases a
  // quarter period apart (exact for a quadratic form of one sinusoid), and
  // leave the nodal forces out as every form's averages do. The period
  // averages of static and transient runs write no energy or force in any
  // form, nor do the power spectra an energy (warned with them); the spectra
  // of the nodal forces take the orders' field and eddy current as the field
  // harmonics do.
  for (int i = 0; i < no_mat_properties; i++) {
    const _MAT_PROPERTY &m = mat_properties[i];
    if ((m.flags & MAT_FLAG_MAGNETIC) == 0 && m.source_type != 2) continue;
    std::snprintf(text, sizeof text, "%s of the direct-current source form (POTENTIAL 4) beside the magnetic material %d",
                  what, m.id);
    refuse_undefined(card, text,
                     "the form solves for no magnetic field (its unknowns are the conductors' scalar potentials, its "
                     "field the COIL sources' own), so the material is not magnetized and its energy and the force "
                     "on it would be those of a field it does not change",
                     "Take POTENTIAL 2 for the field of a magnetic material, or leave the energy and nodal forces "
                     "out.");
  }
  // A gap layer of any permeability is served: its own field is formed
  // from the coils' field beside it (B_n e + mu H_t, see the gap forces),
  // so the layer is magnetized as it would be in any run; what the form
  // leaves out is only the layer's thin-sheet reaction on the field around
  // it, of the order of its thickness, as the layer's reluctance term is in
  // the other forms beside non-magnetic materials (all a run with these
  // outputs may hold, above). A thin conductor's sheet current takes
  // J x B_s, as a conductor's eddy current.
}

// The direct-current form's moving coils drive the eddy currents of
// transient steps and give their field where they stand in magnetostatic
// ones. An electrostatic, current-flow or heat-conduction run solves a node
// potential alone, whose equations no COIL source's field enters.
static void refuse_direct_current_coil_motion_in_node_potential_runs() {
  const CALCULATION &c = calculation;
  if (Direct_Current == 0 || c.coil_motion == 0 || (c.electro_static == 0 && c.thermal_static == 0)) return;
  refuse_undefined("POTENTIAL 4 with MOTION", "the motion of COIL sources of the direct-current source form in an "
                   "electrostatic, current-flow or heat-conduction run (STATIC 2, 3 or 4)",
                   "those runs solve a node potential of permittivity, conductivity or heat conduction alone, and a "
                   "COIL source's field enters none of their equations, so neither the coils nor their motion act "
                   "on the solution",
                   "Take STATIC 1 for the coils' field where they stand at each step, or TRANSIENT 1 with STATIC 0 "
                   "for the eddy currents their motion drives.");
}

// A mechanical system that moves COIL sources in the potential forms: each
// group of its coils (those it moves the same way) takes the force of the
// coils outside the group over the integration twins of its windings. The
// force of the mesh on a group that holds every COIL source is the reaction
// of the force on the magnetic and conducting materials; beside other coils,
// or with several groups, it is the J x B of the group's currents in the
// field of the mesh's magnetization where its windings stand, integrated by
// Biot-Savart over the magnetic elements (quantities/motion_force.cpp),
// which splits between the coil sets. That field is the magnetization's
// alone, of the mesh as it stands (no symmetry images), with the coils'
// field added in no element.
struct UnbuiltMeshField {
  std::string card, what, why;
};

static UnbuiltMeshField unbuilt_mesh_field_of_shared_coils() {
  for (int i = 0; i < no_mat_properties; ++i) {
    const _MAT_PROPERTY &m = mat_properties[i];
    // Measured by a loop held moving over a conducting block beside a
    // standing loop of no current: the Biot-Savart field of the eddy
    // currents at the quadrature points drifted off the reaction of the
    // block's nodal force as the grid was refined (within 1.6 % on 6 cells
    // after the switch-on, 5 to 11 % on 12), with the same currents.
    if ((m.flags & MAT_FLAG_CURRENT_REGION) != 0)
      return {"MAT_ID " + std::to_string(m.id), "a conducting material",
              "the field of its currents at the windings is not formed (integrated by Biot-Savart over a conducting "
              "block's elements it drifted 5 to 11 % off the reaction of the block's nodal force on a 12-cell grid, "
              "cause not found)"};
    if ((m.flags & MAT_FLAG_MAGNETIC) != 0 && (m.flags2 & MAT_FLAG2_REGION_MASK) != 0)
      return {"MAT_ID " + std::to_string(m.id), "a magnetic material in a reduced-potential region",
              "its magnetization is not formed with the coils' field that the region adds there"};
  }
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type == SOURCE_COIL) continue;
    return {std::string(source_kind_name(s->type)) + " series " + std::to_string(s->SERIES_NO),
            "a source other than COIL sources", "its field at the windings is not formed"};
  }
  if (use_thin_conductor != 0 && calculation.STATIC == 0)
    return {"THIN_ELEM", "thin conductors", "the field of their sheet currents at the windings is not formed"};
  if ((Bn0_planes != nullptr && Bn0_planes->no_planes > 0) || (Ht0_planes != nullptr && Ht0_planes->no_planes > 0) ||
      cyclics.number > 0 || geometry_2D.GEOMETRY != 0)
    return {"NO_BN0_PLANES, NO_HT0_PLANES, CYCLIC or GEOMETRY",
            "a mesh that models part of the device (symmetry planes, periodic conditions or a two-dimensional model)",
            "the images of its magnetization beyond the mesh are not formed"};
  return {};
}

static void refuse_unbuilt_coil_bodies_in_potential_forms() {
  if (Direct_Current != 0 || calculation.MOTION == 0) return;
  const int potential = (Phi_gauge0 != 0 ? 0 : 2) + (Potential_in_reduced_region != 0 ? 1 : 0);
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    if (body->motion_type != 0 || !body_moves_coil_sources(body) || !moved_coils_share_the_mesh(body)) continue;
    static std::string card;
    const UnbuiltMeshField unbuilt = unbuilt_mesh_field_of_shared_coils();
    if (!unbuilt.card.empty()) {
      error_message("**** %s: a mechanical system that moves COIL sources beside other COIL sources, or in several "
                    "groups, in the potential forms (POTENTIAL %d) with %s is not available in this build: each "
                    "group takes the force of the mesh as the J x B of its currents in the field of the mesh's "
                    "magnetization where its windings stand, integrated over the magnetic elements of the mesh as "
                    "it stands, and here %s. Take POTENTIAL 4 (the direct-current source form), move every COIL "
                    "source by the one body the same way, or prescribe the coils' motion by time functions. Job "
                    "stops. ****\n",
                    unbuilt.card.c_str(), potential, unbuilt.what.c_str(), unbuilt.why.c_str());
      EXIT(1);
    }
    for (const CoilMotionGroup &group : coil_motion_groups(body))
      for (int k = 0; k < field_sources.no_field_sources; ++k) {
        const _FIELD_SOURCE *s = field_sources.data[k];
        if (s->type != SOURCE_COIL || !coil_in_group(s, group) || coil_source_integrated(s)) continue;
        card = "COIL series " + std::to_string(s->SERIES_NO);
        refuse_undefined(card.c_str(),
                         "a COIL source without integration elements, moved by a mechanical system beside other COIL "
                         "sources in the potential forms (POTENTIAL 0 to 3)",
                         "the force of the other coils and of the mesh on it is integrated over the integration "
                         "twins of its windings, as the coil forces are",
                         "List each winding with its twin (LOOP-, ARC-, GCE-, MESH- or BRICK- with NDIV).");
      }
  }
}

void refuse_unbuilt_requests() {
  take_band_tree_gauge_as_none();
  refuse_direct_current_coil_motion_in_node_potential_runs();
  refuse_unbuilt_wave_guide_ports();
  refuse_network();
  refuse_unbuilt_motion();
  refuse_unbuilt_coil_bodies_in_potential_forms();
  refuse_unbuilt_analyses();
  refuse_unbuilt_mesh_features();
  refuse_unbuilt_thin_conductor_uses();
  warn_reduced_settings();
  warn_impedance_surfaces_outside_AC();
  warn_static_steps_of_carried_regular_meshes();
  refuse_unbuilt_replays();
  refuse_result_files_without_writers();
  refuse_phase_fields_of_AC_averages();
  warn_energy_and_forces_of_period_averages();
  warn_phase_tables_of_AC_averages();
  if (post_runs() && (static_or_transient() || calculation.AC != 0)) refuse_unbuilt_outputs();
  refuse_coils_without_region();
  refuse_conductors_in_coil_regions();
  refuse_result_paths_taken_by_directories();
  refuse_unbuilt_nonlinear_magnets();
  refuse_direct_current_form_outputs();
  refuse_given_coils_beside_coil_series();
  regularize_coil_loads_of_second_order_edges();
  refuse_unregularized_coil_series_without_tree();
  // Last: the features an AC run cannot carry out are named first.
  if (calculation.AC != 0 && !static_or_transient() && solve_runs()) refuse_time_functions_without_phasor_in_AC();
}

// A regular mesh is the layers of the volume elements of its materials and
// its speed terms are rows of those elements; a thin-conductor sheet has
// only the conductivity terms of a sheet at rest.
void refuse_sheets_in_regular_meshes() {
  if (regular_meshes == nullptr || calculation.STEADY_CURRENT != 1) return;
  for (int i = 0; i < regular_meshes->no_meshes; ++i) {
    const _REGULAR_MESH &rm = regular_meshes->meshes[i];
    for (int k = 0; k < rm.no_region_ids; ++k) {
      const int id = rm.region_ids[k];
      bool volume = false;
      for (int j = 0; j < no_mat_properties && !volume; ++j) volume = mat_properties[j].id == id;
      if (volume) continue;
      for (int j = 0; j < no_smat_properties; ++j) {
        if (smat_properties[j].id != id || smat_properties[j].type != SMAT_THIN_CONDUCTOR) continue;
        char what[160];
        std::snprintf(what, sizeof what, "a moving thin-conductor sheet (surface material %d listed in regular mesh %d)",
                      id, i + 1);
        refuse_undefined("MAT_ID_NOS", what,
                         "a regular mesh is built from the layers of volume elements of its listed materials and "
                         "its speed terms (sigma v x B) are rows of those elements, while a sheet's terms are the "
                         "conductivity terms of a sheet at rest, so the sheet would carry no speed current",
                         "Mesh the moving sheet as a layer of volume elements one cell thick of a conducting volume "
                         "material and list that material here.");
      }
    }
  }
}
