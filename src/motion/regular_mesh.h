// Regular meshes of moving conductors: a conductor that moves with constant
// velocity along the period of the model (the first cyclic condition) is
// meshed as a stack of identical layers; every node and edge of it has a
// layer and a column (the base node or base edge it repeats). The records
// and the reader of their section; the grids are built over the mesh by
// dofs/regular_mesh_grid.
#pragma once
#include <cstdint>

struct _EDGE;
struct _NODE;

struct _REGULAR_MESH_EDGE {
  _EDGE *edge;  // null: no edge found for the entry
  int16_t sign;
  int layer;         // transverse entries
  int start_column;  // transverse entries: column of the base edge's start node
  int end_column;
};

struct _REGULAR_MESH {
  int no_layers;      // L
  int no_base_nodes;  // nb
  int no_base_edges;  // ne
  double pitch;       // m, or rad for a rotation
  int no_region_ids;
  int *region_ids;
  _NODE **nodes;                        // (L + 1) x nb
  _REGULAR_MESH_EDGE *transverse_edges;  // (L + 1) x ne
  _REGULAR_MESH_EDGE *parallel_edges;    // L x nb
  double velocity;            // m/s, or rad/s for a rotation
  double delta_time_inverse;  // velocity / pitch
  int closed;                 // 1: a closed ring
};

struct REGULAR_MESHES {
  int no_meshes;
  _REGULAR_MESH *meshes;
};

extern REGULAR_MESHES *regular_meshes;

// The period the meshes span: the first cyclic condition's kind (0 when
// there is none), translation length (m) and angle (rad).
struct REGULAR_MESH_PERIOD {
  int kind;
  double length;
  double angle;
};

// Reads the section at the control input's position. A mesh needs a first
// cyclic condition of kind 1 or 2; otherwise the run stops naming it.
REGULAR_MESHES *read_regular_mesh(const REGULAR_MESH_PERIOD &period);
