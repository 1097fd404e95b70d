// The layered model: the file "2D_to_3D" that stacks a 2-D mesh into layers
// along z or about the z axis, with the layer boundaries, their twist, the
// material each base material of the 2-D mesh becomes in every layer and the
// surface elements placed on chosen layer boundaries.
#pragma once

struct _COORDINATE;

struct _LAYERS {
  int NO_LAYERS;               // element layers; boundaries 1 .. NO_LAYERS+1 from the bottom
  int NO_BASE_MAT;             // base materials
  int NO_SURFS;                // surface definitions
  int *base_material_IDs;      // [NO_BASE_MAT] materials of the 2-D mesh
  double *z_coordinates;       // [NO_LAYERS+1] boundary positions: metres, or degrees for EX_DIREC 1
  int **material_IDs;          // [NO_LAYERS][NO_BASE_MAT] material per layer and base material, 0: none
  int *surface_base_mat_nos;   // [NO_SURFS] base material whose elements are copied
  int *surface_mat_nos;        // [NO_SURFS] material of the copies
  int *surface_layer_mat_nos;  // [NO_SURFS] signed boundary; negative reverses the node order
  int EX_DIREC;                // 0 along z, 1 about the z axis
  double PITCH;                // twist pitch of the stator mesh (m per turn), 0: none
  double ROTOR_PITCH;          // twist pitch of the rotor meshes
  int *twist;                  // [NO_LAYERS+1] 1: boundary turned by its pitch angle; -1, 0: keeps the turn below
  const _COORDINATE *COORD;    // placement of the extruded model
};

// The record (NULL before reading and after release) and the layer count,
// which stays for the whole run.
extern _LAYERS *layers;
extern int no_layers_2D_to_3D;

// Reads "2D_to_3D" once per run (later calls return at once).
void read_layers();
// Releases the record; the layer count stays.
void free_layers();

// n + 1 points from start to end whose n intervals grow by the ratio from
// start (0 counts as 1, a negative q as -1/q); for n < 1 only x[0] = start.
void equal_ratio_division(double start, double end, int n, double ratio, double *x);
// For tests: forgets that the file was read.
void reset_read_layers_for_test();
