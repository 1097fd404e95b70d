/*
 * Reads the header counts of the material section and calls section_not_available for a nonzero
 * volume or surface material count, or when thin_element_calculation is nonzero. The middle value
 * is only checked to be 0 or 1.
 */
#include "core/files.h"
#include "core/kav_io.h"
#include "input/element_controls.h"
#include "input/section_stub.h"
#include "materials/material_sections_reader.h"

int PlayModelFlag = 0;

void read_mat_properties() {
  KavIO::readInputFile(
      ffile_control_input, "* NO_MAT_IDS *  EXTEND_TOTAL *  NO_SMAT_IDS \n", "%d %d %d",
      [] { return i1 >= 0 && (i2 == 0 || i2 == 1) && i3 >= 0; }, &i1, &i2, &i3);
  if (i1 != 0) section_not_available("The material section", "a volume material");
  if (i3 != 0) section_not_available("The material section", "a surface material");
  if (thin_element_calculation != 0.0) section_not_available("The material section", "the thin-element region");
}
