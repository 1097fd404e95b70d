// The current result file "current": current density J and Joule density Q
// per current-carrying output element (at its centre) and per output node
// (the mean over the current-carrying elements sharing it).
#pragma once
#include <cstdio>

#include "quantities/point_current.h"

// One output step of the current file.
void output_current_file(FILE *file, int step, double time);
// One harmonic: |complex J| per element and node; harmonic holds (re, im)
// per unknown.
// rows: the harmonic's rows, as for the field's spectrum.
void output_current_power_spectrum(FILE *file, int step, double frequency, double *harmonic, int rows);
