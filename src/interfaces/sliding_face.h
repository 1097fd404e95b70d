// Sliding faces: the surfaces across which a rotor mesh slides against the
// stator mesh. A face is the extrusion of a base line (a polyline in the
// plane across the motion; the (r, z) half-plane of a rotating face) along
// the moving direction; it repeats with the pitch of its periodic condition
// and carries a regular grid of `division` positions per pitch. The grid
// unknowns live on that grid; every mesh edge on the face, on either side,
// is a weighted sum of them at the edge's present position.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "dofs/potential.h"

struct _NODE;
struct _EDGE;
struct _V_ELEMENT;
struct _CYCLIC;
struct _MESHED_MODEL;
struct LINE;
struct _FFILE;
struct _MOTION;
struct _SPARSE_MATRIX;

// One collected edge of a face: its number and its start and end node.
// The most grid positions per pitch a face may have (DIVISION, SLIDE_NDIV):
// the grid carries DIVISION unknowns on every line across the face, and far
// finer grids than any mesh along a face would only size allocations that
// the machine cannot hold.
constexpr int kMaxFaceDivision = 1000000;

struct _SLIDING_INPUT_EDGE {
  int number;
  _NODE *start, *end;
};

// Where one mesh edge lies on its face.
struct _SLIDING_EDGE_POSITION {
  _EDGE *edge;
  int start_point, end_point;           // base-line point under each node, -1 none
  double start_position, end_position;  // along the motion (m, or rad on a rotating face)
  double start_distance, end_distance;  // in the base plane from the first base-line point
};

struct _SLIDING_NODE_POSITION {
  _NODE *node;
  int point;
  double position;
  double distance;
};

// The edges of one side of one face.
struct _SLIDING_EDGES {
  int no_edges;
  int no_nodes;
  _SLIDING_EDGE_POSITION *edges;
  _SLIDING_NODE_POSITION *nodes;
  _MESHED_MODEL *model;
  int no_variables;
  int no_variables0;
  int no_variables2;
  _POTENTIAL *potentials;
  _VARIABLE *variables;
  _VARIABLE *variables0;
  _VARIABLE *variables2;
};

// A base-line point: (a, b, s) in the base plane (see base_plane_coordinates).
struct _BASE_LINE_POINT {
  double a, b, s;
};

struct _SLIDING_FACE {
  int number;  // 1-based position in its set
  int division;
  int no_edges;  // collected edges; after the chain is built, segments of the base line
  int no_moving_direction_edges;
  int direction;  // translating face: 0, 1, 2 (x, y, z)
  double pitch;   // translating face: shift length (m); rotating face: angle (rad)
  double delta;   // pitch / division
  int mat_id;
  int moving_direction_mat_id;
  _SLIDING_INPUT_EDGE *edges;
  _SLIDING_INPUT_EDGE *moving_direction_input_edges;
  _BASE_LINE_POINT *line_nodes;  // no_edges + 1 points
  _BASE_LINE_POINT *moving_direction_line_points;
  _VARIABLE *variables;
  _VARIABLE **h_variables;  // per base-line point: D grid edges along the motion (null row: none)
  _VARIABLE **v_variables;  // per segment: D + 1 grid edges along the base line (entry D the wrap entry)
  _VARIABLE **node_variables;
  int first_point_edges;
  int last_point_edges;
  double fitness;
  LINE *line;  // no_lines input lines (line input)
  int no_lines;
  int *no_division_on_lines;
  int first_point_on_axis;
  int last_point_on_axis;
  int mesh_no;
  _SLIDING_EDGES *fixed_edges;
  _SLIDING_EDGES *moving_edges;
  int circulating;
  int no_added_unknowns;
  _CYCLIC *cyclic;
  int periodic_sign;  // 0 not periodic, +1 periodic, -1 anti-periodic wrap of the base line
  int no_unknowns_on_slide;
  int *disconnect_sliding_variables;
  int *uncovered_sliding_variables;  // per grid unknown: 1 = over a part of the face a side's elements leave open
  int with_node_variables;
  int nonconformal;
  double previous_displacement;  // where the side's edges were placed last
};

