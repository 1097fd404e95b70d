// The time-periodic explicit error correction (TP-EEC) of transient runs.
//
// Every n_correct steps the time loop compares the solution with the one of
// a period (periodic, N_CORRECT > 0) or half period (anti-periodic,
// N_CORRECT < 0) earlier and corrects it by one vector p towards a solution
// that repeats itself (or repeats itself with the opposite sign). With the
// theta-method step T x_n = R x_{n-1} + f_n over a period of N steps and
// y_n = x_n + p:
//   periodic:       N (T - R) p      = b(x_N) - b(x_0)
//   anti-periodic:  (N (T - R) + 2R) p = -(b(x_N) + b(x_0))
// where b(x) = R x plus the explicit part of the nonlinear elements, and the
// nonlinear elements add their tangents at the period's solutions to the
// matrix. TP_EEC_OPTION 0 solves this system once per period; option 1
// (simplified) replaces x by (x_end + sign x_start) / 2, half the
// difference of the period's end and start in anti-periodic runs; options 3
// and -k correct per phase through a fixed combination.
//
// The correction vectors are appended to "time_correction_solutions", one
// record of n doubles per correction, so that the replay of the stored
// solutions adds each to the records stored before it was applied.
#pragma once

#include "analysis/time_periodic_correction_record.h"

#include <vector>

struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;
struct _NODE;
struct _EDGE;
struct _V_ELEMENT;
struct TIME_CONTROLS;

// Reads the phase cards that follow the time segments (TP_EEC_OPTION
// negative or 3) into a new phase description of the record.
void read_polynominal_TP_EEC();
// The record of the step card's correction values (nothing for N_CORRECT 0;
// negative: anti-periodic), with its phase cards, read next in the control
// input, for TP_EEC_OPTION negative or 3.
void set_up_time_periodic_correction(int n_correct, int n_back, int option);
// Weights c0..c3 of a record from its sign and n_correct.
void set_time_periodic_coefficients(_TIME_PERIODIC_CORRECTION *c);
// Whether the run's full correction in the periodic form takes its change
// beside conductors of the stator on a sliding face from the offset's own
// decay over the period (linear runs at THETA 1, transient or steady-current
// steps with PHI_OPTION 0 and no regular mesh moving; Newton runs at THETA 1
// too where beside_own_current_series: a conducting stator series on its
// own current on a face), not from its mean.
bool periodic_correction_follows_offset_decay(bool beside_own_current_series = false);
// Completes the record before the first step: coefficients, vectors, the
// scratch file "time_correction_solutions" and, for option 0, the
// correction matrix on the system matrix's profile with its own solver
// controls and system record.
void set_time_periodic_correction(_SPARSE_MATRIX *system_matrix);
_SPARSE_MATRIX *create_time_periodic_matrix(_SPARSE_MATRIX *system_matrix);
void free_time_periodic_matrix(_SPARSE_MATRIX *matrix);
void free_time_periodic_correction();
// Frees the record's scratch (its work vectors and the state kept from step
// to step), as free_time_periodic_correction does.
void release_time_periodic_correction_scratch(_TIME_PERIODIC_CORRECTION *c);

// The linear part of the correction matrix from the step matrices R and T,
// each a value array on the system profile (the upper arrays null when the
// step matrices are symmetric): M = c3 R with the supplies' previous-level
// terms, then M += c2 T with the rows of phi_index replaced by identity
// rows and their columns cleared (in both triangles). Each call of the
// first starts M afresh. Returns the last row factor used.
double set_linear_R_matrix_to_time_periodic_correction(_TIME_PERIODIC_CORRECTION *c, const double *R_values,
                                                       double dt, const double *R_upper = nullptr);
void add_linear_T_matrix_to_time_periodic_correction(_TIME_PERIODIC_CORRECTION *c, const double *T_values,
                                                    const double *T_upper = nullptr);
