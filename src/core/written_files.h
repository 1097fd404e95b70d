// Closing the streams of fopen_dir (core/files.h) that a run writes outside
// its file table.
#pragma once
#include <cstdio>

// Closes a stream that was written to: a failed write (the stream's error
// mark, or the last flush) stops the run with status 1 and a message naming
// the file, as ffile_close does for the files of the table.
void fclose_written(FILE *fp, const char *name);