struct _SLIDING_FACES {
  int no_faces;
  _SLIDING_FACE *faces;
  int no_added_unknowns;
  int no_added_non_zeros;
  int line_input;
  int nonconformal;
  int first_unknown;  // unknowns that existed when the grid unknowns were numbered
};

extern _SLIDING_FACES sliding_faces;

// ---- records and input -------------------------------------------------

// Appends k zeroed faces (cyclic, fitness set) and returns the first new one.
_SLIDING_FACE *append_sliding_faces(_SLIDING_FACES &faces, int k, _CYCLIC *cyclic, double fitness);
// Releases every face and its tables; the set becomes empty.
void free_sliding_faces(_SLIDING_FACES &faces);
// The sliding-face cards that follow one CYCLIC card (sliding runs only):
// appends the face of a positive SURFACE_MAT_ID or reads the listed faces
// (-1). A negative pitch, a zero grid step, DIVISION 0 or a grid along
// moving-direction line elements stops the run at the card.
void read_sliding_face_cards(int mat_id, int division, double fitness, _CYCLIC *cyclic, int slide_option);
void read_sliding_line_input(int line_input);
// Hands the card readers above to the boundary-condition section and the
// face block's writer and reader to the binary mesh file.
void install_sliding_face_services();

// The face block of the binary mesh file: written (the moving sides and the
// edge arrays are released), and read back into the faces the control input
// made, every count and index checked against them and the meshes.
void output_sliding_face_block(_FFILE *file, _SLIDING_FACES &faces);
void input_sliding_face_block(_FFILE *file, _MESHED_MODEL *first, _SLIDING_FACES &faces);

// ---- edges and geometry ------------------------------------------------

// Pitch (signed shift length along the first nonzero component, or the
// angle) and direction of a face's periodic condition; false when the
// condition gives no pitch (no record, no shift, a kind without a pitch).
bool sliding_pitch(const _CYCLIC *cyclic, double *pitch, int *direction);
// (a, b, s) of a position on a face of the given condition kind and direction.
_BASE_LINE_POINT base_plane_coordinates(const double xyz[3], int kind, int direction);

void clear_count_sliding_faces_edge_nos(_SLIDING_FACES &faces);
int count_sliding_faces_edges(_SLIDING_FACES &faces, int mat_id, unsigned mesh_no);
void allocate_sliding_faces_edges(_SLIDING_FACES &faces, unsigned mesh_no);
void add_sliding_edges(_SLIDING_FACES &faces, int mat_id, int number, _NODE *start, _NODE *end, unsigned mesh_no);
// Base line, pitch, step and periodic sign of every face (the collected
// edges are released).
void set_sliding_face(_SLIDING_FACES &faces);
// Grids along the moving direction given by line elements (DIV_OPTION,
// nonconforming faces): the chain of the face's moving-direction edges
// gives its grid positions (one per edge; division becomes their count).
// They must run once over a pitch from the start of the grid.
void set_sliding_face_moving_direction_by_edges(_SLIDING_FACES &faces);
// Faces given by input lines (LINE_INPUT): each face's edges are the edges
// of mesh MESH_NO (0 the first) that lie on its lines, turned along them;
// a face whose lines hold no edge stops the run.
void get_sliding_edge_from_line(_MESHED_MODEL *first, _SLIDING_FACES &faces);
// The smallest base-line point within the tolerance of the position in the
// base plane, -1 when none.
int position_in_base_plane(const double xyz[3], const _SLIDING_FACE *face);
// 1-based position of the first face whose base line holds all n nodes, 0 none.
int on_sliding_faces(_SLIDING_FACES &faces, _NODE **nodes, int n);
void edge_position_in_sliding_face(_EDGE *edge, _SLIDING_EDGE_POSITION *p, const _SLIDING_FACE *face);

// ---- grid unknowns -----------------------------------------------------