// The correction matrix has its own upper values: with asymmetric step
// matrices, with supplies or a network (their previous-level coupling is
// not symmetric), and in anti-periodic sliding runs.
bool time_periodic_matrix_is_asymmetric(const _TIME_PERIODIC_CORRECTION *c);
// The same for the run's system right after its step matrices were written:
// R from "system_r_matrix", T from the system matrix's values. Also marks
// the rows without rate terms that the first step after a correction
// settles.
void time_periodic_correction_step_matrices(_SYSTEM_EQUATION *system, double dt);
// Whether the first step after a phase correction of the coils' currents
// settles the rows without rate terms: runs without sliding faces below
// THETA 1, linear or not (see simplified_time_periodic_correction).
bool time_periodic_correction_settles_phase_currents(const _TIME_PERIODIC_CORRECTION *c);
// Those runs drop the elements whose matrices do not change before the
// first step: the field rows (of `size` unknowns) and the conductors' nodal
// gradients are marked here, while the whole mesh is in memory.
void time_periodic_correction_keep_mesh_rows(_TIME_PERIODIC_CORRECTION *c, int size);
// The periodic correction of the dielectric analysis on TETRA_N10E18 also
// corrects the mid-side nodes' potentials (quadratic_potential_correction.h):
// they are marked here, while the whole mesh is in memory. False when a node
// of TETRA_N10E18 that elements of other types share holds a potential.
bool time_periodic_correction_mark_quadratic_potentials(_TIME_PERIODIC_CORRECTION *c, int size);
// Whether the mesh's second-order edges hold every node gradient, as the
// 24 functions of 10-node tetrahedra (EDGE_TYPE 0) and the 36 of 20-node
// hexahedra (either type) do: EDGE_TYPE 0, or EDGE_TYPE 1 on a mesh without
// 10-node tetrahedra, which is then the same system as with EDGE_TYPE 0.
// The 18 functions of EDGE_TYPE 1 hold the corners' linear hats only; a
// mesh with any of them takes their rules where the correction's forms are
// chosen for the whole mesh. Asked once the mesh is read.
bool second_order_edges_hold_node_gradients();

// Whether some elements' second-order edges hold every node gradient:
// EDGE_TYPE 0, or elements other than 10-node tetrahedra (20-node
// hexahedra) under EDGE_TYPE 1. In a mesh of both kinds each node's
// potential takes the rule of its own elements
// (time_periodic_correction_mark_quadratic_potentials).
bool some_second_order_edges_hold_node_gradients();

// One step: accumulates, and at the end of a period solves and applies the
// correction to x (the previous step's solution). t_previous is the time of
// the previous step, b a work vector of the step system's length. Returns 1
// when the time loop was moved back (N_BACK) and the step must end at once.
// The one free current of the supplies (a CIRCUIT's one voltage supply, or
// a NETWORK of one loop current without capacitors, switches, variable
// resistors or nonlinear elements) and no other: the state of a linear run
// whose field rows have no rate term, whose offset the periodic full
// correction then follows over the period. Its row (0-based) once the
// unknowns are numbered, or -1.
bool time_periodic_single_free_current();
int time_periodic_single_free_current_row();
int time_periodic_correction_exec(double t_previous, double dt, double dt_prev, double *x, double *b,
                                  _SYSTEM_EQUATION *system, TIME_CONTROLS *controls);
// After a linear step's solve (M and rhs as the solver left them, scaled in
// place when M is scaled; x the solution, n values): the periodic form of
// the dielectric analysis on second-order edges adds the residual b - T x
// the solve left to the period's sum, which its right-hand side takes.
void time_periodic_correction_add_step_residual(_TIME_PERIODIC_CORRECTION *c, _SPARSE_MATRIX *M, const double *rhs,
                                                const double *x, int n);
