// The motion branches of the time loop: the mechanical systems advanced by
// their equation of motion with the electromagnetic force of the previous
// step's solution (explicit coupling), the prescribed motions set at each
// step's time, the load vectors of moving coils rebuilt at their present
// position, and the motion file.
#pragma once

struct _SPARSE_MATRIX;
struct _FFILE;

// Why the time loop cannot carry this run's motion, or null when it can.
const char *unbuilt_motion_in_time_loop();
// What the replay of moving coils in the direct-current form does not serve
// (checked in post-processing-only runs too); null when served.
const char *unbuilt_direct_current_coil_replay();
// Before the mesh is reduced for the solve: the force regions of the
// mechanical systems are built on the full mesh and kept across the
// reduction.
void motion_force_regions_before_reduction();
// The mechanical systems linked and, on a restart, given their state of the
// restart step from "old_motion" (once; the sliding faces place the rotor
// where that state puts it).
void motion_bodies_start();
// Start of the loop: mechanical systems started (above), the motion file begun, every
// motion set at the start time and the moving coils' loads made there.
void motion_run_start(double time);
// Transient runs whose rotor takes the J x B torque of its conductors keep
// the rate of each step's solution for their eddy currents.
void motion_rates_start(int total);
// On a restart the force of the start solution x (the stored solution of the
// restart step) drives the first step: the motion file of the earlier run
// ends before it when it stopped at that step. The J x B torque of a
// transient run would need the rate of that solution, which a restart does
// not have: such a body keeps the force "old_motion" gives it.
void motion_restart_forces(double *x, double time);
// A run that starts from the static field x of its supplies' given currents
// (no stored field): the bodies stand at their INITIAL_POSITION with their
// INITIAL_VELOCITY and take the force of that field, as a restart from the
// static run takes it, explicit or iterated. A J x B torque of eddy
// currents is zero in a static field.
void motion_given_start_forces(double *x, double time);
// Start of a step: every mechanical system advanced to the step's end time,
// then every motion set there. Returns the number of bodies that changed
// the step length.
int motion_step_advance(double &time, double &dt);
// Direct-current form with moving coils (static path of a transient run):
// load := (load - the previous step's load) / dt; the first step starts from
// the load of the start positions at the start time.
void direct_current_moving_coil_rate(double *load, int n, double dt);
// With temperature-dependent conductors (TEMP_DEPEND), whose share the
// stored loads leave out: load += that share of the step's rate, the rate of
// the summed source potentials over the step coupled at the step's
// temperatures.
void direct_current_moving_coil_rate_of_varying_conductors(double *load, int n, double time, double dt);
// The adiabatic heating of such a step: its eddy current is driven by the
// rate of the summed source potentials over the step (the coils' motion and
// their time functions), which the step was solved for. Sets the source
// potentials' time derivative to it (n entries) and returns true; false
// outside direct-current steps of moving coils.
bool direct_current_moving_coil_heating_rate(int n);
// Load vectors of the moving coils at their present position.
void motion_step_loads(int n);
// N_BACK of the time-periodic correction: the coils go back to where the
// kept solution's time t put them, with that step's loads and (for a
// circuit or network that follows them) its inductances and supply
// matrices, unrecorded: the old level of the first step computed again
// takes them, as the step after the kept one did.
void moving_coils_rewind(double t);
// Going back likewise in a deformed-mesh run: the nodes at the kept step's
// time and the loads and resistances of the sources on deforming materials
// made there (a series that a circuit or network drives keeps its terms
// from one step to the next, for the next step's old level).
void deformed_mesh_rewind(double t);
// The static path's step: the loads, then the inductance level of the
// present positions when a static circuit follows the coils.
void motion_static_step_loads(int n);
// Whether a transient run's cyclic loads (CYCLE) are replayed from the
// first cycle's records. Not where mechanical systems move COIL sources or
// deform meshes: a body's path need not repeat with the cycle, so the loads
// that follow its positions are formed at every step, where the parts stand
// at the step's time, as in a run without CYCLE (which gives the first
// cycle's loads again wherever the motion and the time functions repeat).
bool cyclic_loads_replayed();
// Transient right-hand side, between its old-time and new-time source terms:
// the moving coils' loads are rebuilt at the new position (in cyclic runs
// that replay their loads only over the first CYCLE steps, whose loads are
// stored). Returns false
// when the position iteration adds the new-time terms itself, once per
// iteration with the coil where the iterate puts it.
bool moving_coil_loads_at_new_time(int n, int step);
// Position iteration (bodies with a POSITION_ERROR): the field and the
// bodies are iterated together within each step.
// Start of iteration i: every body from its state at the step's start with
// the force of the latest iterate, then every motion set at the step's time.
// Returns true when every body moved by less than its POSITION_ERROR;
// *change receives the largest change of position.
bool motion_iteration_advance(int iteration, double &time, double &dt, double *change);
// Periodic start vector (TP_STEP): after each step's solution record every
// body's state (position, velocity, force; kept with the position iteration
// only) is appended to the periodic file; a step past the first periods
// reads those of one period back beside the solution, and its first
// iteration starts each body's iterate from them.
void motion_periodic_states_write(_FFILE *file);
void motion_periodic_states_read(_FFILE *file);
// The iteration's right-hand side (n = no_unknowns) takes the moving coils'
// loads where the iterate puts them: in transient runs the new-time source
// and circuit terms (weighted theta), in static runs the coils' loads, which
// the step's static load left out (remove_moving_coil_loads).
// A circuit or network that follows the coils by their inductances takes,
// in transient runs, the flux terms of the iterate's positions in M.
void position_iteration_loads(_SPARSE_MATRIX *M, bool asymmetric, double *rhs, double time, double dt, int n);
// After the step's iteration: the level of moving coils followed by their
// inductances (inductances and load vectors) at the final positions.
void position_iteration_level();
// Moving coils in a circuit or network (transient runs): the flux terms of
// their series at the present positions.
void add_moving_coil_circuit_terms(bool asymmetric, _SPARSE_MATRIX *M, double dt);
void remove_moving_coil_loads(double *load, double time, double dt);
// Static steps of the position iteration with moving coils and a NETWORK:
// the network's series loads are added at each iterate's positions
// (position_iteration_loads), not with the step's static load.
bool network_static_loads_follow_iterates();
// After an iteration that did not converge: each body's force from the
// iterate (in transient runs the J x B torque with the iterate's rate over
// the step from x_prev, total values; potential_index as set_solution_rates
// takes it).
void motion_iteration_forces(double *x, const double *x_prev, int total, double time, double dt,
                             const unsigned char *potential_index);
// After the step's solution: each body's row of the motion file, then its
// force from the solution x for the next step.
void motion_step_output(double time, double *x);
void motion_run_close();
// Cyclic coil-motion runs: the summed source potential of the step (its
// amplitudes at the step's time), stored in "cyclic_source" over the first
// CYCLE steps and read back from there afterwards, when the coils' own
// potentials are no longer rebuilt.
void cyclic_moving_coil_source_totals(int step, double time);
// Coil-motion runs: the summed source potential of the moving coils at the
// step's time, written to "solutions" ahead of the step record.
void write_moving_coil_source_record(double time, double *x);
