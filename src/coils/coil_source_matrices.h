// Set-up of the COIL sources on the mesh: the extension of the total-potential
// region, and the time derivative of the source potentials of direct-current
// runs.
#pragma once

// Moves one layer of reduced-region volume elements of the current mesh model
// into the total region: those touching a total-region element (EXTEND_TOTAL
// of the material section) or a thin-conductor surface element. Leaves the
// total-region mark on every node of a total-region element afterwards; with
// neither cause, clears every mark and changes nothing else.
void extend_total_potential_region();

// dA_s/dt per source variable (n entries), owned here; grown when a caller
// asks for more entries than it has.
extern double *A_source_time_derivative;
// Sets every source's amplitude_rate at time t (0 for a source in a circuit
// or without time evolution) and A_source_time_derivative = sum over COIL
// sources of amplitude_rate x A_source, n entries.
void set_time_derivative_of_field_sources(double t, int n);
// A_source_time_derivative from the amplitude_rate the sources hold now.
void set_time_derivative_from_source_rates(int n);
// A_source_time_derivative = (A[1] - A[0]) / dt entry by entry; returns dt.
double get_time_derivative_of_field_sources(double **A, double dt, int n);
// Releases A_source_time_derivative.
void free_time_derivative_of_field_sources();
