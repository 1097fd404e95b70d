// The system-matrix file "system_matrices": the profile record of the final
// lower profile followed by the value blocks of the run, each multiplied by
// region_multi: plain blocks (count doubles) or pair blocks (lower and upper
// value of each entry in turn). Magnetic runs write, each under its
// condition: h; hi; c; the asymmetric c.
#pragma once
#include "solvers/system_equation.h"

struct _FIELD_SOURCES;

// Unknowns of the whole system after the system-matrix phase, and those the
// circuits added.
extern int no_unknowns;
extern int network_no_unknowns;

// Services of the numbering of unknowns that the phase calls; null until the
// numbering module provides them (the phase then stops with a message, or
// skips the listing and the variable map).
struct _SYSTEM_MATRIX_PHASE_SERVICES {
  int (*define_unknowns)(_FIELD_SOURCES *sources);
  void (*print_potentials)();
  void (*compress_potentials)();
};
extern _SYSTEM_MATRIX_PHASE_SERVICES system_matrix_phase_services;

// Multiplies count values by region_multi.
void scale_by_region_multi(double *values, long count);
// Assembles and appends the value blocks of a magnetic run to the open
// "system_matrices" (profile record already written); writes "load_vector"
// and, with Phi_option, "ce_matrix_members".
void write_magnetic_system_matrices(_MATRIX_PROFILE *profile);
