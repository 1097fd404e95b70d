// The circuit and network quantities of moving COIL series in the replay of
// a static or transient run: each step has its level in "coil_inductances"
// (the inductance matrix and every COIL source's load vector at that step's
// positions), from step 0 on, whether "solutions" keeps the step or not. The flux linkage of a series is f . x + sum L I with the level
// of its own record, and its voltage R I + the rate of that flux linkage over
// the window, which takes the change of f and L with the motion.
#pragma once

// Nothing unless the circuit follows coil motion; n the window's records.
void moving_coil_replay_start(int n, int unknowns);
// The level of the record of step `step` just read into slot k; the levels
// of steps "solutions" does not keep are passed over.
void moving_coil_replay_read(int k, int step);
// The series (or FEM element) fluxes of every record in the window; leaves
// the level of the centre record (slot h) in the sources and the circuit.
void moving_coil_replay_fluxes(int n, int h, const double *t, double *const *x);
// After the centre's currents and fluxes are set: voltages from the flux
// rates over the window (circuit series: the midpoint rule 2 takes the mean
// flux); a network's FEM elements take the rates when their table is made.
void moving_coil_replay_voltages(int n, int rule, const double *t);
// Slot k takes slot k + 1's level, as the window's records move.
void moving_coil_replay_rotate(int n);
void moving_coil_replay_end();
