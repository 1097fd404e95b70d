// Constraint potentials of the quadrilateral-triangle junctions: every
// diagonal (slave) edge found by the mesh's junction search takes its
// variables from the four sides of its quadrilateral (mesh/nonconformal_edges.h).
#pragma once

#include <vector>

#include "mesh/nonconformal_edges.h"

// Reads "nonconformal_edges" whole: one block per model of the chain from
// `first` (the edge numbers mapped to the models' own edges). The counts,
// edge numbers and signs are checked against the models; a file that does
// not fit them stops the run naming the file.
std::vector<_NONCONFORMAL_EDGE_RELATION> read_nonconformal_edges(_MESHED_MODEL *first);

// Gives every slave edge the potential
// 0.5 (s1 p(m1) + s2 p(m2) + s3 p(m3) + s4 p(m4)) over its masters' entries,
// in order; masters without a potential add nothing.
void apply_nonconformal_edge_relations(const std::vector<_NONCONFORMAL_EDGE_RELATION> &relations);

// After the source variables of the interface edges exist (runs with COIL
// sources on reduced-potential regions): every slave edge takes half the
// signed source entries of its masters too, so that in a reduced-potential
// element the diagonal follows the sides' reduced values. Slave edges get no
// source variable of their own.
void tie_nonconformal_source_variables();