// Numbers the grid unknowns of every face after no_unknowns, fills the row
// tables and the counts; returns the new total.
int set_variables_to_sliding_faces(int no_unknowns, _SLIDING_FACES &faces);
// Offset of a 0-based unknown index within its face's unknowns (0 when out of range).
int get_defined_varable_no(const _SLIDING_FACES &faces, const _SLIDING_FACE *face, int index);

// ---- edge potentials ---------------------------------------------------

// The potential of one edge at the given displacement along the motion,
// built with add_variable_to_potential (null when every weight is 0).
_POTENTIAL *get_potential_of_sliding_edge(const _SLIDING_FACES &faces, const _SLIDING_FACE *face,
                                          const _SLIDING_EDGE_POSITION *p, double displacement, int *counter);

// ---- sides ---------------------------------------------------------------

// Builds the model's side of every face: the model's edges on the face that
// carry no given potential, with their positions; the side is the moving
// one when the model is the face's mesh (MESH_NO), the fixed one otherwise.
// The end-point flags of the grid follow the axis and the fixed edges.
void set_edges_to_sliding_face(_MESHED_MODEL *model, _SLIDING_FACES &faces);
// The displacement of a face under a motion: the angle (rad) of a rotating
// motion, else its component along the face's direction; 0 without motion.
double sliding_face_displacement(const _SLIDING_FACE *face, const _MOTION *m);
// Gives every edge of the fixed (side nonzero) or moving side of every face
// its potential at the face's relative displacement (with keep_displacement
// at the displacement of the previous call) and keeps the potentials in the
// side's own blocks. The fixed side also marks the grid unknowns no fixed
// edge uses (disconnect_sliding_variables).
void set_potentials_to_edges_on_sliding_faces(_SLIDING_FACES &faces, int side, bool keep_displacement);
// Releases the moving sides' potential blocks.
void free_sliding_edge_potentials(_SLIDING_FACES &faces);

// ---- parts of a face that a side's elements leave open --------------------
// A region without elements that reaches a sliding face makes the face there
// a part of the mesh's outer boundary, where the far boundary condition
// holds. The element faces of both sides on every sliding face are
// collected once (from the volume elements along the faces).
void collect_sliding_face_cover(const _SLIDING_FACES &faces);
// A = 0 (FAR_BOUNDARY_CONDITION 0): each placing of the moving side marks
// the grid unknowns that lie, at that displacement, over a part one side
// leaves open or on its border (uncovered_sliding_variables); they are held
// at zero like the unknowns no fixed edge uses.
void mark_uncovered_sliding_variables(const _SLIDING_FACES &faces, _SLIDING_FACE &f, double displacement);
// The natural condition (FAR_BOUNDARY_CONDITION 1): over a part the fixed
// side leaves open the grid unknowns are the unknowns of that boundary, so
// the moving side's edges there take them as they are. The fixed side's
// call frees them from the disconnect marks; each placing of the moving side
// then marks, to be held, those no moving edge uses at that displacement.
// Over a part only the moving side leaves open the fixed edges use the grid
// unknowns as everywhere else (nothing to mark).
void free_fixed_side_open_sliding_variables(const _SLIDING_FACES &faces, _SLIDING_FACE &f);
void mark_unused_open_sliding_variables(const _SLIDING_FACES &faces, _SLIDING_FACE &f);
// Whether grid unknown j (0-based within the face) is held at zero at the
// present position: no fixed edge uses it, or a side leaves it open.
bool sliding_variable_held(const _SLIDING_FACE &f, int j);

// ---- nodal forces across a face --------------------------------------------
// Whether the nodal forces of a face's two meshes are linked across it (see
// ACROSS_FACE_LINK): a conforming face that repeats by a shift or a turn.
// The face nodes are placed by the base-line points of the sides' edges.
bool sliding_face_links_forces(const _SLIDING_FACES &faces, const _SLIDING_FACE &f);
// The links of every such face at the meshes' present position (global node
// numbers; installed for the nodal forces by install_sliding_face_services).
struct ACROSS_FACE_LINK;
void sliding_face_force_links(const _SLIDING_FACES &faces, std::vector<ACROSS_FACE_LINK> &links);

