// Moving points and vectors of a moving part with its motion's present state
// (displacement d, angle phi about the axis n of its coordinate system
// through that system's origin O; R(+phi) turns by the right-hand rule about
// n). A null motion leaves everything as it is; a motion without an angle
// function only translates. The transforms read the motion records and
// their stored cosine and sine only (no trigonometric call), so any number
// of threads may call them at once.
#pragma once

struct _COORDINATE;
struct _MOTION;
struct _NODE;
struct _V_ELEMENT;

// p := O + R(+phi)(p - O) + d: rest position to present global position.
void move_point_global(double *p, const _MOTION *m);
// p := O + R(-phi)(p - d - O): the inverse of move_point_global (m not null).
void move_point(double *p, const _MOTION *m);
// p := O + R(+phi)(p + d - O) (m not null); the inverse of move_point when
// R(+phi) d = d, as for one-directional motions.
void reverse_move_point(double *p, const _MOTION *m);
// out := p moved by move_point (reverse_move_point); out := p for a null m.
void translated_position_by_motion(const double *p, double *out, const _MOTION *m);
void reverse_translated_position_by_motion(const double *p, double *out, const _MOTION *m);
// v := R(+phi) v (no centre, no translation).
void vector_rotation(double *v, const _MOTION *m);
// v := R(-phi) v: the inverse of vector_rotation.
void vector_rotation_back(double *v, const _MOTION *m);
void translate_vector_by_motion(double *v, const _MOTION *m);
// The same with the motion of the mesh of the node or the element.
void vector_rotation_at_node(double *v, _NODE *node);
void vector_rotation_at_element(double *v, _V_ELEMENT *element);
// v := v c - (n x v) s + n (n . v)(1 - c), n the z axis of cs (the global z
// axis when cs is null): the rotation by -a when c, s are cos a, sin a.
void rotate_vector(double *v, const _COORDINATE *cs, double c, double s);
