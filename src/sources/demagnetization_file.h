// The demagnetization solution files: one record of the nonlinear magnets'
// memory next to every stored solution. Record layout (native byte order):
// int32 step, int32 count, then count float64 dBr (T) in the memory's point
// order (magnet elements by number, then their points).
#pragma once

struct _FFILE;

extern _FFILE *ffile_demagnetization_solutions;      // "demagnetization_solution"
extern _FFILE *ffile_old_demagnetization_solutions;  // "old_demagnetization_solution"

// Creates "demagnetization_solution" when needed and opens it for writing
// (emptied) or reading; a failure to open stops the run.
void open_demagnetization_file(bool write);
void close_demagnetization_file();
// Opens "old_demagnetization_solution" for reading; a missing file stops the run.
void open_old_demagnetization_file();
void close_old_demagnetization_file();

// Appends the record of the present memory.
void write_dBr(_FFILE *f, int step);
// Reads the next record's dBr into the memory; a record for another number
// of points, or a short one, stops the run naming the file.
void read_dBr_for_restart(_FFILE *f);
// Passes over the next record.
void skip_read_dBr(_FFILE *f);
// Passes over the records before the first one of the step and reads that
// one's dBr into the memory (the restart from that step of an earlier run);
// a file without it stops the run.
void read_dBr_of_step(_FFILE *f, int step);
