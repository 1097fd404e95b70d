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

struct _SPARSE_MATRIX;
struct _CG_ITERATION;
struct _SYSTEM_EQUATION;
struct _NODE;
struct _V_ELEMENT;
struct TIME_CONTROLS;
struct _FFILE;

// The phase description of the phase corrections (TP_EEC_OPTION 3 or -k).
struct _POLYNOMINAL_INDEX {
  int no_phases;         // |TP_EEC_OPTION| (3 for option 3)
  int no_mat_ids;        // identifiers listed per phase
  int *prop_index;       // no_phases x no_mat_ids: phase j at j*no_mat_ids ...
  long long *elem_index; // source correction: the numbers of the source edges
  int no_slots;          // capacity of each phase's unknown list
  int no_source_edges;   // entries of elem_index
  long long **potential_index;  // per phase no_slots 0-based unknowns, -1 empty
  double *matrix0;       // no_phases x no_phases, row-major
  double *sum_solution;  // per-phase averages
  int source_correction; // 0 potentials of the rotor phases, else source currents (2: also source edges)
  double fundamental_frequency;  // Hz (option 3)
  int no_poles;          // option 3 (0 read as 1)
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
  double previous_norm2;   // option 3: squared norm of the previous correction
  int converged;           // option 3: 1 once the correction was given up
  _CG_ITERATION *cg_iteration;  // option 0: own copy of the solver controls
  _SYSTEM_EQUATION *equation;   // n = length of r, p, backward
};
extern _TIME_PERIODIC_CORRECTION *time_periodic_correction;  // null without correction
extern _FFILE *ffile_time_correction_solutions;

// Reads the phase cards that follow the time segments (TP_EEC_OPTION
// negative or 3) into a new phase description of the record.
void read_polynominal_TP_EEC();
// Weights c0..c3 of a record from its sign and n_correct.
void set_time_periodic_coefficients(_TIME_PERIODIC_CORRECTION *c);
// Completes the record before the first step: coefficients, vectors, the
// scratch file "time_correction_solutions" and, for option 0, the
// correction matrix on the system matrix's profile with its own solver
// controls and system record.
void set_time_periodic_correction(_SPARSE_MATRIX *system_matrix);
_SPARSE_MATRIX *create_time_periodic_matrix(_SPARSE_MATRIX *system_matrix);
void free_time_periodic_matrix(_SPARSE_MATRIX *matrix);
void free_time_periodic_correction();

// The linear part of the correction matrix from the step matrices R and T,
// each a value array on the system profile: M = c3 R, then M += c2 T with
// the rows of phi_index replaced by identity rows. Returns the last row
// factor used.
double set_linear_R_matrix_to_time_periodic_correction(_TIME_PERIODIC_CORRECTION *c, const double *R_values,
                                                       double dt);
void add_linear_T_matrix_to_time_periodic_correction(_TIME_PERIODIC_CORRECTION *c, const double *T_values);
// The same for the run's system right after its step matrices were written:
// R from "system_r_matrix", T from the system matrix's values.
void time_periodic_correction_step_matrices(_SYSTEM_EQUATION *system, double dt);

// One step: accumulates, and at the end of a period solves and applies the
// correction to x (the previous step's solution). t_previous is the time of
// the previous step, b a work vector of the step system's length. Returns 1
// when the time loop was moved back (N_BACK) and the step must end at once.
int time_periodic_correction_exec(double t_previous, double dt, double dt_prev, double *x, double *b,
                                  _SYSTEM_EQUATION *system, TIME_CONTROLS *controls);
// The simplified and phase corrections (option != 0); b is not used.
int simplified_time_periodic_correction_exec(double t_previous, double dt, double *x, double *b,
                                             _SYSTEM_EQUATION *system, TIME_CONTROLS *controls);

// N_BACK: moves the time loop's time and step counters back by `steps`
// steps of dt; the loop then computes them again.
void move_time_loop_back(int steps, double dt, TIME_CONTROLS *controls);

// The rotating transformation of angle theta into matrix0 (3 x 3).
void set_rotating_transformation(double *matrix0, double theta);
// The fixed +-1 matrix of the k-phase correction: row r holds -1 in the
// columns c < r and +1 in the columns c >= r.
void set_k_phase_matrix(double *matrix0, int k);

// Index maps. phi_index: the PHI_NODE unknowns in periodic runs (null with
// the nodal gauge). The rotor map exists only in runs with sliding motion.
void set_correction_phi_index(_TIME_PERIODIC_CORRECTION *correction, int size, int no_nodes, _NODE *nodes);
signed char *set_rotor_potential_index(int sign, int size, int no_elements, _V_ELEMENT *elements);

// Replay: reads the next record (n_values doubles) into vectors[count - 1]
// and adds it to vectors[0 .. count - 2]. 0 at the end of the file, else 1.
int read_time_periodic_correrction(int n_values, int count, double **vectors);
// A run continuing from stored solutions starts with a zero correction.
int read_old_time_periodic_correrction(int n, double *v);
// Closes the replay's reading of "time_correction_solutions".
void close_time_periodic_correction_replay();

// Stops the run when it has circuits: their terms of the correction matrix
// and their currents among the unknowns left alone are not built.
void refuse_circuit_terms_of_correction();
// Stops the run, naming the card or run kind, when the correction is asked
// for where this build cannot serve it. Called when the control input is read.
void refuse_unbuilt_time_periodic_correction();
