#include "post/harmonic_requests.h"

#include <algorithm>
#include <cstdio>

#include "analysis/time_periodic_correction_record.h"
#include "core/exit.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/output_steps.h"
#include "input/time_controls.h"
#include "materials/material_reader.h"
#include "post/transient_output.h"
#include "quantities/B_integration.h"
#include "quantities/current_fluxes.h"
#include "quantities/iron_loss.h"
#include "quantities/magnetic_fluxes.h"
#include "quantities/nodal_force.h"
#include "sources/field_sources.h"

namespace {

[[noreturn]] void refuse(const char *card, const char *why) {
  error_message("**** %s: %s. Job stops. ****\n", card, why);
  EXIT(1);
}

// A request to which no meaning is given: why, and what to run instead.
[[noreturn]] void refuse_undefined(const char *card, const char *what, const char *why, const char *instead) {
  error_message("**** %s: %s is not defined: %s. %s Job stops. ****\n", card, what, why, instead);
  EXIT(1);
}

[[noreturn]] void refuse_window(const char *card, int samples, int last_needed, bool windowed) {
  const _OUTPUT_STEP_RANGE &r = multi_output_steps.steps[0];
  error_message("**** %s: one period of STEP_INTERVAL %d samples from step %d on reads the stored steps up to %d, "
                "but LAST_STEP is %d and the run stores the steps 1 to %d. Job stops. ****\n",
                card, samples, first_window_step(windowed), last_needed, r.LAST_STEP, time_controls.total_steps);
  EXIT(1);
}

// The window of the series: inside LAST_STEP and inside the stored steps.
void check_window(const char *card, int samples, bool windowed) {
  const _OUTPUT_STEP_RANGE &r = multi_output_steps.steps[0];
  const int last_sample = first_window_step(windowed) + samples - 1;
  const int last_read = last_step_read_by_window(samples, windowed);
  if (last_sample > r.LAST_STEP || last_read > time_controls.total_steps)
    refuse_window(card, samples, last_read, windowed);
  if (multi_output_steps.RESTART_FILE_OPTION == 1)
    refuse(card, "RESTART_FILE_OPTION 1 stores only the steps next to output steps, and a period needs every step");
}

// The per-order files of the quantities beside the field (below).
void check_order_files();

// Sliding runs: the harmonics of the field, the rotor's in its own frame
// (the moving sides' edge values are transformed); of the current density
// and Joule heat of conductors, which lie off the faces and whose rates are
// those of their own mesh's edges; the iron loss of each element from its
// own field's harmonics; and the harmonics of the forces of the steps
// (POST_FFT -1): every step's forces are those of its record, the rotor's
// elements with the edge values of their position, each node's and
// element's force in the frame of its own mesh (the rotor's turned back),
// so the torque about the axis is that of the step; the totals are those of
// the steps in the fixed frame. Forces formed from the field harmonics
// (POST_FFT 1 and 2) have no meaning here: each element's force of its
// own mesh's harmonic, in its own frame, is a force, but order k of the
// rotor's field in its frame and order k of the stator's are fields of
// different frequencies (the rotor sees the stator's field pass at its own
// speed), and every force table sums the elements and nodes of both meshes
// into its total (and a region's or the rotor's reaction into the stator's
// side), which would add forces of different fields. A force of one field
// harmonic is quadratic in it, no harmonic of the force.
// The flux through a surface (MAG_FLUX) is a sum over the surface's
// elements of circulations of their own mesh's edge values, and the current
// through it (CUR_FLUX) a sum over the faces of the current density of the
// elements behind them: both are linear in each element's own values, so
// their harmonics are those of the surface, whether it stands or turns with
// the rotor. The energy of a harmonic is a sum over elements of each
// element's energy at its own field, whichever frame that field is given
// in. B integrated at points that stand while the rotor turns is formed at
// each step, the rotor where the step puts it, and its series transformed.
// With TIME_DIFF 2 a sample is the midpoint of two records, each record's
// moving edges with the potentials of its own position.
void check_sliding_fft() {
  const _POST_FILE_OUT &p = post_file_out;
  const bool files = post_data_file != 0;
  const bool forces = (files && (p.FORCE_J_B != 0 || p.FORCE_NODAL != 0)) || print_out.FORCE_J_B != 0 ||
                      print_out.FORCE_NODAL != 0;
  if (p.POST_FFT > 0 && forces)
    refuse_undefined("POST_FFT", "the force of a field harmonic (POST_FFT 1) of a sliding-surface run",
                     "order k of the rotor's field, which each rotor element takes in the rotor's own frame, and "
                     "order k of the stator's are fields of different frequencies, and the force tables sum the "
                     "elements and nodes of both meshes into totals that would add forces of different fields (a "
                     "force of one harmonic is quadratic in it, no harmonic of the force)",
                     "POST_FFT -1 gives the harmonics of the steps' forces, each mesh's in its own frame; POST_FFT "
                     "0 the forces at the steps.");
}

// The field harmonics scale each source's distribution by the harmonic of
// its amplitude: COIL sources, magnets (a nonlinear magnet on the recoil
// line its demagnetization memory reached over the steps) and the conductor
// sources (DCCURR, SDEFCOIL, PHICOIL, ELMCUR), fed by their own current, a
// CIRCUIT or a NETWORK. The currents of surface-current sources (SUFCUR,
// SUFCUR2) live in the unknowns of their terminals, whose harmonics are
// replayed with the others; the given edge values of MPOTSUF surfaces take
// the harmonic of their amplitude and its rate. The force harmonics
// (POST_FFT -1) take each step's forces with the sources of its own time,
// nonlinear magnets too. The transform takes the unknowns, the moving
// coils' source variables and the COIL amplitudes: the given potentials,
// charges, temperatures and heat of the node-potential sources (EPOTSUF,
// EPOTVOL, POTNODE, TEMPSUF, HEATVOL) are none of them, so an order's
// replay would hold them at no defined value; a waveguide port acts in AC
// runs only.
void check_replayed_sources() {
  // The energy of a nonlinear magnet's field harmonic is that of the linear
  // magnet of each point's branch (its recoil line), not the curve's value
  // at the harmonic's flux density, which is no working point.
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const int type = field_sources.data[k]->type;
    if (type == SOURCE_COIL || type == SOURCE_MAGNET || carries_own_current(type) != 0 || type == SOURCE_SUFCUR ||
        type == SOURCE_MPOTSUF)
      continue;
    char what[160];
    snprintf(what, sizeof what, "a harmonic of the %s source (series %d)", source_kind_name(type),
             field_sources.data[k]->SERIES_NO);
    refuse_undefined("POST_FFT", what,
                     "the transform takes the unknowns, the moving coils' source variables and the COIL "
                     "amplitudes; the given potentials, charges, temperatures and heat of the node-potential "
                     "sources are none of them, so an order's replay would hold them at no value",
                     "Take the results at the steps (POST_FFT 0).");
  }
}

