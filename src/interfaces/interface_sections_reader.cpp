#include "interfaces/interface_sections_reader.h"

#include "core/files.h"
#include "core/kav_io.h"
#include "input/section_stub.h"

void read_nonconformal_surface_conditions() {
  section_not_available("The nonconforming-surface section", "a nonconforming mesh surface");
}

void read_regular_mesh() {
  KavIO::readInputFile(ffile_control_input, "* NO_REGULAR_MESH *\n", "%d", [] { return i1 >= 0; }, &i1);
  if (i1 != 0) section_not_available("The regular-mesh section", "a regular mesh of a moving conductor");
}

// Without regular meshes no material is linked.
void set_regular_mesh_in_mat_properties() {}
