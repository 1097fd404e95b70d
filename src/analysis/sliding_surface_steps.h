// The solve phase of sliding-surface runs (MOTION 2): the grid unknowns of
// the sliding faces follow the stored system's N unknowns; at every step the
// moving side is placed at the motion's position, the sliding block of the
// system matrix and the grid rows of the right-hand side are rebuilt, and
// each solution record is followed by the moving side's edge potentials.
#pragma once

struct _SYSTEM_EQUATION;

// Numbers the grid unknowns after N with both sides at the position of time
// t; returns their count (0 without sliding surfaces) and sets the total.
int sliding_surface_start(int N, double t);
// Entries of the system's arrays kept for the sliding block: half as many
// again as the block holds at the start, since its couplings change as the
// rotor turns.
int sliding_block_reserve();
// The step's block and grid loads at the motion's present position (the
// right-hand side of the grid rows is expected zeroed).
void sliding_surface_step_system(_SYSTEM_EQUATION *system, double t, int N);
// Appends the sliding-edge record to "solutions".
void sliding_surface_record();
