// Surface-defined coil sources (SDEFCOIL): a solid block standing for a
// wound coil whose current follows two potentials interpolated between two
// pairs of its faces, J = grad phi2 x grad phi1, phi1 from 0 (face 1) to
// sqrt|I| (face 3) and phi2 from sign(I) sqrt|I| (face 2) to 0 (face 4).
#pragma once

#include "sources/field_sources.h"

struct _S_ELEMENT;

struct _S_ELEMENT_LIST {
  int count;
  _S_ELEMENT **elements;
};

struct _S_DEF_COIL_PART {
  int part_no;  // run-wide part number, from 1; names the potentials' types
  int S_MAT_ID1, S_MAT_ID2, S_MAT_ID3, S_MAT_ID4;
  _S_ELEMENT_LIST *s_elements[4];  // the four faces, during set_s_def_coil only
  double CURRENT;                  // A
  double SIGMA;                    // S/m, for the Joule loss only (0: none)
};

// Variable types of the two potentials of a part.
inline int s_def_coil_phi1_type(int part_no) { return 9998 + 2 * part_no; }
inline int s_def_coil_phi2_type(int part_no) { return 9999 + 2 * part_no; }

void read_s_def_coil(_FIELD_SOURCE *source, int no_parts, int *part_counter);
// The potentials of every part of every SDEFCOIL source; a face that a node
// of its part cannot see stops the run naming source, part and face.
void set_s_def_coil();
// The potentials of one part of source s (its node and face lists made and
// freed here).
void set_s_def_coil_part(_FIELD_SOURCE *s, _VOLUME_DOMAIN *part);
// The potentials of one part whose node list and face lists are set: 0, or
// the face (1 to 4) that some node of the part has no positive distance to.
int s_defined_coil_potentail(_VOLUME_DOMAIN *part);
// Distance of the point from the triangle on its front side (the side of
// (p1 - p0) x (p2 - p0)); -999999.0 behind it.
double distance_s_element_point(const double *p0, const double *p1, const double *p2, const double *point);
void SDEFCOIL_current_density(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part, double scale, _V_ELEMENT *element,
                              double xi, double eta, double zeta, double *work, double *J, double *Q,
                              int with_regularization);
void free_s_def_coil(_FIELD_SOURCE *source);
