// Buffered binary files: every binary work file is read and written through
// these operations on an _FFILE, in pieces of at most BLOCKED_PIECE bytes.
// A record that the file holds only in part, and a write that the system
// does not take whole, stop the run with a message naming the file.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>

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

// A short record taken from or put into the stream's buffer when the buffer
// holds it, as getc_unlocked and putc_unlocked do, else through
// fread_unlocked / fwrite_unlocked. Only for a stream that one thread uses at
// a time (every work file is read or written by one thread). Result: the
// bytes moved, as fread and fwrite count them.
inline size_t stream_take(void *data, size_t bytes, FILE *fp) {
#if defined(__GLIBC__)
  if (fp->_IO_read_end - fp->_IO_read_ptr >= static_cast<ptrdiff_t>(bytes)) {
    memcpy(data, fp->_IO_read_ptr, bytes);
    fp->_IO_read_ptr += bytes;
    return bytes;
  }
#endif
  return fread_unlocked(data, 1, bytes, fp);
}

inline size_t stream_put(const void *data, size_t bytes, FILE *fp) {
#if defined(__GLIBC__)
  if (fp->_IO_write_end - fp->_IO_write_ptr >= static_cast<ptrdiff_t>(bytes)) {
    memcpy(fp->_IO_write_ptr, data, bytes);
    fp->_IO_write_ptr += bytes;
    return bytes;
  }
#endif
  return fwrite_unlocked(data, 1, bytes, fp);
}
