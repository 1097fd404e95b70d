/*
 * Gives typed access to the untyped data pointer of a field source. Each view passes its own kind
 * code to one shared helper, so a record type and its code are paired in a single place.
 */
#include "input/node_source_records.h"

#include "input/source_records.h"

namespace {

template <class T>
T *data_of(const _FIELD_SOURCE *s, int type) {
  // The kind is compared before the cast, since the pointer itself carries no type.
  return s != nullptr && s->type == type ? static_cast<T *>(s->field.any) : nullptr;
}

}  // namespace

_ELECTRIC_POTENTIAL_SURFACE *electric_potential_surface(const _FIELD_SOURCE *s) {
  return data_of<_ELECTRIC_POTENTIAL_SURFACE>(s, SOURCE_EPOTSUF);
}
_ELECTRIC_CHARGE_INPUT_DATA *electric_charge_input_data(const _FIELD_SOURCE *s) {
  return data_of<_ELECTRIC_CHARGE_INPUT_DATA>(s, SOURCE_EPOTVOL);
}
_ELECTRIC_POTENTIAL_NODE *electric_potential_node(const _FIELD_SOURCE *s) {
  return data_of<_ELECTRIC_POTENTIAL_NODE>(s, SOURCE_POTNODE);
}
_THERMAL_BOUNDARY_SURFACE *thermal_boundary_surface(const _FIELD_SOURCE *s) {
  return data_of<_THERMAL_BOUNDARY_SURFACE>(s, SOURCE_TEMPSUF);
}
_HEAT_INPUT_DATA *heat_input_data(const _FIELD_SOURCE *s) { return data_of<_HEAT_INPUT_DATA>(s, SOURCE_HEATVOL); }
