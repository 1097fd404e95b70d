// Stand-ins for the sliding and nonconforming interfaces until they are part
// of the build: a run that needs them stops instead of going on without them.
#include "core/exit.h"
#include "core/files.h"
#include "core/pre_processing_services.h"

__attribute__((weak)) void set_edges_to_interface_faces(_MESHED_MODEL *, int which) {
  error_message("**** %s interfaces are not available in this build. Job stops. ****\n",
                which == 0 ? "Sliding" : "Nonconforming");
  EXIT(1);
}
__attribute__((weak)) void write_nonconformal_surfaces() {}
__attribute__((weak)) void close_nonconformal_edges_file() {}
