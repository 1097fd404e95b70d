// Buffered binary files: every binary work file is read and written through
// these operations on an _FFILE, in pieces of at most BLOCKED_PIECE bytes.
// A record that the file holds only in part, and a write that the system
// does not take whole, stop the run with a message naming the file.
#pragma once
#include "core/files.h"

constexpr unsigned long BLOCKED_PIECE = 1024;

// Writes size x count bytes.
void blocked_write(const void *data, unsigned long size, unsigned long count, _FFILE *file);
// Reads size x count bytes. Result: the byte count of the last piece, so 0
// when the file was at its end before the record (nothing read), and -1 when
// size x count is 0. A record that ends inside the file's last bytes stops
// the run.
long blocked_read(void *data, unsigned long size, unsigned long count, _FFILE *file);
// fseek of the file's stream; offset carries the bits of a negative offset.
int blocked_fseek(_FFILE *file, unsigned long offset, int whence);
// Back to the start of the file (ffile_open uses it when reopening a record).
void blocked_rewind(_FFILE *file);

// Set-up and flush around a record's open life. The stream library buffers
// every file, so these only flush what a writer left.
void start_blocked_write(_FFILE *file);
void start_blocked_read(_FFILE *file);
void end_blocked_write(_FFILE *file);
void end_blocked_read(_FFILE *file);
