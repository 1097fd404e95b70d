// The TIME section in the form this build handles: its count card with no
// time function. A time function stops the run as not available.
#include "core/files.h"
#include "core/kav_io.h"
#include "input/section_stub.h"
#include "sources/source_sections_reader.h"

void read_time_variation() {
  KavIO::readInputFile(ffile_control_input, "* NO_DATA *\n", "%d %d", [] { return i1 >= 0 && i2 >= 0; }, &i1, &i2);
  if (i2 != 0) section_not_available("The TIME section", "the plasma-current table");
  if (i1 != 0) section_not_available("The TIME section", "a time function");
}
