// The data record of one COIL source and of each of its elements, as the COIL
// cards fill it, and the field ids of the element kinds. The element objects
// themselves and what computes their fields are coils/.
#pragma once

class COIL_ELEMENT;
struct SYMMETRY;
struct _COORDINATE;
struct _MOTION;

// Field ids of the element kinds (the keywords of the COIL element cards).
enum {
  COIL_UNIF = 0,
  COIL_DIPO = 1,
  COIL_LINE = 2,
  COIL_LOOP = 3,
  COIL_GCE = 4,
  COIL_ARC = 5,
  COIL_FGCE = 6,
  COIL_FARC = 7,
  COIL_CONSTA = 8,
  COIL_MESH = 9,
  COIL_RECT = 10,
  COIL_RACE = 11,
  COIL_BRICK = 12,
  COIL_EXMAG = 13
};

// One element of a COIL source.
struct _FIELD_PARAMETER {
  COIL_ELEMENT *type;             // the element object (owned)
  const _COORDINATE *coordinate;  // its local system
  int ndiv;                       // 0: field source; > 0: integration element of ndiv pieces
  int int_x, int_y, int_z;        // integration points per piece
};

// Values of the INTEG option card for the RECT and RACE elements after it.
struct _COIL_INTEG {
  int ndiv, int_x, int_y, int_z;
};

// The source's flux density per unit amplitude at the integration points of
// the volume elements, kept from one record to the next while the coil stands
// where it stood (coils/coil_point_fields.cpp fills it; all zero: none kept).
struct _COIL_POINT_FIELDS {
  int elements;          // no_v_elements the slots were laid out for
  long *first;           // elements + 1 entries: each element's first slot
  double *values;        // 6 per slot: the global point, then B
  unsigned *stamps;      // per slot: the placement its value was formed at (0: none)
  unsigned stamp;        // the present placement's stamp
  double placement[12];  // the motions' state that stamp stands for
};

// Data record of one COIL source (allocated zeroed by the SOURCE reader).
struct _EXTERNAL_FIELD {
  int no_elements;
  int *field_ids;            // no_elements, "external_field.field_ids"
  _FIELD_PARAMETER *field;   // no_elements, "external_field->field"
  int motion_id;             // MOTIN_ID of the header card (0: none)
  _MOTION *motion;           // the motion of motion_id, resolved in pre-processing
  double *A_source;          // source vector potential per source variable
  double *B_source;          // 3 per volume element
  double *B_source_at_nodes; // 3 per node
  double *B_source_at_element_centers;
  _COIL_POINT_FIELDS point_fields;
  unsigned potential;        // potential region code, 1 to 3
  int potential_card;        // POTENTIAL as written on the COIL card
  _COIL_INTEG *integ;        // INTEG option card (owned), null when none
  SYMMETRY *symmetry;        // SYMMETRY option card (owned), null when none
  int into_meshed_coil;
  // The largest magnitude of the elements' currents, flux densities,
  // potentials and gradients as read: what the source's time function scales.
  double card_strength;
};
