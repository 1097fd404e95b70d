// The magnetization result file "magnetization": Mx, My, Mz, |M| of the
// magnet elements per output step; with MAGNETIZATION 4 also the table file
// "initial_magnetization.dat" with the rate.
#pragma once
#include <cstdio>

// Set by the reader of "initial_magnetization.dat" when a source reads it:
// the file is then an input of the run and the table is not written over it.
extern int initial_magnetization_is_input;

struct _V_ELEMENT;

// Mx, My, Mz of a magnet element and its rate, as the MAGNETIZATION mode
// asks (the magnet module's; a stand-in stops the run while it is missing).
void element_magnetization(_V_ELEMENT *e, double m[4]);

// Null when the magnetization file of this run can be written, else what is missing.
const char *magnetization_output_missing();
void output_magnetization_file(FILE *file, int step, double time);
// Closes the table file (end of the output).
void close_magnetization_table();
