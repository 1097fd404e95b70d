// Result vectors of moving meshes. Each mesh is solved in its own rest
// frame: a mesh that a global motion carries (coil-motion runs with
// GLOBAL_MOTION_ID, one mesh) and the rotor meshes of a sliding-surface run
// that follow prescribed motions have every vector turned, and every
// position moved, by the motion of their own mesh at the output time. The
// nodes of deforming regions are moved where they stand before the output,
// so their vectors are formed in place.
#pragma once

struct _NODE;
struct _V_ELEMENT;

// True when a global motion moves the mesh of this run and its result
// vectors are turned with it (not for harmonics, whose phases are no
// positions).
bool mesh_vectors_follow_global_motion();
// True when the vectors of the moving meshes are turned with the motions of
// their meshes: a global motion as above, or sliding rotors that follow
// prescribed motions (not for harmonics).
bool mesh_vectors_follow_motions();
// Null when the result vectors of this run's meshes can be written where
// the meshes stand, else what is left unplaced. The motion input gives
// every moving mesh a motion its vectors follow, so a non-null answer is an
// internal error.
const char *moving_mesh_vectors_missing();
// v := the element's (node's) vector turned by the rotation of its mesh's
// motion; nothing when the vectors do not follow the motions.
void element_vector_where_mesh_stands(_V_ELEMENT *e, double v[3]);
void node_vector_where_mesh_stands(_NODE *n, double v[3]);
// p := the rest position p of a point of the element (of the node's mesh)
// moved to where the motion of its mesh puts it.
void element_position_where_mesh_stands(_V_ELEMENT *e, double p[3]);
void node_position_where_mesh_stands(_NODE *n, double p[3]);
