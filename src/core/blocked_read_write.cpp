/*
 * Moves records between memory and an open binary file in pieces of at most 1024 bytes, and stops
 * the run when a transfer fails or breaks off inside a record. Each transfer first checks that the
 * file is open and that its byte count does not overflow, then passes the pieces to stream_put or
 * stream_take. Written data may still sit in the stream's buffer, so a failure can surface as late
 * as the flush in end_blocked_write.
 */
#include "core/blocked_read_write.h"

#include <algorithm>
#include <cstdint>

#include "core/exit.h"

[[noreturn]] static void not_open(const char *operation, const _FFILE *file) {
  error_message("**** Error in %s: file %s is not open ****\n", operation, file->name);
  EXIT(1);
}

static unsigned long record_bytes(const char *operation, unsigned long size, unsigned long count,
                                  const _FFILE *file) {
  unsigned long total = 0;
  // A wrapped product would silently move fewer bytes than the caller asked for.
  if (__builtin_mul_overflow(size, count, &total)) {
    error_message("**** Error in %s: record of %lu x %lu bytes for file %s is too large ****\n", operation, size,
                  count, file->name);
    EXIT(1);
  }
  return total;
}

void blocked_write(const void *data, unsigned long size, unsigned long count, _FFILE *file) {
  if (file->fp == nullptr) not_open("blocked_write", file);
  unsigned long total = record_bytes("blocked_write", size, count, file);
  const char *bytes = static_cast<const char *>(data);
  for (unsigned long offset = 0; offset < total;) {
    unsigned long piece = std::min(BLOCKED_PIECE, total - offset);
    unsigned long put = stream_put(bytes + offset, piece, file->fp);
    // Advancing before the test makes the message count the bytes taken from the failing piece
    // too.
    offset += put;
    if (put < piece) {
      error_message("**** Error in blocked_write: file %s: only %lu of %lu bytes written ****\n", file->name, offset,
                    total);
      EXIT(1);
    }
  }
}

long blocked_read(void *data, unsigned long size, unsigned long count, _FFILE *file) {
  if (file->fp == nullptr) not_open("blocked_read", file);
  unsigned long total = record_bytes("blocked_read", size, count, file);
  if (total == 0) return -1;
  char *bytes = static_cast<char *>(data);
  // Only the last piece is reported: a 2500-byte record is read as 1024, 1024 and 452 bytes and
  // gives 452. A positive result therefore means a complete record, not its length.
  long last = 0;
  for (unsigned long offset = 0; offset < total;) {
    unsigned long piece = std::min(BLOCKED_PIECE, total - offset);
    unsigned long got = stream_take(bytes + offset, piece, file->fp);
    last = static_cast<long>(got);
    if (got < piece) {
      // A short count can be a read error or the end of the file; the error is ruled out first so
      // that it is not taken for the end of the data.
      if (ferror(file->fp)) {
        error_message("**** Error in blocked_read: file %s cannot be read ****\n", file->name);
        EXIT(1);
      }
      // The end of the file before the first byte of a record is the end of
      // the data; inside a record it is a cut-short file.
      if (offset == 0 && got == 0) return 0;
      error_message("**** Error in blocked_read: file %s ends inside a record (%lu of %lu bytes read) ****\n",
                    file->name, offset + got, total);
      EXIT(1);
    }
    offset += got;
  }
  return last;
}

int blocked_fseek(_FFILE *file, unsigned long offset, int whence) {
  if (file->fp == nullptr) not_open("blocked_fseek", file);
  // The cast restores a negative offset: with a 64-bit long, -8 arrives as 2^64 - 8 and becomes -8
  // again. A failed seek does not stop the run; the caller gets the nonzero result.
  return fseek(file->fp, static_cast<long>(offset), whence);
}

void blocked_rewind(_FFILE *file) {
  if (file->fp == nullptr) not_open("blocked_rewind", file);
  rewind(file->fp);
}

void start_blocked_write(_FFILE *) {}
void start_blocked_read(_FFILE *) {}

void end_blocked_write(_FFILE *file) {
  if (file->fp && fflush(file->fp) != 0) {
    error_message("**** Error in blocked_write: file %s cannot be written ****\n", file->name);
    EXIT(1);
  }
}

void end_blocked_read(_FFILE *) {}
