#include "input/section_stub.h"

#include "core/exit.h"
#include "core/files.h"

void section_not_available(const char *section, const char *what) {
  error_message("**** %s: %s is not available in this build. ****\n", section, what);
  EXIT(1);
}
