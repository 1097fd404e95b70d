// The binary mesh file "mesh_data": pre-processing writes every model of the
// chain to it and every run reads the mesh back from it into a handful of
// contiguous arrays (one per kind of record, each model owning a slice).
//
// Layout (little-endian int32 / float64, no padding): a file header of eight
// totals, then per model an 80-byte model header and its node, edge,
// volume-element, surface-element, input surface-element and gap-element
// records; after the first model's gap records the boundary elements; in
// sliding-motion runs the sliding-surface section last.
//
// The reader checks the file against the run: every count against the bytes
// left in the file, every position and id against its range, and the file's
// end against the last record. A file that does not fit stops the run with
// a message naming it (status 1).
#pragma once

#include <cstdio>

#include "mesh/boundary_settings.h"  // boundary_elements: the file carries them after the first model
#include "mesh/meshed_model.h"

struct _FFILE;

// Sizes of the fixed parts of the records (bytes).
constexpr long MESH_FILE_HEADER_BYTES = 32;
constexpr long MESH_MODEL_HEADER_BYTES = 80;
constexpr long MESH_FIRST_NODE_OFFSET = MESH_FILE_HEADER_BYTES + MESH_MODEL_HEADER_BYTES;

// 1 when the node records carry the dielectric and surface marks (80 bytes
// before the partners instead of 72): electrostatic, dielectric and AC type 4.
int mesh_file_long_node_records();
long mesh_file_node_record_bytes();  // 72 or 80, without the partner list

void output_mesh_file(_MESHED_MODEL *first);
void input_mesh_file(_MESHED_MODEL *first);
// Releases what the last input_mesh_file allocated (the arrays of all models,
// their pools and the boundary elements) and clears the models' pointers.
void free_mesh_file_arrays(_MESHED_MODEL *first);

// Record readers shared with the mesh reduction. Positions resolve against
// the first node (and, for edges, the global edges of the current model);
// with skip non-zero the partner list is passed over.
int input_a_node(_NODE *node, _NODE *first_node, _FFILE *file, int skip);
void input_an_edge(_EDGE *edge, _NODE *first_node, _FFILE *file, int skip);
// node_pool / edge_pool point at the next free slot and advance. With a map,
// a stored node position p becomes first_node[node_map[p]] and an edge number
// k the edge first_edge[edge_map[k - 1]].
void input_s_element(_S_ELEMENT *element, _NODE *first_node, _EDGE *first_edge, _FFILE *file, _NODE ***node_pool,
                     _EDGE ***edge_pool, int *node_map, int *edge_map);

void skip_a_node(_FFILE *file);
void skip_an_edge(_FFILE *file);
void skip_cyclic_edge(_FFILE *file);
void skip_s_element(_FFILE *file);
void skip_gap_element(_FFILE *file);

// Ranges that the record readers check positions against: the node
// sequence and the edge records of the model being read (the mesh reduction
// sets them to the full model before it reads records selectively).
void mesh_file_set_limits(int no_nodes_in_model, int no_edges_in_model);

// The sides of a gap element as the file carries them. The gap-element
// record belongs to the boundary-condition subsystem; these accessors read
// and write its sides for the file (a side without an element reads as absent).
struct GAP_ELEMENT_SIDE {
  _V_ELEMENT *element;  // NULL: the side does not exist
  int face;             // 0..7
  int start;            // 0..3
  int no_nodes;
  _NODE **nodes;
};
_S_ELEMENT *gap_element_surface(_GAP_ELEMENT *array, int k);
int gap_element_side(_GAP_ELEMENT *array, int k, int side, GAP_ELEMENT_SIDE *out);
void set_gap_element_side(_GAP_ELEMENT *array, int k, int side, const GAP_ELEMENT_SIDE *in);

// The sliding-surface section (interfaces subsystem).
void output_sliding_surface(_FFILE *file);
void input_sliding_surface(_FFILE *file, _MESHED_MODEL *first);
// Their writer and reader, set by the sliding faces before the control input
// is read (null: the section cannot be written or read, and the run stops).
struct SlidingSurfaceSection {
  void (*write)(_FFILE *file);
  void (*read)(_FFILE *file, _MESHED_MODEL *first);
};
extern SlidingSurfaceSection sliding_surface_section;

// Marks of edges that the file does not carry, set again after reading: the
// sliding face of an edge whose two end nodes lie on the same sliding face.
// The file carries neither the nonconforming faces' marks of edges and nodes
// (read as 0) nor edge flag bit 7 (EDGE_FLAG_EXCLUDED, read as clear).
void restore_edge_marks(_MESHED_MODEL *first);