// The printed tables of a step (B at points, the fluxes of flux loops, the
// currents through surfaces, the energies, the potentials, the heat) are
// printed by the replay of an order at its phases, and so are the orders'
// field, current and heat files. The force harmonics (POST_FFT -1) give the
// forces alone; the power spectra (AVERAGE) give the spectra of the field,
// the current density and the forces, each order's one-cycle heat (print
// Q_AVERAGE or a heat file) and its iron loss. The electric field and the
// displacements (E, DISP) and the nodal forces of the force surfaces
// ("surface_force") are written at steps only. None of these forms
// what it is not listed for, and what it gives stands without it: the run
// goes on and says what it leaves out. (Fluxes and currents through
// surfaces with AVERAGE, the magnetization and B on the nodes of a points
// mesh are stopped elsewhere.)
void warn_unformed_outputs() {
  const _POST_FILE_OUT &p = post_file_out;
  const bool forces_only = p.POST_FFT == -1, files = post_data_file != 0;
  const bool spectra_heat = print_out.Q_AVERAGE != 0 || (files && p.HEAT != 0);
  const bool phases = !forces_only && p.AVERAGE == 0;
  const struct {
    bool on, steps_only;
    const char *card, *what;
  } outputs[] = {
      {!phases && print_out.B_INTEG != 0 && B_integration_points.MESH_INPUT == 0, false, "print B_INTEG",
       "the values of B integrated at points"},
      {forces_only && flux_loops.MAG_FLUX != 0, false, "print MAG_FLUX",
       "the magnetic fluxes of flux loops and surfaces"},
      {forces_only && current_surfaces.CUR_FLUX != 0, false, "print CUR_FLUX", "the currents through surfaces"},
      {!phases && print_out.MAGNETIC_ENERGY != 0, false, "print MAGNETIC_ENERGY", "the energies"},
      {forces_only && print_out.Q_AVERAGE != 0, false, "print Q_AVERAGE", "the tables of the Joule heat"},
      {!phases && print_out.HEAT != 0 && (forces_only || !spectra_heat), false, "print HEAT",
       "the tables of the Joule heat"},
      {!phases && print_out.A != 0, false, "print A", "the edge potentials"},
      {!phases && print_out.V != 0 && calculation.STATIC == 0, false, "print V", "the node potentials"},
      {forces_only && files && p.MAGNETIC != 0, false, "MAGNETIC", "the files of the magnetic field"},
      {forces_only && files && p.CURRENT != 0, false, "CURRENT", "the files of the current density"},
      {forces_only && files && p.HEAT != 0, false, "HEAT", "the files of the Joule heat"},
      {files && p.E != 0, true, "E", "the files of the electric field"},
      {files && p.DISP != 0 && calculation.MOTION == 1, true, "DISP", "the files of the displacements"},
      {files && nodal_force_on_surfaces != nullptr && nodal_force_on_surfaces->NO_SMAT_IDS > 0, true,
       "print FORCE_NODAL 3", "the nodal forces of the force surfaces (the file \"surface_force\")"},
  };
  for (const auto &o : outputs) {
    if (!o.on) continue;
    char mode[64];
    if (forces_only)
      snprintf(mode, sizeof mode, "POST_FFT -1");
    else
      snprintf(mode, sizeof mode, "POST_FFT %d and AVERAGE %d", p.POST_FFT, p.AVERAGE);
    const char *gives = forces_only   ? "the force harmonics give the J x B and nodal forces alone"
                        : !phases     ? "the power spectra give the spectra, each order's one-cycle heat and iron loss"
                                      : "the harmonics give the field, current density, heat and forces of the orders";
    const char *instead = o.steps_only ? "POST_FFT 0 writes them at the steps"
                          : forces_only ? "POST_FFT 1 with AVERAGE 0 gives them at the phases of each order"
                                        : "AVERAGE 0 gives them at the phases of each order";
    warning_message("**** Warning: %s with %s: %s, so %s are not written; %s. ****\n", o.card, mode, gives, o.what,
                    instead);
  }
}

