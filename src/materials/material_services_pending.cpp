// Stand-ins for the element and source services of material_services.h while
// their modules are not part of the build: each stops the run with a message
// naming what is missing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exit.h"
#include "core/files.h"
#include "materials/material_services.h"
#include "sources/field_sources.h"

void material_point_in_v_element(const _V_ELEMENT *, double, double, double, double *) {
  error_message("**** The position of a point in a volume element is not available in this build. ****\n");
  EXIT(1);
}

void magnetization_of_magnet_material(const _MAT_PROPERTY *, const _V_ELEMENT *, double, double, double, double *) {
  error_message("**** The magnetization of magnet regions is not available in this build. ****\n");
  EXIT(1);
}

void set_magnetized_region_coordinate(_MAGNETIZED_REGION *) {
  error_message("**** Magnet regions are not available in this build. ****\n");
  EXIT(1);
}
