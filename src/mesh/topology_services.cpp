/*
 * Answers the material and boundary questions of the topology passes and hands the interface work
 * on to hooks. The argument which picks the hook set, 0 for sliding and 1 for nonconforming faces.
 */
#include "mesh/topology_services.h"

#include "core/exit.h"
#include "core/files.h"
#include "materials/mat_property.h"
#include "mesh/element_type_access.h"
#include "mesh/face_record.h"
#include "mesh/mesh_settings.h"

#include <cstddef>
#include <vector>


int material_is_conductor(const _MAT_PROPERTY *m) { return m != nullptr && (m->flags & MAT_FLAG_CONDUCTOR) ? 1 : 0; }
// Only the presence of sigma counts, neither its value nor the conductor flag that
// material_is_conductor reads.
int material_has_conductivity(const _MAT_PROPERTY *m) { return m != nullptr && m->sigma != nullptr ? 1 : 0; }
int material_has_permittivity(const _MAT_PROPERTY *m) { return m != nullptr && m->eps != nullptr ? 1 : 0; }

// Searches the current model's input surface elements, so set_current_model has to come first.
int on_impedance_boundary(_FACE *face) {
  for (int i = 0; i < no_input_s_elements; i++) {
    _S_ELEMENT *s = &input_s_elements[i];
    if (s->property_type != S_ELEMENT_IMPEDANCE) continue;
    if (face_coinside(s->nodes, s->type, face)) return 1;
  }
  return 0;
}

_FFILE *ffile_nonconformal_edges = nullptr;
NonconformalSurfaceHooks nonconformal_surface_hooks = {nullptr, nullptr};
// A missing sliding hook is passed over silently, while a missing nonconforming hook stops the
// job.
void set_up_interface_faces(_MESHED_MODEL *first, int which) {
  if (which == 0 && sliding_face_mesh_hooks.set_up_faces != nullptr) sliding_face_mesh_hooks.set_up_faces(first);
  if (which == 1) {
    if (nonconformal_surface_hooks.set_up_faces == nullptr) {
      error_message("**** Nonconforming surfaces are not set up in this program. Job stops. ****\n");
      EXIT(1);
    }
    nonconformal_surface_hooks.set_up_faces(first);
  }
}
int on_interface_faces(int which, _NODE **vertices, int n) {
  if (which == 0 && sliding_face_mesh_hooks.on_faces != nullptr) return sliding_face_mesh_hooks.on_faces(vertices, n);
  if (which == 1 && nonconformal_surface_hooks.on_faces != nullptr) return nonconformal_surface_hooks.on_faces(vertices, n);
  // A missing hook gives the same answer as a face that is not found.
  return 0;
}
