// Checked reading of the binary work files ("mesh_data", "potentials",
// "solutions", "old_solutions"). A reader registers the open file; every read
// then knows how many bytes the file still holds, so a count from the file
// can be tested against them before anything is allocated, and a value that
// the file does not hold stops the run with a message naming the file
// instead of leaving memory half filled.
#pragma once

struct _FFILE;

// Registers the file at its current position (its size is taken once).
void bin_begin(_FFILE *file);
void bin_end(_FFILE *file);
long bin_left(_FFILE *file);  // bytes after the current position
long bin_position(_FFILE *file);
int bin_int(_FFILE *file);
double bin_double(_FFILE *file);
void bin_read(_FFILE *file, void *data, unsigned long size, unsigned long count);
void bin_skip(_FFILE *file, long bytes);
// Back to a position counted from the start of the file.
void bin_seek(_FFILE *file, long position);
// "**** file %s does not fit this run: <what> ****" and EXIT(1).
[[noreturn]] void bin_mismatch(_FFILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A count read from the file: must lie in 0 .. limit (limit < 0: no limit)
// and, with record_bytes > 0, fit the bytes left at record_bytes each.
int bin_check_count(_FFILE *file, long count, long record_bytes, long limit, const char *what);
