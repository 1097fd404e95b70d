// Field values of edges and nodes from a solution: the value of an entity is
// the sum, over the entries of one kind of its variable list, of coefficient
// times the value of the entry's equation. The functions read the solve
// phase's vectors and keep no state, so several threads may call them while
// the vectors do not change.
#pragma once

struct _EDGE;
struct _NODE;

// Vectors of the solve phase (indexed by equation number - 1); the analysis
// drivers own them.
extern double *solution;
extern double *t_dot_of_solution;
// t_dot_of_solution of the step from x_prev to x over dt: the rates of the
// n unknowns, except where potential_index (null, or 0 at the scalar
// potential unknowns of PHI_OPTION) marks the potential itself, which stands
// there as the field values take it.
void set_solution_rates(const double *x, const double *x_prev, int n, double dt,
                        const unsigned char *potential_index);
// Where the motion terms of a steady-current current take the unknowns
// (null: from `solution`): a transient step below THETA 1 balances its
// current inside the step, at THETA of it, so its current takes the motion
// terms there (see place_motion_term_sample).
extern const double *motion_term_solution;
extern double *t_dot2_of_solution;
extern double *A_source;                  // source potential of the COIL sources
extern double *A_source_time_derivative;  // per edge position (Direct_Current runs)
// The stored levels of a sliding-interface run.
struct _T_DOT_SOLUTIONS {
  int L;
  double *time;
  double **work;
};
extern _T_DOT_SOLUTIONS t_dot_solutions_for_slide;

double A_on_an_edge(int with_source, _EDGE *e);
// The same from the unknowns x and the summed source potentials `source`
// (null: no source part), given edge values included.
double A_on_an_edge_of(const _EDGE *e, const double *x, const double *source);
double A_on_an_edge_in_total_region(_EDGE *e, double *x);
void A_on_an_edge_complex(double omega, double *x, _EDGE *e, double *re, double *im);
double A_dot_on_an_edge(_EDGE *e, double v);
double A_dot2_on_an_edge(_EDGE *e);
double A_dot_on_an_edge_on_slide(_EDGE *e, double v);
double A_dt_on_an_edge_on_slide(_EDGE *e, double v, int k);

double Omega_at_a_node(_NODE *n);
void complex_Omega_at_a_node(double omega, double *x, _NODE *n, double *re, double *im);
double V_at_a_node(_NODE *n, double v);
double V_dot_at_a_node(_NODE *n);
double V_at_a_node_on_slide(_NODE *n, double v);
double V_at_a_node_electro_static(_NODE *n);
double V_at_a_node_in_solution(_NODE *n, double *x);
void V_at_a_node_complex(double omega, double *x, _NODE *n, double *re, double *im);
double Gauge_variable_at_a_node(_NODE *n);
// The gauge variable of a node in an AC run with the phi option, in the
// scale V_at_a_node_complex gives the scalar potential (AC -3 adds it to the
// potential outside conductors).
void Gauge_variable_at_a_node_complex(double *x, _NODE *n, double *re, double *im);
double Gauge_variable_dot_at_a_node(_NODE *n);
double Charge_variable_at_a_node(_NODE *n);

void print_A_on_edges();
void print_V_at_nodes(int mode);
void print_potentials();