// Keeps the state a correction starts from (x, or the kept solution with
// N_BACK); the first step after it takes the right-hand side of the rows
// without rate terms from that state (time_periodic_correction_settle_rows
// adds the difference to rhs, built from x_prev at the new time t).
// Both keep their state in the record's scratch; settle_rows does nothing
// without a record. settle_rows returns the state those rows were taken
// from (null when the step was not settled): the residual that state's
// solve left in them is the one the step carries (see carried_residual.h).
// algebraic_from_before (the corrections that solve no system): the rows
// of the conductors' fields also take their old level from the corrected
// state with the unknowns of the rows without rate from that state.
// lands (phase_correction_lands): every row takes the old level of
// `before` and the change through its rate alone (C d / dt), whatever
// algebraic_from_before says.
// The run started out of balance (from the field 0 with its sources on:
// warn_unbalanced_start, at the first step, t_old its start time): in the
// full anti-periodic correction of a sliding run at THETA 1/2 where the
// start's loads reach rows without rate of the stator's unknowns, the steps
// after each correction take no old level in the rows without rate of the
// system's own unknowns, which balances them against the step's new loads.
void time_periodic_correction_start_out_of_balance(_TIME_PERIODIC_CORRECTION *c, const _SYSTEM_EQUATION *system,
                                                  double t_old, double dt);
void time_periodic_correction_note_state(_TIME_PERIODIC_CORRECTION *c, const double *before, int n,
                                         bool algebraic_from_before, bool lands = false);
const double *time_periodic_correction_settle_rows(_TIME_PERIODIC_CORRECTION *c, double *rhs, double *x_prev,
                                                   double t, double dt, double dt_prev, _SYSTEM_EQUATION *system);
// Every step from the first full correction on that settled such rows, its
// right-hand side complete and the rotor placed at the step's position: the
// nodal rows of the conductors' nodes on sliding faces take out the part of
// the right-hand side along their null vectors there (face_null_vectors; n
// unknowns, the grid's from first_grid on). settle_rows formed those rows'
// change with the null vectors of the rotor's previous position, where a
// rotor conductor's face edges took other grid unknowns; n_w of such a node
// goes on across the face through the grid unknowns its face edges take at
// the step's position, and a right-hand side with a part along it has no
// solution. Below THETA 1 the rate a step leaves carries such a part into
// the next steps. Does nothing before the first correction, with
// PHI_OPTION or in the dielectric analysis.
void time_periodic_correction_balance_face_rows(_TIME_PERIODIC_CORRECTION *c, double *rhs, int n, int first_grid);
// The simplified anti-periodic correction of a linear sliding run below
// THETA 1 (no conductors or series on the faces, the rotor's unknowns kept):
// whether the corrected state's rows without rate are balanced against its
// corrected conductors, and that balance. The correction combines the
// conductors' unknowns; the rows without rate (air, grid) then take the
// change e that makes T (x + e) equal T before there, with T the step
// matrix where the corrected state stands and every other row fixed, so
// that the conductors' old level in the next step meets a field that fits
// their corrected currents (one more solve per correction). x: the corrected
// state, before: noted by time_periodic_correction_note_state.
bool simplified_correction_balances_rows_without_rate(const _TIME_PERIODIC_CORRECTION *c);
// Where it is not balanced: the guard of corrections that grow from one to
// the next (a warning, and the run's results marked as not converged).
void simplified_correction_watch_growth(_TIME_PERIODIC_CORRECTION *c, int step);
void simplified_correction_balance_rows_without_rate(_TIME_PERIODIC_CORRECTION *c, double *x,
                                                     _SYSTEM_EQUATION *system);
// Moving coils: the step's loads, made with its right-hand side, put the
// coils' supply terms (their load vectors and inductances) at the new
// positions, while the step's old level takes those of the old ones. Called
// after the correction and before the step's right-hand side is formed, this
// forms the settling's states with the old positions' terms, as the step's
// old level does; settle_rows then only adds them.
void time_periodic_correction_settle_rows_at_old_positions(_TIME_PERIODIC_CORRECTION *c, double *x_prev, double t,
                                                          double dt, double dt_prev, _SYSTEM_EQUATION *system);
