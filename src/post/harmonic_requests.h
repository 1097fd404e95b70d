// The checks of POST_FFT and AVERAGE against the run, made when the control
// input has been read: a request that the stored steps cannot serve, or
// that asks for what the harmonic and period-average output does not carry
// out, stops the run there, before pre-processing.
#pragma once

// The step of the first sample of a period from INITIAL_STEP on, and the
// last stored step that a period of `samples` samples reads. The field
// harmonics take the records themselves; a windowed series (the force
// series and the period averages of a transient run) takes each sample
// from a window of records: TIME_DIFF 1 (a backward difference) and 2 (the
// midpoint) end at the sample's record and start one before it, TIME_DIFF 3
// reads one before and one after it. Records start at step 1.
int first_window_step(bool windowed);
int last_step_read_by_window(int samples, bool windowed);

void refuse_unservable_harmonic_requests();
