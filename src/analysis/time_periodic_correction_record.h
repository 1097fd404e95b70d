// The record of the time-periodic correction of transient runs, the scratch
// file of its correction vectors and the move of the time loop back (N_BACK):
// what the full and the simplified corrections share.
#pragma once

struct _SPARSE_MATRIX;
struct _CG_ITERATION;
struct _SYSTEM_EQUATION;
struct TIME_CONTROLS;
struct _FFILE;
struct _CORRECTION_SCRATCH;

// One variable of a source edge: an unknown of the edge (kind A_EDGE) or a
// source term (kind A_EDGE_SOURCE), with its coefficient.
struct _SOURCE_EDGE_TERM {
  int no;
  int type;
  double coefficient;
};

// The phase description of the phase corrections (TP_EEC_OPTION 3 or -k).
struct _POLYNOMINAL_INDEX {
  int no_phases;         // |TP_EEC_OPTION| (3 for option 3)
  int no_mat_ids;        // identifiers listed per phase
  int *prop_index;       // no_phases x no_mat_ids: phase j at j*no_mat_ids ...
  long long *elem_index; // source correction: no_source_edges + 1 starts of each source edge's terms
  _SOURCE_EDGE_TERM *edge_terms;  // the variables of the source edges (kept across the mesh reduction)
  double *edge_moves;              // per edge term: what the last correction added to its unknown
  int no_slots;          // capacity of each phase's unknown list
  int no_source_edges;   // entries of elem_index
  long long **potential_index;  // per phase no_slots 0-based unknowns, -1 empty
  double *matrix0;       // no_phases x no_phases, row-major
  double *sum_solution;  // per-phase averages
  double *before;        // no_phases x no_slots: the listed unknowns before a period's correction
  int source_correction; // 0 potentials of the rotor phases, else source currents (2: also source edges)
  double fundamental_frequency;  // Hz (option 3)
  int no_poles;          // option 3 (0 read as 1)
  // Potential correction beside conductors with nodal potentials: the
  // phases take the field A + grad psi of each listed edge, whatever the
  // split of a conductor's field between its edges and nodes. Per listed
  // edge unknown fold_edge[k], the nodal unknowns fold_nodal[fold_heads[k]
  // .. fold_heads[k + 1]) at its ends and what a unit of each adds to the
  // edge unknown's share of that field; folded_x: the state so folded.
  int no_fold_edges;
  long long *fold_edge;
  long long *fold_heads;
  long long *fold_nodal;
  double *fold_value;
  double *folded_x;
  // N_BACK: the period's end state, which the correction is formed on
  // before its change is placed onto the kept solution.
  double *end_state;
  // Whether a conducting phase material is meshed more than one element
  // across (phase_conductors_meshed_across): 0 not yet known, 1 no, 2 yes.
  int meshed_across;
};

struct _TIME_PERIODIC_CORRECTION {
  int n_correct;  // steps per correction period
  int sign;       // +1 periodic, -1 anti-periodic
  int n_back;     // steps the corrected solution is placed back
  double c0, c1;  // weights of the period's first and last right-hand sides
  double c2, c3;  // weights of T and R in the correction matrix
  _SPARSE_MATRIX *matrix;  // option 0: the correction matrix
  double *r;               // right-hand side of the correction system
  double *p;               // the correction
  double *backward;        // n_back != 0: the solution n_back steps before the period's end
  double *p2;              // option 3: scaled component vector
  signed char *phi_index;  // 1 for the unknowns the full correction leaves alone
  signed char *rotor_potential_index;  // rotor or phase-sign map, or null
  int step_count;          // steps counted in the current period
  int option;              // TP_EEC_OPTION
  _POLYNOMINAL_INDEX *polynominal_index;
  double previous_norm2;   // phase corrections: squared norm of the previous correction
  double largest_norm2;    // phase corrections: the largest squared norm so far
  int converged;           // phase corrections: 1 once the correction was given up
  int corrections_made;    // phase corrections: corrections made so far
  _CG_ITERATION *cg_iteration;  // option 0: own copy of the solver controls
  _SYSTEM_EQUATION *equation;   // n = length of r, p, backward
  _CORRECTION_SCRATCH *scratch; // the run's work vectors and the settling state after a correction
  int grid_hat_vectors;     // 1: conductors' face nodes off the grid positions balance along the grid's hats
};
extern _TIME_PERIODIC_CORRECTION *time_periodic_correction;  // null without correction
extern _FFILE *ffile_time_correction_solutions;

// The time segment (index into controls->segments) that holds step (from 1)
// and the step's place in it (from 1); -1 past the last segment, whose
// count then goes on (without segments: the step itself).
int locate_time_step(const TIME_CONTROLS *controls, int step, int *in_segment);
// The last step of the time loop over controls' segments (0 without any).
long last_time_step(const TIME_CONTROLS *controls);
// N_BACK: moves the time loop's time and step counters back by `steps`
// steps, each of the length of its own time segment (dt past the table);
// the loop then computes them again.
void move_time_loop_back(int steps, double dt, TIME_CONTROLS *controls);
