/*
 * Formatted solver lines go to the check or print-out file through one gate, which looks the
 * stream up anew on every call, so output follows a file being opened or closed during the run.
 */
#include "solvers/solver_output.h"

#include <cstdarg>

#include "core/files.h"

static FILE *open_stream(_FFILE *file) {
  // A stream counts as open only when its pointer is set and its state is reading or writing.
  if (file == nullptr || file->fp == nullptr) return nullptr;
  if (file->state != FFILE_READING && file->state != FFILE_WRITING) return nullptr;
  return file->fp;
}

FILE *check_stream() { return open_stream(ffile_check); }
FILE *print_out_stream() { return open_stream(ffile_print_out); }

void check_printf(const char *format, ...) {
  FILE *fp = check_stream();
  if (fp == nullptr) return;
  va_list args;
  va_start(args, format);
  vfprintf(fp, format, args);
  va_end(args);
}

void print_out_printf(const char *format, ...) {
  FILE *fp = print_out_stream();
  if (fp == nullptr) return;
  va_list args;
  va_start(args, format);
  vfprintf(fp, format, args);
  va_end(args);
}

void check_flush() {
  if (FILE *fp = check_stream()) fflush(fp);
}

void print_out_flush() {
  if (FILE *fp = print_out_stream()) fflush(fp);
}
