#include "mesh_io/element_matrix_records.h"

#include <cstdint>

#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"

int read_element_matrix_record(_FFILE *file, int *number, int *m, double *values, int capacity, int max_number) {
  int32_t head[2];
  if (blocked_read(head, sizeof(int32_t), 1, file) <= 0) {
    error_message("*** Error: element-matrix file %s ends before its closing record. Job stops.\n", file->name);
    EXIT(1);
  }
  if (head[0] == -1) return 0;
  if (blocked_read(head + 1, sizeof(int32_t), 1, file) <= 0 || head[0] < 1 ||
      head[0] > max_number || head[1] < 0 || head[1] > capacity) {
    error_message("*** Error: bad record (element %d, %d values) in element-matrix file %s. Job stops.\n", head[0],
                  head[1], file->name);
    EXIT(1);
  }
  if (head[1] > 0 &&
      blocked_read(values, sizeof(double), (unsigned long)head[1], file) <= 0) {
    error_message("*** Error: element-matrix file %s ends inside the record of element %d. Job stops.\n", file->name,
                  head[0]);
    EXIT(1);
  }
  *number = head[0];
  *m = head[1];
  return 1;
}
