/*
 * Forwards two coil operations through a table of function pointers, so that the field sources can
 * use them without depending on the coil code. Both entries start out null, and a call that really
 * needs an absent one stops the run.
 */
#include "sources/coil_source_services.h"

#include "core/exit.h"
#include "core/files.h"
#include "input/coil_source_record.h"

_COIL_SOURCE_SERVICES coil_source_services = {nullptr, nullptr};

namespace {

[[noreturn]] void coils_missing(const char *what) {
  error_message("**** COIL sources: %s needs the coil subsystem, which is not installed in this program. ****\n",
                what);
  EXIT(1);
}

}  // namespace

void release_coil_elements(_EXTERNAL_FIELD *record) {
  if (record == nullptr) return;
  if (coil_source_services.release_elements != nullptr) {
    coil_source_services.release_elements(record);
    return;
  }
  // Without a service, a record that holds none of these has nothing to release and passes
  // quietly.
  if (record->field != nullptr || record->field_ids != nullptr || record->integ != nullptr ||
      record->symmetry != nullptr)
    coils_missing("the release of the COIL elements");
}

COIL_ELEMENT *coil_filament_loop(double radius, double z) {
  if (coil_source_services.filament_loop == nullptr) coils_missing("a plasma filament");
  return coil_source_services.filament_loop(radius, z);
}