void check_fft() {
  const _POST_FILE_OUT &p = post_file_out;
  const int N = multi_output_steps.steps[0].STEP_INTERVAL;
  // A deforming mesh moves its nodes from step to step: a harmonic of the
  // potentials evaluated on one set of nodes is the field of no step's
  // mesh. The steps' forces, each on its own nodes, have harmonics.
  if (calculation.mesh_motion != 0 && p.POST_FFT > 0)
    refuse_undefined("POST_FFT", "a field harmonic (POST_FFT 1) of a deformed-mesh run",
                     "each step's field lies on the node positions of its own step, so a harmonic of the "
                     "potentials is the field of no mesh",
                     "Take the fields at the steps (POST_FFT 0); POST_FFT -1 gives the harmonics of the steps' "
                     "forces, each on its own nodes.");
  check_window("POST_FFT", N, p.POST_FFT == -1);
  if (calculation.sliding_motion != 0) check_sliding_fft();
  check_replayed_sources();
  check_order_files();
  warn_unformed_outputs();
}

// The magnetization, the surface currents of impedance surfaces, the coil
// forces and B on the nodes of a points mesh are written per order at its
// phases ("magnetization<k>", "surface_current<k>", the printed coil forces
// and "COIL_force<k>", "B_integ<k>"), as an AC run writes them at its
// phases. The power spectra (AVERAGE) and the force harmonics (POST_FFT -1)
// write none of them.
void check_order_files() {
  const _POST_FILE_OUT &p = post_file_out;
  const bool magnetization = post_data_file != 0 && p.MAGNETIZATION != 0;
  const bool surface_current = post_data_file != 0 && p.CURRENT != 0 && impedance_boundary_condition != 0;
  const bool mesh_points = print_out.B_INTEG != 0 && B_integration_points.MESH_INPUT != 0;
  const struct {
    bool on;
    const char *card;
    int value;
    const char *what;
  } files[] = {{magnetization, "MAGNETIZATION", p.MAGNETIZATION, "the magnetization"},
               {surface_current, "CURRENT", p.CURRENT, "the surface currents of impedance surfaces"},
               {p.COIL_FORCE != 0, "COIL_FORCE", p.COIL_FORCE, "the coil forces"},
               {mesh_points, "print B_INTEG", print_out.B_INTEG, "B on the nodes of the points mesh (MESH_INPUT 1)"}};
  for (const auto &f : files) {
    if (!f.on) continue;
    char what[200];
    if (p.POST_FFT == -1) {
      snprintf(what, sizeof what, "%s (%s %d) with the force harmonics (POST_FFT -1)", f.what, f.card, f.value);
      refuse_undefined("POST_FFT", what,
                       "the force harmonics transform the J x B and nodal forces of the stored steps and replay no "
                       "field of an order, of which it would be formed",
                       "Set POST_FFT 1 with AVERAGE 0 for its file of each order, or POST_FFT 0 for it at the steps.");
    }
    if (p.AVERAGE != 0) {
      snprintf(what, sizeof what, "%s (%s %d) in the power spectra (POST_FFT %d with AVERAGE %d)", f.what, f.card,
               f.value, p.POST_FFT, p.AVERAGE);
      refuse_undefined("POST_FFT", what,
                       "the power spectra are formed of the field, the current density, the forces and the heat of "
                       "each order, and no instant of an order is replayed to form it from",
                       "Set AVERAGE 0 for its file of each order at the phases.");
    }
  }
  // M = B - mu0 H and H follow the field of the order where the laws are
  // linear, and the energies are those of the order's field at the phase;
  // the demagnetization of magnets, the magnetizing table and the tangents
  // of B-H curves are states of nonlinear laws, of which no harmonic is
  // defined.
  if (magnetization && (p.MAGNETIZATION == 2 || p.MAGNETIZATION == 4 || p.MAGNETIZATION == 5)) {
    char what[120];
    snprintf(what, sizeof what, "the per-harmonic magnetization file of MAGNETIZATION %d", p.MAGNETIZATION);
    refuse_undefined("POST_FFT", what,
                     "the demagnetization (2), the magnetizing table (4) and the tangents of B-H curves (5) are "
                     "states of nonlinear laws, of which no harmonic is defined",
                     "Take them at the steps (POST_FFT 0); MAGNETIZATION -1, 1 and 3 have a file of each order.");
  }
  if (magnetization && calculation.NON_LINEAR != 0)
    refuse_undefined("POST_FFT", "the per-harmonic magnetization file of a nonlinear run",
                     "M and H of a B-H curve at the field of one harmonic are not the harmonics of M and H",
                     "Take the magnetization at the steps (POST_FFT 0).");
  // A coil's force of a rotor field harmonic, given in the rotor's frame, and
  // of a stator coil's current are fields of different frequencies.
  if (p.COIL_FORCE != 0 && calculation.sliding_motion != 0)
    refuse_undefined("COIL_FORCE", "the coil force of a field harmonic (POST_FFT 1) of a sliding-surface run",
                     "a coil's force would add the rotor's field of order k, in the rotor's own frame, to the "
                     "stator's of another frequency",
                     "Take the coil forces at the steps (POST_FFT 0).");
}

