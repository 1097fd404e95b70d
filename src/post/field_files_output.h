// The smaller result files of an output step: the displacement file "disp",
// the electric-field file "electric" and the surface-current file
// "surface_current", with the value counters of the row-collecting formats.
#pragma once
#include <cstdio>

// D (E 1) or E (E 2), |.|, and the electric energy density per output
// element; per output node the averaged vector, its length and the potential.
void output_electric_file(FILE *file, int step, double time);

// Null when the displacement file asked for has a meaning in this run, else
// the refusal's reason: what is not defined, why, and what to ask instead.
const char *displacement_output_undefined();
// Node displacements of moving meshes (their own motion or the motion across
// the sliding interface).
void output_displacement_file(FILE *file, int step, double time);
// J of the impedance-boundary elements whose surface material is selected
// for output (AC runs: the value at the phase of the stored solution; other
// runs, omega 0: zeros, the surfaces take no part in their solves), per
// element at its centre and averaged at the nodes; nothing at all without
// impedance elements. Written beside the current file (post/current_output).
void output_surface_current_file(FILE *file, int step, double time, double omega);

// Values per step (CADAS).
int output_displacement_data_no();
int output_surface_current_data_no();