// The simplified correction (TP_EEC_OPTION 1) of the dielectric analysis
// replaces x by (x_end + sign x_start) / 2, a state of the run's
// equations when the state before it is the same combination of the
// states before those two: the steps' memory of the old rate (the state
// before the previous one) is kept at the period's start (x: the start
// state, whose own memory the run's first step does not have) and with
// N_BACK at the kept solution, and combined once x is replaced (with
// N_BACK onto the kept memory). Nothing outside the dielectric analysis.
void time_periodic_correction_rate_memory_at_start(_TIME_PERIODIC_CORRECTION *c, const double *x);
void time_periodic_correction_keep_rate_memory(_TIME_PERIODIC_CORRECTION *c);
void time_periodic_correction_combine_rate_memory(_TIME_PERIODIC_CORRECTION *c);
// The phase corrections (TP_EEC_OPTION 3 or negative) of the dielectric
// analysis take out an offset of the phases that lasts from step to step
// (a per-phase mean, or the rotating components' drift, which is a
// standing offset in the phases' own frame), and the field's answer to it
// at rest: the state before the corrected one carries the same offset, so
// the steps' memory of the old rate (with N_BACK the memory kept with the
// kept solution) moves by the change the correction gave the state (after
// minus before, every unknown), and the old rate stays as the steps left it.
void time_periodic_correction_shift_rate_memory(_TIME_PERIODIC_CORRECTION *c, const double *before,
                                                const double *after);
