// Period averages of a transient run (AVERAGE): the stored solutions of the
// first output-step range are replayed and the Joule heat is averaged over
// each period of STEP_INTERVAL = N steps from INITIAL_STEP on, printed, put
// in "output.json" (HEAT / JOULE, STEP / PERIOD) and written to the heat
// result file, once per period, in place of per-step results. AVERAGE -1:
// the stored steps hold half a period of a half-wave symmetric excitation;
// the average of the first N/2 steps stands for the whole period.
#pragma once

#include <vector>

void heat_averaging();

// Sliding-surface runs: the mirror sign of each mesh for the iron loss of a
// half-period average (sign[m] for mesh m, the stator 0; at least
// number_of_meshes entries). The stator's field half a period on is minus
// its field now. A rotor (or mover) that turns (or shifts) by k pitches of
// its faces' periodic condition over half the period (STEP_INTERVAL/2
// steps) finds there, in its own frame, minus its field k pitches on, which
// the condition gives as s^k times its field now (s +1 periodic, -1
// antiperiodic): its sign is -s^k. Returns null when every moving mesh
// moves so; otherwise what stands in the way, the signs then all -1.
const char *half_period_mirror_signs(int *sign);
// Each volume element's sign in the mirrored half of a half period
// (AVERAGE -1): -1, or +1 in a rotor that turns by an odd number of
// pitches of an antiperiodic face condition over the half.
std::vector<signed char> element_mirror_signs();