// ---- the sliding block of a system matrix ---------------------------------
// The block (on M->next) holds the rows of the grid unknowns after M's own N
// rows, over the tails of M's arrays; its profile and values are rebuilt at
// every position of the rotor.

// Entries of the block at the present edge potentials (one diagonal per row
// included), with the node unknowns of the POTENTIAL card's gauge.
int sliding_face_matrix_count(int N);
// Numbers the grid unknowns after N, places both sides at the start
// position, stores the block's entry count in no_added_non_zeros; returns
// the number of grid unknowns.
int set_sliding_matrix_initial(int N);
// Rebuilds the block's profile from the elements along the faces; a profile
// beyond the reserve of M's arrays stops the run.
_SPARSE_MATRIX *sliding_face_matrix_profile(_SPARSE_MATRIX *M);
// Adds factor times the h-terms of the linear elements along the faces
// (read from the element h-matrix stream) into the block, zeroing it first
// when clear is nonzero: the block is P^T K P over every pair that involves
// a grid unknown, P the edge potentials.
_SPARSE_MATRIX *assemble_sliding_face_h_matrix(_SPARSE_MATRIX *M, double factor, int clear);
// The time-periodic correction's variant: adds into the block as it stands
// (the caller has made its profile hold the present couplings). Without
// marks every value is taken times factor; with marks (one byte per
// unknown, nonzero for the rotor's unknowns, whose solution repeats itself
// where the rest changes sign) an entry in a rotor unknown's row takes the
// whole value and the others factor times it, both triangles written (M
// keeps its upper values).
// which: all linear elements on the faces, all but the conducting elements
// of a rotor mesh, or those alone.
enum class SlidingFaceElements { all, but_rotor_conductors, rotor_conductors };
_SPARSE_MATRIX *assemble_sliding_face_h_matrix_in_time_periodic_correction(
    _SPARSE_MATRIX *M, double factor, const signed char *marks,
    SlidingFaceElements which = SlidingFaceElements::all);
// The full time-periodic correction below THETA 1 beside a rotor's
// conductor on a face: the stiffness loads of the face rows of the rotor's
// conducting elements (their h-terms times the element's values on x, all
// columns). At the period's start: keeps them and adds them, tested with the
// present potentials, into load (n rows). At the correcting step: keeps
// that position's potentials of those rows. At the period's end: adds into
// r -w times the loads on x tested with the present potentials, and w times
// the change of the loads from the start's, tested with the correcting
// position's.
void keep_rotor_conductor_face_loads(const double *x, int n, double *load);
void map_rotor_conductor_face_loads_at_correcting_position();
void add_rotor_conductor_face_load_change(const double *x, int n, double w, double *r);
// The time-periodic correction: the motion terms of moving conductors along
// the faces (steady-current runs), which the h assembly adds to a step's
// block, into M's block as it stands, weighted as the variant above weights
// the h-terms; the unknowns the correction leaves alone (left_alone, one
// byte per unknown up to left_alone_size; may be null) take none.
void add_sliding_motion_correction_terms(_SPARSE_MATRIX *M, double factor, const signed char *marks,
                                         const signed char *left_alone, int left_alone_size);
