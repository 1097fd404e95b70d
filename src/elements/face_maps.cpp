/*
 * Converts a point given in the coordinates of one element face into the element's own local
 * coordinates, and re-expresses face coordinates when the face is walked from another start
 * vertex. In each face map, s and t are ordered so that the cross product of the s and t
 * derivatives points out of the element.
 */
#include "elements/face_maps.h"

static inline void put(double *uvw, double u, double v, double w) {
  uvw[0] = u;
  uvw[1] = v;
  uvw[2] = w;
}

void s_to_v_element_local_HEXA(int face, double s, double t, double *uvw) {
  switch (face) {
  case 0: put(uvw, t, s, -1.0); break;
  case 1: put(uvw, s, t, 1.0); break;
  case 2: put(uvw, s, -1.0, t); break;
  case 3: put(uvw, 1.0, s, t); break;
  case 4: put(uvw, t, 1.0, s); break;
  case 5: put(uvw, -1.0, t, s); break;
  default: break;
  }
}

void s_to_v_element_local_PRISM(int face, double s, double t, double *uvw) {
  switch (face) {
  case 0: put(uvw, t, s, -1.0); break;
  case 1: put(uvw, s, t, 1.0); break;
  case 2: put(uvw, (1.0 + s) / 2.0, 0.0, t); break;
  case 3: put(uvw, (1.0 - s) / 2.0, (1.0 + s) / 2.0, t); break;
  case 4: put(uvw, 0.0, (1.0 - s) / 2.0, t); break;
  default: break;
  }
}

void s_to_v_element_local_TETRA(int face, double s, double t, double *uvw) {
  switch (face) {
  case 0: put(uvw, 1.0 - s - t, s, t); break;
  case 1: put(uvw, 0.0, t, s); break;
  case 2: put(uvw, s, 0.0, t); break;
  case 3: put(uvw, t, s, 0.0); break;
  default: break;
  }
}

// Sides 1 to 4 have the apex at s = t = 0, where w is 1; s = 1 and t = 1 are base corners, (-1,
// -1, 0) and (1, -1, 0) on face 1.
void s_to_v_element_local_Pyramid(int face, double s, double t, double *uvw) {
  const double w = 1.0 - s - t;
  switch (face) {
  case 0: put(uvw, t, s, 0.0); break;
  case 1: put(uvw, t - s, -(s + t), w); break;
  case 2: put(uvw, s + t, t - s, w); break;
  case 3: put(uvw, s - t, s + t, w); break;
  case 4: put(uvw, -(s + t), s - t, w); break;
  default: break;
  }
}

void rotation_local_QUAD(int r, double s, double t, double *s_out, double *t_out) {
  switch (r) {
  case 0: *s_out = s; *t_out = t; break;
  case 1: *s_out = t; *t_out = -s; break;
  case 2: *s_out = -s; *t_out = -t; break;
  case 3: *s_out = -t; *t_out = s; break;
  default: break;
  }
}

// Cycles s, t and 1 - s - t, so r = 1 takes (1, 0) to (0, 0).
void rotation_local_TRIA(int r, double s, double t, double *s_out, double *t_out) {
  switch (r) {
  case 0: *s_out = s; *t_out = t; break;
  case 1: *s_out = t; *t_out = 1.0 - s - t; break;
  case 2: *s_out = 1.0 - s - t; *t_out = s; break;
  default: break;
  }
}
