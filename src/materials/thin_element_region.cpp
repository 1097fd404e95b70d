/*
 * Takes a criterion and a positive id count from the control input, accepting a criterion only if
 * finite and at least 2, then has the material property reader read that many ids.
 */
#include "materials/thin_element_region.h"

#include "core/files.h"
#include "core/kav_io.h"
#include "input/element_controls.h"
#include "materials/mat_property.h"

_MAT_PROPERTY_REGION *thin_element_region = nullptr;

_MAT_PROPERTY_REGION *read_thin_element_region() {
  double criterion = 0.0;
  int count = 0;
  KavIO::readInputFile(
      ffile_control_input, "* THIN_CRITERION * NO_MAT_IDS *\n", "%lf %d",
      [&] { return KavIO::allFinite({criterion}) && criterion >= 2.0 && count > 0; }, &criterion, &count);
  thin_element_criterion = criterion;
  thin_element_region = read_mat_property_region(count);
  return thin_element_region;
}