// Resets the block (no values; block_factor -1), zeroing it when clear is set.
_SPARSE_MATRIX *assemble_sliding_face_c_matrix(_SPARSE_MATRIX *M, double, double, int clear);
// Identity rows for the grid unknowns no fixed-side edge uses.
void set_sliding_disconnect_rows(_SPARSE_MATRIX *M);
// Asymmetric systems: the block's upper values := its lower values. The
// block of a static, transient or AC step (h-terms, conductors' terms,
// identity rows) is symmetric but for the motion terms of moving
// conductors along the faces (steady-current runs), which the h assembly
// adds with them; the step's callers form its lower values alone and mirror
// them before the element terms of an iteration follow. motion: the factor
// that the block's h-terms carry now (1 as assembled, theta in T's block of
// a transient step, -(1 - theta) in R's block), by which the motion terms'
// asymmetric part is restored in the upper values. So is that of the
// conductors' terms of the step (add_sliding_conductor_skew), whole.
void mirror_sliding_block(_SPARSE_MATRIX *M, double motion);
// The asymmetric part of the terms of the conductors along the faces in M's
// block at the present step (steady-current runs with PHI_OPTION: the node
// rows take the rate of a face edge, the edge rows the node's potential):
// begun anew at each step, then its lower value less its upper value added
// per block entry p (an index into M's arrays).
void clear_sliding_conductor_skew(const _SPARSE_MATRIX *M);
void add_sliding_conductor_skew(const _SPARSE_MATRIX *M, long p, double lower_less_upper);
// One position: the moving side's potentials, the profile and the h-terms of
// T's block; R's block (when R has one) takes the profile and is reset.
void set_sliding_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R);

// Conducting elements with an edge on a face, and thin-conductor sheets
// with an edge on a face: their conductivity couplings that involve a grid
// unknown, which the stored system cannot hold.
bool sliding_face_conductors_present();
// The unknowns of each thin-conductor sheet along the faces (its edges' and
// nodes' variables at the present position), one sheet a call.
void sliding_sheet_unknowns(const std::function<void(const std::vector<int> &)> &visit);
// Steady-current runs: whether a conductor of a moving regular mesh lies
// along a face; its motion terms' couplings that involve a grid unknown
// (pair(row, column), term(row, column, value)), through the present
// potentials. The h assembly of the block adds them.
bool sliding_conductor_motion_present();
void sliding_conductor_motion_pairs(int N, const std::function<void(int, int)> &pair);
void sliding_conductor_motion_terms(int N, const std::function<void(int, int, double)> &term);
// Transient runs, before the moving side leaves the previous position: the
// local values of those elements on the previous solution (null: none).
void keep_sliding_conductor_old_values(const double *x_old);
// The rate over the step just solved of local edge i of element e, when e
// conducts along a face and the edge lies on it: the edge's value on x where
// the faces stand now less its value at the step's start where they stood
// then (kept above), over dt. False for any other edge, or when no start
// was kept.
// A conductor moving on its regular mesh (steady-current runs) adds its
// motion terms there, U (a - a_w) at the THETA mean of x and x_prev (the
// step's start solution), each value read where the faces stood at its own
// step: the whole moving-frame rate of the edge in its current.
bool sliding_conductor_face_edge_rate(const _V_ELEMENT *e, int i, const double *x, const double *x_prev, double dt,
                                      double *rate);