// N_BACK: the solution the correction has just kept to correct
// and go on from at the period's end (null at the other steps).
const double *time_periodic_correction_kept_solution(const _TIME_PERIODIC_CORRECTION *c);
// N_BACK: true when the step just solved will be computed again after the
// correction of its period (the run reaches the correcting step); its
// record is then not stored, so that "solutions" holds each step once.
bool time_periodic_correction_repeats_step(int step);
// The stored step whose solution the k-th correction (k >= 1) changes:
// k period - offset. Placed back (N_BACK), a correction starts its next
// period at the kept solution (period N_CORRECT - N_BACK, offset 0), the
// correction of the phases' potentials on second-order edges (or of
// conductors meshed more than one element across) at the step it
// corrected, from the state computed again up to there (period N_CORRECT,
// offset N_BACK); not placed back, that correction starts its next period
// D = phase_period_delay steps after the step it corrected (period
// N_CORRECT + D, offset D). Period 0: no correction to replay.
// That three-phase correction on second-order edges under a periodic
// condition, whose second correction would otherwise come after the first
// electrical period, makes its first two over fewer steps F
// (three_phase_first_period_steps): early 2, early_period F + D.
struct CorrectionSpacing {
  long period = 0, offset = 0;
  long early = 0, early_period = 0;  // the first `early` corrections lie early_period apart
  // The stored step that correction k (from 1) acts on.
  long step(long k) const {
    return k <= early ? k * early_period - offset : early * early_period - offset + (k - early) * period;
  }
};
CorrectionSpacing time_periodic_correction_spacing(const _TIME_PERIODIC_CORRECTION *c);
// Whether a phase correction starts its next period some steps after the
// step it corrected (phase_period_delay of them): placed back, at that
// step, from the state computed again up to there.
bool phase_period_starts_at_corrected_step(const _TIME_PERIODIC_CORRECTION *c);
// The steps from a corrected step to the start of the next period: N_BACK
// when placed back, else waited between the corrections.
int phase_period_delay(const _TIME_PERIODIC_CORRECTION *c);
// Whether the three-phase correction takes the exact inverse of the turn of
// a lasting offset over the correction period rather than its first-order
// estimate (see time_periodic_correction_phase_maps.cpp): the correction of
// the phases' potentials on second-order edges under a periodic condition,
// not placed back.
bool three_phase_offset_exact(const _TIME_PERIODIC_CORRECTION *c);
// Whether that correction fits the conductors' decaying inner eddy currents
// beside the offset (three steps or more a period at THETA 2/3 and above,
// four from 0.6, on the means of neighbouring steps below 2/3).
bool three_phase_fits_decaying_mode(const _TIME_PERIODIC_CORRECTION *c);
// The steps of that correction's first two periods: fewer than N_CORRECT
// where its second correction would otherwise come after the first
// electrical period (see time_periodic_correction_phase_maps.cpp); else
// N_CORRECT.
int three_phase_first_period_steps(const _TIME_PERIODIC_CORRECTION *c);
// The steps of the correction period under way: N_CORRECT, or for the
// first two of that three-phase correction three_phase_first_period_steps.
int correction_period_steps(const _TIME_PERIODIC_CORRECTION *c);
// Whether a phase correction placed back below THETA 1 enters the first
// step computed again through the conductors' rates alone (the step lands
// the correction; see time_periodic_correction_phase_maps.cpp).
bool phase_correction_lands(const _TIME_PERIODIC_CORRECTION *c);
// Whether such a correction, placed back by one step under an antiperiodic
// condition, starts its next period two steps after the step computed
// again (phase_period_delay N_BACK + 2).
bool phase_period_waits_after_one_step_back(const _TIME_PERIODIC_CORRECTION *c);
// Whether the correction of the phases' potentials lists a conducting
// material meshed more than one element across (an edge that only its own
// elements share, three or more), read from the mesh once it is there; the
// solve and a post-processing-only rerun so place their records alike.
bool phase_conductors_meshed_across(const _TIME_PERIODIC_CORRECTION *c);
// The records "time_correction_solutions" holds after a whole run over the
// time loop of controls: the correction of period k (from 1) acts on the
// solution of step k period - offset and is made, and written, by the step
// N_BACK + 1 after that one; a run whose last step comes before it ends
// without that correction (its last steps stored as solved) and without
// any later one. 0 when N_BACK does not leave a period of steps.
long time_periodic_corrections_made(const _TIME_PERIODIC_CORRECTION *c, const TIME_CONTROLS *controls);
// Index maps. phi_index: the PHI_NODE unknowns in periodic runs and in
// anti-periodic sliding runs (null with the nodal gauge). The rotor map exists only in runs with sliding motion.
void set_correction_phi_index(_TIME_PERIODIC_CORRECTION *correction, int size, int no_nodes, _NODE *nodes);
// Without a tree gauge the correction of the dielectric analysis fixes the
// gauge of its edge correction by a spanning forest of the mesh's edges,
// whose unknowns it leaves alone (marked in phi_index, which must exist in
// the periodic form; the anti-periodic form, which corrects every unknown,
// gets an empty one here). The forest grows on the node groups that
// periodic partners (antiperiodic ones with the sign turned) and the edges
// without an unknown tie together, one edge per unknown; partner edges and
// the slave edges of nonconforming faces (QUAD_TRI 1) are checked to take
// their masters' node gradients. False where they do not, or with
// second-order edges: the forest is then not built and nothing is marked.
bool mark_correction_tree_edges(_TIME_PERIODIC_CORRECTION *correction, int size);
// The edges of the mesh's elements, each once (in address order).
std::vector<const _EDGE *> distinct_element_edges();
signed char *set_rotor_potential_index(int sign, int size, int no_elements, _V_ELEMENT *elements);
// The unknowns that the periodic start vector of an anti-periodic sliding run
// (TP_STEP below 0) keeps as they stand: the rotor's. The correction's map
// where it is the same (`shared` set: the correction owns it), else a new one.
signed char *periodic_start_rotor_index(int sign, int size, int no_elements, _V_ELEMENT *elements, bool *shared);
// The phase maps of TP_EEC_OPTION 3 and -k (size: unknowns of the step
// system): the current unknowns of the COIL series of each phase
// (SOURCE_CORRECTION non-zero), or in sliding runs the edge potentials of the
// elements of each phase's materials, slot s of phase U on the edge that the
// shift of phase U makes of the edge of slot s of phase 0; the orientation
// map (the sign with which each listed unknown enters) and the phase matrix.
// Built before the mesh reduction.
void set_polynominal_rotor_potential_index(_TIME_PERIODIC_CORRECTION *correction, int size, int no_elements,
                                           _V_ELEMENT *elements);
