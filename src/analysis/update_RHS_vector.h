// Right-hand side of a theta-method step: T a(t) = R a(t - dt) + the field
// sources at both time levels, weighted 1 - theta (old time) and theta (new
// time). Sources whose loads repeat every CYCLE steps are summed for the
// first period only and read back from "cyclic_source" afterwards.
#pragma once

struct _SYSTEM_EQUATION;

// rhs (n = no_unknowns values, overwritten) for the step ending at t with
// length dt from the previous solution x_prev. matrix_part_only != 0 stops
// after R x_prev. Nothing happens outside transient runs.
void update_RHS_vector(int n, double *x_prev, double *rhs, double t, double dt, double dt_prev,
                       _SYSTEM_EQUATION *system, int matrix_part_only);
// rhs += w f(t) load over the sources not driven by a circuit of type COIL,
// MAGNET, SUFCUR/SUFCUR2 or MPOTSUF (dt is not used).
void RHS_vector_by_non_circuit_sources(double *rhs, double t, double dt, double w);
// The cyclic form: steps up to CYCLE sum the loads at t (and append them to
// "cyclic_source" when use_file != 0); later steps read the stored load of
// step ((step - 1) mod CYCLE) + 1 (use_file != 0) or reuse the buffer.
void RHS_vector_by_non_circuit_sources_read_write(int n, double *rhs, int step, double t, double w, int use_file);
// Releases the cyclic load buffer (end of the time loop).
void free_cyclic_load_buffer();