// While held, keep_sliding_conductor_old_values keeps nothing: an old level
// evaluated at another state than the step's own (the time-periodic
// correction's settling) leaves the step's kept values and rates alone.
void hold_sliding_conductor_old_values(bool hold);
// The time-periodic correction with N_BACK: after the step whose solution is
// kept, the values and rate that step started from are kept; going back to
// it puts them back, so that the step computed again from the kept solution
// starts from the same rate as the step after it did (below THETA 1).
void keep_sliding_conductor_rewind_state();
void restore_sliding_conductor_rewind_state();
// The simplified time-periodic correction below THETA 1 (when it corrects
// the rotor's unknowns as well): the corrected state is the mean of the
// solved state x_uncorrected (n values) and the period's start, the start
// taken times stator_sign in the stator's conductors and rotor_sign in a
// rotor's; the rate there is the mean of the solved state's rate and the
// start's, taken alike. Called before the correction changes the solution,
// and when a period starts; the next keep_sliding_conductor_old_values
// takes them.
void sliding_conductor_state_corrected(const double *x_uncorrected, int n, double stator_sign, double rotor_sign);
void sliding_conductor_period_starts();
// The full time-periodic correction below THETA 1 beside a rotor's
// conductor on a face: the rate the next step starts from is the one the
// solved state x_uncorrected (n values; with N_BACK the kept solution as
// solved) implies, not the jump the correction adds to its values. Called
// before the correction changes the solution; the next
// keep_sliding_conductor_old_values takes it.
void sliding_conductor_rate_of_solved_state(const double *x_uncorrected, int n);
// The simplified time-periodic correction, where the rotor's conductors
// take grid unknowns on a face that a conductor of the stator takes as
// well: the next old level that keep_sliding_conductor_old_values forms
// takes the rotor's conductors' values on x_rotor (n values: the corrected
// state with those grid unknowns as solved) instead of on its x_old.
void sliding_conductor_rotor_state_after_correction(const double *x_rotor, int n);
// That state while the step it entered is formed (nullptr otherwise, or
// where it does not hold n values).
const double *sliding_conductor_rotor_state_of_step(int n);
// Transient runs, at the step's position: c / dt on the present potentials
// into T's block, and the old level (c / dt on the kept values, tested with
// the present potentials) into rhs; below THETA 1 also (1 - theta) times the
// step before's rate tested with the present potentials less the same tested
// with the step start's. The kept values serve one
// call, or every call of the step with again_in_step (the position
// iteration places the rotor at each iterate).
void add_sliding_conductor_step_terms(_SPARSE_MATRIX *T, double dt, double *rhs, bool again_in_step);
// Static steps of the steady-current analysis with PHI_OPTION: the current
// -sigma grad V of the conductors along the faces in the grid rows of their
// face edges (the edge rows take the potential, the node rows no rate),
// which the stored system holds for the element's own edges. potential_start:
// the same without PHI_OPTION, where the start from given supply currents
// solves the conductors' static potential V in their node rows.
void add_sliding_conductor_static_terms(_SPARSE_MATRIX *T, bool potential_start = false);
// Whether every conducting element along the faces lies in the stator mesh
// (its face edges on the fixed side, whose potentials do not move).
bool sliding_conductors_on_fixed_side_only();
// The time-periodic correction: weight times the conductivity couplings of
// those elements that involve a grid unknown (c / dt at the present
// potentials), into the correction matrix M (both triangles). Unknowns that
// the correction leaves alone (left_alone[no - 1] != 0 over the first
// left_alone_size unknowns; null: none) keep their identity rows: their
// couplings are not added.
// Without rotor_conductors the elements of a rotor mesh take none.
void add_sliding_conductor_correction_terms(_SPARSE_MATRIX *M, double dt, double weight,
                                            const signed char *left_alone = nullptr, int left_alone_size = 0,
                                            bool rotor_conductors = true);
// b (n rows) += the same couplings times the state x: the rate level of
// those elements at x, which the stored R lacks. Without rotor_face_rows
// the face rows of the elements of a rotor mesh take none.
void add_sliding_conductor_level(const double *x, double dt, int n, double *b, bool rotor_face_rows = true);
// Steady-current runs with PHI_OPTION: b (n rows) += the couplings of the
// conductors' nodal potentials to their edges on the faces (the grid rows)
// times psi, per node, in the field rows; the nodal rows take none. With
// psi the time integral of the potential over dt this is the part of the
// edge rows' level that the time integral carries where it is the unknown.
void add_sliding_conductor_potential_level(const double *psi, double dt, int n, double *b);
// The full time-periodic correction beside a rotor's conductor on a face,
// whose face values are corrected in the rotor's frame: the conductors'
// local values on x at the period's start; the potentials of the rotor
// conductors' face unknowns where the rotor stands at the correcting step;
// and at the period's end r (n rows) += the change over the period of those
// face rows' conductivity loads (the couplings above times the local values
// of x_end less the start's), tested with the correcting position's
// potentials.
void keep_rotor_conductor_values_at_period_start(const double *x);
void map_rotor_conductor_face_rows_at_correcting_position();
// potential_sum (null: none): with PHI_OPTION, the sum of the period's
// scalar potentials, which the face rows take in place of their change.
void add_rotor_conductor_face_drift(const double *x_end, double dt, int n, double *r,
                                    const double *potential_sum = nullptr);
