// The equation of motion of the mechanical systems, advanced over one time
// step by the theta method: m (v - v0) / h = thF Fn + (1 - thF) Fo (the
// force at the end linearised in x and v), x = x0 + h (thx v + (1 - thx) v0),
// with static friction, lower and upper limits (stop or reflection) and a
// constant displacement per step. A rotating body runs in degrees with a
// moment of inertia per degree.
#pragma once

struct _DYNAMIC_MOTION;
struct _SPRING;
struct _DAMPER;

// The mechanical force at (t, x, v) and its derivatives by x and by v: the
// constant (or time-dependent) force, the mass force, springs, dampers and
// the user force F(x, v).
void mechanical_force(_DYNAMIC_MOTION *body, double t, double x, double v, double *F, double *dFdx, double *dFdv);
// One step from (x_0, v_0) with the electromagnetic force Fm0 at its start and
// Fm1 at its end; (x, v) hold the present iterate and receive the result,
// and the system's mass is set. Under CONST_DISPLACEMENT t (the end of the
// step) and dt change to the time the body takes to move by it. Returns 1
// when the effective step length differs from dt on return.
int dynamic_time_advance(_DYNAMIC_MOTION *body, double &t, double &dt, double theta_force, double theta_position,
                         double Fm0, double Fm1, double x_0, double *x, double v_0, double *v);
// Explicit coupling: the step from the body's state with its present force
// at both ends (theta_motion).
int dynamic_evolution(double &t, double &dt, _DYNAMIC_MOTION *body);
// Iterative coupling: a new iterate from the state at the start of the step
// with the latest force at its end; returns the change of position from the
// previous iterate, which the step's convergence test compares with
// POSITION_ERROR; with FORCE_TYPE 1 (the J x B torque) the change of the
// step's time (t on entry less t on return, which CONST_DISPLACEMENT moves)
// when it is the larger in magnitude.
double iter_dynamic_evolution(_DYNAMIC_MOTION *body, int iteration, double &t, double &dt);
// Freezes the state at the start of a step (iterative coupling).
void set_previous_motion(_DYNAMIC_MOTION *body);
// delta_position = CONST_DISPLACEMENT when the run has sliding faces, else 0.
void set_delta_position_in_dynamic_motion(_DYNAMIC_MOTION *body, int no_sliding_faces);
