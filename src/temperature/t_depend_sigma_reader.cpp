#include "temperature/t_depend_sigma_reader.h"

#include "core/files.h"
#include "core/kav_io.h"
#include "input/section_stub.h"

void read_Temperature_Dependent_Sigma() {
  KavIO::readInputFile(ffile_control_input, "* NO_SIGMA_DEPENDENT_CURVES *\n", "%d", [] { return i1 >= 0; }, &i1);
  if (i1 != 0)
    section_not_available("The temperature-dependent conductivity section", "a conductivity curve");
}
