// The solve phase of AC (time-harmonic) analyses: one steady state at the
// angular frequency omega of the control input, with complex unknowns.
//
// Phasor convention: a stored complex value X stands for the field
// Re[X e^{+j omega t}] (peak values, not RMS); the source amplitude and phase
// of the TIME section give the phasor A e^{j phase}.
#pragma once

struct _FFILE;
struct _SPARSE_MATRIX;
struct _MATRIX_PROFILE;

// Stops the run, naming the feature, when an AC run asks for something its
// solve or post-processing cannot carry out in this build. Called when the
// control input has been read and again at the start of the solve phase.
void refuse_unbuilt_AC_features();

// Solves the AC system once and appends the complex solution (step 0, time
// 0.0, real and imaginary part of unknown k at 2k and 2k+1) to "solutions".
int AC_calculation();

// Forms the complex matrix (H + j omega C, with the hi array in the imaginary
// part for AC 2 and -omega^2 E for AC type 4) from the value arrays of
// "system_matrices"; file is positioned just after the profile record and
// the value arrays of matrix are zero on entry. count is the number of
// values per array (profile entries). With an asymmetric matrix the c and e
// arrays are stored as (lower, upper) pairs.
void system_matrix_in_AC(_FFILE *file, double omega, _SPARSE_MATRIX *matrix, const _MATRIX_PROFILE *profile);
