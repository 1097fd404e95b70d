// Replay of the stored solutions of a static or transient run: a window of
// consecutive records gives every processed step its solution, its time
// derivative and its time, and the per-step dispatch writes the output.
#pragma once

// The solution records as the solution-file module reads them back.
// open: positions at the first record and returns the number of unknowns
// per record (< 0: the file cannot be read). read: 1 one record read into
// step, time and x[0..n-1]; 0 the file ended cleanly before a record; -1 the
// file ends inside a record. close: releases the file.
struct _POST_SOLUTION_READER {
  int (*open)();
  int (*read)(int *step, double *time, int n, double *x);
  void (*close)();
};
// Set by the solution-file module; while open is null no record is replayed.
extern _POST_SOLUTION_READER post_solution_reader;

// The state of the step being output, read by the output routines.
struct _POST_REPLAY_STATE {
  int no_unknowns;             // per record
  double *solution;            // the step's solution (points into the window)
  double *t_dot_of_solution;   // its time derivative (transient runs)
  double *A_source;            // summed COIL source potentials (no_source_variables)
};
extern _POST_REPLAY_STATE post_replay;

// kind 1, 2: d = (x1 - x0) / (t1 - t0); kind 3: the mean of the backward
// and forward differences at x1. Where flags[i] is 0 (electric scalar
// potentials) d[i] takes the value itself (kind 1, 2: x1; kind 3: the mean
// of x1 and x2). Other kinds leave d unchanged.
void time_differentiation(int kind, int n, double *t, double **x, double *d, unsigned char *flags);
// d[i] = (x[row+1][i] - x[row][i]) / (t[row+1] - t[row]).
void time_differentiation_for_COIL_MOTION(int row, int n, double *t, double **x, double *d);
// A = sum over the COIL sources of amplitude x the source's potentials.
void totaling_A_source(double *A, int n);
// Source amplitudes at time t.
void set_amplitude(double t, double *solution);

// Replays the solution records and writes every output of the run.
void transient_output_control();
