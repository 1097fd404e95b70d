// The solve phase of sliding-surface runs (MOTION 2): the grid unknowns of
// the sliding faces follow the stored system's N unknowns; at every step the
// moving side is placed at the motion's position, the sliding block of the
// system matrix and the grid rows of the right-hand side are rebuilt, and
// each solution record is followed by the moving side's edge potentials.
#pragma once

#include <vector>

struct _SYSTEM_EQUATION;
struct _SPARSE_MATRIX;
struct _MESHED_MODEL;

// Numbers the grid unknowns after N with both sides at the position of time
// t; returns their count (0 without sliding surfaces) and sets the total.
int sliding_surface_start(int N, double t);
// Entries of the system's arrays kept for the sliding block: half as many
// again as the block holds at the start, since its couplings change as the
// rotor turns.
int sliding_block_reserve();
// Transient runs: T's block at the start position, before the first step.
void sliding_surface_initial_block(_SYSTEM_EQUATION *system);
// The static start of given supply currents of a transient run: the block of
// a static step at the rotor's start position (the h terms alone, the unused
// grid unknowns identity rows) in the system's matrix. rest_potentials:
// the steady-current analysis without PHI_OPTION, whose start solves the
// static potential of its conductors at rest in their node rows: the
// current -sigma grad V of those along the faces in their face edges' grid
// rows as well.
void sliding_surface_static_start_block(_SYSTEM_EQUATION *system, bool rest_potentials = false);
// Its grid rows of b (rows N .. total - 1, set here): the magnets' loads on
// the faces at time t, the series on the faces at their start currents (a
// voltage supply's unknown in x, a current supply's time function at t, a
// network FEM element's current as last formed from x), the unused rows 0.
void sliding_surface_static_start_loads(double t, int N, int total, const double *x, double *b);
// Transient runs, before R multiplies the previous solution: R's block is
// -(1 - theta) times the block of the previous position, taken from T's;
// the conductors along the faces keep their values on x_prev there.
void sliding_surface_old_block(_SYSTEM_EQUATION *system, const double *x_prev);
// The factors that the h-terms of T's block (as the step formed it) and of
// R's block (as sliding_surface_old_block formed it) carry, by which
// mirror_sliding_block restores the motion terms' asymmetric part.
double sliding_surface_t_block_factor();
double sliding_surface_r_block_factor();
// A transient step formed again in its position iteration (a mechanical
// system of CONST_DISPLACEMENT fitted the step's length to an iterate),
// between true and false: the forming takes the old level of R's block (its
// product with the previous solution), the conductors' old values and the
// magnets' grid loads at the old time as the step's first forming took them
// at the previous position, where the rotor no longer stands.
void sliding_surface_form_step_again(bool again);
// Transient steps, before the rotor leaves the previous position: the old
// level of the conductor series of a CIRCUIT on the faces (the grid part of
// their flux linkages at the step's start in the supply rows; below THETA 1
// the supplies' old currents on the grid rows) into rhs (n values).
void sliding_surface_series_old_level(int n, double *rhs, const double *x_prev, double t_old, double dt);
// The same terms at the state x less those at x = 0 (the given currents'
// loads cancel) added to b: the part of a step's old level at x that the
// series on the faces hold, where a state other than the step's own is
// evaluated (the settling after a time-periodic correction). at_x, at_zero
// and zero are the caller's scratch.
void sliding_surface_series_old_level_of_state(int n, const double *x, double *b, double t_old, double dt,
                                               std::vector<double> &at_x, std::vector<double> &at_zero,
                                               std::vector<double> &zero);
