// The hysteresis memory of post-processing: made when the replay starts and
// moved to every replayed solution in step order, before the outputs of the
// step evaluate the laws.
//
// AC solutions: the nonlinear AC solve walks each hysteresis point round the
// period of its phasor B at the phases of the phase card (one period in equal
// steps). hysteresis_replay_start_AC settles every point of the memory on
// that loop at the first phase; moved to the instantaneous solution of each
// output phase in turn (hysteresis_replay_step), a point then holds the state
// its law reached at that phase on the settled loop. Its energy and co-energy
// densities are B.H / 2 each at the first phase and gather along the loop, so
// that the energy of the last phase (one period on) exceeds that of the first
// by the hysteresis loss of the period.
// A post-processing rerun whose PHASE_INTERVAL does not divide 360 degrees
// settles the points on the coarsest equal division of the period of which
// PHASE_INTERVAL is a whole number of steps (of 3 to 10000 samples; with no
// such division, on the division into 360 steps of a degree); before each
// later output phase, hysteresis_replay_next_AC_phase walks them through the
// samples of that division strictly between the two output phases.
#pragma once

void hysteresis_replay_start();
// c: the complex AC solution, n interleaved pairs.
void hysteresis_replay_start_AC(int n, const double *c);
// Before every output phase after the first.
void hysteresis_replay_next_AC_phase();
void hysteresis_replay_step(double *x);
void hysteresis_replay_end();
