// The sparsity profile of the global magnetic and eddy-current system, built
// from the connection vectors and row lists of dofs/profile_lists.
#pragma once
#include "dofs/profile_lists.h"

// Pattern of the global magnetic and eddy-current system (p->n, p->type set).
void set_global_matrix_profile(_MATRIX_PROFILE *p);
