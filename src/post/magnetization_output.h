// The magnetization result file "magnetization": the values of the magnetic
// elements of the output materials per output step (B - mu0 H, H, energy
// densities or dH/dB, by the MAGNETIZATION code); with MAGNETIZATION 4 also
// the table file "initial_magnetization.dat" with the rate.
#pragma once
#include <cstdio>

#include "quantities/element_magnetization.h"

// Set by the reader of "initial_magnetization.dat" when a source reads it:
// the file is then an input of the run and the table is not written over it.
extern int initial_magnetization_is_input;


// Null when the turned magnetization rows are placed where their mesh
// stands, else what is left unplaced (a guard, as for the magnetic file).
const char *magnetization_output_missing();
void output_magnetization_file(FILE *file, int step, double time);
// The same with the element values taken from `values` in place of the
// run's own element_magnetization.
void output_magnetization_file(FILE *file, int step, double time, ElementMagnetizationValues values);
// Closes the table file (end of the output).
void close_magnetization_table();
// The end of the magnetization data set of a step in a DUDIV file.
void DUDIV_magnetization(FILE *file, double time);
