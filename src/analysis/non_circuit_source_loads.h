// The loads of the field sources that no circuit drives on the right-hand
// side of a time step, and the buffer that carries the summed load of cyclic
// runs from one step to the next (kept in "cyclic_source" over the first
// CYCLE steps).
#pragma once

// rhs += w f(t) load over the sources not driven by a circuit of type COIL,
// MAGNET, SUFCUR/SUFCUR2 or MPOTSUF; in the dielectric analysis, whose node
// rows balance the charge over the step, SUFCUR takes w f(t) dt load.
void RHS_vector_by_non_circuit_sources(double *rhs, double t, double dt, double w);
// The cyclic form: steps up to CYCLE sum the loads at t (and append them to
// "cyclic_source" when use_file != 0); later steps read the stored load of
// step ((step - 1) mod CYCLE) + 1 (use_file != 0) or reuse the buffer.
void RHS_vector_by_non_circuit_sources_read_write(int n, double *rhs, int step, double t, double w, int use_file);
// Cyclic runs, old time level t_old of step: rhs += w times the summed load
// (n values). Up to CYCLE it is summed anew; later the buffer still holds the
// new-time load of the previous step, which is the load at t_old. The
// SUFCUR loads of the dielectric analysis (times dt) are added beside it.
void cyclic_source_loads_at_old_time(int n, double *rhs, int step, double t_old, double dt, double w);
// Cyclic runs, new time level t of step: rhs += w times the summed load,
// summed and appended to "cyclic_source" up to CYCLE, read back afterwards.
void cyclic_source_loads_at_new_time(int n, double *rhs, int step, double t, double dt, double w);
// A step formed again within its position iteration (again != 0 from its
// second forming on, 0 after it): the old level takes the load of the
// step's first forming; the new level's record is summed at the step's new
// time and written over the step's own record (up to CYCLE), or stays the
// record read by the first forming.
void cyclic_source_form_step_again(bool again);
// Releases the cyclic load buffer (end of the time loop).
void free_cyclic_load_buffer();
// Cyclic runs whose time loop goes back (N_BACK of the time-periodic
// correction), before step is computed again: the buffer holds the load of
// the step before and "cyclic_source" stands where the step's own record
// is read or written, as the step found them the first time.
void cyclic_source_repeat_from(int step, int n);
