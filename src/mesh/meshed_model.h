// Mesh records: nodes and edges of a mesh model, and plain points.
#pragma once
#include <cstdint>

struct _POTENTIAL;

// A point of three doubles.
struct MY_POINT {
  double x, y, z;
};

struct _NODE {
  double x, y, z;  // position (m)
  int number;
  _POTENTIAL *potential;  // variables; NULL until the unknowns are numbered
  void *cyclic;           // periodic-partner list; NULL when none
  uint8_t flags;
  int Bn0;
  int Ht0;
  uint32_t state;
  int sliding_face;
  int nonconformal_face;
  uint8_t surface_flags;
  double *temperature;
};

struct _EDGE {
  int number;
  _NODE *start;
  _NODE *end;
  _POTENTIAL *potential;
  _EDGE *next;   // next edge of the chain while edges live in the edge pool
  void *cyclic;  // periodic-partner list; NULL when none
  uint8_t flags;
  uint8_t nonconformal;
  int sliding_face;
  int nonconformal_face;
  uint8_t order_flags;
};
