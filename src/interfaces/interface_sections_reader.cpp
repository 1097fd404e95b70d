/*
 * Passes the section to section_not_available without reading any card itself.
 */
#include "interfaces/interface_sections_reader.h"

#include "input/section_stub.h"

void read_nonconformal_surface_conditions() {
  section_not_available("The nonconforming-surface section", "a nonconforming mesh surface");
}
