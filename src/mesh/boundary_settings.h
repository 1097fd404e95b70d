// The boundary settings of the control input's boundary-condition section,
// which the mesh definition, the numbering of unknowns, the tree gauge, the
// sources and the assembly read.
#pragma once

#include "mesh/meshed_model.h"

// FAR_BOUNDARY_CONDITION: 0 fixed (no A unknown on the outer boundary),
// 1 natural, 2 far-boundary elements, 3 outer faces become surface elements.
extern int far_boundary_condition;
// PHI_BOUNDARY_CONDITION: 1 boundary nodes keep the scalar-potential unknown.
extern int phi_boundary_condition;
// Far-boundary elements (FAR_BOUNDARY_CONDITION 2): NO_BE_TERMS, BE_CENTER (m)
// and 1 when the nodes carry the normal term (0 for NORMAL -1).
extern int no_boundary_terms;
extern double boundary_element_center[3];
extern int normal_boundary_term;
// Lines on which the vector potential is fixed to zero (NULL when none).
extern int no_A_fixed_lines;
extern LINE *A_fixed_lines;

// The far-boundary elements, chained by their next link while the mesh is
// defined (the boundary faces pass of the first model), an array in chain
// order after the mesh file has been read back.
extern _S_ELEMENT *boundary_elements;
extern int no_boundary_elements;

// Radial expansion terms the far-boundary tables hold.
constexpr int MAX_BOUNDARY_TERMS = 10;
