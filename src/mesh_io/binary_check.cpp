/*
 * Reads binary files with a check against their length before data is taken. A small table keeps
 * the size and the position of the files in use; reads, skips and seeks test their request against
 * it, move the stream and then update the position. A request that does not fit ends in
 * bin_mismatch, which reports it and stops the job. The position is counted here and not asked
 * from the stream, so reading the stream by other means puts it out of step until bin_begin is
 * called again.
 */
#include "mesh_io/binary_check.h"

#include <cstdarg>
#include <cstdio>

#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"

namespace {

struct CHECKED_FILE {
  _FFILE *file;
  FILE *stream;  // the stream registered: a reopened file registers again
  long size;
  long position;
};
constexpr int MAX_CHECKED_FILES = 8;
// A null file marks a free slot, which the zero start values give to all of them.
CHECKED_FILE checked[MAX_CHECKED_FILES];

CHECKED_FILE *entry(_FFILE *file) {
  for (CHECKED_FILE &c : checked)
    if (c.file == file) return &c;
  return nullptr;
}

// Registers a file on first use, or again when its stream has changed, so the readers work without
// an earlier bin_begin.
CHECKED_FILE *must(_FFILE *file) {
  CHECKED_FILE *c = entry(file);
  if (c == nullptr || c->stream != file->fp) {
    bin_begin(file);
    c = entry(file);
  }
  return c;
}

}  // namespace

void bin_begin(_FFILE *file) {
  if (file->fp == nullptr) {
    error_message("**** file %s is not open ****\n", file->name);
    EXIT(1);
  }
  CHECKED_FILE *c = entry(file);
  // A file already listed keeps its slot and is only measured again. Otherwise a free slot is
  // taken, and a ninth file at the same time stops the job.
  if (c == nullptr) c = entry(nullptr);
  if (c == nullptr) {
    error_message("**** too many binary files are read at once (%s) ****\n", file->name);
    EXIT(1);
  }
  // The size is found by going to the end and back, so the reading position stays where it was.
  long here = ftell(file->fp);
  if (here < 0 || fseek(file->fp, 0, SEEK_END) != 0) {
    error_message("**** file %s cannot be positioned ****\n", file->name);
    EXIT(1);
  }
  long size = ftell(file->fp);
  fseek(file->fp, here, SEEK_SET);
  c->file = file;
  c->stream = file->fp;
  c->size = size;
  c->position = here;
}

// Until this is called the file keeps one of the eight slots.
void bin_end(_FFILE *file) {
  CHECKED_FILE *c = entry(file);
  if (c != nullptr) *c = CHECKED_FILE{};
}

long bin_left(_FFILE *file) {
  CHECKED_FILE *c = must(file);
  return c->size - c->position;
}

long bin_position(_FFILE *file) { return must(file)->position; }

// The detail text is cut at 511 characters. The callers carry on without a test after this call,
// so they count on EXIT ending the run.
void bin_mismatch(_FFILE *file, const char *format, ...) {
  char what[512];
  va_list args;
  va_start(args, format);
  vsnprintf(what, sizeof(what), format, args);
  va_end(args);
  error_message("**** file %s does not fit this run: %s ****\n", file->name, what);
  EXIT(1);
}

void bin_read(_FFILE *file, void *data, unsigned long size, unsigned long count) {
  CHECKED_FILE *c = must(file);
  unsigned long bytes = size * count;
  if (bytes == 0) return;
  // At position 96 of a 100-byte file, 4 bytes are left, so a request for 8 is refused before
  // anything is read.
  if (static_cast<long>(bytes) > c->size - c->position)
    bin_mismatch(file, "it ends at byte %ld inside a record of %lu bytes", c->size, bytes);
  // The files are read word by word: a short record is taken from the
  // stream's buffer without its lock (one thread reads a work file at a time).
  constexpr unsigned long SHORT_RECORD = 512;
  if (bytes <= SHORT_RECORD) {
    if (stream_take(data, bytes, file->fp) != bytes) bin_mismatch(file, "it cannot be read");
  } else {
    blocked_read(data, size, count, file);
  }
  c->position += static_cast<long>(bytes);
}

int bin_int(_FFILE *file) {
  int v = 0;
  bin_read(file, &v, sizeof(v), 1);
  return v;
}

double bin_double(_FFILE *file) {
  double v = 0.0;
  bin_read(file, &v, sizeof(v), 1);
  return v;
}

void bin_skip(_FFILE *file, long bytes) {
  CHECKED_FILE *c = must(file);
  // Going backwards is refused here; bin_seek does that.
  if (bytes < 0 || bytes > c->size - c->position)
    bin_mismatch(file, "it ends at byte %ld inside a record of %ld bytes", c->size, bytes);
  if (bytes == 0) return;
  // A short skip is read through the stream's buffer: a seek would drop the
  // buffer and cost a system call for every skipped record.
  constexpr long SHORT_SKIP = 4096;
  if (bytes <= SHORT_SKIP) {
    char discard[SHORT_SKIP];
    if (stream_take(discard, static_cast<size_t>(bytes), file->fp) != static_cast<size_t>(bytes))
      bin_mismatch(file, "it ends at byte %ld inside a record of %ld bytes", c->size, bytes);
  } else if (fseek(file->fp, bytes, SEEK_CUR) != 0) {
    bin_mismatch(file, "it cannot be positioned");
  }
  c->position += bytes;
}

void bin_seek(_FFILE *file, long position) {
  CHECKED_FILE *c = must(file);
  // The position just behind the last byte is allowed, and only a later read of at least one byte
  // fails there.
  if (position < 0 || position > c->size) bin_mismatch(file, "position %ld is outside the file", position);
  if (fseek(file->fp, position, SEEK_SET) != 0) bin_mismatch(file, "it cannot be positioned");
  c->position = position;
}

// Checks a count read from the file before the caller relies on it. A negative limit means no
// upper bound, and a record_bytes of 0 or less leaves out the size test.
int bin_check_count(_FFILE *file, long count, long record_bytes, long limit, const char *what) {
  if (count < 0 || (limit >= 0 && count > limit))
    bin_mismatch(file, "%s %ld is out of range", what, count);
  // Dividing the bytes left avoids the overflow that count * record_bytes could give. With 100
  // bytes left and records of 24, 100 / 24 is 4, so a count of 5 is refused.
  if (record_bytes > 0 && count > bin_left(file) / record_bytes)
    bin_mismatch(file, "%s %ld needs more bytes than the file holds", what, count);
  return static_cast<int>(count);
}
