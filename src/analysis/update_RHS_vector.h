// Right-hand side of a theta-method step: T a(t) = R a(t - dt) + the field
// sources at both time levels, weighted 1 - theta (old time) and theta (new
// time). Sources whose loads repeat every CYCLE steps are summed for the
// first period only and read back from "cyclic_source" afterwards.
#pragma once

#include <vector>

struct _SYSTEM_EQUATION;

// rhs (n = no_unknowns values, overwritten) for the step ending at t with
// length dt from the previous solution x_prev. matrix_part_only != 0 stops
// after R x_prev. Nothing happens outside transient runs.
void update_RHS_vector(int n, double *x_prev, double *rhs, double t, double dt, double dt_prev,
                       _SYSTEM_EQUATION *system, int matrix_part_only);

// The dielectric analysis takes the old step's field from the solution
// before the previous one, which every right-hand side it builds keeps for
// the next one. Whoever builds a right-hand side outside the step (the
// time-periodic correction) keeps the memory as the steps left it.
std::vector<double> dielectric_rate_memory();
void set_dielectric_rate_memory(const std::vector<double> &older);
// out (system->n values, overwritten) = the rate part of the dielectric
// block applied to v: its couplings from the edge unknowns, without the
// rows of the nodal gauge variables.
void dielectric_rate_terms(const double *v, double *out, double dt, _SYSTEM_EQUATION *system);
// lower and upper (values on the system profile, lower[k] the entry (i, j)
// of row i, upper[k] the entry (j, i); the diagonal in both) += w times
// that rate part as a matrix: the block's couplings from the edge columns,
// without the rows of the nodal gauge variables. Not symmetric: upper is
// needed.
void add_dielectric_rate_block(double w, double *lower, double *upper, double dt, _SYSTEM_EQUATION *system);
