// The motion file "motion": the history of every mechanical system (time,
// position, velocity, electromagnetic force), one row per body and step. It
// is a result of the run; copied as "old_motion" it gives the start state of
// a restart; in post-processing it replaces each mechanical system by the
// table of its stored positions. In the time-periodic files each body's
// state follows each step's solution record in binary.
//
// Layout with B bodies: line 1 the number of rows of a complete run; line 2
// "*  TIME         POSITION     VELOCITY       MAG_FORCE"; body 0's initial
// row (time, position, velocity[, force on a restart]); for each further
// body the line "POSITION     VELOCITY       MAG_FORCE" and its initial row
// (position, velocity[, force]); then per step body 0's row (time,
// position, velocity, force) followed by one line (position, velocity,
// force) per further body.
#pragma once

struct _DYNAMIC_MOTION;
struct _FFILE;

// Opens "motion" for writing and writes line 1 (no_steps + 1), the header
// block and the initial rows of every body at time t, with the force when
// the run restarts from stored solutions (with_force).
void write_motion_file_head(int no_steps, double t, int with_force);
// Appends the step row of body `index` (its time only for index 0), flushed.
// Nothing while the motion file is not open.
void output_motion_position(double t, _DYNAMIC_MOTION *body, int index);
// The body's state as three float64 after a time-periodic step record, in
// runs with motion and position iteration; otherwise nothing.
void write_dynamic_motion_position(_DYNAMIC_MOTION *body, _FFILE *file);
// Reads it back (same condition): 1 when read, 0 (body unchanged) otherwise.
int read_dynamic_motion_position(_DYNAMIC_MOTION *body, _FFILE *file);
// Links the body's constant-force time function and, on a restart from
// stored step `step` (-1: none), takes its state from that row of
// "old_motion": in explicit coupling the force of the next row (the force
// that drives the next step). Returns the length of the step that ended at
// the restart row, 0 without a restart.
double set_dynamic_motion(_DYNAMIC_MOTION *body, int step);
// Post-processing: every mechanical system's time function becomes the
// table of its stored positions in "motion".
void read_motion_table();
