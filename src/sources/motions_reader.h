// The MOTION section of the control input: the prescribed motions, the
// motion of the whole model and of each rotor mesh, and the link of every
// motion to its time functions (and so to the mechanical systems that drive
// it); and the evaluation of every motion at a time.
#pragma once

// Reads the section into motions, no_motions, global_motion and
// rotor_motions, then links them (set_motions). Every error ends the run.
void read_motions();
// The link step: each motion's time ids resolved to time functions, its
// direction set, and every mechanical system that drives a motion given its
// direction (and for a rotation its centre, its axis and a mass per degree).
void set_motions();
// Sets the displacement and angle of every motion at time t.
void moved_position(double t);
