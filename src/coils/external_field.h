// The COIL section reader (the records of a COIL source and of its elements
// are input/coil_source_record) and the source field of
// one COIL source at a point.
#pragma once

#include "coils/coil_elements.h"
#include "input/coil_source_record.h"

struct _COORDINATE;
struct _FIELD_SOURCE;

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

// The state of the motions that place a COIL source's field on the mesh
// (the global motion's in coil-motion runs and the source's own): two
// sources of the same placement give the same field at the same point.
void coil_placement(const _EXTERNAL_FIELD *f, double placement[12]);

// A COIL source of the source table (with its field record).
bool is_coil_source(const _FIELD_SOURCE *s);
// Whether a COIL source's field is taken in an element of potential region
// `region` (0 the total region, 1 to 3 the reduced ones): mode 0 takes the
// coils whose reduced region it is, mode 1 the others, mode 2 every coil.
bool coil_source_selected(const _FIELD_SOURCE *s, int region, int mode);
// The summed B of the selected COIL sources of the source table at a global
// point (a rest position of the mesh), each times its amplitude:
// amplitudes[k] for entry k of the table when given, else the source's own.
// The one evaluator of the coils' field in reduced regions (field output and
// forces alike).
void coil_sources_B_at_a_point(const double *point, int region, int mode, const double *amplitudes, double B[3]);
// The mesh a COIL source stands in: in sliding-surface runs the rotor mesh
// its IN_ROTOR names (it turns with that mesh), else 0.
int coil_source_mesh(const _FIELD_SOURCE *s);
// One COIL source's B per unit amplitude at a rest point of mesh mesh_no, in
// that mesh's axes: the point is taken where its mesh's motion puts it and
// seen from the coil's own mesh, and the field turned back into mesh_no's
// axes. A coil of the same mesh needs no turn (its field there does not
// change with the motions).
void coil_source_B_in_mesh(_FIELD_SOURCE *s, const double *point, int mesh_no, double B[3]);
// coil_sources_B_at_a_point for a rest point of mesh mesh_no, each coil's
// field as coil_source_B_in_mesh gives it.
void coil_sources_B_in_mesh(const double *point, int mesh_no, int region, int mode, double B[3]);
