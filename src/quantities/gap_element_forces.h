// Maxwell-stress forces of gap elements on the nodes of their two sides.
#pragma once
#include "quantities/nodal_force.h"

struct _GAP_ELEMENT;

// F[j] (N, 3 values per node j of the gap's surface element): the force the
// field in the gap layer puts on the upper side's j-th face node; the lower
// side's j-th face node takes -F[j]. The layer's field takes its normal flux
// density from the volume element of the last side present (the lower one
// when it exists) and its tangential field from the mean H of the sides
// (none in a plane of the Bn = 0 or Ht = 0 condition); a side found across
// the periodic boundary gives the field of the image, turned back. A gap
// element without sides gives no force.
void gap_element_force_matrix(_GAP_ELEMENT *gap, double (*F)[3]);

// The same with B and H of a side (GAP_UPPER or GAP_LOWER, present) at the
// local point (u, v) of the gap's surface element given by field.
typedef void (*GAP_SIDE_FIELD)(_GAP_ELEMENT *gap, int side, double u, double v, double *B, double *H, void *context);
void gap_element_force_matrix(_GAP_ELEMENT *gap, GAP_SIDE_FIELD field, void *context, double (*F)[3]);

// How a side's element relates to the gap's surface: a side found across
// the periodic boundary (of the first periodic condition) has its face on
// the surface's image, turned about the z axis by (cos, sin) for a
// rotation (and mirrored in z, z to -z, for a rotation with mirror), moved
// for a translation; its field is the image's, reversed by an antiperiodic
// condition (field_sign -1). A side on the surface itself is no image.
struct GapSideImage {
  bool image = false;
  bool mirror = false;
  double cos = 1.0, sin = 0.0;
  double field_sign = 1.0;
  // A field vector of the side's element to the field beside the surface.
  void to_surface(double *v) const;
  // A force at the surface's node to the force at the side's face node.
  void to_side(const double *f, double *out) const;
};
GapSideImage gap_side_image(const _GAP_ELEMENT *gap, int side);

// Adds every gap element's forces to the face nodes of its sides (3 values
// per mesh node), skipping nodes that take no nodal force.
void add_gap_element_forces(double *nodal_forces);

// The same forces one face node at a time: sink(node, f, context) with the
// force f (N, global components) a gap element puts on that node.
void gap_element_force_rows(NODE_FORCE_SINK sink, void *context);
