// Moving points and vectors of a moving part with its motion's present state
// (displacement d, angle phi about the axis n of its coordinate system
// through that system's origin O). A null motion leaves everything as it is;
// a motion without an angle function only translates. The transforms read
// the motion records only, so any number of threads may call them at once.
#pragma once

struct _MOTION;
struct _NODE;
struct _V_ELEMENT;

// p := O + R(+phi)(p - O) + d.
void move_point_global(double *p, const _MOTION *m);
// v := R(+phi) v (no centre, no translation).
void vector_rotation(double *v, const _MOTION *m);
// The same with the motion of the mesh of the node or the element.
void vector_rotation_at_node(double *v, _NODE *node);
void vector_rotation_at_element(double *v, _V_ELEMENT *element);