// The iron loss of a half period (AVERAGE -1) reads the stored half a
// second time for its mirrored half. The replay adds the time-periodic
// correction of a correcting step (N_CORRECT) to its stored record, which
// the run kept as solved; the second reading does not, so a correcting step
// among the records of the half's samples (with TIME_DIFF 2 also the record
// before the first) would mirror another field than the first reading
// gave. The periodic start vector (TP_STEP) changes no stored record.
void check_mirrored_corrections(int N) {
  if (time_periodic_correction == nullptr || calculation.TRANSIENT == 0) return;
  const int P = time_periodic_correction->n_correct - time_periodic_correction->n_back;
  if (P < 1) return;
  const int first = first_window_step(true);
  const int low = first - (replay_difference_rule() == 2 ? 1 : 0), high = first + N / 2 - 1;
  const int c = (low + P - 1) / P * P;
  if (c < 1 || c > high) return;
  char why[400];
  snprintf(why, sizeof why,
           "step %d, among the steps %d to %d that the half period's samples read, is a correcting step of the "
           "time-periodic correction (N_CORRECT): its stored record is the field before the correction, which the "
           "mirrored half would read again without it; put the half period between two correcting steps",
           c, low, high);
  refuse("AVERAGE -1", why);
}

void check_average() {
  const _POST_FILE_OUT &p = post_file_out;
  const int N = multi_output_steps.steps[0].STEP_INTERVAL;
  // Deforming meshes: every record's field is taken on the nodes where its
  // step moved them. Half a period (AVERAGE -1) stands for the whole only
  // if the nodes stand half a period later where they stood, which the
  // motions (and mechanical systems) do not tell at input.
  if (calculation.mesh_motion != 0 && p.AVERAGE == -1)
    refuse_undefined("AVERAGE -1", "the half-period average of a deformed-mesh run",
                     "the mirrored half would take the nodes of the stored half, and nothing holds the deformation "
                     "to repeat half a period later",
                     "Store the whole period and set AVERAGE 1.");
  // The magnets' own field keeps its sign half a period later: the stored
  // half mirrored is no field of the run for their demagnetization.
  if (p.MAGNETIZATION == 2 && p.AVERAGE == -1)
    refuse_undefined("AVERAGE -1", "the demagnetization (MAGNETIZATION 2) of a half period",
                     "the mirrored half takes the field of the stored half with the opposite sign, but the magnets' "
                     "own field keeps its sign half a period later, so the mirror is no field of the run for their "
                     "demagnetization",
                     "Store the whole period and set AVERAGE 1.");
  if (calculation.TRANSIENT == 0) {
    if ((p.MAGNETIZATION != 2 || post_data_file == 0) && isIronLossCalInSTATIC() == 0) {
      char card[32];
      snprintf(card, sizeof card, "AVERAGE %d", p.AVERAGE);
      refuse_undefined(card, "the period average of a static run that asks for neither iron loss nor demagnetization",
                       "the period averages of static runs are the iron loss (print or post IRON_LOSS) and the "
                       "demagnetization (post MAGNETIZATION 2 with a POST_DATA_FILE format), and a static run has "
                       "no Joule heat to average",
                       "Ask for IRON_LOSS or MAGNETIZATION 2, or set AVERAGE 0 for the results of each step.");
    }
    // A static run's half period: its iron loss from the stored half and
    // the same half mirrored (the field of an antiperiodic excitation half a
    // period later is that of the half with the opposite sign; a sliding
    // rotor's by the sign of its turn over the half, moving coils where each
    // record's step put them), every step's interval the time from the step
    // before it, so a half of one step (STEP_INTERVAL 2) is a period too.
    if (p.AVERAGE == -1) {
      if (isIronLossCalInSTATIC() == 0)
        refuse_undefined("AVERAGE -1", "the half-period average of a static run without iron loss",
                         "the half-period average of a static run is its iron loss (print or post IRON_LOSS)",
                         "Ask for IRON_LOSS, or store the whole period with AVERAGE 1.");
      if (N % 2 != 0) {
        char what[96];
        snprintf(what, sizeof what, "the half period of STEP_INTERVAL %d (odd) of a static run", N);
        refuse_undefined("AVERAGE -1", what,
                         "half a period of an odd number of steps is no whole number of steps, so the mirrored half "
                         "would not start at a step",
                         "Give STEP_INTERVAL an even number of steps of the period, or set AVERAGE 1.");
      }
      if (multi_output_steps.steps[0].INITIAL_STEP < 2)
        refuse("AVERAGE -1", "the mirrored half of a static run starts from the field of the step before "
                             "INITIAL_STEP, and step 1 has none: set INITIAL_STEP 2 or later");
    }
  }
  if (p.AVERAGE == -1 && (print_out.IRON_LOSS != 0 || p.IRON_LOSS != 0)) check_mirrored_corrections(N);
  // A period of one step: each step's heat is its own average, and the
  // demagnetization of each step is written after it (the memory still
  // takes in every stored step). The iron loss takes the extremes and the
  // rate of change of B over a period, of which one step holds neither.
  if (N < 2 && p.AVERAGE == -1)
    refuse_undefined("AVERAGE -1", "half a period of STEP_INTERVAL 1", "half of one step holds no step",
                     "Set AVERAGE 1, or give STEP_INTERVAL the steps of a whole period.");
  if (N < 2 && (print_out.IRON_LOSS != 0 || (post_data_file != 0 && p.IRON_LOSS != 0))) {
    char card[32];
    snprintf(card, sizeof card, "AVERAGE %d", p.AVERAGE);
    refuse_undefined(card, "the iron loss of a period of STEP_INTERVAL 1",
                     "the iron loss takes the extremes and the rate of change of the flux density over a period, of "
                     "which one step holds neither",
                     "Give STEP_INTERVAL the steps of a whole period.");
  }
  // The min-max method finds a period's loops from its turning points, and
  // neither the first nor the last step of a period is ever one (the first
  // is the start of the loop, the last only moves it outwards on the
  // start's side). A sinusoid sampled at fewer than 6 steps may hide one or
  // both extremes there: 2 steps give no loop at all, 3 to 5 steps lose up
  // to all of the hysteresis loss depending on the phase. From 6 steps on
  // the loss of a sinusoid lies between cos^2(pi/N) and 1 of the exact one,
  // the resolution of its sampled extremes.
  if (N < min_max_steps_a_period && (print_out.IRON_LOSS == 2 || print_out.IRON_LOSS == -2)) {
    const int n = min_max_steps_a_period;
    char card[80], what[120], why[320], instead[200];
    snprintf(card, sizeof card, "STEP_INTERVAL %d with print IRON_LOSS %d", N, print_out.IRON_LOSS);
    snprintf(what, sizeof what, "the min-max iron loss of a period of %d steps", N);
    snprintf(why, sizeof why,
             "the first and the last step of a period are never its turning points, so a period of fewer than %d "
             "steps loses the extremes of the flux density there (a sinusoid sampled at 2 steps shows no loop, at "
             "3 to %d steps down to none of its hysteresis loss, by its phase)",
             n, n - 1);
    snprintf(instead, sizeof instead,
             "Store %d or more steps a period (STEP_INTERVAL %d or more), or take print IRON_LOSS 1 (the Bmax "
             "method, from the extremes of all steps).",
             n, n);
    refuse_undefined(card, what, why, instead);
  }
  check_window("AVERAGE", p.AVERAGE != -1 ? N : calculation.TRANSIENT != 0 ? N / 2 + 1 : N / 2, true);
  // A period-average replay forms the averaged Joule heat, iron loss and
  // demagnetization alone: a field, force or displacement of a step is
  // never formed, so a file of them (or the coil-force table, which is
  // printed without a result-file format too) would stay empty.
  const bool files = post_data_file != 0;
  const struct {
    int value;
    const char *name, *quantity;
  } step_outputs[] = {
      {files ? p.MAGNETIC : 0, "MAGNETIC", "the magnetic field"},
      {files ? p.E : 0, "E", "the electric field"},
      {files && p.MAGNETIZATION != 2 ? p.MAGNETIZATION : 0, "MAGNETIZATION", "the magnetization"},
      {files ? p.FORCE_J_B : 0, "FORCE_J_B", "the J x B forces"},
      {files ? p.FORCE_NODAL : 0, "FORCE_NODAL", "the nodal forces"},
      {p.COIL_FORCE, "COIL_FORCE", "the coil forces"},
      {files && calculation.MOTION == 1 ? p.DISP : 0, "DISP", "the displacements"},
  };
  for (const auto &f : step_outputs) {
    if (f.value == 0) continue;
    const char *output = files ? "file" : "table";
    char card[80], what[160], instead[160];
    snprintf(card, sizeof card, "AVERAGE %d with %s %d", p.AVERAGE, f.name, f.value);
    snprintf(what, sizeof what, "the %s %s of a static or transient period average", f.name, output);
    snprintf(instead, sizeof instead, "Set AVERAGE 0 for %s at each output step.", f.quantity);
    refuse_undefined(card, what,
                     "a static or transient run with AVERAGE replays its steps for the averaged Joule heat, iron "
                     "loss and demagnetization only and forms no field, force or displacement of a step",
                     instead);
  }
}

}  // namespace

int first_window_step(bool windowed) {
  const int first_stored = 1;
  const int before = windowed && calculation.TRANSIENT != 0 ? 1 : 0;
  return std::max(multi_output_steps.steps[0].INITIAL_STEP, first_stored + before);
}

int last_step_read_by_window(int samples, bool windowed) {
  const int after = windowed && calculation.TRANSIENT != 0 && replay_difference_rule() == 3 ? 1 : 0;
  return first_window_step(windowed) + samples - 1 + after;
}

void refuse_unservable_harmonic_requests() {
  if (post_file_out.POST_FFT != 0)
    check_fft();
  else if (post_file_out.AVERAGE != 0)
    check_average();
}
