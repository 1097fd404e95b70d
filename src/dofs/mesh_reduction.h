// Reduction of the in-memory mesh before an AC or transient solve: only the
// elements whose matrices change during the solve (non-plain magnetic laws,
// temperature dependence, moving or deforming parts, impedance surfaces of
// AC runs) are kept, with their nodes, edges and variable lists, re-read from
// "mesh_data" and "potentials" in the order of the full mesh. The unknown
// numbers in the lists do not change, so the stored system stays valid.
// data_expand reads the full mesh and map back for post-processing.
#pragma once

struct _POTENTIAL;
struct _V_ELEMENT;
struct _NODE;

// Holders of pointers into the mesh that live across the reduction (the
// force regions of mechanical systems). keep(mark) marks, through mark, the
// volume elements they integrate over; to_indices turns their pointers into
// positions in the full arrays before these go; to_pointers turns the
// positions into pointers into the kept arrays through the maps from full to
// kept positions. Empty entries are skipped.
struct _MESH_REDUCTION_HOLDERS {
  void (*keep)(void (*mark)(_V_ELEMENT *));
  void (*to_indices)(_V_ELEMENT *element_base, _NODE *node_base);
  void (*to_pointers)(_V_ELEMENT *element_base, _NODE *node_base, const int *element_map, const int *node_map);
};
extern _MESH_REDUCTION_HOLDERS mesh_reduction_holders;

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
