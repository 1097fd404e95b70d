/*
 * Forwards two element queries of the material laws through a table of function pointers, which
 * keeps this module independent of the one that answers them. The table starts empty and has to be
 * filled before the first query.
 */
#include "materials/material_services.h"

#include "core/exit.h"
#include "core/files.h"

_MATERIAL_POINT_SERVICES material_point_services = {nullptr, nullptr};

namespace {

[[noreturn]] void magnets_missing(const char *what) {
  error_message("**** Material laws: %s needs the magnet sources, which are not installed in this program. ****\n",
                what);
  EXIT(1);
}

}  // namespace

void material_point_in_v_element(const _V_ELEMENT *element, double xi, double eta, double zeta, double *xyz) {
  if (material_point_services.point_in_v_element == nullptr) magnets_missing("the position of an element point");
  material_point_services.point_in_v_element(element, xi, eta, zeta, xyz);
}

void magnetization_of_magnet_material(const _MAT_PROPERTY *material, const _V_ELEMENT *element, double xi,
                                      double eta, double zeta, double *M) {
  // Tested on its own, since either entry can be filled without the other.
  if (material_point_services.magnetization_of_magnet_material == nullptr)
    magnets_missing("the magnetization of a magnet material");
  material_point_services.magnetization_of_magnet_material(material, element, xi, eta, zeta, M);
}
