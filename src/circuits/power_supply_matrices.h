// The place of the circuit in the finite-element system: one current unknown
// per voltage supply (after every field unknown), the current expression of
// every coil series, the series- and supply-level inductance and resistance
// matrices, and a supply's share of the series load vectors.
//
// Notation: n series, P supplies, K[s][p] (circuit_connection), f_s the load
// vector of series s (unit current), L and R the series matrices, Lp and Rp
// the supply matrices. Unknown numbers are 1-based.
#pragma once

struct COMPLEX;

// Appends the supply unknowns after the n unknowns so far and returns the new
// count; static runs add none. Builds every series' current expression.
int define_unknowns_to_power_supplies(int n);
// L = M + external inductance, R = external resistance + source resistance
// on the diagonal; Lp = K^T L K and Rp = K^T R K (plain copies one to one).
void power_supply_matrix();
// The equation numbers of the supply unknowns in supply order into numbers
// (room for no_power_supplies); returns their count.
int power_supply_equation_numbers(int *numbers);
// The weight of the terminals' potentials in supply p's row: dt for a
// surface-current series under the phi option (over the weight its load
// vector carries for the node rows of a steady-current run), else 1.
double power_supply_step_factor(int p, double dt);
// The weight of supply p's current in the field rows it feeds: a
// surface-current series under the phi option feeds the charge rows of the
// dielectric forms with the step's charge (dt), the current rows of a
// steady-current run with the current itself (1); other series 1.
double power_supply_field_row_factor(int p, double dt);
// Supply row `row` takes supply_value K[s][p] f_s, the field rows of f_s
// take field_value K[s][p] f_s in the supply's column, in an asymmetric
// lower/upper profile matrix.
void add_power_supply_coupling_to_asymmetric_matrix(int p, double supply_value, double field_value, int row,
                                                    double *lower, double *upper, const int *row_head_pointers,
                                                    const int *index);

// rhs += value sum_s K[s][p] f_s.
void add_power_supply_load_vector(int p, double value, double *rhs);
void add_power_supply_load_vector_in_complex(int p, double re, double im, COMPLEX *rhs);
// The same with the loads of SUFCUR series divided by j w when the scalar
// potential is not time-integrated (Phi_option): their terminal rows hold
// the current balance divided by j w.
void add_power_supply_load_vector_in_AC(int p, double re, double im, double w, COMPLEX *rhs);
// value K[s][p] f_s into row `row` of a symmetric lower-profile matrix.
void add_power_supply_load_vector_to_matrix(int p, double value, int row, double *values,
                                            const int *row_head_pointers, const int *index);
void add_power_supply_load_vector_to_matrix_in_complex(int p, double re, double im, int row, double *values,
                                                       const int *row_head_pointers, const int *index);
// sum over s with K[s][p] != 0 of K[s][p] (f_s . x); surface-current series
// are left out under the phi option.
double dot_product_between_power_supply_load_vector_and_vector(int p, const double *x);
