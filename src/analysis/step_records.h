// The step records of the solve phase in "solutions": which steps are
// stored, and the record itself with the records that go beside it.
#pragma once

// 1 when the solution of step is stored in "solutions".
int IsOutputStep(int step);
// Appends the step record (step, time, n values of x) to "solutions"; a
// value that is not a number stops the run instead, so that the file never
// holds one.
void store_step_record(int step, double time, int n, double *x);
