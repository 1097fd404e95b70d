// Checked binary transfer of the solvers' records (matrices, sparse vectors):
// a short write or read stops the run with a message naming the file.
#pragma once
#include <cstddef>

#include "core/files.h"

// Writes count items of size bytes; nothing when count is 0.
void record_write(_FFILE *file, const void *data, size_t size, size_t count);
// Reads count items of size bytes; a short read names the file and `record`
// ("matrix record", "sparse-vector record").
void record_read(_FFILE *file, void *data, size_t size, size_t count, const char *record);
