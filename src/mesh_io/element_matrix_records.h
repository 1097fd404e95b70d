// Records of the element-matrix scratch streams: int32 element number, int32
// value count m, float64 values[m]; each (sub)stream ends with an int32 -1.
#pragma once

struct _FFILE;

// Reads the next record of a (sub)stream into values (room for capacity).
// Returns 1 with *number and *m set, 0 at the closing -1. A stream that ends
// inside a record or before its -1, a negative or oversized count and a number
// outside 1..max_number stop the run with a message naming the file.
int read_element_matrix_record(_FFILE *file, int *number, int *m, double *values, int capacity, int max_number);