// AC runs: j omega c (times each element's slip) into the complex block.
void add_sliding_conductor_AC_terms(_SPARSE_MATRIX *T, double omega);
// AC runs: the admittance couplings of the impedance surfaces with an edge
// on a face that involve a grid unknown (each surface at its own slip), into
// the complex block; the stored system takes the rest of such a surface.
// Mode 0: the linear surfaces; mode 1: the nonlinear ones (NON_LINEAR 2),
// their admittance at the iterate x, at every iteration.
void add_sliding_impedance_AC_terms(_SPARSE_MATRIX *T, double omega, int mode = 0, double *x = nullptr);

// Conductor series of a CIRCUIT (ELMCUR, SDEFCOIL, PHICOIL, DCCURR) whose
// conductor has an edge on a face: the load of the series' unit current on
// the grid unknowns, which the stored load vector cannot hold, is the part of
// the series' coupling column (and flux row) that moves with the rotor.
struct _FIELD_SOURCE;
bool sliding_series_present();
// Besides those, surface-current series (SUFCUR) of a CIRCUIT or NETWORK
// whose current path has an edge on a face: their coupling goes through
// their terminals, off the faces, but their printed flux linkage (that of
// the path) takes the path's loads on the face edges at the present
// position.
bool sliding_face_fluxes_present();
// FEM elements of a NETWORK among either.
bool sliding_network_fluxes_present();
// Forms each such series' load of unit current on the grid unknowns (numbers
// N + 1 .. N + added) at the present edge potentials; after the first call
// without allocation.
void set_sliding_series_loads(int N, int added);
// Adds to the block rows (grid unknown N + 1 + r: rows[r]) the supply
// unknowns of the series whose face edges reach them at the present position.
void sliding_series_columns(int N, int added, std::vector<std::vector<int>> &rows);
// M's block += factor times K[s][p] times the grid loads of series s at the
// entries (grid row, supply unknown of p) of every voltage supply p (the
// real parts of a complex block); an asymmetric M takes upper_factor in its
// upper triangle (the supply rows' grid columns), factor where it is NaN.
void add_sliding_series_coupling(_SPARSE_MATRIX *M, double factor, double upper_factor = std::nan(""));
// The grid part of series `series`' flux linkage (its unit load . x), and of
// supply p's (sum over its series of K[s][p] times theirs), at the loads last
// formed.
double sliding_series_flux(int series, const double *x);
// The same at the present edge potentials, which the output may install
// over copies of the records after the first N + added values of x, with
// the grid part of a surface-current series' path; the rate of the flux
// linkage from dxdt as far as it is not in the stored load vector's (a
// surface-current series' path takes none: its terminals' voltage is the
// whole rate).
double sliding_series_flux_here(int series, const double *x);
double sliding_series_rate_here(int series, const double *dxdt);
double sliding_supply_flux(int p, const double *x);
// The part of it that the supply's series of a rotor mesh (IN_ROTOR) take.
double sliding_supply_rotor_flux(int p, const double *x);
// The grid part of the flux linkage of the network FEM element's source at
// the present edge potentials (as sliding_series_flux_here, surface-current
// paths included).
double sliding_source_flux_here(const _FIELD_SOURCE *source, const double *x);
double sliding_source_rate_here(const _FIELD_SOURCE *source, const double *xdot);
// Grid rows += weight times each FEM element's current times its grid load:
// in static runs the network's currents of the step, else what its current
// sources drive through it at t.
void add_sliding_network_loads(double t, double weight, bool static_run, double *rhs);
// A transient step's old level at the previous position: -theta times the
// grid part of each FEM element's flux linkage at x_prev along its loop
// currents, and with old_loads (1 - theta) times its current at t_old on the
// grid rows.
void add_sliding_network_old_level(double *rhs, const double *x_prev, double t_old, double theta, bool old_loads);
// The flux part of it for the FEM elements of a rotor mesh's sources
// (IN_ROTOR) on x_rotor instead of x_prev: rhs -= theta times the change.
void add_sliding_network_rotor_old_flux(double *rhs, const double *x_prev, const double *x_rotor, double theta);
// AC runs: the current sources' phasors through the FEM elements on the grid
// rows ((real, imaginary) pairs).
void add_sliding_network_AC_loads(double *rhs);
// rhs += value times supply p's load on the grid unknowns (values_per_unknown
// 2: (real, imaginary) pairs, the imaginary part times `imaginary`).
void add_sliding_supply_loads(int p, double value, double *rhs, int values_per_unknown = 1, double imaginary = 0.0);

