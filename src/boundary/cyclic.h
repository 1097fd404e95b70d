// Periodic (cyclic) and symmetry conditions and the geometric tolerance.
#pragma once

struct _CYCLIC {
  unsigned number : 2;  // position in its array, modulo 4
  int kind;             // 1 translation, 2 rotation about z, 3 rotation with z reversed, 4 helical, 5 period and offset
  int SYMMETRICITY;     // 0 periodic, 1 antiperiodic
  double DX, DY, DZ;    // translation vector (m)
  double PITCH;         // helical: length along z of one turn (m)
  double angle;         // rotation angle (rad)
  double cos_angle;
  double sin_angle;
  double separate_angle;
  int DEFORM;
  int MESH_NO;  // 0 every mesh model, k the k-th
  int axis;
};

struct _CYCLICS {
  int number;
  _CYCLIC *cyclic;  // NULL when number is 0
};
extern _CYCLICS cyclics;

// Geometric tolerance of coincidence tests (m).
extern double distance_for_judgement;
extern double distance_for_judgement2;  // its square
