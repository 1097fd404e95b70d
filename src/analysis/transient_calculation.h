// The time loop of static and transient analyses: preparation of the run,
// the steps of every time segment and the teardown, and the step itself.
#pragma once

struct _SYSTEM_EQUATION;
struct _CARRIED_RESIDUAL;
struct GaugeCorrectedSolve;
struct _StopWatch;
struct _FFILE;

// Current solution vector and previous step's solution, read by the field
// evaluators of other subsystems.
extern double *solution;
extern double *pre_solution;
// Time derivative of the solution over the last step (only when a consumer needs it).
extern double *t_dot_of_solution;
// Stopwatches of the time loop and of the solvers.
extern _StopWatch *s, *s1, *s2, *s3, *s4, *s5, *s6, *s7, *s8, *s9, *s10, *s11;
extern _StopWatch *CG_watch, *Precond_watch, *Matrix_watch, *Elem_matrix_watch, *Line_search_wach;

// The two alternating files of the periodic start vectors (TP_STEP): the
// first is written in the current period, the second read from the last one.
extern _FFILE *ffile_tp_initial_solution1, *ffile_tp_initial_solution2;

void transient_calculation();
void transient_initial(double **initial_solution, double **solution, double **previous_solution,
                       double **load_vector, _SYSTEM_EQUATION **system);
// True when the solve runs on the reduced mesh (data_compress): in runs with
// mesh models, but not in runs with sliding or deforming meshes, steady-current runs, moving coils with
// direct current, or with PHI_OPTION.
bool reduces_mesh_for_solve();
// Reduces the mesh to what the solve needs when reduces_mesh_for_solve says
// so (data_compress); the map read back must hold the total unknowns of the
// stored system, else the run stops naming both files.
void reduce_mesh_for_solve(int total);
void transiernt_close(double *initial_solution, double *load_vector, _SYSTEM_EQUATION *system);
// The right-hand side of a transient step (system->RHS, all rows) from the
// previous solution x_prev: the old level with the conductivity and
// deforming terms at the nodes' present positions, the sources and the
// network's terms. Nonlinear runs at theta below 1 leave the global
// solution at x_prev.
void form_transient_step_rhs(_SYSTEM_EQUATION *system, double *x_prev, double time, double dt, double dt_prev);
// One step of the time loop. carried: the run's state of the residual that
// theta steps of sliding runs do not carry (analysis/carried_residual.h);
// gauge: the correction of the linear solves along the gauge vectors of the
// permittivity regions (TRANSIENT 3 on the asymmetric matrix without a tree
// gauge; no vectors otherwise).
void transient_step(int step, double &time, double &dt, double dt_prev, double *solution, double **previous_solution,
                    double *load_vector, _SYSTEM_EQUATION *system, unsigned short first_step,
                    _CARRIED_RESIDUAL &carried, GaugeCorrectedSolve &gauge);
// The dielectric analysis (TRANSIENT 3) without a tree gauge: the nodal
// potentials whose gradient pairs with the edges around their node (their
// null vectors of the step matrix), listed while the whole mesh is in
// memory; after each step the solution takes them folded into the edges.
void prepare_dielectric_gauge_fold(int size);
// The mesh number of the first node inside a conductor (off its surface and
// off the mesh's boundaries) whose nodal potential the fold above takes; -1
// for none.
int dielectric_gauge_fold_node(int size);
void fold_dielectric_gauge(double *x, double dt);
// Stops the run, naming the feature, when the run asks for an analysis
// feature whose part of the time loop is not in this build.
void refuse_unbuilt_time_loop_features();
// The dielectric formulation takes its field from COIL and MAGNET sources
// and has no gap elements: the text naming what else the input asks for, or
// null.
const char *unbuilt_dielectric_input();
