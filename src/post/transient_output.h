// Replay of the stored solutions of a static or transient run: the records
// of "solutions" are read back one by one, a window of consecutive records
// gives every processed step its solution, its time derivative and its time,
// and the per-step dispatch writes the output. The replayed step is left in
// the globals the field evaluators read (solution, t_dot_of_solution,
// A_source, time_controls.time and .step).
#pragma once

#include <vector>

#include "dofs/solution_files.h"

// kind 1, 2: d = (x1 - x0) / (t1 - t0); kind 3: the mean of the backward
// and forward differences at x1. Where flags[i] is 0 (electric scalar
// potentials) d[i] takes the value itself (kind 1, 2: x1; kind 3: the mean
// of x1 and x2). Other kinds leave d unchanged.
void time_differentiation(int kind, int n, double *t, double **x, double *d, unsigned char *flags);
// The difference rule the replays (steps, period averages, force
// harmonics) take: TIME_DIFF, but 1 for moving coils in the direct-current
// form, whose every step was solved against the rate of the coils' source
// potential over that step alone: each is sampled at its middle from its
// record and the one before, whatever TIME_DIFF asks.
int replay_difference_rule();
// The sample of a window of stored records x[0..] at times t[0..] for
// TIME_DIFF W: with W 2 the midpoint of the two records (x[0] becomes their
// mean over its first n values), else the middle record. Points solution at
// it, sets time_controls.time and returns the length of step it stands for.
double set_window_sample(int W, int n, const double *t, double **x);
// Steady-current transient runs below THETA 1: a step balances its current
// inside the step, with the rate (x1 - x0) / dt and the motion terms of
// THETA x1 + (1 - THETA) x0 (with PHI_OPTION 1 the scalar potential, solved
// wholly at the new level, is the potential there; with PHI_OPTION 0 its
// time integral takes the motion terms at THETA like A). The sample's
// current is that balanced current, the same in the moving and the fixed
// frame: for a window of two records x[0], x[1]
// (TIME_DIFF 1 and 2) the motion terms take THETA x[1] + (1 - THETA) x[0],
// for one of three (centred) the mean of those of its two steps. Points
// motion_term_solution there (n values, in the caller's inside, which must
// outlive its use), or at null in other runs. Called before the sample is
// placed (the window's records as read).
void place_motion_term_sample(int window, int n, double *const *x, std::vector<double> &inside);
// The midpoint samples of a sliding-surface run replayed with TIME_DIFF 2:
// each record's moving edges take their potentials at that record's
// position, so both records stand beside the midpoint in one vector (mid,
// older, newer; n values each), and the rates likewise (the rates in
// t_dot_of_solution, -2 older / dt, 2 newer / dt: half of each gives a moving
// edge's (newer - older) / dt over its own lists).
struct SlidingMidpointSamples {
  bool active = false;  // a sliding run whose replay takes edge levels
  int window = 2;       // records in the replay's window (2 or 3)
  SLIDING_EDGE_LISTS edge_lists[3];
  std::vector<double> values, rates;
  double level_weight[3] = {1.0, 1.0, 1.0};  // the installed lists' weight of each record's block
  // wanted: a transient sliding replay; n: the unknowns per record; window:
  // the records the replay keeps.
  SlidingMidpointSamples(bool wanted, int n, int window = 2);
  // The moving edges' lists of the record just read into window slot k.
  void keep(int k);
  // The window moved on by one record.
  void shift();
  // The midpoint of x[0] (older) and x[1] at times t[0], t[1]: installs both
  // records' edge lists and points solution, t_dot_of_solution and
  // time_controls.time at it; returns the step length.
  double install(int n, const double *t, double *const *x);
  // The sample at record x[1] (TIME_DIFF 1: the backward difference from
  // x[0]; TIME_DIFF 3: the centred difference of x[0], x[1], x[2]): every
  // moving edge takes its value through the lists of x[1]'s record and its
  // rate through each record's own lists, so that an edge carried along
  // with the rotor differences its own values. Vector layout as for the
  // midpoint: the sample, then one block per record.
  void install_at_record(int W, int n, const double *t, double *const *x);
  // The moving edges through the lists of slot k's record alone, so that
  // the record's own values give its field at its own position (reading a
  // record installs that record's lists: the memories of the hysteresis
  // laws and magnets that follow the centre of a three-record window need
  // the centre's).
  void place_record(int k);
};
// In sliding runs the edges carried with the rotor read their values through
// the blocks after the first n values of the sample: the motion terms'
// sample placed by place_motion_term_sample takes each record x[k] of the
// window in its block, weighted as that sample weights the records (call it
// once the sample is installed).
void extend_motion_term_sample(const SlidingMidpointSamples &midpoints, int n, double *const *x,
                               std::vector<double> &inside);
// The window of n records moves on by one: the oldest slot takes the next.
void shift_window(int n, int *steps, double *times, double **x);
// d[i] = (x[row+1][i] - x[row][i]) / (t[row+1] - t[row]).
void time_differentiation_for_COIL_MOTION(int row, int n, double *t, double **x, double *d);
// Opens "solutions" at its first record: the map of variables and the
// solution header are passed over; sets no_unknowns and total_no_unknowns
// and returns the unknowns per record (a file of another numbering than the
// map of the run stops it).
int open_solution_file();
// The next record (n values): 1 read, 0 the file ended between two records;
// a record cut short stops the run, naming the file.
int read_solution_record(int *step, double *time, int n, double *x);
void close_solution_file();

// Deforming meshes in the replays that evaluate records away from the
// step-by-step output (period averages, series of harmonics): each record's
// or sample's field is taken on the nodes where the motions had them at its
// time, and the nodes and motions go back to where they were at the end.
// Nothing in runs without mesh motion.
// The summed source potentials beside the records of a replay's window of
// n records (1 to 3). Moving coils store theirs with each record, kept in a
// slot per record; fixed ones are summed from the sources' amplitudes at the
// sample's time into A_source.
class RecordSources {
 public:
  explicit RecordSources(int n);
  ~RecordSources();
  RecordSources(const RecordSources &) = delete;
  RecordSources &operator=(const RecordSources &) = delete;
  // The slot the next record is read into (read_solution_record fills
  // A_source in coil-motion runs).
  void reading(int k) const;
  // The sources of record k itself (the memories that follow every record):
  // the moving coils' stored source potential, where that step put them.
  void at_record(int k) const;
  // The sample of the window, its time set and, with W 2, the midpoint of
  // two records formed in slot 0: the coils (or the mesh, by a global
  // motion) where they stood then, A_source the sample's. Direct-current
  // runs drive the eddy current by -dA_s/dt of the sample: the sources'
  // rates at its time or, for moving coils, the difference of the stored
  // source potentials of the window's first and last records (a window of
  // two: the sample at their middle, A_source their mean).
  void sample(int W, const double *times);
  // The window moved on by one record.
  void shift();

 private:
  int n_;
  bool moving_;
  double *a_[3] = {};
};

struct _MOTION;
class DeformedNodesReplay {
 public:
  DeformedNodesReplay();
  ~DeformedNodesReplay();
  DeformedNodesReplay(const DeformedNodesReplay &) = delete;
  DeformedNodesReplay &operator=(const DeformedNodesReplay &) = delete;
  // The deforming nodes where the motions put them at time t (moved again
  // only when t differs from the time they stand at).
  void place(double t);

 private:
  bool active_ = false, placed_ = false;
  double at_ = 0.0;
  std::vector<_MOTION> kept_motions_;
};

// Replays "solutions" and writes every output of the run. A record cut
// short stops the run with a message naming the file.
void transient_output_control();
