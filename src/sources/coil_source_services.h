// What the field sources use of the COIL subsystem, which sits above them
// (coils/): the reader of a COIL source's element cards, the release of its
// element objects and the element of one plasma filament. The top floor fills
// the table (install_coil_source_services, run/) before the control input is
// read; an entry left empty stops the run naming the COIL sources.
#pragma once

class COIL_ELEMENT;
struct _EXTERNAL_FIELD;

struct _COIL_SOURCE_SERVICES {
  // Releases the element objects, the element arrays and the option records
  // of one COIL source (the record itself and its field arrays stay).
  void (*release_elements)(_EXTERNAL_FIELD *record);
  // A circular filament of unit current about the global z axis, of the
  // given radius (m) at the given height (m).
  COIL_ELEMENT *(*filament_loop)(double radius, double z);
};
extern _COIL_SOURCE_SERVICES coil_source_services;

// The release of a COIL record through the table: a record without element
// objects needs none; one with them and no installed service stops the run.
void release_coil_elements(_EXTERNAL_FIELD *record);
// The filament element through the table; stops the run when not installed.
COIL_ELEMENT *coil_filament_loop(double radius, double z);
