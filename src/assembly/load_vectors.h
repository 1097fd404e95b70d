// Right-hand sides of the steps: the sum of the field sources' load vectors
// scaled by their time functions (static and transient steps) or by their
// phasors (AC runs), and the time levels of the moving-coil load vectors.
#pragma once
#include "core/complex.h"

// rhs (n values) at time t.
void total_load_vector(double t, int n, double *rhs);
// rhs (n complex values) of an AC run at angular frequency omega.
void total_load_vector_in_AC(double omega, int n, COMPLEX *rhs);
// The conductivity terms of the given edge values (MPOTSUF surfaces outside
// circuits) in conductors touching them. prepare_given_value_rate_loads
// builds their columns from the c stream while the whole mesh is held (n
// unknowns); they are kept until free_given_value_rate_loads. Transient
// steps: rhs += -C(free, given) (g(t) - g(t - dt)) / dt, the difference
// matching the step's own (x - x_old) / dt. AC runs: y (complex pairs) +=
// -j omega C(free, given) g, and with complex permeability (AC 2) and
// displacement currents (AC 4) the couplings of their imaginary reluctivity
// and permittivity matrices, -j Hi(free, given) g and omega^2 E(free, given)
// g; the columns released after.
void prepare_given_value_rate_loads(int n);
void given_value_rate_loads(double *rhs, double t, double dt);
void given_value_rate_loads_in_AC(double omega, double *y);
void free_given_value_rate_loads();
// Rotates the load-vector slots 0 .. k-1 of every COIL source by one
// (k = max(levels, 2)) when coil inductances are computed.
void swap_load_vector_of_COIL_MOTION(int levels);

struct SOURCE_H_MATRIX;
// The source H matrix of the COIL sources while the solve phase holds it.
extern SOURCE_H_MATRIX *source_h_matrix;
// One int per edge: work flags of the source potentials on edges.
extern int *A_flag;
// Summed source potentials of coil-motion runs (no_source_variables values).
extern double *total_A_source;

// Source terms of a transient or static run: restores the load vectors from
// "load_vector" and, when some COIL source is not driven by a circuit (any
// COIL source in coil-motion runs), reads the source H matrix back (n: the
// field and circuit unknowns, without a network's).
void allocate_for_source_term(int n);
// Releases what allocate_for_source_term made.
void free_for_source_term();
// Rebuilds the load vector of every COIL source (n unknowns) from the source
// H matrix held by allocate_for_source_term.
void load_vectors_by_external_field_sources(int n);
