#include "input/solver_controls.h"

_CG_ITERATION *cg_iteration = nullptr;
_NON_LINEAR_ITERATION *non_linear_iteration = nullptr;
int initial_solution_no = -1;
int initial_solution_type = 0;
double initial_solution_phase = 0;
int initial_solution_multi = 0;
