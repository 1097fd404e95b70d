// The theta-method matrices of transient steps, formed from the stored
// matrices of "system_matrices" (profile record, h, then c and the further
// blocks of the run): R = c/dt - (1 - theta) h into "system_r_matrix" and
// T = theta h + c/dt into "system_t_matrix". Static runs solve with T = h.
// Asymmetric systems (steady-current runs and MATRIX_ASYMMETRICITY 1) write
// each of R and T as its lower values, then its upper values.
#pragma once
#include "solvers/system_equation.h"

// At the end of the system-matrix phase: T = h for static, DC-current and
// steady-current runs (h's lower and upper arrays in steady-current runs).
void make_r_t_matrices();
// Forms R and then T for step length dt. f: "system_matrices" open for
// reading; p: the system profile; lower and upper (asymmetric runs): count
// doubles of work space that hold T on return. The r- and t-files must be
// open for writing.
void transient_system_matrices(_FFILE *f, _MATRIX_PROFILE *p, double *lower, double *upper, double dt);
// Steady-current runs with PHI_OPTION: the scalar potential's columns of
// the motion terms (lower and upper values on profile p) times 1 / theta, so
// that theta times them gives the potential the weight 1 of the new level.
void scalar_potential_at_new_level(const _MATRIX_PROFILE *p, double *lower, double *upper, double theta);
