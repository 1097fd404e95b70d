// The gap element: an input surface element of a gap surface material (a thin
// layer the mesh does not resolve) with the volume elements on its two sides.
#pragma once

#include "mesh/meshed_model.h"

enum { GAP_UPPER = 0, GAP_LOWER = 1 };

// One side of a gap element: the volume element whose face is the gap
// surface, that face's index in the element's type, the cyclic shift between
// the face's vertex order and the surface element's, the face's orientation
// and the element's nodes on the face in the surface element's node order.
struct _GAP_SIDE {
  _V_ELEMENT *element;  // none: the side does not exist
  _NODE **face_nodes;
  unsigned char face;
  unsigned char rotation;
  unsigned char direction;
};

struct _GAP_ELEMENT {
  _S_ELEMENT *surface;
  _GAP_SIDE side[2];  // GAP_UPPER, GAP_LOWER
};

// The periodic condition across whose boundary a side of a gap element lies
// (its element touches the image of the gap surface under that condition,
// or the surface is the image of its face), as the condition's index in
// `cyclics`; -1 when the side meets the surface itself or is absent.
int gap_side_condition(const _GAP_ELEMENT &gap, int side);
