// The conductivity terms of elements whose conductivity follows their
// temperature, and of the conductors of deforming meshes, whose matrix
// follows their nodes. The stored step matrices T and R leave these elements
// out; every step puts their Kc/dt, at the step's temperatures and node
// positions, into R and keeps the same values apart in R_nl, so that the
// next step can take them out of R again and the step matrix T, read
// afresh, gets them by T += R_nl.
#pragma once

struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;

// R -= R_nl; R_nl := the variable part for step length dt; R += R_nl and,
// when T is given, T += R_nl. Nothing in electrostatic runs or without R.
void assemble_non_linear_r_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R, _SPARSE_MATRIX *R_nl, double dt);
// T += R_nl of the system, for a step matrix just read from its file.
void add_variable_conductivity_to_step_matrix(_SYSTEM_EQUATION *system, _SPARSE_MATRIX *T);