// ---- the steps of a sliding-surface run ------------------------------------

// rhs += weight times the loads of the magnets and of the conductor sources
// outside a circuit (ELMCUR, SDEFCOIL, PHICOIL, DCCURR) in the elements along
// the faces on the grid unknowns (numbers above N), at time t and the
// present edge potentials: the stored load vectors hold only the system's
// own unknowns.
void add_sliding_face_loads(double t, double weight, int N, double *rhs);
// AC runs: the same loads times each source's phasor into the (real,
// imaginary) pairs of rhs.
void add_sliding_face_loads_in_AC(int N, double *rhs);
// Zeroes the right-hand side of the grid unknowns that no fixed-side edge
// uses (their rows are identity rows); complex right-hand sides hold two
// values per unknown.
void clear_sliding_disconnect_loads(int N, double *rhs, int values_per_unknown = 1);
// The sliding-edge record that follows a solution record: per face the
// moving side's edge count, its entry total and each edge's potential.
void output_sliding_edge_potentials(const _SLIDING_FACES &faces, _FFILE *file);
// Reads one record back into the moving sides (the edges point at the read
// potentials); counts, types and unknown numbers are checked against the n
// values of the solution record (values_per_unknown of them per unknown: 2
// in AC runs).
void input_sliding_edge_potentials(_SLIDING_FACES &faces, _FFILE *file, int n, int values_per_unknown = 1);
// Harmonics (POST_FFT) of a sliding run: the edges of the moving sides, face
// by face in side order, are transformed as values of their own, since their
// potentials change from record to record. The count of those edges; the
// present value of each (its potential over solution) into values, stride
// apart; and each edge made a one-entry potential on its own unknown,
// first_unknown + 1 onwards in the same order, to be read from the
// transformed values placed after the system's unknowns.
int sliding_edge_fft_count(const _SLIDING_FACES &faces);
void calculate_sliding_edge_potentials_fft(const _SLIDING_FACES &faces, const double *solution, double *values,
                                           long stride);
void set_sliding_edge_potentials_fft(_SLIDING_FACES &faces, int first_unknown);
// Reads past one record (a restart's reader of an earlier run's solutions),
// with the face count of the given faces; every count is checked against the
// bytes the file still holds.
void skip_read_sliding_edge_potentials(const _SLIDING_FACES &faces, _FFILE *file);
// The replay's midpoint of two records (TIME_DIFF 2): the moving edges'
// installed lists are kept per record, and each moving edge is given half
// its list of either record, its unknowns moved by that record's offset.
struct SLIDING_EDGE_LISTS;
void keep_sliding_edge_lists(const _SLIDING_FACES &faces, SLIDING_EDGE_LISTS *into);
// Each moving edge: the sum over k < count of weights[k] times its list of
// lists[k], the unknowns moved on by offsets[k].
void install_sliding_edge_levels(_SLIDING_FACES &faces, const SLIDING_EDGE_LISTS *const *lists, const int *offsets,
                                 const double *weights, int count);
void install_sliding_edge_midpoint(_SLIDING_FACES &faces, const SLIDING_EDGE_LISTS &older, int older_offset,
                                   const SLIDING_EDGE_LISTS &newer, int newer_offset);
