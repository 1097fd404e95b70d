// Reading periodic (cyclic) and symmetry conditions from the control input.
// The condition records and the geometric tolerance live with the mesh.
#pragma once

#include "mesh/cyclic.h"

// Fills a zeroed record for a condition whose card has just been read and
// reads the cards of its kind from the control input: kind 1 the translation
// vector, kinds 2 and 3 the angle (and for 180 degrees the splitting angle),
// kind 4 the helix, kind 5 the period and the offset. An antiperiodic
// rotation (kind 2, symmetricity 1) appends the z axis to the A = 0 lines.
void set_cyclic_condition(int number, int kind, _CYCLIC *record, int symmetricity, int mesh_no);
