// Reduction of the in-memory mesh before an AC or transient solve: only the
// elements whose matrices change during the solve (non-plain magnetic laws,
// temperature dependence, moving or deforming parts, impedance surfaces of
// AC runs) are kept, with their nodes, edges and variable lists, re-read from
// "mesh_data" and "potentials" in the order of the full mesh. The unknown
// numbers in the lists do not change, so the stored system stays valid.
// data_expand reads the full mesh and map back for post-processing.
#pragma once

struct _POTENTIAL;

// Reduced counts, in order: volume elements, surface elements, nodes,
// edges, lists, list entries, input surface elements.
extern int compressed_data[7];
extern int no_node_pointers;
extern int no_edge_pointers;
extern int data_compressed;

void data_compress();
void data_expand();
// While marking: counts the list and its entries (NULL is ignored).
void necessary_potential(_POTENTIAL *p);
