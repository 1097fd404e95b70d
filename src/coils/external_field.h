// The COIL section reader (the records of a COIL source and of its elements
// are input/coil_source_record) and the source field of
// one COIL source at a point.
#pragma once

#include "coils/coil_elements.h"
#include "input/coil_source_record.h"

struct _COORDINATE;

// Coordinate system of the next COIL element card: the global system at
// program start, changed only by a COORDID card (also for later sources).
extern const _COORDINATE *coil_input_coordinate;

// Reads the element cards of one COIL source and its closing card.
void read_coil_data(_EXTERNAL_FIELD *ext);
// The SOURCE reader's hook: read_coil_data, then the set-up of the source's
// MESH elements from the coil mesh and, with INTO_MESHED_COIL (or any BRICK
// element), the replacement of its LOOP, GCE, ARC and BRICK elements by
// meshed coils.
void read_coil_source_data(_EXTERNAL_FIELD *ext);

// A LOOP element of unit current about the global z axis: radius r (m) at
// height z (m); the element of one plasma filament.
COIL_ELEMENT *filament_loop_element(double r, double z);

// Releases the element objects, the element arrays and the option records of
// one COIL source (the record itself and its field arrays stay).
void free_coil_data(_EXTERNAL_FIELD *ext);

// A or B of one COIL source per unit amplitude at a global point, in global
// components. Integration elements (ndiv > 0) are skipped except RECT and RACE.
void A_source_field_at_a_point(_EXTERNAL_FIELD *f, double *point, double *A);
double *B_source_field_at_a_point(_EXTERNAL_FIELD *f, double *point, double *B);
