// The electromagnetic force on the mechanical systems: the nodal force of
// the materials of a body's region, taken along the body's direction (the
// torque about its axis for a rotation).
#pragma once

#include <vector>

struct _V_ELEMENT;
struct _NODE;

struct _DYNAMIC_MOTION;
struct _MOTION;
struct _FIELD_SOURCE;
struct _COORDINATE;

// Builds, on the present mesh arrays, the force region of every mechanical
// system that acts on a region of materials (MOTION_TYPE 0).
void set_motion_force_regions();
void free_motion_force_regions();
// The component of the force f along the body's direction 1, 2, 3; for a
// rotation (4) the torque about its axis through its centre, T being the
// torque about the global origin; 0 for any other direction.
double force_along_direction(const _DYNAMIC_MOTION *body, const double *f, const double *T);
// The rotor meshes of a sliding-surface run that the body moves (bit m for
// mesh m): those whose motion's one component is the body's position.
unsigned rotor_meshes_moved_by(const _DYNAMIC_MOTION *body);
// Sets the global solution to x and the body's force from it (times its
// REGION_FACTOR), with the coil amplitudes of x at time t (the field of the
// coils' reduced regions). In the direct-current form, step_sources (the
// summed source potentials of the middle of the step, whose rate the
// caller set) gives the field in which the step's eddy currents take their
// J x B force; without it the force is that of the coils' field alone.
// Whether a motion (other than the global one) that the body drives moves a
// COIL source.
bool body_moves_coil_sources(const _DYNAMIC_MOTION *body);
bool motion_driven_by(const _MOTION *motion, const _DYNAMIC_MOTION *body);
// The motion that moves a COIL source (null: none, or not a COIL).
const _MOTION *coil_source_motion(const _FIELD_SOURCE *s);
// The COIL sources that a body moves the same way by its position: along
// X, Y or Z (slot 1 to 3, the position in metres) or turned about an axis
// (slot 4, the position in degrees), by one or more motions other than the
// global one.
struct CoilMotionGroup {
  const _DYNAMIC_MOTION *body;
  int slot;
  const _COORDINATE *axis;  // slot 4: centre (origin) and axis (EZ); else null
};
// The groups of the COIL sources the body moves, in the order of the motions
// (none: it moves no COIL source). A body whose motions all move its coils
// the same way has one.
std::vector<CoilMotionGroup> coil_motion_groups(const _DYNAMIC_MOTION *body);
bool coil_in_group(const _FIELD_SOURCE *s, const CoilMotionGroup &group);
// Whether the body's coils share the mesh's field with other coils: it
// moves them in several groups, or other COIL sources stand or move beside
// its one group.
bool moved_coils_share_the_mesh(const _DYNAMIC_MOTION *body);
// The ways a body moves parts by its position: each distinct shift (slot
// 1 to 3) or turn about an axis (slot 4) among the motions it drives, in
// the order of the motions. A body of several ways is a body of several
// directions.
struct BodyWay {
  int slot;
  const _COORDINATE *axis;  // slot 4: centre (origin) and axis (EZ); else null
};
std::vector<BodyWay> body_ways(const _DYNAMIC_MOTION *body);
// The rotor meshes of a sliding-surface run that the body moves along or
// about the way (bit m for mesh m).
unsigned rotor_meshes_moved_along(const _DYNAMIC_MOTION *body, const BodyWay &way);
// The one way along which a body of a sliding run moves its rotor meshes
// (its other motions moving none): its MAT_IDS materials, which lie in
// those meshes, move that way alone. False: none, or several.
bool sliding_way_of_materials(const _DYNAMIC_MOTION *body, BodyWay *way);
// Whether the motion carries the material (MAT_ID) of the mesh: the global
// motion of a moving-coil run carries every material, a deformed-mesh
// motion its rigid materials (a material listed rigid by several motions
// moves with the last of them).
bool motion_carries_material(const _MOTION *motion, int mat_id);
// The first of the body's MAT_IDS materials that none of its motions
// carries (0: each is carried by one at least).
int body_material_carried_by_none(const _DYNAMIC_MOTION *body);
// The work of the field per unit of a body's position when each way
// contributes force (f, torque T about the global origin) of its own: the
// force along the way's axis or its moment about it, times the shift (1 m)
// or turn (pi/180 rad) per unit of the position; a turning body counts it
// per radian, as its mass per degree holds it.
double work_per_unit_position(const _DYNAMIC_MOTION *body, const BodyWay &way, const double *f, const double *T);
// In the direct-current form a body that moves COIL sources takes the
// reaction of the conductors' eddy-current force on them instead; beside a
// global motion that reaction is turned into global axes with the global
// motion's state at frame_time (the step's middle; NaN: time). With
// group_sources (one entry for each group of coil_motion_groups), the
// reaction on each group of its coils takes the field of that group's
// summed source potentials (a null entry: step_sources), and the body the
// work of every group's force per unit of its own position: along the
// group's axis, or its moment about the group's axis per radian, each times
// the group's shift or turn per unit of the body's position.
void magnetic_force_in_motion_region(_DYNAMIC_MOTION *body, double *x, double time,
                                     const double *step_sources = nullptr, double frame_time = __builtin_nan(""),
                                     const double *const *group_sources = nullptr);
// The force regions across a reduction of the mesh before the solve: the
// elements they integrate over are kept, their pointers turned into
// positions in the full arrays and back into pointers into the kept ones.
void keep_motion_force_regions(void (*mark)(_V_ELEMENT *));
void motion_force_regions_to_indices(_V_ELEMENT *element_base, _NODE *node_base);
void motion_force_regions_to_pointers(_V_ELEMENT *element_base, _NODE *node_base, const int *element_map,
                                      const int *node_map);