// The first step of a run from the field 0 with its sources on takes no
// old level in its rows without rate (see take_out_start_level): true for
// that step, false for every other; the grid rows then take no loads of
// the old time.
void sliding_surface_without_old_face_loads(bool without);
// Whether the sources (magnets on a face) load the grid rows of the
// faces at time t, the moving side where it stands (N the system's own
// rows, total with the grid's).
bool sliding_face_loads_on(double t, int N, int total);
// The step's block (times theta in transient runs) with its identity rows,
// and the magnets' loads on the grid rows: in transient runs (1 - theta)
// times those of the old time and position (the moving side is still
// there) and theta times those of the new ones.
void sliding_surface_step_system(_SYSTEM_EQUATION *system, double t, double dt, int N);
// The position iteration of a mechanical system that turns the rotor: at
// each iterate's position (the body moved before the call) the block and
// the terms of the right-hand side that follow the rotor are formed again;
// rhs becomes the step's right-hand side at that position.
void sliding_surface_iterate_position(_SYSTEM_EQUATION *system, double t, double dt, double *rhs);
// The time loop moved back to time t (the time-periodic correction with
// N_BACK): the rotor is put where it stood then and T's block rebuilt
// there, so that the next step's R takes the block of that position.
void sliding_surface_rewind(_SYSTEM_EQUATION *system, double t);
// The time-periodic correction with N_BACK keeps the step's solution to go
// back to: the conductors along the faces keep the level that step started
// from (sliding_surface_rewind puts it back).
void sliding_surface_keep_for_rewind();
// AC runs: the block at the rotor's position of time 0 in the complex
// system (real values, identity rows) and the magnets' phasor loads on the
// grid rows; a nonlinear solve keeps the block for its iterations.
void sliding_surface_AC_system(_SYSTEM_EQUATION *system, int N);
// Transient and AC runs with a conducting element along a sliding face:
// the time-periodic correction and POST_FFT stop the run (their blocks and
// spectra do not take such elements).
void sliding_surface_conductors();
// Whether sliding_surface_conductors met, under the full periodic
// correction, the conducting conductor (CAL_Je 1) of a conductor series of
// the stator on its own current with an edge on a face.
bool sliding_face_stator_own_current_series();
// The simplified time-periodic correction (TP_EEC_OPTION 1) keeps the
// rotor's unknowns; an eddy-current conductor or a conductor series of a
// rotor mesh with an edge on a face takes that edge's value from the grid
// unknowns where the rotor stands. Marks those grid unknowns, of the n
// unknowns, at the moving side's present potentials: 1 where the
// correction keeps them with the conductor's own, 2 where it combines them
// with the stator's (those that a conductor or series of the stator on a
// face takes as well, and a rotor series' where any such lies on a face),
// the rotor's conductors taking them as solved in their old level; returns
// the marks, or null when no such conductor lies on a face.
const signed char *sliding_rotor_conductor_face_unknowns(int n);
// The nodal unknowns (numbers from 0, below n, ascending) of the conductor
// of a SUFCUR series of the rotor mesh on its own current whose current
// does not sum to zero over the correction's |n_correct| steps, its
// terminals' included: the settled state's scalar potential there grows by
// the mean voltage times the span (see time_periodic_correction_exec).
std::vector<int> rotor_surface_current_mean_unknowns(int n, int n_correct);
// The simplified time-periodic correction in its anti-periodic form beside
// a SUFCUR series (on its own current or driven) touching a face, below
// THETA 1: the rotor's unknowns are corrected as repeating (the mean of the
// period's end and start), not kept, and no row is settled after the
// correction (every other such run stops right after the mesh is read).
bool sliding_correction_repeats_rotor();
// The first eddy-current conductor of the rotor meshes, a conducting volume
// material that no conductor source drives or a thin-conductor sheet (its
// SMAT_ID): id 0 where the rotor meshes have none.
struct RotorEddyConductor {
  int id = 0;
  bool sheet = false;
};
RotorEddyConductor first_rotor_eddy_conductor();
// Whether the stator mesh holds a conducting volume element that no
// conductor source drives.
bool stator_eddy_conductor_present();
// The simplified anti-periodic correction below THETA 1 of a nonlinear run
// other than by Newton's iterations with a CIRCUIT or NETWORK beside an
// undriven eddy-current conductor of the mesh read last (the stator's):
// stops the run, naming why.
void refuse_unbalanced_simplified_correction_beside_supplies();
// Transient and AC runs with the scalar potential (POTENTIAL 2 or 3):
// conducting elements of the stator and the rotor meeting at a node of a
// sliding face (the meshes as read) stop the run; no current crosses the face.
void sliding_surface_crossing_conductors(const _MESHED_MODEL *models);
// Nonlinear runs (static, transient, AC): every Newton iteration and line
// search starts from the step's linear block (the iteration's assembly adds
// the tangent terms of the nonlinear elements along the faces into it, and
// the solver scales it in place); after that assembly the unused grid rows
// are made identity rows again, their right-hand side 0.
void sliding_surface_iteration_block(_SPARSE_MATRIX *M);
void sliding_surface_iteration_rows(_SPARSE_MATRIX *M, double *rhs);
// The nonlinear impedance surfaces (NON_LINEAR 2) of an AC run: their
// couplings with the grid unknowns of a face, at the admittance of the
// iterate p, into the block taken from the linear one, and the unused grid
// rows identity rows again.
void sliding_surface_nonlinear_impedance_block(_SPARSE_MATRIX *M, double omega, double *p);
// COIL sources: the loads stored with the system hold the interface of each
// coil's reduced-potential region at rest, so that region and its interface
// must lie in the coil's own mesh (the stator for IN_ROTOR 0, the rotor,
// which carries the coil along, for 1) and off the sliding faces; otherwise
// the run stops naming the element or node.
void sliding_surface_coil_regions();
// Conductor sources (ELMCUR, PHICOIL, SDEFCOIL, DCCURR): a conductor
// touching a sliding face, or lying in the other mesh than its IN_ROTOR
// names, stops the run naming the element; a surface-current source's
// terminal surface likewise, naming the node.
void sliding_surface_conductor_sources();
// Appends the sliding-edge record to "solutions".
void sliding_surface_record();
