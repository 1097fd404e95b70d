// Result vectors of a mesh that a global motion carries (coil-motion runs
// with GLOBAL_MOTION_ID, one mesh, no sliding faces or deforming regions):
// the field is solved in the mesh's rest frame; the result files give each
// vector and position where the mesh stands at the output time.
#pragma once

struct _NODE;
struct _V_ELEMENT;

// True when a global motion moves the mesh of this run and its result
// vectors are turned with it (not for harmonics, whose phases are no
// positions).
bool mesh_vectors_follow_global_motion();
// v := the element's (node's) vector turned by the rotation of the global
// motion; nothing when the vectors do not follow it.
void element_vector_where_mesh_stands(_V_ELEMENT *e, double v[3]);
void node_vector_where_mesh_stands(_NODE *n, double v[3]);
// p := the rest position p moved to where the global motion puts it.
void position_where_mesh_stands(double p[3]);
