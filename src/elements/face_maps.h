// Maps from a face point (s, t) of a volume element to the element's local
// point, and rotations of face-local coordinates by a start-vertex offset.
#pragma once

// Face numbers from 0; a face outside the shape's range leaves uvw unchanged.
void s_to_v_element_local_HEXA(int face, double s, double t, double *uvw);
void s_to_v_element_local_PRISM(int face, double s, double t, double *uvw);
void s_to_v_element_local_TETRA(int face, double s, double t, double *uvw);
void s_to_v_element_local_Pyramid(int face, double s, double t, double *uvw);

// A rotation outside 0..3 (quadrilateral) or 0..2 (triangle) leaves the outputs unchanged.
void rotation_local_QUAD(int r, double s, double t, double *s_out, double *t_out);
void rotation_local_TRIA(int r, double s, double t, double *s_out, double *t_out);
