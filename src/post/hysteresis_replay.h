// The hysteresis memory of post-processing: made when the replay starts and
// moved to every replayed solution in step order, before the outputs of the
// step evaluate the laws.
#pragma once

void hysteresis_replay_start();
void hysteresis_replay_step(double *x);
void hysteresis_replay_end();
