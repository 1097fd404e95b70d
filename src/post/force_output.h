// The force result files "force_J_B" (J x B forces) and "force" (nodal
// forces): the force arrays of a step, selected, scaled and written through
// the writer table.
#pragma once
#include <cstdio>

// J x B forces: element (3 per volume element), thin (3 per thin-conductor
// entry), node (3 per node). FORCE_J_B 2 writes element force densities.
// Thin-conductor rows are written when thin is given and the run is not
// static, one per thin-conductor surface element in input order.
void output_force_J_B(FILE *file, int step, double time, double *element, double *thin, double *node);
// Nodal forces: node (3 per node), element (3 per volume element), thin (3
// per output thin-conductor surface element). FORCE_NODAL 2 writes element
// force densities. Nodes of no output element are not written.
void output_force_nodal(FILE *file, int step, double time, double *node, double *element, double *thin);
// Values per step (4 for each of ELEM_OUT and NODE_OUT), 0 when the file is off.
int output_force_J_B_data_no();
int output_force_nodal_data_no();
// Releases the node mask of the nodal-force file.
void free_force_output_masks();
