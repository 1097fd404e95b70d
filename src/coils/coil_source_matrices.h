// The time derivative of the source potentials of the COIL sources in
// direct-current runs.
#pragma once

// dA_s/dt per source variable (n entries), owned here; grown when a caller
// asks for more entries than it has.
extern double *A_source_time_derivative;
// Sets every source's amplitude_rate at time t (0 for a source in a circuit
// or without time evolution) and A_source_time_derivative = sum over COIL
// sources of amplitude_rate x A_source, n entries.
void set_time_derivative_of_field_sources(double t, int n);
// A_source_time_derivative from the amplitude_rate the sources hold now.
void set_time_derivative_from_source_rates(int n);
// A_source_time_derivative = rate, n entries (a rate formed elsewhere, as
// that of moving coils over a step).
void set_time_derivative_of_field_sources_to(const double *rate, int n);
// A_source_time_derivative = (A[1] - A[0]) / dt entry by entry; returns dt.
double get_time_derivative_of_field_sources(double **A, double dt, int n);
// Releases A_source_time_derivative.
void free_time_derivative_of_field_sources();
