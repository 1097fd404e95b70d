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
// The voltage that the conductor sources on their own (constant) current
// drop across the conductor they share with series s: the sum over those
// sources of the resistance between them, in the units of the series rows
// (an AC run takes no such source); and its sum K[s][p] over the series of
// supply p.
double own_current_voltage_of_series(int s);
double own_current_voltage_of_supply(int p);
// A COIL on its own time function in the reduced-potential region of a COIL
// series: the flux it links with series s through their air-core mutual
// inductance (which the field unknowns of the region leave out), at time t,
// at the sources' present amplitudes (as set for an output instant), and its
// rate at t (an AC output instant: the sources' amplitude rates); the sum
// K[s][p] over the series of supply p, and its phasor in an AC run.
double given_coil_flux_of_series(int s, double t);
double given_coil_flux_of_series_now(int s);
double given_coil_flux_rate_of_series(int s, double t);
double given_coil_flux_of_supply(int p, double t);
void given_coil_flux_phasor_of_supply(int p, double *re, double *im);
// The equation numbers of the supply unknowns in supply order into numbers
// (room for no_power_supplies); returns their count.
int power_supply_equation_numbers(int *numbers);
// The weight of series s's terminal potentials in the row of a supply that
// feeds it: dt for a surface-current series under the phi option (over the
// weight its load vector carries for the node rows of a steady-current
// run), else 1. Each series of a supply takes its own (a COIL and a SUFCUR
// series on one supply differ).
double series_step_factor(int s, double dt);
// The weight of a supply's current in the field rows that series s feeds:
// a surface-current series under the phi option feeds the charge rows of
// the dielectric forms with the step's charge (dt), the current rows of a
// steady-current run with the current itself (1); other series 1.
double series_field_row_factor(int s, double dt);
// The field-row factor common to supply p's series (its first series' where
// they differ, which only the dielectric analysis can make them).
double power_supply_field_row_factor(int p, double dt);
// Which per-series factor a supply's loads take (none: the value alone).
enum class SeriesFactor { none, step, field_row };
// Supply row `row` takes supply_value K[s][p] f_s times the series' step
// factor, the field rows of f_s take field_value K[s][p] f_s times its
// field-row factor in the supply's column, in an asymmetric lower/upper
// profile matrix.
void add_power_supply_coupling_to_asymmetric_matrix(int p, double supply_value, double field_value, double dt,
                                                    int row, double *lower, double *upper,
                                                    const int *row_head_pointers, const int *index);

// rhs += value sum_s K[s][p] f_s (times each series' factor `by` at dt).
void add_power_supply_load_vector(int p, double value, double *rhs, SeriesFactor by = SeriesFactor::none,
                                  double dt = 0.0);
void add_power_supply_load_vector_in_complex(int p, double re, double im, COMPLEX *rhs);
// The same with the loads of SUFCUR series divided by j w when the scalar
// potential is not time-integrated (Phi_option): their terminal rows hold
// the current balance divided by j w.
void add_power_supply_load_vector_in_AC(int p, double re, double im, double w, COMPLEX *rhs);
// value K[s][p] f_s (times each series' factor `by` at dt) into row `row`
// of a symmetric lower-profile matrix.
void add_power_supply_load_vector_to_matrix(int p, double value, int row, double *values,
                                            const int *row_head_pointers, const int *index,
                                            SeriesFactor by = SeriesFactor::none, double dt = 0.0);
// The supply row's coupling of an AC run at angular frequency w: -g K[s][p]
// f_s, and for SUFCUR series under the phi option (their terminal rows
// holding the current balance divided by j w) the imaginary g K[s][p] f_s / w.
void add_power_supply_coupling_in_AC(int p, double g, double w, int row, double *values,
                                     const int *row_head_pointers, const int *index);
// sum over s with K[s][p] != 0 of K[s][p] (f_s . x); surface-current series
// are left out under the phi option.
double dot_product_between_power_supply_load_vector_and_vector(int p, const double *x);
