// The residual that theta steps of sliding runs carry.
//
// A row without conductivity (air, iron, stranded windings, the grid
// unknowns of sliding faces) has no rate term: the theta step solves
//   theta K_n x_n = theta f_n + (1 - theta) (f_{n-1} - K_{n-1} x_{n-1})
// there, so that whatever residual the previous step's solve left in such a
// row is carried into the next step. Without motion K keeps its null space
// (the gradients outside the conductors) and the carried residual lies in
// its range. With sliding faces K_n couples the moving side at another
// position: a residual that lay in the range of K_{n-1} need not lie in the
// range of K_n, and the ungauged step then cannot solve below that part (it
// stalls just above its tolerance, or breaks down where the right-hand side
// is small, as near the zero of a supply voltage). The part the solver left
// is therefore not carried: the next step takes (1 - theta) / theta of the
// previous step's residual out of its right-hand side, in every row of the
// field (edges, nodal potentials, grid). With
// T = theta K + C / dt and R = C / dt - (1 - theta) K (K at the faces'
// previous position in both) the old level R x_{n-1} less that part is
//   C x_{n-1} / (theta dt) - (1 - theta) / theta b_{n-1}:
// the same as from an exact solve, without the stiffness at the previous
// position. Taken out of the rows without rate alone, the rows with a rate
// beside them (the conductors' edges on a face and their nodal potentials)
// kept theirs, and what was left was no longer orthogonal to the null
// vectors that run through the grid at the new position (gradients of the
// grid's node functions, reaching the conductors' nodes on the face): the
// solves stalled, and their unsolved part grew from step to step.
#pragma once

#include <functional>
#include <vector>

#include "analysis/conductor_potential_gradients.h"

struct _SYSTEM_EQUATION;
struct _SPARSE_MATRIX;

// The field unknowns (1) among the first m unknowns: the edge potentials
// of the volume elements in memory.
void mark_field_unknowns(std::vector<signed char> &field, int m);
// Among the field unknowns (field[i] 1) of the step matrix T with rate
// matrix R: those whose diagonal of theta R + (1 - theta) T vanishes set
// rows[i] to 1, the others with_rate[i] (when given); both already sized.
void mark_field_rows_by_rate(const _SPARSE_MATRIX *T, const _SPARSE_MATRIX *R, const std::vector<signed char> &field,
                             std::vector<signed char> &rows, std::vector<signed char> *with_rate = nullptr);
// The rows of the step system without a rate term (1), from the diagonal of
// theta R + (1 - theta) T; all zero at theta 1 (nothing is carried). The
// grid unknowns of sliding faces count as such rows. with_rate, when given,
// marks the field rows that have one (the edges of conductors). The field
// rows are those of field_rows when given (marked while the whole mesh was
// in memory: runs that drop the elements whose matrices do not change
// before the time loop keep none of them at the steps), else those of the
// elements in memory.
void mark_rows_without_rate(_SYSTEM_EQUATION *system, double dt, std::vector<signed char> &rows,
                            std::vector<signed char> *with_rate = nullptr,
                            const std::vector<signed char> *field_rows = nullptr);

// The rows of the field among the system's: the edge unknowns and nodal
// potentials of the elements in memory, and the grid unknowns of sliding
// faces (not the unknowns of circuits and networks).
void mark_field_and_nodal_rows(const _SYSTEM_EQUATION *system, std::vector<signed char> &rows);

// The state for one run, kept by the time loop.
struct _CARRIED_RESIDUAL {
  std::vector<signed char> rows;  // rows without a rate term
  std::vector<signed char> dropped;  // rows of the field: edges, nodal potentials, grid
  ConductorGradients gradients;   // null vectors of the conductors' nodal potentials
  std::vector<double> residual;   // the last solve's residual b - T x
  std::vector<double> solved;     // the solution it belongs to
  std::vector<double> work;
  std::vector<double> level;     // the step matrix times the previous solution
  int step = -1;                  // the step it belongs to; -1 none
  // A solution that the time-periodic correction keeps to go on from later
  // (N_BACK), with the residual of its solve.
  std::vector<double> kept_residual, kept_solved;
  // The old level of the first step's rows without rate (see
  // start_level_of_rows_without_rate); started: a step was formed.
  std::vector<double> start_level;
  bool started = false;
  // The field unknowns marked while the whole mesh was in memory, for the
  // check of the start's balance (empty: nothing to check).
  std::vector<signed char> start_field;
  // Scratch of the steady-current steps that solve for the change of the
  // vector potential (transient_step.cpp), kept so that a step allocates
  // nothing once the first has sized it.
  std::vector<double> change_base, change_work, change_reference, change_level;
};

// Theta steps (theta < 1) of sliding runs, linear or by Newton.
bool carried_residual_applies();
// After a rebuild of the step matrices.
void carried_residual_rows(_CARRIED_RESIDUAL &carried, _SYSTEM_EQUATION *system, double dt);
// After the step's solve: M the matrix solved and rhs the right-hand side as
// the solver left them (scaled in place when M is scaled), x the solution.
void keep_step_residual(_CARRIED_RESIDUAL &carried, int step, _SPARSE_MATRIX *M, const double *rhs, const double *x,
                        int n);
