// Periodic (cyclic) and symmetry conditions and the geometric tolerance.
//
// A condition ties the field on one part of the mesh boundary to its image
// under a translation, a rotation about the z axis, a rotation with the
// mirror z -> -z or a helical motion; SYMMETRICITY 0 makes the tied unknowns
// equal, 1 opposite. The mesh keeps the index of a pair's condition in two
// bits of the partner code, so at most four conditions exist in a run.
#pragma once

struct _CYCLIC {
  unsigned number : 2;  // position in its array, modulo 4
  int kind;             // 1 translation, 2 rotation about z, 3 rotation with z reversed, 4 helical, 5 period and offset
  int SYMMETRICITY;     // 0 periodic, 1 antiperiodic (-1 only on nonconforming faces)
  double DX, DY, DZ;    // translation vector (m); kind 5: period plus offset; kind 4: shift along z
  double PITCH;         // helical: length along z of one turn (m)
  double angle;         // rotation angle (rad), kinds 2, 3 and 4
  double cos_angle;
  double sin_angle;
  double separate_angle;  // kinds 2 and 3: splitting line of a half-turn (rad)
  int DEFORM;             // kind 4: 1 twists the mesh into the helix at mesh input
  int MESH_NO;            // 0 every mesh model, k the k-th
  int axis;               // kind 5: first non-zero offset component (0 x, 1 y, 2 z)
  int paired_faces;       // face pairs found by the conforming pairing over every model
};

struct _CYCLICS {
  int number;
  _CYCLIC *cyclic;  // NULL when number is 0
};
extern _CYCLICS cyclics;

// Largest number of conditions the partner codes can tell apart.
constexpr int MAX_CYCLIC_CONDITIONS = 4;

// Geometric tolerance of coincidence tests (m), DISTANCE_JUDGE.
extern double distance_for_judgement;
extern double distance_for_judgement2;  // its square
