// Stand-ins for the sliding and nonconforming interfaces until they are part
// of the build: a run that needs them stops instead of going on without them.
#include "interfaces/interface_faces.h"

#include "core/exit.h"
#include "core/files.h"
#include "interfaces/sliding_face.h"

void set_edges_to_interface_faces(_MESHED_MODEL *model, int which) {
  if (which == 0) {
    set_edges_to_sliding_face(model, sliding_faces);
    return;
  }
  error_message("**** Nonconforming interfaces are not available in this build. Job stops. ****\n");
  EXIT(1);
}
void write_nonconformal_surfaces() {}
