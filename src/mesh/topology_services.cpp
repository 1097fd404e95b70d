#include "mesh/topology_services.h"

#include "core/exit.h"
#include "core/files.h"
#include "materials/mat_property.h"
#include "mesh/element_type_access.h"
#include "mesh/face_record.h"
#include "mesh/mesh_settings.h"

#include <cstddef>
#include <numeric>
#include <vector>


int material_is_conductor(const _MAT_PROPERTY *m) { return m != nullptr && (m->flags & MAT_FLAG_CONDUCTOR) ? 1 : 0; }
int material_has_conductivity(const _MAT_PROPERTY *m) { return m != nullptr && m->sigma != nullptr ? 1 : 0; }
int material_has_permittivity(const _MAT_PROPERTY *m) { return m != nullptr && m->eps != nullptr ? 1 : 0; }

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
  return 0;
}
// The gauge tree of the band of elements along the sliding faces: from the
// nodes on a face, every edge off the faces that joins two node groups
// (grown from the face nodes outward) joins the tree.
void tree_by_sliding_face() {
  for (_EDGE *e = edges; e != nullptr; e = e->next) e->flags &= ~static_cast<uint8_t>(EDGE_FLAG_TREE);
  if (no_nodes <= 0) return;
  std::vector<int> group(static_cast<size_t>(no_nodes));
  std::iota(group.begin(), group.end(), 0);
  int *g = group.data();
  auto root = [g](int i) {
    while (g[i] != i) {
      g[i] = g[g[i]];
      i = g[i];
    }
    return i;
  };
  for (int k = 0; k < no_v_elements; k++) {
    const _V_ELEMENT &v = v_elements[k];
    if ((v.flags & V_ELEMENT_FLAG_SLIDING) == 0) continue;
    const int ne = v_element_type_no_edges(v.type);
    for (int j = 0; j < ne; j++) {
      _EDGE *e = v.edges[j];
      if (e->sliding_face != 0 || e->start->sliding_face == 0) continue;
      const int s = root(static_cast<int>(e->start - nodes)), t = root(static_cast<int>(e->end - nodes));
      if (s == t) continue;
      e->flags |= EDGE_FLAG_TREE;
      g[t] = s;
    }
  }
}
