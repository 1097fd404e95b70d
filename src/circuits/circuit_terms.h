// The voltage equations of the voltage supplies in the finite-element
// system, next to the field equations: transient steps by the theta method
// (weights of theta_method, the circuit's own THETA_NETWORK), scaled by
// -THETA so that the step matrix stays symmetric; AC phasors divided by
// -j omega. Entries go into a lower profile (row heads and 1-based columns);
// the right-hand sides are real vectors (transient) or (real, imaginary)
// pairs (AC). Unknown u is at position u - 1.
#pragma once

// Transient runs whose circuit drives moving COIL series with CALC_IND on:
// the load vectors and the inductances of the series change with the coil
// positions, so the flux terms of the supply rows are added to the step
// matrix at each step rather than stored in it.
bool circuit_follows_coil_motion();
// A conductor source (ELMCUR, SDEFCOIL, PHICOIL, DCCURR) with a part on a
// deforming material of a deformed-mesh run: its load vector and its
// resistance are made again at the nodes of every step.
struct _FIELD_SOURCE;
bool conductor_series_deforms(const _FIELD_SOURCE *s);
// Transient runs whose circuit drives such a series: the supply rows (their
// flux and resistive terms) are added to the step matrix at each step, at
// the step's load vectors and supply matrices, rather than stored in it.
bool circuit_follows_deforming_conductors();
// The circuit entries of the step matrix T (dt the step length); without the
// flux terms when the circuit follows coil motion, without the supply rows
// when it follows deforming conductors.
void assemble_t_matrix_by_circuit(double *T, const int *row_head_pointers, const int *index, double dt);
// The same into an asymmetric pair (lower, upper): the supply rows take the
// terminals' potentials with the supply's step factor, the field rows the
// supply's current with its field-row factor.
void assemble_t_matrix_by_circuit_in_asymmetric(double *lower, double *upper, const int *row_head_pointers,
                                                 const int *index, double dt);
// The flux terms of the supply rows at the present load vectors and supply
// inductances, when the circuit follows coil motion, and their resistive
// terms too when it follows deforming conductors (else nothing).
void assemble_t_matrix_by_circuit_with_COIL_MOTION(double *T, const int *row_head_pointers, const int *index,
                                                   double dt);
// The same in an asymmetric matrix: the supply row takes the series' load
// with its step factor, the field rows the supply's current with its
// field-row factor (they differ for a SUFCUR series with PHI_OPTION 1).
void assemble_t_matrix_by_circuit_with_COIL_MOTION_in_asymmetric(double *lower, double *upper,
                                                                 const int *row_head_pointers, const int *index,
                                                                 double dt);
// The previous-level matrix of the time-periodic correction: lower values,
// and upper values when upper is not null.
void assemble_r_matrix_by_circuit(double *lower, double *upper, const int *row_head_pointers, const int *index,
                                  double dt);
// The AC entries ((real, imaginary) pairs per entry); factor is the slip of
// rotor supplies in sliding AC runs, else 1.
void assemble_t_matrix_in_AC_by_circuit(double *H, const int *row_head_pointers, const int *index, double omega,
                                        double factor);
// Previous-level terms of a step from t_old to t_old + dt; x the previous solution.
void RHS_vector_by_circuit(int n, double *rhs, const double *x, double t_old, double dt);
// New-level terms of the step ending at t.
void post_RHS_vector_by_circuit(double *rhs, double t, double dt);
// The AC right-hand side of the supplies: j V / v in the voltage rows,
// the current supplies' phasors in the field rows and through Lp and Rp in
// the voltage rows, v the row's angular frequency (factor times omega for
// a rotor supply of a sliding run, as in the matrix). rhs holds (real,
// imaginary) pairs.
void RHS_vector_in_AC_by_circuit(double *rhs, double omega, double factor);
