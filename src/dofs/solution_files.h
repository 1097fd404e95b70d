// The solution file "solutions": the potentials map of the run, a two-word
// solution header (source flag, COIL count), then one record per stored step
// (the source vector when coil motion is on, int32 step, float64 time, the
// solution: total_no_unknowns float64, interleaved pairs in AC runs). Post-
// processing replays it; a later run restarts from it under the name
// "old_solutions", mapping the old values onto its own numbering through the
// two maps.
//
// Readers check every record against the bytes the file holds: the end of
// the file between two records ends the replay, a record cut short or a map
// that does not fit stops the run with a message naming the file.
#pragma once

#include <vector>

#include "dofs/potential.h"

struct _FFILE;

void file_solutions_write_1(int step, double time, int n, double *values, _FFILE *file);
void file_solutions_write_2(double *values, int n);
void file_solutions_write_3();

int file_solutions_read_1(int *step, double *time, int n, double *values, _FFILE *file);
int file_solutions_read_4(int *step, double *time, int n, double *values);
int file_solutions_read_4_1(int n, double *vector);
void file_solutions_read_3(double *values, int n);
// Reads the sliding-edge record after a solution record of n values.
int file_solutions_read_slide_motion(int n);
extern int (*sliding_edge_record_reader)(_FFILE *file, int n);
// Reads past the sliding-edge record after a solution record of an earlier
// run (a restart's start values); installed by the sliding interfaces.
extern void (*sliding_edge_record_skipper)(_FFILE *file);
// The midpoint of two records (TIME_DIFF 2) of a sliding-surface run: the
// replay keeps the moving edges' lists that each record of its window
// installed, and at the midpoint gives each moving edge half its value over
// either record, the two records' solutions standing at the given offsets of
// one vector. Installed by the sliding interfaces.
struct SLIDING_EDGE_LISTS {
  std::vector<int> counts;  // entries of each moving edge, face by face
  std::vector<_VARIABLE> entries;
};
struct SLIDING_EDGE_MIDPOINT {
  void (*keep)(SLIDING_EDGE_LISTS *into) = nullptr;
  void (*install)(const SLIDING_EDGE_LISTS &older, int older_offset, const SLIDING_EDGE_LISTS &newer,
                  int newer_offset) = nullptr;
  // Each moving edge becomes the sum over k < count of weights[k] times its
  // list of lists[k], the unknowns moved on by offsets[k].
  void (*install_levels)(const SLIDING_EDGE_LISTS *const *lists, const int *offsets, const double *weights,
                         int count) = nullptr;
};
extern SLIDING_EDGE_MIDPOINT sliding_edge_midpoint;
void file_solutions_source_read(int n, int keep);
void file_solutions_read_2(int step, int *found, double *time, int n, double *values, int n_source);
void file_solutions_read_2_1(int step, int *found, double *time, int n, double *values, int n_source, int has_source,
                             _FFILE *file);
void DebugWrite_file_solutions(double *values);
// The restart: returns the old no_unknowns, or 0 when no old file was read.
int set_initial_solution2(int n, double &time, double *solution);
// Set by the solve phase before the restart: the run has materials with a
// memory (nonlinear magnets, hysteresis points) or mechanical systems, whose
// force is that of the solution they start from. A static continuation
// (DATA_TYPE 3) of such a run starts from the stored step INITIAL_STEP, as
// other restarts do, since their state is that of a solution; one without
// them starts from zero and takes the stored steps as start vectors only.
extern int restart_material_memories;
// True when the restart reads its starting solution from "old_solutions".
bool restart_reads_start_state();
