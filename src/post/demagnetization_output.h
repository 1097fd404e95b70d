// The demagnetization values of the magnets over an interval of steps: the
// largest demagnetization ratio, permeance and knee-point value (lost
// fraction of the remanence) that every magnet element of an output material
// reaches, written once per interval to the magnetization result file.
#pragma once
#include <cstdio>

#include "quantities/element_magnetization.h"

struct DEMAGNETIZATION {
  double *ratio;      // "demagnetization"
  double *permeance;  // "permeance"
  double *knee;       // "knee point"
};
extern DEMAGNETIZATION demagnetization;

// Evaluates the present step (the MAGNETIZATION code's element values) and
// keeps the larger value per element; the first call makes the arrays.
void calculate_demagnetization_a_step();
// The same with the element values taken from `values`.
void calculate_demagnetization_a_step(ElementMagnetizationValues values);
// One data set of the interval's maxima to the file, then every entry back
// at its reset value (1e-30, 1e-30, 0).
void output_demagnetization_file(FILE *file, int step, double time);
// Releases the arrays; a later step makes them anew.
void clear_demagnetization();
