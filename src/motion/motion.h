// The motion of a mesh element: the prescribed-motion records of the MOTION
// section live with the control input's settings (input/motions.h).
#pragma once

#include "input/motions.h"

struct _V_ELEMENT;
struct _S_ELEMENT;

// The frequency factor of an element's conductivity in AC runs: the slip of
// the motion of the element's mesh (1.0 without motion and in other runs).
double element_slip_factor(const _V_ELEMENT &e);
// The same for a surface element (an impedance surface), by the mesh of its
// nodes.
double s_element_slip_factor(const _S_ELEMENT &s);