// Newton steps: after the iteration, the residual of the step's equations
// at the converged x (none kept when it did not converge).
void keep_newton_step_residual(_CARRIED_RESIDUAL &carried, int step, bool converged, _SYSTEM_EQUATION *system,
                               double *x, double time, double dt);
// The solution x (n values), kept to be solved on from later, keeps the
// residual of its solve, when that is the last one kept.
void keep_residual_of_kept_solution(_CARRIED_RESIDUAL &carried, const double *x, int n);
// Linear theta steps: whether the step's right-hand side rhs (n values) is
// zero to the rounding of the terms it was formed from, measured by the
// step matrix M times the previous solution, which x holds on entry; if so
// x is set to zero, its residual (rhs) kept for the next step and ratio set
// to |rhs| / |M x_prev|. At theta 1/2 a source
// that is on from the first step leaves the rows without rate ringing: the
// field is twice the static one at every other step and zero at the steps
// between, whose new loads and carried old level cancel. What is left of
// them is rounding, which need not lie in the range of the matrix at the
// rotor's new position: no solver meets a residual relative to it. Such a
// step's solution is zero (its residual far within ICCG_CONV of the
// cancelled terms).
bool zero_cancelled_step(_CARRIED_RESIDUAL &carried, int step, _SPARSE_MATRIX *M, const double *rhs, double *x, int n,
                         double *ratio);

// At the next step, before its grid rows are formed: takes (1 - theta) /
// theta of the kept residual out of every row of the field (dropped) in
// rhs, when x_prev is the solution of the step before (not moved by a
// correction or a step back) or the solution kept above. After a time-periodic correction x_prev is the
// uncorrected state whose old level the rows without rate take.
void drop_carried_residual(_CARRIED_RESIDUAL &carried, int step, const double *x_prev, double *rhs, int n);

// A consistent start. A run that starts from the field 0 with its sources
// on (magnets) does not start from a state whose rows without rate are in
// balance: the first step's old level leaves (1 - theta) f0 there, which
// later steps carry on by -(1 - theta) / theta, and whose grid rows, formed
// at the rotor's start position, need not lie in the range of the matrix at
// its next one (the solves stall there). The first step of such a run
// therefore takes no old level in those rows: they solve K x = f at the
// step's new time, as from a start in balance (a static field), and every
// later step carries nothing but the residual of its solve. The rows with a
// rate (the conductors) keep their start 0 and their old level.
//
// Runs whose sources are off the faces at the start carry their start
// as unslid runs do (its grid rows take no old loads, and their solves
// meet the tolerance), so that they keep the steps of the same model
// without sliding faces; only a start whose sources load the faces' grid
// (magnets on a face) is taken out.
//
// Before the first step's right-hand side is formed (x_prev the start,
// t_old its time; faces_loaded: the sources load the faces' grid at t_old,
// asked for at the first step only): whether the start level is to be
// taken out (the first step of a theta step of a sliding run from a start
// of all zeros with the faces loaded), and if so the old level of the
// sources in the rows without rate, kept.
bool start_level_of_rows_without_rate(_CARRIED_RESIDUAL &carried, const double *x_prev, double t_old, double dt,
                                      int n, const std::function<bool()> &faces_loaded);
// After the right-hand side is formed (the grid rows' old loads are left
// out by the caller): takes the kept level out of rhs, the conductors'
// nodal rows taking its divergence.
void take_out_start_level(_CARRIED_RESIDUAL &carried, double *rhs, int n);

// An unbalanced start. Where nothing conducts, a theta step below 1 solves
//   theta (H x1 - f1) + (1 - theta) (H x0 - f0) = 0,
// so that a start x0 whose rows without rate are out of balance
// (H x0 - f0 not 0 there) leaves the steps alternating about the balanced
// field by -(1 - theta) / theta per step: undamped at theta 1/2, halving at
// 2/3. A run from the field 0 (no initial data) with sources already on at
// its start time (magnets, coils on a direct current, a time function not
// zero at the start) is such a start: it is warned of once, at the first step.
//
// In transient_initial, before the mesh is reduced: keeps the field
// unknowns in field (the edges, and the nodes of the reduced scalar
// potential) when a theta step below 1 starts from x0 all zero (total
// values), else clears it.
void keep_start_field_rows(std::vector<signed char> &field, const double *x0, int total);
// At the first step, before its right-hand side is formed (x_prev the
// start, t_old its time, t the step's; balanced: the start level of the
// rows without rate is taken out, as for sliding runs with magnets on a
// face): warns when the loads of the sources at t_old in the rows without
// rate exceed rounding beside the loads at t_old and t (naming the nodal
// forces and the mechanical systems' forces, which follow the field round
// the bodies, when the run takes them). Returns the ratio
// of the two (0 when the start is balanced or nothing is checked).
double warn_unbalanced_start(_CARRIED_RESIDUAL &carried, _SYSTEM_EQUATION *system, const double *x_prev, double t_old,
                             double t, double dt, bool balanced);
