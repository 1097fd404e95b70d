// Stand-ins for the sliding and nonconforming interfaces until they are part
// of the build: a run that needs them stops instead of going on without them.
#include "interfaces/interface_faces.h"

#include "core/exit.h"
#include "core/files.h"

void set_edges_to_interface_faces(_MESHED_MODEL *, int which) {
  error_message("**** %s interfaces are not available in this build. Job stops. ****\n",
                which == 0 ? "Sliding" : "Nonconforming");
  EXIT(1);
}
void write_nonconformal_surfaces() {}
