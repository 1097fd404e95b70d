// The face record of the boundary-face pass and the test whether a surface
// element lies on a face: shared by the face pass and the topology services.
#pragma once

#include "mesh/meshed_model.h"

// One face of a volume element, a doubly linked record of a face list.
struct _FACE {
  _FACE *next;
  _FACE *previous;
  void *vertices[8];  // _NODE* in 0..3; kept interface faces hold _EDGE* in 4..7
  _S_ELEMENT_TYPE *type;
  _V_ELEMENT *element;
  int face;
  int tag;
  unsigned char mesh_no : 3;
};

inline _NODE *face_vertex(const _FACE *f, int i) { return static_cast<_NODE *>(f->vertices[i]); }

// 1 when the vertices of a surface element of the type are the face's
// vertices, as many and in the opposite cyclic order, 0 when not.
int face_coinside(_NODE **vertices, _S_ELEMENT_TYPE *type, _FACE *face);
