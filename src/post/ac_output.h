// Post-processing of AC runs: the one complex solution of "solutions" is
// turned into instantaneous fields at the output phases (per-phase output as
// in a transient run) or, with AVERAGE, into one-cycle averages.
//
// Phasor convention: a stored complex value X stands for the instantaneous
// field Re[X e^{+j omega t}] (peak values, not RMS); phase p (degrees) is the
// time t = p pi / (180 omega).
#pragma once

void AC_output_control();

// The phase loop runs while last >= phase, and one step further when the
// two agree within a relative 1e-6 (a last phase a hair short of the grid).
bool phase_in_range(double phase, double last);

// Instantaneous values of the complex solution c (n unknowns, re/im pairs)
// at angle phase (radians): u = Re[c e^{j phase}] and its time derivative;
// where mask is 0 (electric scalar potentials under the phi option) the
// derivative takes the value itself. mask may be null.
void AC_instantaneous_values(int n, const double *c, double phase, double omega, const unsigned char *mask, double *u,
                             double *du);
