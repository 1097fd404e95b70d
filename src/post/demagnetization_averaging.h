// Period maxima of the magnets' demagnetization in a static run (AVERAGE with
// MAGNETIZATION 2): the stored solutions are replayed in step order, the
// nonlinear-magnet memory taking in every step, and over each interval of
// STEP_INTERVAL = N steps from INITIAL_STEP on the largest demagnetization
// ratio, permeance and knee-point value of every magnet element are written
// once to the magnetization result file, in place of per-step results.
#pragma once

void demagnetization_averaging();
