// Up-wind and down-wind references of the regular meshes of moving
// conductors (steady-current runs): every edge and node of a regular mesh
// gets an UPWIND and a DOWNWIND entry that refer, with signs, to the
// unknowns of the same entity one layer upstream and one downstream.
#pragma once

struct _EDGE;
struct _NODE;

// The layers of one regular mesh as the interfaces subsystem builds them.
struct REGULAR_MESH_PARALLEL_EDGE {
  _EDGE *edge;  // NULL: none
  short sign;   // +1 or -1
};
struct REGULAR_MESH_TRANSVERSE_EDGE {
  _EDGE *edge;
  short sign;
  int a, b;  // base-node indices of the two ends
};
struct REGULAR_MESH_LAYERS {
  int L;       // layers
  int Nb;      // base nodes
  int Eb;      // base edges
  int closed;  // non-zero: the layers close on themselves
  _NODE **nodes;                               // (L + 1) x Nb, layer by layer
  REGULAR_MESH_PARALLEL_EDGE *parallel;        // L x Nb
  REGULAR_MESH_TRANSVERSE_EDGE *transverse;    // (L + 1 - closed) x Eb
};

// The regular meshes of the run and the layers of one of them (0 when its
// grid is not built).
int no_regular_meshes();
int regular_mesh_layers(int index, REGULAR_MESH_LAYERS *out);

void set_up_wind_potential_of_regular_meshes();
// The same for one mesh; wrap is the sign s of the first periodic condition.
void set_up_wind_potential_of_a_regular_mesh(const REGULAR_MESH_LAYERS &mesh, double wrap);

// A reference that involves an edge on a sliding face (the edge itself or
// the one it refers to): such an edge has no unknown of its own, its value
// is the face grid's at the present position. The reference is kept aside
// instead of entering the edge's potential: the value of type (UPWIND or
// DOWNWIND) of the target is factor times the A value of `source` through
// its present potential.
struct UPWIND_FACE_REFERENCE {
  int type;
  _EDGE *source;
  double factor;
};
// Whether set_up_wind_potential_of_regular_meshes ran in this process (the
// references are not kept in "potentials").
bool upwind_face_references_built();
// A run that reads its unknowns from "potentials" (MAKE_SYSTEM_MATRICES 0):
// lays out the regular meshes' layers where this process has not, and keeps
// aside the references of their edges on sliding faces again; the
// potentials are left as read.
void restore_upwind_face_references();
// The references kept aside for target edge e: their count, *first the first.
int upwind_face_references(const _EDGE *e, const UPWIND_FACE_REFERENCE **first);