void set_polynominal_source_index(_TIME_PERIODIC_CORRECTION *correction, int size);
// The shift of phase U from phase 0, from the first cyclic condition and the
// first motion: a translation along the motion's axis or a rotation about z
// by `amount` (kind 0 none, -1 a rotation without a turning motion, where
// nothing matches); `sign` reverses the phase (three phases in an
// antiperiodic sector), `image_sign` is that of the cyclic condition's image.
struct PhaseShift {
  int kind = 0;
  int axis = 0;
  double amount = 0.0;
  int sign = 1;
  int image_sign = 1;
};
PhaseShift phase_shift(const _TIME_PERIODIC_CORRECTION *correction, int U);
void shift_point(const PhaseShift &shift, const double *in, double *out);
// +1 or -1 (relative direction, times the cyclic image's sign when the
// shifted reference needs the image, times the phase sign) when `edge` lies
// where the shift puts `reference`, else 0.
int check_polynominal_edges(const PhaseShift &shift, const _EDGE *edge, const _EDGE *reference);
// Stops the run when the phases of the source correction list unequal
// numbers of COIL series.
void check_phase_counts();
// What of the phase corrections the run asks for and this build cannot
// serve (null when it can).
const char *unbuilt_phase_correction();
void free_polynominal_index(_TIME_PERIODIC_CORRECTION *correction);
// Keeps the listed current unknowns of x before a period's correction.
// SOURCE_CORRECTION 2 on a mesh with source edges: afterwards moves the
// unknowns of the interface edges with the source potentials of the change,
// so that the reduced potential on the interface stays as it was.
void keep_listed_unknowns(_TIME_PERIODIC_CORRECTION *correction, const double *x);
void correct_source_edges(_TIME_PERIODIC_CORRECTION *correction, double *x);
// p = what the period's correction added to x, for the record: at the
// listed unknowns (option 3 leaves the axis components there) and the moves
// of the interface edges.
void applied_phase_change(_TIME_PERIODIC_CORRECTION *correction, const double *x);
// x as the phases of the potential correction take it: the field
// A + grad psi on each listed edge with the conductors' nodal potentials at
// its ends (x itself without them). The correction moves the edges only:
// the nodal potentials are fixed only up to what no field sees, which the
// solves carry from step to step, and a correction that moved them with
// their phases estimated that part as an offset too and made it grow.
const double *phase_field_state(_TIME_PERIODIC_CORRECTION *correction, const double *x);

// Replay: reads the next record (n_values doubles) into vectors[count - 1]
// and adds it to vectors[0 .. count - 2]. 0 at the end of the file, else 1.
int read_time_periodic_correrction(int n_values, int count, double **vectors);
// A run continuing from stored solutions starts with a zero correction.
int read_old_time_periodic_correrction(int n, double *v);
// Closes the replay's reading of "time_correction_solutions".
void close_time_periodic_correction_replay();

// Stops the run, naming the card or run kind, when the correction is asked
// for where this build cannot serve it. Called when the control input is read.
void refuse_unbuilt_time_periodic_correction();
// The simplified anti-periodic correction of a sliding run below THETA 1
// solved by passes of full solves (NON_LINEAR 3), where NON_LINEAR 1 would
// balance the air after each correction: stops. Beside a SUFCUR series it
// is decided once the mesh is read (mesh_read), from where the series lies.
void refuse_unbalanced_simplified_sliding_correction(const _TIME_PERIODIC_CORRECTION *c, bool mesh_read);
