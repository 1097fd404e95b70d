#include "mesh/topology_services.h"

#include "materials/mat_property.h"
#include "mesh/boundary_faces.h"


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
void set_up_interface_faces(_MESHED_MODEL *, int) {}
int on_interface_faces(int, _NODE **, int) { return 0; }
void keep_interface_face(int, _FACE *) {}
void tree_by_sliding_face() {
  for (_EDGE *e = edges; e != nullptr; e = e->next) e->flags &= ~static_cast<uint8_t>(EDGE_FLAG_TREE);
}
void shift_external_node_references(int, _NODE *, int, _NODE *) {}
