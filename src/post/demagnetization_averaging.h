// Period maxima of the magnets' demagnetization in a static run (AVERAGE with
// MAGNETIZATION 2): the stored solutions are replayed in step order, the
// nonlinear-magnet memory taking in every step, and over each interval of
// STEP_INTERVAL = N steps from INITIAL_STEP on the largest demagnetization
// ratio, permeance and knee-point value of every magnet element are written
// once to the magnetization result file, in place of per-step results.
// The same replay gives the iron loss of static runs over each interval
// (print or post IRON_LOSS): the flux density of every iron-loss element is
// recorded step by step and its losses listed and written at the interval's
// end, the period taken from the steps' times.
#pragma once

void demagnetization_averaging();
