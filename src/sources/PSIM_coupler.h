// Tables of the outside circuit simulator's recorded inputs: the entries of
// the TIME section that stand for its input channels become time tables of
// the columns of its output file "PSIMout" before a transient run is
// replayed.
#pragma once

// Reads "PSIMout" and turns every co-simulator entry whose channel the file
// holds into a time table of that column; other entries keep their kind.
// Counts that do not fit the file, a short file and times that go back stop
// the run naming the file.
void set_PSIM_table();
