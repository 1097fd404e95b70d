// Stand-in for the gap-element processing until it is part of the build: a
// run with gap elements stops instead of going on without them.
#include "boundary/gap_processing.h"

#include "core/exit.h"
#include "core/files.h"

void gap_processing(_MESHED_MODEL *) {
  error_message("**** Gap elements are not available in this build. Job stops. ****\n");
  EXIT(1);
}
