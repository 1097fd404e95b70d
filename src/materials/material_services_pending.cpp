// Stand-ins for the services of material_services.h while their modules are
// not part of the build. The coordinate table and the release tag behave as
// the control input leaves them (tests fill them directly); the element
// services stop the run with a message naming what is missing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exit.h"
#include "core/files.h"
#include "materials/material_services.h"
#include "sources/field_sources.h"

const _COORDINATE GLOBAL_COORD = {0, 0, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
_COORDINATE *coordinates = nullptr;
int no_coordinates = 0;

const _COORDINATE *coordinate_pointer(int id) {
  if (id == 0) return &GLOBAL_COORD;
  for (int i = 0; i < no_coordinates; ++i)
    if (coordinates[i].id == id) return &coordinates[i];
  error_message("**** Coordinate ID %d is not found. *******\n", id);
  EXIT(1);
}

static double stored_release = 0.0;

double get_release(const char *tag) {
  if (tag == nullptr) return stored_release;
  const char *rest = tag[0] != '\0' ? tag + 1 : tag;
  stored_release = strtod(rest, nullptr);
  return stored_release;
}

int Phi_gauge = 0;
int nodal_force_option = 0;
double thin_element_calculation = 0.0;
_POST_FILE_OUT post_file_out = {};

void material_point_in_v_element(const _V_ELEMENT *, double, double, double, double *) {
  error_message("**** The position of a point in a volume element is not available in this build. ****\n");
  EXIT(1);
}

void magnetization_of_magnet_material(const _MAT_PROPERTY *, const _V_ELEMENT *, double, double, double, double *) {
  error_message("**** The magnetization of magnet regions is not available in this build. ****\n");
  EXIT(1);
}

int field_source_claiming_material(const _MAT_PROPERTY *, _MAGNETIZED_REGION **) {
  if (field_sources.n == 0) return -1;
  error_message("**** The regions of field sources are not available in this build. ****\n");
  EXIT(1);
}

void set_magnetized_region_coordinate(_MAGNETIZED_REGION *) {
  error_message("**** Magnet regions are not available in this build. ****\n");
  EXIT(1);
}
