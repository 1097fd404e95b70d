// The load vectors, resistances and inductance matrices of all field
// sources, and the inductances of moving coils.
#pragma once

// Builds the load vectors, resistances and inductance matrices of all
// sources for a system of n unknowns.
void load_verctors_and_couplings_of_field_sources(int n);
// Coil-motion runs whose COIL sources a circuit or network drives: keeps the
// previous inductance matrix (symmetric) in inductance0, starts inductance
// again from the self inductances, recomputes the mutual terms (with
// CALC_IND) and the interface correction for the present coil positions,
// makes it symmetric and writes it to "coil_inductances".
void recalculate_COIL_mutual_inductances();
// The same without the record (the iterates of a step's position
// iteration); false when nothing was recomputed.
bool recalculate_COIL_mutual_inductances_unrecorded();
// Stops the run when a COIL series that a circuit or network drives in a
// transient or AC run has no positive air-core self inductance in L (n x n,
// n the number of field sources).
void refuse_circuit_coils_without_self_inductance(const double *L);
