// Vectors written to result files: the POST_COORDINATE system and the tests
// for runs whose meshes move (their vectors are turned into the fixed frame
// by post/moving_mesh_vectors where it can place them).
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
// 1 when POST_COORDINATE names a system other than the global one.
int post_coordinate_set();
