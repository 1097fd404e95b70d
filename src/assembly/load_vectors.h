// Right-hand sides of the steps: the sum of the field sources' load vectors
// scaled by their time functions (static and transient steps) or by their
// phasors (AC runs), and the time levels of the moving-coil load vectors.
#pragma once
#include "core/complex.h"

// rhs (n values) at time t.
void total_load_vector(double t, int n, double *rhs);
// rhs (n complex values) of an AC run at angular frequency omega.
void total_load_vector_in_AC(double omega, int n, COMPLEX *rhs);
// Rotates the load-vector slots 0 .. k-1 of every COIL source by one
// (k = max(levels, 2)) when coil inductances are computed.
void swap_load_vector_of_COIL_MOTION(int levels);
