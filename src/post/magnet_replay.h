// The demagnetization memory of nonlinear magnets in post-processing: built
// afresh, then renewed from every stored solution in step order, so that
// the results of a step see the magnets as demagnetized as they were there.
#pragma once

// A fresh memory over the mesh (runs with nonlinear magnets only).
void magnet_replay_start();
// Takes in the demagnetization of the stored solution x of the next step.
void magnet_replay_step(double *x);
