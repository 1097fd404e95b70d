// Vectors written to result files: the POST_COORDINATE system and the test
// for runs whose meshes move (their vectors would have to be turned into the
// fixed frame, which this build cannot do).
#pragma once

// 1 when result vectors would have to be turned by the motion of their mesh
// (a moving, sliding or deforming mesh and POST_FFT 0), else 0.
int post_vectors_need_motion_turn();
// 1 when a motion carries elements of the mesh (a global motion, rotor
// meshes or deforming nodes); coils moving alone leave it at rest.
int post_mesh_moves();
// v := v in the POST_COORDINATE system at the global position; nothing when
// the system's id is 0.
void to_post_coordinate(double v[3], const double position[3]);
// True in sliding-surface runs whose rotor meshes follow prescribed
// motions: translations, or turns about the global z axis.
bool sliding_rotors_follow_motions();
struct _V_ELEMENT;
// The position and field vector of an element of a rotor mesh, given in the
// rotor's own frame, moved and turned where the rotor's motion takes them.
void moved_by_sliding_rotor(const _V_ELEMENT *e, double position[3], double vector[3]);
// 1 when POST_COORDINATE names a system other than the global one.
int post_coordinate_set();
