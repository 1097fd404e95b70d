/*
 * Both transfers compare the item count that fwrite or fread returns with the one requested and
 * stop the run on a mismatch; a zero count returns before file or data is touched.
 */
#include "solvers/record_io.h"

#include <cstdio>

#include "core/exit.h"

void record_write(_FFILE *file, const void *data, size_t size, size_t count) {
  if (count == 0) return;
  if (fwrite(data, size, count, file->fp) != count) {
    error_message("*** Error: write error on file %s. Job stops.\n", file->name);
    EXIT(1);
  }
}

void record_read(_FFILE *file, void *data, size_t size, size_t count, const char *record) {
  if (count == 0) return;
  if (fread(data, size, count, file->fp) != count) {
    error_message("*** Error: file %s is shorter than its %s. Job stops.\n", file->name, record);
    EXIT(1);
  }
}
