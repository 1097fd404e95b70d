/*
 * Finds motion records by id and holds a flag shared with other subsystems.
 */
#include "sources/source_settings.h"

#include "core/exit.h"
#include "core/files.h"
#include "motion/motion.h"

int external_field_source_is_used_in_circuit_or_network = 0;

_MOTION *motion_pointer(int id) {
  if (id == 0) return nullptr;
  // Where two motions share an id, the earlier one is returned.
  for (int i = 0; i < no_motions; ++i)
    if (motions[i].motion_id == id) return &motions[i];
  error_message("**** MOTION ID %d is not found. *******\n", id);
  EXIT(1);
}
