/*
 * Fills the lower folders' service entries by plain assignment and calls none of the services, so
 * a repeated install just writes the same values again.
 */
#include "run/subsystem_services.h"

#include "coils/external_field.h"
#include "materials/material_services.h"
#include "quantities/point_current.h"
#include "sources/coil_source_services.h"
#include "sources/conductor_current_sum.h"
#include "sources/field_sources.h"
#include "sources/magnet_regions.h"

void install_coil_source_services() {
  // The card reader is an entry of its own, outside the coil_source_services table, so both must
  // be set here.
  coil_data_reader = read_coil_source_data;
  coil_source_services.release_elements = free_coil_data;
  coil_source_services.filament_loop = filament_loop_element;
}

void install_material_point_services() {
  material_point_services.point_in_v_element = magnet_point_in_v_element;
  material_point_services.magnetization_of_magnet_material = magnetization_of_magnet_sources;
}

void install_source_conductor_services() { source_conductor_induced_current = induced_current_in_source_conductor; }

void install_subsystem_services() {
  // The three installs write separate entries and read none, so their order does not matter.
  install_coil_source_services();
  install_material_point_services();
  install_source_conductor_services();
}
