/*
 * Names the missing service and its section in an error message, then ends the run with code 1.
 */
#include "input/section_stub.h"

#include "core/exit.h"
#include "core/files.h"

void service_not_installed(const char *section, const char *what) {
  error_message("*** Internal error: %s: %s was not installed; every run installs it before it reads the control "
                "input. Job stops.\n",
                section, what);
  EXIT(1);
}
